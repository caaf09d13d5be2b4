/*
 * Lays out a humanoid bone tree from body measurements and turns pose functions into keyframed
 * clips for it. BuildSkeleton has to run first: it appends the nodes and maps the human roles, and
 * MakeClip then finds node names and the hips' rest position through that map. Poses stay Euler
 * angles per role, written for the left side and mirrored to the right; they become quaternions
 * only while Mix blends them or MakeClip stores keys.
 */
#include "assets/characters/rig.h"

namespace tavro::characters {

using namespace eng;

// Goes from left to right only. Right-side and centre bones come back unchanged, so Both or Sides
// called with one of those writes the same entry twice and the mirrored value stays.
HumanBone Mirror(HumanBone b) {
  switch (b) {
    case HumanBone::LeftShoulder: return HumanBone::RightShoulder;
    case HumanBone::LeftUpperArm: return HumanBone::RightUpperArm;
    case HumanBone::LeftLowerArm: return HumanBone::RightLowerArm;
    case HumanBone::LeftHand: return HumanBone::RightHand;
    case HumanBone::LeftMiddleProximal: return HumanBone::RightMiddleProximal;
    case HumanBone::LeftUpperLeg: return HumanBone::RightUpperLeg;
    case HumanBone::LeftLowerLeg: return HumanBone::RightLowerLeg;
    case HumanBone::LeftFoot: return HumanBone::RightFoot;
    case HumanBone::LeftToes: return HumanBone::RightToes;
    default: return b;
  }
}

// A reflection in the plane x = 0 keeps a turn about x and reverses turns about y and z: (20, 10,
// 5) on the left becomes (20, -10, -5) on the right.
void Pose::Both(HumanBone left, Vec3 v) {
  (*this)[left] = v;
  (*this)[Mirror(left)] = Vec3(v.x, -v.y, -v.z);
}

// r is written as if for the left limb, so passing the same turn twice equals Both.
void Pose::Sides(HumanBone left, Vec3 l, Vec3 r) {
  (*this)[left] = l;
  (*this)[Mirror(left)] = Vec3(r.x, -r.y, -r.z);
}

Pose Mix(const Pose& a, const Pose& b, float t) {
  // Turns blend along the shortest arc (blending the angles themselves could
  // swing a limb the long way round); the result is written back as angles
  // in (-180, 180].
  Pose out;
  for (int i = 0; i < kHumanBoneCount; ++i) {
    Vec3 e = EulerAngles(Slerp(Euler(a.e[i]), Euler(b.e[i]), t));
    for (int k = 0; k < 3; ++k)
      if (e[k] > 180.0f) e[k] -= 360.0f;
    out.e[i] = e;
  }
  out.hips = a.hips + (b.hips - a.hips) * t;
  return out;
}

void BuildSkeleton(Model& model, const Proportions& p) {
  auto add = [&](HumanBone b, int parent, Vec3 local) {
    ModelNode n;
    n.name = HumanBoneName(b);
    n.parent = parent;
    n.position = local;
    model.nodes.push_back(n);
    return static_cast<int>(model.nodes.size()) - 1;
  };
  const float chestTop = 1.41f;  // shoulder line
  const int hips = add(HumanBone::Hips, -1, Vec3(0, p.hipsY, 0));
  const int spine = add(HumanBone::Spine, hips, Vec3(0, 0.10f, 0));
  const int chest = add(HumanBone::Chest, spine, Vec3(0, 0.15f, 0));
  const int upper = add(HumanBone::UpperChest, chest, Vec3(0, 0.13f, 0));
  // The sum of the three spine offsets above, 0.10 + 0.15 + 0.13, so they must change together.
  // Subtracting it keeps the shoulders at 1.41 and the neck at 1.47 whatever hipsY is.
  const float upperY = p.hipsY + 0.38f;
  const int neck = add(HumanBone::Neck, upper, Vec3(0, 1.47f - upperY, 0));
  add(HumanBone::Head, neck, Vec3(0, 0.11f, 0));
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? -1.0f : 1.0f;  // left is -x
    auto role = [&](HumanBone left) { return side == 0 ? left : Mirror(left); };
    const int sh = add(role(HumanBone::LeftShoulder), upper, Vec3(s * 0.06f, chestTop - upperY, 0));
    const int ua = add(role(HumanBone::LeftUpperArm), sh, Vec3(s * (p.shoulderX - 0.06f), 0, 0));
    const int la = add(role(HumanBone::LeftLowerArm), ua, Vec3(0, -p.upperArm, 0));
    const int hand = add(role(HumanBone::LeftHand), la, Vec3(0, -p.forearm, 0));
    add(role(HumanBone::LeftMiddleProximal), hand, Vec3(0, -0.09f, 0.01f));
  }
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? -1.0f : 1.0f;
    auto role = [&](HumanBone left) { return side == 0 ? left : Mirror(left); };
    const int ul = add(role(HumanBone::LeftUpperLeg), hips, Vec3(s * p.legOffsetX, -0.05f, 0));
    const int ll = add(role(HumanBone::LeftLowerLeg), ul, Vec3(0, -p.thigh, 0));
    const int ft = add(role(HumanBone::LeftFoot), ll, Vec3(0, -p.shin, 0));
    add(role(HumanBone::LeftToes), ft, Vec3(0, -0.05f, 0.12f));
  }
  model.MapHumanoid();
}

// Stores keys + 1 samples and divides by keys, which must be at least 1: length 2 with 4 keys
// samples 0, 0.5, 1, 1.5 and 2.
AnimationClipPtr MakeClip(const Model& model, const std::string& name, float length, bool loop, int keys,
                          const std::function<Pose(float)>& pose) {
  auto clip = std::make_shared<AnimationClip>();
  clip->name = name;
  clip->loop = loop;
  std::array<BoneCurve*, kHumanBoneCount> curves{};
  clip->curves.reserve(kHumanBoneCount);  // keeps the curve pointers below stable
  for (int r = 0; r < kHumanBoneCount; ++r)
    if (model.humanBones[r] >= 0) curves[r] = &clip->AddCurve(model.nodes[model.humanBones[r]].name);
  const int hipsNode = model.humanBones[static_cast<int>(HumanBone::Hips)];
  for (int k = 0; k <= keys; ++k) {
    const float t = length * static_cast<float>(k) / static_cast<float>(keys);
    // A loop's last key repeats its first exactly, so it closes without a seam.
    const Pose ps = pose(loop && k == keys ? 0.0f : t);
    for (int r = 0; r < kHumanBoneCount; ++r) {
      if (!curves[r]) continue;
      curves[r]->rotationTimes.push_back(t);
      curves[r]->rotations.push_back(Euler(ps.e[r]));
    }
    // Only the hips get position keys, holding rest position plus the pose's offset; the other
    // bones are just turned.
    BoneCurve* hc = curves[static_cast<int>(HumanBone::Hips)];
    if (hc && hipsNode >= 0) {
      hc->positionTimes.push_back(t);
      hc->positions.push_back(model.nodes[hipsNode].position + ps.hips);
    }
  }
  clip->RecalculateLength();
  return clip;
}

}  // namespace tavro::characters
