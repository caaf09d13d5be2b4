#pragma once
// The built-in shared meshes. Each call returns the same mesh object; do not
// change its arrays (copy it first).
#include "engine/core/mesh.h"

namespace eng {

class Shapes {
public:
  // Radius 0.5, height 2 (y -1..1), axis +y, closed with caps; "Cylinder".
  static MeshPtr Cylinder();
  // Radius 0.5 UV sphere; "Sphere".
  static MeshPtr Sphere();
  // 1 x 1 in the xy plane centred on the origin, front face towards -z, uv 0..1
  // (u along +x, v along +y); "Quad".
  static MeshPtr Quad();
  // 1 x 1 x 1 box centred on the origin, uv 0..1 per face; "Cube".
  static MeshPtr Cube();
  // A 12-segment stand-in for the sphere or the cylinder above, for where
  // their curve cannot show (small casters in the shadow map); null for any
  // other mesh.
  static MeshPtr Coarse(const Mesh* mesh);
};

}  // namespace eng
