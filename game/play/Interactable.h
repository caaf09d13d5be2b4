#pragma once
// A usable spot in the world: a bench to sit on, a chai cart, a hand pump. The
// record sits on a small object placed at the spot and says what the prompt
// offers, what it costs, which action the player performs, where and for how
// long, and what is said afterwards. Builders make them through the street
// builder's Use factory; the player's interactor finds and uses them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "game/kit/HandProp.h"

namespace tavro {

class Npc;

class Interactable : public eng::Component {
public:
  Interactable();
  ~Interactable() override;
  Interactable(const Interactable&) = delete;
  Interactable& operator=(const Interactable&) = delete;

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

  // Every spot of `scene` on an active object and not being destroyed, in the
  // order of a depth-first walk of the scene (roots in order, an object's own
  // components before its children's): the order a scan of the whole scene
  // would give, which decides ties between equally good spots. Reads only the
  // spots themselves and their ancestors, never the rest of the scene.
  static void InSceneOrder(const eng::Scene& scene, std::vector<Interactable*>& out);
  // Every spot of `scene` not being destroyed, inactive objects' included, in
  // no particular order: the spots a walk of the whole scene that looks under
  // switched-off objects too would find, without that walk.
  static void InScene(const eng::Scene& scene, std::vector<Interactable*>& out);

private:
  // Where this spot sits in its scene: the index of each object from the
  // root down among its siblings, then of this component on its object. Kept
  // between calls of InSceneOrder and redone only when a step no longer holds.
  std::vector<uint32_t> place_;
};

}  // namespace tavro
