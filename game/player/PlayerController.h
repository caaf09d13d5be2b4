#pragma once
// The player character: camera-relative walking, running, sneaking and
// jumping of a capsule character controller from keyboard, gamepad and touch;
// the animator's parameters and playback speed; the model scaled to a fixed
// body height at start; the push-off from the tops of blockers; fall tracking.
// The vault, the knock-down, the perform-action machinery and the hand poses
// hook in through the methods named below (TryVault, UpdateVault, Knocked,
// PerformStep, ApplyHandIK).
//
// Also here: IKRelay (forwards the animator's IK pass to the player) and
// KeepUpright (keeps a held prop upright in a swinging hand).
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace eng {
class Animator;
class CharacterController;
class SceneObject;
}  // namespace eng

namespace tavro {

class PlayerController;

// What the on-screen touch controls report for this frame. Read through
// PlayerController::Touch(); inactive until the touch layer writes it.
struct TouchFrame {
  bool active = false;      // a touch layer exists
  eng::Vec2 move{0.0f};     // stick deflection, x right, y forward, length at most 1
  eng::Vec2 look{0.0f};     // look drag this frame, pixels
  bool jump = false;        // jump button pressed this frame
  bool run = false;         // run button held
  bool sneak = false;       // sneak button pressed this frame (flips the toggle)
};

// Sits on the animator's object (where the IK pass is delivered) and hands
// each IK pass to the player.
class IKRelay : public eng::Component {
public:
  eng::Ref<PlayerController> player;  // the controller whose hand IK runs; none: nothing happens
  void OnIKPass(int layer) override;
};

// Sits on a prop held in the hand: each frame after animation it turns the prop
// halfway back to upright, keeping its heading.
class KeepUpright : public eng::Component {
public:
  void OnAfterAnimation() override;
};

// Phases of a performed action.
enum class PerformPhase : int { Approach = 0, SitDown = 1, Act = 2, Leave = 3 };

class PlayerController : public eng::Component {
public:
  PlayerController() = default;

  // ---- authored ----
  eng::Ref<eng::SceneObject> cameraRig;     // whose facing defines forward for movement (the camera)
  eng::Ref<eng::Animator> animator;         // the model's humanoid animator; found in children if empty
  float walkSpeed = 1.6f;                   // walking speed, m/s
  float runSpeed = 15.0f;                   // running speed, m/s
  float sneakSpeed = 1.2f;                  // sneaking speed, m/s
  float jumpSpeed = 4.6f;                   // upward speed given by a jump, m/s
  float gravity = -18.0f;                   // vertical acceleration, m/s²
  float turnSpeed = 12.0f;                  // rate of the exponential turn towards travel, 1/s
  std::vector<eng::Ref<eng::SceneObject>> leftLimbs;   // swung forward by the fallback limb animation
  std::vector<eng::Ref<eng::SceneObject>> rightLimbs;  // swung backward by the fallback limb animation
  float targetHeight = 1.68f;               // body height the model is scaled to at start, m

  // ---- state ----
  eng::Ref<eng::CharacterController> cc;    // the capsule that moves the player (same object)
  eng::Vec3 velocity{0.0f};                 // m/s: x, z the smoothed horizontal part, y vertical
  float phase = 0.0f;                       // running phase of the fallback limb animation, radians
  float autoWalkUntil = -1.0f;              // "-autowalk" end, scene time, s
  float lastGrounded = 0.0f;                // game time of the last ground contact, s; -1 after a jump or vault
  float oneShotReset = -1.0f;               // game time at which a one-shot action returns to 0, s; -1 none
  bool sneaking = false;                    // sneak toggle
  int action = 0;                           // action id shown by the animator's "Action"

  // Perform state (the perform-action machinery fills these in).
  eng::Ref<eng::SceneObject> anchor;        // the spot being used; set means Busy
  float performEnd = 0.0f;                  // game time at which a timed action ends, s
  float performStart = 0.0f;                // game time at which the Act phase began, s
  bool performOpenEnded = false;            // the action ends only when the player moves

  float cameraSide = 1.0f;                  // side factor of the camera's swing at a seated action
  bool camSideLocked = false;               // "-camside" fixed cameraSide

  // Animator parameter ids.
  static const int SpeedId;     // "Speed"
  static const int GroundedId;  // "Grounded"
  static const int SneakId;     // "Sneak"
  static const int ActionId;    // "Action"

  eng::Vec3 slideOff{0.0f};                 // horizontal push-off velocity off a blocker, m/s
  float slideOffUntil = 0.0f;               // game time until which the push-off overrides input, s
  static inline bool logHits = false;       // "-loghits": log contacts every 10th frame
  float vaultT = -1.0f;                     // vault progress 0..1; -1 when not vaulting
  float fallTop = 0.0f;                     // highest foot height since the last ground contact, m
  float autoJumpAt = -1.0f;                 // "-autojump" time, scene time, s; -1 spent or none
  float autoWalkAt = -1.0f;                 // "-autowalkat" time, scene time, s
  eng::Vec3 vaultFrom{0.0f};                // where the vault began, world
  eng::Vec3 vaultTo{0.0f};                  // the vault's landing point, world
  float vaultPeak = 0.0f;                   // height of the vault's arc top, m
  PerformPhase pphase = PerformPhase::Approach;  // current perform phase

  // Every layer but 2 (skipped by ray casts) and 6 (blockers): the world the
  // floor probes, clearance sweeps and reach lines see.
  static constexpr int WorldMask = -69;
  // Layer 6 only: the blockers.
  static constexpr int BlockerMask = 64;

  // ---- properties ----
  // Measured horizontal speed of the last frame, m/s.
  float Speed() const { return speed_; }
  // Touched ground less than 0.15 s ago.
  bool Grounded() const;
  // An action anchor is set.
  bool Busy() const;
  // Busy and the running action is open-ended.
  bool CanLeave() const { return Busy() && performOpenEnded; }
  // Busy and the perform phase is Act.
  bool Arrived() const { return Busy() && pphase == PerformPhase::Act; }

  // Shows action `id`; id 7 is reset to 0 after 0.5 s.
  void StartAction(int id);

  // ---- hand-over points ----
  // A jump pressed on the ground while moving with `moving` (m/s): true when a
  // vault started instead of the jump.
  bool TryVault(eng::Vec3 moving);
  // One frame of a running vault.
  void UpdateVault();
  // The knock-down after a hard landing of `drop` metres.
  eng::Routine Knocked(float drop);
  // The IK pass of the model's animator (called by IKRelay).
  void ApplyHandIK();

  // The touch controls' state for this frame.
  static TouchFrame Touch();

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnControllerHit(const eng::ControllerHit& hit) override;

private:
  // Once per process: the switches read at class set-up.
  static void ClassSetUp();
  // The model scaling routine run at start.
  eng::Routine ScaleModel();
  // The frame step of a busy player (the perform-action machinery).
  void PerformStep(bool wantsToMove);
  // The fallback limb animation for a model without an animator.
  void AnimateLimbs();
  // Starts a push-off of 2.4 m/s for 0.3 s, horizontally away from
  // `blockerCentre` (world), or backwards when standing right over it.
  void PushOffFrom(eng::Vec3 blockerCentre);

  float speed_ = 0.0f;
  bool warnedNoController_ = false;
};

}  // namespace tavro
