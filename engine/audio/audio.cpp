/*
 * Keeps a game-time clock for every enabled source and mirrors the result onto device voices when
 * a device is open. Sources and listeners join the module's lists when enabled and leave them when
 * disabled or destroyed. The late-frame hook moves each listed source's clock, wraps or ends it,
 * drops finished one-shots and then sends position and gain to the device. Because the clock
 * decides when a sound ends, sources start and finish the same way in silence. Source and listener
 * constructors call Install, so the hook is in place before anything can play.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_device.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace eng {

// ---- clips ----

AudioClip::AudioClip(std::string name, std::vector<float> samples, int frequency)
    : name_(std::move(name)), frequency_(frequency > 0 ? frequency : kDefaultFrequency), data_(std::move(samples)) {}

AudioClip::~AudioClip() = default;

AudioClipPtr AudioClip::Create(std::string name, std::vector<float> samples, int frequency) {
  // Warns while `name` is still intact, as the next statement moves it away. The constructor swaps
  // in the default rate, which keeps length() from dividing by zero.
  if (frequency <= 0) Log::Warning("[Audio] clip \"" + name + "\": frequency must be positive, using 44100");
  return AudioClipPtr(new AudioClip(std::move(name), std::move(samples), frequency));
}

float AudioClip::length() const { return static_cast<float>(data_.size()) / static_cast<float>(frequency_); }

// ---- module state ----

struct AudioSource::State {
  uint32_t voice = 0;           // device voice (0: none)
  uint32_t generation = 0;      // device generation the voice belongs to
  AudioClipPtr bound;           // the clip attached to the voice
  bool playing = false;         // playing or paused counts as started
  bool paused = false;
  double position = 0.0;        // seconds into the clip
  bool registered = false;      // in the module's list of enabled sources
  struct OneShot {
    AudioClipPtr clip;
    float volumeScale = 1.0f;
    uint32_t voice = 0;
    double position = 0.0;
  };
  // One-shots have no generation of their own: the source's `generation` stands for their voices
  // too.
  std::vector<OneShot> oneShots;
};

namespace {

struct Module : FrameHooks {
  bool installed = false;
  bool warned = false;
  float master = 1.0f;
  std::vector<AudioSource*> sources;
  std::vector<AudioSource*> frameSources;  // OnLateFrame's copy of `sources`, its storage kept
  std::vector<AudioListener*> listeners;
  void OnLateFrame() override;
  void OnSceneChanged() override {}
};

Module& M() {
  static Module m;
  return m;
}

// A voice id counts only while the generation noted with it is the device's current one, so an id
// left from an earlier generation is never passed on.
bool VoiceValid(const AudioSource::State& s) { return s.voice != 0 && s.generation == audiodev::Generation(); }

// Makes sure the source has a voice on the open device with its clip attached.
void Bind(AudioSource::State& s, const AudioClipPtr& clip) {
  if (!audiodev::IsOpen()) return;
  if (!VoiceValid(s)) {
    s.voice = audiodev::NewVoice();
    s.generation = audiodev::Generation();
    // Forgetting the old clip makes the test below attach it again, this time to the new voice.
    s.bound.reset();
  }
  if (s.voice && s.bound != clip) {
    audiodev::SetClip(s.voice, clip.get());
    s.bound = clip;
  }
}

// Clears the caller's id even when it is stale and nothing is deleted, so releasing twice does no
// harm.
void ReleaseVoice(uint32_t& voice, uint32_t generation) {
  if (voice && generation == audiodev::Generation()) audiodev::DeleteVoice(voice);
  voice = 0;
}

// Listener pose and the gain that distance gives one source.
struct Ears {
  Vec3 position{0.0f};
  Vec3 forward{0.0f, 0.0f, 1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
};

Ears CurrentEars() {
  Ears e;
  // With no listener enabled the ears stay at the world origin, facing +Z.
  if (AudioListener* l = Audio::listener()) {
    const Transform& t = l->transform();
    e.position = t.position();
    e.forward = t.forward();
    e.up = t.up();
  }
  return e;
}

}  // namespace

// Linear with min 1 and max 5 gives 1 - 1/4 = 0.75 at distance 2 and 0 from 5 on. Logarithmic with
// min 1 and max 500 gives 0.25 at distance 4, then holds at 0.002 beyond 500 instead of going
// silent.
float Audio::RolloffGain(AudioRolloff mode, float minDistance, float maxDistance, float distance) {
  if (distance <= minDistance) return 1.0f;
  if (mode == AudioRolloff::Linear) {
    if (maxDistance <= minDistance || distance >= maxDistance) return 0.0f;
    return 1.0f - (distance - minDistance) / (maxDistance - minDistance);
  }
  float d = std::min(distance, std::max(maxDistance, minDistance));
  return minDistance > 0.0f ? minDistance / d : 0.0f;
}

void Audio::Install() {
  Module& m = M();
  if (m.installed) return;
  m.installed = true;
  // Hooked up even when no device opens, because this hook is what advances the clocks of silent
  // sources.
  Engine::AddHooks(&m, FrameOrder::Audio);
  const char* why = "headless run";
  bool ok = false;
  if (Engine::mode() != RunMode::Headless) ok = audiodev::Open(&why);
  if (ok) {
    Log::Info("[Audio] sound on");
  } else if (!m.warned) {
    m.warned = true;
    Log::Warning(std::string("[Audio] no audio device (") + why + "): sound is off, sources keep time silently");
  }
}

void Audio::Shutdown() {
  Module& m = M();
  // Voices go before the device closes, while their generation can still match. Playing flags and
  // positions are left alone.
  for (AudioSource* s : m.sources) {
    auto& st = s->state();
    ReleaseVoice(st.voice, st.generation);
    st.bound.reset();
    for (auto& o : st.oneShots) ReleaseVoice(o.voice, st.generation);
  }
  audiodev::Close();
  Engine::RemoveHooks(&m);
  m.installed = false;
  m.warned = false;  // a later Install reports again
}

bool Audio::deviceAvailable() { return audiodev::IsOpen(); }

void Audio::SetMasterVolume(float volume) { M().master = std::clamp(volume, 0.0f, 1.0f); }
float Audio::masterVolume() { return M().master; }

AudioListener* Audio::listener() {
  auto& l = M().listeners;
  return l.empty() ? nullptr : l.back();
}

namespace {
// Destroys a one-shot object once its source has finished.
class OneShotReaper : public Component {
public:
  AudioSource* source = nullptr;
  void OnUpdate() override {
    // A paused source also reads as not playing, so pausing a one-shot object destroys it. A null
    // or empty clip never starts and goes at the first update.
    if (!source || !source->isPlaying()) object().Destroy();
  }
};
}  // namespace

AudioSource* Audio::PlayClipAtPoint(const AudioClipPtr& clip, Vec3 position, float volume) {
  SceneObject* o = SceneObject::Create("One shot audio");
  o->transform().SetPosition(position);
  auto* src = o->AddComponent<AudioSource>();
  src->clip = clip;
  src->volume = volume;
  src->spatialBlend = 1.0f;
  // Started by hand once clip, volume and position are set; `playOnEnable` stays false, so nothing
  // plays earlier.
  src->Play();
  o->AddComponent<OneShotReaper>()->source = src;
  return src;
}

// ---- the per-frame step: clocks, then the device's parameters ----

void Module::OnLateFrame() {
  float dt = Time::deltaTime();
  Ears ears = CurrentEars();
  audiodev::SetListener(ears.position, ears.forward, ears.up, master);
  std::vector<AudioSource*>& list = frameSources;
  list.assign(sources.begin(), sources.end());
  for (AudioSource* src : list) {
    auto& s = src->state();
    float speed = src->pitch > 0.0f ? src->pitch : 0.0f;
    if (s.playing && !s.paused) {
      float len = src->clip ? src->clip->length() : 0.0f;
      s.position += static_cast<double>(dt) * speed;
      // Tested before the wrap below, where a zero length would make fmod return NaN.
      if (len <= 0.0f) {
        s.playing = false;
        s.position = 0.0;
      } else if (s.position >= len) {
        if (src->loop) {
          // Keeps the overshoot: a 2 s clip at 2.03 s goes on from 0.03 s.
          s.position = std::fmod(s.position, static_cast<double>(len));
        } else {
          s.playing = false;
          s.position = 0.0;
          if (VoiceValid(s)) audiodev::Stop(s.voice);
        }
      }
    }
    // One-shots follow the source's pitch but not its pause: their clocks run on while the main
    // clip is held.
    for (auto& o : s.oneShots) o.position += static_cast<double>(dt) * speed;
    std::erase_if(s.oneShots, [&](AudioSource::State::OneShot& o) {
      bool done = !o.clip || o.position >= o.clip->length();
      if (done) ReleaseVoice(o.voice, s.generation);
      return done;
    });

    // Everything above must run without a device; only the parameters below need one.
    if (!audiodev::IsOpen()) continue;
    Vec3 p = src->transform().position();
    float d = glm::length(p - ears.position);
    float fall = Audio::RolloffGain(src->rolloffMode, src->minDistance, src->maxDistance, d);
    float blend = std::clamp(src->spatialBlend, 0.0f, 1.0f);
    // Blends between no distance effect and the full roll-off. With volume 0.8, fall 0.25 and
    // blend 0.5 this is 0.8 * (1 - 0.75 * 0.5) = 0.5.
    float gain = std::clamp(src->volume, 0.0f, 1.0f) * (1.0f + (fall - 1.0f) * blend);
    bool flat = blend < 0.5f;
    if (VoiceValid(s)) audiodev::SetParams(s.voice, flat ? Vec3(0.0f) : p, flat, gain, src->pitch, src->loop);
    for (auto& o : s.oneShots)
      if (o.voice) audiodev::SetParams(o.voice, flat ? Vec3(0.0f) : p, flat, gain * o.volumeScale, src->pitch, false);
  }
  // Drops the raw pointers, which may dangle by the next frame, but keeps the capacity.
  list.clear();
}

// ---- sources ----

AudioSource::AudioSource() : state_(std::make_unique<State>()) { Audio::Install(); }

AudioSource::~AudioSource() {
  auto& m = M();
  std::erase(m.sources, this);
  ReleaseVoice(state_->voice, state_->generation);
  for (auto& o : state_->oneShots) ReleaseVoice(o.voice, state_->generation);
}

void AudioSource::OnEnable() {
  auto& m = M();
  // A second entry in the list would advance this source's clock twice a frame.
  if (!state_->registered) {
    m.sources.push_back(this);
    state_->registered = true;
  }
  if (playOnEnable) Play();
}

void AudioSource::OnDisable() {
  Stop();
  std::erase(M().sources, this);
  state_->registered = false;
}

void AudioSource::Play() {
  auto& s = *state_;
  if (!clip || clip->samples() == 0) {
    s.playing = false;
    return;
  }
  // Reached after SetTime to the very end, or when a shorter clip was assigned. A paused source
  // keeps its position and resumes there.
  if (s.position >= clip->length()) s.position = 0.0;
  s.playing = true;
  s.paused = false;
  Bind(s, clip);
  if (VoiceValid(s)) {
    audiodev::SetOffset(s.voice, static_cast<int>(s.position * clip->frequency()));
    // Sends the plain volume without roll-off; OnLateFrame replaces it with the distance gain.
    audiodev::SetParams(s.voice, transform().position(), spatialBlend < 0.5f, volume, pitch, loop);
    audiodev::Play(s.voice);
    audiodev::SetOffset(s.voice, static_cast<int>(s.position * clip->frequency()));
  }
}

void AudioSource::Stop() {
  auto& s = *state_;
  s.playing = false;
  s.paused = false;
  s.position = 0.0;
  if (VoiceValid(s)) audiodev::Stop(s.voice);
  // Stopping cuts off the one-shots as well as the main clip.
  for (auto& o : s.oneShots) ReleaseVoice(o.voice, s.generation);
  s.oneShots.clear();
}

void AudioSource::Pause() {
  auto& s = *state_;
  if (!s.playing) return;
  s.paused = true;
  if (VoiceValid(s)) audiodev::Pause(s.voice);
}

bool AudioSource::isPlaying() const { return state_->playing && !state_->paused; }

float AudioSource::time() const {
  const auto& s = *state_;
  // The device's offset is used only while this clip is really the one sounding; otherwise the
  // clock answers.
  if (s.playing && !s.paused && VoiceValid(s) && clip && s.bound == clip)
    return static_cast<float>(audiodev::Offset(s.voice)) / static_cast<float>(clip->frequency());
  return static_cast<float>(s.position);
}

void AudioSource::SetTime(float seconds) {
  auto& s = *state_;
  float len = clip ? clip->length() : 0.0f;
  // Without a clip this is always 0. On a 2 s clip, 5 becomes 2.0, from which Play starts over.
  s.position = std::clamp(static_cast<double>(seconds), 0.0, static_cast<double>(len));
  if (VoiceValid(s) && clip && s.bound == clip)
    audiodev::SetOffset(s.voice, static_cast<int>(s.position * clip->frequency()));
}

int AudioSource::timeSamples() const {
  int f = clip ? clip->frequency() : AudioClip::kDefaultFrequency;
  // The small bias keeps a product just under a whole sample from being truncated to the one
  // before.
  return static_cast<int>(static_cast<double>(time()) * f + 1e-6);
}

void AudioSource::SetTimeSamples(int samples) {
  auto& s = *state_;
  int f = clip ? clip->frequency() : AudioClip::kDefaultFrequency;
  int n = clip ? clip->samples() : 0;
  samples = std::clamp(samples, 0, n);
  s.position = static_cast<double>(samples) / f;
  if (VoiceValid(s) && clip && s.bound == clip) audiodev::SetOffset(s.voice, samples);
}

void AudioSource::PlayOneShot(const AudioClipPtr& shot, float volumeScale) {
  if (!shot || shot->samples() == 0) return;
  auto& s = *state_;
  State::OneShot o;
  o.clip = shot;
  o.volumeScale = volumeScale;
  if (audiodev::IsOpen()) {
    // Renews the source's voice first, since its generation also vouches for the one-shot's voice
    // made next.
    if (!VoiceValid(s)) {
      s.voice = audiodev::NewVoice();
      s.generation = audiodev::Generation();
      s.bound.reset();
    }
    o.voice = audiodev::NewVoice();
    if (o.voice) {
      audiodev::SetClip(o.voice, shot.get());
      audiodev::SetParams(o.voice, transform().position(), spatialBlend < 0.5f, volume * volumeScale, pitch, false);
      audiodev::Play(o.voice);
    }
  }
  // Stored even without a voice, so a silent one-shot still runs out its time and is removed by
  // OnLateFrame.
  s.oneShots.push_back(std::move(o));
}

// ---- listeners ----

AudioListener::AudioListener() { Audio::Install(); }
AudioListener::~AudioListener() { std::erase(M().listeners, this); }
void AudioListener::OnEnable() {
  // Removing first avoids a duplicate and moves a re-enabled listener to the end, where
  // Audio::listener() looks.
  std::erase(M().listeners, this);
  M().listeners.push_back(this);
}
void AudioListener::OnDisable() { std::erase(M().listeners, this); }

}  // namespace eng
