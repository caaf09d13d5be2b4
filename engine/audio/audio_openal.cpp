// OpenAL Soft back end of the audio module.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <memory>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "engine/audio/audio.h"
#include "engine/audio/audio_device.h"

namespace eng::audiodev {
namespace {
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
uint32_t g_generation = 0;
bool g_float32 = false;

// The device's copy of a clip: an OpenAL buffer, freed with the clip if the
// device that made it is still open.
struct Buffer {
  ALuint id = 0;
  uint32_t generation = 0;
  ~Buffer() {
    if (id && g_context && generation == g_generation) alDeleteBuffers(1, &id);
  }
};
}  // namespace

namespace {
// The sound libraries under OpenAL print their own complaints to stderr when
// a machine has no sound card; the module reports that once itself, so their
// lines are kept out of the log while the device is being looked for.
struct QuietStderr {
#if defined(__unix__) || defined(__APPLE__)
  int saved = -1;
  QuietStderr() {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) return;
    saved = dup(2);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    if (saved < 0) return;
    dup2(saved, 2);
    close(saved);
  }
#endif
};
}  // namespace

bool Open(const char** why) {
  if (g_context) return true;
  {
    QuietStderr quiet;
    g_device = alcOpenDevice(nullptr);
  }
  if (!g_device) {
    if (why) *why = "no audio device could be opened";
    return false;
  }
  g_context = alcCreateContext(g_device, nullptr);
  if (!g_context || !alcMakeContextCurrent(g_context)) {
    if (g_context) alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    if (why) *why = "the audio device refused a context";
    return false;
  }
  ++g_generation;
  // However the process ends (a tool or test that never shuts the module down,
  // an early exit), the device is closed before OpenAL's own clean-up runs.
  static const bool closesAtExit = std::atexit(Close) == 0;
  (void)closesAtExit;
  g_float32 = alIsExtensionPresent("AL_EXT_float32") == AL_TRUE;
  // Distance fall-off is computed by the module (per-source roll-off modes), so
  // OpenAL only pans; there is no Doppler shift.
  alDistanceModel(AL_NONE);
  alDopplerFactor(0.0f);
  return true;
}

void Close() {
  if (!g_context) return;
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g_context);
  alcCloseDevice(g_device);
  g_context = nullptr;
  g_device = nullptr;
  ++g_generation;  // every handle of the closed device is now stale
}

bool IsOpen() { return g_context != nullptr; }
uint32_t Generation() { return g_generation; }

uint32_t NewVoice() {
  if (!g_context) return 0;
  ALuint id = 0;
  alGetError();
  alGenSources(1, &id);
  if (alGetError() != AL_NO_ERROR) return 0;
  return id;
}

void DeleteVoice(uint32_t voice) {
  if (!g_context || !voice) return;
  ALuint id = voice;
  alSourceStop(id);
  alSourcei(id, AL_BUFFER, 0);
  alDeleteSources(1, &id);
}

void SetClip(uint32_t voice, AudioClip* clip) {
  if (!g_context || !voice) return;
  ALuint id = voice;
  alSourceStop(id);
  if (!clip || clip->samples() == 0) {
    alSourcei(id, AL_BUFFER, 0);
    return;
  }
  auto buf = std::static_pointer_cast<Buffer>(clip->device);
  if (!buf || buf->generation != g_generation) {
    buf = std::make_shared<Buffer>();
    buf->generation = g_generation;
    alGenBuffers(1, &buf->id);
    const auto& d = clip->data();
    if (g_float32) {
      alBufferData(buf->id, alGetEnumValue("AL_FORMAT_MONO_FLOAT32"), d.data(),
                   static_cast<ALsizei>(d.size() * sizeof(float)), clip->frequency());
    } else {
      std::vector<int16_t> pcm(d.size());
      for (size_t i = 0; i < d.size(); ++i) {
        float v = d[i] < -1.0f ? -1.0f : (d[i] > 1.0f ? 1.0f : d[i]);
        pcm[i] = static_cast<int16_t>(v * 32767.0f);
      }
      alBufferData(buf->id, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2),
                   clip->frequency());
    }
    clip->device = buf;
  }
  alSourcei(id, AL_BUFFER, static_cast<ALint>(buf->id));
}

void Play(uint32_t voice) {
  if (g_context && voice) alSourcePlay(voice);
}
void Pause(uint32_t voice) {
  if (g_context && voice) alSourcePause(voice);
}
void Stop(uint32_t voice) {
  if (g_context && voice) alSourceStop(voice);
}

bool IsPlaying(uint32_t voice) {
  if (!g_context || !voice) return false;
  ALint state = 0;
  alGetSourcei(voice, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void SetOffset(uint32_t voice, int sample) {
  if (g_context && voice) alSourcei(voice, AL_SAMPLE_OFFSET, sample);
}

int Offset(uint32_t voice) {
  if (!g_context || !voice) return 0;
  ALint off = 0;
  alGetSourcei(voice, AL_SAMPLE_OFFSET, &off);
  return off;
}

void SetParams(uint32_t voice, Vec3 position, bool relative, float gain, float pitch, bool loop) {
  if (!g_context || !voice) return;
  // OpenAL is right-handed (x right, y up, -z ahead); the world is left-handed
  // with +z ahead, so z flips.
  alSource3f(voice, AL_POSITION, position.x, position.y, -position.z);
  alSourcei(voice, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
  alSourcef(voice, AL_GAIN, gain);
  alSourcef(voice, AL_PITCH, pitch > 0.01f ? pitch : 0.01f);
  alSourcei(voice, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcef(voice, AL_ROLLOFF_FACTOR, 0.0f);
}

void SetListener(Vec3 position, Vec3 forward, Vec3 up, float gain) {
  if (!g_context) return;
  alListener3f(AL_POSITION, position.x, position.y, -position.z);
  float orient[6] = {forward.x, forward.y, -forward.z, up.x, up.y, -up.z};
  alListenerfv(AL_ORIENTATION, orient);
  alListenerf(AL_GAIN, gain);
}

}  // namespace eng::audiodev
