#pragma once
// The audio module's device layer (OpenAL Soft inside audio_openal.cpp). Every
// function is a harmless no-op while no device is open, so the module above it
// runs unchanged without sound.
#include <cstdint>

#include "engine/core/math.h"

namespace eng {
class AudioClip;
}

namespace eng::audiodev {

// Opens the default device; false (and nothing open) when there is none.
// `why` receives a short reason on failure.
bool Open(const char** why);
void Close();
bool IsOpen();
// Grows each time a device is opened, so handles from an older device are known stale.
uint32_t Generation();

// A voice (an OpenAL source); 0 when no device.
uint32_t NewVoice();
void DeleteVoice(uint32_t voice);
// Uploads the clip's samples once (kept on the clip) and attaches them.
void SetClip(uint32_t voice, AudioClip* clip);
void Play(uint32_t voice);
void Pause(uint32_t voice);
void Stop(uint32_t voice);
bool IsPlaying(uint32_t voice);
// Playback position in samples.
void SetOffset(uint32_t voice, int sample);
int Offset(uint32_t voice);
// Per-frame parameters: world position (or relative to the listener), final gain, pitch, loop.
void SetParams(uint32_t voice, Vec3 position, bool relative, float gain, float pitch, bool loop);
void SetListener(Vec3 position, Vec3 forward, Vec3 up, float gain);

}  // namespace eng::audiodev
