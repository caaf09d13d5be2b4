/*
 * Stateless helpers for scalars, vectors and rotations. Angles go in and out in degrees and become
 * radians only around the trigonometric calls. The angle functions rest on Repeat through
 * DeltaAngle, which picks the shorter way round; the rotation builders rest on Normalized, whose
 * zero result for very short vectors makes them return the identity.
 */
#include "engine/core/math.h"

#include <algorithm>

namespace eng {

float Repeat(float t, float length) {
  // floor rounds down, so negatives wrap upwards: Repeat(-30, 360) is -30 + 360 = 330. The clamp
  // absorbs rounding at the ends.
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float PingPong(float t, float length) {
  t = Repeat(t, length * 2.0f);
  // With length 2, t = 3 stays 3 in the doubled range and gives 2 - |3 - 2| = 1, on the way back
  // down.
  return length - std::fabs(t - length);
}

float DeltaAngle(float a, float b) {
  float d = Repeat(b - a, 360.0f);
  // From 10 to 350 the wrapped difference is 340, which becomes -20.
  if (d > 180.0f) d -= 360.0f;
  return d;
}

// The result is not wrapped: halfway from 350 to 10 is 360.
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  float d = DeltaAngle(current, target);
  if (-maxDelta < d && d < maxDelta) return target;
  // Aims at current + d, not at target, to go the short way: 350 towards 10 by 5 gives 355.
  return MoveTowards(current, current + d, maxDelta);
}

Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta) {
  Vec3 d = target - current;
  float len = Length(d);
  if (len <= maxDelta || len == 0.0f) return target;
  return current + d / len * maxDelta;
}

float Smooth(float k, float dt) { return Clamp01(1.0f - fm::Exp(-k * dt)); }

float Length(Vec3 v) { return fm::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 Normalized(Vec3 v) {
  float len = Length(v);
  return len > 1e-5f ? v / len : Vec3(0.0f);
}

float Angle(Vec3 from, Vec3 to) {
  float denom = fm::Sqrt((from.x * from.x + from.y * from.y + from.z * from.z) * (to.x * to.x + to.y * to.y + to.z * to.z));
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the cosine just past 1, where acos would give NaN.
  float c = Clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
  return fm::Acos(c) * kRad2Deg;
}

float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
  float a = Angle(from, to);
  // Positive when the turn is about +axis: from +z to +x about +y gives +90.
  float s = glm::dot(axis, glm::cross(from, to));
  return s < 0.0f ? -a : a;
}

Vec3 ProjectOnPlane(Vec3 v, Vec3 normal) {
  float sq = glm::dot(normal, normal);
  if (sq < 1e-12f) return v;
  // Dividing by the squared length means the normal need not be a unit vector.
  return v - normal * (glm::dot(v, normal) / sq);
}

Quat Identity() { return Quat(1.0f, 0.0f, 0.0f, 0.0f); }

Quat AngleAxis(float degrees, Vec3 axis) {
  Vec3 n = Normalized(axis);
  if (n == Vec3(0.0f)) return Identity();
  float half = degrees * kDeg2Rad * 0.5f;
  float s = fm::Sin(half);
  return Quat(fm::Cos(half), n.x * s, n.y * s, n.z * s);
}

Quat Euler(float x, float y, float z) {
  float hx = x * kDeg2Rad * 0.5f, hy = y * kDeg2Rad * 0.5f, hz = z * kDeg2Rad * 0.5f;
  Quat qx(fm::Cos(hx), fm::Sin(hx), 0.0f, 0.0f);
  Quat qy(fm::Cos(hy), 0.0f, fm::Sin(hy), 0.0f);
  Quat qz(fm::Cos(hz), 0.0f, 0.0f, fm::Sin(hz));
  return qy * qx * qz;
}

Vec3 EulerAngles(Quat q) {
  // R = Ry * Rx * Rz, so R[1][2] = -sin x, R[0][2] = sin y cos x, R[2][2] = cos y cos x,
  // R[1][0] = cos x sin z, R[1][1] = cos x cos z (row, column).
  Mat3 m = glm::mat3_cast(glm::normalize(q));
  // glm indexes the column first; this restores row, column order.
  auto at = [&](int r, int c) { return m[c][r]; };
  float sx = Clamp(-at(1, 2), -1.0f, 1.0f);
  float x = fm::Asin(sx), y, z;
  if (std::fabs(sx) < 0.99999f) {
    y = fm::Atan2(at(0, 2), at(2, 2));
    z = fm::Atan2(at(1, 0), at(1, 1));
  } else {
    // Near x = 90 or 270 degrees, y and z turn about the same line, so the whole turn is given to
    // y and z is set to 0.
    y = fm::Atan2(-at(2, 0), at(0, 0));
    z = 0.0f;
  }
  // A tiny negative angle can round up to exactly 360, which is returned as 0.
  auto wrap = [](float deg) { return Repeat(deg, 360.0f) >= 360.0f ? 0.0f : Repeat(deg, 360.0f); };
  return Vec3(wrap(x * kRad2Deg), wrap(y * kRad2Deg), wrap(z * kRad2Deg));
}

Quat LookRotation(Vec3 forward, Vec3 up) {
  Vec3 f = Normalized(forward);
  if (f == Vec3(0.0f)) return Identity();
  Vec3 r = glm::cross(up, f);
  // With up parallel to forward, or zero, there is no right vector, so the shortest turn from +z
  // is used.
  if (Length(r) < 1e-6f) return FromToRotation(Vec3(0, 0, 1), f);
  r = Normalized(r);
  Vec3 u = glm::cross(f, r);
  Mat3 m(r, u, f);  // columns: local x, y, z in world
  return glm::normalize(glm::quat_cast(m));
}

Quat FromToRotation(Vec3 from, Vec3 to) {
  Vec3 a = Normalized(from), b = Normalized(to);
  if (a == Vec3(0.0f) || b == Vec3(0.0f)) return Identity();
  float d = glm::dot(a, b);
  if (d >= 1.0f - 1e-6f) return Identity();
  // Opposite directions have no unique axis; one perpendicular to a is built from x, or from y
  // when a lies along x.
  if (d <= -1.0f + 1e-6f) {
    Vec3 axis = glm::cross(Vec3(1, 0, 0), a);
    if (Length(axis) < 1e-6f) axis = glm::cross(Vec3(0, 1, 0), a);
    return AngleAxis(180.0f, axis);
  }
  Vec3 c = glm::cross(a, b);
  // s is twice the cosine of the half angle: at 90 degrees d = 0, s is about 1.414 and w about
  // 0.707.
  float s = fm::Sqrt((1.0f + d) * 2.0f);
  return glm::normalize(Quat(s * 0.5f, c.x / s, c.y / s, c.z / s));
}

Quat Slerp(Quat a, Quat b, float t) { return glm::normalize(glm::slerp(a, b, Clamp01(t))); }

float Angle(Quat a, Quat b) {
  // q and -q are the same rotation, hence the absolute value.
  float d = std::min(std::fabs(glm::dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : fm::Acos(d) * 2.0f * kRad2Deg;
}

Quat RotateTowards(Quat from, Quat to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  // With 90 degrees between them and a limit of 30, t is 1/3.
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Quat Inverse(Quat q) { return glm::inverse(q); }

float YawOf(Vec3 dir) { return fm::Atan2(dir.x, dir.z) * kRad2Deg; }

Mat4 TRS(Vec3 t, Quat r, Vec3 s) {
  Mat4 m = glm::mat4_cast(r);
  // Scaling the columns applies the scale before the rotation, along the local axes.
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  m[3] = Vec4(t, 1.0f);
  return m;
}

}  // namespace eng
