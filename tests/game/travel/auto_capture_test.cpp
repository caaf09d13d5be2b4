// The start-scene switch and the timed screenshots, in three stand-in scenes
// that hold nothing but their AutoCapture. Headless nothing is drawn, so every
// shot is attempted and logged as skipped: the times of those lines are the
// schedule, and the run then ends as a failure.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class AutoCaptureTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    AutoCapture::switched = false;
    dir = fs::temp_directory_path() / ("tavro_autocapture_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"}) {
      eng::SceneManager::Register(name, [this, name](eng::Scene& s) {
        ++setups[name];
        s.CreateObject("AutoCapture")->AddComponent<AutoCapture>();
      });
    }
  }
  void TearDown() override {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    AutoCapture::switched = false;
    fs::remove_all(dir);
    EngineTest::TearDown();
  }
  static void SetArgs(std::vector<std::string> switches) {
    switches.insert(switches.begin(), "tavro");
    eng::Args::Set(switches);
  }
  std::string Dir(const char* sub) const { return (dir / sub).string(); }

  // Steps frames of 0.1 s until quit (or `limit` s of scene time), noting the
  // scene time at which each shot file was first attempted.
  std::vector<float> ShotTimes(float limit = 12.0f) {
    std::vector<float> at;
    while (!eng::Engine::quitRequested() && eng::Time::timeSinceLevelLoad() < limit) {
      Step(1, 0.1f);
      const std::string next = "shot" + std::to_string(at.size()) + ".png";
      if (eng::Log::Contains(next)) at.push_back(eng::Time::timeSinceLevelLoad());
    }
    return at;
  }

  fs::path dir;
  std::map<std::string, int> setups;
};

TEST_F(AutoCaptureTest, StartMapTakesTheFirstMapThatHasAValue) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> scene;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"-map"}, std::nullopt},                      // last: no value
      {{"-spawn", "1,2", "-map"}, std::nullopt},
      {{"-map", "bazaar"}, "SirsautBazaar"},
      {{"-map", "gallery"}, "Gallery"},
      {{"-map", "Bazaar"}, "Kirnauli"},              // case matters: any other word is the village
      {{"-map", "kirnauli"}, "Kirnauli"},
      {{"-map", "gallery", "-map", "bazaar"}, "Gallery"},  // only the first counts
      {{"-map", "-map", "bazaar"}, "Kirnauli"},      // the first's value is the word "-map"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SetArgs(c.args);
    EXPECT_EQ(AutoCapture::StartMap(), c.scene);
  }
}

TEST_F(AutoCaptureTest, SwitchesToTheStartSceneOnceAndNeverBack) {
  struct Case {
    std::vector<std::string> args;
    const char* first;   // the scene the build loads
    const char* active;  // the scene running after the first frames
    int loads;           // set-ups of that scene
  };
  const Case cases[] = {
      {{"-map", "bazaar"}, "Kirnauli", "SirsautBazaar", 1},
      {{"-map", "gallery"}, "Gallery", "Gallery", 1},  // already active: no reload
      {{"-map", "bazaar"}, "SirsautBazaar", "SirsautBazaar", 1},
      {{"-map"}, "Kirnauli", "Kirnauli", 1},
      {{}, "Gallery", "Gallery", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + ::testing::PrintToString(c.args));
    AutoCapture::switched = false;
    setups.clear();
    SetArgs(c.args);
    ASSERT_TRUE(eng::SceneManager::LoadNow(c.first));
    Step(3);
    EXPECT_EQ(eng::SceneManager::ActiveName(), c.active);
    EXPECT_EQ(setups[c.active], c.loads);
    EXPECT_TRUE(AutoCapture::switched);
    // A later load (a scene link, a hot key) is not bounced back.
    eng::SceneManager::Load("Kirnauli");
    Step(3);
    EXPECT_EQ(eng::SceneManager::ActiveName(), "Kirnauli");
  }
}

TEST_F(AutoCaptureTest, ShotsFollowTheirTimesInListOrderThenQuit) {
  struct Case {
    std::vector<std::string> switches;  // "<a>" and "<b>" stand for two folders
    std::vector<float> due;             // scene time of each shot, s
    const char* folder;                 // where they go
  };
  const Case cases[] = {
      {{"-shots", "<a>"}, {4.0f}, "a"},                                // default time
      {{"-shots", "<a>", "-shotTimes", "2,5.5,9"}, {2.0f, 5.5f, 9.0f}, "a"},
      {{"-shots", "<a>", "-shotTimes", "5,1"}, {5.0f, 5.1f}, "a"},     // 1 is past: the next frame
      {{"-shots", "<a>", "-shots", "<b>", "-shotTimes", "1"}, {1.0f}, "b"},  // the later folder
      {{"-shotTimes", "1", "-shots", "<b>", "-shotTimes"}, {1.0f}, "b"},     // a last -shotTimes has no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.switches));
    fs::remove_all(dir);
    eng::Log::Clear();
    eng::Engine::ClearQuit();
    AutoCapture::switched = false;
    std::vector<std::string> args;
    for (const std::string& s : c.switches) args.push_back(s == "<a>" ? Dir("a") : s == "<b>" ? Dir("b") : s);
    SetArgs(args);
    ASSERT_TRUE(eng::SceneManager::LoadNow("Kirnauli"));
    const std::vector<float> at = ShotTimes();
    ASSERT_EQ(at.size(), c.due.size());
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_GE(at[i], c.due[i] - 1e-4f) << "shot" << i;
      EXPECT_LT(at[i], c.due[i] + 0.15f) << "shot" << i;
      EXPECT_TRUE(eng::Log::Contains((fs::path(Dir(c.folder)) / ("shot" + std::to_string(i) + ".png")).string()));
    }
    EXPECT_TRUE(fs::is_directory(Dir(c.folder)));
    EXPECT_EQ(fs::exists(Dir("a")), std::string(c.folder) == "a");
    // One second after the last shot the run ends; nothing was drawn, so it
    // ends as a failure.
    ASSERT_TRUE(eng::Engine::quitRequested());
    EXPECT_NEAR(eng::Time::timeSinceLevelLoad(), c.due.back() + 1.0f, 0.25f);
    EXPECT_EQ(eng::Engine::exitCode(), 1);
    EXPECT_EQ(eng::Log::Count("shots were not written"), 1);
  }
}

TEST_F(AutoCaptureTest, ShotsThatCanNeverBeTakenEndAnUnattendedRun) {
  struct Case {
    std::vector<std::string> switches;
    eng::RunMode mode;
    std::optional<int> exit;  // none: keeps running
    const char* line;
  };
  const Case cases[] = {
      {{"-shots", "<a>", "-shotTimes", "1,x"}, eng::RunMode::Headless, 2, "-shotTimes '1,x' is not"},
      {{"-shots", "<a>", "-shotTimes", ""}, eng::RunMode::Offscreen, 2, "-shotTimes '' is not"},
      {{"-shotTimes", "1", "-shots"}, eng::RunMode::Headless, 2, "names no folder"},
      {{"-shots", "<a>", "-shotTimes", "1,x"}, eng::RunMode::Window, std::nullopt, "-shotTimes '1,x' is not"},
      {{"-shots"}, eng::RunMode::Window, std::nullopt, "names no folder"},
      {{"-shots", "/dev/null/shots"}, eng::RunMode::Headless, 1, "cannot create folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.switches) + " " + eng::Engine::ModeName(c.mode));
    fs::remove_all(dir);
    eng::Log::Clear();
    eng::Engine::ClearQuit();
    eng::Engine::SetMode(c.mode);
    AutoCapture::switched = false;
    std::vector<std::string> args;
    for (const std::string& s : c.switches) args.push_back(s == "<a>" ? Dir("a") : s);
    SetArgs(args);
    ASSERT_TRUE(eng::SceneManager::LoadNow("Kirnauli"));
    Step(1, 0.1f);
    EXPECT_EQ(eng::Log::Count(c.line), 1);
    EXPECT_FALSE(fs::exists(Dir("a")));  // the folder is not made for shots that cannot come
    if (c.exit) {
      EXPECT_TRUE(eng::Engine::quitRequested());
      EXPECT_EQ(eng::Engine::exitCode(), *c.exit);
    } else {
      RunFor(6.0f);
      EXPECT_FALSE(eng::Engine::quitRequested());
    }
  }
  eng::Engine::SetMode(eng::RunMode::Headless);
}

}  // namespace
}  // namespace tavro::test
