#pragma once
// What the player holds in the hand during an action at a spot. A use point
// hands it to the player with the action (kit/Action.h); the player's hands
// place it and take it away.
#include <memory>
#include <utility>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace eng {
class Model;
}

namespace tavro {

// What the player holds in the hand during an action: either a ready-made
// model of the prop set (the clay cup) or an inactive template object of the
// scene that is copied into the hand (the litti ball). Empty when neither.
struct HandProp {
  std::shared_ptr<eng::Model> model;          // a model to place in the hand
  eng::Ref<eng::SceneObject> sceneTemplate;   // an object whose meshes are copied into the hand

  HandProp() = default;
  HandProp(std::shared_ptr<eng::Model> m) : model(std::move(m)) {}
  HandProp(eng::SceneObject* t) : sceneTemplate(t) {}

  // True when there is something to hold.
  explicit operator bool() const { return model != nullptr || sceneTemplate != nullptr; }

  // Puts a copy under `parent` at local `pos`, turned `yaw` degrees about the
  // vertical, scaled uniformly to `height` m when height > 0, with its bottom
  // resting at the height of `pos`, active. A model goes through
  // PropSet::Place; a template is copied object by object (transforms, meshes,
  // materials, shadow switches). Returns the copy, or nullptr when empty.
  eng::SceneObject* Place(eng::SceneObject* parent, eng::Vec3 pos, float yaw, float height) const;
};

}  // namespace tavro
