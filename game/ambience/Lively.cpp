#include "game/ambience/Lively.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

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
  // An authored clip wins; the synthesised one is not written back to clip, which stays null.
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

SoundZone* SoundZone::Place(eng::SceneObject* parent, const std::string& name, eng::Vec3 position, Kind kind,
                            float radius, float volume) {
  eng::SceneObject* o = eng::SceneObject::Create(name, parent);
  o->transform().SetLocalPosition(position);
  auto* zone = o->AddComponent<SoundZone>();
  zone->kind = kind;
  zone->radius = radius;
  zone->volume = volume;
  return zone;
}

float SoundZone::GainAt(eng::Vec3 listener) const {
  if (!playOnStart) return 0.0f;
  const eng::Vec3 d = listener - transform().position();
  const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return volume * eng::Audio::RolloffGain(eng::AudioRolloff::Linear, 1.5f, radius, distance);
}

namespace {
constexpr float kPi = eng::kPi;
constexpr int kFade = 11025;  // a quarter second at 44100 Hz

float Sin(float x) { return eng::fm::Sin(x); }
float Exp(float x) { return eng::fm::Exp(x); }
float Fmod(float x, float y) { return eng::fm::Fmod(x, y); }
float Perlin(float x, float y) { return eng::PerlinNoise(x, y); }
// The phase 2πt: multiplied by a frequency in Hz it gives radians, so Sin(50.0f * w) is a 50 Hz
// tone.
float W(float t) { return (t + t) * kPi; }

// Decodes UTF-8 into UTF-16 code units (ill-formed bytes become U+FFFD).
std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A lead byte whose sequence would run past the end keeps these defaults: it yields one U+FFFD
    // and the loop moves on by one byte.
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
    // Code points above the 16-bit range become a surrogate pair: 0x1F600 leaves 0xF600, giving
    // 0xD83D and then 0xDE00.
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

// Even-numbered code units go into h1 and odd ones into h2: for "bell", b and the first l feed h1,
// e and the last l feed h2. The arithmetic has to stay unsigned, because it relies on wrapping at
// 32 bits.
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
    case SoundZone::Kind::Birds: return "birds";
    case SoundZone::Kind::Wind: return "wind";
    case SoundZone::Kind::DistantEngine: return "engine";
    case SoundZone::Kind::DistantTraffic: return "traffic";
    case SoundZone::Kind::Loudspeaker: return "loudspeaker";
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
    case SoundZone::Kind::Birds: return 12.0f;
    case SoundZone::Kind::Wind: return 12.0f;
    case SoundZone::Kind::DistantEngine: return 10.0f;
    case SoundZone::Kind::DistantTraffic: return 14.0f;
    case SoundZone::Kind::Loudspeaker: return 12.0f;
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
  // One entry per sample; what each holds depends on the kind, and the vectors a kind does not use
  // stay empty.
  std::vector<float> a, b, c;
  std::vector<uint8_t> quiet;
};
// A std::map keeps its nodes in place when others are inserted, so a reference from TablesFor
// survives another kind being added. Only ForgetTables ends its life.
std::map<int, KindTables>& Tables() {
  static std::map<int, KindTables> tables;
  return tables;
}
template <class Fill>
const KindTables& TablesFor(SoundZone::Kind kind, float seconds, Fill fill) {
  auto [it, made] = Tables().try_emplace(static_cast<int>(kind));
  if (made) {
    // The same sample count as in Build, so the generators' running index never passes the end of
    // a table.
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
    case SoundZone::Kind::Birds:
    case SoundZone::Kind::Wind:
    case SoundZone::Kind::DistantEngine:
    case SoundZone::Kind::DistantTraffic:
    case SoundZone::Kind::Loudspeaker: return MakeBed(kind);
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
  // Drawn even when there is no crackle, so each sample takes three random values. At 44100
  // samples a second the 0.0009 chance gives about 40 crackles a second.
  float v = Noise(r);
  float crackle = u < 0.0009f ? 2.0f * v : 0.0f;
  lp3 = 0.93f * lp3 + crackle;
  return 0.6f * lp2 + 0.5f * lp3;
}

// ---- Scene beds ----
// Quiet sounds under a whole scene. Each clip keeps its filters, oscillator
// phases and event timers in its own Bed, starting from zero, so a bed's
// samples depend only on its kind, and placing beds among the other zones
// leaves the shared filter states (and so every other clip) as they were.
// Events (a chirp, a horn, a syllable) draw their parameters with NextUnit
// when they begin; every sample also draws one Noise value, first. The slow
// swells (gusts, passing traffic, the engine's speed) change at a control
// rate of one value per kControl samples, about 1.5 ms.

namespace {

constexpr float kTwoPi = 2.0f * eng::kPi;
constexpr int kControl = 64;
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

// A sine of a fixed frequency by rotating a unit vector one step a sample:
// four products instead of a sine. Set renormalises it, so an event's tone
// starts true however long the last one ran.
struct Phasor {
  float c = 1.0f, s = 0.0f;     // the vector: cos and sin of the phase
  float dc = 1.0f, ds = 0.0f;   // one sample's turn
  void Set(float radiansPerSample) {
    dc = Cos(radiansPerSample);
    ds = Sin(radiansPerSample);
    const float len = std::sqrt(c * c + s * s);
    c /= len;
    s /= len;
  }
  void SetHz(float hz) { Set(kTwoPi * hz / static_cast<float>(Synth::Rate)); }
  // Restarts at phase 0.
  void Restart(float radiansPerSample) {
    c = 1.0f;
    s = 0.0f;
    Set(radiansPerSample);
  }
  float Next() {
    const float nc = c * dc - s * ds;
    const float ns = s * dc + c * ds;
    c = nc;
    s = ns;
    return s;
  }
};

struct Bed {
  Phasor tone[3];       // fixed-frequency tones of the current event
  Phasor hump;          // sin(pi x) over the current event
  float lo[6] = {};     // one-pole filter states
  float phase[4] = {};  // oscillator phases, radians in [0, 2pi) (the engine's firing: cycles in [0, 1))
  float next = 0.0f;    // when the next event begins, s
  float start = 0.0f;   // when the current event began, s
  float length = 0.0f;  // how long it lasts, s
  float f0 = 0.0f, f1 = 0.0f, f2 = 0.0f;  // its frequencies, Hz
  int left = 0;         // events left in the current phrase
  float phraseEnd = 0.0f;
  int tick = 0;               // samples since the start, for the control rate
  float slow = 0.0f, slow2 = 0.0f, slow3 = 0.0f;  // the control-rate values
  std::vector<float> echo;  // the loudspeaker's delay line
  size_t at = 0;            // the delay line's write position
};

float Unit(SeededRandom& r) { return static_cast<float>(r.NextUnit()); }
float BedNoise(SeededRandom& r) { return static_cast<float>(2.0 * r.NextUnit() - 1.0); }

// True on the samples where the control-rate values are renewed.
bool ControlTick(Bed& b) { return b.tick++ % kControl == 0; }

// Moves a one-pole low-pass `state` towards `x` by `k`, returning it.
float Low(float& state, float x, float k) {
  state = state + (x - state) * k;
  return state;
}

// Advances an oscillator phase by `hz` for one sample and returns its sine.
float Osc(float& phase, float hz) {
  phase += kTwoPi * hz / static_cast<float>(Synth::Rate);
  if (phase >= kTwoPi) phase -= kTwoPi;
  return Sin(phase);
}

// A smooth rise and fall over an event: sin^2 of its progress 0..1.
float Hump(float x) {
  const float s = Sin(eng::kPi * std::clamp(x, 0.0f, 1.0f));
  return s * s;
}

// Chirps in phrases of one to five, a lower two-note call now and then, over
// a faint hiss of leaves.
float BirdSample(Bed& b, float t, SeededRandom& r) {
  const float n = BedNoise(r);
  const float hiss = (n - Low(b.lo[0], n, 0.3f)) * 0.012f;
  if (t >= b.next) {
    b.start = t;
    if (Unit(r) < 0.2f) {  // a call: a slow rise, then a lower answer
      b.f0 = 1100.0f + 300.0f * Unit(r);
      b.f1 = b.f0 * 1.5f;
      b.length = 0.35f + 0.15f * Unit(r);
    } else {  // a chirp: a quick sweep up or down
      b.f0 = 2600.0f + 1800.0f * Unit(r);
      b.f1 = b.f0 * (0.7f + 0.6f * Unit(r));
      b.length = 0.06f + 0.12f * Unit(r);
    }
    if (b.left > 0) {
      --b.left;
      b.next = t + b.length + 0.04f + 0.08f * Unit(r);
    } else {
      b.left = static_cast<int>(4.0f * Unit(r));
      b.next = t + b.length + 0.6f + 2.4f * Unit(r);
    }
  }
  float song = 0.0f;
  const float x = (t - b.start) / b.length;
  if (x < 1.0f) {
    const float f = b.f0 + (b.f1 - b.f0) * x;
    const float s = Osc(b.phase[0], f);
    const float third = s * (3.0f - 4.0f * s * s);  // sin 3p
    song = Hump(x) * (0.3f * s + 0.06f * third);
  }
  return song + hiss;
}

// A low roar that swells in gusts and the rustle of leaves riding on it.
float WindSample(Bed& b, float t, SeededRandom& r) {
  const float n = BedNoise(r);
  if (ControlTick(b)) {
    const float w = W(t);
    b.slow = 0.5f + 0.3f * Sin(0.11f * w) + 0.2f * Sin(0.29f * w + 2.0f);
  }
  const float gust = b.slow;
  const float roar = Low(b.lo[1], Low(b.lo[0], n, 0.01f), 0.02f);
  const float bright = Low(b.lo[2], n, 0.25f);
  const float rustle = bright - Low(b.lo[3], bright, 0.05f);
  return gust * (2.5f * roar + 0.35f * gust * rustle);
}

// A single-cylinder engine's put-put far off: firing pulses of noise and a
// low tone, its speed wandering, heard through two low-pass stages.
float EngineSample(Bed& b, float t, SeededRandom& r) {
  const float n = BedNoise(r);
  if (ControlTick(b)) {
    const float w = W(t);
    b.slow = 10.0f + 1.5f * Sin(0.15f * w);               // firings a second
    b.slow2 = (0.7f + 0.3f * Sin(0.07f * w)) * 0.9f;       // nearer and further on the wind
    b.slow3 = Exp(-6.0f * b.slow / static_cast<float>(Synth::Rate));  // a pulse's fall a sample: e^-6 a firing
  }
  const float firing = b.slow;
  if (b.tick % kControl == 1) b.tone[0].SetHz(6.0f * firing);  // just after the control tick
  b.phase[0] += firing / static_cast<float>(Synth::Rate);
  if (b.phase[0] >= 1.0f) {
    b.phase[0] -= 1.0f;
    b.lo[3] = 1.0f;  // the pulse starts again
  }
  b.lo[3] *= b.slow3;
  const float body = Low(b.lo[0], n, 0.05f);
  const float tone = b.tone[0].Next();
  const float raw = b.lo[3] * (2.4f * body + 0.4f * tone);
  const float far = Low(b.lo[2], Low(b.lo[1], raw, 0.08f), 0.08f);
  return b.slow2 * far;
}

// The rumble of traffic swelling as vehicles pass, and two-tone horns: a
// honk or a double honk every couple of seconds, softened by distance.
float TrafficSample(Bed& b, float t, SeededRandom& r) {
  const float n = BedNoise(r);
  if (ControlTick(b)) {
    const float w = W(t);
    b.slow = 0.6f + 0.4f * Sin(0.13f * w + Sin(0.05f * w));
  }
  const float rumble = Low(b.lo[1], Low(b.lo[0], n, 0.02f), 0.05f) * 3.0f * b.slow;
  if (t >= b.next) {
    b.start = t;
    b.f0 = 380.0f + 140.0f * Unit(r);
    b.f1 = b.f0 * 1.26f;
    b.length = 0.15f + 0.45f * Unit(r);
    b.tone[0].SetHz(b.f0);
    b.tone[1].SetHz(b.f1);
    if (b.left > 0) {
      b.left = 0;
      b.next = t + b.length + 0.12f;
    } else {
      b.left = Unit(r) < 0.4f ? 1 : 0;
      b.next = t + b.length + (b.left ? 0.12f : 1.2f + 3.5f * Unit(r));
    }
  }
  float horn = 0.0f;
  const float into = t - b.start;
  if (into < b.length) {
    const float env = std::min(1.0f, into / 0.02f) * std::min(1.0f, (b.length - into) / 0.03f);
    float voice = 0.0f;
    for (int k = 0; k < 2; ++k) {
      // A reedy tone: the fundamental with its third and fifth harmonics.
      const float s = b.tone[k].Next();
      const float s2 = s * s;
      const float third = s * (3.0f - 4.0f * s2);
      const float fifth = s * (5.0f - 20.0f * s2 + 16.0f * s2 * s2);
      voice += s + 0.3f * third + 0.15f * fifth;
    }
    horn = env * voice;
  }
  return rumble + 0.1f * Low(b.lo[2], horn, 0.3f);
}

// Someone announcing over a far horn speaker: phrases of syllables, a buzzing
// voice through two formants, thin and quiet, with the echo of the street.
float LoudspeakerSample(Bed& b, float t, SeededRandom& r) {
  const float n = BedNoise(r);
  if (t >= b.phraseEnd) {  // a pause, then the next phrase
    b.next = t + 0.8f + 1.2f * Unit(r);
    b.phraseEnd = b.next + 1.5f + 2.0f * Unit(r);
  }
  if (t >= b.next && t < b.phraseEnd) {
    b.start = t;
    b.f0 = 120.0f + 60.0f * Unit(r);
    b.f1 = 500.0f + 400.0f * Unit(r);
    b.f2 = 1200.0f + 1000.0f * Unit(r);
    b.length = 0.12f + 0.15f * Unit(r);
    b.next = t + b.length + 0.03f + 0.05f * Unit(r);
    b.tone[0].SetHz(b.f0);
    b.tone[1].SetHz(b.f1);
    b.tone[2].SetHz(b.f2);
    b.hump.Restart(eng::kPi / (b.length * static_cast<float>(Synth::Rate)));
  }
  float voice = 0.0f;
  if (t - b.start < b.length) {
    const float rise = b.hump.Next();
    const float hump = rise * rise;
    const float buzz = 0.5f + 0.5f * b.tone[0].Next();
    const float formants = 0.6f * b.tone[1].Next() + 0.4f * b.tone[2].Next();
    voice = hump * (buzz * buzz * formants + 0.05f * n);
  }
  const float thin = voice - Low(b.lo[0], voice, 0.04f);  // the horn's missing bass
  const float heard = Low(b.lo[1], thin, 0.5f);
  const float out = heard + 0.45f * b.echo[b.at];
  b.echo[b.at] = heard;
  if (++b.at == b.echo.size()) b.at = 0;
  return 0.5f * out;
}

}  // namespace

eng::AudioClipPtr Synth::MakeBed(SoundZone::Kind kind) {
  // A bed's samples depend on its kind alone, so the zones of one kind that
  // play at once (the village's birds) share one clip: made again only once
  // no zone holds the last one (after a scene load).
  static std::map<int, std::weak_ptr<eng::AudioClip>> playing;
  std::weak_ptr<eng::AudioClip>& held = playing[static_cast<int>(kind)];
  if (eng::AudioClipPtr clip = held.lock()) return clip;
  eng::AudioClipPtr clip = MakeBedAnew(kind);
  held = clip;
  return clip;
}

eng::AudioClipPtr Synth::MakeBedAnew(SoundZone::Kind kind) {
  Bed bed;
  bed.echo.assign(static_cast<size_t>(0.23f * static_cast<float>(Rate)), 0.0f);
  const std::string name(ClipName(kind));
  const float seconds = Seconds(kind);
  auto with = [&](float (*sample)(Bed&, float, SeededRandom&)) {
    return BuildWith(name, seconds, [&bed, sample](float t, SeededRandom& r) { return sample(bed, t, r); });
  };
  switch (kind) {
    case SoundZone::Kind::Birds: return with(&BirdSample);
    case SoundZone::Kind::Wind: return with(&WindSample);
    case SoundZone::Kind::DistantEngine: return with(&EngineSample);
    case SoundZone::Kind::DistantTraffic: return with(&TrafficSample);
    default: return with(&LoudspeakerSample);
  }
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
  // A colour that was never set leaves the renderer's override for it alone.
  if (hasBase) r.SetColorOverride("_BaseColor", baseColor);
  if (hasEmission) r.SetColorOverride("_EmissionColor", emissionColor);
}

void Spinner::OnUpdate() {
  eng::Transform& t = transform();
  const float turn = degreesPerSecond * eng::Time::deltaTime();
  t.SetLocalRotation(t.localRotation() * eng::AngleAxis(turn, eng::Vec3(0.0f, 1.0f, 0.0f)));
}

void Sway::OnStart() {
  // The swing is always computed from this pose, so it does not build up from frame to frame.
  rest = transform().localRotation();
  seed = 100.0f * eng::Random::Value();
}

void Sway::OnUpdate() {
  const float t = eng::Time::time();
  const float a = t * speed + seed;
  const float n = eng::PerlinNoise(seed, 0.25f * t);
  // The sine weights add up to 1, so the noise sets the limit: with n = 0.5 and amplitude 9 the
  // angle stays within 8.1 degrees.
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
    // At time 2 s and 6 steps a second s = 12: LED 0 has c = 12, colour 0 of 4, and is dark; LED 1
    // has c = 13, colour 1, and is lit. One step later LED 0 takes over what LED 1 showed.
    const long long c = s + static_cast<long long>(i);
    // The second modulo keeps the index valid for a negative c: -1 with four colours gives 3.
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
    // Both times count from the burst's start, and the longest burst (0.35 s) is shorter than the
    // shortest wait (0.6 s), so bursts never overlap. As next begins at 0, a faulty tube stutters
    // on its first update after time 0.
    if (now > next) {
      off = now + eng::Random::Range(0.04f, 0.35f);
      next = now + eng::Random::Range(0.6f, 4.0f);
    }
    // Drawn anew each frame of a burst, so the stutter's pace follows the frame rate.
    if (now < off) a = eng::Random::Value() < 0.5f ? 0.05f : 0.6f;
  }
  block->SetColor("_EmissionColor", eng::Color(3.5f * a, 3.395f * a, 3.15f * a, 3.5f * a));
  if (eng::Renderer* r = tube.get()) block->ApplyTo(*r);
  if (eng::Light* l = lamp.get()) l->intensity = a * baseIntensity;
}

void EnvironmentBoot::OnStart() { eng::RenderSettings::RefreshEnvironment(); }

}  // namespace tavro
