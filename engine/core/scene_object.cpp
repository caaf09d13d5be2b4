/*
 * Links scene objects into a tree and passes the active state down it, telling the scene when
 * objects turn on or off, when roots come and go and when components are attached. An object's
 * effective state is its own flag combined with its parent's, so SetActive and SetParent both end
 * in the same recursive update. Parent pointers are followed upward for ancestry tests and paths,
 * child lists downward for lookups.
 */
#include "engine/core/scene_object.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace eng {

SceneObject::SceneObject(Scene* scene, std::string name) : scene_(scene), name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
  Scene& s = parent ? parent->scene() : SceneManager::Current();
  return s.CreateObject(std::move(name), parent);
}

void SceneObject::Destroy() { scene_->RequestDestroy(this); }

void SceneObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->object_ = this;
  components_.push_back(std::move(c));
  scene_->ComponentAttached(raw);
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  UpdateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // Descendants depend on this object only through this result, so if it is unchanged the whole
  // subtree can be skipped.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  if (now)
    scene_->ObjectActivated(this);
  else
    scene_->ObjectDeactivated(this);
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->UpdateActiveInHierarchy(now);
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
  // The walk starts at the object itself, which is why SetParent also refuses to make an object
  // its own parent.
  for (const SceneObject* p = this; p; p = p->parent_)
    if (p == ancestor) return true;
  return false;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(this)) {
    Log::Error("SetParent: '" + name_ + "' cannot become a child of its own descendant '" + parent->name_ + "'");
    return;
  }
  // World values derive from the parent chain, so they must be read before the links change.
  Vec3 wp = transform_.position();
  Quat wr = transform_.rotation();
  Vec3 ws = transform_.lossyScale();
  if (parent_)
    std::erase(parent_->children_, this);
  else
    scene_->RootRemoved(this);
  parent_ = parent;
  if (parent_)
    parent_->children_.push_back(this);
  else
    scene_->RootAdded(this);
  if (keepWorld) {
    if (parent_) {
      Transform& pt = parent_->transform_;
      Vec3 ps = pt.lossyScale();
      // World scale 6 under a parent scale of 2 gives local 3; an axis the parent flattens to 0
      // gives 0 instead of a division by zero.
      auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
      transform_.SetLocalPosition(pt.InverseTransformPoint(wp));
      transform_.SetLocalRotation(glm::normalize(glm::inverse(pt.rotation()) * wr));
      transform_.SetLocalScale(Vec3(div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)));
    } else {
      transform_.SetLocalPositionAndRotation(wp, wr);
      transform_.SetLocalScale(ws);
    }
  }
  // Without keepWorld no setter has run, yet the new parent changes the world values.
  transform_.MarkDirty();
  UpdateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

int SceneObject::siblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : scene_->roots();
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* cur = this;
  // An empty path returns this object, and a trailing slash is harmless: "a/" ends at "a".
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const SceneObject* next = nullptr;
    for (SceneObject* c : cur->children_)
      if (c->name_ == part && !c->destroyRequested()) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<SceneObject*>(cur);
}

std::string SceneObject::Path() const {
  std::string p = name_;
  for (const SceneObject* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
  return p;
}

}  // namespace eng
