#pragma once
// The player character: camera-relative walking, running, sneaking and
// jumping of a capsule character controller from keyboard, gamepad and touch;
// the animator's parameters and playback speed; the model scaled to a fixed
// body height at start; the push-off from the tops of blockers; fall tracking;
// and the perform actions: walking by itself to a seat, stall or door along a
// local path, sitting down or playing the action there, and stepping away.
//
// The class owns its state as parts, each changed in one unit only (the
// others go through the part's methods or the unit's own functions):
//   Locomotion   PlayerController.cpp          class set-up, start, the frame step, free movement
//   Performance  PlayerController.Perform.cpp  Perform, the perform step, its probes, Warp
//   Vault        PlayerController.Vault.cpp    the vault, the knock-down, the contact callback
//   Hands        PlayerController.Hands.cpp    hand reach and poses in the IK pass, held props
// A vault and a performance exist only while they run (std::optional). What
// the hands are asked to reach for (HandReach) is set by whoever poses them,
// the hand pump; the shown action and the camera's side are shared.
//
// Also here: IKRelay (forwards the animator's IK pass to the player) and
// KeepUpright (keeps a held prop upright in a swinging hand).
//
// Units: metres, seconds, degrees; times are game time unless said otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "game/kit/Action.h"
#include "game/kit/HandProp.h"
#include "game/kit/Layers.h"

namespace eng {
class Animator;
class CharacterController;
class SceneObject;
}  // namespace eng

namespace tavro {

class PlayerController;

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

// The name of a phase as the log shows it ("Approach", ...).
const char* PhaseName(PerformPhase p);

// The transition clip (or the settle after it) under way within a phase.
enum class Transition : uint8_t {
  None,
  SittingDown,  // "Stand To Sit" plays (SitDown phase)
  Settling,     // after it, easing the feet onto the seat (Act phase, until settleUntil)
  StandingUp,   // "Sit To Stand" plays (Leave phase, before the slide)
};

// True for the actions the player does seated (sit, sit low, seated).
constexpr bool IsSeated(Action a) { return a == Action::Sit || a == Action::SitLow || a == Action::Seated; }

// The authored tuning of the player, as set on the scene's player object.
struct PlayerSettings {
  float walkSpeed = 1.6f;      // walking speed, m/s
  float runSpeed = 15.0f;      // running speed, m/s
  float sneakSpeed = 1.2f;     // sneaking speed, m/s
  float jumpSpeed = 4.6f;      // upward speed given by a jump, m/s
  float gravity = -18.0f;      // vertical acceleration, m/s²
  float turnSpeed = 12.0f;     // rate of the exponential turn towards travel, 1/s
  float targetHeight = 1.68f;  // body height the model is scaled to at start, m
};

// Scripted input of unattended runs, read from the command line. Times are
// scene time (s since the scene loaded); none when the switch is not given.
struct ScriptedInput {
  std::optional<float> walkUntil;  // "-autowalk": run straight ahead until then
  std::optional<float> walkAt;     // "-autowalkat": walk straight ahead for 0.4 s from then
  std::optional<float> jumpAt;     // "-autojump": one jump just after then; spent by it
};

// One frame's input after devices and scripts are combined.
struct PlayerInput {
  eng::Vec2 move{0.0f};  // x right, y forward, length at most 1
  bool run = false;      // run held
  bool jump = false;     // jump pressed this frame
  // The player asks to move: a stick or keys deflected, or jump pressed.
  bool WantsToMove() const { return move.x * move.x + move.y * move.y > 0.01f || jump; }
};

// Free movement between frames. Changed only in PlayerController.cpp: the
// vault, the knock-down and the perform machinery go through its methods.
struct Locomotion {
  eng::Vec3 velocity{0.0f};                  // m/s: x, z the smoothed horizontal part, y vertical
  float speed = 0.0f;                        // measured horizontal speed of the last frame, m/s
  float limbPhase = 0.0f;                    // running phase of the fallback limb animation, radians
  std::optional<float> lastGrounded = 0.0f;  // game time of the last ground contact, s; none after a jump or vault
  bool sneaking = false;                     // the sneak toggle is on
  float fallTop = 0.0f;                      // highest foot height since the last ground contact, m
  eng::Vec3 slideOff{0.0f};                  // horizontal push-off velocity off a blocker, m/s
  float slideOffUntil = 0.0f;                // game time until which the push-off overrides input, s
  std::optional<eng::Vec3> lastStood;        // feet where the player last touched ground (the start before that), m
  std::optional<float> voidSince;            // game time since which the player falls with nothing below, s

  // Stands still on the ground as of `now` (s): no speed, no velocity.
  void Still(float now);
  // No velocity and the sneak toggle off (an action takes over).
  void Halt();
  // Off the ground into a vault whose arc tops out at `peak` m: a fall
  // beyond it counts from there.
  void TakeOff(float peak);
  // Carries on at `v` m/s (out of a vault).
  void RunOn(eng::Vec3 v);
  // The vertical speed of a walk by itself (the approach to a spot): held
  // down on the ground, else falling under `gravity` m/s² for `dt` s; m/s.
  float FallSpeed(bool grounded, float gravity, float dt);
  // The measured speed shown while something else moves the player, m/s.
  void ShowSpeed(float v);
};

// A vault in flight; only while vaulting. Changed only in PlayerController.Vault.cpp.
struct Vault {
  eng::Vec3 from{0.0f};  // where it began, world, m
  eng::Vec3 to{0.0f};    // the landing point, world, m
  float peak = 0.0f;     // height of the arc's top, m
  float t = 0.0f;        // progress, 0 at the start to 1 on landing
};

// What the hands are asked to do by whoever poses them (the hand pump):
// reach targets, cupped hands and the bend. Read by the IK pass.
struct HandReach {
  eng::Ref<eng::SceneObject> right;     // where the right hand reaches; none for no reach
  eng::Ref<eng::SceneObject> left;      // where the left hand reaches; none for no reach
  float weight = 0.0f;                  // IK position weight of both reaches, 0..1
  float bendExtra = 0.0f;               // extra forward bend of the body, degrees; none at 0.01 or below
  float cupRoll = 0.0f;                 // roll of the cupped hands about the player's forward, degrees
  eng::Ref<eng::SceneObject> cupRight;  // the right hand's target for cupped hands
  eng::Ref<eng::SceneObject> cupLeft;   // the left hand's target for cupped hands
  float cupWeight = 0.0f;               // IK weight of the cupped hands, 0..1; cupped only when > 0
};

// The hands' own state: the held prop and the drink posed with it. Changed
// only in PlayerController.Hands.cpp.
struct Hands {
  eng::Ref<eng::SceneObject> held;      // the prop in the left hand; none when empty
  float drinkWeight = 0.0f;             // blend-in of the drink pose, 0..1
  float drinkTime = 0.0f;               // how long the drink pose has run, s
  eng::Vec3 cupGoal{0.0f};              // where the held prop's reference point should be this frame, world, m
  eng::Vec3 cupCorrection{0.0f};        // offset added to the left hand's target to put the prop on cupGoal, m
  bool cupGoalIsRim = false;            // the reference point is the prop's near rim (else its bottom)
  bool cupGoalActive = false;           // a goal was set in this frame's IK pass
};

// A performed action, from Perform until the player is free again. Changed
// only in PlayerController.Perform.cpp.
struct Performance {
  eng::Ref<eng::SceneObject> anchor;         // the spot; gone (destroyed) means the player is set free
  PerformPhase phase = PerformPhase::Approach;  // the current phase
  float phaseStart = 0.0f;                   // game time the phase (or its current sub-step) began, s
  Transition transition = Transition::None;  // the transition clip or settle under way
  bool openEnded = false;                    // no duration: it ends when the player moves
  float duration = 0.6f;                     // how long a timed action lasts, max(asked, 0.6), s
  float start = 0.0f;                        // game time the Act phase began, s
  float end = 0.0f;                          // game time a timed action ends, s
  ActionDone done;                           // the caller's completion, run at most once
  Action pending = Action::None;             // the action shown at Act
  HandProp prop;                             // the prop put in the hand at Act
  float propHeight = 0.0f;                   // the height it is scaled to, m
  bool backIn = false;                       // a sit on a seat: walk to the entry point, back onto the seat
  eng::Vec3 entry{0.0f};                     // the point the approach walks to, world, m
  eng::Vec3 approachFrom{0.0f};              // where the player stood when Perform was called, world, m
  std::vector<eng::Vec3> path;               // the approach's remaining waypoints, world, m
  std::optional<int> walkLeft;               // how many of them are still walked (the rest slid); none: all walked
  float progressAt = 0.0f;                   // game time the walk last made 0.1 m of progress, s
  float progressLeft = 0.0f;                 // the way left along the path then, m
  eng::Quat actRot{1.0f, 0.0f, 0.0f, 0.0f};  // the facing during SitDown and Act
  eng::Vec3 sitFrom{0.0f};                   // start of the clip-less sit-down slide, world, m
  float clipStart = 0.0f;                    // game time a transition clip was started, s
  float settleUntil = 0.0f;                  // game time the settle after the sit-down clip ends, s
  eng::Vec3 leaveFrom{0.0f};                 // start of the slide away, world, m
  eng::Vec3 leaveTo{0.0f};                   // end of the slide away, world, m
};

class PlayerController : public eng::Component {
public:
  PlayerController() = default;

  // ---- authored ----
  PlayerSettings settings;                                 // the authored tuning
  eng::Ref<eng::SceneObject> cameraRig;                    // whose facing defines forward for movement (the camera)
  eng::Ref<eng::Animator> animator;                        // the model's humanoid animator; found in children if empty
  std::vector<eng::Ref<eng::SceneObject>> leftLimbs;       // swung forward by the fallback limb animation
  std::vector<eng::Ref<eng::SceneObject>> rightLimbs;      // swung backward by the fallback limb animation

  // ---- the owned parts ----
  eng::Ref<eng::CharacterController> cc;     // the capsule that moves the player (same object)
  Locomotion locomotion;                     // free movement
  std::optional<Vault> vault;                // the vault in flight, if any
  std::optional<Performance> performance;    // the action being performed, if any
  HandReach reach;                           // what the hands are asked to reach for
  Hands hands;                               // the held prop and its drink pose

  // ---- shared by the parts ----
  ScriptedInput scripted;                    // "-autowalk", "-autowalkat", "-autojump"
  Action action = Action::None;              // the action the animator's "Action" shows
  std::optional<float> oneShotReset;         // game time a shown one-shot action returns to none, s
  float cameraSide = 1.0f;                   // side factor of the camera's swing at a seated action
  bool camSideLocked = false;                // "-camside" fixed cameraSide
  static inline bool logHits = false;        // "-loghits": log contacts every 10th frame

  // Animator parameter ids.
  static const int SpeedId;     // "Speed"
  static const int GroundedId;  // "Grounded"
  static const int SneakId;     // "Sneak"
  static const int ActionId;    // "Action"

  // ---- properties ----
  // Measured horizontal speed of the last frame, m/s.
  float Speed() const { return locomotion.speed; }
  // Touched ground less than 0.15 s ago.
  bool Grounded() const;
  // An action anchor is set.
  bool Busy() const;
  // Busy and the running action is open-ended.
  bool CanLeave() const { return Busy() && performance->openEnded; }
  // Busy and the perform phase is Act.
  bool Arrived() const { return Busy() && performance->phase == PerformPhase::Act; }

  // Shows action `a`; a one-shot returns to none after 0.5 s.
  void StartAction(Action a);

  // ---- perform actions ----
  // Starts action `id` at `anchor` (whose position is where it happens and
  // whose forward is the facing during it) for `duration` s (0 or less: until
  // the player moves), holding `handProp` scaled to `handPropHeight` m during
  // the act. `done` runs once at the end, on leaving early or on failure.
  // Calling it again while busy restarts for the new spot, dropping the old
  // callback unrun.
  void Perform(Action id, eng::SceneObject* anchor, float duration, ActionDone done);
  void Perform(Action id, eng::SceneObject* anchor, float duration, const HandProp& handProp,
               float handPropHeight, ActionDone done);
  // Drops any action (its callback unrun) and places the player at `feet`,
  // turned `yaw` degrees about the vertical.
  void Warp(eng::Vec3 feet, float yaw);
  // While busy: shows action `id`.
  void SetPerformAction(Action id);

  // ---- perform probes (WorldMask unless said otherwise) ----
  // The floor under p: a ray from p raised by `above` straight down over
  // above + 1.5 m; its hit height, else `fallback`.
  static float FloorAt(eng::Vec3 p, float above, float fallback);
  // Where the player stands for action `id` at `spot`.
  static eng::Vec3 StandPoint(const eng::SceneObject& spot, Action id);
  // The floor point 0.55 m in front of a seat's anchor.
  static eng::Vec3 EntryPoint(const eng::SceneObject& spot);
  // Where the player stands in front of a seat before backing onto it: the
  // entry point, or, where the player would not fit there (a platform's edge
  // too near), the first place further out, up to 1 m from the anchor, where
  // the capsule stands free and the path finder's cell is clear.
  eng::Vec3 SeatEntry(const eng::SceneObject& spot) const;
  // The player's capsule (a little slimmer) standing at `feet` overlaps
  // nothing of Mask::Solid.
  bool Free(eng::Vec3 feet) const;
  // A slightly slimmer capsule, lifted 0.4 m off the feet, can sweep
  // horizontally from a to b.
  bool SweepClear(eng::Vec3 a, eng::Vec3 b) const;
  // The same sweep with its lower end `lift` m above the feet at a.
  bool SweepClear(eng::Vec3 a, eng::Vec3 b, float lift) const;
  // The way between the floor and a seat whose anchor (the seated feet) is
  // at height `seatY`: swept above the seat itself, where the seated hips
  // pass (0.5 m over the anchor), so the seat's own top or a platform's edge
  // does not count as blocking; never lower than the ordinary sweep.
  bool SeatSweepClear(eng::Vec3 a, eng::Vec3 b, float seatY) const;
  // The animator's controller has `clip` (the transition clips switch the
  // clip-driven sit-down and stand-up on).
  bool HasClip(const char* clip) const;

  // ---- hand-over points ----
  // A jump pressed on the ground while moving with `moving` (m/s): true when a
  // vault started instead of the jump.
  bool TryVault(eng::Vec3 moving);
  // One frame of a running vault.
  void UpdateVault();
  // A vault in flight ends where the player is (an action or a warp takes over).
  void EndVault();
  // The knock-down after a hard landing of `drop` metres.
  eng::Routine Knocked(float drop);
  // The IK pass of the model's animator (called by IKRelay).
  void ApplyHandIK();
  // Puts a copy of `prop` in the left hand, scaled to `height` m (held).
  void AttachHandProp(const HandProp& prop, float height);
  // Parts of the IK pass: the forward bend with the feet planted, and the
  // held prop raised to the mouth.
  void ApplyBend();
  void DrinkIK();
  // After animation: moves cupCorrection so that the held prop itself (its
  // rim or its bottom) lands on cupGoal.
  void CorrectHeldProp();
  // Drops the held prop, if any.
  void DropHeld();
  // The drink pose's clock: runs `dt` s on while `drinking`, else back to 0.
  void CountDrink(bool drinking, float dt);
  // The drink is over: the prop leaves the hand and the pose its blend.
  void EndDrink();
  // The toast of a knock-down after a drop of `drop` m costing `cost` rupees.
  static std::string KnockToast(float drop, int cost);

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnControllerHit(const eng::ControllerHit& hit) override;
  void OnAfterAnimation() override;

private:
  // Once per process: the switches read at class set-up.
  static void ClassSetUp();
  // The model scaling routine run at start.
  eng::Routine ScaleModel();

  // ---- the frame step ----
  // Keyboard, gamepad and touch combined; flips the sneak toggle and shows
  // digit-key actions.
  PlayerInput ReadDevices();
  // The scripted input of unattended runs laid over the devices'.
  void ApplyScripted(PlayerInput& in);
  // Free movement: velocity, jump, gravity, the move, push-off, landing,
  // measured speed and turning. False when a running vault took the frame
  // instead (it poses the player itself).
  bool Locomote(const PlayerInput& in);
  // The animator's parameters of free movement, or the limb fallback.
  void Animate();
  // The fallback limb animation for a model without an animator.
  void AnimateLimbs();
  // Starts a push-off of 2.4 m/s for 0.3 s, horizontally away from
  // `blockerCentre` (world), or backwards when standing right over it.
  void PushOffFrom(eng::Vec3 blockerCentre);

  // ---- the perform step ----
  // Runs the current phase instead of locomotion while busy.
  void UpdatePerform(bool wantsToMove);
  void StepApproach(bool wantsToMove);
  void StepSitDown();
  void StepAct(bool wantsToMove);
  void StepLeave();
  // The path is used up: turn to the spot and sit down or act.
  void Arrive();
  // The Act phase begins: the pending action shows, the prop goes in the hand.
  void BeginAct();
  // Stands up if seated and slides to a free spot nearby.
  void BeginLeave();
  // Which check of an approach failed; the log line names it by its number.
  enum class CantReachCode : int {
    RouteEndsShort = 391,  // the route ends over 0.9 m from the entry, or with no clear line to it
    NoRoute = 397,         // no route, and the entry is not within 0.6 m in a clear line
    SlideBlocked = 498,    // a slide step is blocked
    NoProgress = 513,      // the walk made no progress for 0.8 s, away from the goal
    SeatBlocked = 538,     // the way back onto the seat is blocked
  };
  // The spot cannot be reached: logs "[CantReach] line {code} ...", toasts,
  // and frees the player.
  void CantReach(CantReachCode code);
  // The spot of a running action was destroyed: the player is set free.
  void LoseSpot();
  // Sets the animator's "Action" (when there is an animator).
  void ShowAction(Action a);
  // The animator's layer 0 plays `state` at normalised time >= `at`.
  bool StateDone(const char* state, float at) const;
  // Logs the hips with `tag` ("[Sit] ..."), when there is a hips bone.
  void LogHips(const char* tag) const;
  // Moves the player's feet horizontally under the hips bone, when there is one.
  void SnapRootUnderHips();
  // The horizontal length of the rest of the path from `from`, m.
  float WayLeft(eng::Vec3 from) const;
  float Radius() const;
  float Height() const;
  void SetControllerOn(bool on);

  bool warnedNoController_ = false;
  unsigned performSerial_ = 0;  // counts Perform and Warp calls: a callback that moved on shows here
};

}  // namespace tavro
