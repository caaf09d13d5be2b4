#pragma once
// A scene: the objects of one loaded level, their lifecycle and their routines.
// Scenes are registered by name with a set-up function that creates their
// objects; loading replaces the current scene at the end of the frame.
// Process-wide state (statics) survives loads.
#include "engine/core/coroutine.h"
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/nested_scratch.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace eng {

class Scene {
public:
  explicit Scene(std::string name);
  ~Scene();

  const std::string& name() const { return name_; }

  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  const std::vector<SceneObject*>& roots() const { return roots_; }
  // Every live object, in creation order.
  std::vector<SceneObject*> AllObjects() const;
  size_t objectCount() const { return objects_.size(); }

  // The first active object with this name, depth first over the roots.
  SceneObject* Find(std::string_view name) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (SceneObject* r : roots_)
      if (T* t = r->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (SceneObject* r : roots_) {
      auto v = r->GetComponentsInChildren<T>(includeInactive);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }

  // Frame phases, called by the frame loop.
  void RunStarts();
  void RunUpdates();
  void RunAfterAnimation();
  void RunRoutines(bool endOfFrame);
  void FlushDestroyed();
  // Calls `fn` on every active, enabled component (the IK pass, triggers...).
  template <class F>
  void ForEachActiveComponent(F&& fn) {
    for (SceneObject* r : roots_) VisitActive(r, fn);
  }

  // Lifecycle plumbing used by SceneObject and Component.
  void ComponentAttached(Component* c);
  void ObjectActivated(SceneObject* o);
  void ObjectDeactivated(SceneObject* o);
  void ComponentEnabledChanged(Component* c, bool nowEnabled);
  void RequestDestroy(SceneObject* o);
  void RequestDestroy(Component* c);
  void RootAdded(SceneObject* o);
  void RootRemoved(SceneObject* o);
  RoutineHandle StartRoutine(Component* owner, Routine r);
  void StopRoutine(const RoutineHandle& h);
  void StopRoutinesOf(Component* owner);
  // Destroys every object now (scene unload).
  void Clear();

  // Runs a component hook, logging "<Type>.<hook>: <what>" instead of
  // propagating an exception, so one failing component cannot stop the frame.
  // Any module that calls a component's hook itself (trigger and controller
  // contacts, say) runs it through here.
  template <class F>
  static void Guard(Component* c, const char* hook, F&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      Log::Error(c->TypeName() + "." + hook + ": " + e.what());
    }
  }

private:
  struct RoutineEntry {
    std::coroutine_handle<Routine::promise_type> h;
    Component* owner;
    std::shared_ptr<RoutineState> state;
  };
  template <class F>
  void VisitActive(SceneObject* o, F& fn) {
    if (!o->activeInHierarchy()) return;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (c->enabled() && !c->destroyRequested()) fn(c);
    }
    for (size_t i = 0; i < o->children_.size(); ++i) VisitActive(o->children_[i], fn);
  }
  void Awaken(Component* c);
  void QueueStart(Component* c);
  void List(Component* c);
  bool Resume(RoutineEntry& e);
  bool Ready(const RoutineEntry& e, bool endOfFrame) const;
  void DestroyNow(SceneObject* o);
  void DestroyComponentNow(Component* c);
  void Compact();

  std::string name_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<SceneObject*> roots_;
  std::vector<Component*> startQueue_;
  struct StartLists {
    std::vector<Component*> batch, waiting;
  };
  NestedScratch<StartLists> startLists_;  // RunStarts' lists, kept between frames
  std::vector<Component*> updates_;  // sorted by (execution order, serial)
  std::vector<Component*> after_;    // the same for the after-animation step
  bool listsDirty_ = false;
  std::vector<RoutineEntry> routines_;
  std::vector<SceneObject*> destroyObjects_;
  std::vector<Component*> destroyComponents_;
  unsigned long serial_ = 0;
  bool clearing_ = false;
};

// The registry of scenes and the current one.
class SceneManager {
public:
  using Setup = std::function<void(Scene&)>;
  static void Register(const std::string& name, Setup setup);
  static bool Has(const std::string& name);
  static std::vector<std::string> Names();

  // The scene currently loaded (an empty one named "" before any load).
  static Scene& Current();
  static const std::string& ActiveName() { return Current().name(); }
  // Replaces the current scene at the end of this frame. An unknown name logs
  // one error line and keeps the current scene.
  static void Load(const std::string& name);
  // Replaces the current scene now (start-up, tools and tests).
  static bool LoadNow(const std::string& name);
  // Frame loop only: performs a pending Load, unless the load gate says the
  // content is not all there yet (then it stays pending to a later frame).
  static void ApplyPendingLoad();
  static bool LoadPending();
  // What a pending load waits for (none: loads happen at once). The platform
  // sets it where content arrives while the game runs (a page's later files).
  static void SetLoadGate(std::function<bool()> ready);
  // Drops the current scene and every registered set-up (tests).
  static void Reset();
};

}  // namespace eng
