/*
 * Turns bone names from differently named rigs into HumanBone roles, and roles back into canonical
 * names. A name to look up is first reduced by Simplify, then compared with the canonical names
 * reduced the same way, then with an alias table written in reduced form. The first match wins,
 * and a name that matches nothing gives no role.
 */
#include "engine/anim/humanoid.h"

#include <array>
#include <cctype>
#include <string>

namespace eng {

namespace {

// Indexed by the enum's integer value, so the order must follow HumanBone's. An entry out of place
// compiles and gives a role another bone's name.
const char* const kNames[kHumanBoneCount] = {
    "Hips", "Spine", "Chest", "UpperChest", "Neck", "Head",
    "LeftShoulder", "LeftUpperArm", "LeftLowerArm", "LeftHand",
    "RightShoulder", "RightUpperArm", "RightLowerArm", "RightHand",
    "LeftMiddleProximal", "RightMiddleProximal",
    "LeftUpperLeg", "LeftLowerLeg", "LeftFoot", "LeftToes",
    "RightUpperLeg", "RightLowerLeg", "RightFoot", "RightToes",
};

// Lower case without separators and without a rig prefix ("rig:Left_Hand" -> "lefthand").
std::string Simplify(std::string_view name) {
  // The last colon counts, so nested prefixes go in one cut: "a:b:Hips" leaves "Hips".
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
  std::string out;
  for (char ch : name) {
    if (ch == '_' || ch == '.' || ch == ' ' || ch == '-') continue;
    // tolower is undefined for negative values, which bytes above 127 become where char is signed.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  return out;
}

// The name is compared as it stands with Simplify's output, so an entry spelled "thigh_r" would
// not match; "thighr" does.
struct Alias {
  const char* name;
  HumanBone bone;
};
// Common short forms, already simplified; side given as a suffix l/r or a prefix.
const Alias kAliases[] = {
    {"pelvis", HumanBone::Hips},         {"hip", HumanBone::Hips},
    {"spine1", HumanBone::Chest},        {"spine2", HumanBone::UpperChest},
    {"upperarml", HumanBone::LeftUpperArm}, {"upperarmr", HumanBone::RightUpperArm},
    {"forearml", HumanBone::LeftLowerArm},  {"forearmr", HumanBone::RightLowerArm},
    {"lowerarml", HumanBone::LeftLowerArm}, {"lowerarmr", HumanBone::RightLowerArm},
    {"handl", HumanBone::LeftHand},       {"handr", HumanBone::RightHand},
    {"shoulderl", HumanBone::LeftShoulder}, {"shoulderr", HumanBone::RightShoulder},
    {"claviclel", HumanBone::LeftShoulder}, {"clavicler", HumanBone::RightShoulder},
    {"thighl", HumanBone::LeftUpperLeg},  {"thighr", HumanBone::RightUpperLeg},
    {"upperlegl", HumanBone::LeftUpperLeg}, {"upperlegr", HumanBone::RightUpperLeg},
    {"shinl", HumanBone::LeftLowerLeg},   {"shinr", HumanBone::RightLowerLeg},
    {"calfl", HumanBone::LeftLowerLeg},   {"calfr", HumanBone::RightLowerLeg},
    {"lowerlegl", HumanBone::LeftLowerLeg}, {"lowerlegr", HumanBone::RightLowerLeg},
    {"footl", HumanBone::LeftFoot},       {"footr", HumanBone::RightFoot},
    {"toesl", HumanBone::LeftToes},       {"toesr", HumanBone::RightToes},
    {"toel", HumanBone::LeftToes},        {"toer", HumanBone::RightToes},
    {"lefttoebase", HumanBone::LeftToes}, {"righttoebase", HumanBone::RightToes},
    {"lefthandmiddle1", HumanBone::LeftMiddleProximal},
    {"righthandmiddle1", HumanBone::RightMiddleProximal},
    {"leftforearm", HumanBone::LeftLowerArm}, {"rightforearm", HumanBone::RightLowerArm},
    {"leftarm", HumanBone::LeftUpperArm}, {"rightarm", HumanBone::RightUpperArm},
    {"leftupleg", HumanBone::LeftUpperLeg}, {"rightupleg", HumanBone::RightUpperLeg},
    {"leftleg", HumanBone::LeftLowerLeg}, {"rightleg", HumanBone::RightLowerLeg},
};

}  // namespace

const char* HumanBoneName(HumanBone bone) {
  int i = static_cast<int>(bone);
  // Count and values outside the enum give an empty string instead of a read past the table.
  return i >= 0 && i < kHumanBoneCount ? kNames[i] : "";
}

std::optional<HumanBone> HumanBoneFromName(std::string_view name) {
  // The bones' own names simplified once (every bone of every figure is looked up).
  static const std::array<std::string, kHumanBoneCount> kSimplified = [] {
    std::array<std::string, kHumanBoneCount> out;
    for (int i = 0; i < kHumanBoneCount; ++i) out[static_cast<size_t>(i)] = Simplify(kNames[i]);
    return out;
  }();
  std::string s = Simplify(name);
  // A name of separators alone, or one ending in ':', reduces to nothing and has no role.
  if (s.empty()) return std::nullopt;
  for (int i = 0; i < kHumanBoneCount; ++i)
    if (s == kSimplified[static_cast<size_t>(i)]) return static_cast<HumanBone>(i);
  for (const Alias& a : kAliases)
    if (s == a.name) return a.bone;
  return std::nullopt;
}

}  // namespace eng
