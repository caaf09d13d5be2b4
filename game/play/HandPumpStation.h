#pragma once
// A hand pump the player works and then drinks from. The builder fills the
// references (handle pivot, grips, anchors, the water stream and its sound);
// the numbers shape the pumping and drinking sequence.
//
// Using the pump: the player walks to the handle and pumps it `strokes` times
// (0.75 s a stroke, hands on the grips, water from 0.9 s on), walks round to
// the spout and drinks from cupped hands for 6 s bent over it (the water stops
// at 4.6 s), then a toast says "Thanda paani. Aah!".
#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace tavro {

class Interactable;
class PlayerController;

class HandPumpStation : public eng::Component {
public:
  eng::Ref<eng::SceneObject> handlePivot;  // pivot of the handle; its local rotation is (0, 0, angle) degrees
  eng::Ref<eng::SceneObject> grip;         // target of the right hand on the handle
  eng::Ref<eng::SceneObject> gripLeft;     // target of the left hand on the handle
  eng::Ref<eng::SceneObject> pumpAnchor;   // where the player stands and faces to pump
  eng::Ref<eng::SceneObject> drinkAnchor;  // where the player stands and faces to drink
  eng::Ref<eng::SceneObject> water;        // the running-water stream, shown only while water flows
  eng::Ref<eng::AudioSource> waterSound;   // looping water sound, playing only while water flows
  float upAngle = 14.0f;                   // handle angle at rest (up), degrees
  float downAngle = -20.0f;                // handle angle at the bottom of a stroke, degrees
  int strokes = 4;                         // number of pump strokes
  float bend = 85.0f;                      // extra forward bend of the drinking player, degrees
  float cupX = 0.44f;                      // local x of the cupped-hand targets in the pump's frame, m
  float cupY = 0.93f;                      // local height of the cupped-hand targets at rest, m
  float cupRoll = 70.0f;                   // roll of the cupped hands, degrees
  float angle = 0.0f;                      // current handle angle, degrees
  eng::Ref<eng::SceneObject> fillAnchor;   // where a glass would be filled (recorded, not used by the sequence)
  eng::Ref<eng::SceneObject> glassSpot;    // where the glass stands under the spout (recorded, not used)
  eng::Ref<eng::SceneObject> glass;        // the hidden steel glass (recorded, not used)

  static constexpr float StrokeTime = 0.75f;     // one down-and-up swing of the handle, s
  static constexpr float WaterFrom = 0.9f;       // pumping time after which the water runs, s
  static constexpr float DrinkTime = 6.0f;       // the drink at the spout, s
  static constexpr float WaterStopsAt = 4.6f;    // drinking time at which the water stops, s
  static constexpr const char* DoneToast = "Thanda paani. Aah!";

  // Where a run of the sequence is.
  enum class Stage { Idle, ToHandle, Pumping, Releasing, ToSpout, Drinking };
  Stage stage() const { return stage_; }

  // Marks `it` occupied and starts the pump sequence for `player` as a
  // routine on the pump; returns at once.
  void Use(PlayerController* player, Interactable* it);
  // Shows or hides the water stream (only when its state differs); on starts
  // the water sound unless it is playing, off stops it.
  void SetWater(bool on);
  // Sets the handle pivot's local rotation to `angle` about its local z axis.
  void Apply();

  // The handle starts up: angle = upAngle.
  void OnStart() override;

private:
  eng::Routine Run(eng::Ref<PlayerController> player, eng::Ref<Interactable> it);
  // One frame of easing the handle back up.
  void EaseHandleUp(float dt);

  Stage stage_ = Stage::Idle;
};

}  // namespace tavro
