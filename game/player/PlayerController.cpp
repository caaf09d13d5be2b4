#include "game/player/PlayerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/anim/animator.h"
#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"

namespace tavro {

using eng::Input;
using eng::Key;
using eng::Vec2;
using eng::Vec3;

namespace {

constexpr Vec3 kUp(0.0f, 1.0f, 0.0f);

// Horizontal part of v, normalised; zero when too short to have a direction.
Vec3 FlatDirection(Vec3 v) {
  v.y = 0.0f;
  return eng::Length(v) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(v);
}

float SqrLength(Vec2 v) { return v.x * v.x + v.y * v.y; }

}  // namespace

// ---------------------------------------------------------------- IKRelay

void IKRelay::OnIKPass(int /*layer*/) {
  if (PlayerController* p = player.get()) p->ApplyHandIK();
}

// ---------------------------------------------------------------- KeepUpright

void KeepUpright::OnAfterAnimation() {
  eng::Transform& t = transform();
  Vec3 g = t.forward();
  g.y = 0.0f;
  if (g.x * g.x + g.z * g.z < 1e-4f) g = Vec3(0.0f, 0.0f, 1.0f);
  t.SetRotation(eng::Slerp(t.rotation(), eng::LookRotation(eng::Normalized(g), kUp), 0.5f));
}

// ---------------------------------------------------------------- PlayerController

const int PlayerController::SpeedId = eng::Animator::StringToHash("Speed");
const int PlayerController::GroundedId = eng::Animator::StringToHash("Grounded");
const int PlayerController::SneakId = eng::Animator::StringToHash("Sneak");
const int PlayerController::ActionId = eng::Animator::StringToHash("Action");

void PlayerController::ClassSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  logHits = eng::Args::Has("-loghits");
}

bool PlayerController::Grounded() const { return eng::Time::time() - lastGrounded < 0.15f; }

bool PlayerController::Busy() const { return static_cast<bool>(anchor); }

void PlayerController::StartAction(int id) {
  action = id;
  oneShotReset = id == 7 ? eng::Time::time() + 0.5f : -1.0f;
}

TouchFrame PlayerController::Touch() {
  // The on-screen touch layer is not part of this build yet: touch reads as
  // inactive, so keyboard, mouse and gamepad drive the player and camera.
  return TouchFrame{};
}

void PlayerController::OnCreate() {
  ClassSetUp();
  cc = object().GetComponent<eng::CharacterController>();
  if (!animator) animator = object().GetComponentInChildren<eng::Animator>();
  if (eng::Animator* a = animator.get()) {
    IKRelay* relay = a->object().AddComponent<IKRelay>();
    relay->player = this;
  }

  // Each switch takes the next argument as its value; values that do not parse
  // leave the field as it was.
  eng::Args::ReadFloat("-autowalk", autoWalkUntil);
  eng::Args::ReadFloat("-autowalkat", autoWalkAt);
  eng::Args::ReadFloat("-autojump", autoJumpAt);
  eng::Args::ReadInt("-autoaction", action);
  if (eng::Args::ReadFloat("-camside", cameraSide)) camSideLocked = true;
}

void PlayerController::OnStart() { StartRoutine(ScaleModel()); }

eng::Routine PlayerController::ScaleModel() {
  eng::Animator* a = animator.get();
  if (!a || !a->isHuman()) co_return;
  // Let the model's first poses and scale settle.
  co_await eng::NextFrame{};
  co_await eng::NextFrame{};
  a = animator.get();
  if (!a) co_return;
  eng::Transform* head = a->GetBoneTransform(eng::HumanBone::Head);
  if (!head) co_return;
  eng::Transform& model = a->transform();
  const float modelHeight = head->position().y - transform().position().y + 0.11f * model.lossyScale().y;
  if (!(modelHeight > 1e-3f)) {
    eng::Log::Warning("[PlayerController] the model's head is not above its feet; keeping its scale");
    co_return;
  }
  const float factor = targetHeight / modelHeight;
  model.SetLocalScale(model.localScale() * factor);
  char line[160];
  std::snprintf(line, sizeof line, "[PlayerController] model height %.2f m, scaled x%.2f to %.2f m",
                static_cast<double>(modelHeight), static_cast<double>(factor), static_cast<double>(targetHeight));
  eng::Log::Info(line);
}

void PlayerController::OnUpdate() {
  eng::CharacterController* ctrl = cc.get();
  if (!ctrl) {
    if (!warnedNoController_) {
      warnedNoController_ = true;
      eng::Log::Error("[PlayerController] '" + object().name() + "' has no CharacterController; it cannot move");
    }
    return;
  }
  const float now = eng::Time::time();
  const float sceneTime = eng::Time::timeSinceLevelLoad();
  const float dt = eng::Time::deltaTime();

  // 1. Devices.
  Vec2 move(0.0f);
  bool run = false, jump = false, sneakFlip = false;
  bool keyboardDirection = false;
  if (Input::keyboardPresent()) {
    move.x = static_cast<float>((Input::GetKey(Key::D) || Input::GetKey(Key::Right)) -
                                (Input::GetKey(Key::A) || Input::GetKey(Key::Left)));
    move.y = static_cast<float>((Input::GetKey(Key::W) || Input::GetKey(Key::Up)) -
                                (Input::GetKey(Key::S) || Input::GetKey(Key::Down)));
    keyboardDirection = SqrLength(move) >= 1e-10f;
    run = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    jump = Input::GetKeyDown(Key::Space);
    sneakFlip = Input::GetKeyDown(Key::C);
    for (int id = 1; id <= 8; ++id) {
      if (Input::GetKeyDown(static_cast<Key>(static_cast<int>(Key::Alpha0) + id))) {
        action = id;
        oneShotReset = id == 7 ? now + 0.5f : -1.0f;
      }
    }
  }
  bool padDirection = false;
  if (!keyboardDirection && Input::gamepadPresent()) {
    move = Input::leftStick();
    padDirection = SqrLength(move) >= 1e-10f;
    run = run || Input::GetPadButton(eng::PadButton::LeftStick) || Input::rightTrigger() > 0.5f;
    jump = jump || Input::GetPadButtonDown(eng::PadButton::South);
  }
  const TouchFrame touch = Touch();
  if (touch.active) {
    if (!keyboardDirection && !padDirection) move = touch.move;
    run = run || touch.run;
    jump = jump || touch.jump;
    if (touch.sneak) sneakFlip = !sneakFlip;  // a key flip and a touch flip cancel
  }
  if (sneakFlip) sneaking = !sneaking;

  // 2. Scripted input of unattended runs.
  if (sceneTime < autoWalkUntil) {
    run = true;
    move = Vec2(0.0f, 1.0f);
  }
  if (autoWalkAt > 0.0f && autoWalkAt < sceneTime && sceneTime < autoWalkAt + 0.4f) move = Vec2(0.0f, 1.0f);
  if (autoJumpAt > 0.0f && sceneTime > autoJumpAt) {
    autoJumpAt = -1.0f;
    jump = true;
  }

  // 3-4. A diagonal is no faster than straight ahead.
  if (SqrLength(move) > 1.0f) move = glm::normalize(move);
  const bool wantsToMove = SqrLength(move) > 0.01f || jump;

  // 5. An action in progress owns the player.
  if (Busy()) {
    PerformStep(wantsToMove);
    return;
  }

  // 6. Moving or jumping ends a shown action; a one-shot ends by itself.
  if (wantsToMove) action = 0;
  if (oneShotReset > 0.0f && now > oneShotReset) {
    action = 0;
    oneShotReset = -1.0f;
  }

  // 7. Camera-relative basis on the ground plane.
  Vec3 forward(0.0f, 0.0f, 1.0f);
  if (eng::SceneObject* rig = cameraRig.get()) forward = FlatDirection(rig->transform().forward());
  const Vec3 right = glm::cross(kUp, forward);

  // 8-9. Wanted and smoothed horizontal velocity.
  const float targetSpeed = sneaking ? sneakSpeed : (run ? runSpeed : walkSpeed);
  const Vec3 desired = (forward * move.y + right * move.x) * targetSpeed;
  Vec3 h;
  if (now < slideOffUntil) {
    h = slideOff;
  } else {
    h = eng::Lerp(Vec3(velocity.x, 0.0f, velocity.z), desired, eng::Smooth(10.0f, dt));
  }
  velocity.x = h.x;
  velocity.z = h.z;

  // 10. A vault moves the player by itself.
  if (vaultT >= 0.0f) {
    UpdateVault();
    return;
  }

  // 11. Ground contact of the previous move, and the jump.
  if (ctrl->isGrounded()) {
    lastGrounded = now;
    velocity.y = -2.0f;
    if (jump && now >= slideOffUntil && !TryVault(h)) {
      lastGrounded = -1.0f;
      velocity.y = jumpSpeed;
    }
  }

  // 12. Gravity and the move.
  velocity.y += gravity * dt;
  const bool wasGrounded = ctrl->isGrounded();
  const Vec3 start = transform().position();
  ctrl->Move(velocity * dt);
  const Vec3 pos = transform().position();

  // 13. Standing on a blocker (furniture, guard walls) pushes the player off it.
  if (ctrl->isGrounded() && now >= slideOffUntil) {
    const float r = ctrl->radius();
    eng::RaycastHit hit;
    if (eng::Physics::SphereCast(pos + kUp * (r + 0.1f), 0.9f * r, -kUp, hit, 0.25f, BlockerMask) && hit.collider)
      PushOffFrom(hit.collider->bounds().center);
  }

  // 14. Landing and the height of a fall.
  const float foot = pos.y;
  if (ctrl->isGrounded()) {
    if (!wasGrounded && fallTop - foot > 4.5f) StartRoutine(Knocked(fallTop - foot));
    fallTop = foot;
  } else {
    fallTop = std::max(fallTop, foot);
  }

  // 15. Measured speed; a blocked player keeps no stored speed.
  const Vec3 moved(pos.x - start.x, 0.0f, pos.z - start.z);
  const float measured = dt > 0.0f ? eng::Length(moved) / dt : 0.0f;
  const float planned = eng::Length(h);
  speed_ = std::min(planned, measured);
  if (measured < 0.5f * planned) {
    const Vec3 actual = moved / std::max(dt, 1e-4f);
    velocity.x = actual.x;
    velocity.z = actual.z;
  }

  // 16. Turn towards the direction of travel.
  if (speed_ > 0.2f) {
    const Vec3 dir = FlatDirection(h);
    const eng::Quat target = eng::LookRotation(dir, kUp);
    transform().SetRotation(eng::Slerp(transform().rotation(), target, 1.0f - eng::fm::Exp(-turnSpeed * dt)));
  }

  // 17. Animation.
  if (eng::Animator* a = animator.get()) {
    const float shown = sneaking ? speed_ / sneakSpeed * 1.6f : speed_;
    a->SetFloat(SpeedId, shown, 0.08f, dt);
    a->SetBool(GroundedId, now - lastGrounded < 0.15f);
    a->SetBool(SneakId, sneaking && speed_ > 0.1f);
    a->SetInteger(ActionId, action);
    if (action != 0) a->speed = 1.0f;
    else a->speed = speed_ > 5.5f ? std::min(speed_ / 5.5f, 2.2f) : 1.0f;
  } else {
    AnimateLimbs();
  }
}

void PlayerController::AnimateLimbs() {
  const float dt = eng::Time::deltaTime();
  phase += dt * (speed_ > 4.0f ? 11.0f : 7.0f);
  float swing = -25.0f;  // in the air: both arms and legs held forward
  bool air = true;
  if (eng::Time::time() - lastGrounded < 0.15f) {
    air = false;
    swing = (speed_ > 4.0f ? 45.0f : 28.0f) * eng::Clamp01(speed_ / 3.0f) * eng::fm::Sin(phase);
  }
  for (const auto& limb : leftLimbs)
    if (eng::SceneObject* o = limb.get()) o->transform().SetLocalRotation(eng::AngleAxis(swing, Vec3(1, 0, 0)));
  for (const auto& limb : rightLimbs)
    if (eng::SceneObject* o = limb.get())
      o->transform().SetLocalRotation(eng::AngleAxis(air ? swing : -swing, Vec3(1, 0, 0)));
}

void PlayerController::PushOffFrom(Vec3 blockerCentre) {
  Vec3 away = transform().position() - blockerCentre;
  away.y = 0.0f;
  if (away.x * away.x + away.z * away.z < 1e-4f) away = -transform().forward();
  slideOff = FlatDirection(away) * 2.4f;
  slideOffUntil = eng::Time::time() + 0.3f;
}

void PlayerController::OnControllerHit(const eng::ControllerHit& hit) {
  eng::SceneObject* other = hit.other;
  if (!other) return;
  if (logHits && eng::Time::frameCount() % 10 == 0) {
    char normal[96];
    // Rounded first, so a tiny negative component reads "0.00", not "-0.00".
    auto r2 = [](float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0 + 0.0; };
    std::snprintf(normal, sizeof normal, "(%.2f, %.2f, %.2f)", r2(hit.normal.x), r2(hit.normal.y), r2(hit.normal.z));
    eng::Log::Info("[Hit] " + other->name() + " layer " + std::to_string(other->layer()) + " normal " + normal +
                   " parent " + (other->parent() ? other->parent()->name() : std::string()));
  }
  // Touching a blocker at foot level pushes the player away from it.
  if (!Busy() && other->layer() == 6 && hit.collider) {
    const float r = cc ? cc->radius() : 0.0f;
    if (hit.point.y <= transform().position().y + r) PushOffFrom(hit.collider->bounds().center);
  }
}

// ---------------------------------------------------------------- hand-over points

bool PlayerController::TryVault(Vec3 /*moving*/) {
  // Vaulting over waist-high obstacles is not part of this build yet: a jump
  // on the ground is always a plain jump.
  return false;
}

void PlayerController::UpdateVault() {
  const float dt = eng::Time::deltaTime();
  vaultT += dt / 0.45f;
  const float t = eng::Clamp01(vaultT);
  const float y1 = vaultFrom.y + (vaultPeak - vaultFrom.y) * eng::Clamp01(eng::fm::Sin(t * 90.0f * eng::kDeg2Rad));
  const float y = y1 + std::min(t * t, 1.0f) * (vaultTo.y - y1);
  Vec3 p = vaultFrom + (vaultTo - vaultFrom) * t;
  p.y = y;
  transform().SetPosition(p);
  if (eng::Animator* a = animator.get()) {
    a->SetBool(GroundedId, false);
    a->SetFloat(SpeedId, 3.0f);
  }
  if (t >= 1.0f) {
    vaultT = -1.0f;
    if (cc) cc->SetEnabled(true);
    const Vec3 d = eng::Length(vaultTo - vaultFrom) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(vaultTo - vaultFrom);
    velocity = Vec3(2.5f * d.x, 0.0f, 2.5f * d.z);
  }
}

eng::Routine PlayerController::Knocked(float drop) {
  // Down on the ground: no frame step, no speed, the sit-low pose.
  SetEnabled(false);
  speed_ = 0.0f;
  velocity = Vec3(0.0f);
  if (eng::Animator* a = animator.get()) {
    a->SetFloat(SpeedId, 0.0f);
    a->SetInteger(ActionId, 5);
  }
  const bool hard = drop > 8.0f;
  // The first-aid toast, the fades and the fee come with the HUD and the
  // wallet; until then the knock-down keeps its timing.
  co_await eng::WaitSeconds{0.25f};
  co_await eng::WaitSeconds{hard ? 1.2f : 0.4f};
  if (eng::Animator* a = animator.get()) a->SetInteger(ActionId, 0);
  co_await eng::WaitSeconds{0.6f};
  SetEnabled(true);
  lastGrounded = eng::Time::time();
}

void PlayerController::PerformStep(bool /*wantsToMove*/) {
  // Nothing hands the player an action in this build yet (anchor is never
  // set), so there is no perform phase to run.
}

void PlayerController::ApplyHandIK() {
  // No hand, foot or look targets yet: the animated pose stands as it is.
}

}  // namespace tavro
