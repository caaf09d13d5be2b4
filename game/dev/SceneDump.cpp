/*
 * Turns a scene into plain text, one tab-separated line per object, so that two builds can be
 * compared line by line. Build loads a scene by name, optionally under a given seed, and passes
 * the current scene to Write. Write sends each root through Visit, which recurses depth first and
 * fills its columns from the small helpers above it. Lines keep the order of roots, children and
 * components, so a reordering shows up as a difference too.
 */
#include "game/dev/SceneDump.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "game/dev/DevRun.h"
#include "game/play/Interactable.h"
#include "game/ambience/Lively.h"
#include "game/life/StreetLife.h"
#include "game/street/TavroStreet.h"

namespace tavro {

namespace {

// Four decimals; values that print as zero are written without a sign so a
// -0 from a rotation never makes two equal builds look different.
std::string Num(float v) {
  // The threshold is half of the last printed decimal: -0.00003 would otherwise print as
  // "-0.0000".
  if (std::fabs(v) < 0.00005f) v = 0.0f;
  // The largest float needs 39 digits, a sign, the point, four decimals and the terminator, 46
  // bytes in all.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  return buf;
}

std::string Vec(eng::Vec3 v) { return Num(v.x) + "," + Num(v.y) + "," + Num(v.z); }

std::string Rot(eng::Quat q) {
  // q and -q are the same rotation, so the sign with w not negative is chosen: (0, 0, 0, -1)
  // prints as 0,0,0,1.
  if (q.w < 0.0f) q = -q;
  return Num(q.x) + "," + Num(q.y) + "," + Num(q.z) + "," + Num(q.w);
}

std::string MeshName(const eng::SceneObject& o) {
  // A MeshFilter with a mesh wins over a skinned renderer; "-" keeps the column filled when
  // neither has one.
  if (auto* f = o.GetComponent<eng::MeshFilter>(); f && f->mesh) return f->mesh->name;
  if (auto* s = o.GetComponent<eng::SkinnedMeshRenderer>(); s && s->sharedMesh) return s->sharedMesh->name;
  return "-";
}

std::string MaterialName(const eng::SceneObject& o) {
  if (auto* r = o.GetComponent<eng::Renderer>())
    if (eng::MaterialPtr m = r->material()) return m->name;
  return "-";
}

std::string Colliders(const eng::SceneObject& o) {
  std::string out;
  for (eng::Collider* c : o.GetComponents<eng::Collider>()) {
    std::string kind;
    if (dynamic_cast<eng::BoxCollider*>(c)) kind = "box";
    else if (dynamic_cast<eng::CapsuleCollider*>(c)) kind = "capsule";
    else if (auto* m = dynamic_cast<eng::MeshCollider*>(c)) kind = m->convex() ? "convex" : "mesh";
    else kind = c->TypeName();
    if (!out.empty()) out += '+';
    // A solid box followed by a trigger capsule gives "box+trigger-capsule".
    out += (c->isTrigger() ? "trigger-" : "") + kind;
  }
  return out.empty() ? "-" : out;
}

// Every component the other columns do not already describe.
std::string Components(const eng::SceneObject& o) {
  std::string out;
  for (const auto& c : o.components()) {
    // A component already marked for destruction can still be in the list.
    if (c->destroyRequested()) continue;
    const eng::Component* p = c.get();
    if (dynamic_cast<const eng::MeshFilter*>(p) || dynamic_cast<const eng::Renderer*>(p) ||
        dynamic_cast<const eng::Collider*>(p))
      continue;
    std::string text;
    if (auto* i = dynamic_cast<const Interactable*>(p)) {
      text = "Interactable{" + i->verb + "|" + std::to_string(i->cost) + "|" + std::to_string(i->actionId) + "|" +
             Num(i->duration) + "|" + Num(i->radius) + "}";
    } else if (auto* z = dynamic_cast<const SoundZone*>(p)) {
      // The kind is written as its enum number, so renumbering the enum changes the dump. Kind 2,
      // radius 8, volume 0.5 and playing on start gives "SoundZone{2|8.0000|0.5000|1}".
      text = "SoundZone{" + std::to_string(static_cast<int>(z->kind)) + "|" + Num(z->radius) + "|" +
             Num(z->volume) + "|" + (z->playOnStart ? "1" : "0") + "}";
    } else {
      text = p->TypeName();
    }
    if (!out.empty()) out += ',';
    out += text;
  }
  return out.empty() ? "-" : out;
}

void Visit(const eng::SceneObject& o, const std::string& prefix, std::vector<std::string>& lines) {
  // Siblings with the same name get the same path; only their order tells them apart.
  const std::string path = prefix.empty() ? o.name() : prefix + "/" + o.name();
  const eng::Transform& t = o.transform();
  std::string line = path;
  // The braced list needs a single element type, hence the explicit std::string around "1" and
  // "0". The order here is the column order.
  for (const std::string& field :
       {Vec(t.localPosition()), Rot(t.localRotation()), Vec(t.localScale()), MeshName(o), MaterialName(o),
        Colliders(o), std::to_string(o.layer()), std::string(o.activeSelf() ? "1" : "0"), Components(o)}) {
    line += '\t';
    line += field;
  }
  lines.push_back(std::move(line));
  for (const eng::SceneObject* c : o.children()) Visit(*c, path, lines);
}

}  // namespace

std::string SceneDump::Write(const eng::Scene& scene) {
  // The builders' part first, then the life of the streets in its own
  // section, so a change to the life never shows among the builders' lines.
  std::vector<std::string> lines, life;
  int people = 0, animals = 0;
  for (const eng::SceneObject* root : scene.roots()) {
    // Only the root itself is checked; a StreetLife deeper down stays in the first section.
    if (const auto* l = root->GetComponent<StreetLife>()) {
      Visit(*root, "", life);
      people += l->people();
      // Animals are the agents left over: 30 agents with 20 people and 4 vehicles make 6. The cast
      // keeps the subtraction signed.
      animals += static_cast<int>(l->agents().size()) - l->people() - l->vehicles();
    } else {
      Visit(*root, "", lines);
    }
  }
  std::string seed = "-";
  // Without a TavroStreet in the scene the header shows "-" as the seed.
  if (auto* builder = scene.FindObjectOfType<TavroStreet>(true)) seed = std::to_string(builder->seed);
  std::string out = "# scene " + scene.name() + " seed " + seed + " objects " + std::to_string(lines.size()) + "\n";
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  if (life.empty()) return out;
  out += "# life people " + std::to_string(people) + " animals " + std::to_string(animals) + " objects " +
         std::to_string(life.size()) + "\n";
  for (const std::string& l : life) {
    out += l;
    out += '\n';
  }
  return out;
}

bool SceneDump::Build(const std::string& name, std::optional<int32_t> seed, std::string& out) {
  if (!eng::SceneManager::Has(name)) {
    eng::Log::Error("--dump-scene: no scene named '" + name + "' (the scenes: " + DevRun::SceneNames() + ")");
    return false;
  }
  const std::optional<int32_t> saved = TavroStreet::SeedOverride;
  // The override is static, so it is set for this load only and put back before the result is
  // looked at, on failure too. An empty seed also clears an override that was in force.
  TavroStreet::SeedOverride = seed;
  const bool loaded = eng::SceneManager::LoadNow(name);
  TavroStreet::SeedOverride = saved;
  if (!loaded) return false;
  out = Write(eng::SceneManager::Current());
  return true;
}

}  // namespace tavro
