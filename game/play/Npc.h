#pragma once
// A vendor character standing at a stall or counter: idles facing the way it
// was placed, and when a customer buys, turns to them, plays its talk
// animation and says one of its lines. The builders make and configure it;
// the interactor calls Serve when a spot with this vendor is used.
//
// At start the character is scaled so that its head bone plus 0.11 m (at model
// scale) stands targetHeight above the object's origin.
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace tavro {

class Npc : public eng::Component {
public:
  eng::Ref<eng::Animator> animator;        // the character's animator; none: the first one among the children at start
  float targetHeight = 1.65f;              // height the character is scaled to, m
  std::vector<std::string> lines;          // what the vendor says; one is picked at random per sale
  eng::Quat rest{1.0f, 0.0f, 0.0f, 0.0f};  // the facing taken at start (world)
  eng::Ref<eng::SceneObject> lookAt;       // the current customer
  float talkUntil = 0.0f;                  // end of the current talk, game seconds

  // The animator's id of its boolean parameter "Talk".
  static inline const int TalkId = eng::Animator::StringToHash("Talk");

  // Faces `customer` and talks for `seconds`, toasting one of `lines` (picked
  // with the engine's unseeded random) for as long.
  void Serve(eng::SceneObject* customer, float seconds);
  // True while a talk runs (game time before talkUntil).
  bool Talking() const;

  void OnStart() override;
  // "Talk" follows Talking(); the character turns towards the customer while
  // talking, back to rest otherwise.
  void OnUpdate() override;

private:
  // Waits for the model's first poses, then scales it to targetHeight.
  eng::Routine ScaleToHeight();
};

}  // namespace tavro
