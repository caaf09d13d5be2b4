#pragma once
// Things that make the places feel alive: the procedural ambient sounds
// (SoundZone, Synth) and the small animated props.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/audio/audio.h"
#include "engine/core/component.h"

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
  };

  Kind kind = Kind::FanHum;   // which sound to synthesise
  eng::AudioClipPtr clip;     // an authored clip used instead of synthesis when set
  float radius = 14.0f;       // metres: where the sound has faded to silence
  float volume = 0.6f;        // 0..1 playback volume
  bool playOnStart = true;    // false: another component (the pump) starts it

  // The audio source on this object (made with the zone).
  eng::AudioSource* source() const { return source_; }

  void OnCreate() override;
  void OnStart() override;

private:
  eng::AudioSource* source_ = nullptr;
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

  // A newly synthesised clip of that kind (nothing is cached).
  static eng::AudioClipPtr Make(SoundZone::Kind kind);

  // The clip name and length (seconds, before looping) of a kind.
  static std::string_view ClipName(SoundZone::Kind kind);
  static float Seconds(SoundZone::Kind kind);

  // The 32-bit hash of a name's UTF-16 code units that seeds each clip's noise.
  static int32_t NameHash(std::string_view utf8Name);

private:
  friend struct SynthTestAccess;
  using Generator = std::function<float(float, SeededRandom&)>;

  static eng::AudioClipPtr Build(const std::string& name, float seconds, const Generator& f);
  static float Noise(SeededRandom& r);

  static float FanHum(float t, SeededRandom& r);
  static float Murmur(float t, SeededRandom& r);
  static float Cooker(float t, SeededRandom& r);
  static float Bell(float t, SeededRandom& r);
  static float Fire(float t, SeededRandom& r);
  static float Water(float t, SeededRandom& r);
  static float Radio(float t, SeededRandom& r);
};

// ---- Lively props ----
// (Spinner, Sway, LedChase, TubeFlicker, EnvironmentBoot live in this section.)

}  // namespace tavro
