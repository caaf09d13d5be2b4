#pragma once
// Audio: clips made from mono float samples, 3D sources that play them from a
// point in the world, a listener that hears them, and one-shots.
//
// OpenAL Soft plays the sound. Without an audio device (CI, headless runs, a
// machine with no sound card) the module logs one warning and runs silently:
// every call still works, and a playing source's time advances with game time
// exactly as it would while heard (looping sources wrap, others stop at the end).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace eng {

class AudioClip;
using AudioClipPtr = std::shared_ptr<AudioClip>;

// A mono sound held in memory as float samples.
class AudioClip {
public:
  static constexpr int kDefaultFrequency = 44100;  // samples per second

  // A clip named `name` holding `samples` (mono, -1..1) at `frequency` Hz.
  static AudioClipPtr Create(std::string name, std::vector<float> samples,
                             int frequency = kDefaultFrequency);
  ~AudioClip();

  const std::string& name() const { return name_; }
  int frequency() const { return frequency_; }  // samples per second
  int channels() const { return 1; }            // always mono
  int samples() const { return static_cast<int>(data_.size()); }  // sample count
  float length() const;                         // seconds
  const std::vector<float>& data() const { return data_; }  // the samples

  // --- audio back end ---
  std::shared_ptr<void> device;  // the device's copy of the samples (opaque)

private:
  AudioClip(std::string name, std::vector<float> samples, int frequency);
  std::string name_;
  int frequency_ = kDefaultFrequency;
  std::vector<float> data_;
};

enum class AudioRolloff {
  Linear,       // full volume up to minDistance, falling in a straight line to silence at maxDistance
  Logarithmic,  // minDistance / distance beyond minDistance (silent past maxDistance)
};

// Plays a clip from its object's position.
class AudioSource : public Component {
public:
  AudioSource();
  ~AudioSource() override;

  AudioClipPtr clip;                        // what to play
  bool loop = false;                        // start over at the end
  float volume = 1.0f;                      // 0..1
  float pitch = 1.0f;                       // playback speed factor
  float spatialBlend = 1.0f;                // 0: heard flat (2D), 1: fully positioned (3D)
  AudioRolloff rolloffMode = AudioRolloff::Logarithmic;
  float minDistance = 1.0f;                 // metres: full volume up to here
  float maxDistance = 500.0f;               // metres: silent (linear) or no further fall (log) beyond
  float dopplerLevel = 0.0f;                // pitch shift with motion; the engine keeps it off (0)
  bool playOnEnable = false;                // start when the component is first enabled

  void Play();   // from the current position (the start after Stop or the end)
  void Stop();   // and rewind to the start
  void Pause();  // keep the position
  bool isPlaying() const;

  // Playback position, seconds from the clip's start (0 .. length).
  float time() const;
  void SetTime(float seconds);
  // Playback position in samples.
  int timeSamples() const;
  void SetTimeSamples(int samples);

  // Plays the clip once over whatever this source plays, at this volume scale.
  void PlayOneShot(const AudioClipPtr& clip, float volumeScale = 1.0f);

  void OnEnable() override;
  void OnDisable() override;

  // --- audio back end ---
  struct State;
  State& state() const { return *state_; }

private:
  std::unique_ptr<State> state_;
};

// The ears: the active listener's object position and facing place every 3D
// sound. Put one on the main camera.
class AudioListener : public Component {
public:
  AudioListener();
  ~AudioListener() override;
  void OnEnable() override;
  void OnDisable() override;
};

class Audio {
public:
  // Opens the device (or the silent fallback) and registers the frame hook.
  // Idempotent; the first source or listener calls it too. Headless runs never
  // open a device.
  static void Install();
  // Closes the device and releases every back-end resource.
  static void Shutdown();

  // True when sound really comes out of a device.
  static bool deviceAvailable();

  // Plays `clip` once at a world point and forgets it (a temporary object that
  // destroys itself when the clip has played). Returns that object's source.
  static AudioSource* PlayClipAtPoint(const AudioClipPtr& clip, Vec3 position, float volume = 1.0f);

  // Master gain, 0..1.
  static void SetMasterVolume(float volume);
  static float masterVolume();

  // The gain a 3D source would have at this distance (the roll-off alone).
  static float RolloffGain(AudioRolloff mode, float minDistance, float maxDistance, float distance);

  // The listener in use (the most recently enabled one), or nullptr.
  static AudioListener* listener();
};

}  // namespace eng
