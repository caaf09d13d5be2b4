#pragma once
// The bodies of the street's life: how each passer-by looks (a way of
// dressing, slot colours, height and build drawn from the life's stream),
// their skeletons from the people model, the animals' skeletons and shapes,
// and the one skinned mesh every figure of a scene is merged into, so the
// whole crowd draws in one call per pass.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace eng {
class Model;
struct ModelMesh;
}

namespace tavro {

class SeededRandom;

// The people model's material slots, in the order its bodies use them.
enum PeopleSlot { kTopSlot, kBottomSlot, kSkinSlot, kHairSlot, kSandalSlot, kEyesSlot, kExtraSlot, kMoustacheSlot,
                  kLipsSlot, kPeopleSlotCount };

// Who a passer-by is.
enum class Kind { Man, Woman, Child };

// How one person looks.
struct Look {
  Kind kind = Kind::Man;
  std::string body;                                // the people model's body ("Shirt", "Sari", ...)
  std::array<eng::Color, kPeopleSlotCount> colour; // sRGB per slot
  float height = 1.68f;                            // m
  float build = 1.0f;                              // width against the model's
  float pace = 1.2f;                               // walking speed, m/s
};

// Draws a look for someone of `kind` (eight or nine draws, always in the same order).
Look DrawLook(SeededRandom& rng, Kind kind);

// The people model (<assets>/characters/people.gltf), read once; null (with
// one log line) when it is missing.
const std::shared_ptr<eng::Model>& PeopleModel();

// The model's bones as objects under `parent` (rest pose, an Animator with
// the model's controller on `parent`); `bones` receives the object of each
// node index (null for mesh nodes).
void PersonSkeleton(const eng::Model& model, eng::SceneObject* parent, std::vector<eng::SceneObject*>& bones);

// The four-legged and two-legged animals.
enum class Species { Cow, Buffalo, Dog, Goat, Hen };

// A cycle-rickshaw's moving parts: the wheels turn about their axles, the
// cranks (with the pedals) about theirs, and the saddle slides on its post.
// Places are in the root's frame (+z ahead, -x left), m.
struct RickshawRig {
  eng::SceneObject* root = nullptr;           // at the ground, facing its way
  std::array<eng::SceneObject*, 3> wheels{};  // front, rear left, rear right
  eng::SceneObject* cranks = nullptr;         // at the crank axle; turns about its x
  eng::SceneObject* saddle = nullptr;         // where a rider sits (the seat's top)
  eng::Vec3 seatPost{0.0f, 1.0f, 0.0f};       // the way the saddle slides up its post
  std::array<eng::Vec3, 2> grips{};           // the handlebar's grips, left and right
  float wheelRadius = 0.33f;                  // m

  static constexpr float kCrankArm = 0.16f;   // axle to pedal, m
  static constexpr float kPedalSide = 0.15f;  // the pedals off the middle, m
  static constexpr float kGripSide = 0.27f;   // the grips off the middle, m
  // A pedal's place in the cranks' frame (side 0 left, 1 right): half a turn apart.
  static eng::Vec3 PedalOffset(int side) {
    return side == 0 ? eng::Vec3(-kPedalSide, kCrankArm, 0.0f) : eng::Vec3(kPedalSide, -kCrankArm, 0.0f);
  }
};

// An animal's bones: the body at the hips, head and tail off it, and the
// legs (upper and lower), front left, front right, hind left, hind right
// (a hen uses the first two).
struct AnimalRig {
  Species species = Species::Cow;
  eng::SceneObject* root = nullptr;   // at the feet, turned to the heading
  eng::SceneObject* body = nullptr;
  eng::SceneObject* head = nullptr;
  eng::SceneObject* tail = nullptr;
  std::array<eng::SceneObject*, 4> upper{}, lower{};
  int legs = 4;
  float hipHeight = 1.0f;   // the body bone's rest height, m
  float length = 1.0f;      // nose to tail, m (keeps others off)
  float radius = 0.4f;      // half its width, m
};

// The crowd's one skinned mesh and its bone list. The figures are added one
// by one (their bones at once), and laid into the mesh all together by
// Finish: each list is then made once at its full size instead of growing
// (and being copied) figure by figure.
class CrowdMesh {
public:
  CrowdMesh();
  // Appends the model's body `body` posed by `bones` (per node index),
  // coloured per slot. False (nothing added) when the model has no such skinned body.
  bool AddPerson(const eng::Model& model, const Look& look, const std::vector<eng::SceneObject*>& bones);
  // Builds an animal's bones under `parent` and appends its shape; colours from `rng` (two draws).
  AnimalRig AddAnimal(Species s, eng::SceneObject* parent, SeededRandom& rng);
  // A bicycle standing at `parent` (its frame along local +z); its colour from `rng` (one draw).
  void AddBicycle(eng::SceneObject* parent, SeededRandom& rng);
  // A cycle-rickshaw at `parent`: frame, passenger seat and hood, three
  // wheels on bones of their own; the hood's colour from `rng` (one draw).
  RickshawRig AddRickshaw(eng::SceneObject* parent, SeededRandom& rng);
  // Lays every figure added since the last call into `mesh` (after those
  // already in it) and `all`, in the order they were added.
  void Finish();

  // Every figure, in the figures' own frames (after Finish); no texture
  // coordinates (the crowd is coloured per vertex; an empty list reads as zero).
  eng::MeshPtr mesh;
  std::vector<eng::Ref<eng::SceneObject>> bones;   // one per bind pose (bind poses in `mesh` at once)

  // Each figure's run of the merged triangle list and the object it moves
  // with, so figures nobody can see may be left out of what is drawn.
  struct Piece {
    eng::SceneObject* at = nullptr;
    uint32_t start = 0, count = 0;  // in `all`
    float reach = 1.0f;             // m round `at` the figure may fill
  };
  std::vector<Piece> pieces;
  std::vector<uint32_t> all;  // every figure's triangles (mesh->indices holds those drawn)
  // Draws only the figures whose `keep` is set (one per piece), or all with an empty `keep`.
  void Show(const std::vector<bool>& keep);

private:
  // Where a figure's vertices and triangles come from until Finish: a body
  // of the people model (its vertices' slots and its colours), or a run of
  // the shapes built in `shapes_`.
  struct Source {
    const eng::ModelMesh* body = nullptr;
    const int8_t* slots = nullptr;  // the body's slot per vertex (-1: white)
    std::array<eng::Color, kPeopleSlotCount> colour{};
    uint16_t boneBase = 0;
    uint32_t shapeFrom = 0, shapeCount = 0;   // its run of `shapes_` (shapes)
    uint32_t vertexCount = 0, indexCount = 0;  // what those make
  };
  // A box, a box turned to axes of its own or a blob of an animal or a
  // vehicle, recorded as it is added and made into vertices and triangles by Finish.
  struct Shape {
    enum class Form : uint8_t { Box, Turned, Blob };
    Form form = Form::Box;
    int bone = 0;
    int rows = 0, cols = 0;               // a blob's bands and steps round
    eng::Vec3 c{0.0f}, h{0.0f};           // the middle; half size (boxes) or radii (a blob)
    eng::Vec3 x{0.0f}, y{0.0f}, z{0.0f};  // a turned box's axes
    eng::Color col{1.0f};
    size_t vertices() const;
    size_t indices() const;
  };
  // Records the shapes added since `from` in `shapes_` as a figure at `at`.
  void EndShapes(eng::SceneObject* at, size_t from, float reach);
  // Appends the shape's vertices to `m` and its triangles (of those vertices) to `out`.
  static void Make(const Shape& shape, eng::Mesh& m, std::vector<uint32_t>& out);
  // Each body's slot per vertex: the slot of the last sub-mesh using it.
  const std::vector<int8_t>& BodySlots(const eng::ModelMesh& mm);

  // Shapes of an animal bone (or a vehicle's): vertices in the animal's rest
  // frame, following `bone`; recorded, and made by Finish.
  void Box(int bone, eng::Vec3 c, eng::Vec3 h, eng::Color col);
  void Blob(int bone, eng::Vec3 c, eng::Vec3 r, eng::Color col, int rows = 5, int cols = 8);
  // A box of half size `h` round `c` along the axes `x`, `y`, `z` (unit, at right angles).
  void Turned(int bone, eng::Vec3 c, eng::Vec3 x, eng::Vec3 y, eng::Vec3 z, eng::Vec3 h, eng::Color col);
  // A square rod `t` thick from `a` to `b`.
  void Rod(int bone, eng::Vec3 a, eng::Vec3 b, float t, eng::Color col);
  // A wheel of `r` in the plane across local x, round `c`: a tyre of segments, a hub and spokes.
  void Wheel(int bone, eng::Vec3 c, float r, eng::Color tyre, eng::Color metal);
  int AddBone(eng::SceneObject* o, const eng::Mat4& restInAnimal);

  std::vector<Shape> shapes_;    // the animals' and vehicles' shapes not yet laid into `mesh`
  std::vector<Source> sources_;  // per piece not yet laid into `mesh`
  size_t firstPending_ = 0;      // the first piece not yet laid into `mesh`
  std::vector<std::pair<const eng::ModelMesh*, std::vector<int8_t>>> bodySlots_;
};

// Poses an animal: `gait` 0 standing .. 1 walking at full stride, `lying`
// 0..1, `t` its own clock (s); `graze` 0..1 lowers the head.
void PoseAnimal(const AnimalRig& rig, float t, float gait, float lying, float graze);

// A rickshaw's rider: the figure whose Animator is on `body`, a child of the
// saddle. FitRider (in the rest pose, once) sets the saddle down its post
// until his legs reach the lowest pedal with the knee a little bent, and
// puts the figure's hips on it. PoseRider, after each evaluation of his
// animator, puts the hips on the saddle, leans him to the handlebar with the
// hands on its grips and the feet on the pedals where the cranks now are.
void FitRider(RickshawRig& rig, eng::SceneObject* body);
void PoseRider(const RickshawRig& rig, eng::SceneObject* body);
// Where the rider's hips bone sits over the saddle's top, per metre of the
// figure's scale: up, and ahead (m).
constexpr float kRiderHipsUp = 0.10f;
constexpr float kRiderHipsAhead = -0.03f;

}  // namespace tavro
