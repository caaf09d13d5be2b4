#pragma once
// Behaviour attached to a scene object. The engine calls the hooks below at
// fixed moments of the frame; a component overrides those it needs.
//
// Order of calls: OnCreate when the component is added to an active object (or
// when its object first becomes active), then OnEnable; OnStart once, before
// its first OnUpdate (a component added during a frame starts next frame);
// OnUpdate each frame in execution order; animation and OnIKPass; then
// OnAfterAnimation; OnDisable and OnDestroy when it goes (destruction is
// deferred to the end of the frame).
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace eng {

class SceneObject;
class Transform;
class Collider;  // defined by the physics module

// What a character controller's move touched (passed to OnControllerHit).
struct ControllerHit {
  Collider* collider = nullptr;     // what was touched
  SceneObject* other = nullptr;     // the touched collider's object
  Vec3 point{0.0f};                 // contact point, world
  Vec3 normal{0.0f, 1.0f, 0.0f};    // surface normal at the contact, world
  Vec3 moveDirection{0.0f};         // direction of the move that touched it
  float moveLength = 0.0f;          // length of that move, m
};

class Component : public Object {
public:
  Component() = default;
  ~Component() override;

  SceneObject& object() const { return *object_; }
  Transform& transform() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }

  // Lower runs earlier within a frame phase (the touch layer runs at -100).
  int executionOrder() const { return executionOrder_; }

  // The class name without namespaces ("PlayerController").
  std::string TypeName() const;

  // Starts a routine owned by this component. It runs at once up to its first
  // wait, then continues in later frames; it ends with the component.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  // Destroys this component at the end of the frame.
  void Destroy();

  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() { wantsUpdate_ = false; }
  virtual void OnAfterAnimation() { wantsAfterAnimation_ = false; }
  virtual void OnIKPass(int /*layer*/) {}
  virtual void OnTriggerEntered(Collider& /*other*/) {}
  virtual void OnControllerHit(const ControllerHit& /*hit*/) {}
  virtual void OnDestroy() {}

protected:
  void SetExecutionOrder(int order) { executionOrder_ = order; }

private:
  friend class SceneObject;
  friend class Scene;
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;   // OnCreate has run
  bool started_ = false;   // OnStart has run
  bool startQueued_ = false;
  bool wantsUpdate_ = true;          // cleared when the base OnUpdate runs
  bool wantsAfterAnimation_ = true;  // cleared when the base OnAfterAnimation runs
  bool listed_ = false;              // in the scene's update lists
  int executionOrder_ = 0;
  unsigned long serial_ = 0;         // creation order, breaks execution-order ties
};

}  // namespace eng
