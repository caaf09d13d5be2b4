#pragma once
// Draws the object's MeshFilter mesh, and skinned meshes posed by bone objects.
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/render/renderer.h"

namespace eng {

// Draws the mesh of the MeshFilter on the same object with `materials`, one
// per sub-mesh.
class MeshRenderer : public Renderer {
public:
  MeshRenderer() = default;
  explicit MeshRenderer(MaterialPtr m) { SetMaterial(std::move(m)); }

  // The mesh drawn (the MeshFilter's; null when there is none).
  MeshPtr mesh() const;
  Bounds worldBounds() const override;
};

// A skinned mesh: each vertex follows up to four bones (mesh.boneIndices and
// mesh.boneWeights) through the bones' world matrices times the mesh's
// bindPoses. The animation module poses the bone objects; skinning runs on the
// GPU. With no bones the mesh is drawn rigidly at the object.
class SkinnedMeshRenderer : public Renderer {
public:
  // Bones a mesh may use: the bone texture is one row per bone, and GLES 3.0
  // promises textures 2048 high (a merged crowd of figures uses many).
  static constexpr int kMaxBones = 2048;

  MeshPtr sharedMesh;                // the skinned mesh
  std::vector<Ref<SceneObject>> bones;  // one per bind pose, same order
  Ref<SceneObject> rootBone;         // bounds follow this bone (null: the object)
  Bounds localBounds;                // bounds around rootBone, m (empty: from the mesh)

  // Bone matrices for the GPU: bone world matrix * bind pose, per bone.
  void ComputeSkinMatrices(std::vector<Mat4>& out) const;
  Bounds worldBounds() const override;
};

}  // namespace eng
