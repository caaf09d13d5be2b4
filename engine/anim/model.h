#pragma once
// A model loaded from a glTF 2.0 file: its node hierarchy (the skeleton's bones
// among them), meshes (rigid or skinned), materials, clips and, when the file
// carries one, an animator controller. Instantiate copies it into the scene as
// objects: one object per node, so bones are found by name and by humanoid
// role and can be posed.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/controller.h"
#include "engine/anim/humanoid.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"

namespace eng {

class SceneObject;
class Material;  // engine/render/material.h
class Texture;   // engine/render/texture.h

// A material as the file describes it.
struct ModelMaterial {
  std::string name;                  // the names game code matches ("vest_top", "skin_body")
  Color baseColor{1.0f};             // linear RGBA
  Color emission{0.0f, 0.0f, 0.0f, 1.0f};  // linear RGB emitted
  float metallic = 0.0f;             // 0..1
  float roughness = 0.8f;            // 0..1
  bool doubleSided = false;          // draw back faces too
  bool alphaBlend = false;           // transparent (else opaque or clipped)
  float alphaCutoff = -1.0f;         // alpha-clip threshold; < 0 for none
  int baseColorImage = -1;           // index into Model::images, -1 for none
};

// An image embedded in the file, decoded to RGBA8.
struct ModelImage {
  std::string name;               // file or image name
  int width = 0, height = 0;      // pixels
  std::vector<uint8_t> rgba;      // width x height x 4 bytes, top row first
};

// One node of the hierarchy; the bones of a skin are nodes.
struct ModelNode {
  std::string name;               // object name after Instantiate
  int parent = -1;                // node index, -1 for a root of the model
  Vec3 position{0.0f};            // local, m
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // local
  Vec3 scale{1.0f};               // local
  int mesh = -1;                  // index into Model::meshes, -1 for none
};

// A mesh with its material per sub-mesh. Skinned meshes name their bones.
struct ModelMesh {
  MeshPtr mesh;                   // CPU arrays (skinning arrays filled when skinned)
  std::vector<int> materials;     // index into Model::materialData per sub-mesh (-1: default)
  std::vector<int> joints;        // skinned: node index per bone index of the mesh
  bool skinned() const { return !joints.empty(); }  // follows bones
};

class Model {
public:
  std::string name;                                 // file stem or the asset's own name
  std::string path;                                 // where it was loaded from ("" if built in code)
  std::vector<ModelNode> nodes;                     // parents come before their children
  std::vector<ModelMesh> meshes;
  std::vector<ModelMaterial> materialData;
  std::vector<ModelImage> images;
  std::vector<AnimationClipPtr> clips;              // every clip in the file
  AnimatorControllerPtr controller;                 // null when the file carries none
  std::array<int, kHumanBoneCount> humanBones;      // node per role, -1 when unmapped

  Model();  // empty, no roles mapped

  // Reads a .gltf or .glb file. Null plus one log line when missing or malformed.
  static std::shared_ptr<Model> Load(const std::string& path);
  // Writes the model as glTF 2.0 (.gltf with embedded buffers, or .glb by
  // extension). False plus one log line on failure.
  bool Save(const std::string& path) const;

  // Copies the model into the current scene under `parent` (nullptr: a root):
  // a root object named after the model, one object per node with its local
  // pose, MeshFilter + MeshRenderer on rigid mesh nodes and a SkinnedMeshRenderer
  // on skinned ones, and an Animator with `controller` on the root when there is
  // one. Models with skinned meshes (characters) get their own copies of the
  // materials per instance (same names); rigid models share Materials(). Returns
  // the root object.
  SceneObject* Instantiate(SceneObject* parent) const;

  // Maps humanoid roles from the node names (HumanBoneFromName).
  void MapHumanoid();
  int FindNode(const std::string& nodeName) const;   // -1 when absent
  const AnimationClip* FindClip(const std::string& clipName) const;
  // World (model space) matrix of a node in its rest pose.
  Mat4 NodeMatrix(int node) const;
  // Model-space box around every mesh in the rest pose.
  Bounds RestBounds() const;

  // Renderer materials made from materialData, created on first use; shared by
  // every instance of this model.
  const std::vector<std::shared_ptr<Material>>& Materials() const;

private:
  mutable std::vector<std::shared_ptr<Material>> materials_;
  mutable bool materialsMade_ = false;
};

using ModelPtr = std::shared_ptr<Model>;

}  // namespace eng
