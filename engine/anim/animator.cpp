/*
 * Plays one layer of an animator controller on the bones below the animator's object and then lets
 * components adjust the pose with IK. Rebind ties names to objects and gives each bone that a clip
 * animates a slot, an index shared by the rest pose and the blend accumulators. Once a frame the
 * hook calls Evaluate, which advances time, takes a transition, sums weighted clip samples per
 * slot, writes the result to the transforms and runs the IK pass. That order matters: IK reads its
 * starting goals from the transforms, so the pose must be written first. Parameters are the input
 * from outside, keyed by the hash of their name and read by transitions and blend trees.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <unordered_map>

#include "engine/anim/ik.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/nested_scratch.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace eng {

namespace {

// Evaluates every live animator in the frame's animation phase.
class AnimHooks : public FrameHooks {
public:
  // Not owned. The constructor adds an animator; OnDestroy and the destructor take it out.
  std::vector<Animator*> animators;
  NestedScratch<std::vector<Animator*>> copies;
  void OnAnimate() override {
    // An IK callback may create or destroy animators: a copy runs.
    NestedScratch<std::vector<Animator*>>::Lease lease(copies);
    std::vector<Animator*>& copy = *lease;
    copy.assign(animators.begin(), animators.end());
    const float dt = Time::deltaTime();
    for (Animator* a : copy) {
      // The copy may still hold an animator that a callback earlier in this loop deleted, so its
      // address is looked up in the live list before it is dereferenced. One created during the
      // loop waits for the next frame.
      if (std::find(animators.begin(), animators.end(), a) == animators.end()) continue;
      if (a->isActiveAndEnabled() && !a->destroyRequested()) a->Evaluate(dt);
    }
    // Leaves no stale pointers in the scratch vector between frames, while its capacity stays for
    // reuse.
    copy.clear();
  }
};

// A function-local static, so the list exists by the time the first animator is constructed,
// whatever the order of other statics.
AnimHooks& Hooks() {
  static AnimHooks hooks;
  return hooks;
}

// `type` decides which field the setters fill and the getters read, converting where the caller
// asks for another type. SetBool alone writes all three.
struct ParamValue {
  AnimatorParameterType type = AnimatorParameterType::Float;
  float f = 0.0f;
  int i = 0;
  bool b = false;
  float velocity = 0.0f;  // damping spring state of a float
};

// A two-bone chain: the joint that swings, the joint that bends and the end that reaches for the
// goal.
struct LimbBones {
  HumanBone root, mid, end;
};
// Indexed by IK goal number. RunIKPass takes 0 and 1 as legs and the rest as arms, so the order
// here must not change on its own.
constexpr LimbBones kLimbs[4] = {
    {HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, HumanBone::LeftFoot},
    {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, HumanBone::RightFoot},
    {HumanBone::LeftUpperArm, HumanBone::LeftLowerArm, HumanBone::LeftHand},
    {HumanBone::RightUpperArm, HumanBone::RightLowerArm, HumanBone::RightHand},
};
// Goal order and hint order differ: goals are feet first, hints knees first too.
int HintOfGoal(int goal) { return goal; }

}  // namespace

struct Animator::Impl {
  // Bones: every object below the animator's object, by name (first found wins).
  std::unordered_map<std::string, SceneObject*> byName;
  // Indexed by HumanBone; null where no object below the animator has a name for that role.
  std::array<SceneObject*, kHumanBoneCount> human{};
  // Look-at reference: the bone-local axis that was the model's forward at bind time.
  std::array<Vec3, kHumanBoneCount> forwardAxis{};
  // Set once and never cleared, so a rebind in the middle of an animation does not take a posed
  // head as the reference.
  bool axesTaken = false;
  bool bound = false;
  int boundChildren = -1;  // children of the animator's object when last bound

  // Animated bones and their rest pose.
  std::vector<Transform*> slots;
  // Parallel to `slots`, like the accumulators below: index s means the same bone in all of them,
  // and Rebind rebuilds them together.
  std::vector<Vec3> restPos, restScale;
  std::vector<Quat> restRot;
  std::unordered_map<const AnimationClip*, std::vector<int>> clipSlots;
  // Blend accumulators per slot.
  std::vector<Vec3> accPos, accScale;
  // Weighted sum of quaternions in x, y, z, w order; not a rotation until ApplyPose normalises it.
  std::vector<Vec4> accRot;
  // Total weight each slot received: 0 means no sampled clip moved the bone, below 1 means the
  // rest pose fills the gap.
  std::vector<float> accW;

  std::unordered_map<int, ParamValue> params;

  // Layer 0 playback.
  int current = -1;
  // In play-throughs of the state, not wrapped by Advance: 2.5 is halfway through the third loop.
  float currentNorm = 0.0f;
  // -1 while no fade runs; this is the test for being in a transition.
  int next = -1;
  float nextNorm = 0.0f;
  float fadeElapsed = 0.0f, fadeDuration = 0.0f;

  // IK pass state.
  bool inPass = false;
  NestedScratch<std::vector<Component*>> ikLists;  // the components whose hooks the pass calls
  std::array<Vec3, 4> ikPos{};
  std::array<Quat, 4> ikRot{};
  std::array<float, 4> ikPosW{}, ikRotW{};
  std::array<Vec3, 4> hintPos{};
  std::array<float, 4> hintW{};
  Vec3 bodyPos{0.0f};
  Quat bodyRot{1, 0, 0, 0};
  // Raised by the body setters, so the hips are written back only if a hook asked for it.
  bool bodyPosSet = false, bodyRotSet = false;
  Vec3 lookPos{0.0f};
  float lookW = 0, lookBody = 0, lookHead = 1, lookEyes = 0, lookClamp = 0.5f;

  // Layer 0's steps in one evaluation, in the order Animator::Evaluate runs them.
  float BlendValue(const Animator& a, const AnimatorState& s) const;
  void Advance(const Animator& a, const AnimatorController& c, float step);
  void TakeTransition(const Animator& a, const AnimatorController& c);
  void SampleClip(const AnimationClip* clip, float time, float weight);
  void SampleState(const Animator& a, const AnimatorController& c, int state, float norm, float weight);
  void Sample(const Animator& a, const AnimatorController& c);
  void ApplyPose();
};

// The animator is in the list from construction on, before OnCreate; Evaluate binds it on demand
// if that has not happened yet.
Animator::Animator() : impl_(std::make_unique<Impl>()) {
  Engine::AddHooks(&Hooks(), FrameOrder::Animation);
  Hooks().animators.push_back(this);
}

// Nothing is bound at this point, so SetController does not call Rebind, which needs the object
// the animator sits on.
Animator::Animator(AnimatorControllerPtr c) : Animator() { SetController(std::move(c)); }

// Covers an animator deleted without OnDestroy; erasing one already gone does nothing.
Animator::~Animator() { std::erase(Hooks().animators, this); }

// The result can be negative, so a negative id must not be used to mean "none". "a" gives
// 0xE40C292C, which is -468965076 as an int.
int Animator::StringToHash(const std::string& name) {
  // FNV-1a, 32 bits: stable across runs and platforms.
  uint32_t h = 2166136261u;
  // Taken as unsigned char, since a signed one would sign-extend bytes above 127 and change the
  // hash between platforms.
  for (unsigned char ch : name) {
    h ^= ch;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

// Binds what is below the object now; Evaluate notices children added directly under it later.
void Animator::OnCreate() { Rebind(); }

// Leaves the list at once, so an OnAnimate loop already running skips this animator.
void Animator::OnDestroy() { std::erase(Hooks().animators, this); }

// Starts afresh: parameter values and any fade are lost, and parameters take the new controller's
// defaults. With null, no parameters remain and Evaluate runs only the IK pass.
void Animator::SetController(AnimatorControllerPtr c) {
  controller_ = std::move(c);
  Impl& m = *impl_;
  m.params.clear();
  m.current = m.next = -1;
  m.currentNorm = m.nextNorm = 0.0f;
  m.fadeElapsed = m.fadeDuration = 0.0f;
  // Keyed by raw clip pointers that may die with the old controller; a new clip at the same
  // address would otherwise find the wrong slots.
  m.clipSlots.clear();
  if (!controller_) return;
  for (const auto& p : controller_->parameters) {
    ParamValue v;
    v.type = p.type;
    v.f = p.defaultFloat;
    v.i = p.defaultInt;
    v.b = p.defaultBool;
    m.params[StringToHash(p.name)] = v;
  }
  m.current = controller_->defaultStateIndex();
  // Slots depend on the controller's clips, so a bound animator needs new ones now. An unbound one
  // gets them from its first Rebind.
  if (m.bound) Rebind();
}

// ---- parameters ----

void Animator::SetFloat(int id, float value) {
  auto it = impl_->params.find(id);
  // Unknown ids are ignored without a message, here and in the other setters.
  if (it == impl_->params.end()) return;
  ParamValue& p = it->second;
  // An undamped set also stops the spring; otherwise the next damped call would go on with the old
  // speed. An Int rounds the value and a Bool is true for anything but 0.
  if (p.type == AnimatorParameterType::Float) p.f = value, p.velocity = 0.0f;
  else if (p.type == AnimatorParameterType::Int) p.i = RoundToInt(value);
  else p.b = value != 0.0f;
}

// Moves the value part of the way per call and keeps the speed in the parameter, so it is meant to
// be called again each frame with that frame's time. Other types, or no damping time, get the
// value directly.
void Animator::SetFloat(int id, float value, float dampTime, float deltaTime) {
  auto it = impl_->params.find(id);
  if (it == impl_->params.end()) return;
  ParamValue& p = it->second;
  if (p.type != AnimatorParameterType::Float || dampTime <= 0.0f) {
    SetFloat(id, value);
    return;
  }
  // With no time passed, value and speed stay as they are.
  if (deltaTime <= 0.0f) return;
  // Critically damped spring (the closed form of a spring whose smoothing time
  // is dampTime), integrated exactly enough to stay stable at any frame rate.
  const float omega = 2.0f / dampTime;
  // Example: from 0 at rest towards 1, dampTime 0.2 and deltaTime 0.02 give omega 10, x 0.2 and
  // decay 0.819. Then change is -1, temp -0.2, the new velocity 1.64 and the value 0.017: a slow
  // start that gathers speed. The polynomial in decay stands in for exp(-x).
  const float x = omega * deltaTime;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = p.f - value;
  const float temp = (p.velocity + omega * change) * deltaTime;
  p.velocity = (p.velocity - omega * temp) * decay;
  float out = value + (change + temp) * decay;
  // Never overshoot the target.
  if ((value - p.f > 0.0f) == (out > value)) {
    // Both tests true means the target was passed going up, both false going down. Going from 0.9
    // to 1, an `out` of 1.02 becomes 1, and the speed is dropped so the value does not drift off
    // again.
    out = value;
    p.velocity = 0.0f;
  }
  p.f = out;
}

void Animator::SetBool(int id, bool value) {
  auto it = impl_->params.find(id);
  if (it == impl_->params.end()) return;
  ParamValue& p = it->second;
  // All three fields are written whatever the type, so the parameter reads back as 0 or 1 through
  // each getter.
  p.b = value;
  p.i = value ? 1 : 0;
  p.f = value ? 1.0f : 0.0f;
}

void Animator::SetInteger(int id, int value) {
  auto it = impl_->params.find(id);
  if (it == impl_->params.end()) return;
  ParamValue& p = it->second;
  if (p.type == AnimatorParameterType::Float) p.f = static_cast<float>(value), p.velocity = 0.0f;
  else if (p.type == AnimatorParameterType::Bool) p.b = value != 0;
  else p.i = value;
}

float Animator::GetFloat(int id) const {
  auto it = impl_->params.find(id);
  // A missing parameter reads as 0, the same as a real zero; HasParameter tells the two apart.
  if (it == impl_->params.end()) return 0.0f;
  const ParamValue& p = it->second;
  return p.type == AnimatorParameterType::Float ? p.f
         : p.type == AnimatorParameterType::Int ? static_cast<float>(p.i)
                                                : (p.b ? 1.0f : 0.0f);
}

bool Animator::GetBool(int id) const {
  auto it = impl_->params.find(id);
  if (it == impl_->params.end()) return false;
  const ParamValue& p = it->second;
  // Other types count as true when they are not 0.
  return p.type == AnimatorParameterType::Bool ? p.b : GetFloat(id) != 0.0f;
}

int Animator::GetInteger(int id) const {
  auto it = impl_->params.find(id);
  if (it == impl_->params.end()) return 0;
  const ParamValue& p = it->second;
  // A Float is rounded, not cut off: 1.6 reads as 2.
  return p.type == AnimatorParameterType::Int ? p.i : RoundToInt(GetFloat(id));
}

bool Animator::HasParameter(int id) const { return impl_->params.count(id) > 0; }

// ---- state info ----

namespace {

AnimatorStateInfo MakeInfo(const AnimatorController* c, int state, float norm, float blendValue) {
  AnimatorStateInfo info;
  // No controller or no such state gives a default info. GetNextAnimatorStateInfo relies on this
  // when no fade runs and `next` is -1.
  if (!c || state < 0 || state >= static_cast<int>(c->states.size())) return info;
  const AnimatorState& s = c->states[state];
  info.name = s.name;
  info.nameHash = Animator::StringToHash(s.name);
  info.normalizedTime = norm;
  info.length = c->StateLength(s, blendValue);
  // For a blend tree the first child's clip decides whether the state counts as looping.
  const AnimationClip* clip = c->FindClip(s.isBlend() ? s.blend.front().clip : s.clip);
  info.loop = clip && clip->loop;
  return info;
}

}  // namespace

// The layer argument is ignored: the answer is for layer 0. The blend value is passed on because a
// blend state's length is computed from it.
AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int) const {
  const Impl& m = *impl_;
  float bv = 0.0f;
  if (controller_ && m.current >= 0) bv = GetFloat(StringToHash(controller_->states[m.current].blendParameter));
  return MakeInfo(controller_.get(), m.current, m.currentNorm, bv);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int) const {
  const Impl& m = *impl_;
  float bv = 0.0f;
  if (controller_ && m.next >= 0) bv = GetFloat(StringToHash(controller_->states[m.next].blendParameter));
  return MakeInfo(controller_.get(), m.next, m.nextNorm, bv);
}

bool Animator::IsInTransition(int) const { return impl_->next >= 0; }

// Cuts to the state and drops a running fade; the bones follow at the next Evaluate. A
// normalizedTime of 0.5 starts halfway through.
void Animator::Play(const std::string& stateName, int, float normalizedTime) {
  if (!controller_) return;
  int s = controller_->FindState(stateName);
  if (s < 0) {
    Log::Warning("Animator: no state '" + stateName + "' to play");
    return;
  }
  impl_->current = s;
  impl_->currentNorm = normalizedTime;
  impl_->next = -1;
}

// A fade already running is replaced: its target is dropped and the new fade starts from `current`
// again, at full weight.
void Animator::CrossFade(const std::string& stateName, float duration, int) {
  if (!controller_) return;
  int s = controller_->FindState(stateName);
  if (s < 0) {
    Log::Warning("Animator: no state '" + stateName + "' to fade to");
    return;
  }
  // Without a duration or a state to fade from there is nothing to blend, so it cuts.
  if (duration <= 0.0f || impl_->current < 0) {
    Play(stateName, 0, 0.0f);
    return;
  }
  impl_->next = s;
  impl_->nextNorm = 0.0f;
  impl_->fadeElapsed = 0.0f;
  impl_->fadeDuration = duration;
}

const std::vector<AnimationClipPtr>& Animator::animationClips() const {
  // Gives the returned reference something to refer to without a controller. With one, the list is
  // the controller's own, so callers should not hold the reference across SetController.
  static const std::vector<AnimationClipPtr> none;
  return controller_ ? controller_->clips : none;
}

bool Animator::HasClip(const std::string& clipName) const {
  return controller_ && controller_->FindClip(clipName) != nullptr;
}

// ---- binding ----

void Animator::Rebind() {
  // Rebuilds all that depends on the hierarchy and the controller's clips, and leaves parameters,
  // playback and a running fade alone.
  Impl& m = *impl_;
  m.byName.clear();
  m.human.fill(nullptr);
  // Depth first, children in order; the animator's own object is not a bone.
  std::vector<SceneObject*> stack;
  // Pushed last to first, so child 0 is popped first. The visiting order decides which of several
  // bones with one name is used.
  for (int i = object().childCount() - 1; i >= 0; --i) stack.push_back(object().child(i));
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    // emplace keeps an existing entry, so a later object of the same name does not replace the
    // first.
    m.byName.emplace(o->name(), o);
    if (auto role = HumanBoneFromName(o->name())) {
      int r = static_cast<int>(*role);
      if (!m.human[r]) m.human[r] = o;
    }
    for (int i = o->childCount() - 1; i >= 0; --i) stack.push_back(o->child(i));
  }
  // The look-at's reference axes come from the first binding that finds the
  // bones, normally the model's rest pose right after it was instanced.
  if (!m.axesTaken && m.human[static_cast<int>(HumanBone::Head)]) {
    // The model's forward, turned from world space into each bone's own space. With an unturned
    // root and a head turned 90 degrees about Y, the axis is (-1, 0, 0); the head's rotation takes
    // it back to (0, 0, 1).
    const Quat rootRot = transform().rotation();
    for (int r = 0; r < kHumanBoneCount; ++r)
      if (m.human[r])
        m.forwardAxis[r] = glm::inverse(m.human[r]->transform().rotation()) * (rootRot * Vec3(0, 0, 1));
    m.axesTaken = true;
  }
  // Evaluate compares this with the current count. Only direct children are counted, so a change
  // deeper down does not rebind by itself.
  m.boundChildren = object().childCount();

  // Slots for every bone some clip animates, with its rest pose as bound now.
  m.slots.clear();
  m.restPos.clear();
  m.restRot.clear();
  m.restScale.clear();
  m.clipSlots.clear();
  // Clips that move the same bone share one slot, which is what lets their samples blend.
  std::unordered_map<Transform*, int> slotOf;
  if (controller_) {
    // A model's clips mostly list its bones in the same order: a curve of
    // the same bone as the previous clip's at its place takes that slot.
    const AnimationClip* prev = nullptr;
    const std::vector<int>* prevMap = nullptr;
    for (const auto& clip : controller_->clips) {
      if (!clip) continue;
      // One entry per curve; -1 stays where no bone has the curve's name, and SampleClip skips it.
      // If clip A lists Hips, Spine, Head and gets 0, 1, 2, then clip B with Hips, Head takes 0
      // from A's map, finds Spine in second place, looks Head up by name and gets 2.
      std::vector<int> map(clip->curves.size(), -1);
      for (size_t i = 0; i < clip->curves.size(); ++i) {
        if (prev && i < prev->curves.size() && prev->curves[i].bone == clip->curves[i].bone) {
          // A copied -1 is right too: the same name would fail the lookup again.
          map[i] = (*prevMap)[i];
          continue;
        }
        auto it = m.byName.find(clip->curves[i].bone);
        if (it == m.byName.end()) continue;
        Transform* t = &it->second->transform();
        auto [pos, fresh] = slotOf.emplace(t, static_cast<int>(m.slots.size()));
        if (fresh) {
          m.slots.push_back(t);
          m.restPos.push_back(t->localPosition());
          m.restRot.push_back(t->localRotation());
          m.restScale.push_back(t->localScale());
        }
        map[i] = pos->second;
      }
      std::vector<int>& kept = m.clipSlots[clip.get()];  // a map's values stay where they are
      kept = std::move(map);
      prev = clip.get();
      prevMap = &kept;
    }
  }
  // Sized to the slots just made; SampleClip and ApplyPose index these without a bounds check.
  m.accPos.assign(m.slots.size(), Vec3(0.0f));
  m.accScale.assign(m.slots.size(), Vec3(0.0f));
  m.accRot.assign(m.slots.size(), Vec4(0.0f));
  m.accW.assign(m.slots.size(), 0.0f);
  m.bound = true;
}

// The chest bones and the neck are not required, so code that uses them has to test for null.
bool Animator::isHuman() const {
  const auto& h = impl_->human;
  auto has = [&](HumanBone b) { return h[static_cast<int>(b)] != nullptr; };
  return has(HumanBone::Hips) && has(HumanBone::Spine) && has(HumanBone::Head) &&
         has(HumanBone::LeftUpperArm) && has(HumanBone::LeftLowerArm) && has(HumanBone::LeftHand) &&
         has(HumanBone::RightUpperArm) && has(HumanBone::RightLowerArm) && has(HumanBone::RightHand) &&
         has(HumanBone::LeftUpperLeg) && has(HumanBone::LeftLowerLeg) && has(HumanBone::LeftFoot) &&
         has(HumanBone::RightUpperLeg) && has(HumanBone::RightLowerLeg) && has(HumanBone::RightFoot);
}

Transform* Animator::GetBoneTransform(HumanBone bone) const {
  int r = static_cast<int>(bone);
  if (r < 0 || r >= kHumanBoneCount) return nullptr;
  SceneObject* o = impl_->human[r];
  // Null for a role with no bone and for a bone no longer alive.
  return o && o->alive() ? &o->transform() : nullptr;
}

SceneObject* Animator::FindBone(const std::string& name) const {
  auto it = impl_->byName.find(name);
  return it != impl_->byName.end() && it->second->alive() ? it->second : nullptr;
}

// ---- IK API ----

namespace {
// Keeps the index inside the four-element arrays whatever value is cast to the enum: 5 becomes 1.
int G(AvatarIKGoal g) { return static_cast<int>(g) & 3; }
int H(AvatarIKHint h) { return static_cast<int>(h) & 3; }
}  // namespace

// The IK setters belong in OnIKPass: each pass zeroes the weights before its hooks run and, for a
// human rig, overwrites the positions and rotations with the animated ones.
void Animator::SetIKPosition(AvatarIKGoal goal, Vec3 p) { impl_->ikPos[G(goal)] = p; }
void Animator::SetIKRotation(AvatarIKGoal goal, Quat r) { impl_->ikRot[G(goal)] = glm::normalize(r); }
void Animator::SetIKPositionWeight(AvatarIKGoal goal, float w) { impl_->ikPosW[G(goal)] = Clamp01(w); }
void Animator::SetIKRotationWeight(AvatarIKGoal goal, float w) { impl_->ikRotW[G(goal)] = Clamp01(w); }
Vec3 Animator::GetIKPosition(AvatarIKGoal goal) const { return impl_->ikPos[G(goal)]; }
Quat Animator::GetIKRotation(AvatarIKGoal goal) const { return impl_->ikRot[G(goal)]; }
float Animator::GetIKPositionWeight(AvatarIKGoal goal) const { return impl_->ikPosW[G(goal)]; }
float Animator::GetIKRotationWeight(AvatarIKGoal goal) const { return impl_->ikRotW[G(goal)]; }
void Animator::SetIKHintPosition(AvatarIKHint hint, Vec3 p) { impl_->hintPos[H(hint)] = p; }
void Animator::SetIKHintPositionWeight(AvatarIKHint hint, float w) { impl_->hintW[H(hint)] = Clamp01(w); }
Vec3 Animator::GetIKHintPosition(AvatarIKHint hint) const { return impl_->hintPos[H(hint)]; }
Vec3 Animator::bodyPosition() const { return impl_->bodyPos; }
Quat Animator::bodyRotation() const { return impl_->bodyRot; }
void Animator::SetBodyPosition(Vec3 p) {
  impl_->bodyPos = p;
  impl_->bodyPosSet = true;
}
void Animator::SetBodyRotation(Quat r) {
  impl_->bodyRot = glm::normalize(r);
  impl_->bodyRotSet = true;
}
void Animator::SetLookAtPosition(Vec3 p) { impl_->lookPos = p; }
// Only the overall weight is reset at each pass; the shares, the clamp and the target position
// last until set again.
void Animator::SetLookAtWeight(float weight, float bodyWeight, float headWeight, float eyesWeight,
                               float clampWeight) {
  Impl& m = *impl_;
  m.lookW = Clamp01(weight);
  m.lookBody = Clamp01(bodyWeight);
  m.lookHead = Clamp01(headWeight);
  m.lookEyes = Clamp01(eyesWeight);
  m.lookClamp = Clamp01(clampWeight);
}

// ---- evaluation ----

namespace {

bool ConditionHolds(const AnimatorCondition& c, const Animator& a) {
  const int id = Animator::StringToHash(c.parameter);
  // A missing parameter fails the condition in every mode; read as 0 it would satisfy IfNot and
  // many Less tests.
  if (!a.HasParameter(id)) return false;
  switch (c.mode) {
    case ConditionMode::If: return a.GetBool(id);
    case ConditionMode::IfNot: return !a.GetBool(id);
    case ConditionMode::Greater: return a.GetFloat(id) > c.threshold;
    case ConditionMode::Less: return a.GetFloat(id) < c.threshold;
    // The threshold is a float, so it is rounded to compare whole numbers.
    case ConditionMode::Equals: return a.GetInteger(id) == RoundToInt(c.threshold);
    case ConditionMode::NotEqual: return a.GetInteger(id) != RoundToInt(c.threshold);
  }
  return false;
}

}  // namespace

// The blend parameter's value for a blend-tree state (0 for a clip state).
float Animator::Impl::BlendValue(const Animator& a, const AnimatorState& s) const {
  return s.isBlend() ? a.GetFloat(StringToHash(s.blendParameter)) : 0.0f;
}

// The state (and the one faded to) moves on by `step` seconds; a fade in
// progress that has run its time completes.
void Animator::Impl::Advance(const Animator& a, const AnimatorController& c, float step) {
  auto advance = [&](int state, float& norm) {
    const AnimatorState& s = c.states[state];
    float len = c.StateLength(s, BlendValue(a, s));
    // A 2 second state at speed 1.5 gains 0.1 * 1.5 / 2 = 0.075 in a 0.1 second step. A state of
    // no length counts as one second long, which avoids the division by zero and still lets its
    // exit time pass.
    norm += len > 1e-6f ? step * s.speed / len : step * s.speed;
  };
  advance(current, currentNorm);
  if (next >= 0) {
    advance(next, nextNorm);
    fadeElapsed += step;
    // The new state keeps the time it gained while fading in, so its motion does not restart. This
    // runs before TakeTransition, so another transition may start in the same evaluation.
    if (fadeElapsed >= fadeDuration) {
      current = next;
      currentNorm = nextNorm;
      next = -1;
    }
  }
}

// Transitions: only while no fade runs; the first one whose conditions hold wins.
void Animator::Impl::TakeTransition(const Animator& a, const AnimatorController& c) {
  // Transitions do not interrupt a fade; only Play, CrossFade or a new controller does.
  if (next >= 0) return;
  const std::string& curName = c.states[current].name;
  for (const AnimatorTransition& t : c.transitions) {
    const bool anyState = t.from == "*";
    if (!anyState && t.from != curName) continue;
    // Without this, an any-state transition whose conditions stay true would restart its own
    // target again and again.
    if (anyState && t.to == curName && !t.canTransitionToSelf) continue;
    // The time is not wrapped, so an exit time of 0.9 holds from 90% of the first play-through
    // onwards, not just near the end of each loop.
    if (t.hasExitTime && currentNorm < t.exitTime) continue;
    bool ok = true;
    for (const AnimatorCondition& cond : t.conditions)
      if (!ConditionHolds(cond, a)) {
        ok = false;
        break;
      }
    if (!ok) continue;
    int to = c.FindState(t.to);
    // An unknown target does not end the search; later transitions still get their turn.
    if (to < 0) continue;
    if (t.duration <= 0.0f) {
      // An instant cut: Sample runs next in Evaluate, so this frame already shows the new state's
      // start.
      current = to;
      currentNorm = 0.0f;
    } else {
      // With no time elapsed yet, the target has weight 0 in this frame's sample and fades in from
      // the next.
      next = to;
      nextNorm = 0.0f;
      fadeElapsed = 0.0f;
      fadeDuration = t.duration;
    }
    break;
  }
}

// Adds `clip` at `time` with `weight` into the accumulators of the bones it moves.
void Animator::Impl::SampleClip(const AnimationClip* clip, float time, float weight) {
  if (!clip || weight <= 0.0f) return;
  auto it = clipSlots.find(clip);
  // A clip that was not in the controller at the last Rebind has no slots and adds nothing.
  if (it == clipSlots.end()) return;
  const float t = clip->WrapTime(time);
  const auto& map = it->second;
  for (size_t i = 0; i < map.size(); ++i) {
    const int s = map[i];
    if (s < 0) continue;
    // The values start at the rest pose, so whatever Sample does not write stays at rest.
    Vec3 p = restPos[s], sc = restScale[s];
    Quat r = restRot[s];
    AnimationClip::Sample(clip->curves[i], t, p, r, sc);
    // q and -q are the same rotation, but half of each would sum to zero. Turning every sample to
    // the rest rotation's side makes the plain sum meaningful.
    if (glm::dot(r, restRot[s]) < 0.0f) r = -r;
    accPos[s] += p * weight;
    accScale[s] += sc * weight;
    accRot[s] += Vec4(r.x, r.y, r.z, r.w) * weight;
    accW[s] += weight;
  }
}

// A state's clip, or the two children of its blend tree either side of the
// blend parameter, at normalised time `norm`.
void Animator::Impl::SampleState(const Animator& a, const AnimatorController& c, int state, float norm, float weight) {
  const AnimatorState& s = c.states[state];
  if (!s.isBlend()) {
    const AnimationClip* clip = c.FindClip(s.clip);
    if (clip) SampleClip(clip, norm * clip->length, weight);
    return;
  }
  const float v = BlendValue(a, s);
  const auto& b = s.blend;
  auto child = [&](const BlendChild& ch, float w) {
    const AnimationClip* clip = c.FindClip(ch.clip);
    // Both children are sampled at the same share of their own length, which keeps their cycles in
    // step: at 0.5, a 1 second clip is at 0.5 s and a 0.8 second one at 0.4 s.
    if (clip) SampleClip(clip, norm * clip->length, weight * w);
  };
  // The children must be in rising order of threshold. A value outside their range uses the
  // nearest end alone.
  if (v <= b.front().threshold) return child(b.front(), 1.0f);
  if (v >= b.back().threshold) return child(b.back(), 1.0f);
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (v <= b[i + 1].threshold) {
      // With thresholds 0, 2 and 6 and a value of 3, f is (3 - 2) / (6 - 2) = 0.25: the second
      // child gets 0.75 and the third 0.25, each times the state's weight.
      const float f = InverseLerp(b[i].threshold, b[i + 1].threshold, v);
      child(b[i], 1.0f - f);
      child(b[i + 1], f);
      return;
    }
}

// Sample and blend into the accumulators: the current state, and the one
// faded to by the fade's share.
void Animator::Impl::Sample(const Animator& a, const AnimatorController& c) {
  // The accumulators are sums, so last frame's pose must be cleared out first.
  std::fill(accPos.begin(), accPos.end(), Vec3(0.0f));
  std::fill(accScale.begin(), accScale.end(), Vec3(0.0f));
  std::fill(accRot.begin(), accRot.end(), Vec4(0.0f));
  std::fill(accW.begin(), accW.end(), 0.0f);
  float fade = 0.0f;
  // 0.05 s into a 0.2 s fade gives 0.25, so the current state weighs 0.75 and the two add up to 1.
  if (next >= 0) fade = fadeDuration > 0.0f ? Clamp01(fadeElapsed / fadeDuration) : 1.0f;
  SampleState(a, c, current, currentNorm, 1.0f - fade);
  if (next >= 0) SampleState(a, c, next, nextNorm, fade);
}

// The blended pose into the bones' transforms.
void Animator::Impl::ApplyPose() {
  for (size_t s = 0; s < slots.size(); ++s) {
    float w = accW[s];
    // A bone no sampled clip moves keeps the transform it has; it is not put back to rest.
    if (w <= 0.0f) continue;
    Vec3 p = accPos[s], sc = accScale[s];
    Vec4 r4 = accRot[s];
    if (w < 1.0f) {  // part of the weight was on clips without this bone: rest pose
      // If only the state with 0.75 of the weight moves this bone, the rest pose supplies 0.25.
      // Without it, the position and scale would be divided by 0.75 and ignore the fade.
      const float rest = 1.0f - w;
      p += restPos[s] * rest;
      sc += restScale[s] * rest;
      const Quat q = restRot[s];
      r4 += Vec4(q.x, q.y, q.z, q.w) * rest;
      w = 1.0f;
    }
    p /= w;
    sc /= w;
    Quat r(r4.w, r4.x, r4.y, r4.z);
    const float len = glm::length(r4);
    // Summed quaternions are not of unit length, so they are normalised here; rotations that
    // cancel out fall back to the rest rotation. The Quat constructor takes w first, the
    // accumulator holds it last.
    r = len > 1e-8f ? Quat(r4.w / len, r4.x / len, r4.y / len, r4.z / len) : restRot[s];
    Transform* t = slots[s];
    t->SetLocalPositionAndRotation(p, r);
    if (t->localScale() != sc) t->SetLocalScale(sc);
  }
}

void Animator::Evaluate(float dt) {
  Impl& m = *impl_;
  // A model put under the animator's object after it was created: bind again.
  if (!m.bound || m.boundChildren != object().childCount()) Rebind();
  // Without anything to play, the components' IK hooks still run.
  if (!controller_ || controller_->states.empty()) {
    RunIKPass();
    return;
  }
  const AnimatorController& c = *controller_;
  if (m.current < 0) m.current = c.defaultStateIndex();
  // A negative dt or speed holds playback still instead of running it backwards. The state's own
  // speed is applied later, in Advance.
  const float step = std::max(0.0f, dt) * std::max(0.0f, speed);
  m.Advance(*this, c, step);
  m.TakeTransition(*this, c);
  m.Sample(*this, c);
  m.ApplyPose();
  RunIKPass();
}

// Publishes the animated pose as goals, calls the hooks of the components on this object, then
// applies body, look-at and limbs in that order. A rig that is not human gets the hooks but none
// of the solving.
void Animator::RunIKPass() {
  Impl& m = *impl_;
  const bool human = isHuman();
  auto bone = [&](HumanBone b) -> Transform* { return GetBoneTransform(b); };

  // The animated goals, readable until changed; weights start at 0 each pass.
  for (int g = 0; g < 4; ++g) {
    m.ikPosW[g] = m.ikRotW[g] = 0.0f;
    m.hintW[g] = 0.0f;
    if (!human) continue;
    Transform* end = bone(kLimbs[g].end);
    Transform* mid = bone(kLimbs[g].mid);
    m.ikPos[g] = end->position();
    m.ikRot[g] = end->rotation();
    m.hintPos[HintOfGoal(g)] = mid->position();
  }
  m.lookW = 0.0f;
  m.bodyPosSet = m.bodyRotSet = false;
  // Without hips, the animator's own object stands in for the body, so the getters have something
  // to return.
  if (Transform* hips = bone(HumanBone::Hips)) {
    m.bodyPos = hips->position();
    m.bodyRot = hips->rotation();
  } else {
    m.bodyPos = transform().position();
    m.bodyRot = transform().rotation();
  }

  // The components as they are now (a hook may add more).
  const bool nested = m.inPass;
  NestedScratch<std::vector<Component*>>::Lease lease(m.ikLists);
  std::vector<Component*>& list = *lease;
  list.clear();
  m.inPass = true;
  for (const auto& comp : object().components()) list.push_back(comp.get());
  for (size_t i = 0; i < list.size(); ++i) {
    Component* comp = list[i];
    // Tested just before each call, since a hook that ran earlier in the list may have disabled or
    // destroyed this component.
    if (!comp->alive() || comp->destroyRequested() || !comp->enabled()) continue;
    Scene::Guard(comp, "OnIKPass", [&] { comp->OnIKPass(0); });
  }
  // Restored rather than set to false: if a hook evaluates this animator again, the end of the
  // inner pass leaves the outer one marked as running.
  m.inPass = nested;
  if (!human) return;

  // Body first: everything else hangs from the hips.
  Transform* hips = bone(HumanBone::Hips);
  if (m.bodyRotSet) hips->SetRotation(m.bodyRot);
  if (m.bodyPosSet) hips->SetPosition(m.bodyPos);

  // Before the limbs, because turning the spine moves the shoulders; the arms then solve from
  // where they end up.
  if (m.lookW > 0.0f) ApplyLookAt();

  const Quat bodyRotNow = hips->rotation();
  for (int g = 0; g < 4; ++g) {
    const float wp = m.ikPosW[g], wr = m.ikRotW[g];
    if (wp <= 0.0f && wr <= 0.0f) continue;
    Transform* root = bone(kLimbs[g].root);
    Transform* mid = bone(kLimbs[g].mid);
    Transform* end = bone(kLimbs[g].end);
    // Taken before the solve, which turns the limb's upper bones and carries the end bone with
    // them.
    const Quat endRot = end->rotation();
    if (wp > 0.0f) {
      // The weight moves the target, not the result: a hand at height 1.0 with a goal at 1.4 and
      // weight 0.25 reaches for 1.1.
      const Vec3 target = Lerp(end->position(), m.ikPos[g], wp);
      const int h = HintOfGoal(g);
      // Without a hint, the joint's present position is the pole, so the limb goes on bending the
      // way it was animated.
      const Vec3 pole = m.hintW[h] > 0.0f ? Lerp(mid->position(), m.hintPos[h], m.hintW[h]) : mid->position();
      const bool leg = g < 2;
      // In the hips' frame: forward for knees, backward and a little down for elbows.
      const Vec3 fallback = bodyRotNow * (leg ? Vec3(0, 0, 1) : Vec3(0, -0.3f, -1));
      SolveTwoBoneIK(*root, *mid, *end, target, pole, fallback);
    }
    // The end bone keeps its animated world rotation unless a rotation goal says otherwise.
    end->SetRotation(wr > 0.0f ? Slerp(endRot, m.ikRot[g], wr) : endRot);
  }
}

void Animator::ApplyLookAt() {
  Impl& m = *impl_;
  Transform* head = GetBoneTransform(HumanBone::Head);
  if (!head) return;
  const int headRole = static_cast<int>(HumanBone::Head);
  // Measured anew at each call, since every turn of the spine or neck carries the head along.
  auto headForward = [&] { return Normalized(head->rotation() * m.forwardAxis[headRole]); };

  const Vec3 f0 = headForward();
  const Vec3 toTarget = Normalized(m.lookPos - head->position());
  // A target exactly at the head gives no direction to look in.
  if (toTarget == Vec3(0.0f)) return;
  // The wanted look direction: towards the target, limited by the clamp, scaled by the weight.
  const float maxAngle = (1.0f - m.lookClamp) * 180.0f;
  // A clamp of 0.5 allows 90 degrees. A target 120 degrees off is cut to 90, and a weight of 0.5
  // makes that 45.
  float angle = std::min(Angle(f0, toTarget), maxAngle) * m.lookW;
  Vec3 axis = glm::cross(f0, toTarget);
  // The target is straight ahead, with nothing to turn, or exactly behind, where no single axis
  // leads to it; the head stays as animated.
  if (Length(axis) < 1e-6f) return;
  axis = Normalized(axis);
  const Vec3 wanted = AngleAxis(angle, axis) * f0;

  // The spine bones take the body's share, split evenly.
  if (m.lookBody > 0.0f) {
    Transform* spine[3] = {GetBoneTransform(HumanBone::Spine), GetBoneTransform(HumanBone::Chest),
                           GetBoneTransform(HumanBone::UpperChest)};
    int n = 0;
    for (Transform* t : spine) n += t ? 1 : 0;
    // At full body weight the spine takes half the angle, however many of the three bones exist:
    // 40 degrees over two bones is 10 each.
    const Quat share = AngleAxis(angle * 0.5f * m.lookBody / static_cast<float>(n), axis);
    for (Transform* t : spine)
      if (t) RotateWorld(*t, share);
  }
  // Neck and head take the rest, the head last so that it ends on `wanted`.
  if (m.lookHead > 0.0f) {
    // The neck turns 0.4 of what is left and the head then measures again: with 20 degrees left
    // and a full head weight, the neck takes 8 and the head the other 12.
    if (Transform* neck = GetBoneTransform(HumanBone::Neck))
      RotateWorld(*neck, Slerp(Identity(), FromToRotation(headForward(), wanted), 0.4f * m.lookHead));
    RotateWorld(*head, Slerp(Identity(), FromToRotation(headForward(), wanted), m.lookHead));
  }
}

}  // namespace eng
