#pragma once
// A ladder spot: using it walks the player to the spot, fades the screen to
// black, moves the player to `to` (position and facing) and fades back in.
// Sits on the same object as the spot's Interactable; the interactor hands the
// spot over to Use instead of performing it.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace tavro {

class Interactable;
class PlayerController;

class Ladder : public eng::Component {
public:
  eng::Ref<eng::SceneObject> to;  // where the climber ends up, and which way they face

  // Marks `it` occupied and starts the climb for `player`; returns at once.
  // The spot is freed when the climb ends or the approach fails.
  void Use(PlayerController* player, Interactable* it);

  // Phases of a climb, for tests and diagnostics.
  enum class Stage { Idle, Approach, FadeOut, Warp, FadeIn };
  Stage stage() const { return stage_; }

private:
  eng::Routine Climb(eng::Ref<PlayerController> player, eng::Ref<Interactable> it);
  Stage stage_ = Stage::Idle;
};

}  // namespace tavro
