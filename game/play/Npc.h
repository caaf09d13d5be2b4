#pragma once
// A vendor character standing at a stall or counter: idles facing the way it
// was placed, and when a customer buys, turns to them, plays its talk
// animation and says one of its lines. The builders make and configure it;
// its behaviour runs from the player's use of a spot with this vendor.
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace tavro {

class Npc : public eng::Component {
public:
  eng::Ref<eng::Animator> animator;        // the character's animator; none: the first one among the children at start
  float targetHeight = 1.65f;              // height the character is scaled to, m
  std::vector<std::string> lines;          // what the vendor says; one is picked at random per sale
  eng::Quat rest{1.0f, 0.0f, 0.0f, 0.0f};  // the facing taken at start
  eng::Ref<eng::SceneObject> lookAt;       // the current customer
  float talkUntil = 0.0f;                  // end of the current talk, game seconds

  // The animator's id of its boolean parameter "Talk".
  static inline const int TalkId = eng::Animator::StringToHash("Talk");
};

}  // namespace tavro
