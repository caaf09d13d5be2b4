#pragma once
// The builders' toolbox: box meshes made here (texture coordinates in metres on
// every face, one shared mesh per box size to the centimetre), the shared unit
// cylinder and sphere, and the step of making a named, textured part under a
// parent. Every operation is static; the caches live for the whole process and
// survive scene loads. Positions, points and sizes are in the parent's space.
#include <cstddef>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/mesh.h"

namespace eng {
class Material;
class SceneObject;
}  // namespace eng

namespace tavro {

// How a MeshKit part meets the world, named at the call: `{.collide = true}`,
// `{.shadows = false}`. A collider is a box fitted to the mesh (a capsule for
// an upright cylinder); without one the automatic collider pass decides.
struct PartSettings {
  bool collide = false;  // gets its own collider
  bool shadows = true;   // casts shadows
};

class MeshKit {
public:
  using MaterialPtr = std::shared_ptr<eng::Material>;
  using Settings = PartSettings;

  // Each component of `size` rounded to whole centimetres (from size × 100 in
  // single precision, halves to even): the size a box is built at and cached by.
  static eng::Vec3 RoundSize(eng::Vec3 size);
  // The box mesh of `size` (m), centred on its origin, from the cache or newly
  // made and named "box (x.xx, y.yy, z.zz)" after the rounded size.
  static eng::MeshPtr Box(eng::Vec3 size);
  // The shared unit cylinder: radius 0.5, height 2 along +Y, centred, closed ends.
  static eng::MeshPtr Cylinder();
  // The shared unit sphere: radius 0.5, centred.
  static eng::MeshPtr Sphere();
  // Number of distinct box meshes made so far in this process.
  static size_t BoxCount();

  // A new object `name` under `parent` at local `pos` and `scale` (no
  // rotation), drawing `mesh` with the shared material `mat`, casting shadows
  // and with a box collider fitted to the mesh as `settings` say.
  static eng::SceneObject* Part(eng::SceneObject* parent, const std::string& name, const eng::MeshPtr& mesh,
                                const MaterialPtr& mat, eng::Vec3 pos, eng::Vec3 scale, Settings settings = {});
  // An axis-aligned box of `size` (m) centred at `center`.
  static eng::SceneObject* Block(eng::SceneObject* parent, const std::string& name, eng::Vec3 size, eng::Vec3 center,
                                 const MaterialPtr& mat, Settings settings = {});
  // A round bar of radius `r` (m) from point `a` to point `b`; never a collider.
  static eng::SceneObject* Strut(eng::SceneObject* parent, const std::string& name, eng::Vec3 a, eng::Vec3 b,
                                 float r, const MaterialPtr& mat);
  // An upright cylinder of radius `r` and height `h` (m) standing on `basePos`;
  // with `.collide` a capsule collider of radius r and overall height h.
  static eng::SceneObject* Cyl(eng::SceneObject* parent, const std::string& name, float r, float h, eng::Vec3 basePos,
                               const MaterialPtr& mat, Settings settings = {});
};

}  // namespace tavro
