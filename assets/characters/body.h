#pragma once
// Low-poly skinned bodies built from tubes, ellipsoids and boxes, each vertex
// following one or two bones.
#include <string>
#include <vector>

#include "assets/characters/rig.h"

namespace tavro::characters {

// A cross-section of a tube: centre, half widths across (x) and front-to-back
// (z), and the bones it follows (b weighted wb, a the rest).
struct Ring {
  Vec3 c;
  float rx, rz;
  HumanBone a;
  HumanBone b = HumanBone::Count;
  float wb = 0.0f;
};

class BodyBuilder {
public:
  BodyBuilder(eng::Model& model, int materialCount);

  // A closed tube through the rings (in order), `sides` around.
  void Tube(int material, const std::vector<Ring>& rings, int sides = 10);
  // An ellipsoid around `c` with half extents `r`, following one bone; `rows`
  // from top to bottom, optionally cut off below `cutY` (model space).
  void Ellipsoid(int material, Vec3 c, Vec3 r, HumanBone bone, int rows = 7, int cols = 12,
                 float cutY = -1e9f, HumanBone lower = HumanBone::Count, float lowerWeight = 0.0f);
  // A box around `c` with half extents `h`, optionally tapered to `taper` x its
  // top size at the bottom, following `bone` (the front half optionally `front`).
  void Box(int material, Vec3 c, Vec3 h, HumanBone bone, HumanBone front = HumanBone::Count, float taper = 1.0f);

  // Finishes the mesh: sub-meshes per material, bind poses, the skin's joints.
  void Finish(const std::string& meshName);

private:
  struct V {
    Vec3 p, n;
    eng::Vec2 uv;
    int b0, b1;
    float w1;
  };
  int Add(const V& v);
  void Tri(int material, int a, int b, int c, Vec3 outward);
  int Node(HumanBone b) const;

  eng::Model& model_;
  std::vector<V> verts_;
  std::vector<std::vector<uint32_t>> tris_;  // per material
};

}  // namespace tavro::characters
