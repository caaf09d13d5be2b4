#pragma once
// Small rigs and controllers for the animation tests.
#include <memory>
#include <string>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/scene_object.h"

namespace eng::test {

// A clip turning `bone` about +y from 0 to `degrees` over `length` seconds.
inline AnimationClipPtr YawClip(const std::string& name, const std::string& bone, float degrees, float length,
                                bool loop) {
  auto c = std::make_shared<AnimationClip>();
  c->name = name;
  c->loop = loop;
  BoneCurve& k = c->AddCurve(bone);
  k.rotationTimes = {0.0f, length};
  k.rotations = {Identity(), AngleAxis(degrees, Vec3(0, 1, 0))};
  c->RecalculateLength();
  return c;
}

// The yaw of `t`'s local rotation, degrees in (-180, 180].
inline float LocalYaw(const Transform& t) {
  Vec3 f = t.localRotation() * Vec3(0, 0, 1);
  return YawOf(f) > 180.0f ? YawOf(f) - 360.0f : YawOf(f);
}

inline std::string CharactersDir() { return TAVRO_CHARACTERS_DIR; }

}  // namespace eng::test
