#pragma once
// The prop set: the few ready-made models and textures the builders place,
// and the static operations that put a model on the ground, give it blocker
// colliders, mark it as furniture and turn a chair towards its sitter. The
// fields are made by the content generator at build time and read at start-up
// (ContentLoader); the game code only reads them. A missing model is simply
// left out by the builders.
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "game/kit/Layers.h"

// Engine types held by the set; the full declarations live in
// engine/render/material.h, engine/render/texture.h, engine/anim/model.h and
// engine/anim/controller.h (std::shared_ptr of them is eng::MaterialPtr,
// eng::TexturePtr, ...).
namespace eng {
class Material;
class Texture;
class Model;
class AnimatorController;
class SceneObject;
}  // namespace eng

namespace tavro {

// Marker: this object and everything below it is furniture. It already has its
// own blocker colliders, so the automatic collider pass adds none inside it.
class Furniture : public eng::Component {};

// How PropSet::Place finishes a copy, named at the call: `{.collide = true}`
// solidifies it (see PropSet::Solidify).
struct PropPlaceSettings {
  bool collide = false;
};

// How PropSet::FurnitureBox treats the parent: `parentIsFurniture` marks it as
// furniture, so the automatic collider pass leaves its meshes alone. Say
// `{.parentIsFurniture = false}` when the box covers only part of the parent (a
// stall's counter) and the rest should still get colliders from that pass.
struct FurnitureBoxSettings {
  bool parentIsFurniture = true;
};

struct PropSet {
  using ModelPtr = std::shared_ptr<eng::Model>;
  using PlaceSettings = PropPlaceSettings;
  using BoxSettings = FurnitureBoxSettings;

  ModelPtr monoblocChair;   // white plastic chair, 0.91 m tall, base at the origin
  ModelPtr bench;           // wooden bench
  ModelPtr lpgTank;         // red LPG cylinder
  ModelPtr enamelPot;       // enamel chai pot with handle
  ModelPtr brassPot;        // brass water pot (lota)
  ModelPtr clayPot;         // clay cup (kulhad), about 9 cm tall
  ModelPtr plasticCrate;    // plastic bottle crate
  ModelPtr woodenCrate;     // wooden slat crate
  ModelPtr jerrycan;        // plastic jerrycan
  ModelPtr basket;          // woven basket
  ModelPtr stool;           // low wooden stool
  std::shared_ptr<eng::Material> planks;  // the chai stall's boards (builders use `wood` when empty)
  std::vector<ModelPtr> trees;            // whole tree models (not read by the builders)
  std::vector<ModelPtr> shrubs;           // shrub models for village vegetation
  std::vector<ModelPtr> grassClumps;      // grass clump models for village vegetation
  std::vector<std::shared_ptr<eng::Material>> leafCards;  // alpha-clipped leaf cards for tree crowns
  std::shared_ptr<eng::Material> treeBark;                // village tree bark (builders use `bark` when empty)

  // --- NPCs ---
  ModelPtr chaiwalaModel;        // the vendor's humanoid character model
  bool chaiwalaIsStandIn = false;  // true: the vendor's materials are re-textured and re-tinted
  std::shared_ptr<eng::Texture> standInTop;     // vendor shirt texture
  std::shared_ptr<eng::Texture> standInBottom;  // vendor trousers texture
  std::shared_ptr<eng::Texture> standInBody;    // vendor skin texture
  std::shared_ptr<eng::AnimatorController> npcController;  // the vendors' animator controller

  // The scene layer of invisible blocker colliders.
  static constexpr int BlockerLayer = Layer::Blocker;

  // Copies `model` under `parent` at local `pos`, turned `yaw` degrees about the
  // vertical (applied after the model's own rotation); when `height` > 0 scales
  // it uniformly to that overall height in metres; rests its bounds' bottom at
  // the height of `pos`; solidifies it when asked; turns shadow casting on.
  // Returns the copy, or nullptr when `model` is missing.
  //   PropSet::Place(props->stool, root, at, 30.0f, 0.4f, {.collide = true});
  static eng::SceneObject* Place(const ModelPtr& model, eng::SceneObject* parent, eng::Vec3 pos,
                                 float yaw, float height = 0.0f, PlaceSettings settings = {});
  // Marks `go` as furniture and gives every active mesh below it a "Collider"
  // child on BlockerLayer with a mesh collider of the same mesh.
  static void Solidify(eng::SceneObject* go);
  // Adds a "Collider" child of `parent` on BlockerLayer at local `center` with a
  // box collider of `size` (m); marks `parent` as furniture unless told not to.
  //   PropSet::FurnitureBox(stall, centre, size, {.parentIsFurniture = false});
  static void FurnitureBox(eng::SceneObject* parent, eng::Vec3 center, eng::Vec3 size, BoxSettings settings = {});
  // Turns a placed chair about the vertical so its backrest is behind a sitter
  // facing `sitterForward` (world direction), then slides it so the seat's
  // centre rests 6 cm behind the world point `seat`.
  static void FaceSeat(eng::SceneObject* chair, eng::Vec3 seat, eng::Vec3 sitterForward);
  // The union of the world bounds of all active renderers at or below `go`; a
  // zero-size box at its world position when there are none.
  static eng::Bounds Bounds(eng::SceneObject* go);
};

using PropSetPtr = std::shared_ptr<PropSet>;

}  // namespace tavro
