#pragma once
// Things that make the places feel alive: the procedural ambient sounds
// (SoundZone, Synth) and the small animated props.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"

namespace tavro {

class SeededRandom;


// ---- Ambient sound ----

// Places a synthesised (or authored) looping sound at its object. Adding one
// adds an AudioSource to the same object; at start the clip is made and the
// source set up as a 3D linear-fall-off loop.
class SoundZone : public eng::Component {
public:
  // The sound kinds (values are stable; any other value plays like Radio).
  enum class Kind : int {
    FanHum = 0,          // "fan", 4 s
    BazaarMurmur = 1,    // "bazaar", 8 s
    PressureCooker = 2,  // "cooker", 9 s
    TempleBell = 3,      // "bell", 7 s
    Radio = 4,           // "radio", 6 s
    Fire = 5,            // "fire", 5 s
    Water = 6,           // "water", 3 s
    // The quiet beds under a whole scene; each clip keeps its own filter
    // states, so placing them never changes the clips of the kinds above.
    Birds = 7,           // "birds", 12 s: chirps and calls over a leaf hiss
    Wind = 8,            // "wind", 12 s: wind in the trees, in gusts
    DistantEngine = 9,   // "engine", 10 s: a tractor or pump engine far off
    DistantTraffic = 10, // "traffic", 14 s: traffic rumble with horns
    Loudspeaker = 11,    // "loudspeaker", 12 s: a far announcement with its echo
  };

  Kind kind = Kind::FanHum;   // which sound to synthesise
  eng::AudioClipPtr clip;     // an authored clip used instead of synthesis when set
  float radius = 14.0f;       // metres: where the sound has faded to silence
  float volume = 0.6f;        // 0..1 playback volume
  bool playOnStart = true;    // false: another component (the pump) starts it

  // Told of each zone right after its start has set up its clip, in start
  // order (the sound dump listens); empty in play.
  static inline std::function<void(SoundZone&)> Started;

  // An empty object `name` at `position` under `parent` carrying a zone.
  static SoundZone* Place(eng::SceneObject* parent, const std::string& name, eng::Vec3 position, Kind kind,
                          float radius, float volume);

  // The gain this zone's loop reaches a listener at `listener` with, from its
  // volume and linear fall-off (0 for a zone that does not play on start).
  float GainAt(eng::Vec3 listener) const;

  // The audio source on this object (made with the zone, or on first ask when
  // the zone was added to an inactive object).
  eng::AudioSource* source() const;

  void OnCreate() override;
  void OnStart() override;

private:
  mutable eng::AudioSource* source_ = nullptr;
};

// The generator of the ambient clips: per-sample formulas run into clips that
// loop seamlessly (the last quarter second faded into the first).
class Synth {
public:
  static constexpr int Rate = 44100;  // samples per second

  // Filter states shared by every generator, starting at 0 and never reset:
  // each clip continues from the state the previous one left.
  static inline float lp1 = 0.0f;
  static inline float lp2 = 0.0f;
  static inline float lp3 = 0.0f;

  // A newly synthesised clip of that kind (its samples are never shared; a
  // scene bed's clip is shared by the zones of its kind that play at once).
  // The parts of a kind's formula that are the same in every clip are kept
  // from its first clip until ForgetTables, so later loads of a scene pay
  // only for each clip's noise and filters (about 12 MB once every kind was
  // made, the same whatever the scenes loaded).
  static eng::AudioClipPtr Make(SoundZone::Kind kind);
  static void ForgetTables();

  // The clip name and length (seconds, before looping) of a kind.
  static std::string_view ClipName(SoundZone::Kind kind);
  static float Seconds(SoundZone::Kind kind);

  // The 32-bit hash of a name's UTF-16 code units that seeds each clip's noise.
  static int32_t NameHash(std::string_view utf8Name);

private:
  friend struct SynthTestAccess;
  using Generator = std::function<float(float, SeededRandom&)>;

  static eng::AudioClipPtr Build(const std::string& name, float seconds, const Generator& f);
  // Build with the generator called directly (no std::function per sample).
  template <class F>
  static eng::AudioClipPtr BuildWith(const std::string& name, float seconds, F&& f);
  static float Noise(SeededRandom& r);

  static float Bell(float t);
  static float Fire(float t, SeededRandom& r);

  // The scene beds (Birds .. Loudspeaker): each clip runs its own filters and
  // event timers from zero, never lp1..lp3.
  static eng::AudioClipPtr MakeBed(SoundZone::Kind kind);
  static eng::AudioClipPtr MakeBedAnew(SoundZone::Kind kind);
};

// ---- Lively props ----
// (Spinner, Sway, LedChase, TubeFlicker, EnvironmentBoot live in this section.)
// Small animated props on the builders' "Live" roots. Their randomness comes
// from the engine's unseeded Random, never from a builder's generator.

// A reusable set of per-renderer colour overrides ("_BaseColor",
// "_EmissionColor"), filled and handed to one renderer after another. Handing it
// over sets that renderer's own overrides; the shared materials stay untouched.
struct ColorBlock {
  eng::Color baseColor{1.0f};          // "_BaseColor" to hand over (RGBA)
  eng::Color emissionColor{0.0f};      // "_EmissionColor" to hand over (RGBA, may exceed 1)
  bool hasBase = false;                // baseColor has been set
  bool hasEmission = false;            // emissionColor has been set

  // Sets "_BaseColor" or "_EmissionColor"; other names are ignored.
  void SetColor(std::string_view name, eng::Color c);
  // Sets the renderer's overrides to the colours that have been set.
  void ApplyTo(eng::Renderer& r) const;
};

// Turns its object about its own vertical axis (a ceiling fan).
class Spinner : public eng::Component {
public:
  float degreesPerSecond = 540.0f;  // spin rate, degrees per second

  void OnUpdate() override;
};

// Swings its object about its local x axis (and a third as much about z) in
// an irregular breeze: awnings, clothes on a line, flags.
class Sway : public eng::Component {
public:
  float amplitude = 9.0f;                 // largest swing, degrees
  float speed = 1.3f;                     // rate of the base oscillation, radians per second
  eng::Quat rest{1.0f, 0.0f, 0.0f, 0.0f};  // local rotation the swing is added to (taken at start)
  float seed = 0.0f;                      // phase offset and noise lane, 0..100 (set at start)

  void OnStart() override;
  void OnUpdate() override;
};

// Chases colours round a ring of LEDs: every third LED nearly dark, the
// pattern moving one LED along `stepsPerSecond` times a second.
class LedChase : public eng::Component {
public:
  std::vector<eng::Ref<eng::Renderer>> segments;  // the LEDs, in chase order
  std::vector<eng::Color> colors{{1.0f, 0.1f, 0.1f, 1.0f},
                                 {0.1f, 1.0f, 0.2f, 1.0f},
                                 {0.2f, 0.4f, 1.0f, 1.0f},
                                 {1.0f, 0.8f, 0.1f, 1.0f}};  // the colour cycle (RGBA); must not be empty
  float stepsPerSecond = 6.0f;                // chase steps per second
  float intensity = 6.0f;                     // emission factor of a lit LED
  std::optional<ColorBlock> block;            // the overrides handed to each LED, made on the first frame

  void OnUpdate() override;
};

// A shop's tube light and the lamp it casts; a faulty one stutters in short
// bursts like a failing starter.
class TubeFlicker : public eng::Component {
public:
  eng::Ref<eng::Renderer> tube;      // the glowing tube
  eng::Ref<eng::Light> lamp;         // the point light it casts
  float baseIntensity = 2.5f;        // the lamp's intensity when fully on
  bool faulty = false;               // whether this tube flickers
  std::optional<ColorBlock> block;   // holds the emission colour, made on the first frame
  float next = 0.0f;                 // game time when the next burst starts, s
  float off = 0.0f;                  // game time until which the current burst lasts, s

  void OnUpdate() override;
};

// Recomputes the scene's ambient lighting from the sky settings once at start.
class EnvironmentBoot : public eng::Component {
public:
  void OnStart() override;
};

}  // namespace tavro
