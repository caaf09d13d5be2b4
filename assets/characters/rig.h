#pragma once
// The characters' shared rig: bone layout, body proportions and the pose
// vocabulary the clips are written in.
#include <array>
#include <functional>
#include <string>

#include "engine/anim/humanoid.h"
#include "engine/anim/model.h"

namespace tavro::characters {

using eng::HumanBone;
using eng::Quat;
using eng::Vec3;

// Body proportions of one character (metres, model space, feet at y = 0, facing +z).
struct Proportions {
  float hipsY = 0.95f;        // hips bone height
  float legOffsetX = 0.09f;   // hip joint offset from the middle
  float thigh = 0.42f;        // hip joint to knee
  float shin = 0.40f;         // knee to ankle
  float shoulderX = 0.20f;    // upper-arm joint offset from the middle
  float upperArm = 0.28f;     // shoulder to elbow
  float forearm = 0.25f;      // elbow to wrist
  float belly = 0.0f;         // extra front depth of the waist and chest
};

// A pose: a local Euler turn (degrees, x then y about the rest frame) per
// role and an offset of the hips from their rest position.
struct Pose {
  std::array<Vec3, eng::kHumanBoneCount> e{};
  Vec3 hips{0.0f};
  Vec3& operator[](HumanBone b) { return e[static_cast<int>(b)]; }
  const Vec3& operator[](HumanBone b) const { return e[static_cast<int>(b)]; }
  // Sets a left-side role and its mirror on the right (x kept, y and z negated).
  void Both(HumanBone left, Vec3 v);
  // Sets one left-side role and, independently, its right counterpart.
  void Sides(HumanBone left, Vec3 l, Vec3 r);
};
HumanBone Mirror(HumanBone left);
Pose Mix(const Pose& a, const Pose& b, float t);

// The bone nodes (parents first) for the given proportions; humanBones mapped.
void BuildSkeleton(eng::Model& model, const Proportions& p);
// A clip sampled from a pose function of clip time, `keys` intervals long.
eng::AnimationClipPtr MakeClip(const eng::Model& model, const std::string& name, float length, bool loop, int keys,
                               const std::function<Pose(float)>& pose);

}  // namespace tavro::characters
