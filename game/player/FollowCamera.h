#pragma once
// The orbit camera that follows the player: steered by mouse, gamepad right
// stick or a touch look drag, zoomed by the mouse wheel, pulled in at once when
// geometry comes between it and the player and eased back out after. While
// the player sits at an action it swings round to show the player's front.
// Runs after animation, so it sees the player's final pose of the frame.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/kit/Layers.h"

namespace eng {
class SceneObject;
}

namespace tavro {

class PlayerController;

class FollowCamera : public eng::Component {
public:
  FollowCamera() = default;

  eng::Ref<eng::SceneObject> target;  // the object followed (the player); none: the camera stays put
  float distance = 3.4f;              // wanted orbit distance, m
  float minDistance = 1.2f;           // lower zoom limit, m
  float maxDistance = 12.0f;          // upper zoom limit, m
  float height = 1.45f;               // orbit pivot above the target's origin (its feet), m
  float yaw = 0.0f;                   // orbit angle about the vertical, degrees; from the target at start
  float pitch = 12.0f;                // orbit elevation, degrees, kept within [MinPitch, MaxPitch] by look steps
  float mouseSensitivity = 0.12f;     // mouse look gain, degrees per pixel
  float padSensitivity = 140.0f;      // right-stick look gain at full deflection, degrees per second
  int collisionMask = Mask::World;    // layers the camera may not pass through
  float currentDistance = 3.4f;       // distance actually used this frame, m
  float lastLook = -10.0f;            // game time of the last mouse or touch look, s
  eng::Ref<PlayerController> player;  // the controller on target, found at start
  float camSide = 0.0f;               // the player's cameraSide, copied at start when locked

  static constexpr float MinPitch = -20.0f;  // lowest orbit elevation, degrees
  static constexpr float MaxPitch = 70.0f;   // highest orbit elevation, degrees

  void OnStart() override;
  void OnAfterAnimation() override;

  // True when the on-screen touch controls are wanted (the cursor stays free).
  static bool TouchWanted();
  // How far out the camera may stand on the orbit at `atYaw` (this pitch)
  // round `pivot`, wanting `want` m: the clearance's pull-in, never under 0.6 m.
  float Room(eng::Vec3 pivot, float atYaw, float want) const;
};

}  // namespace tavro
