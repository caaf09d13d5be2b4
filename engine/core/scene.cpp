/*
 * Owns a scene's objects, drives their components from creation to destruction, schedules
 * routines, and switches between registered scenes. A component on an active object gets OnCreate
 * and OnEnable at once, then queues for RunStarts, which calls OnStart and only then lists it for
 * RunUpdates and RunAfterAnimation. Destruction has two steps: RequestDestroy flags and queues,
 * and FlushDestroyed later runs the hooks, purges the raw pointers held in the lists and frees the
 * memory. Scene changes are deferred in the same way, by Load and then ApplyPendingLoad. Hooks may
 * call back into the scene, which shapes most of the loops here.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace eng {

Scene::Scene(std::string name) : name_(std::move(name)) {}
Scene::~Scene() { Clear(); }

SceneObject* Scene::CreateObject(std::string name, SceneObject* parent) {
  auto obj = std::make_unique<SceneObject>(this, std::move(name));
  SceneObject* raw = obj.get();
  objects_.push_back(std::move(obj));
  if (parent) {
    raw->parent_ = parent;
    parent->children_.push_back(raw);
    // The parent's state is copied directly, so components attached later to a child of an
    // inactive parent are not awakened yet.
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
    raw->transform_.MarkDirty();
  } else {
    roots_.push_back(raw);
  }
  return raw;
}

std::vector<SceneObject*> Scene::AllObjects() const {
  std::vector<SceneObject*> out;
  out.reserve(objects_.size());
  for (const auto& o : objects_)
    if (!o->destroyRequested()) out.push_back(o.get());
  return out;
}

namespace {
// Depth first, an object before its children. An inactive object hides its whole subtree from the
// search.
SceneObject* FindIn(SceneObject* o, std::string_view name) {
  if (!o->activeInHierarchy()) return nullptr;
  if (o->name() == name) return o;
  for (SceneObject* c : o->children())
    if (SceneObject* f = FindIn(c, name)) return f;
  return nullptr;
}
}  // namespace

SceneObject* Scene::Find(std::string_view name) const {
  for (SceneObject* r : roots_)
    if (SceneObject* f = FindIn(r, name)) return f;
  return nullptr;
}

void Scene::RootAdded(SceneObject* o) { roots_.push_back(o); }
void Scene::RootRemoved(SceneObject* o) { std::erase(roots_, o); }

// ---- component lifecycle ----

void Scene::ComponentAttached(Component* c) {
  // Records the order of attachment, which settles ties between equal execution orders in
  // RunUpdates.
  c->serial_ = ++serial_;
  if (c->object_->activeInHierarchy()) Awaken(c);
}

void Scene::Awaken(Component* c) {
  c->created_ = true;
  Guard(c, "OnCreate", [&] { c->OnCreate(); });
  // OnCreate may have destroyed, disabled or deactivated its own component, so each condition is
  // read afresh after it. A disabled component is still queued: RunStarts holds it back until it
  // is enabled.
  if (c->destroyRequested()) return;
  if (c->enabled_ && c->object_->activeInHierarchy()) Guard(c, "OnEnable", [&] { c->OnEnable(); });
  QueueStart(c);
}

void Scene::QueueStart(Component* c) {
  // The two flags keep a component from starting twice and from standing in the queue twice.
  if (c->started_ || c->startQueued_) return;
  c->startQueued_ = true;
  startQueue_.push_back(c);
}

void Scene::ObjectActivated(SceneObject* o) {
  // Walked by index because a hook may attach another component and grow the list, which could
  // invalidate iterators.
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->destroyRequested()) continue;
    // A component attached while its object was inactive has had no OnCreate yet; it gets the full
    // sequence now.
    if (!c->created_)
      Awaken(c);
    else if (c->enabled_)
      Guard(c, "OnEnable", [&] { c->OnEnable(); });
  }
}

void Scene::ObjectDeactivated(SceneObject* o) {
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->created_ && c->enabled_ && !c->destroyRequested()) Guard(c, "OnDisable", [&] { c->OnDisable(); });
  }
}

void Scene::ComponentEnabledChanged(Component* c, bool nowEnabled) {
  // Nothing is called while the object is inactive: ObjectActivated and Awaken read enabled_ when
  // its turn comes.
  if (!c->object_->activeInHierarchy() || !c->created_) return;
  if (nowEnabled) {
    Guard(c, "OnEnable", [&] { c->OnEnable(); });
    QueueStart(c);
  } else {
    Guard(c, "OnDisable", [&] { c->OnDisable(); });
  }
}

void Scene::List(Component* c) {
  // A component enters the lists once, after its OnStart, so no update can reach it before it has
  // started.
  if (c->listed_) return;
  c->listed_ = true;
  if (c->wantsUpdate_) updates_.push_back(c);
  if (c->wantsAfterAnimation_) after_.push_back(c);
  listsDirty_ = true;
}

void Scene::RunStarts() {
  // The lists are kept between frames so that a frame with components still
  // waiting to start allocates nothing (a start run from inside an OnStart
  // has lists of its own).
  NestedScratch<StartLists>::Lease lease(startLists_);
  std::vector<Component*>& batch = lease->batch;
  std::vector<Component*>& waiting = lease->waiting;
  waiting.clear();
  // Components queued by an OnStart in this batch land in the emptied queue and are started by the
  // next turn of this loop, within the same call.
  while (!startQueue_.empty()) {
    batch.clear();
    batch.swap(startQueue_);
    for (Component* c : batch) {
      if (c->destroyRequested() || c->started_) {
        c->startQueued_ = false;
        continue;
      }
      // startQueued_ stays set on this path, so enabling the component in the meantime cannot
      // queue it a second time.
      if (!c->isActiveAndEnabled()) {
        waiting.push_back(c);  // starts once it is active and enabled
        continue;
      }
      c->startQueued_ = false;
      // Set before the hook runs, so an OnStart that disables and re-enables its own component
      // does not queue it again.
      c->started_ = true;
      Guard(c, "OnStart", [&] { c->OnStart(); });
      if (!c->destroyRequested()) List(c);
    }
  }
  batch.clear();
  startQueue_.swap(waiting);  // the queue was empty: `waiting` keeps its storage
}

void Scene::RunUpdates() {
  if (listsDirty_) {
    // Lower execution order first, then attachment order: order -5 with serial 9 runs before order
    // 0 with serial 2, which runs before order 0 with serial 7.
    auto order = [](const Component* a, const Component* b) {
      if (a->executionOrder() != b->executionOrder()) return a->executionOrder() < b->executionOrder();
      return a->serial_ < b->serial_;
    };
    std::stable_sort(updates_.begin(), updates_.end(), order);
    std::stable_sort(after_.begin(), after_.end(), order);
    listsDirty_ = false;
  }
  bool dropped = false;
  // The count is fixed up front, so components listed by a hook during this pass wait for the next
  // one, after the lists have been sorted again.
  const size_t n = updates_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = updates_[i];
    if (!c || c->destroyRequested() || !c->isActiveAndEnabled()) continue;
    Guard(c, "OnUpdate", [&] { c->OnUpdate(); });
    if (!c->wantsUpdate_) {
      // Blanked rather than erased, so the indices of the entries still to run do not shift; the
      // gaps are closed after the loop.
      updates_[i] = nullptr;
      dropped = true;
    }
  }
  if (dropped) std::erase(updates_, nullptr);
}

// Does no sorting of its own: it relies on RunUpdates having run since components were last
// listed.
void Scene::RunAfterAnimation() {
  bool dropped = false;
  const size_t n = after_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = after_[i];
    if (!c || c->destroyRequested() || !c->isActiveAndEnabled()) continue;
    Guard(c, "OnAfterAnimation", [&] { c->OnAfterAnimation(); });
    if (!c->wantsAfterAnimation_) {
      after_[i] = nullptr;
      dropped = true;
    }
  }
  if (dropped) std::erase(after_, nullptr);
}

// ---- routines ----

namespace {
// True once the component or any object above it was asked to go.
bool Doomed(const Component* c) {
  if (c->destroyRequested()) return true;
  // RequestDestroy flags just the object it is given, and the rest of the subtree is flagged in
  // FlushDestroyed. Until then a child learns that it is going only by looking upward.
  for (const SceneObject* o = &c->object(); o; o = o->parent())
    if (o->destroyRequested()) return true;
  return false;
}
}  // namespace

RoutineHandle Scene::StartRoutine(Component* owner, Routine r) {
  // Takes the frame away from r, whose destructor would otherwise destroy it on return. From here
  // the scheduler must destroy it.
  auto h = r.release();
  if (!h) return {};
  h.promise().owner = owner;
  RoutineEntry e{h, owner, h.promise().state};
  RoutineHandle handle(e.state);
  // The first step runs right here, and only a routine that is still waiting afterwards is listed.
  // One that finished at once returns a handle that already reads as done.
  if (!Resume(e)) routines_.push_back(e);
  return handle;
}

bool Scene::Resume(RoutineEntry& e) {
  auto& p = e.h.promise();
  // The old wait is dropped before the step, since the next co_await records its own. This also
  // releases whatever the condition had captured.
  p.wait = WaitKind::None;
  p.condition = nullptr;
  p.awaited.reset();
  e.h.resume();
  // The final suspend keeps the frame in existence after the body ends, so it must be destroyed by
  // hand. The shared state outlives it for handles and for routines waiting on this one.
  if (e.h.done()) {
    e.state->done = true;
    e.h.destroy();
    e.h = {};
    return true;
  }
  return false;
}

bool Scene::Ready(const RoutineEntry& e, bool endOfFrame) const {
  const auto& p = e.h.promise();
  switch (p.wait) {
    case WaitKind::NextFrame: return !endOfFrame && Time::frameCount() >= p.readyFrame;
    case WaitKind::Seconds: return !endOfFrame && Time::time() >= p.readyTime;
    case WaitKind::EndOfFrame: return endOfFrame;
    case WaitKind::Until: return !endOfFrame && (!p.condition || p.condition());
    // Unlike the other waits, this one may end in either pass, whichever first finds the awaited
    // routine done.
    case WaitKind::Routine: return !p.awaited || p.awaited->done;
    case WaitKind::None: return !endOfFrame;
  }
  return false;
}

void Scene::RunRoutines(bool endOfFrame) {
  // The size is read again each time round, so routines started by a resumed one are reached in
  // this pass too; Ready decides whether they may go on.
  for (size_t i = 0; i < routines_.size(); ++i) {
    // Copy: resuming may start routines and grow the list.
    RoutineEntry e = routines_[i];
    if (!e.h || e.state->done) continue;
    if (e.owner && Doomed(e.owner)) continue;
    bool ready = false;
    try {
      ready = Ready(e, endOfFrame);
    } catch (const std::exception& ex) {
      Log::Error(std::string("routine wait condition: ") + ex.what());
    }
    if (!ready) continue;
    // Resume destroyed the frame through the copy, so the list's own handle must be emptied or
    // Compact would use a dead frame.
    if (Resume(e)) routines_[i].h = {};
  }
  Compact();
}

void Scene::StopRoutine(const RoutineHandle& handle) {
  if (!handle.valid()) return;
  for (RoutineEntry& e : routines_) {
    if (e.state != handle.state() || !e.h) continue;
    // A routine that stops itself is left to finish its current step: its frame
    // is destroyed when the scheduler next compacts the list.
    e.state->done = true;
  }
}

// Only marks them, because the caller may be running inside one of these routines, and destroying
// a coroutine that is not suspended is undefined. Compact or FlushDestroyed frees the frames.
void Scene::StopRoutinesOf(Component* owner) {
  for (RoutineEntry& e : routines_)
    if (e.owner == owner) e.state->done = true;
}

void Scene::Compact() {
  for (RoutineEntry& e : routines_)
    if (e.h && e.state->done) {
      e.h.destroy();
      e.h = {};
    }
  std::erase_if(routines_, [](const RoutineEntry& e) { return !e.h; });
}

// ---- destruction ----

void Scene::RequestDestroy(SceneObject* o) {
  if (o->destroyRequested_) return;
  o->destroyRequested_ = true;
  destroyObjects_.push_back(o);
}

void Scene::RequestDestroy(Component* c) {
  if (c->destroyRequested_) return;
  c->destroyRequested_ = true;
  destroyComponents_.push_back(c);
}

namespace {
void MarkSubtree(SceneObject* o, std::vector<SceneObject*>& out) {
  out.push_back(o);
  for (SceneObject* c : o->children()) MarkSubtree(c, out);
}
}  // namespace

void Scene::FlushDestroyed() {
  Compact();
  if (destroyObjects_.empty() && destroyComponents_.empty()) return;
  std::vector<SceneObject*> requested;
  requested.swap(destroyObjects_);
  std::vector<Component*> comps;
  comps.swap(destroyComponents_);

  // Objects: the whole subtree goes, hooks first, memory last.
  std::vector<SceneObject*> doomed;
  for (SceneObject* o : requested) MarkSubtree(o, doomed);
  // The whole subtree is flagged before the first hook runs, so a hook that looks at a relative
  // already sees it as going.
  for (SceneObject* o : doomed) {
    o->destroyRequested_ = true;
    for (auto& c : o->components_) c->destroyRequested_ = true;
  }
  for (Component* c : comps) DestroyComponentNow(c);
  for (SceneObject* o : doomed) DestroyNow(o);
  for (SceneObject* o : requested) {
    // An object whose parent is going too needs no unlinking, as the parent's child list
    // disappears with it.
    if (o->parent_ && !o->parent_->destroyRequested_) {
      std::erase(o->parent_->children_, o);
    } else if (!o->parent_) {
      RootRemoved(o);
    }
  }
  // These lists hold raw pointers and the test reads through them, so they must be purged before
  // any component is freed below.
  auto gone = [](const Component* c) { return c == nullptr || c->destroyRequested(); };
  std::erase_if(startQueue_, gone);
  std::erase_if(updates_, gone);
  std::erase_if(after_, gone);
  std::erase_if(routines_, [&](RoutineEntry& e) {
    if (e.owner && e.owner->destroyRequested()) {
      if (e.h) e.h.destroy();
      // Marking it done lets routines that were waiting for this one continue.
      e.state->done = true;
      return true;
    }
    return false;
  });
  // Free components removed on their own, then the objects.
  for (Component* c : comps) {
    SceneObject* o = c->object_;
    if (o->destroyRequested_) continue;  // freed with its object
    std::erase_if(o->components_, [&](const std::unique_ptr<Component>& p) { return p.get() == c; });
  }
  std::erase_if(objects_, [](const std::unique_ptr<SceneObject>& o) { return o->destroyRequested_; });
}

void Scene::DestroyComponentNow(Component* c) {
  c->destroyRequested_ = true;
  if (c->created_) {
    if (c->enabled_ && c->object_->activeInHierarchy()) Guard(c, "OnDisable", [&] { c->OnDisable(); });
    Guard(c, "OnDestroy", [&] { c->OnDestroy(); });
    c->created_ = false;  // its object's destruction must not call the hooks again
  }
  // Comes after the hooks, so that routines started from OnDisable or OnDestroy are stopped as
  // well.
  StopRoutinesOf(c);
}

void Scene::DestroyNow(SceneObject* o) {
  for (auto& c : o->components_) {
    if (!c->created_) continue;
    if (c->enabled_ && o->activeInHierarchy()) Guard(c.get(), "OnDisable", [&] { c->OnDisable(); });
    Guard(c.get(), "OnDestroy", [&] { c->OnDestroy(); });
  }
  for (auto& c : o->components_) StopRoutinesOf(c.get());
}

void Scene::Clear() {
  // A hook run from here may call Clear again; the flag makes that inner call do nothing.
  if (clearing_) return;
  clearing_ = true;
  for (auto& o : objects_) {
    // With everything flagged first, a RequestDestroy from a hook on any of these returns early
    // and queues nothing.
    o->destroyRequested_ = true;
    for (auto& c : o->components_) c->destroyRequested_ = true;
  }
  for (auto& o : objects_) DestroyNow(o.get());
  // Frames go while the objects still exist, because destroying a frame runs the destructors of
  // its locals, which may refer to them.
  for (RoutineEntry& e : routines_) {
    if (e.h) e.h.destroy();
    e.state->done = true;
  }
  routines_.clear();
  startQueue_.clear();
  updates_.clear();
  after_.clear();
  destroyObjects_.clear();
  destroyComponents_.clear();
  roots_.clear();
  // Children before parents would be nicer for destructors that look upward;
  // free in reverse creation order, which gives exactly that.
  while (!objects_.empty()) objects_.pop_back();
  clearing_ = false;
}

// ---- the scene registry ----

namespace {
struct Registry {
  std::map<std::string, SceneManager::Setup> setups;
  std::unique_ptr<Scene> current = std::make_unique<Scene>("");
  // Meaningful only while hasPending is set; a finished load leaves the old name here.
  std::string pending;
  bool hasPending = false;
  std::function<bool()> gate;
  bool waitSaid = false;  // the wait for the gate was logged for this load
};
// Never destroyed: a scene still loaded when the process exits without
// App::Run's shut-down (tests, benchmarks, tools) is not torn down during static
// destruction, where its components would unlist themselves from module lists
// (lights, colliders, sources) that may already be gone. App::Run clears the
// scene itself before the modules shut down.
Registry& Reg() {
  static Registry& r = *new Registry;
  return r;
}
}  // namespace

void SceneManager::Register(const std::string& name, Setup setup) { Reg().setups[name] = std::move(setup); }
bool SceneManager::Has(const std::string& name) { return Reg().setups.count(name) > 0; }
std::vector<std::string> SceneManager::Names() {
  std::vector<std::string> out;
  for (auto& [n, s] : Reg().setups) out.push_back(n);
  return out;
}
Scene& SceneManager::Current() { return *Reg().current; }

void SceneManager::Load(const std::string& name) {
  if (!Has(name)) {
    Log::Error("Scene '" + name + "' is not in the build; staying in '" + ActiveName() + "'");
    return;
  }
  // Only records the wish, so a component can ask for a load without its own scene being torn down
  // beneath it. The latest request wins: "a" and then "b" loads just "b".
  Reg().pending = name;
  Reg().hasPending = true;
}

bool SceneManager::LoadPending() { return Reg().hasPending; }

bool SceneManager::LoadNow(const std::string& name) {
  Registry& r = Reg();
  auto it = r.setups.find(name);
  if (it == r.setups.end()) {
    Log::Error("Scene '" + name + "' is not in the build; staying in '" + ActiveName() + "'");
    return false;
  }
  // Cleared before any hook or set-up runs, so a Load made by one of them stays pending for the
  // next ApplyPendingLoad.
  r.hasPending = false;
  // Emptied while it is still the current scene, so hooks that ask for Current() find their own
  // scene. The set-up below, in turn, already sees the new one.
  r.current->Clear();
  r.current = std::make_unique<Scene>(name);
  Time::MarkLevelLoaded();
  Setup setup = it->second;  // a copy: the set-up may register scenes
  setup(*r.current);
  return true;
}

void SceneManager::ApplyPendingLoad() {
  Registry& r = Reg();
  if (!r.hasPending) return;
  // While the gate says no, the load stays pending and the gate is asked again on the next call;
  // the message is logged once per wait.
  if (r.gate && !r.gate()) {
    if (!r.waitSaid) Log::Info("[Scene] loading '" + r.pending + "' waits for the rest of the game's files");
    r.waitSaid = true;
    return;
  }
  r.waitSaid = false;
  // A copy, because LoadNow takes a reference and a hook of the old scene may call Load, which
  // overwrites pending before the new scene has been named.
  std::string name = r.pending;
  LoadNow(name);
}

void SceneManager::SetLoadGate(std::function<bool()> ready) { Reg().gate = std::move(ready); }

void SceneManager::Reset() {
  Registry& r = Reg();
  // Done first, so that a load requested by a hook of the old scene is dropped with the rest
  // below.
  r.current->Clear();
  r.current = std::make_unique<Scene>("");
  r.setups.clear();
  r.hasPending = false;
  r.gate = nullptr;
  r.waitSaid = false;
}

}  // namespace eng
