#include "game/ambience/Lively.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/render/render_settings.h"
#include "engine/core/scene_object.h"
#include "game/kit/SeededRandom.h"

namespace tavro {

// ---- Ambient sound ----

eng::AudioSource* SoundZone::source() const {
  if (!source_) source_ = object().GetComponent<eng::AudioSource>();
  if (!source_) source_ = object().AddComponent<eng::AudioSource>();
  return source_;
}

void SoundZone::OnCreate() { source(); }

void SoundZone::OnStart() {
  eng::AudioClipPtr use = clip ? clip : Synth::Make(kind);
  eng::AudioSource& s = *source();
  s.clip = use;
  s.loop = true;
  s.spatialBlend = 1.0f;
  s.rolloffMode = eng::AudioRolloff::Linear;
  s.minDistance = 1.5f;
  s.maxDistance = radius;
  s.volume = volume;
  s.dopplerLevel = 0.0f;
  // Zones of the same kind start at different points so they never play in step.
  s.SetTime(eng::Random::Range(0.0f, 0.9f * use->length()));
  if (playOnStart) s.Play();
  if (Started) Started(*this);
}

namespace {
constexpr float kPi = eng::kPi;
constexpr int kFade = 11025;  // a quarter second at 44100 Hz

float Sin(float x) { return eng::fm::Sin(x); }
float Exp(float x) { return eng::fm::Exp(x); }
float Fmod(float x, float y) { return eng::fm::Fmod(x, y); }
float Perlin(float x, float y) { return eng::PerlinNoise(x, y); }
float W(float t) { return (t + t) * kPi; }

// Decodes UTF-8 into UTF-16 code units (ill-formed bytes become U+FFFD).
std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    int len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
}  // namespace

int32_t Synth::NameHash(std::string_view utf8Name) {
  std::u16string c = ToUtf16(utf8Name);
  uint32_t h1 = 5381, h2 = 5381;
  for (size_t k = 0; k < c.size(); k += 2) {
    h1 = (h1 * 33u) ^ c[k];
    if (k + 1 >= c.size()) break;
    h2 = (h2 * 33u) ^ c[k + 1];
  }
  return static_cast<int32_t>(h1 + h2 * 1566083941u);
}

std::string_view Synth::ClipName(SoundZone::Kind kind) {
  switch (kind) {
    case SoundZone::Kind::FanHum: return "fan";
    case SoundZone::Kind::BazaarMurmur: return "bazaar";
    case SoundZone::Kind::PressureCooker: return "cooker";
    case SoundZone::Kind::TempleBell: return "bell";
    case SoundZone::Kind::Fire: return "fire";
    case SoundZone::Kind::Water: return "water";
    default: return "radio";
  }
}

float Synth::Seconds(SoundZone::Kind kind) {
  switch (kind) {
    case SoundZone::Kind::FanHum: return 4.0f;
    case SoundZone::Kind::BazaarMurmur: return 8.0f;
    case SoundZone::Kind::PressureCooker: return 9.0f;
    case SoundZone::Kind::TempleBell: return 7.0f;
    case SoundZone::Kind::Fire: return 5.0f;
    case SoundZone::Kind::Water: return 3.0f;
    default: return 6.0f;
  }
}

namespace {
// The terms of a kind's formula that depend on neither the noise nor the
// shared filter states, per sample: they are the same for every clip of the
// kind, so a scene's second fan or radio computes only its filters. Each
// formula keeps its operations and their order, so every sample is as if
// computed whole.
struct KindTables {
  std::vector<float> a, b, c;
  std::vector<uint8_t> quiet;
};
std::map<int, KindTables>& Tables() {
  static std::map<int, KindTables> tables;
  return tables;
}
template <class Fill>
const KindTables& TablesFor(SoundZone::Kind kind, float seconds, Fill fill) {
  auto [it, made] = Tables().try_emplace(static_cast<int>(kind));
  if (made) {
    const float total = seconds * static_cast<float>(Synth::Rate);
    const int n = total > 0.0f ? static_cast<int>(total) : 0;
    for (int i = 0; i < n; ++i) fill(static_cast<float>(i) / static_cast<float>(Synth::Rate), it->second);
  }
  return it->second;
}
}  // namespace

template <class F>
eng::AudioClipPtr Synth::BuildWith(const std::string& name, float seconds, F&& f) {
  float total = seconds * static_cast<float>(Rate);
  int n = total > 0.0f ? static_cast<int>(total) : 0;
  SeededRandom rng(NameHash(name));
  std::vector<float> sample(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(Rate);
    sample[i] = std::clamp(f(t, rng), -1.0f, 1.0f);
  }
  // Seamless loop: the last quarter second is faded into the first and cut off.
  int m = n - kFade;
  if (m > 0) {
    for (int i = 0; i < kFade; ++i) {
      float a = static_cast<float>(i) / static_cast<float>(kFade);
      sample[i] = a * sample[i] + (1.0f - a) * sample[m + i];
    }
    sample.resize(static_cast<size_t>(m));
  }
  return eng::AudioClip::Create(name, std::move(sample), Rate);
}

void Synth::ForgetTables() { Tables().clear(); }

namespace {
// The shared filter states copied in for one clip and written back when it is
// made, so the per-sample loop keeps them in registers.
struct Filters {
  float l1 = Synth::lp1, l2 = Synth::lp2, l3 = Synth::lp3;
  Filters() = default;
  Filters(const Filters&) = delete;
  Filters& operator=(const Filters&) = delete;
  ~Filters() {
    Synth::lp1 = l1;
    Synth::lp2 = l2;
    Synth::lp3 = l3;
  }
};
inline float NoiseOf(SeededRandom& r) { return static_cast<float>(2.0 * r.NextUnit() - 1.0); }
}  // namespace

eng::AudioClipPtr Synth::Make(SoundZone::Kind kind) {
  std::string name(ClipName(kind));
  float seconds = Seconds(kind);
  size_t i = 0;  // the sample the generators below are at
  switch (kind) {
    case SoundZone::Kind::FanHum: {
      Filters f;
      const KindTables& k = TablesFor(kind, seconds, [](float t, KindTables& k) {
        float w = W(t);
        k.a.push_back(0.08f * Sin(50.0f * w) + 0.04f * Sin(100.0f * w));
        k.b.push_back((0.6f + 0.4f * (0.5f + 0.5f * Sin(9.0f * w))) * 0.9f);
      });
      return BuildWith(name, seconds, [&k, &f, i](float, SeededRandom& r) mutable {
        float n = NoiseOf(r);
        f.l1 = f.l1 + (n - f.l1) * 0.02f;
        float v = k.a[i] + k.b[i] * f.l1;
        ++i;
        return v;
      });
    }
    case SoundZone::Kind::BazaarMurmur: {
      Filters f;
      const KindTables& k = TablesFor(kind, seconds, [](float t, KindTables& k) {
        float w = W(t);
        float p1 = Perlin(4.5f * t, 0.3f);
        float p2 = Perlin(1.1f * t, 7.1f);
        float p3 = Perlin(3.0f * t, 2.0f);
        float c = 0.0f;
        if (Fmod(t, 5.3f) < 0.35f) c = Sin(420.0f * w) >= 0.0f ? 0.08f : -0.08f;
        k.a.push_back(c);
        k.b.push_back(p1 * p2 + 0.3f);
        k.c.push_back(0.15f * Sin(w * (140.0f + 40.0f * p3)));
      });
      return BuildWith(name, seconds, [&k, &f, i](float, SeededRandom& r) mutable {
        float n = NoiseOf(r);
        f.l1 = f.l1 + (n - f.l1) * 0.08f;
        f.l2 = f.l2 + (f.l1 - f.l2) * 0.15f;
        float v = k.a[i] + k.b[i] * (k.c[i] + 2.2f * f.l2);
        ++i;
        return v;
      });
    }
    case SoundZone::Kind::PressureCooker: {
      Filters f;
      const KindTables& k = TablesFor(kind, seconds, [](float t, KindTables& k) {
        float w = W(t);
        float c = Fmod(t, 9.0f);
        const bool quiet = c > 1.8f;
        k.quiet.push_back(quiet);
        if (quiet) {
          k.a.push_back(0.0f);
          k.b.push_back(0.0f);
          return;
        }
        float f = 1900.0f + 300.0f * Sin(3.0f * c);
        k.a.push_back(Sin(kPi * c / 1.8f));
        k.b.push_back(0.35f * Sin(w * f));
      });
      return BuildWith(name, seconds, [&k, &f, i](float, SeededRandom& r) mutable {
        const size_t at = i++;
        float n = NoiseOf(r);
        if (k.quiet[at]) return 0.01f * n;
        f.l3 = f.l3 + (n - f.l3) * 0.4f;
        return k.a[at] * (k.b[at] + 0.5f * f.l3);
      });
    }
    case SoundZone::Kind::TempleBell: {
      const KindTables& k = TablesFor(kind, seconds, [](float t, KindTables& k) { k.a.push_back(Bell(t)); });
      return BuildWith(name, seconds, [&k, i](float, SeededRandom&) mutable { return k.a[i++]; });
    }
    case SoundZone::Kind::Fire: return BuildWith(name, seconds, [](float t, SeededRandom& r) { return Fire(t, r); });
    case SoundZone::Kind::Water: {
      Filters f;
      const KindTables& k = TablesFor(kind, seconds, [](float t, KindTables& k) {
        float p = Perlin(9.0f * t, 3.3f);
        k.a.push_back((0.6f + 0.4f * p) * 0.5f);
      });
      return BuildWith(name, seconds, [&k, &f, i](float, SeededRandom& r) mutable {
        float n = NoiseOf(r);
        f.l1 = f.l1 + (n - f.l1) * 0.35f;
        return k.a[i++] * (n - f.l1);
      });
    }
    default: {
      Filters f;
      const KindTables& k = TablesFor(SoundZone::Kind::Radio, seconds, [](float t, KindTables& k) {
        static constexpr float kMelody[8] = {293.7f, 329.6f, 349.2f, 392.0f, 440.0f, 392.0f, 349.2f, 329.6f};
        float w = W(t);
        int m = static_cast<int>(2.0f * t) % 8;
        float f = kMelody[m] * (1.0f + 0.01f * Sin(30.0f * t));
        float tone = Sin(w * f) + 0.4f * Sin(4.0f * t * kPi * f);
        float tick = 0.5f * Exp(-18.0f * Fmod(t, 0.5f)) * Sin(90.0f * w);
        k.a.push_back(tick + 0.12f * tone);
      });
      return BuildWith(name, seconds, [&k, &f, i](float, SeededRandom& r) mutable {
        float n = NoiseOf(r);
        f.l1 = f.l1 + (n - f.l1) * 0.5f;
        return k.a[i++] + 0.03f * f.l1;
      });
    }
  }
}

eng::AudioClipPtr Synth::Build(const std::string& name, float seconds, const Generator& f) {
  return BuildWith(name, seconds, f);
}

float Synth::Noise(SeededRandom& r) { return NoiseOf(r); }

float Synth::Bell(float t) {
  float w = W(t);
  float e = Exp(-1.6f * Fmod(t, 3.5f));
  return 0.25f * e * (Sin(620.0f * w) + 0.6f * Sin(1250.0f * w) + 0.35f * Sin(1870.0f * w));
}

float Synth::Fire(float, SeededRandom& r) {
  float n = Noise(r);
  lp2 = lp2 + (n - lp2) * 0.05f;
  float u = static_cast<float>(r.NextUnit());
  float v = Noise(r);
  float crackle = u < 0.0009f ? 2.0f * v : 0.0f;
  lp3 = 0.93f * lp3 + crackle;
  return 0.6f * lp2 + 0.5f * lp3;
}

// ---- Lively props ----

void ColorBlock::SetColor(std::string_view name, eng::Color c) {
  if (name == "_BaseColor") {
    baseColor = c;
    hasBase = true;
  } else if (name == "_EmissionColor") {
    emissionColor = c;
    hasEmission = true;
  }
}

void ColorBlock::ApplyTo(eng::Renderer& r) const {
  if (hasBase) r.SetColorOverride("_BaseColor", baseColor);
  if (hasEmission) r.SetColorOverride("_EmissionColor", emissionColor);
}

void Spinner::OnUpdate() {
  eng::Transform& t = transform();
  const float turn = degreesPerSecond * eng::Time::deltaTime();
  t.SetLocalRotation(t.localRotation() * eng::AngleAxis(turn, eng::Vec3(0.0f, 1.0f, 0.0f)));
}

void Sway::OnStart() {
  rest = transform().localRotation();
  seed = 100.0f * eng::Random::Value();
}

void Sway::OnUpdate() {
  const float t = eng::Time::time();
  const float a = t * speed + seed;
  const float n = eng::PerlinNoise(seed, 0.25f * t);
  const float angle = (n + 0.4f) * amplitude * (0.6f * eng::fm::Sin(a) + 0.4f * eng::fm::Sin(2.3f * a));
  transform().SetLocalRotation(rest * eng::Euler(angle, 0.0f, 0.3f * angle));
}

void LedChase::OnUpdate() {
  if (colors.empty()) return;  // nothing to cycle through
  if (!block) block.emplace();
  const long long s = static_cast<long long>(std::floor(static_cast<double>(eng::Time::time()) * stepsPerSecond));
  const long long count = static_cast<long long>(colors.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    eng::Renderer* r = segments[i].get();
    if (!r) continue;
    const long long c = s + static_cast<long long>(i);
    const eng::Color colour = colors[static_cast<size_t>(((c % count) + count) % count)];
    const float factor = (c % 3 == 0) ? 0.05f : intensity;
    block->SetColor("_BaseColor", colour);
    block->SetColor("_EmissionColor", colour * factor);
    block->ApplyTo(*r);
  }
}

void TubeFlicker::OnUpdate() {
  if (!block) block.emplace();
  float a = 1.0f;
  if (faulty) {
    const float now = eng::Time::time();
    if (now > next) {
      off = now + eng::Random::Range(0.04f, 0.35f);
      next = now + eng::Random::Range(0.6f, 4.0f);
    }
    if (now < off) a = eng::Random::Value() < 0.5f ? 0.05f : 0.6f;
  }
  block->SetColor("_EmissionColor", eng::Color(3.5f * a, 3.395f * a, 3.15f * a, 3.5f * a));
  if (eng::Renderer* r = tube.get()) block->ApplyTo(*r);
  if (eng::Light* l = lamp.get()) l->intensity = a * baseIntensity;
}

void EnvironmentBoot::OnStart() { eng::RenderSettings::RefreshEnvironment(); }

}  // namespace tavro
