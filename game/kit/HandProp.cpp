/*
 * Makes the copy that goes into the hand, from the model when there is one, otherwise from the
 * scene template. The model path leaves the work to PropSet::Place; the template path copies the
 * tree, then turns, scales and grounds it here. Scaling comes before grounding, because a change
 * of scale moves the bottom.
 */
#include "game/kit/HandProp.h"

#include "engine/core/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "game/kit/PropSet.h"

namespace tavro {

namespace {

// Copies the transform, mesh and renderer of `src` and its children under `parent`.
eng::SceneObject* CopyTree(const eng::SceneObject& src, eng::SceneObject* parent) {
  eng::SceneObject* go = eng::SceneObject::Create(src.name(), parent);
  go->SetLayer(src.layer());
  const eng::Transform& t = src.transform();
  go->transform().SetLocalPositionAndRotation(t.localPosition(), t.localRotation());
  go->transform().SetLocalScale(t.localScale());
  if (auto* mf = src.GetComponent<eng::MeshFilter>()) go->AddComponent<eng::MeshFilter>(mf->mesh);
  if (auto* mr = src.GetComponent<eng::MeshRenderer>()) {
    auto* copy = go->AddComponent<eng::MeshRenderer>();
    copy->materials = mr->materials;
    copy->shadowCasting = mr->shadowCasting;
    copy->receiveShadows = mr->receiveShadows;
  }
  // Tests the child's own flag, since the template above it may be inactive; a child that is
  // itself switched off is left out with its whole branch.
  for (eng::SceneObject* c : src.children())
    if (c->activeSelf()) CopyTree(*c, go);
  return go;
}

}  // namespace

eng::SceneObject* HandProp::Place(eng::SceneObject* parent, eng::Vec3 pos, float yaw, float height) const {
  if (model) {
    eng::SceneObject* go = PropSet::Place(model, parent, pos, yaw, height);
    if (go) go->SetActive(true);
    return go;
  }
  eng::SceneObject* src = sceneTemplate.get();
  if (!src) return nullptr;
  eng::SceneObject* go = CopyTree(*src, parent);
  go->SetActive(true);
  eng::Transform& t = go->transform();
  t.SetLocalPositionAndRotation(pos, eng::AngleAxis(yaw, eng::Vec3(0.0f, 1.0f, 0.0f)) * t.localRotation());
  // The same scaling and ground rest as PropSet::Place.
  eng::Bounds b = PropSet::Bounds(go);
  const float full = 2.0f * b.extents.y;
  // Measured in world space: a copy 0.2 m high asked for 0.1 m is halved, and one with next to no
  // height keeps its scale.
  if (height > 0.0f && full > 0.001f) {
    t.SetLocalScale(t.localScale() * (height / full));
    b = PropSet::Bounds(go);
  }
  const float target = parent ? parent->transform().TransformPoint(pos).y : pos.y;
  const float bottom = b.center.y - b.extents.y;
  t.SetPosition(t.position() + eng::Vec3(0.0f, target - bottom, 0.0f));
  return go;
}

}  // namespace tavro
