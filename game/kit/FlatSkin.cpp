/*
 * Bakes the base colour of each sub-mesh into the vertices of a private mesh copy, after checking
 * every material first, so a refusal leaves the renderer untouched.
 */
#include "game/kit/FlatSkin.h"

#include <memory>

#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"

namespace tavro {

bool FlattenSkin(eng::SkinnedMeshRenderer& r, const std::string& materialName) {
  const eng::MeshPtr src = r.sharedMesh;
  if (!src || src->subMeshCount() < 2 || r.materials.empty()) return false;
  float smoothness = 0.0f;
  for (int s = 0; s < src->subMeshCount(); ++s) {
    // With fewer materials than sub-meshes the last one serves the rest: sub-mesh 3 with two
    // materials reads index 1.
    const eng::MaterialPtr& m = r.materials[static_cast<size_t>(std::min<int>(s, static_cast<int>(r.materials.size()) - 1))];
    if (!m || m->baseMap || m->surface != eng::SurfaceType::Opaque || m->alphaClip) return false;
    smoothness += m->smoothness;
  }
  auto mesh = std::make_shared<eng::Mesh>(*src);  // a copy: uploaded on its own
  mesh->colors.assign(mesh->vertices.size(), eng::Color(1.0f));
  for (int s = 0; s < src->subMeshCount(); ++s) {
    // Has to be read before SetMaterial and ClearOverrides below change what the renderer holds.
    const eng::Color c = r.GetColor("_BaseColor", s);
    const eng::SubMesh sm = src->subMesh(s);
    for (uint32_t k = sm.indexStart; k < sm.indexStart + sm.indexCount && k < src->indices.size(); ++k)
      if (src->indices[k] < mesh->colors.size()) mesh->colors[src->indices[k]] = c;
  }
  mesh->subMeshes.clear();
  mesh->MarkChanged();
  auto material = eng::Material::Create(materialName);
  // The plain mean over sub-meshes, whatever their size: 0.2 and 0.6 give 0.4.
  material->smoothness = smoothness / static_cast<float>(src->subMeshCount());
  r.sharedMesh = mesh;
  r.SetMaterial(material);
  r.ClearOverrides();
  return true;
}

}  // namespace tavro
