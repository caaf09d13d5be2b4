// PlayerController: class set-up, start, the frame step and free locomotion.
#include "game/player/PlayerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/kit/VectorText.h"
#include "game/touch/TouchInput.h"

namespace tavro {

using eng::Input;
using eng::Key;
using eng::Vec2;
using eng::Vec3;

namespace {

using eng::kUp;
constexpr float kGroundedFor = 0.15f;  // s after the last contact that still counts as grounded
constexpr float kOneShotFor = 0.5f;    // s a one-shot action shows
constexpr float kVoidDepth = 1000.0f;  // m below the feet that are looked through for a floor
constexpr float kVoidFor = 0.5f;       // s of falling over nothing before the player is put back


// Horizontal part of v, normalised; zero when too short to have a direction.
Vec3 FlatDirection(Vec3 v) {
  v.y = 0.0f;
  return eng::Length(v) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(v);
}

float SqrLength(Vec2 v) { return v.x * v.x + v.y * v.y; }

// Reads switch `name` as a float into `out`; a missing or unparsable value leaves it.
void ReadTime(const char* name, std::optional<float>& out) {
  float v = 0.0f;
  if (eng::Args::ReadFloat(name, v)) out = v;
}

}  // namespace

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

bool PlayerController::Grounded() const {
  return locomotion.lastGrounded && eng::Time::time() - *locomotion.lastGrounded < kGroundedFor;
}

bool PlayerController::Busy() const { return performance && performance->anchor; }

// ---------------------------------------------------------------- locomotion's own

void Locomotion::Still(float now) {
  speed = 0.0f;
  velocity = Vec3(0.0f);
  lastGrounded = now;
}

void Locomotion::Halt() {
  velocity = Vec3(0.0f);
  sneaking = false;
}

void Locomotion::TakeOff(float peak) {
  lastGrounded.reset();
  fallTop = peak;
}

void Locomotion::RunOn(Vec3 v) { velocity = v; }

float Locomotion::FallSpeed(bool grounded, float gravity, float dt) {
  velocity.y = grounded ? -2.0f : velocity.y + gravity * dt;
  return velocity.y;
}

void Locomotion::ShowSpeed(float v) { speed = v; }

void PlayerController::StartAction(Action a) {
  action = a;
  if (a == Action::OneShot) oneShotReset = eng::Time::time() + kOneShotFor;
  else oneShotReset.reset();
}

void PlayerController::OnCreate() {
  ClassSetUp();
  cc = object().GetComponent<eng::CharacterController>();
  locomotion.lastStood = transform().position();  // the scene's start
  if (!animator) animator = object().GetComponentInChildren<eng::Animator>();
  if (eng::Animator* a = animator.get()) {
    IKRelay* relay = a->object().AddComponent<IKRelay>();
    relay->player = this;
  }

  // Each switch takes the next argument as its value; values that do not parse
  // leave the field as it was.
  ReadTime("-autowalk", scripted.walkUntil);
  ReadTime("-autowalkat", scripted.walkAt);
  ReadTime("-autojump", scripted.jumpAt);
  int shown = 0;
  if (eng::Args::ReadInt("-autoaction", shown)) action = static_cast<Action>(shown);
  if (eng::Args::ReadFloat("-camside", cameraSide)) camSideLocked = true;
}

void PlayerController::OnStart() {
  // The player starts standing where the scene put him: without this the
  // first frames, before the controller's first move has reported ground,
  // count as a fall, and the model shows the airborne pose for a moment
  // (long at a few frames a second, and in any scene loaded later in a run).
  locomotion.lastGrounded = eng::Time::time();
  StartRoutine(ScaleModel());
}

eng::Routine PlayerController::ScaleModel() {
  eng::Animator* a = animator.get();
  if (!a || !a->isHuman()) co_return;
  // The model is measured as it stands, whatever it shows at start (a seat's
  // pose, say): the bones from the animator's object down to the head are
  // taken now, in the pose the model was made in, before any clip moves them.
  std::vector<eng::Mat4> restChain;
  for (eng::Transform* t = a->GetBoneTransform(eng::HumanBone::Head); t && t != &a->transform(); t = t->parent())
    restChain.insert(restChain.begin(), eng::TRS(t->localPosition(), t->localRotation(), t->localScale()));
  if (restChain.empty()) co_return;
  // Let the model's placement and scale settle.
  co_await eng::NextFrame{};
  co_await eng::NextFrame{};
  a = animator.get();
  if (!a) co_return;
  eng::Transform& model = a->transform();
  eng::Mat4 headAtRest = model.localToWorld();
  for (const eng::Mat4& local : restChain) headAtRest = headAtRest * local;
  const float modelHeight = headAtRest[3].y - transform().position().y + 0.11f * model.lossyScale().y;
  if (!(modelHeight > 1e-3f)) {
    eng::Log::Warning("[PlayerController] the model's head is not above its feet; keeping its scale");
    co_return;
  }
  const float target = settings.targetHeight;
  const float factor = target / modelHeight;
  model.SetLocalScale(model.localScale() * factor);
  char line[160];
  std::snprintf(line, sizeof line, "[PlayerController] model height %.2f m, scaled x%.2f to %.2f m",
                static_cast<double>(modelHeight), static_cast<double>(factor), static_cast<double>(target));
  eng::Log::Info(line);
}

// ---------------------------------------------------------------- the frame step

void PlayerController::OnUpdate() {
  if (!cc) {
    if (!warnedNoController_) {
      warnedNoController_ = true;
      eng::Log::Error("[PlayerController] '" + object().name() + "' has no CharacterController; it cannot move");
    }
    return;
  }
  PlayerInput in = ReadDevices();
  ApplyScripted(in);
  if (SqrLength(in.move) > 1.0f) in.move = glm::normalize(in.move);  // a diagonal is no faster

  // An action in progress owns the player.
  if (performance && !Busy()) LoseSpot();
  if (Busy()) {
    UpdatePerform(in.WantsToMove());
    return;
  }

  // Moving or jumping ends a shown action; a one-shot ends by itself.
  const float now = eng::Time::time();
  if (in.WantsToMove()) action = Action::None;
  if (oneShotReset && now > *oneShotReset) {
    action = Action::None;
    oneShotReset.reset();
  }

  if (Locomote(in)) Animate();
}

PlayerInput PlayerController::ReadDevices() {
  PlayerInput in;
  bool sneakFlip = false;
  bool keyboardDirection = false;
  if (Input::keyboardPresent()) {
    in.move.x = static_cast<float>((Input::GetKey(Key::D) || Input::GetKey(Key::Right)) -
                                   (Input::GetKey(Key::A) || Input::GetKey(Key::Left)));
    in.move.y = static_cast<float>((Input::GetKey(Key::W) || Input::GetKey(Key::Up)) -
                                   (Input::GetKey(Key::S) || Input::GetKey(Key::Down)));
    keyboardDirection = SqrLength(in.move) >= 1e-10f;
    in.run = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    in.jump = Input::GetKeyDown(Key::Space);
    sneakFlip = Input::GetKeyDown(Key::C);
    // Digits 1 to 8 show their action; examined in order, so the highest pressed wins.
    for (int id = Id(Action::Knock); id <= Id(Action::InPlace); ++id)
      if (Input::GetKeyDown(static_cast<Key>(static_cast<int>(Key::Alpha0) + id))) StartAction(static_cast<Action>(id));
  }
  bool padDirection = false;
  if (!keyboardDirection && Input::gamepadPresent()) {
    in.move = Input::leftStick();
    padDirection = SqrLength(in.move) >= 1e-10f;
    in.run = in.run || Input::GetPadButton(eng::PadButton::LeftStick) || Input::rightTrigger() > 0.5f;
    in.jump = in.jump || Input::GetPadButtonDown(eng::PadButton::South);
  }
  if (TouchInput::Active) {
    if (!keyboardDirection && !padDirection) in.move = TouchInput::Move;
    in.run = in.run || TouchInput::Run;
    in.jump = in.jump || TouchInput::Jump;
    if (TouchInput::Sneak) sneakFlip = !sneakFlip;  // a key flip and a touch flip cancel
  }
  if (sneakFlip) locomotion.sneaking = !locomotion.sneaking;
  return in;
}

void PlayerController::ApplyScripted(PlayerInput& in) {
  const float t = eng::Time::timeSinceLevelLoad();
  if (scripted.walkUntil && t < *scripted.walkUntil) {
    in.run = true;
    in.move = Vec2(0.0f, 1.0f);
  }
  if (scripted.walkAt && *scripted.walkAt > 0.0f && *scripted.walkAt < t && t < *scripted.walkAt + 0.4f)
    in.move = Vec2(0.0f, 1.0f);
  if (scripted.jumpAt && *scripted.jumpAt > 0.0f && t > *scripted.jumpAt) {
    scripted.jumpAt.reset();
    in.jump = true;
  }
}

bool PlayerController::Locomote(const PlayerInput& in) {
  eng::CharacterController* ctrl = cc.get();
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();

  // Camera-relative basis on the ground plane.
  Vec3 forward(0.0f, 0.0f, 1.0f);
  if (eng::SceneObject* rig = cameraRig.get()) forward = FlatDirection(rig->transform().forward());
  const Vec3 right = glm::cross(kUp, forward);

  // Wanted and smoothed horizontal velocity; a push-off overrides the input.
  const PlayerSettings& s = settings;
  const float targetSpeed = locomotion.sneaking ? s.sneakSpeed : (in.run ? s.runSpeed : s.walkSpeed);
  const Vec3 desired = (forward * in.move.y + right * in.move.x) * targetSpeed;
  const Vec3 h = now < locomotion.slideOffUntil ? locomotion.slideOff
                                     : eng::Lerp(Vec3(locomotion.velocity.x, 0.0f, locomotion.velocity.z), desired, eng::Smooth(10.0f, dt));
  locomotion.velocity.x = h.x;
  locomotion.velocity.z = h.z;

  // A vault moves the player by itself.
  if (vault) {
    UpdateVault();
    return false;
  }

  // Ground contact of the previous move, and the jump.
  if (ctrl->isGrounded()) {
    locomotion.lastGrounded = now;
    locomotion.velocity.y = -2.0f;
    if (in.jump && now >= locomotion.slideOffUntil && !TryVault(h)) {
      locomotion.lastGrounded.reset();
      locomotion.velocity.y = s.jumpSpeed;
    }
  }

  // Gravity and the move.
  locomotion.velocity.y += s.gravity * dt;
  const bool wasGrounded = ctrl->isGrounded();
  const Vec3 start = transform().position();
  ctrl->Move(locomotion.velocity * dt);
  const Vec3 pos = transform().position();

  // Standing on a blocker (furniture, guard walls) pushes the player off it.
  if (ctrl->isGrounded() && now >= locomotion.slideOffUntil) {
    const float r = ctrl->radius();
    eng::RaycastHit hit;
    if (eng::Physics::SphereCast(pos + kUp * (r + 0.1f), 0.9f * r, -kUp, hit, 0.25f, Mask::Blockers) && hit.collider)
      PushOffFrom(hit.collider->bounds().center);
  }

  // Landing and the height of a fall.
  const float foot = pos.y;
  if (ctrl->isGrounded()) {
    if (!wasGrounded && locomotion.fallTop - foot > 4.5f) StartRoutine(Knocked(locomotion.fallTop - foot));
    locomotion.fallTop = foot;
  } else {
    locomotion.fallTop = std::max(locomotion.fallTop, foot);
  }

  // Falling with nothing at all below (out of the world, or through its
  // floor) would go on for ever: back to where the player last stood.
  if (ctrl->isGrounded()) {
    locomotion.lastStood = pos;
    locomotion.voidSince.reset();
  } else if (eng::Physics::Raycast(pos + kUp * 0.1f, -kUp, kVoidDepth, Mask::World)) {
    locomotion.voidSince.reset();
  } else if (!locomotion.voidSince) {
    locomotion.voidSince = now;
  } else if (now - *locomotion.voidSince > kVoidFor) {
    const Vec3 back = locomotion.lastStood.value_or(pos);
    eng::Log::Warning("[PlayerController] fell out of the world at " + VectorText(pos) + "; put back at " +
                      VectorText(back));
    locomotion.voidSince.reset();
    Warp(back, transform().eulerAngles().y);
    return false;
  }

  // Measured speed; a blocked player keeps no stored speed.
  const Vec3 moved(pos.x - start.x, 0.0f, pos.z - start.z);
  const float measured = dt > 0.0f ? eng::Length(moved) / dt : 0.0f;
  const float planned = eng::Length(h);
  locomotion.speed = std::min(planned, measured);
  if (measured < 0.5f * planned) {
    const Vec3 actual = moved / std::max(dt, 1e-4f);
    locomotion.velocity.x = actual.x;
    locomotion.velocity.z = actual.z;
  }

  // Turn towards the direction of travel.
  if (locomotion.speed > 0.2f) {
    const eng::Quat target = eng::LookRotation(FlatDirection(h), kUp);
    transform().SetRotation(eng::Slerp(transform().rotation(), target, 1.0f - eng::fm::Exp(-s.turnSpeed * dt)));
  }
  return true;
}

void PlayerController::Animate() {
  eng::Animator* a = animator.get();
  if (!a) {
    AnimateLimbs();
    return;
  }
  const float dt = eng::Time::deltaTime();
  const float shown = locomotion.sneaking ? locomotion.speed / settings.sneakSpeed * 1.6f : locomotion.speed;
  a->SetFloat(SpeedId, shown, 0.08f, dt);
  a->SetBool(GroundedId, Grounded());
  a->SetBool(SneakId, locomotion.sneaking && locomotion.speed > 0.1f);
  a->SetInteger(ActionId, Id(action));
  if (action != Action::None) a->speed = 1.0f;
  else a->speed = locomotion.speed > 5.5f ? std::min(locomotion.speed / 5.5f, 2.2f) : 1.0f;
}

void PlayerController::AnimateLimbs() {
  const float dt = eng::Time::deltaTime();
  locomotion.limbPhase += dt * (locomotion.speed > 4.0f ? 11.0f : 7.0f);
  float swing = -25.0f;  // in the air: both arms and legs held forward
  const bool air = !Grounded();
  if (!air) swing = (locomotion.speed > 4.0f ? 45.0f : 28.0f) * eng::Clamp01(locomotion.speed / 3.0f) * eng::fm::Sin(locomotion.limbPhase);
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
  locomotion.slideOff = FlatDirection(away) * 2.4f;
  locomotion.slideOffUntil = eng::Time::time() + 0.3f;
}

}  // namespace tavro
