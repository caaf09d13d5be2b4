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
class AudioSource;
class SceneObject;
}

namespace tavro {

class LifeSounds {
public:
  static constexpr int Rate = 44100;  // samples per second
  // The call of `s` (made once per process).
  static const std::shared_ptr<eng::AudioClip>& Clip(Species s);
  // A source on `o` for its calls (or the bell): `clip`, heard full to 3 m
  // and fading to nothing at 45 m. The figure's own source, ended with it
  // (a one-shot object left playing across a scene load was never freed).
  static eng::AudioSource* Source(eng::SceneObject* o, const std::shared_ptr<eng::AudioClip>& clip);
  // The bell's clip (made once per process).
  static const std::shared_ptr<eng::AudioClip>& BellClip();
  // The samples of the call of `s`.
  static std::vector<float> Samples(Species s);
  // A cycle-rickshaw's bell rung twice ("tring tring"), and playing it at `at`.
  static std::vector<float> BellSamples();
};

}  // namespace tavro
