#pragma once
// The animals' calls, synthesised on first use like the ambience (mono,
// 44100 Hz) and played once at a point in 3D: a cow's low call, a dog's two
// barks, a goat's bleat, a hen's clucks.
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "game/life/Figures.h"

namespace eng {
class AudioClip;
}

namespace tavro {

class LifeSounds {
public:
  static constexpr int Rate = 44100;  // samples per second
  // The call of `s` (made once per process).
  static const std::shared_ptr<eng::AudioClip>& Clip(Species s);
  // Plays the call of `s` at `at`, heard from 3 m full to silent at 45 m.
  static void Call(Species s, eng::Vec3 at);
  // The samples of the call of `s`.
  static std::vector<float> Samples(Species s);
  // A cycle-rickshaw's bell rung twice ("tring tring"), and playing it at `at`.
  static std::vector<float> BellSamples();
  static void Bell(eng::Vec3 at);
};

}  // namespace tavro
