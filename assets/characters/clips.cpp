// The clips, written as poses over time. Conventions (local turns, degrees):
// x on a leg or arm swings it back (negative: forward); x on a knee bends it;
// x on an elbow, negative, brings the forearm forward and up; x on the spine
// leans forward; y turns right; z on the left arm, negative, lifts it outwards
// (Pose::Both mirrors the right side).
#include "assets/characters/clips.h"

#include <cmath>

namespace tavro::characters {

using namespace eng;
using HB = HumanBone;

namespace {

constexpr float kTau = 2.0f * kPi;
float S(float x) { return fm::Sin(x); }
float C(float x) { return fm::Cos(x); }
float Smooth(float x) {
  x = Clamp01(x);
  return x * x * (3.0f - 2.0f * x);
}
float Pos(float x) { return x > 0.0f ? x : 0.0f; }

// Relaxed standing with breathing; `t` in seconds.
Pose Standing(float t) {
  Pose p;
  const float b = S(kTau * t / 3.2f);
  p[HB::Spine] = Vec3(1.5f + 0.5f * b, 0, 0);
  p[HB::Chest] = Vec3(-0.8f * b, 0, 0);
  p[HB::UpperChest] = Vec3(-1.0f * b, 0, 0);
  p.Both(HB::LeftShoulder, Vec3(0, 0, -1.2f * b));
  p.Both(HB::LeftUpperArm, Vec3(2.0f + 1.0f * S(kTau * t / 3.2f + 0.8f), 0, -5.0f));
  p.Both(HB::LeftLowerArm, Vec3(-10.0f, 0, 0));
  p.Both(HB::LeftHand, Vec3(0, 0, 3.0f));
  p[HB::Neck] = Vec3(-1.0f, 0, 0);
  p[HB::Head] = Vec3(-1.0f + 0.8f * b, 4.0f * S(kTau * t / 6.4f), 0);
  p.hips = Vec3(0.004f * S(kTau * t / 6.4f), -0.004f + 0.003f * b, 0);
  p[HB::Hips] = Vec3(0, 0, 1.0f * S(kTau * t / 6.4f));
  return p;
}

// Hands resting on the thighs while seated on a bench.
void SeatedArms(Pose& p) {
  p.Both(HB::LeftUpperArm, Vec3(-15.0f, 0, -6.0f));
  p.Both(HB::LeftLowerArm, Vec3(-55.0f, 0, 0));
  p.Both(HB::LeftHand, Vec3(15.0f, 0, 5.0f));
}

// One leg of a gait at phase q (0: this foot forward, striking).
struct Gait {
  float swing, bias, stanceKnee, swingKnee, foot;
};
void Leg(Pose& p, bool left, float q, const Gait& g) {
  q -= std::floor(q);
  const float thigh = g.bias - g.swing * C(kTau * q);
  const float knee = q < 0.5f ? g.stanceKnee * S(kTau * q) + 4.0f : 4.0f + g.swingKnee * S(kTau * (q - 0.5f));
  const float foot = -(thigh + knee) * g.foot;
  const HB ul = left ? HB::LeftUpperLeg : HB::RightUpperLeg;
  const HB ll = left ? HB::LeftLowerLeg : HB::RightLowerLeg;
  const HB ft = left ? HB::LeftFoot : HB::RightFoot;
  p[ul] = Vec3(thigh, 0, 0);
  p[ll] = Vec3(knee, 0, 0);
  p[ft] = Vec3(foot, 0, 0);
}

Pose Walk(float t) {
  const float L = 1.0f, q = t / L;
  Pose p;
  const Gait g{22.0f, 0.0f, 12.0f, 58.0f, 0.65f};
  Leg(p, true, q, g);
  Leg(p, false, q + 0.5f, g);
  const float c = C(kTau * q);
  p.hips = Vec3(0.012f * S(kTau * q), -0.035f * (1.0f + C(2.0f * kTau * q)) * 0.5f, 0);
  p[HB::Hips] = Vec3(0, 6.0f * c, 0);
  p[HB::Spine] = Vec3(4.0f, -2.0f * c, 0);
  p[HB::Chest] = Vec3(0, -4.0f * c, 0);
  p[HB::UpperChest] = Vec3(0, -3.0f * c, 0);
  p[HB::Head] = Vec3(-4.0f, 2.0f * c, 0);
  // Arms swing against the legs.
  p.Sides(HB::LeftUpperArm, Vec3(20.0f * c, 0, -6.0f), Vec3(-20.0f * c, 0, -6.0f));
  p.Sides(HB::LeftLowerArm, Vec3(-14.0f - 14.0f * Pos(-c), 0, 0), Vec3(-14.0f - 14.0f * Pos(c), 0, 0));
  p.Both(HB::LeftHand, Vec3(0, 0, 4.0f));
  return p;
}

Pose Run(float t) {
  const float L = 0.68f, q = t / L;
  Pose p;
  const Gait g{38.0f, -12.0f, 28.0f, 105.0f, 0.45f};
  Leg(p, true, q, g);
  Leg(p, false, q + 0.5f, g);
  const float c = C(kTau * q);
  p.hips = Vec3(0, -0.07f + 0.05f * (1.0f - C(2.0f * kTau * q)) * 0.5f, 0.02f);
  p[HB::Hips] = Vec3(0, 8.0f * c, 0);
  p[HB::Spine] = Vec3(10.0f, -3.0f * c, 0);
  p[HB::Chest] = Vec3(3.0f, -5.0f * c, 0);
  p[HB::UpperChest] = Vec3(0, -4.0f * c, 0);
  p[HB::Head] = Vec3(-10.0f, 3.0f * c, 0);
  p.Sides(HB::LeftUpperArm, Vec3(42.0f * c, 0, -10.0f), Vec3(-42.0f * c, 0, -10.0f));
  p.Sides(HB::LeftLowerArm, Vec3(-80.0f - 15.0f * c, 0, 0), Vec3(-80.0f + 15.0f * c, 0, 0));
  p.Both(HB::LeftHand, Vec3(-10.0f, 0, 0));
  return p;
}

Pose Crouch(float t) {
  Pose p;
  const float b = S(kTau * t / 2.6f);
  p.hips = Vec3(0, -0.22f + 0.005f * b, -0.03f);
  p[HB::Spine] = Vec3(20.0f, 0, 0);
  p[HB::Chest] = Vec3(8.0f + 0.8f * b, 0, 0);
  p[HB::Head] = Vec3(-24.0f, 0, 0);
  p[HB::Neck] = Vec3(-4.0f, 0, 0);
  p.Both(HB::LeftUpperLeg, Vec3(-45.0f, 0, -3.0f));
  p.Both(HB::LeftLowerLeg, Vec3(86.0f, 0, 0));
  p.Both(HB::LeftFoot, Vec3(-41.0f, 0, 0));
  p.Both(HB::LeftUpperArm, Vec3(-22.0f, 0, -10.0f));
  p.Both(HB::LeftLowerArm, Vec3(-55.0f, 0, 0));
  return p;
}

Pose SneakWalk(float t) {
  const float L = 1.3f, q = t / L;
  Pose p = Crouch(0.0f);
  const Gait g{18.0f, -45.0f, 6.0f, 32.0f, 1.0f};
  Leg(p, true, q, g);
  Leg(p, false, q + 0.5f, g);
  // Keep the crouched knee bend under the swing.
  p[HB::LeftLowerLeg].x += 78.0f;
  p[HB::RightLowerLeg].x += 78.0f;
  p[HB::LeftFoot].x = -(p[HB::LeftUpperLeg].x + p[HB::LeftLowerLeg].x);
  p[HB::RightFoot].x = -(p[HB::RightUpperLeg].x + p[HB::RightLowerLeg].x);
  const float c = C(kTau * q);
  p.hips = Vec3(0, -0.22f - 0.015f * (1.0f + C(2.0f * kTau * q)) * 0.5f, -0.03f);
  p[HB::Hips] = Vec3(0, 5.0f * c, 0);
  p[HB::Chest] = Vec3(8.0f, -4.0f * c, 0);
  p.Sides(HB::LeftUpperArm, Vec3(-22.0f + 10.0f * c, 0, -10.0f), Vec3(-22.0f - 10.0f * c, 0, -10.0f));
  return p;
}

Pose Airborne(float t) {
  Pose p;
  const float w = S(kTau * t / 0.8f);
  p.hips = Vec3(0, -0.02f, 0);
  p[HB::Spine] = Vec3(6.0f, 0, 0);
  p[HB::Head] = Vec3(-6.0f, 0, 0);
  p.Sides(HB::LeftUpperLeg, Vec3(-38.0f + 3.0f * w, 0, -3.0f), Vec3(-8.0f - 3.0f * w, 0, -3.0f));
  p.Sides(HB::LeftLowerLeg, Vec3(55.0f, 0, 0), Vec3(72.0f, 0, 0));
  p.Sides(HB::LeftFoot, Vec3(10.0f, 0, 0), Vec3(15.0f, 0, 0));
  p.Both(HB::LeftUpperArm, Vec3(-15.0f, 0, -38.0f + 4.0f * w));
  p.Both(HB::LeftLowerArm, Vec3(-35.0f, 0, 0));
  return p;
}

Pose Knock(float t) {
  Pose p = Standing(0.0f);
  // Three raps, then a pause (1 s loop).
  float rap = 0.0f;
  for (int k = 0; k < 3; ++k) rap += std::exp(-std::pow((t - 0.12f - 0.2f * k) / 0.05f, 2.0f));
  p[HB::Spine].x += 3.0f;
  p[HB::RightUpperArm] = Vec3(-82.0f + 4.0f * rap, 0, -8.0f);
  p[HB::RightLowerArm] = Vec3(-55.0f + 25.0f * rap, 0, 0);
  p[HB::RightHand] = Vec3(-15.0f * rap, 0, 0);
  p[HB::Head] = Vec3(-3.0f, 0, 0);
  return p;
}

// Points the left arm (chest unturned) so that the elbow and the wrist lie
// along the given model-space directions from the shoulder joint.
void AimLeftArm(Pose& p, Vec3 shoulder, Vec3 elbow, Vec3 wrist) {
  const Quat upper = FromToRotation(Vec3(0, -1, 0), elbow - shoulder);
  const Quat lowerWorld = FromToRotation(elbow - shoulder, wrist - elbow) * upper;
  p[HB::LeftUpperArm] = EulerAngles(upper);
  p[HB::LeftLowerArm] = EulerAngles(glm::inverse(upper) * lowerWorld);
}

Pose EatDrink(float t) {
  // Raise the left hand from the chest to the mouth, hold, lower (3 s loop).
  const Vec3 shoulder(-0.2f, 1.41f, 0.0f);
  Pose low = Standing(0.0f), high = Standing(0.0f);
  AimLeftArm(low, shoulder, Vec3(-0.21f, 1.14f, 0.05f), Vec3(-0.12f, 1.13f, 0.29f));
  AimLeftArm(high, shoulder, Vec3(-0.17f, 1.2f, 0.17f), Vec3(-0.035f, 1.45f, 0.17f));
  low[HB::LeftHand] = Vec3(-10.0f, 0, 0);
  high[HB::LeftHand] = Vec3(-25.0f, 0, 0);
  high[HB::Head] = Vec3(-6.0f, 0, 0);
  const float up = Smooth(t / 0.7f) * (1.0f - Smooth((t - 1.9f) / 0.6f));
  Pose p = Mix(low, high, up);
  p[HB::LeftHand].x += 4.0f * up * S(kTau * t / 1.2f);
  return p;
}

Pose DrinkSpout(float t) {
  // Nearly upright: the game bends the body over the spout itself (hips back
  // and down, torso pitched, feet kept planted) and puts the cupped hands
  // under the stream by IK, so the clip gives only the stance, a slight stoop,
  // the head raised towards the spout and the arms reaching forward.
  Pose p;
  const float s = S(kTau * t / 2.4f);
  p.hips = Vec3(0, -0.02f, -0.03f);
  p[HB::Spine] = Vec3(4.0f + 1.0f * s, 0, 0);
  p[HB::Chest] = Vec3(3.0f, 0, 0);
  p[HB::UpperChest] = Vec3(2.0f, 0, 0);
  p[HB::Neck] = Vec3(-12.0f, 0, 0);
  p[HB::Head] = Vec3(-22.0f + 4.0f * s, 0, 0);
  // Knees soft under the bent body.
  p.Both(HB::LeftUpperLeg, Vec3(-8.0f, 0, -2.0f));
  p.Both(HB::LeftLowerLeg, Vec3(14.0f, 0, 0));
  p.Both(HB::LeftFoot, Vec3(-6.0f, 0, 0));
  // Arms forward and down in front of the body, hands close together.
  p.Both(HB::LeftUpperArm, Vec3(-45.0f, 0, 22.0f));
  p.Both(HB::LeftLowerArm, Vec3(-30.0f + 4.0f * s, 30.0f, 0));
  p.Both(HB::LeftHand, Vec3(-20.0f, 0, 35.0f));
  return p;
}

Pose SitBench(float t) {
  Pose p = Standing(t);
  // Seat anchors stand on the floor under the sitter: the root stays on the
  // floor, the hips rest on a 0.45 m seat above it and the feet stand in front.
  p.hips = Vec3(0, -0.42f, 0);
  p[HB::Hips] = Vec3(0, 0, 0);
  p[HB::Spine] = Vec3(-2.0f + 0.5f * S(kTau * t / 3.2f), 0, 0);
  p.Both(HB::LeftUpperLeg, Vec3(-88.0f, 0, -4.0f));
  p.Both(HB::LeftLowerLeg, Vec3(86.0f, 0, 0));
  p.Both(HB::LeftFoot, Vec3(2.0f, 0, 0));
  SeatedArms(p);
  return p;
}

// Points a leg (hips unturned) so that the knee and ankle land on the given
// model-space points: the thigh turns the shortest way from hanging straight
// down, the shin turns from the thigh's line, which keeps the knee a hinge.
void AimLeg(Pose& p, bool left, Vec3 hip, Vec3 knee, Vec3 ankle) {
  const Vec3 down(0, -1, 0);
  const Quat thigh = FromToRotation(down, knee - hip);
  const Quat shinWorld = FromToRotation(knee - hip, ankle - knee) * thigh;
  p[left ? HB::LeftUpperLeg : HB::RightUpperLeg] = EulerAngles(thigh);
  p[left ? HB::LeftLowerLeg : HB::RightLowerLeg] = EulerAngles(glm::inverse(thigh) * shinWorld);
  p[left ? HB::LeftFoot : HB::RightFoot] = Vec3(0, 0, left ? 15.0f : -15.0f);
}

Pose SitLow(float t) {
  Pose p = Standing(t);
  // Cross-legged on the ground: knees out to the sides and forward, each shin
  // folded across in front of the hips, the left one over the right.
  p.hips = Vec3(0, -0.83f, 0);
  p[HB::Hips] = Vec3(0);
  p[HB::Spine] = Vec3(6.0f, 0, 0);
  p[HB::Head] = Vec3(-6.0f, 0, 0);
  const float hipY = 0.95f - 0.83f - 0.05f;
  AimLeg(p, true, Vec3(-0.09f, hipY, 0), Vec3(-0.39f, 0.09f, 0.29f), Vec3(0.03f, 0.13f, 0.21f));
  AimLeg(p, false, Vec3(0.09f, hipY, 0), Vec3(0.39f, 0.085f, 0.27f), Vec3(-0.03f, 0.06f, 0.13f));
  p.Both(HB::LeftUpperArm, Vec3(-18.0f, 0, -8.0f));
  p.Both(HB::LeftLowerArm, Vec3(-55.0f, 0, 0));
  p.Both(HB::LeftHand, Vec3(15.0f, 0, 0));
  return p;
}

Pose SeatedGround(float t) {
  Pose p = Standing(t);
  // On the ground with the knees up, forearms resting on them.
  p.hips = Vec3(0, -0.83f, -0.05f);
  p[HB::Spine] = Vec3(12.0f, 0, 0);
  p[HB::Chest] = Vec3(6.0f, 0, 0);
  p[HB::Head] = Vec3(-14.0f, 0, 0);
  p.Both(HB::LeftUpperLeg, Vec3(-140.0f, 0, -8.0f));
  p.Both(HB::LeftLowerLeg, Vec3(101.0f, 0, 0));
  p.Both(HB::LeftFoot, Vec3(40.0f, 0, 0));
  p.Both(HB::LeftUpperArm, Vec3(-50.0f, 0, -6.0f));
  p.Both(HB::LeftLowerArm, Vec3(-25.0f, 0, 0));
  p.Both(HB::LeftHand, Vec3(20.0f, 0, 0));
  return p;
}

Pose Gesture(float t) {
  Pose p = Standing(0.0f);
  // A quick raised hand: up by 0.2 s, a small wave, easing down (0.5 s).
  const float up = Smooth(t / 0.2f) * (1.0f - 0.5f * Smooth((t - 0.35f) / 0.15f));
  p[HB::RightUpperArm] = Vec3(-20.0f - 90.0f * up, 0, -5.0f - 20.0f * up);
  p[HB::RightLowerArm] = Vec3(-15.0f - 45.0f * up, 0, 0);
  p[HB::RightHand] = Vec3(0, 0, -20.0f * up * S(kTau * t / 0.25f));
  p[HB::Head] = Vec3(-2.0f, 6.0f * up, 0);
  return p;
}

Pose InPlace(float t) {
  Pose p = Standing(0.0f);
  // Clapping along with a knee bounce (1 s loop, two claps).
  const float w = C(2.0f * kTau * t);
  p.hips.y -= 0.02f * (1.0f - w) * 0.5f;
  p.Both(HB::LeftUpperLeg, Vec3(-6.0f * (1.0f - w) * 0.5f, 0, -2.0f));
  p.Both(HB::LeftLowerLeg, Vec3(12.0f * (1.0f - w) * 0.5f, 0, 0));
  p.Both(HB::LeftFoot, Vec3(-6.0f * (1.0f - w) * 0.5f, 0, 0));
  p.Both(HB::LeftUpperArm, Vec3(-42.0f, 0, 16.0f + 12.0f * w));
  p.Both(HB::LeftLowerArm, Vec3(-70.0f, -20.0f, 0));
  p.Both(HB::LeftHand, Vec3(0, 0, -10.0f));
  p[HB::Head] = Vec3(-2.0f, 0, 4.0f * S(kTau * t));
  return p;
}

// Standing at the entry point, backing down onto a seat 0.45 m high and 0.55 m behind.
Pose StandToSit(float t) {
  Pose stand = Standing(0.0f);
  Pose mid = Standing(0.0f);
  mid.hips = Vec3(0, -0.32f, -0.28f);
  mid[HB::Spine] = Vec3(28.0f, 0, 0);
  mid[HB::Chest] = Vec3(8.0f, 0, 0);
  mid[HB::Head] = Vec3(-20.0f, 0, 0);
  mid.Both(HB::LeftUpperLeg, Vec3(-68.0f, 0, -4.0f));
  mid.Both(HB::LeftLowerLeg, Vec3(95.0f, 0, 0));
  mid.Both(HB::LeftFoot, Vec3(-27.0f, 0, 0));
  mid.Both(HB::LeftUpperArm, Vec3(-30.0f, 0, -8.0f));
  mid.Both(HB::LeftLowerArm, Vec3(-40.0f, 0, 0));
  Pose seated = SitBench(0.0f);
  // The seat is 0.55 m behind the entry point where the root stands.
  seated.hips.z = -0.55f;
  seated.Both(HB::LeftUpperLeg, Vec3(-88.0f, 0, -4.0f));
  if (t < 0.55f) return Mix(stand, mid, Smooth(t / 0.55f));
  return Mix(mid, seated, Smooth((t - 0.55f) / 0.65f));
}

// Seated on a bench (the root under the hips), rising to stand over the feet.
Pose SitToStand(float t) {
  Pose seated = SitBench(0.0f);
  Pose mid = Standing(0.0f);
  mid.hips = Vec3(0, -0.29f, 0.18f);
  mid[HB::Spine] = Vec3(32.0f, 0, 0);
  mid[HB::Chest] = Vec3(10.0f, 0, 0);
  mid[HB::Head] = Vec3(-22.0f, 0, 0);
  mid.Both(HB::LeftUpperLeg, Vec3(-100.0f, 0, -4.0f));
  mid.Both(HB::LeftLowerLeg, Vec3(92.0f, 0, 0));
  mid.Both(HB::LeftFoot, Vec3(8.0f, 0, 0));
  mid.Both(HB::LeftUpperArm, Vec3(-35.0f, 0, -8.0f));
  mid.Both(HB::LeftLowerArm, Vec3(-45.0f, 0, 0));
  Pose stand = Standing(0.0f);
  // Standing over the feet, 0.38 m in front of where the hips sat.
  stand.hips = Vec3(0, 0, 0.38f);
  if (t < 0.45f) return Mix(seated, mid, Smooth(t / 0.45f));
  return Mix(mid, stand, Smooth((t - 0.45f) / 0.65f));
}

Pose VendorIdle(float t) {
  Pose p = Standing(t);
  const float b = S(kTau * t / 3.2f);
  // Hands loosely together in front of the belly.
  p.Both(HB::LeftUpperArm, Vec3(-12.0f + 1.0f * b, 0, 10.0f));
  p.Both(HB::LeftLowerArm, Vec3(-62.0f, 28.0f, 0));
  p.Both(HB::LeftHand, Vec3(0, 0, 10.0f));
  p[HB::Head] = Vec3(-2.0f, 8.0f * S(kTau * t / 6.4f), 0);
  return p;
}

Pose VendorTalk(float t) {
  Pose p = Standing(0.0f);
  const float a = S(kTau * t / 1.2f), b = S(kTau * t / 0.8f + 1.0f);
  // The right hand explains, the left one follows a little; the head nods.
  p[HB::RightUpperArm] = Vec3(-35.0f + 10.0f * a, 0, -14.0f - 6.0f * b);
  p[HB::RightLowerArm] = Vec3(-70.0f + 18.0f * b, -20.0f * a, 0);
  p[HB::RightHand] = Vec3(-10.0f, 0, 15.0f * a);
  p[HB::LeftUpperArm] = Vec3(-18.0f - 6.0f * b, 0, -8.0f);
  p[HB::LeftLowerArm] = Vec3(-50.0f + 10.0f * a, 0, 0);
  p[HB::Head] = Vec3(-3.0f + 6.0f * S(kTau * t / 0.6f), 8.0f * S(kTau * t / 2.4f), 0);
  p[HB::Chest] = Vec3(0, 4.0f * a, 0);
  return p;
}

AnimatorParameter Param(const char* name, AnimatorParameterType type) {
  AnimatorParameter p;
  p.name = name;
  p.type = type;
  return p;
}

AnimatorCondition Cond(ConditionMode m, const char* param, float threshold = 0.0f) {
  return AnimatorCondition{m, param, threshold};
}

AnimatorTransition Tr(const char* from, const char* to, std::vector<AnimatorCondition> conds, float duration,
                      bool exitTime = false, float exit = 1.0f) {
  AnimatorTransition t;
  t.from = from;
  t.to = to;
  t.conditions = std::move(conds);
  t.duration = duration;
  t.hasExitTime = exitTime;
  t.exitTime = exit;
  return t;
}

AnimatorState Plain(const char* name, const char* clip) {
  AnimatorState s;
  s.name = name;
  s.clip = clip;
  return s;
}

}  // namespace

void AddPlayerAnimation(Model& model) {
  auto add = [&](const char* name, float len, bool loop, int keys, Pose (*f)(float)) {
    model.clips.push_back(MakeClip(model, name, len, loop, keys, f));
  };
  add("Idle", 6.4f, true, 48, Standing);
  add("Walk", 1.0f, true, 24, Walk);
  add("Run", 0.68f, true, 20, Run);
  add("Sneak Idle", 2.6f, true, 16, Crouch);
  add("Sneak Walk", 1.3f, true, 24, SneakWalk);
  add("Airborne", 0.8f, true, 12, Airborne);
  add("Knock", 1.0f, true, 40, Knock);
  add("Eat Drink", 3.0f, true, 36, EatDrink);
  add("Drink Spout", 2.4f, true, 16, DrinkSpout);
  add("Sit", 6.4f, true, 24, SitBench);
  add("Sit Low", 6.4f, true, 24, SitLow);
  add("Seated", 6.4f, true, 24, SeatedGround);
  add("Gesture", 0.5f, false, 20, Gesture);
  add("In Place", 1.0f, true, 24, InPlace);
  add("Stand To Sit", 1.2f, false, 30, StandToSit);
  add("Sit To Stand", 1.1f, false, 30, SitToStand);

  auto c = std::make_shared<AnimatorController>();
  c->name = "Player";
  c->parameters = {Param("Speed", AnimatorParameterType::Float), Param("Grounded", AnimatorParameterType::Bool),
                   Param("Sneak", AnimatorParameterType::Bool), Param("Action", AnimatorParameterType::Int)};
  c->parameters[1].defaultBool = true;
  AnimatorState loco;
  loco.name = "Locomotion";
  loco.blendParameter = "Speed";
  loco.blend = {{"Idle", 0.0f, 1.0f}, {"Walk", 1.6f, 1.0f}, {"Run", 5.5f, 1.0f}};
  AnimatorState sneak;
  sneak.name = "Sneak";
  sneak.blendParameter = "Speed";
  sneak.blend = {{"Sneak Idle", 0.0f, 1.0f}, {"Sneak Walk", 1.6f, 1.0f}};
  c->states = {loco, sneak, Plain("Airborne", "Airborne"), Plain("Knock", "Knock"), Plain("EatDrink", "Eat Drink"),
               Plain("DrinkSpout", "Drink Spout"), Plain("Sit", "Sit"), Plain("SitLow", "Sit Low"),
               Plain("Seated", "Seated"), Plain("Gesture", "Gesture"), Plain("InPlace", "In Place"),
               Plain("SitDown", "Stand To Sit"), Plain("StandUp", "Sit To Stand")};
  c->defaultState = "Locomotion";

  using M = ConditionMode;
  auto& T = c->transitions;
  // Actions from anywhere, by id.
  T.push_back(Tr("*", "SitDown", {Cond(M::Equals, "Action", 9)}, 0.2f));
  T.push_back(Tr("*", "StandUp", {Cond(M::Equals, "Action", 10)}, 0.15f));
  const char* actionStates[8] = {"Knock", "EatDrink", "DrinkSpout", "Sit", "SitLow", "Seated", "Gesture", "InPlace"};
  for (int id = 1; id <= 8; ++id)
    T.push_back(Tr("*", actionStates[id - 1], {Cond(M::Equals, "Action", static_cast<float>(id))}, id == 7 ? 0.08f : 0.25f));
  // Leaving the air.
  T.push_back(Tr("*", "Airborne", {Cond(M::Equals, "Action", 0), Cond(M::IfNot, "Grounded")}, 0.15f));
  // Back from an action when the id returns to 0.
  for (const char* s : actionStates) T.push_back(Tr(s, "Locomotion", {Cond(M::Equals, "Action", 0)}, 0.25f));
  T.push_back(Tr("SitDown", "Locomotion", {Cond(M::Equals, "Action", 0)}, 0.25f));
  T.push_back(Tr("StandUp", "Locomotion", {Cond(M::Equals, "Action", 0)}, 0.3f));
  T.push_back(Tr("Airborne", "Sneak", {Cond(M::If, "Grounded"), Cond(M::If, "Sneak")}, 0.15f));
  T.push_back(Tr("Airborne", "Locomotion", {Cond(M::If, "Grounded")}, 0.12f));
  T.push_back(Tr("Locomotion", "Sneak", {Cond(M::If, "Sneak")}, 0.2f));
  T.push_back(Tr("Sneak", "Locomotion", {Cond(M::IfNot, "Sneak")}, 0.2f));
  c->clips = model.clips;
  model.controller = c;
}

void AddVendorAnimation(Model& model) {
  model.clips.push_back(MakeClip(model, "Vendor Idle", 6.4f, true, 48, VendorIdle));
  model.clips.push_back(MakeClip(model, "Vendor Talk", 2.4f, true, 48, VendorTalk));
  auto c = std::make_shared<AnimatorController>();
  c->name = "Vendor";
  c->parameters = {Param("Talk", AnimatorParameterType::Bool)};
  c->states = {Plain("Idle", "Vendor Idle"), Plain("Talk", "Vendor Talk")};
  c->defaultState = "Idle";
  c->transitions = {Tr("Idle", "Talk", {Cond(ConditionMode::If, "Talk")}, 0.25f),
                    Tr("Talk", "Idle", {Cond(ConditionMode::IfNot, "Talk")}, 0.35f)};
  c->clips = model.clips;
  model.controller = c;
}

void AddPeopleAnimation(Model& model) {
  auto add = [&](const char* name, float len, bool loop, int keys, Pose (*f)(float)) {
    model.clips.push_back(MakeClip(model, name, len, loop, keys, f));
  };
  add("Idle", 6.4f, true, 48, Standing);
  add("Walk", 1.0f, true, 24, Walk);
  add("Talk", 2.4f, true, 48, VendorTalk);
  add("Sit", 6.4f, true, 24, SitBench);
  auto c = std::make_shared<AnimatorController>();
  c->name = "People";
  // Mode: 0 on foot (Speed blends standing into walking), 1 talking, 2 seated.
  c->parameters = {Param("Speed", AnimatorParameterType::Float), Param("Mode", AnimatorParameterType::Int)};
  AnimatorState loco;
  loco.name = "Locomotion";
  loco.blendParameter = "Speed";
  loco.blend = {{"Idle", 0.0f, 1.0f}, {"Walk", 1.6f, 1.0f}};
  c->states = {loco, Plain("Talk", "Talk"), Plain("Sit", "Sit")};
  c->defaultState = "Locomotion";
  using M = ConditionMode;
  c->transitions = {Tr("*", "Talk", {Cond(M::Equals, "Mode", 1)}, 0.3f), Tr("*", "Sit", {Cond(M::Equals, "Mode", 2)}, 0.4f),
                    Tr("Talk", "Locomotion", {Cond(M::Equals, "Mode", 0)}, 0.3f),
                    Tr("Sit", "Locomotion", {Cond(M::Equals, "Mode", 0)}, 0.4f)};
  c->clips = model.clips;
  model.controller = c;
}

}  // namespace tavro::characters
