#pragma once
// The prop set's ready-made models, built as static meshes (base at the model
// origin, centred in x and z, front towards +z) and written as binary glTF.
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace content {

struct PropMaterial {
  std::string name;            // names matter: "leaf", "grass", "foliage" make a mesh passable
  glm::vec4 color;             // sRGB colour and alpha
  float metallic = 0.0f;       // 0..1
  float roughness = 0.8f;      // 0..1
  bool doubleSided = false;    // thin cards and blades
};

// One mesh with one triangle list per material, in the engine's frame (x east,
// y up, z north, left-handed, front faces clockwise seen from outside).
struct PropMesh {
  std::string name;
  std::vector<PropMaterial> materials;
  std::vector<glm::vec3> positions, normals;
  std::vector<std::vector<uint32_t>> triangles;  // per material
};

// Every prop the generator makes: (file stem, mesh). Order is stable.
std::vector<PropMesh> BuildProps();

// Writes the mesh as a .glb file in glTF's own convention (right-handed, x
// mirrored from the engine's frame, counter-clockwise front faces). False on failure.
bool WriteGlb(const PropMesh& mesh, const std::string& path);

}  // namespace content
