// PlayerController: perform actions. Perform walks the player to a spot along
// a local path; the perform step turns, sits down or acts there and steps
// away again; the probes find where to stand and whether the way is clear.
//
// While busy the character controller is on for the walking part of the
// approach and off from the first slide, the arrival or the leaving until the
// player is free again: the slides place the player themselves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "game/hud/Hud.h"
#include "game/kit/VectorText.h"
#include "game/player/LocalPath.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::Vec3;

namespace {

using eng::kUp;
constexpr float kSitClipWait = 0.3f;    // s turning on the entry point before sitting down
constexpr float kSitSlide = 0.55f;      // s of the clip-less slide onto the seat
constexpr float kSettle = 0.25f;        // s settling onto the seat after the sit-down clip
constexpr float kLeaveSlide = 0.4f;     // s of the slide away from the spot
constexpr float kClipGiveUp = 4.0f;     // s after which a transition clip counts as done
constexpr float kStall = 0.8f;          // s without kProgress of progress that count as stuck
constexpr float kProgress = 0.1f;       // m the way left must shrink by to count as progress
constexpr float kSlideReach = 0.9f;     // m within which the goal may be slid to
constexpr float kWalkMoveTime = 1.0f / 30.0f;  // s of walking the longest single move of an approach covers
constexpr const char* kCantReachToast = "Wahan se nahi pahunch sakte. Ghoom ke jaao.";

using eng::Smoothstep;

float FlatDistance(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Returns a zero vector when v is vertical or nearly zero, so a caller that needs a heading has to
// check for it, as Arrive does.
Vec3 FlatDirection(Vec3 v) {
  v.y = 0.0f;
  return eng::Length(v) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(v);
}

}  // namespace

const char* PhaseName(PerformPhase p) {
  switch (p) {
    case PerformPhase::Approach: return "Approach";
    case PerformPhase::SitDown: return "SitDown";
    case PerformPhase::Act: return "Act";
    case PerformPhase::Leave: return "Leave";
  }
  return "?";
}

// ---------------------------------------------------------------- probes

float PlayerController::FloorAt(Vec3 p, float above, float fallback) {
  // The ray starts `above` over p and is 1.5 m longer than that, so it reaches 1.5 m below p
  // whatever `above` is. `above` therefore sets only how much higher than p a floor may lie: 0.35
  // gives a 1.85 m ray. With no hit the caller's fallback stands.
  eng::RaycastHit hit;
  if (eng::Physics::Raycast(p + kUp * above, -kUp, hit, above + 1.5f, Mask::World)) return hit.point.y;
  return fallback;
}

Vec3 PlayerController::StandPoint(const eng::SceneObject& spot, Action id) {
  Vec3 p = spot.transform().position();
  // A seated action keeps the spot's own height, since the spot marks the seat; other actions are
  // put on the floor near it.
  if (!IsSeated(id)) p.y = FloorAt(p, 0.35f, p.y);
  return p;
}

Vec3 PlayerController::EntryPoint(const eng::SceneObject& spot) {
  const Vec3 a = spot.transform().position();
  // 0.55 m out along the way the seat faces. The floor is probed from 0.6 m up, and the seat's own
  // height stands in when none is found.
  const Vec3 p = a + FlatDirection(spot.transform().forward()) * 0.55f;
  return Vec3(p.x, FloorAt(p, 0.6f, a.y), p.z);
}

bool PlayerController::Free(Vec3 feet) const {
  // The capsule is 5% slimmer than the player, so brushing a wall does not count, and its bottom
  // hangs 0.08 m over the feet, so the floor does not count either. With the fallback size (0.28,
  // 1.7) the sphere centres sit at 0.346 and 1.434 m.
  const float r = 0.95f * Radius();
  return !eng::Physics::CheckCapsule(feet + kUp * (r + 0.08f), feet + kUp * (Height() - r), r, Mask::Solid);
}

bool PlayerController::SweepClear(Vec3 a, Vec3 b) const { return SweepClear(a, b, 0.4f); }

// Sweeps only horizontally, at the height of a; the height of b is ignored. `lift` is the gap
// between the feet and the capsule's bottom, so whatever is lower than that is passed over.
bool PlayerController::SweepClear(Vec3 a, Vec3 b, float lift) const {
  const float d = FlatDistance(a, b);
  // Also keeps a zero direction out of the cast below.
  if (d < 0.001f) return true;
  const float r = 0.8f * Radius();
  const Vec3 low = a + kUp * (r + lift);
  // A large lift could put the upper centre below the lower one; the max lets the capsule shrink
  // to a sphere instead.
  const Vec3 high = a + kUp * std::max(Height() - r, r + lift);
  eng::RaycastHit hit;
  return !eng::Physics::CapsuleCast(low, high, r, FlatDirection(b - a), hit, d, Mask::World);
}

bool PlayerController::SeatSweepClear(Vec3 a, Vec3 b, float seatY) const {
  constexpr float kSeatedHips = 0.5f;  // m of the seated hips over the anchor
  // Lifts the sweep to hip height so that the seat itself does not block the way onto it. From
  // feet at 0 to a seat at 0.5 the lift is 1.0 m; for low seats it stays at the usual 0.4 m.
  return SweepClear(a, b, std::max(0.4f, seatY + kSeatedHips - a.y));
}

Vec3 PlayerController::SeatEntry(const eng::SceneObject& spot) const {
  const Vec3 usual = EntryPoint(spot);
  if (Free(usual)) return usual;
  const Vec3 a = spot.transform().position();
  const Vec3 f = FlatDirection(spot.transform().forward());
  // Nine tries, 0.6 to 1.0 m in steps of 0.05; the small margin keeps rounding from losing the
  // last one.
  for (float d = 0.6f; d <= 1.0f + 1e-4f; d += 0.05f) {
    const Vec3 p = a + f * d;
    const Vec3 feet(p.x, FloorAt(p, 0.6f, a.y), p.z);
    if (Free(feet) && LocalPath::Clear(feet, Radius(), Height())) return feet;
  }
  // Nothing was free: the usual point is handed back all the same, and the route search in Perform
  // decides whether it can be reached.
  return usual;
}

float PlayerController::Radius() const { return cc ? cc->radius() : 0.28f; }
float PlayerController::Height() const { return cc ? cc->height() : 1.7f; }

float PlayerController::WayLeft(Vec3 from) const {
  if (performance->path.empty()) return 0.0f;
  float left = FlatDistance(from, performance->path.front());
  for (size_t i = 1; i < performance->path.size(); ++i) left += FlatDistance(performance->path[i - 1], performance->path[i]);
  return left;
}

void PlayerController::SetControllerOn(bool on) {
  if (eng::CharacterController* c = cc.get(); c && c->enabled() != on) c->SetEnabled(on);
}

// ---------------------------------------------------------------- Perform

void PlayerController::Perform(Action id, eng::SceneObject* spot, float duration, ActionDone done) {
  Perform(id, spot, duration, HandProp{}, 0.0f, std::move(done));
}

void PlayerController::Perform(Action id, eng::SceneObject* spot, float duration, const HandProp& handProp,
                               float handPropHeight, ActionDone done) {
  ++performSerial_;
  if (!spot) {
    eng::Log::Warning("[PlayerController] Perform without a spot; nothing to do");
    if (done) done();
    return;
  }
  DropHeld();
  performance.emplace();
  Performance& f = *performance;
  f.anchor = spot;
  f.done = std::move(done);
  f.prop = handProp;
  f.openEnded = duration <= 0.0f;
  f.duration = std::max(duration, 0.6f);
  f.propHeight = handPropHeight;
  f.pending = id;
  action = Action::None;
  oneShotReset.reset();
  locomotion.Halt();
  EndVault();  // the action takes over from a vault in flight
  if (eng::Animator* a = animator.get()) {
    a->SetBool(SneakId, false);
    a->speed = 1.0f;
  }

  f.backIn = id == Action::Sit;
  f.entry = f.backIn ? SeatEntry(*spot) : StandPoint(*spot, id);
  const Vec3 pos = transform().position();
  eng::CharacterController* ctrl = cc.get();
  if (ctrl && !ctrl->enabled() && Free(pos)) ctrl->SetEnabled(true);

  // The route: walked to its end, then slid the last bit when it stops short.
  const Vec3 from(pos.x, FloorAt(pos, 0.2f, pos.y), pos.z);
  bool reached = false;
  std::optional<std::vector<Vec3>> route;
  if (ctrl && ctrl->enabled()) route = LocalPath::Find(from, f.entry, Radius(), Height(), reached);
  if (route && !route->empty()) {
    f.path = std::move(*route);
    if (!reached) {
      const Vec3 last = f.path.back();
      if (FlatDistance(last, f.entry) > kSlideReach || !LocalPath::LineClear(last + kUp, f.entry + kUp)) {
        CantReach(CantReachCode::RouteEndsShort);
        return;
      }
      f.walkLeft = static_cast<int>(f.path.size());
      f.path.push_back(f.entry);
    }
  } else if (FlatDistance(pos, f.entry) < 0.6f && LocalPath::LineClear(pos + kUp, f.entry + kUp)) {
    f.walkLeft = 0;
    f.path = {f.entry};
  } else {
    CantReach(CantReachCode::NoRoute);
    return;
  }
  for (Vec3& p : f.path) p.y = FloorAt(p, 0.35f, p.y);

  const float now = eng::Time::time();
  f.phaseStart = f.progressAt = now;
  f.approachFrom = pos;
  f.progressLeft = WayLeft(pos);
}

void PlayerController::Warp(Vec3 feet, float yaw) {
  ++performSerial_;
  DropHeld();
  performance.reset();  // its completion dropped unrun
  action = Action::None;
  EndVault();  // a vault in flight would carry the player back along its arc
  SetControllerOn(false);
  transform().SetPositionAndRotation(feet + kUp * 0.02f, eng::Euler(0.0f, yaw, 0.0f));
  SetControllerOn(true);
  locomotion.Still(eng::Time::time());
  if (eng::Animator* a = animator.get()) {
    a->SetInteger(ActionId, Id(Action::None));
    a->SetFloat(SpeedId, 0.0f);
  }
}

void PlayerController::SetPerformAction(Action id) {
  // Changes the current action but not pendingAction, so a change made during the approach is
  // overwritten when BeginAct runs.
  if (Busy()) action = id;
}

// ---------------------------------------------------------------- the perform step

void PlayerController::UpdatePerform(bool wantsToMove) {
  if (eng::Animator* a = animator.get()) a->SetBool(GroundedId, true);
  switch (performance->phase) {
    case PerformPhase::Approach: StepApproach(wantsToMove); break;
    case PerformPhase::SitDown: StepSitDown(); break;
    case PerformPhase::Act: StepAct(wantsToMove); break;
    case PerformPhase::Leave: StepLeave(); break;
  }
}

void PlayerController::StepApproach(bool wantsToMove) {
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();
  // Moving gives up on a seat (not on a paid, timed action).
  if (performance->openEnded && wantsToMove && now > performance->phaseStart + 0.3f) {
    BeginLeave();
    return;
  }
  if (performance->path.empty()) {
    Arrive();
    return;
  }
  eng::CharacterController* ctrl = cc.get();
  const Vec3 pos = transform().position();
  const Vec3 target = performance->path.front();
  const float d = FlatDistance(pos, target);
  const float speed = settings.walkSpeed * 1.1f;
  const bool walking = (!performance->walkLeft || *performance->walkLeft >= 1) && ctrl && ctrl->enabled();

  // A waypoint reached: on to the next one.
  if (walking ? d < 0.12f : (d < speed * dt || d <= 1e-5f)) {
    if (!walking) transform().SetPosition(target);
    performance->path.erase(performance->path.begin());
    if (performance->walkLeft && *performance->walkLeft > 0) --*performance->walkLeft;
    if (performance->path.empty()) Arrive();
    return;
  }

  const Vec3 dir((target.x - pos.x) / d, 0.0f, (target.z - pos.z) / d);
  const eng::Quat facing =
      eng::Slerp(transform().rotation(), eng::LookRotation(dir, kUp), 1.0f - eng::fm::Exp(-12.0f * dt));
  if (walking) {
    // A long frame walks in short moves, each one grounded afresh, so a leg
    // keeps to the floor it runs along: one long move could carry the player
    // clear of a narrow floor's edge and drop him to the one below.
    const int moves = std::max(1, static_cast<int>(std::ceil(dt / kWalkMoveTime)));
    const float mdt = dt / static_cast<float>(moves);
    for (int i = 0; i < moves; ++i) {
      const Vec3 p = transform().position();
      const float dm = FlatDistance(p, target);
      if (i > 0 && dm <= 1e-5f) break;
      const Vec3 dirm = i == 0 ? dir : Vec3((target.x - p.x) / dm, 0.0f, (target.z - p.z) / dm);
      const float fall = locomotion.FallSpeed(ctrl->isGrounded(), settings.gravity, mdt);
      // Never past the waypoint: a long frame's step would carry the player
      // beyond it and back again, round it for ever, at a few frames a second.
      const float step = std::min(speed * mdt, dm);
      ctrl->Move(Vec3(dirm.x * step, fall * mdt, dirm.z * step));
    }
    transform().SetRotation(facing);
    // Stuck against something the path missed: slide the rest when the goal
    // is near and in sight, else give up. Progress is the way left getting
    // shorter, so pacing to and fro on the spot counts as stuck.
    const Vec3 now_pos = transform().position();
    const float left = WayLeft(now_pos);
    if (left < performance->progressLeft - kProgress) {
      performance->progressLeft = left;
      performance->progressAt = now;
    } else if (now - performance->progressAt > kStall) {
      const Vec3 last = performance->path.back();
      if (FlatDistance(now_pos, last) < kSlideReach && LocalPath::LineClear(now_pos + kUp, last + kUp)) {
        performance->walkLeft = 0;
      } else {
        CantReach(CantReachCode::NoProgress);
        return;
      }
    }
  } else {
    SetControllerOn(false);
    Vec3 next = pos + dir * (speed * dt);
    if (!SweepClear(pos, next)) {
      CantReach(CantReachCode::SlideBlocked);
      return;
    }
    const float rise = target.y - pos.y;
    const float step = 2.0f * dt;
    next.y = std::fabs(rise) <= step ? target.y : pos.y + (rise > 0.0f ? step : -step);
    transform().SetPositionAndRotation(next, facing);
  }

  locomotion.ShowSpeed(speed);
  if (eng::Animator* a = animator.get()) {
    a->SetInteger(ActionId, Id(Action::None));
    a->SetFloat(SpeedId, speed, 0.08f, dt);
  }
}

void PlayerController::StepSitDown() {
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();
  transform().SetRotation(eng::Slerp(transform().rotation(), performance->actRot, 1.0f - eng::fm::Exp(-9.0f * dt)));
  eng::Animator* a = animator.get();
  if (a) a->SetFloat(SpeedId, 0.0f, 0.1f, dt);
  if (now < performance->phaseStart + kSitClipWait) return;
  const Vec3 seat = performance->anchor->transform().position();

  if (HasClip("Stand To Sit")) {
    if (performance->transition != Transition::SittingDown) {
      if (!SeatSweepClear(transform().position(), seat, seat.y)) {
        CantReach(CantReachCode::SeatBlocked);
        return;
      }
      performance->transition = Transition::SittingDown;
      action = Action::SitDown;
      ShowAction(action);
      performance->clipStart = now;
    }
    if (!StateDone("SitDown", 0.97f) && now - performance->clipStart <= kClipGiveUp) return;
    LogHips("sitdown-end");
    SnapRootUnderHips();
    action = performance->pending;
    ShowAction(action);
    performance->sitFrom = transform().position();
    BeginAct();
    performance->transition = Transition::Settling;
    performance->settleUntil = now + kSettle;
    return;
  }

  action = performance->pending;
  ShowAction(action);
  const float t = (now - performance->phaseStart - kSitClipWait) / kSitSlide;
  transform().SetPosition(eng::Lerp(performance->sitFrom, seat, Smoothstep(eng::Clamp01(t))));
  if (t >= 1.0f) BeginAct();
}

void PlayerController::StepAct(bool wantsToMove) {
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();
  const Vec3 spot = performance->anchor->transform().position();
  if (performance->transition == Transition::Settling) {
    if (now < performance->settleUntil) {
      transform().SetPosition(eng::Lerp(transform().position(), spot, eng::Clamp01(1.0f - eng::fm::Exp(-20.0f * dt))));
    } else {
      transform().SetPosition(spot);
      performance->transition = Transition::None;
      LogHips("seated");
    }
  }
  transform().SetRotation(eng::Slerp(transform().rotation(), performance->actRot, 1.0f - eng::fm::Exp(-10.0f * dt)));

  // While a prop is held the drink is posed by the hands, over the standing pose.
  const bool drinking = action == Action::EatDrink && hands.held;
  CountDrink(drinking, dt);
  if (eng::Animator* a = animator.get()) {
    a->SetInteger(ActionId, Id(drinking ? Action::None : action));
    a->SetFloat(SpeedId, 0.0f, 0.1f, dt);
  }

  const bool over = performance->openEnded ? wantsToMove && now > performance->start + 0.6f : now > performance->end;
  if (!over) return;
  EndDrink();
  ActionDone done = std::exchange(performance->done, nullptr);
  const unsigned serial = performSerial_;
  if (done) done();
  // The callback may have moved on to another spot (or warped): then that runs.
  if (serial == performSerial_ && Busy()) BeginLeave();
}

void PlayerController::StepLeave() {
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();
  eng::Animator* a = animator.get();
  if (performance->transition == Transition::StandingUp) {
    if (!StateDone("StandUp", 0.95f) && now - performance->clipStart <= kClipGiveUp) return;
    LogHips("standup-end");
    SnapRootUnderHips();
    if (a) a->SetInteger(ActionId, Id(Action::None));
    performance->transition = Transition::None;
    performance->phaseStart = now;
    performance->leaveFrom = transform().position();
  }
  const float t = (now - performance->phaseStart) / kLeaveSlide;
  transform().SetPosition(eng::Lerp(performance->leaveFrom, performance->leaveTo, Smoothstep(eng::Clamp01(t))));
  if (a) {
    a->SetInteger(ActionId, Id(Action::None));
    a->SetFloat(SpeedId, t < 1.0f ? 1.2f : 0.0f, 0.1f, dt);
  }
  if (t < 1.0f) return;
  performance.reset();
  action = Action::None;
  SetControllerOn(true);
  locomotion.Still(now);
}

void PlayerController::Arrive() {
  locomotion.ShowSpeed(0.0f);
  const Vec3 f = FlatDirection(performance->anchor->transform().forward());
  performance->actRot = eng::Length(f) > 0.0f ? eng::LookRotation(f, kUp) : transform().rotation();
  SetControllerOn(false);
  if (performance->backIn) {
    performance->phase = PerformPhase::SitDown;
    performance->phaseStart = eng::Time::time();
    performance->sitFrom = transform().position();
  } else {
    BeginAct();
  }
}

void PlayerController::BeginAct() {
  const float now = eng::Time::time();
  performance->phase = PerformPhase::Act;
  performance->phaseStart = performance->start = now;
  action = performance->pending;
  locomotion.ShowSpeed(0.0f);
  performance->end = now + performance->duration;
  AttachHandProp(performance->prop, performance->propHeight);
  performance->prop = HandProp{};
}

void PlayerController::BeginLeave() {
  DropHeld();
  performance->prop = HandProp{};
  if (performance->done) {
    ActionDone done = std::exchange(performance->done, nullptr);
    const unsigned serial = performSerial_;
    done();
    if (serial != performSerial_ || !Busy()) return;  // the callback moved on
  }
  const bool wasSeated = performance->phase == PerformPhase::Act && IsSeated(action);
  const float now = eng::Time::time();
  const Vec3 pos = transform().position();
  action = Action::None;
  performance->phase = PerformPhase::Leave;
  performance->phaseStart = now;
  performance->leaveFrom = pos;
  performance->transition = Transition::None;

  const Vec3 here(pos.x, FloorAt(pos, 0.45f, pos.y), pos.z);
  Vec3 ahead = pos + FlatDirection(transform().forward()) * 0.65f;
  ahead.y = FloorAt(ahead, 0.45f, pos.y);

  if (wasSeated && performance->backIn && HasClip("Sit To Stand")) {
    performance->transition = Transition::StandingUp;
    performance->clipStart = now;
    action = Action::StandUp;
    ShowAction(action);
  }

  // Step away to the seat's entry point, else the first free place of: the
  // floor here, a step ahead, where the approach began.
  auto ok = [&](Vec3 p) { return Free(p) && (wasSeated ? SeatSweepClear(pos, p, pos.y) : SweepClear(pos, p)); };
  if (performance->backIn && ok(performance->entry)) {
    performance->leaveTo = performance->entry;
  } else {
    performance->leaveTo = here;
    for (const Vec3& p : {here, ahead, performance->approachFrom}) {
      if (ok(p)) {
        performance->leaveTo = p;
        break;
      }
    }
  }
  SetControllerOn(false);
}

void PlayerController::CantReach(CantReachCode code) {
  eng::Log::Info("[CantReach] line " + std::to_string(static_cast<int>(code)) + " pos " +
                 VectorText(transform().position()) + " entry " + VectorText(performance->entry) + " phase " +
                 PhaseName(performance->phase));
  ActionDone done = std::exchange(performance->done, nullptr);
  performance.reset();
  action = Action::None;
  SetControllerOn(true);
  // The caller's completion runs first: a spot's "done" message must not
  // stand over the news that the player never got there.
  if (done) done();
  if (Hud* hud = Hud::Get()) hud->Toast(kCantReachToast, 2.8f);
}

void PlayerController::LoseSpot() {
  eng::Log::Warning("[PlayerController] the spot of the running action is gone; the player is free again");
  ActionDone done = std::exchange(performance->done, nullptr);
  performance.reset();
  DropHeld();
  action = Action::None;
  SetControllerOn(true);
  locomotion.Still(eng::Time::time());
  if (done) done();
}

// ---------------------------------------------------------------- helpers

void PlayerController::ShowAction(Action a) {
  if (eng::Animator* an = animator.get()) an->SetInteger(ActionId, Id(a));
}

bool PlayerController::StateDone(const char* state, float at) const {
  const eng::Animator* a = animator.get();
  // Without an animator no clip will ever finish, so the waiting steps go straight on.
  if (!a) return true;
  const eng::AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
  return info.IsName(state) && info.normalizedTime >= at;
}

bool PlayerController::HasClip(const char* clip) const {
  const eng::Animator* a = animator.get();
  // False without an animator as well, which leads to the clip-less ways of sitting and leaving.
  return a && a->HasClip(clip);
}

void PlayerController::LogHips(const char* tag) const {
  const eng::Animator* a = animator.get();
  eng::Transform* hips = a ? a->GetBoneTransform(eng::HumanBone::Hips) : nullptr;
  if (!hips) return;
  const eng::SceneObject* spot = performance->anchor.get();
  eng::Log::Info(std::string("[Sit] ") + tag + ": hips local " +
                 VectorText(transform().InverseTransformPoint(hips->position())) + " root " +
                 VectorText(transform().position()) + " anchor " +
                 VectorText(spot ? spot->transform().position() : Vec3(0.0f)) + " entry " + VectorText(performance->entry));
}

void PlayerController::SnapRootUnderHips() {
  const eng::Animator* a = animator.get();
  eng::Transform* hips = a ? a->GetBoneTransform(eng::HumanBone::Hips) : nullptr;
  if (!hips) return;
  const Vec3 h = hips->position();
  // Only x and z follow the hips; the height stays the root's, since the hips are well above the
  // feet.
  transform().SetPosition(Vec3(h.x, transform().position().y, h.z));
}

}  // namespace tavro
