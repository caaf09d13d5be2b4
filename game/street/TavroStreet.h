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
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "game/kit/Action.h"
#include "game/kit/PropSet.h"
#include "game/kit/SeededRandom.h"
#include "game/kit/TavroMaterials.h"

namespace eng {
class SceneObject;
}

namespace tavro {

class Interactable;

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
  // list[rng.NextBelow(count)] for a vector, array or C array. An empty list
  // (a sparse material set) still takes its one draw, so the rest of the build
  // draws the same numbers, and gives an empty element (a null material)
  // instead of reading past the end; callers put their fallback after it.
  template <class List>
  auto Pick(const List& list) {
    using Element = std::decay_t<decltype(list[0])>;
    const auto i = static_cast<size_t>(rng.NextBelow(static_cast<int32_t>(std::size(list))));
    return i < std::size(list) ? list[i] : Element{};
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

  // F(o): the z lying o metres in front of a house front (negative o: inside).
  using FrontZ = std::function<float(float)>;

  // Open shop interior under `root`: back wall, 21 shelves of goods, counter,
  // ceiling fan with its hum, tube light and lamp, maybe a radio (24 draws).
  void OpenShop(eng::SceneObject* root, float cx, float sw, const FrontZ& F);
  // Swaying tarpaulin awning over a shop of width `sw` centred at `cx`, on two poles (1 draw).
  void Awning(eng::SceneObject* root, float cx, float sw, int32_t side, const FrontZ& F);
  // Balcony slab and rail at `floorY`, maybe a clothes line with four
  // swaying cloths (2 draws, or 14 with the line).
  void Balcony(eng::SceneObject* root, float cx, float floorY, float width, const FrontZ& F,
               const std::shared_ptr<eng::Material>& wall);
  // A window grill of five upright bars and one crossbar, w × h m, centred at (x, y, z).
  void Grill(eng::SceneObject* root, float x, float y, float z, float w, float h);
  // 44 chasing LEDs round a w × h m signboard centred at (cx, cy) in the plane z.
  void LedBorder(eng::SceneObject* parent, float cx, float cy, float z, float w, float h);
  // A cable from a to b (street coordinates) sagging `sag` m at its middle,
  // `width` m thick: a "Wire" under the "Static" root drawing 16 points.
  eng::SceneObject* Wire(eng::Vec3 a, eng::Vec3 b, float sag, float width);
  // A plank bench `length` m long under `parent` at `pos`, turned `yaw`
  // degrees, seat of material `wood`, blocking through one furniture box.
  eng::SceneObject* FlatBench(eng::SceneObject* parent, eng::Vec3 pos, float yaw, float length,
                              const std::shared_ptr<eng::Material>& wood);
  // The peepal tree on its round platform with a seat, at p under "Static" (110 draws).
  eng::SceneObject* Peepal(eng::Vec3 p);
  // What a use point offers, named at the call (`{.verb = "Sit", .action =
  // Action::Sit, .radius = 1.1f}`): its prompt's verb and price, the action
  // the player performs there and for how long (0: until moving off), the
  // message when it is done, its reach and the object shown while in use.
  struct UseSettings {
    std::string verb{};
    int32_t cost = 0;  // rupees
    Action action = Action::Sit;
    float duration = 0.0f;  // s
    std::string message{};  // none when empty
    float radius = 1.6f;    // m
    eng::SceneObject* show = nullptr;
  };
  // A use point: an object `name` under `parent` at `local`, turned `yaw`
  // degrees, carrying an Interactable whose anchor is that object.
  Interactable* Use(eng::SceneObject* parent, const std::string& name, eng::Vec3 local, float yaw,
                    const UseSettings& use);
  // The chai stall at p under "Static", with its seats, sale and vendor (no
  // draws); its bench and chairs stand `seatsOut` m further out in front of it
  // than usual.
  void ChaiStall(eng::Vec3 p, float seatsOut = 0.0f);
  // The litti cart at p under "Static", with its glow, smoke and sale (no draws).
  void LittiCart(eng::Vec3 p);
  // The hand pump: body at p under "Static", moving parts and use point under "Live" (no draws).
  void HandPump(eng::Vec3 p);
  // A falling jet of water from `tip` (in `parent`'s space) onto the ground `height` m below.
  eng::SceneObject* WaterStream(eng::SceneObject* parent, eng::Vec3 tip, float height);
  // The steel glass shown at the pump, made inactive under "Live".
  eng::SceneObject* SteelGlass();

private:
  friend struct StreetPropsTestAccess;  // tests call the private steps directly
  // One street house from x0, `width` m along the street, in row `side`;
  // appends its record to `houses`.
  void House(float x0, float width, int32_t side);
  // A house's measures, drawn and worked out once by House for its steps.
  struct HouseFrame {
    float x0 = 0.0f, width = 0.0f;  // where along the street it starts and how wide, m
    int32_t side = 1;               // its row: +1 or -1
    float fside = 1.0f;             // the row as a float
    float depth = 0.0f;             // m back from the front
    int floors = 1;
    float height = 0.0f;            // of the body, m (3.1 m a floor)
    float cx = 0.0f;                // the front's middle along the street
    float zf = 0.0f;                // the front's z
    float toward = -1.0f;           // the sign of z from the front into the house
    float shopWidth = 0.0f;         // width - 1 m
    FrontZ F;                       // z o metres in front of the front
    std::shared_ptr<eng::Material> wall;
    eng::Vec3 bodyCenter{0.0f};
  };
  // Street level: a shop under a signboard (open, in a recess of the body,
  // or shuttered), or a door and a barred window.
  void StreetLevel(eng::SceneObject* house, eng::SceneObject* body, const HouseFrame& h);
  // Upper floors: windows with grills and sunshades, maybe a balcony, a floor band.
  void UpperFloors(eng::SceneObject* house, const HouseFrame& h);
  // The roof: parapets, maybe a water tank, column stubs with bars, a
  // half-built wall and a satellite dish.
  void Roof(eng::SceneObject* house, const HouseFrame& h);
  // Poles along the +z side, wire bundles between them, service drops to the houses.
  void Poles();
  // The chai stall, hand pump, litti cart, peepal tree and three ambient sounds.
  void StreetProps();
  // Moves the peepal `tree` east along its row until no house of the row
  // stands under its platform, on the way onto its seat, or in its crown.
  void ClearOfRow(eng::SceneObject* tree);

protected:

  // ---- end of houses, shopfronts, poles, wires, props, use points and stalls ----

private:
  // The build pipeline: runs once when the builder's object is created with
  // the scene, before any start step.
  void OnCreate() override;
  // Ground, road, drains and plinths of the street.
  void BuildGround();
};

}  // namespace tavro
