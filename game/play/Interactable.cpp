#include "game/play/Interactable.h"

#include <algorithm>

#include "engine/core/scene.h"

namespace tavro {

namespace {

// Every spot that exists, in no particular order, switched-off objects'
// included: the two scene queries below filter it.
std::vector<Interactable*>& Made() {
  static std::vector<Interactable*> made;
  return made;
}

// The index of `o` among its siblings (the scene's roots for a root), or
// none when it is not among them.
bool IndexAmongSiblings(const eng::SceneObject& o, uint32_t& index) {
  const std::vector<eng::SceneObject*>& list = o.parent() ? o.parent()->children() : o.scene().roots();
  if (index < list.size() && list[index] == &o) return true;  // where it was last time
  const auto it = std::find(list.begin(), list.end(), &o);
  if (it == list.end()) return false;
  index = static_cast<uint32_t>(it - list.begin());
  return true;
}

}  // namespace

Interactable::Interactable() { Made().push_back(this); }

Interactable::~Interactable() { std::erase(Made(), this); }

std::string Interactable::Prompt() const {
  if (cost <= 0) return "[E]  " + verb;
  return "[E]  " + verb + "  \u2014  \u20B9" + std::to_string(cost);
}

eng::SceneObject* Interactable::AnchorOrSelf() const {
  if (eng::SceneObject* a = anchor.get()) return a;
  return &object();
}

void Interactable::Reset() { anchor = &object(); }

void Interactable::InScene(const eng::Scene& scene, std::vector<Interactable*>& out) {
  out.clear();
  // Spots are made by AddComponent, which attaches each to its object at once.
  for (Interactable* it : Made())
    if (&it->object().scene() == &scene && !it->destroyRequested()) out.push_back(it);
}

void Interactable::InSceneOrder(const eng::Scene& scene, std::vector<Interactable*>& out) {
  out.clear();
  // A component on an active object has always been created (attaching or
  // activating creates it), and a destroyed one is marked first.
  for (Interactable* it : Made()) {
    const eng::SceneObject& o = it->object();
    if (&o.scene() != &scene || it->destroyRequested() || !o.activeInHierarchy()) continue;
    // The path from the root: depth first, an object's place among its
    // siblings orders it against everything under its parent's other children.
    size_t depth = 0;
    for (const eng::SceneObject* a = &o; a; a = a->parent()) ++depth;
    it->place_.resize(depth + 1);
    bool found = true;
    size_t level = depth;
    for (const eng::SceneObject* a = &o; a && found; a = a->parent()) found = IndexAmongSiblings(*a, it->place_[--level]);
    if (!found) continue;  // not in the scene's tree (being destroyed)
    // Then its place among its object's components.
    const auto& comps = o.components();
    uint32_t& c = it->place_[depth];
    if (c >= comps.size() || comps[c].get() != it)
      c = static_cast<uint32_t>(std::find_if(comps.begin(), comps.end(), [&](const auto& p) { return p.get() == it; }) -
                                comps.begin());
    out.push_back(it);
  }
  // Down from the root the first differing sibling decides; on a shared path
  // an object's own components come before everything under it.
  std::sort(out.begin(), out.end(), [](const Interactable* a, const Interactable* b) {
    const std::vector<uint32_t>& pa = a->place_;
    const std::vector<uint32_t>& pb = b->place_;
    const size_t da = pa.size() - 1, db = pb.size() - 1;
    for (size_t i = 0; i < std::min(da, db); ++i)
      if (pa[i] != pb[i]) return pa[i] < pb[i];
    if (da != db) return da < db;
    return pa[da] < pb[db];
  });
}

}  // namespace tavro
