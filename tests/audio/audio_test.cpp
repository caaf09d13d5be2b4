// Audio without a device: sources keep time, one-shots clean up, fall-off curves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/heap.h"
#include "engine/core/scene_object.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

class AudioTest : public test::EngineTest {
protected:
  AudioSource* MakeSource(float seconds, bool loop) {
    AudioSource* s = nullptr;
    LoadScene("audio", [&](Scene&) {
      s = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
      s->clip = AudioClip::Create("beep", std::vector<float>(static_cast<size_t>(seconds * 44100), 0.1f));
      s->loop = loop;
    });
    return s;
  }
};

TEST(AudioRolloff, Curves) {
  struct Case {
    AudioRolloff mode;
    float min, max, d, gain;
  } cases[] = {
      {AudioRolloff::Linear, 1.5f, 12.0f, 0.0f, 1.0f},   {AudioRolloff::Linear, 1.5f, 12.0f, 1.5f, 1.0f},
      {AudioRolloff::Linear, 1.5f, 12.0f, 6.75f, 0.5f},  {AudioRolloff::Linear, 1.5f, 12.0f, 12.0f, 0.0f},
      {AudioRolloff::Linear, 1.5f, 12.0f, 40.0f, 0.0f},  {AudioRolloff::Linear, 5.0f, 2.0f, 3.0f, 1.0f},
      {AudioRolloff::Linear, 5.0f, 2.0f, 6.0f, 0.0f},    {AudioRolloff::Logarithmic, 1.0f, 500.0f, 4.0f, 0.25f},
      {AudioRolloff::Logarithmic, 1.0f, 10.0f, 40.0f, 0.1f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Audio::RolloffGain(c.mode, c.min, c.max, c.d), c.gain) << c.min << " " << c.max << " " << c.d;
}

TEST_F(AudioTest, NoDeviceWarnsOnceAndEverythingStillWorks) {
  Audio::Shutdown();
  Log::Clear();
  Audio::Install();
  Audio::Install();
  AudioSource* s = MakeSource(1.0f, false);
  s->Play();
  Step();
  EXPECT_FALSE(Audio::deviceAvailable());
  EXPECT_EQ(Log::Count("[Audio] no audio device"), 1);
  EXPECT_TRUE(s->isPlaying());
}

TEST_F(AudioTest, ClockAdvancesStopsAndWraps) {
  AudioSource* once = MakeSource(1.0f, false);
  once->Play();
  Step(5, 0.1f);
  EXPECT_NEAR(once->time(), 0.5f, 1e-4f);
  EXPECT_EQ(once->timeSamples(), 22050);
  once->Pause();
  Step(2, 0.1f);
  EXPECT_FALSE(once->isPlaying());
  EXPECT_NEAR(once->time(), 0.5f, 1e-4f);
  once->Play();  // resumes where it paused
  Step(6, 0.1f);
  EXPECT_FALSE(once->isPlaying());  // ran off the end
  EXPECT_EQ(once->time(), 0.0f);

  once->loop = true;
  once->SetTime(0.8f);
  once->Play();
  Step(3, 0.1f);
  EXPECT_TRUE(once->isPlaying());
  EXPECT_NEAR(once->time(), 0.1f, 1e-4f);
  once->Stop();
  EXPECT_FALSE(once->isPlaying());
  EXPECT_EQ(once->time(), 0.0f);

  once->SetTime(5.0f);  // clamped to the clip
  EXPECT_FLOAT_EQ(once->time(), 1.0f);
  once->SetTimeSamples(-3);
  EXPECT_EQ(once->timeSamples(), 0);

  once->clip = nullptr;  // nothing to play
  once->Play();
  EXPECT_FALSE(once->isPlaying());
}

TEST_F(AudioTest, OneShotAtAPointGoesAwayWhenDone) {
  LoadScene("oneshot", [](Scene&) {});
  auto coin = AudioClip::Create("coin", std::vector<float>(4410, 0.5f));  // 0.1 s
  AudioSource* s = Audio::PlayClipAtPoint(coin, Vec3(3, 1, -2), 0.7f);
  ASSERT_TRUE(s);
  SceneObject* o = &s->object();
  EXPECT_EQ(o->transform().position(), Vec3(3, 1, -2));
  EXPECT_FLOAT_EQ(s->volume, 0.7f);
  EXPECT_TRUE(s->isPlaying());
  Step(5, 1.0f / 30.0f);
  EXPECT_EQ(SceneManager::Current().Find("One shot audio"), nullptr);
}

// A scene unloaded while one-shots play (one over a source's own loop, one
// at a point, each with a clip of that scene's) leaves nothing behind: on a
// real device (OpenAL's null output, which every machine has) the heap is
// where it was after a hundred more loads. A voice or buffer kept for one
// one-shot would cost tens of kilobytes a load.
TEST_F(AudioTest, ScenesUnloadedWhileOneShotsPlayLeaveNothingBehind) {
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  const std::string saved = drivers ? drivers : "";
  setenv("ALSOFT_DRIVERS", "null", 1);
  Audio::Shutdown();
  Engine::SetMode(RunMode::Offscreen);
  Audio::Install();
  const bool device = Audio::deviceAvailable();
  auto setup = [](Scene&) {
    auto clip = AudioClip::Create("chime", std::vector<float>(22050, 0.2f));  // 0.5 s
    auto* s = SceneObject::Create("Speaker")->AddComponent<AudioSource>();
    s->clip = AudioClip::Create("hum", std::vector<float>(44100, 0.1f));
    s->loop = true;
    s->Play();
    s->PlayOneShot(clip);
    Audio::PlayClipAtPoint(clip, Vec3(2, 1, 0), 0.8f);
  };
  SceneManager::Register("A", setup);
  SceneManager::Register("B", setup);
  constexpr int kWarm = 20, kLoads = 120;
  size_t warm = 0;
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_TRUE(SceneManager::LoadNow(i % 2 ? "B" : "A"));
    Step(3);
    ASSERT_NE(SceneManager::Current().Find("One shot audio"), nullptr) << "the one-shot ended before the unload";
    if (i + 1 == kWarm) warm = HeapBytesInUse();
  }
  const double perLoad = (static_cast<double>(HeapBytesInUse()) - static_cast<double>(warm)) / (kLoads - kWarm);
  SceneManager::Current().Clear();
  Audio::Shutdown();
  Engine::SetMode(RunMode::Headless);
  if (saved.empty()) unsetenv("ALSOFT_DRIVERS"); else setenv("ALSOFT_DRIVERS", saved.c_str(), 1);
  if (!device) GTEST_SKIP() << "no audio device, not even OpenAL's null output";
  EXPECT_LT(perLoad, 128.0) << "bytes a load kept by scenes unloaded while one-shots played";
}

// However a process ends (here std::exit with the module never shut down),
// the sound device is closed before OpenAL's own clean-up, which would
// otherwise find it open. The check is an exit handler registered before the
// device opens, so it runs after every handler the module registers.
TEST(AudioExit, TheDeviceIsClosedWithoutAShutDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ALSOFT_DRIVERS", "null", 1);  // a device every machine has
        std::atexit([] {
          if (Audio::deviceAvailable()) std::_Exit(3);
        });
        Engine::SetMode(RunMode::Offscreen);
        Audio::Install();
        std::exit(Audio::deviceAvailable() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace eng
