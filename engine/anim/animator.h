#pragma once
// The Animator component: plays an AnimatorController on the bones below its
// object, blends states, and runs the IK pass. Animators are evaluated in the
// frame's OnAnimate phase (after OnUpdate and routines, before OnAfterAnimation);
// the module's frame hooks are installed when the first Animator is created.
//
// Per frame: parameters are read, transitions are taken, clips are sampled and
// blended into the bones' local poses; then the IK pass records the animated IK
// goals, calls OnIKPass(0) on every component of the animator's object, and
// applies body, look-at and limb goals the components set.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/controller.h"
#include "engine/anim/humanoid.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace eng {

// What layer 0 is playing.
struct AnimatorStateInfo {
  std::string name;             // the state's name (empty without a controller)
  int nameHash = 0;             // Animator::StringToHash(name)
  float normalizedTime = 0.0f;  // playback time / length; grows past 1 as a loop repeats
  float length = 0.0f;          // the state's length, s
  bool loop = false;            // the state's clip loops
  bool IsName(const std::string& n) const { return n == name; }
};

class Animator : public Component {
public:
  Animator();                                   // no controller yet
  explicit Animator(AnimatorControllerPtr c);   // plays `c`
  ~Animator() override;

  // Parameter id of a name (a stable hash, usable before any animator exists).
  static int StringToHash(const std::string& name);

  // The controller played; setting it resets parameters and state.
  const AnimatorControllerPtr& controller() const { return controller_; }
  void SetController(AnimatorControllerPtr c);

  float speed = 1.0f;            // playback rate multiplier of every state
  bool applyRootMotion = false;  // clips never move the object itself (always off here)

  // Parameters. Unknown names or ids are ignored (reads give 0/false).
  void SetFloat(const std::string& name, float value) { SetFloat(StringToHash(name), value); }
  void SetFloat(int id, float value);
  // Moves the float towards `value` as a critically damped spring with
  // `dampTime` seconds of smoothing over `deltaTime` seconds; repeated calls converge.
  void SetFloat(const std::string& name, float value, float dampTime, float deltaTime) {
    SetFloat(StringToHash(name), value, dampTime, deltaTime);
  }
  void SetFloat(int id, float value, float dampTime, float deltaTime);
  void SetBool(const std::string& name, bool value) { SetBool(StringToHash(name), value); }
  void SetBool(int id, bool value);
  void SetInteger(const std::string& name, int value) { SetInteger(StringToHash(name), value); }
  void SetInteger(int id, int value);
  float GetFloat(const std::string& name) const { return GetFloat(StringToHash(name)); }
  float GetFloat(int id) const;
  bool GetBool(const std::string& name) const { return GetBool(StringToHash(name)); }
  bool GetBool(int id) const;
  int GetInteger(const std::string& name) const { return GetInteger(StringToHash(name)); }
  int GetInteger(int id) const;
  bool HasParameter(int id) const;  // the controller has a parameter with this id

  // Layer 0 (the only layer): the current state, the one being faded to.
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer = 0) const;
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer = 0) const;
  bool IsInTransition(int layer = 0) const;
  // Jumps to a state at a normalised time, with no fade.
  void Play(const std::string& stateName, int layer = 0, float normalizedTime = 0.0f);
  // Fades to a state over `duration` seconds.
  void CrossFade(const std::string& stateName, float duration, int layer = 0);

  // The controller's clips (names and lengths), empty without a controller.
  const std::vector<AnimationClipPtr>& animationClips() const;
  bool HasClip(const std::string& clipName) const;  // a clip of that name is in the list

  // Humanoid map: the bone object playing each role, found by name below this
  // object. True when hips, spine, head, both arms and both legs are mapped.
  bool isHuman() const;
  Transform* GetBoneTransform(HumanBone bone) const;
  // A bone object found by its name below this object, or null.
  SceneObject* FindBone(const std::string& name) const;
  // Finds the bones again (after the hierarchy below changed).
  void Rebind();

  // IK pass API: valid inside OnIKPass. Goals are world positions and rotations;
  // before a goal is changed it reads the animated pose of that limb's end bone.
  // Weights are 0 at the start of every pass.
  void SetIKPosition(AvatarIKGoal goal, Vec3 position);
  void SetIKRotation(AvatarIKGoal goal, Quat rotation);
  void SetIKPositionWeight(AvatarIKGoal goal, float weight);  // 0..1
  void SetIKRotationWeight(AvatarIKGoal goal, float weight);  // 0..1
  Vec3 GetIKPosition(AvatarIKGoal goal) const;
  Quat GetIKRotation(AvatarIKGoal goal) const;
  float GetIKPositionWeight(AvatarIKGoal goal) const;
  float GetIKRotationWeight(AvatarIKGoal goal) const;
  // Where the elbow or knee points (world), and how strongly (0..1).
  void SetIKHintPosition(AvatarIKHint hint, Vec3 position);
  void SetIKHintPositionWeight(AvatarIKHint hint, float weight);
  Vec3 GetIKHintPosition(AvatarIKHint hint) const;
  // The hips' world position and rotation; reads the animated values until set.
  Vec3 bodyPosition() const;
  Quat bodyRotation() const;
  void SetBodyPosition(Vec3 p);
  void SetBodyRotation(Quat r);
  // The point the head looks at (world), and the look-at weights: overall,
  // share of the spine, share of the head, of the eyes (no eye bones: unused),
  // and clamp (0 free, 1 no turn; the turn is limited to (1 - clamp) x 180 degrees).
  void SetLookAtPosition(Vec3 p);
  void SetLookAtWeight(float weight, float bodyWeight = 0.0f, float headWeight = 1.0f,
                       float eyesWeight = 0.0f, float clampWeight = 0.5f);

  // Evaluates the animator now by `dt` seconds (the frame phase does this every
  // frame; tools call it to pose a character without stepping the engine).
  void Evaluate(float dt);

  void OnCreate() override;   // binds the bones below the object
  void OnDestroy() override;  // leaves the animation phase

  struct Impl;  // bindings, playback and IK state (animator.cpp)

private:
  void RunIKPass();
  void ApplyLookAt();
  std::unique_ptr<Impl> impl_;
  AnimatorControllerPtr controller_;
};

}  // namespace eng
