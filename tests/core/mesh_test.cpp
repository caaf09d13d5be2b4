// Mesh data helpers: normals follow the clockwise front-face rule, bounds.
#include <gtest/gtest.h>

#include "engine/core/mesh.h"

namespace eng {
namespace {

TEST(MeshData, NormalsPointToTheSideTheTriangleIsClockwiseFrom) {
  // Seen from -z (x right, y up, looking along +z), (0,0) -> (0,1) -> (1,1) turns
  // clockwise, so the face looks towards -z.
  Mesh m;
  m.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.RecalculateNormals();
  for (const Vec3& n : m.normals) {
    EXPECT_NEAR(n.z, -1.0f, 1e-6f);
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
  }
  // The floor seen from above: (0,0,0) -> (0,0,1) -> (1,0,1) is clockwise from +y.
  Mesh floor;
  floor.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  floor.indices = {0, 1, 2};
  floor.RecalculateNormals();
  EXPECT_NEAR(floor.normals[0].y, 1.0f, 1e-6f);
}

TEST(MeshData, BoundsEncloseTheVerticesAndTransform) {
  Mesh m;
  m.vertices = {{-1, 0, 2}, {3, 4, -2}};
  m.RecalculateBounds();
  EXPECT_EQ(m.bounds.center, Vec3(1, 2, 0));
  EXPECT_EQ(m.bounds.extents, Vec3(2, 2, 2));
  Bounds turned = m.bounds.Transformed(TRS(Vec3(10, 0, 0), AngleAxis(90, {0, 1, 0}), Vec3(1, 1, 3)));
  EXPECT_NEAR(turned.center.x, 10.0f, 1e-5f);
  EXPECT_NEAR(turned.extents.x, 6.0f, 1e-5f);  // the z extent, scaled by 3, now lies along x
  EXPECT_NEAR(turned.extents.z, 2.0f, 1e-5f);
}

}  // namespace
}  // namespace eng
