// The sound dump: the bazaar's loops as its start makes them, written as WAV
// files that read back sample for sample, with their index.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/ambience/Lively.h"
#include "game/app/Scenes.h"
#include "game/dev/SoundDump.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class SoundDumpTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    AutoCapture::switched = true;
    dir = fs::temp_directory_path() / ("tavro_sounddump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    RegisterScenes();
  }
  void TearDown() override {
    fs::remove_all(dir);
    EngineTest::TearDown();
  }
  static void ZeroFilters() { Synth::lp1 = Synth::lp2 = Synth::lp3 = 0.0f; }

  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  }
  static uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
  }

  fs::path dir;
};

TEST_F(SoundDumpTest, BazaarLoopsAreTheStartsOwnInStartOrder) {
  ZeroFilters();  // as in a fresh process
  std::vector<SoundDump::Loop> loops;
  ASSERT_TRUE(SoundDump::Collect("SirsautBazaar", std::nullopt, loops));
  const auto zones = eng::SceneManager::Current().FindObjectsOfType<SoundZone>(true);
  ASSERT_EQ(loops.size(), zones.size());
  ASSERT_GT(loops.size(), 5u);
  // Each loop is the clip its zone plays.
  for (const SoundDump::Loop& l : loops) ASSERT_NE(l.clip, nullptr) << l.path;
  for (SoundZone* z : zones) {
    bool found = false;
    for (const SoundDump::Loop& l : loops) found = found || l.clip == z->source()->clip;
    EXPECT_TRUE(found) << z->object().name();
  }
  // The synthesiser's filter states chain from one clip to the next: making
  // them again from zero in the listed order gives every sample back exactly,
  // which only the order the zones started in does.
  ZeroFilters();
  for (const SoundDump::Loop& l : loops) {
    eng::AudioClipPtr again = Synth::Make(l.kind);
    ASSERT_EQ(again->data().size(), l.clip->data().size()) << l.path;
    EXPECT_EQ(std::memcmp(again->data().data(), l.clip->data().data(), again->data().size() * sizeof(float)), 0)
        << l.path;
  }
  EXPECT_EQ(loops.front().path.rfind("Street/Live/", 0), 0u);
  EXPECT_FALSE(SoundDump::Collect("Nowhere", std::nullopt, loops));
  EXPECT_EQ(eng::Log::Count("[SoundDump] no scene named 'Nowhere'"), 1);
}

// Every point a player can walk to hears something: the summed gain of the
// zones that play from the start, on a 5 m grid over each scene's walkable
// rectangle at ear height, is never zero; and where each of the scene's own
// zones stands, its own volume is above the whole bed's.
TEST_F(SoundDumpTest, EveryWalkablePointHearsTheBedAndTheZonesStandOutOverIt) {
  struct Case {
    const char* scene;
    float x0, z0, x1, z1;  // the walkable rectangle inside the scene's edge walls, m
  } cases[] = {
      {"SirsautBazaar", -100.0f, -22.0f, 70.0f, 22.0f},
      {"Kirnauli", -140.0f, -25.0f, 245.0f, 315.0f},
      {"Gallery", -20.0f, -12.0f, 285.0f, 48.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    std::vector<SoundDump::Loop> loops;
    ASSERT_TRUE(SoundDump::Collect(c.scene, std::nullopt, loops));
    std::vector<const SoundZone*> bed, own;
    for (const SoundZone* z : eng::SceneManager::Current().FindObjectsOfType<SoundZone>()) {
      const eng::SceneObject* parent = z->object().parent();
      (parent && parent->name() == "AmbientBed" ? bed : own).push_back(z);
    }
    ASSERT_GE(bed.size(), 3u);
    auto sum = [](const std::vector<const SoundZone*>& zones, eng::Vec3 at) {
      float g = 0.0f;
      for (const SoundZone* z : zones) g += z->GainAt(at);
      return g;
    };
    float quietest = 1.0f;
    for (float x = c.x0; x <= c.x1; x += 5.0f)
      for (float z = c.z0; z <= c.z1; z += 5.0f) {
        const float g = sum(bed, eng::Vec3(x, 1.6f, z)) + sum(own, eng::Vec3(x, 1.6f, z));
        quietest = std::min(quietest, g);
        ASSERT_GT(g, 0.0f) << "silent at (" << x << ", " << z << ")";
      }
    EXPECT_GT(quietest, 0.01f);
    for (const SoundZone* z : own) {
      if (!z->playOnStart) continue;
      EXPECT_LT(sum(bed, z->transform().position()), z->volume) << z->object().name();
    }
  }
}

TEST_F(SoundDumpTest, WavFilesReadBackAndTheIndexListsThemInOrder) {
  const std::vector<float> a{0.0f, 0.5f, -1.0f, 0.25f};
  const std::vector<float> b{0.125f};
  std::vector<SoundDump::Loop> loops{
      {.path = "Street/Live/Radio", .kind = SoundZone::Kind::Radio, .radius = 12.0f, .volume = 0.35f,
       .playOnStart = true, .clip = eng::AudioClip::Create("radio", a)},
      {.path = "Street/Live/Pump/WaterSound", .kind = SoundZone::Kind::Water, .radius = 12.0f, .volume = 0.5f,
       .playOnStart = false, .clip = eng::AudioClip::Create("water", b)},
      {.path = "Street/Live/Radio", .kind = SoundZone::Kind::Radio, .radius = 8.0f, .volume = 1.0f,
       .playOnStart = true, .clip = eng::AudioClip::Create("radio", b)},
  };
  ASSERT_TRUE(SoundDump::Write(loops, (dir / "out" / "deeper").string()));  // missing parents are made

  // A mono IEEE-float file at 44100 Hz whose samples are the clip's bits.
  const std::string wav = Read(dir / "out" / "deeper" / "Street.Live.Radio.wav");
  ASSERT_EQ(wav.size(), 58 + 4 * a.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(wav, 16), 18u);
  EXPECT_EQ(U16(wav, 20), 3u);  // IEEE float
  EXPECT_EQ(U16(wav, 22), 1u);  // mono
  EXPECT_EQ(U32(wav, 24), 44100u);
  EXPECT_EQ(U32(wav, 28), 44100u * 4);
  EXPECT_EQ(U16(wav, 32), 4u);
  EXPECT_EQ(U16(wav, 34), 32u);
  EXPECT_EQ(wav.substr(38, 4), "fact");
  EXPECT_EQ(U32(wav, 46), a.size());
  EXPECT_EQ(wav.substr(50, 4), "data");
  EXPECT_EQ(U32(wav, 54), 4 * a.size());
  EXPECT_EQ(std::memcmp(wav.data() + 58, a.data(), 4 * a.size()), 0);

  // The second zone of the same path gets its own file.
  EXPECT_EQ(Read(dir / "out" / "deeper" / "Street.Live.Radio-2.wav").size(), 58u + 4u);
  EXPECT_EQ(Read(dir / "out" / "deeper" / "index.tsv"),
            "path\tkind\tradius\tvolume\tplayOnStart\tsamples\tfile\n"
            "Street/Live/Radio\tradio\t12\t0.35\t1\t4\tStreet.Live.Radio.wav\n"
            "Street/Live/Pump/WaterSound\twater\t12\t0.5\t0\t1\tStreet.Live.Pump.WaterSound.wav\n"
            "Street/Live/Radio\tradio\t8\t1\t1\t1\tStreet.Live.Radio-2.wav\n");

  // Odd characters in names never make paths outside the folder.
  std::vector<SoundDump::Loop> odd(2);
  odd[0].path = "A/../B:c";
  odd[1].path = "A/...B*c";
  EXPECT_EQ(SoundDump::FileNames(odd), (std::vector<std::string>{"A....B_c.wav", "A....B_c-2.wav"}));

  // A full disk (the .part of the second file leads to /dev/full): the line
  // gives the reason, and neither a cut file nor a .part is left, nor the index.
  const fs::path full = dir / "full";
  fs::create_directories(full);
  fs::create_symlink("/dev/full", full / "Street.Live.Pump.WaterSound.wav.part");
  eng::Log::Clear();
  EXPECT_FALSE(SoundDump::Write(loops, full.string()));
  EXPECT_EQ(eng::Log::Count("[SoundDump] cannot write " + (full / "Street.Live.Pump.WaterSound.wav").string() +
                            ": No space left on device"),
            1);
  EXPECT_TRUE(fs::exists(full / "Street.Live.Radio.wav"));  // the one before is whole
  EXPECT_FALSE(fs::exists(full / "Street.Live.Pump.WaterSound.wav"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(full / "Street.Live.Pump.WaterSound.wav.part")));
  EXPECT_FALSE(fs::exists(full / "index.tsv"));

  // A folder that cannot be made: one line, false.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(SoundDump::Write(loops, (dir / "file" / "sub").string()));
  EXPECT_EQ(eng::Log::Count("[SoundDump] cannot create folder"), 1);
}

}  // namespace
}  // namespace tavro::test
