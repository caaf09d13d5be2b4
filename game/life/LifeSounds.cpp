#include "game/life/LifeSounds.h"

#include <array>
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"

namespace tavro {

namespace {

constexpr double kTau = 6.283185307179586;

// A fixed noise source, so every call sounds alike in every run.
struct Noise {
  uint32_t s = 0x9E3779B9u;
  double operator()() {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
  }
};

// A voiced sound: harmonics of a gliding pitch f(t) with falling weights,
// shaped by an envelope, plus breath noise.
template <class Pitch, class Env>
void Voice(std::vector<float>& out, double start, double seconds, Pitch f, Env env, int harmonics, double breath,
           double gain) {
  Noise noise;
  double phase = 0.0, lp = 0.0;
  const int i0 = static_cast<int>(start * LifeSounds::Rate);
  const int n = static_cast<int>(seconds * LifeSounds::Rate);
  if (out.size() < static_cast<size_t>(i0 + n)) out.resize(static_cast<size_t>(i0 + n), 0.0f);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / LifeSounds::Rate;
    phase += kTau * f(t) / LifeSounds::Rate;
    double v = 0.0;
    for (int k = 1; k <= harmonics; ++k) v += std::sin(phase * k) / (k * 0.8 + 0.2);
    lp += 0.2 * (noise() - lp);
    v = v * 0.5 + lp * breath;
    out[static_cast<size_t>(i0 + i)] += static_cast<float>(v * env(t / seconds) * gain);
  }
}

// Rises over the first `a` of the sound, holds, falls over the last `r`.
double Envelope(double x, double a, double r) {
  if (x < a) return x / a;
  if (x > 1.0 - r) return std::max(0.0, (1.0 - x) / r);
  return 1.0;
}

}  // namespace

std::vector<float> LifeSounds::Samples(Species s) {
  std::vector<float> out;
  switch (s) {
    case Species::Cow:
    case Species::Buffalo: {
      // "Mmmbaa": a low hum opening and gliding up, then down.
      const double base = s == Species::Buffalo ? 95.0 : 125.0;
      Voice(out, 0.0, 1.5, [&](double t) { return base * (1.0 + 0.25 * std::sin(kTau * 0.33 * t) - 0.12 * t); },
            [](double x) { return Envelope(x, 0.2, 0.35) * (0.4 + 0.6 * std::min(1.0, x * 3.0)); }, 8, 0.3, 0.22);
      break;
    }
    case Species::Dog:
      for (double at : {0.0, 0.32})
        Voice(out, at, 0.17, [](double t) { return 520.0 - 900.0 * t; }, [](double x) { return Envelope(x, 0.06, 0.6); },
              6, 0.9, 0.3);
      break;
    case Species::Goat:
      // A bleat: a nasal tone trembling seven times a second.
      Voice(out, 0.0, 0.9, [](double t) { return 390.0 - 40.0 * t; },
            [](double x) { return Envelope(x, 0.08, 0.3) * (0.6 + 0.4 * std::sin(kTau * 7.0 * x * 0.9)); }, 7, 0.25, 0.22);
      break;
    case Species::Hen:
      for (int k = 0; k < 4; ++k)
        Voice(out, 0.16 * k + (k == 3 ? 0.1 : 0.0), k == 3 ? 0.22 : 0.07, [k](double t) { return (k == 3 ? 820.0 : 700.0) - 400.0 * t; },
              [](double x) { return Envelope(x, 0.15, 0.5); }, 5, 0.6, 0.2);
      break;
  }
  return out;
}

std::vector<float> LifeSounds::BellSamples() {
  // Two quick rings of a small steel bell: three inharmonic partials, a
  // sharp strike and a ringing fall, each ring a fast double tap.
  std::vector<float> out(static_cast<size_t>(0.9 * Rate), 0.0f);
  const double partials[3][2] = {{2350.0, 1.0}, {3720.0, 0.55}, {5130.0, 0.3}};
  // Every strike rings alike from its own start: one ring, added at each.
  std::vector<float> ring(out.size());
  for (size_t i = 0; i < ring.size(); ++i) {
    const double t = static_cast<double>(i) / Rate;
    double v = 0.0;
    for (const auto& p : partials) v += p[1] * std::sin(kTau * p[0] * t) * std::exp(-t * (7.0 + p[0] / 900.0));
    ring[i] = static_cast<float>(v * 0.16 * std::min(1.0, t * 2000.0));
  }
  for (double start : {0.0, 0.07, 0.42, 0.49}) {
    const size_t i0 = static_cast<size_t>(start * Rate);
    for (size_t i = 0; i0 + i < out.size(); ++i) out[i0 + i] += ring[i];
  }
  return out;
}

const std::shared_ptr<eng::AudioClip>& LifeSounds::BellClip() {
  static std::shared_ptr<eng::AudioClip> clip;
  if (!clip) clip = eng::AudioClip::Create("rickshaw_bell", BellSamples(), Rate);
  return clip;
}

const std::shared_ptr<eng::AudioClip>& LifeSounds::Clip(Species s) {
  static std::array<std::shared_ptr<eng::AudioClip>, 5> clips;
  static const char* kNames[] = {"cow", "buffalo", "dog", "goat", "hen"};
  auto& c = clips[static_cast<size_t>(s)];
  if (!c) c = eng::AudioClip::Create(kNames[static_cast<int>(s)], Samples(s), Rate);
  return c;
}

eng::AudioSource* LifeSounds::Source(eng::SceneObject* o, const std::shared_ptr<eng::AudioClip>& clip) {
  auto* src = o->AddComponent<eng::AudioSource>();
  src->clip = clip;
  src->loop = false;
  src->volume = 0.7f;
  src->rolloffMode = eng::AudioRolloff::Linear;
  src->minDistance = 3.0f;
  src->maxDistance = 45.0f;
  return src;
}

}  // namespace tavro
