#pragma once
// Humanoid bone roles and IK goal names shared by the loader, the animator and
// game code that poses characters.
#include <optional>
#include <string_view>

namespace eng {

// The usual roles of a humanoid skeleton. A model maps each role it has to one
// of its bones; roles it lacks stay unmapped.
enum class HumanBone {
  Hips, Spine, Chest, UpperChest, Neck, Head,
  LeftShoulder, LeftUpperArm, LeftLowerArm, LeftHand,
  RightShoulder, RightUpperArm, RightLowerArm, RightHand,
  LeftMiddleProximal, RightMiddleProximal,
  LeftUpperLeg, LeftLowerLeg, LeftFoot, LeftToes,
  RightUpperLeg, RightLowerLeg, RightFoot, RightToes,
  Count
};
constexpr int kHumanBoneCount = static_cast<int>(HumanBone::Count);

// The role's canonical bone name ("Hips", "LeftUpperArm", "LeftMiddleProximal").
const char* HumanBoneName(HumanBone bone);
// The role a bone name stands for. Matches the canonical names, ignoring case,
// a rig prefix up to ':' and the separators '_', '.', ' ', '-'; also accepts the
// common short forms ("UpperArm.L", "thigh_r", "forearm_l", ...).
std::optional<HumanBone> HumanBoneFromName(std::string_view name);

// The four limb goals of the IK pass.
enum class AvatarIKGoal { LeftFoot, RightFoot, LeftHand, RightHand };
// The bend hints of the limbs (where the knee or elbow should point).
enum class AvatarIKHint { LeftKnee, RightKnee, LeftElbow, RightElbow };

}  // namespace eng
