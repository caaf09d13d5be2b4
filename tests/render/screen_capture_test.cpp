// Shots handed to the screen writer: the frame is read when asked, the PNG is
// encoded and written in the background, and every file ends up complete with
// that frame's pixels, or its failure is logged once.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

class ScreenCapture : public test::EngineTest {
protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // One folder per test, the same in a death test's child as in its parent.
    dir = test::ProcessTempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    Engine::SetMode(RunMode::Offscreen);
    RenderConfig c;
    c.mode = RunMode::Offscreen;
    c.width = kWidth;
    c.height = kHeight;
    if (!Render::Install(c)) GTEST_SKIP() << "no GL context can be had on this machine";
    LoadScene("Shots", [&](Scene&) {
      cam = SceneObject::Create("Camera")->AddComponent<Camera>();
      cam->clearFlags = CameraClear::SolidColor;
    });
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    Render::Shutdown();
    fs::remove_all(dir);
  }

  // Draws a frame of one colour (sRGB bytes).
  void Show(int r, int g, int b) {
    cam->backgroundColor = Color(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    Step(1);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The decoded file's centre pixel, or none when it is not a whole PNG of the screen's size.
  static std::optional<std::array<int, 3>> Centre(const std::string& path) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) return std::nullopt;
    std::optional<std::array<int, 3>> c;
    if (w == kWidth && h == kHeight) {
      const unsigned char* p = px + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
      c = std::array<int, 3>{p[0], p[1], p[2]};
    }
    stbi_image_free(px);
    return c;
  }
  static void ExpectColour(const std::string& path, std::array<int, 3> want) {
    std::optional<std::array<int, 3>> got = Centre(path);
    ASSERT_TRUE(got) << path << " is not a complete " << kWidth << "x" << kHeight << " PNG";
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], want[i], 2) << path << " channel " << i;
  }
  // Files left half-written beside the shots.
  int PartFiles() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.path().extension() == ".part";
    return n;
  }

  static constexpr int kWidth = 160, kHeight = 90;
  fs::path dir;
  Camera* cam = nullptr;
};

// More shots than the writer holds, one a frame: the frame thread waits for
// room, and each file still gets its own frame.
TEST_F(ScreenCapture, ShotsInQuickSuccessionAreAllWrittenWithTheirFrames) {
  const std::array<int, 3> colours[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {120, 120, 40}, {250, 250, 250}};
  std::vector<CaptureTicket> tickets;
  for (size_t i = 0; i < std::size(colours); ++i) {
    Show(colours[i][0], colours[i][1], colours[i][2]);
    std::optional<CaptureTicket> t = Screen::CaptureInBackground(Path("shot" + std::to_string(i) + ".png"));
    ASSERT_TRUE(t);
    tickets.push_back(*t);
  }
  for (size_t i = 0; i < tickets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Screen::WaitForCapture(tickets[i]));
    EXPECT_EQ(Screen::StateOf(tickets[i]), CaptureState::Written);
    ExpectColour(Path("shot" + std::to_string(i) + ".png"), colours[i]);
  }
  EXPECT_EQ(PartFiles(), 0);
  EXPECT_EQ(Log::Count("[Screen]"), 0);
}

TEST_F(ScreenCapture, AFailedWriteIsLoggedOnceAndTheWriterGoesOn) {
  fs::create_directories(dir / "taken.png");
  const std::string paths[] = {
      Path("missing/shot0.png"),  // no such folder
      Path("taken.png"),          // a folder in the way
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Log::Clear();
    Show(10, 20, 30);
    std::optional<CaptureTicket> bad = Screen::CaptureInBackground(path);
    ASSERT_TRUE(bad);  // the frame was read; the write fails later
    Show(90, 60, 30);
    std::optional<CaptureTicket> good = Screen::CaptureInBackground(Path("after.png"));
    ASSERT_TRUE(good);
    EXPECT_FALSE(Screen::WaitForCapture(*bad));
    EXPECT_TRUE(Screen::WaitForCapture(*good));
    Step(3);  // the frame start's report and later queries say it no more
    EXPECT_EQ(Screen::StateOf(*bad), CaptureState::Failed);
    EXPECT_EQ(Log::Count("[Screen] cannot write " + path + ": "), 1);
    EXPECT_EQ(Log::Count("[Screen]"), 1);
    ExpectColour(Path("after.png"), {90, 60, 30});
    EXPECT_EQ(PartFiles(), 0);
  }
  // Headless nothing is drawn: no ticket, and the line says so.
  Render::Shutdown();
  Log::Clear();
  EXPECT_FALSE(Screen::CaptureInBackground(Path("headless.png")));
  EXPECT_EQ(Log::Count("skipped: nothing is drawn"), 1);
}

// Leaving right after a shot, by shutting the renderer down or by ending the
// process without that, still leaves the whole file.
TEST_F(ScreenCapture, ExitRightAfterAShotLeavesACompleteFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GL driver runs threads of its own
  EXPECT_EXIT(
      {
        Show(50, 100, 200);
        Screen::CaptureInBackground(Path("exit.png"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ExpectColour(Path("exit.png"), {50, 100, 200});

  Show(200, 100, 50);
  ASSERT_TRUE(Screen::CaptureInBackground(Path("shutdown.png")));
  Render::Shutdown();
  ExpectColour(Path("shutdown.png"), {200, 100, 50});
}

}  // namespace
}  // namespace eng
