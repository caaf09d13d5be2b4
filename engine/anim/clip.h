#pragma once
// Keyframed clips: per-bone translation, rotation and scale curves, sampled
// with linear interpolation (spherical for rotations).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

// One interval between two rotation keys, made ready for sampling: the parts of
// the spherical interpolation from the first key that do not depend on the
// time, so a sample needs two sines instead of an arc cosine and three sines.
struct RotationSpan {
  Quat to{1.0f, 0.0f, 0.0f, 0.0f};  // the second key, negated when that is the shorter way round
  float angle = 0.0f;               // between the keys, radians
  float sinAngle = 0.0f;            // its sine
  bool linear = false;              // keys this close are mixed linearly instead

  // The interval from rotation `from` to `to`.
  static RotationSpan Between(Quat from, Quat to);
  // The rotation a fraction `t` (clamped to 0..1) of the way from `from` (the
  // first key): exactly Slerp(from, second key, t).
  Quat At(Quat from, float t) const;
};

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
  // One per pair of neighbouring rotation keys, made by AnimationClip::Prepare;
  // while their count does not match the keys, samples interpolate from the keys.
  std::vector<RotationSpan> rotationSpans;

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
  // Makes every curve's rotation spans from its keys: call once the keys are
  // final (a loaded clip is prepared by its loader). Samples are the same with
  // or without; prepared ones cost less.
  void Prepare();

  // Clip time for a playback time `t` (s): wrapped into [0, length) when looping,
  // clamped into [0, length] otherwise.
  float WrapTime(float t) const;
  // Samples one curve at clip time `t` (already wrapped). Parts without keys are
  // left as they were in the outputs.
  static void Sample(const BoneCurve& c, float t, Vec3& position, Quat& rotation, Vec3& scale);
};

using AnimationClipPtr = std::shared_ptr<AnimationClip>;

}  // namespace eng
