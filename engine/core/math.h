#pragma once
// Math types and the rotation conventions used everywhere.
//
// World frame: x east, y up, z north, metres. A turn of +a about +y takes +z
// towards +x; a turn of +a about +x tips +z down. Euler angles (x, y, z), in
// degrees, apply z first, then x, then y: R = Ry * Rx * Rz. LookRotation puts
// local +z on the forward direction and right = Cross(up, forward).
//
// Functions the game computes on floats (sines, cosines, square roots,
// exponentials) go through fm::, which evaluates in double and rounds once, so
// every platform gets the same float.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdint>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;
using Color = glm::vec4;  // linear RGBA, 0..1

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;
constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};  // the world's up: y is up, in metres like every position

namespace fm {
inline float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float Tan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
inline float Asin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
inline float Acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
inline float Atan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
inline float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }
inline float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
inline float Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
inline float Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
inline float Pow(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
inline float Fmod(float x, float y) { return static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y))); }
}  // namespace fm

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * Clamp01(t); }
inline Color Lerp(Color a, Color b, float t) { return a + (b - a) * Clamp01(t); }
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// The smooth ease 3t² − 2t³ for t in [0, 1] (not clamped): 0 and 1 at the ends, flat at both.
inline float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }
// Rounds to the nearest integer, halves to even.
inline int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
inline float Round(float v) { return std::nearbyint(v); }
// t wrapped into [0, length).
float Repeat(float t, float length);
float PingPong(float t, float length);
// The shortest signed difference b - a between two angles in degrees, in (-180, 180].
float DeltaAngle(float a, float b);
float LerpAngle(float a, float b, float t);
float MoveTowards(float current, float target, float maxDelta);
float MoveTowardsAngle(float current, float target, float maxDelta);
Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta);
// The fraction a smoothed value moves towards its target this frame:
// clamp01(1 - e^(-k * dt)).
float Smooth(float k, float dt);
// Magnitude and normalisation in single precision (zero stays zero).
float Length(Vec3 v);
Vec3 Normalized(Vec3 v);
// The unsigned angle between two directions, degrees.
float Angle(Vec3 from, Vec3 to);
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis);
Vec3 ProjectOnPlane(Vec3 v, Vec3 normal);

// Rotations (angles in degrees).
Quat Identity();
Quat AngleAxis(float degrees, Vec3 axis);
Quat Euler(float x, float y, float z);
inline Quat Euler(Vec3 e) { return Euler(e.x, e.y, e.z); }
// The Euler angles (x, y, z) of q, each in [0, 360).
Vec3 EulerAngles(Quat q);
Quat LookRotation(Vec3 forward, Vec3 up = Vec3(0, 1, 0));
Quat FromToRotation(Vec3 from, Vec3 to);
// Spherical interpolation along the shorter arc; t clamped to 0..1.
Quat Slerp(Quat a, Quat b, float t);
Quat RotateTowards(Quat from, Quat to, float maxDegrees);
float Angle(Quat a, Quat b);
Quat Inverse(Quat q);
// Yaw in degrees of a direction on the ground plane (0 faces +z, 90 faces +x).
float YawOf(Vec3 dir);

Mat4 TRS(Vec3 t, Quat r, Vec3 s);

}  // namespace eng
