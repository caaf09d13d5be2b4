// Turning a loaded model into scene objects and renderer materials.
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture.h"

namespace eng {

namespace {

// The clamp comes first, so a factor above 1, such as a strong emission, ends at 1 and the power
// never sees a negative base. Linear 0.5 takes the curved branch and gives about 0.735.
float LinearToSrgb(float c) {
  c = Clamp01(c);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * fm::Pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

// Entry i is built from materialData[i], so the material numbers stored in a mesh index this list
// directly. The flag makes the list final after the first call: later edits to materialData or
// images don't reach it.
const std::vector<std::shared_ptr<Material>>& Model::Materials() const {
  if (materialsMade_) return materials_;
  materialsMade_ = true;
  // One slot per image, filled when a material first needs it, so materials that name the same
  // image share one texture.
  std::vector<TexturePtr> textures(images.size());
  for (const ModelMaterial& md : materialData) {
    auto m = Material::Create(md.name.empty() ? name + "_material" : md.name);
    // Files hold linear factors; materials are written as sRGB.
    m->baseColor = Color(LinearToSrgb(md.baseColor.r), LinearToSrgb(md.baseColor.g), LinearToSrgb(md.baseColor.b),
                         md.baseColor.a);
    m->emissionColor = Color(LinearToSrgb(md.emission.r), LinearToSrgb(md.emission.g), LinearToSrgb(md.emission.b), 1.0f);
    m->doubleSided = md.doubleSided;
    m->surface = md.alphaBlend ? SurfaceType::Transparent : SurfaceType::Opaque;
    m->alphaClip = md.alphaCutoff >= 0.0f;
    // The -1 that means "no clipping" is never copied; the material then keeps its own default
    // threshold.
    if (m->alphaClip) m->alphaCutoff = md.alphaCutoff;
    m->smoothness = Clamp01(1.0f - md.roughness);
    if (md.baseColorImage >= 0 && md.baseColorImage < static_cast<int>(images.size())) {
      TexturePtr& t = textures[md.baseColorImage];
      const ModelImage& im = images[md.baseColorImage];
      // An image without a size leaves the slot null, and the material then gets a null baseMap.
      if (!t && im.width > 0 && im.height > 0) {
        // Images are stored top row first; textures bottom row first.
        std::vector<uint8_t> flipped(im.rgba.size());
        // With a height of 3, destination row 0 is copied from source row 2, row 1 from row 1 and
        // row 2 from row 0.
        const size_t row = static_cast<size_t>(im.width) * 4;
        for (int y = 0; y < im.height; ++y)
          std::copy_n(im.rgba.data() + row * (im.height - 1 - y), row, flipped.data() + row * y);
        t = Texture::FromPixels(im.width, im.height, std::move(flipped), true, im.name);
      }
      m->baseMap = t;
    }
    materials_.push_back(m);
  }
  return materials_;
}

// Works in two passes over the nodes: the first creates every object, the second adds renderers. A
// skinned mesh may name bones that come later in the node list, so all objects must exist before
// bones are looked up.
SceneObject* Model::Instantiate(SceneObject* parent) const {
  SceneObject* root = SceneObject::Create(name.empty() ? "Model" : name, parent);
  const auto& mats = Materials();
  std::vector<SceneObject*> objs(nodes.size(), nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ModelNode& n = nodes[i];
    // Only a parent with a lower index has an object by now. A root node, or one whose parent
    // index is not lower than its own, hangs directly under the model's root object.
    SceneObject* p = n.parent >= 0 && n.parent < static_cast<int>(i) ? objs[n.parent] : root;
    SceneObject* o = SceneObject::Create(n.name, p);
    o->transform().SetLocalPositionAndRotation(n.position, n.rotation);
    o->transform().SetLocalScale(n.scale);
    objs[i] = o;
  }
  // Characters (skinned models) get their own copies of the materials, so one
  // instance can be re-tinted or re-textured without touching the others; rigid
  // props share the model's materials and so batch together.
  bool ownMaterials = false;
  // One skinned mesh is enough: the rigid meshes of the same model then use the instance's own
  // copies too.
  for (const ModelMesh& mm : meshes) ownMaterials = ownMaterials || mm.skinned();
  std::vector<MaterialPtr> own(mats.size());
  auto materialsOf = [&](const ModelMesh& mm) {
    std::vector<MaterialPtr> list;
    for (int mi : mm.materials) {
      if (mi < 0 || mi >= static_cast<int>(mats.size())) {
        list.push_back(Material::Create("Default"));
      } else if (ownMaterials) {
        // Cloned once per material index and instance, so sub-meshes that share a material still
        // share it after a re-tint. The clone keeps the name because game code finds materials by
        // it.
        if (!own[mi]) own[mi] = mats[mi]->Clone(mats[mi]->name);
        list.push_back(own[mi]);
      } else {
        list.push_back(mats[mi]);
      }
    }
    // A mesh that lists no materials still gets one to draw with.
    if (list.empty()) list.push_back(Material::Create("Default"));
    return list;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].mesh < 0 || nodes[i].mesh >= static_cast<int>(meshes.size())) continue;
    const ModelMesh& mm = meshes[nodes[i].mesh];
    if (!mm.mesh) continue;
    if (mm.skinned()) {
      auto* smr = objs[i]->AddComponent<SkinnedMeshRenderer>();
      smr->sharedMesh = mm.mesh;
      // The mesh's bone indices point into this list, so a joint out of range becomes a null
      // entry; skipping it would shift every bone after it.
      for (int j : mm.joints) smr->bones.push_back(j >= 0 && j < static_cast<int>(objs.size()) ? objs[j] : nullptr);
      int hips = humanBones[static_cast<int>(HumanBone::Hips)];
      // Falls back to the first joint when no node is mapped to the hips.
      smr->rootBone = hips >= 0 ? objs[hips] : (mm.joints.empty() ? nullptr : objs[mm.joints[0]]);
      smr->materials = materialsOf(mm);
    } else {
      objs[i]->AddComponent<MeshFilter>(mm.mesh);
      auto* mr = objs[i]->AddComponent<MeshRenderer>();
      mr->materials = materialsOf(mm);
    }
  }
  if (controller) root->AddComponent<Animator>(controller);
  return root;
}

}  // namespace eng
