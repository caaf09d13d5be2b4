// The ambient sound synthesiser and the zones that play its clips.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "game/ambience/Lively.h"
#include "game/kit/SeededRandom.h"
#include "tests/support/test_support.h"

namespace tavro {

// Reaches the synthesiser's private loop builder.
struct SynthTestAccess {
  static eng::AudioClipPtr Build(const std::string& name, float seconds, Synth::Generator f) {
    return Synth::Build(name, seconds, f);
  }
};

namespace {

using Kind = SoundZone::Kind;

void ResetFilters() { Synth::lp1 = Synth::lp2 = Synth::lp3 = 0.0f; }

TEST(SynthHash, KnownNames) {
  EXPECT_EQ(Synth::NameHash(""), 371857150);
  EXPECT_EQ(Synth::NameHash("abc"), 1099313834);
  // One UTF-16 unit per BMP character, not one per UTF-8 byte: "₹" must hash
  // like the single code unit 0x20B9.
  uint32_t h1 = (5381u * 33u) ^ 0x20B9u;
  EXPECT_EQ(Synth::NameHash("\u20B9"), static_cast<int32_t>(h1 + 5381u * 1566083941u));
}

TEST(SynthMake, EveryKindHasItsNameLengthAndRange) {
  struct Case {
    int kind;
    const char* name;
    int samples;  // seconds x 44100 minus the quarter second folded into the start
  } cases[] = {
      {0, "fan", 165375},    {1, "bazaar", 341775}, {2, "cooker", 385875}, {3, "bell", 297675},
      {4, "radio", 253575},  {5, "fire", 209475},   {6, "water", 121275},
      {7, "birds", 518175},  {8, "wind", 518175},   {9, "engine", 429975}, {10, "traffic", 606375},
      {11, "loudspeaker", 518175},
      {12, "radio", 253575},  {-1, "radio", 253575},  // out of range plays like Radio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto clip = Synth::Make(static_cast<Kind>(c.kind));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name(), c.name);
    EXPECT_EQ(clip->samples(), c.samples);
    EXPECT_EQ(clip->frequency(), 44100);
    EXPECT_EQ(clip->channels(), 1);
    float peak = 0.0f;
    bool finite = true;
    for (float s : clip->data()) {
      finite = finite && std::isfinite(s);
      peak = std::max(peak, std::fabs(s));
    }
    EXPECT_TRUE(finite);
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.0f);  // not silence
  }
}

TEST(SynthBuild, FoldsTheLastQuarterSecondIntoTheFirstAndClamps) {
  // A ramp that leaves [-1, 1] late in the clip shows both the fade weights
  // and the clamp.
  auto raw = [](int i) { return std::clamp(static_cast<float>(i) / 44100.0f - 1.5f, -1.0f, 1.0f); };
  auto clip = SynthTestAccess::Build("ramp", 3.0f, [](float t, SeededRandom&) { return t - 1.5f; });
  ASSERT_EQ(clip->samples(), 121275);
  const auto& d = clip->data();
  const int m = 121275;
  EXPECT_FLOAT_EQ(d[0], raw(m));  // the loop's start continues its end
  EXPECT_FLOAT_EQ(d[m - 1], raw(m - 1));
  EXPECT_FLOAT_EQ(d[11025], raw(11025));  // past the fade: untouched
  for (int i : {1, 5000, 11024}) {
    float a = static_cast<float>(i) / 11025.0f;
    EXPECT_FLOAT_EQ(d[i], a * raw(i) + (1.0f - a) * raw(m + i)) << i;
  }
  EXPECT_FLOAT_EQ(d[m - 1], 1.0f);  // 2.75 - 1.5 clamped
}

TEST(SynthBuild, NoiseComesFromAGeneratorSeededWithTheNameHash) {
  int32_t first = -1;
  SynthTestAccess::Build("fan", 0.3f, [&](float t, SeededRandom& r) {
    if (t == 0.0f) first = r.NextRaw();
    return 0.0f;
  });
  SeededRandom expected(Synth::NameHash("fan"));
  EXPECT_EQ(first, expected.NextRaw());
}

TEST(SynthMake, FilterStatesCarryFromClipToClip) {
  ResetFilters();
  auto a = Synth::Make(Kind::FanHum);
  auto b = Synth::Make(Kind::FanHum);
  ResetFilters();
  auto c = Synth::Make(Kind::FanHum);
  EXPECT_NE(a, c);                  // a new clip every call
  EXPECT_EQ(a->data(), c->data());  // same name, same seed, same starting state
  EXPECT_NE(a->data(), b->data());  // b began where a left the filter
}

TEST(SynthMake, BedsKeepTheirOwnStateAndLeaveTheSharedFiltersAlone) {
  // The beds sound the same wherever they fall among a scene's zones, and the
  // zones after them continue from the filter states as if they were not there.
  const Kind beds[] = {Kind::Birds, Kind::Wind, Kind::DistantEngine, Kind::DistantTraffic, Kind::Loudspeaker};
  ResetFilters();
  auto fanAlone = Synth::Make(Kind::FanHum);
  auto radioAlone = Synth::Make(Kind::Radio);
  for (Kind bed : beds) {
    SCOPED_TRACE(static_cast<int>(bed));
    ResetFilters();
    auto first = Synth::Make(bed);
    // Zones of one bed playing at once share its clip; made again once it is
    // let go, it has the same samples whatever the shared filters hold.
    EXPECT_EQ(Synth::Make(bed), first);
    const std::vector<float> samples = first->data();
    first.reset();
    Synth::lp1 = 0.3f, Synth::lp2 = -0.2f, Synth::lp3 = 0.7f;
    auto again = Synth::Make(bed);
    EXPECT_EQ(samples, again->data());
    EXPECT_EQ(Synth::lp1, 0.3f);
    EXPECT_EQ(Synth::lp2, -0.2f);
    EXPECT_EQ(Synth::lp3, 0.7f);
    // Quiet: well inside the range, and never a silent stretch of a second.
    float peak = 0.0f;
    const auto& d = again->data();
    for (float v : d) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.8f);
    for (size_t at = 0; at + 44100 <= d.size(); at += 44100) {
      double energy = 0.0;
      for (size_t i = at; i < at + 44100; ++i) energy += static_cast<double>(d[i]) * d[i];
      EXPECT_GT(std::sqrt(energy / 44100.0), 0.003) << "second " << at / 44100;
    }
    ResetFilters();
    Synth::Make(Kind::FanHum);
    Synth::Make(bed);
    auto radioAfter = Synth::Make(Kind::Radio);
    EXPECT_EQ(radioAfter->data(), radioAlone->data());
  }
  ResetFilters();
  Synth::Make(Kind::Wind);
  EXPECT_EQ(Synth::Make(Kind::FanHum)->data(), fanAlone->data());
}

TEST(SynthMake, BellFollowsItsFormula) {
  // The bell has no noise and no filter: a sample past the fade is the plain formula.
  auto clip = Synth::Make(Kind::TempleBell);
  for (int i : {20000, 100000, 200000}) {
    double t = static_cast<float>(i) / 44100.0f;
    double w = 2.0 * M_PI * t;
    double e = std::exp(-1.6 * std::fmod(t, 3.5));
    double want = 0.25 * e * (std::sin(620 * w) + 0.6 * std::sin(1250 * w) + 0.35 * std::sin(1870 * w));
    EXPECT_NEAR(clip->data()[i], want, 2e-3) << i;
  }
}

class SoundZoneTest : public eng::test::EngineTest {};

TEST_F(SoundZoneTest, SetsUpItsSourceAtStart) {
  eng::Random::Reset(7);
  SoundZone* pump = nullptr;
  SoundZone* authored = nullptr;
  SoundZone *fanA = nullptr, *fanB = nullptr;
  auto tone = eng::AudioClip::Create("tone", std::vector<float>(44100, 0.25f));
  LoadScene("sound", [&](eng::Scene&) {
    pump = eng::SceneObject::Create("WaterSound")->AddComponent<SoundZone>();
    pump->kind = Kind::Water;
    pump->radius = 12.0f;
    pump->volume = 0.5f;
    pump->playOnStart = false;
    authored = eng::SceneObject::Create("Authored")->AddComponent<SoundZone>();
    authored->clip = tone;
    fanA = eng::SceneObject::Create("FanHum")->AddComponent<SoundZone>();
    fanB = eng::SceneObject::Create("FanHum")->AddComponent<SoundZone>();
  });
  // A zone brings its audio source with it.
  ASSERT_TRUE(pump->source());
  EXPECT_EQ(pump->object().GetComponent<eng::AudioSource>(), pump->source());
  Step();

  eng::AudioSource& s = *pump->source();
  ASSERT_TRUE(s.clip);
  EXPECT_EQ(s.clip->name(), "water");
  EXPECT_EQ(s.clip->samples(), 121275);
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.rolloffMode, eng::AudioRolloff::Linear);
  EXPECT_FLOAT_EQ(s.spatialBlend, 1.0f);
  EXPECT_FLOAT_EQ(s.minDistance, 1.5f);
  EXPECT_FLOAT_EQ(s.maxDistance, 12.0f);
  EXPECT_FLOAT_EQ(s.volume, 0.5f);
  EXPECT_FLOAT_EQ(s.dopplerLevel, 0.0f);
  EXPECT_FALSE(s.isPlaying());  // the pump starts it
  EXPECT_GE(s.time(), 0.0f);
  EXPECT_LE(s.time(), 0.9f * s.clip->length());

  // The authored clip is used as it is: same object, no fade, no synthesis.
  EXPECT_EQ(authored->source()->clip, tone);
  EXPECT_EQ(tone->samples(), 44100);
  EXPECT_EQ(tone->data().front(), 0.25f);
  EXPECT_TRUE(authored->source()->isPlaying());

  // Two fans: their own clips, started at different points.
  ASSERT_TRUE(fanA->source()->clip && fanB->source()->clip);
  EXPECT_NE(fanA->source()->clip, fanB->source()->clip);
  EXPECT_NE(fanA->source()->clip->data(), fanB->source()->clip->data());
  EXPECT_NE(fanA->source()->time(), fanB->source()->time());

  // Playing on without a device: time moves on with the frames and wraps.
  float before = fanA->source()->time();
  Step(3, 0.1f);
  float expect = std::fmod(before + 0.3f, fanA->source()->clip->length());
  EXPECT_NEAR(fanA->source()->time(), expect, 1e-3f);
  EXPECT_TRUE(fanA->source()->isPlaying());
}

}  // namespace
}  // namespace tavro
