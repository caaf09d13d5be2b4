/*
 * Puts models into the scene at a wanted height and gives furniture its colliders. Place copies a
 * model, then turns, scales and grounds it and, if asked, passes it to Solidify; Bounds supplies
 * the world box and has to be asked again after a step that changes it. Solidify and FurnitureBox
 * put their colliders on child objects in the blocker layer. FaceSeat works on a chair already in
 * the scene and finds its backrest from the vertices.
 */
#include "game/kit/PropSet.h"

#include <vector>

#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"

namespace tavro {

namespace {

using eng::kUp;

}  // namespace

eng::Bounds PropSet::Bounds(eng::SceneObject* go) {
  eng::Bounds b;
  bool any = false;
  for (eng::Renderer* r : go->GetComponentsInChildren<eng::Renderer>()) {
    if (!r->enabled()) continue;
    const eng::Bounds wb = r->worldBounds();
    if (!any) {
      b = wb;
      any = true;
    } else {
      b.Encapsulate(wb);
    }
  }
  // Nothing to measure gives a box of no size at the object, so Place skips the scaling and rests
  // the object's own origin on the target height.
  if (!any) return {go->transform().position(), eng::Vec3(0.0f)};
  return b;
}

eng::SceneObject* PropSet::Place(const ModelPtr& model, eng::SceneObject* parent, eng::Vec3 pos, float yaw,
                                 float height, PlaceSettings settings) {
  if (!model) return nullptr;
  eng::SceneObject* copy = model->Instantiate(parent);
  if (!copy) return nullptr;
  eng::Transform& t = copy->transform();
  t.SetLocalPositionAndRotation(pos, eng::AngleAxis(yaw, kUp) * t.localRotation());

  eng::Bounds b = Bounds(copy);
  const float full = 2.0f * b.extents.y;
  if (height > 0.0f && full > 0.001f) {
    t.SetLocalScale(t.localScale() * (height / full));
    b = Bounds(copy);
  }

  const float target = parent ? parent->transform().TransformPoint(pos).y : pos.y;
  const float bottom = b.center.y - b.extents.y;
  t.SetPosition(t.position() + eng::Vec3(0.0f, target - bottom, 0.0f));

  if (settings.collide) Solidify(copy);
  for (eng::Renderer* r : copy->GetComponentsInChildren<eng::Renderer>(true)) r->shadowCasting = true;
  return copy;
}

void PropSet::Solidify(eng::SceneObject* go) {
  if (!go) return;
  if (!go->GetComponent<Furniture>()) go->AddComponent<Furniture>();
  // Collect first: the new "Collider" children must not be visited themselves.
  std::vector<eng::MeshFilter*> filters;
  for (eng::MeshFilter* f : go->GetComponentsInChildren<eng::MeshFilter>())
    if (f->mesh) filters.push_back(f);
  for (eng::MeshFilter* f : filters) {
    eng::SceneObject* c = eng::SceneObject::Create("Collider", &f->object());
    c->SetLayer(BlockerLayer);
    // The child's local transform is left as created, so the collider follows the object that
    // draws the mesh.
    c->AddComponent<eng::MeshCollider>()->SetMesh(f->mesh);
  }
}

void PropSet::FurnitureBox(eng::SceneObject* parent, eng::Vec3 center, eng::Vec3 size, BoxSettings settings) {
  if (!parent) return;
  if (settings.parentIsFurniture && !parent->GetComponent<Furniture>()) parent->AddComponent<Furniture>();
  eng::SceneObject* c = eng::SceneObject::Create("Collider", parent);
  c->SetLayer(BlockerLayer);
  c->transform().SetLocalPosition(center);
  c->AddComponent<eng::BoxCollider>(eng::Vec3(0.0f), size);
}

void PropSet::FaceSeat(eng::SceneObject* chair, eng::Vec3 seat, eng::Vec3 sitterForward) {
  if (!chair) return;
  std::vector<eng::Vec3> points;
  for (eng::MeshFilter* f : chair->GetComponentsInChildren<eng::MeshFilter>()) {
    if (!f->mesh) continue;
    const eng::Mat4& m = f->object().transform().localToWorld();
    for (const eng::Vec3& v : f->mesh->vertices) points.push_back(eng::Vec3(m * eng::Vec4(v, 1.0f)));
  }
  eng::Bounds b = Bounds(chair);
  if (points.empty()) return;

  // The backrest: the top 28 % of the model.
  const float cut = (b.center.y - b.extents.y) + 0.72f * (2.0f * b.extents.y);
  // A chair standing from 0 to 1 m has its cut at 0.72. The mean counts vertices, not area, so
  // finely modelled parts weigh more.
  eng::Vec3 sum(0.0f);
  int count = 0;
  for (const eng::Vec3& p : points)
    if (p.y > cut) {
      sum += p;
      ++count;
    }
  if (count == 0) return;

  eng::Vec3 v = sum / static_cast<float>(count) - b.center;
  v.y = 0.0f;
  eng::Vec3 f = sitterForward;
  f.y = 0.0f;
  // With the backrest less than 1 cm off centre, or a forward with almost no level part, there is
  // no direction to turn by and the chair stays as it was.
  if (glm::dot(v, v) < 0.0001f || glm::dot(f, f) < 0.0001f) return;

  // Turn about the vertical through the bounds' centre until the backrest
  // points away from the sitter's face.
  const float turn = eng::DeltaAngle(eng::YawOf(v), eng::YawOf(-f));
  const eng::Quat q = eng::AngleAxis(turn, kUp);
  eng::Transform& t = chair->transform();
  const eng::Vec3 pivot = b.center;
  // The position swings round the pivot along with the rotation. A backrest towards +z with a
  // sitter facing +z takes half a turn.
  t.SetPositionAndRotation(pivot + q * (t.position() - pivot), q * t.rotation());

  b = Bounds(chair);
  const eng::Vec3 n = eng::Normalized(-f);
  // The centre, measured again after the turn, goes 6 cm behind the seat point: seat x 2, z 3 and
  // a sitter facing +z give x 2, z 2.94. The height stays, and seat.y is not used.
  t.SetPosition(t.position() + eng::Vec3(seat.x + 0.06f * n.x - b.center.x, 0.0f,
                                         seat.z + 0.06f * n.z - b.center.z));
}

}  // namespace tavro
