/*
 * Turns keyed bone curves into a local pose at a given time. A playback time goes through WrapTime
 * first, then Sample finds the keys around it with Locate and blends them, separately for
 * position, rotation and scale. Prepare stores the angle and sine between neighbouring rotation
 * keys, and Sample trusts them whenever their count is one less than the keys'. Prepare must
 * therefore run again after a rotation key is edited in place.
 */
#include "engine/anim/clip.h"

#include <algorithm>
#include <cmath>

namespace eng {

const BoneCurve* AnimationClip::Curve(const std::string& bone) const {
  for (const BoneCurve& c : curves)
    if (c.bone == bone) return &c;
  return nullptr;
}

BoneCurve& AnimationClip::AddCurve(const std::string& bone) {
  for (BoneCurve& c : curves)
    if (c.bone == bone) return c;
  curves.push_back(BoneCurve{});
  curves.back().bone = bone;
  return curves.back();
}

// Reads just the last time of each list, so it relies on ascending key times; a clip without keys
// gets length 0.
void AnimationClip::RecalculateLength() {
  float len = 0.0f;
  for (const BoneCurve& c : curves) {
    if (!c.positionTimes.empty()) len = std::max(len, c.positionTimes.back());
    if (!c.rotationTimes.empty()) len = std::max(len, c.rotationTimes.back());
    if (!c.scaleTimes.empty()) len = std::max(len, c.scaleTimes.back());
  }
  length = len;
}

void AnimationClip::Prepare() {
  for (BoneCurve& c : curves) {
    c.rotationSpans.clear();
    for (size_t i = 0; i + 1 < c.rotations.size(); ++i)
      c.rotationSpans.push_back(RotationSpan::Between(c.rotations[i], c.rotations[i + 1]));
  }
}

// The same steps, in the same order, as Slerp's: the shorter way round, and
// a linear mix where the keys are too close for the sine's division.
RotationSpan RotationSpan::Between(Quat from, Quat to) {
  RotationSpan s;
  s.to = to;
  float cosTheta = glm::dot(from, to);
  // A quaternion and its negative are the same rotation, so flipping one key keeps the pose but
  // shortens the arc.
  if (cosTheta < 0.0f) {
    s.to = -to;
    cosTheta = -cosTheta;
  }
  s.linear = cosTheta > 1.0f - glm::epsilon<float>();
  if (!s.linear) {
    s.angle = std::acos(cosTheta);
    s.sinAngle = std::sin(s.angle);
  }
  return s;
}

// The span does not store its first key, so `from` must be the one given to Between.
Quat RotationSpan::At(Quat from, float t) const {
  const float a = Clamp01(t);
  if (linear)
    return glm::normalize(Quat(glm::mix(from.w, to.w, a), glm::mix(from.x, to.x, a), glm::mix(from.y, to.y, a),
                               glm::mix(from.z, to.z, a)));
  return glm::normalize((std::sin((1.0f - a) * angle) * from + std::sin(a * angle) * to) / sinAngle);
}

float AnimationClip::WrapTime(float t) const {
  if (length <= 0.0f) return 0.0f;
  if (loop) return Repeat(t, length);
  return Clamp(t, 0.0f, length);
}

namespace {

// The key pair around t and the fraction between them.
bool Locate(const std::vector<float>& times, float t, size_t& i0, size_t& i1, float& f) {
  if (times.empty()) return false;
  if (t <= times.front() || times.size() == 1) {
    i0 = i1 = 0;
    f = 0.0f;
    return true;
  }
  if (t >= times.back()) {
    i0 = i1 = times.size() - 1;
    f = 0.0f;
    return true;
  }
  // The early returns above guarantee a later key exists and is not the first. With times 0, 1, 3
  // and t = 1.5, i1 is 2, i0 is 1 and f is 0.25.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  i1 = static_cast<size_t>(it - times.begin());
  i0 = i1 - 1;
  float span = times[i1] - times[i0];
  f = span > 0.0f ? (t - times[i0]) / span : 0.0f;
  return true;
}

}  // namespace

void AnimationClip::Sample(const BoneCurve& c, float t, Vec3& position, Quat& rotation, Vec3& scale) {
  size_t a, b;
  float f;
  // When there are fewer values than times, a pair reaching past the values leaves the output
  // untouched.
  if (!c.positions.empty() && Locate(c.positionTimes, t, a, b, f) && b < c.positions.size())
    position = c.positions[a] + (c.positions[b] - c.positions[a]) * f;
  // At the last key a equals b and no span starts there, so the key is returned directly.
  if (!c.rotations.empty() && Locate(c.rotationTimes, t, a, b, f) && b < c.rotations.size())
    rotation = a == b                                                  ? c.rotations[a]
               : b == a + 1 && c.rotationSpans.size() + 1 == c.rotations.size() ? c.rotationSpans[a].At(c.rotations[a], f)
                                                                                 : Slerp(c.rotations[a], c.rotations[b], f);
  if (!c.scales.empty() && Locate(c.scaleTimes, t, a, b, f) && b < c.scales.size())
    scale = c.scales[a] + (c.scales[b] - c.scales[a]) * f;
}

}  // namespace eng
