#include "game/kit/SolidByDefault.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "game/kit/PropSet.h"

namespace tavro {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True when `go` or any active object below it carries a collider.
bool HasColliderAtOrBelow(const eng::SceneObject* go) {
  return go->GetComponent<eng::Collider>() != nullptr || go->GetComponentInChildren<eng::Collider>() != nullptr;
}

// What Apply needs to know of the tree below its root, as it stands before
// any collider is added, found in one walk of it.
struct TreeFacts {
  std::vector<eng::Bounds> volumes;  // the blocker volumes (as BlockerVolumes lists them)
  // The objects HasColliderAtOrBelow holds for (asking each piece in turn
  // would walk below every one of them again).
  std::unordered_set<const eng::SceneObject*> withCollider;
  // Every mesh filter, depth first, and whether its object is in furniture
  // (its own or an ancestor's below the root).
  std::vector<std::pair<eng::MeshFilter*, bool>> filters;
};

// Walks the active objects from `o` down, depth first, each object's
// components in order; true when `o` or an object below it carries a collider.
// The object's renderer, as GetComponent<eng::Renderer> finds it, a piece's
// mesh filter and mesh renderer known by their exact type.
const eng::Renderer* FirstRenderer(const eng::SceneObject* o) {
  for (const std::unique_ptr<eng::Component>& c : o->components()) {
    if (c->destroyRequested()) continue;
    const std::type_info& type = typeid(*c);
    if (type == typeid(eng::MeshFilter)) continue;
    if (type == typeid(eng::MeshRenderer)) return static_cast<const eng::MeshRenderer*>(c.get());
    if (auto* r = dynamic_cast<const eng::Renderer*>(c.get())) return r;
  }
  return nullptr;
}
static_assert(!std::is_base_of_v<eng::Renderer, eng::MeshFilter>);

static_assert(!std::is_base_of_v<eng::Collider, eng::MeshRenderer> && !std::is_base_of_v<eng::MeshFilter, eng::MeshRenderer> &&
              !std::is_base_of_v<Furniture, eng::MeshRenderer>);
bool Survey(eng::SceneObject* o, const eng::SceneObject* root, bool inFurniture, TreeFacts& facts) {
  if (!o->activeInHierarchy()) return false;
  bool collider = false;
  const size_t firstFilter = facts.filters.size();
  for (const std::unique_ptr<eng::Component>& c : o->components()) {
    if (c->destroyRequested()) continue;
    // A piece's two usual components known by their exact type, before the
    // searching casts (a renderer is none of the three kinds looked for).
    const std::type_info& type = typeid(*c);
    if (type == typeid(eng::MeshRenderer)) continue;
    if (type == typeid(eng::MeshFilter)) {
      facts.filters.emplace_back(static_cast<eng::MeshFilter*>(c.get()), false);
      continue;
    }
    if (auto* col = dynamic_cast<eng::Collider*>(c.get())) {
      collider = true;
      if (col->enabled() && o->layer() == PropSet::BlockerLayer) facts.volumes.push_back(col->bounds());
    } else if (auto* filter = dynamic_cast<eng::MeshFilter*>(c.get())) {
      facts.filters.emplace_back(filter, false);
    } else if (o != root && dynamic_cast<Furniture*>(c.get())) {
      inFurniture = true;
    }
  }
  for (size_t i = firstFilter; i < facts.filters.size(); ++i) facts.filters[i].second = inFurniture;
  bool any = collider;
  for (eng::SceneObject* c : o->children()) any = Survey(c, root, inFurniture, facts) || any;
  if (any) facts.withCollider.insert(o);
  return any;
}

std::string Entry(const std::string& path, eng::Vec3 c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " @ (%.1f, %.1f, %.1f)", c.x, c.y, c.z);
  return path + buf;
}

}  // namespace

bool SolidByDefault::IsPassable(const eng::SceneObject* go, MaterialVerdicts* verdicts) {
  // Whether one of the words is in the name: at each letter of the name, the
  // words that begin with that letter.
  static const std::array<std::vector<std::string_view>, 256> kByFirstLetter = [] {
    std::array<std::vector<std::string_view>, 256> out;
    for (std::string_view word : Passable) out[static_cast<unsigned char>(word[0])].push_back(word);
    return out;
  }();
  const std::string lower = Lower(go->name());
  const std::string_view name = lower;
  for (size_t i = 0; i < name.size(); ++i)
    for (std::string_view word : kByFirstLetter[static_cast<unsigned char>(name[i])])
      if (name.substr(i).starts_with(word)) return true;
  if (const eng::Renderer* r = FirstRenderer(go)) {
    if (const eng::Material* m = r->materials.empty() ? nullptr : r->materials[0].get()) {
      if (verdicts)
        if (auto it = verdicts->find(m); it != verdicts->end()) return it->second;
      const bool passable = PassableMaterial(*m);
      if (verdicts) verdicts->emplace(m, passable);
      return passable;
    }
  }
  return false;
}

bool SolidByDefault::PassableMaterial(const eng::Material& m) {
  const std::string mat = Lower(m.name);
  for (const char* word : {"leaf", "grass", "foliage", "water"})
    if (mat.find(word) != std::string::npos) return true;
  return m.HasProperty("_Surface") && m.GetFloat("_Surface") > 0.5f;
}

bool SolidByDefault::InFurniture(const eng::SceneObject* t, const eng::SceneObject* root) {
  // The walk stops before `root`, so a Furniture marker on the root itself exempts nothing.
  for (const eng::SceneObject* o = t; o && o != root; o = o->parent())
    if (o->GetComponent<Furniture>()) return true;
  return false;
}

bool SolidByDefault::InsideAny(const eng::Bounds& b, const std::vector<eng::Bounds>& volumes) {
  const eng::Vec3 lo = b.center - b.extents;
  const eng::Vec3 hi = b.center + b.extents;
  for (const eng::Bounds& v : volumes) {
    const eng::Vec3 e = v.extents + eng::Vec3(0.05f);
    const eng::Vec3 vlo = v.center - e;
    const eng::Vec3 vhi = v.center + e;
    auto inside = [&](eng::Vec3 p) {
      return p.x >= vlo.x && p.y >= vlo.y && p.z >= vlo.z && p.x <= vhi.x && p.y <= vhi.y && p.z <= vhi.z;
    };
    // Both boxes are axis-aligned, so two opposite corners inside mean the whole box is inside.
    // One volume must hold both: a box spanning two neighbouring volumes does not count. A volume
    // from 0 to 1 accepts anything between -0.05 and 1.05.
    if (inside(lo) && inside(hi)) return true;
  }
  return false;
}

std::string SolidByDefault::Path(const eng::SceneObject* t, const eng::SceneObject* root) {
  std::vector<const std::string*> names;
  // Names are gathered from the object upwards and joined in reverse below. For `root` itself the
  // path is empty.
  for (const eng::SceneObject* o = t; o && o != root; o = o->parent()) names.push_back(&o->name());
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += **it;
  }
  return out;
}

std::vector<eng::Bounds> SolidByDefault::BlockerVolumes(eng::SceneObject* root) {
  std::vector<eng::Bounds> volumes;
  for (eng::Collider* c : root->GetComponentsInChildren<eng::Collider>())
    if (c->enabled() && c->object().layer() == PropSet::BlockerLayer) volumes.push_back(c->bounds());
  return volumes;
}

int SolidByDefault::Apply(eng::SceneObject* root) {
  if (!root) return 0;
  eng::Physics::SyncTransforms();
  // Whether a piece has a collider at or below it, as the tree stands now:
  // the colliders added below are each on a piece already passed, and the
  // pieces come parents first, so none of them changes a later answer.
  TreeFacts facts;
  Survey(root, root, false, facts);
  const std::vector<eng::Bounds>& volumes = facts.volumes;
  MaterialVerdicts verdicts;  // many pieces share a material
  int count = 0;
  for (const auto& [filter, inFurniture] : facts.filters) {
    eng::SceneObject* go = &filter->object();
    if (!filter->mesh) continue;
    if (facts.withCollider.count(go)) continue;
    if (IsPassable(go, &verdicts)) continue;
    if (inFurniture) continue;
    auto* renderer = go->GetComponent<eng::Renderer>();
    if (!renderer || !renderer->enabled()) continue;
    const eng::Bounds b = renderer->worldBounds();
    if (InsideAny(b, volumes)) continue;
    const float bottom = b.center.y - b.extents.y;
    const float top = b.center.y + b.extents.y;
    const float height = 2.0f * b.extents.y;
    const float footprint = std::max(2.0f * b.extents.x, 2.0f * b.extents.z);
    if (top < 0.12f) continue;                       // lying on the ground
    if (height < 0.05f && bottom < 0.2f) continue;   // a thin sheet near the ground
    if (footprint < 0.03f) continue;                 // a thin rod
    if (bottom > 6.0f) continue;                     // out of reach
    go->AddComponent<eng::BoxCollider>();
    ++count;
  }
  return count;
}

void SolidByDefault::Audit(eng::SceneObject* root, int added) {
  if (!root) return;
  eng::Physics::SyncTransforms();
  const std::vector<eng::Bounds> volumes = BlockerVolumes(root);
  std::vector<std::string> floating, walkThrough;
  // Renderers are visited here, not mesh filters as in Apply, so drawn objects without a mesh
  // filter are checked too.
  for (eng::Renderer* r : root->GetComponentsInChildren<eng::Renderer>()) {
    if (!r->enabled()) continue;
    eng::SceneObject* go = &r->object();
    const eng::Bounds b = r->worldBounds();
    const eng::Vec3 c = b.center, e = b.extents;
    const float bottom = c.y - e.y;
    const float height = 2.0f * e.y;
    const float footprint = std::max(2.0f * e.x, 2.0f * e.z);
    const bool passable = IsPassable(go);
    const bool ownCollider = go->GetComponent<eng::Collider>() != nullptr;

    if (bottom > 0.3f && bottom < 6.0f && footprint > 0.08f && !passable) {
      bool supported = false;
      // The ray starts 2 cm above the underside, so it may hit the object itself, and such hits
      // are ignored. With the underside at 1.0 it runs from 1.02 down to 0.42.
      for (const eng::RaycastHit& hit :
           eng::Physics::RaycastAll(eng::Vec3(c.x, bottom + 0.02f, c.z), eng::Vec3(0.0f, -1.0f, 0.0f), 0.6f))
        if (hit.object() && hit.object() != go) {
          supported = true;
          break;
        }
      // The box is grown by 4 cm so that contact at the sides or top also counts as support, as
      // for a shelf on a wall. The object's own collider is expected among the hits, hence the
      // allowance of one.
      const size_t touching = eng::Physics::OverlapBox(c, e + eng::Vec3(0.04f)).size();
      if (!supported && touching <= (ownCollider ? 1u : 0u)) floating.push_back(Entry(Path(go, root), c));
    }

    // These exclusions mirror Apply, but the size limits are separate: an object 0.25 m tall is
    // not listed even if nothing blocks it. One object can appear in both lists.
    if (!HasColliderAtOrBelow(go) && !passable && !InFurniture(go, root) && !InsideAny(b, volumes) &&
        height > 0.3f && bottom < 2.0f)
      walkThrough.push_back(Entry(Path(go, root), c));
  }

  std::string report = "[Audit] solid-by-default added " + std::to_string(added) +
                       " colliders; still walk-through (visible, unblocked): " + std::to_string(walkThrough.size()) +
                       "; floating: " + std::to_string(floating.size()) + "\n";
  for (const std::string& f : floating) report += "  floating: " + f + "\n";
  for (const std::string& w : walkThrough) report += "  walk-through: " + w + "\n";
  eng::Log::Info(report);
}

}  // namespace tavro
