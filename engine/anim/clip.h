#pragma once
// Keyframed clips: per-bone translation, rotation and scale curves, sampled
// with linear interpolation (spherical for rotations).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

// The curves of one bone, found by its name when a clip is bound to a skeleton.
// A curve with no keys leaves that part of the bone's pose alone.
struct BoneCurve {
  std::string bone;                 // the bone object's name
  std::vector<float> positionTimes; // key times, s, ascending
  std::vector<Vec3> positions;      // local positions, m
  std::vector<float> rotationTimes; // key times, s, ascending
  std::vector<Quat> rotations;      // local rotations
  std::vector<float> scaleTimes;    // key times, s, ascending
  std::vector<Vec3> scales;         // local scales

  bool hasPosition() const { return !positions.empty(); }  // position keys present
  bool hasRotation() const { return !rotations.empty(); }  // rotation keys present
  bool hasScale() const { return !scales.empty(); }        // scale keys present
};

class AnimationClip {
public:
  std::string name;               // as the controller and game code look it up ("Stand To Sit")
  float length = 0.0f;            // s; the last key time unless set longer
  bool loop = false;              // wraps when played past its end (else holds the last pose)
  std::vector<BoneCurve> curves;  // one per animated bone

  // The curve of `bone`, or null.
  const BoneCurve* Curve(const std::string& bone) const;
  // The curve of `bone`, added when missing (may move the other curves).
  BoneCurve& AddCurve(const std::string& bone);
  // Recomputes `length` as the latest key time.
  void RecalculateLength();

  // Clip time for a playback time `t` (s): wrapped into [0, length) when looping,
  // clamped into [0, length] otherwise.
  float WrapTime(float t) const;
  // Samples one curve at clip time `t` (already wrapped). Parts without keys are
  // left as they were in the outputs.
  static void Sample(const BoneCurve& c, float t, Vec3& position, Quat& rotation, Vec3& scale);
};

using AnimationClipPtr = std::shared_ptr<AnimationClip>;

}  // namespace eng
