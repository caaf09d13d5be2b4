#pragma once
// Shared, named surface descriptions. Many renderers hold the same material;
// a renderer that needs its own colour sets an override on itself (see
// Renderer::SetColorOverride) and leaves the material alone.
//
// Colours are written as an artist picks them: sRGB-encoded RGBA 0..1 (the way
// the game's colour constants are given). The renderer linearises them for
// lighting. Emission may exceed 1.
//
// Properties by name: "_BaseColor", "_EmissionColor" (colours); "_Surface"
// (0 opaque, 1 transparent), "_AlphaClip" (0/1), "_Cutoff", "_Cull" (0 double
// sided, 2 back faces culled), "_Smoothness" (floats); "_BaseMap" (texture).
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace eng {

enum class SurfaceType {
  Opaque = 0,       // writes depth, drawn front to back
  Transparent = 1,  // alpha blended over the opaque scene, drawn back to front
};

class Material;
using MaterialPtr = std::shared_ptr<Material>;

class Material {
public:
  explicit Material(std::string name = "Material");
  static MaterialPtr Create(std::string name, Color baseColor = Color(1.0f));
  // A copy with its own identity (an independent material).
  MaterialPtr Clone(std::string newName = {}) const;

  std::string name;                       // looked up by builders ("...leaf...", "...water...")
  Color baseColor{1.0f};                  // "_BaseColor": sRGB RGBA; alpha is coverage when transparent or clipped
  TexturePtr baseMap;                     // "_BaseMap": multiplied with baseColor; null samples white
  Vec2 textureScale{1.0f};                // uv tiling of baseMap
  Vec2 textureOffset{0.0f};               // uv offset of baseMap (after tiling)
  Color emissionColor{0, 0, 0, 1};        // "_EmissionColor": sRGB, added after lighting, unaffected by fog darkening
  SurfaceType surface = SurfaceType::Opaque;  // "_Surface"
  bool alphaClip = false;                 // "_AlphaClip": discard fragments with alpha below alphaCutoff
  float alphaCutoff = 0.5f;               // "_Cutoff", 0..1
  bool doubleSided = false;               // "_Cull" 0: both faces drawn (back faces lit with flipped normal)
  float smoothness = 0.2f;                // "_Smoothness", 0..1: strength and tightness of the sun's highlight
  int renderQueueOffset = 0;              // transparent draws sort by this first (higher later), then by distance
  // Flat layers laid on the ground (paths, pavings, road markings): where two
  // meet in one plane the higher order is drawn on top, in every pass and from
  // any distance, by a depth offset. 0: not a ground layer.
  int groundOrder = 0;

  bool transparent() const { return surface == SurfaceType::Transparent; }

  // Named access. Unknown names: HasProperty false, getters return zero/white,
  // setters do nothing.
  bool HasProperty(std::string_view name) const;
  Color GetColor(std::string_view name) const;
  void SetColor(std::string_view name, Color c);
  float GetFloat(std::string_view name) const;
  void SetFloat(std::string_view name, float v);
  TexturePtr GetTexture(std::string_view name) const;
  void SetTexture(std::string_view name, TexturePtr t);

  // A process-unique serial (batching and draw sorting key).
  uint32_t id() const { return id_; }

private:
  uint32_t id_;
};

}  // namespace eng
