#pragma once
// The bazaar street builder: the component that builds the whole
// "SirsautBazaar" scene from a seed, a material set and a prop set when its
// object is created, and the base class of the village builder. Everything it
// makes hangs under two children of its object: "Static" (never moves, gets the
// automatic colliders and is batched for drawing) and "Live" (moves, sounds,
// lights or acts). Every random choice comes from `rng`, in a fixed order, so
// the same seed and assets always give the same street.
//
// Street coordinates: the street axis is z = 0 running along +x; side -1 is the
// row whose fronts stand at z = -front, side +1 the row at z = +front; houses
// extend away from the street. The road surface is at y = 0.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "game/PropSet.h"
#include "game/SeededRandom.h"
#include "game/TavroMaterials.h"

namespace eng {
class SceneObject;
}

namespace tavro {

// One street house, recorded in building order.
struct StreetHouse {
  eng::Vec3 pos{0.0f};  // middle of the house front at street level: (x0 + width / 2, 0, front × side)
  float top = 0.0f;     // height of the house body, m (floors × 3.1)
  int32_t side = 1;     // -1 or +1
  float x0 = 0.0f;      // x where the house starts, m
  float width = 0.0f;   // width of the house along the street, m
};

class TavroStreet : public eng::Component {
public:
  TavroStreet() = default;

  std::shared_ptr<TavroMaterials> mats;  // the material set; required
  std::shared_ptr<PropSet> props;        // the prop set; optional (stalls then leave out props and vendor)
  int32_t seed = 20261207;               // seed of rng
  float streetStart = -80.0f;            // x at which both house rows begin, m
  float streetEnd = 52.0f;               // no house starts at x >= streetEnd - 10, m
  float roadHalf = 3.6f;                 // half width of the carriageway, m
  float front = 7.2f;                    // distance from the street axis to the house fronts, m
  SeededRandom rng{20261207};            // the single source of every random choice; reseeded by the build
  int32_t signIndex = 0;                 // shop signs placed so far; picks the next sign material
  std::vector<StreetHouse> houses;       // one record per street house, in building order
  eng::SceneObject* staticRoot = nullptr;  // the "Static" root, made by the build
  eng::SceneObject* liveRoot = nullptr;    // the "Live" root, made by the build
  static inline eng::MeshPtr quad;         // the cached unit quad, one per process

  // When set, every builder uses this seed instead of its own (the scene
  // dump's --seed switch); unset in normal play.
  static inline std::optional<int32_t> SeedOverride;

protected:
  // Overridable build steps; the order of these two declarations is the order
  // of the class's virtual slots.
  // Adds the scene links, the arrival point and the boundary walls after the content.
  virtual void AfterBuild();
  // Builds the scene content: ground, both house rows, poles, street props.
  virtual void Build();

  // a + (b - a) × f with f = rng.NextUnit() rounded to float; single precision:
  // d = b - a, m = d × f, result = m + a. Lies in [a, b].
  float R(float a, float b);
  // rng.NextUnit() < p, compared in double.
  bool Chance(float p);
  // list[rng.NextBelow(count)] for a non-empty vector, array or C array.
  template <class List>
  auto Pick(const List& list) {
    return list[static_cast<size_t>(rng.NextBelow(static_cast<int32_t>(std::size(list))))];
  }
  template <class T>
  T Pick(std::initializer_list<T> list) {
    return *(list.begin() + rng.NextBelow(static_cast<int32_t>(list.size())));
  }
  // The cached unit quad: 1 × 1 m in the local XY plane, centred, its front
  // face towards local -Z, UVs (0, 0) to (1, 1).
  static eng::MeshPtr Quad();

  // ---- Houses, shopfronts, poles, wires, props, use points and stalls ----
  // (declared here by the houses-and-props code, protected ones first, then a
  // private: label for the private ones; Build calls House, Poles and
  // StreetProps in the places marked in TavroStreet.cpp)

  // ---- end of houses, shopfronts, poles, wires, props, use points and stalls ----

private:
  // The build pipeline: runs once when the builder's object is created with
  // the scene, before any start step.
  void OnCreate() override;
  // Ground, road, drains and plinths of the street.
  void BuildGround();
};

}  // namespace tavro
