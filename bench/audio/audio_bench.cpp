// Synthesis of the ambient clips a street makes at scene start.
#include <benchmark/benchmark.h>

#include "game/ambience/Lively.h"

namespace {
using tavro::SoundZone;
using tavro::Synth;

// One street's worth: a fan under each of `fans` open shops, a radio in 40 % of
// them, and the one-off zones (murmur, cooker, bell, fire, water).
void BM_StreetAmbience(benchmark::State& state) {
  const int fans = static_cast<int>(state.range(0));
  const int radios = fans * 2 / 5;
  long samples = 0;
  for (auto _ : state) {
    for (int i = 0; i < fans; ++i) samples += Synth::Make(SoundZone::Kind::FanHum)->samples();
    for (int i = 0; i < radios; ++i) samples += Synth::Make(SoundZone::Kind::Radio)->samples();
    for (auto k : {SoundZone::Kind::BazaarMurmur, SoundZone::Kind::PressureCooker, SoundZone::Kind::TempleBell,
                   SoundZone::Kind::Fire, SoundZone::Kind::Water})
      samples += Synth::Make(k)->samples();
  }
  state.counters["clips"] = fans + radios + 5;
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreetAmbience)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_OneClip(benchmark::State& state) {
  auto kind = static_cast<SoundZone::Kind>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Synth::Make(kind));
  state.SetLabel(std::string(Synth::ClipName(kind)));
}
BENCHMARK(BM_OneClip)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

}  // namespace
