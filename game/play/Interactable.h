#pragma once
// A usable spot in the world: a bench to sit on, a chai cart, a hand pump. The
// record sits on a small object placed at the spot and says what the prompt
// offers, what it costs, which action the player performs, where and for how
// long, and what is said afterwards. Builders make them through the street
// builder's Use factory; the player's interactor finds and uses them.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace eng {
class Model;
}

namespace tavro {

class Npc;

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

class Interactable : public eng::Component {
public:
  std::string verb = "Sit";                     // what the prompt offers, e.g. "Buy chai"
  int32_t cost = 0;                             // price in whole rupees; 0 or less is free
  int32_t actionId = 4;                         // the action id handed to the player (4: sit)
  eng::Ref<eng::SceneObject> anchor;            // where the action happens and its facing; none: this object
  float duration = 0.0f;                        // action length, s; 0 or less is open-ended
  float radius = 1.6f;                          // horizontal reach from this object, m
  std::string doneMessage;                      // toast when the action is done; empty: none
  eng::Ref<eng::SceneObject> showWhileUsing;    // switched on while in use, off afterwards
  bool occupied = false;                        // true while in use; occupied spots are not offered
  HandProp handProp;                            // what the player holds during the action
  float handPropHeight = 0.08f;                 // height the held prop is scaled to, m
  eng::Ref<Npc> vendor;                         // the vendor who serves when the spot is used
  // A spot with a use of its own (greeting a passer-by): when set, using the
  // spot calls it with the player's object instead of paying and performing.
  std::function<void(eng::SceneObject& player)> onUse;

  // The prompt: "[E]  " plus the verb when free, otherwise
  // "[E]  {verb}  —  ₹{cost}".
  std::string Prompt() const;

  // The anchor, or this spot's own object when there is none.
  eng::SceneObject* AnchorOrSelf() const;

  // Default values for a newly added spot: the anchor is the spot's own object.
  void Reset();
};

}  // namespace tavro
