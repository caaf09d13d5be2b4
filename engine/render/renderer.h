#pragma once
// The base of everything that draws: materials, shadow switches and the
// per-renderer colour overrides. Renderers register themselves with the
// renderer while enabled; the Component enabled flag hides one.
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/mesh.h"
#include "engine/render/material.h"

namespace eng {

struct RendererRegistry;

class Renderer : public Component {
public:
  Renderer();
  ~Renderer() override;

  std::vector<MaterialPtr> materials;  // one per sub-mesh (the last repeats for extra sub-meshes)
  bool shadowCasting = true;           // draws into the sun's shadow map
  bool receiveShadows = true;          // darkened by the sun's shadow map

  // The first material (null when none).
  MaterialPtr material() const { return materials.empty() ? nullptr : materials[0]; }
  // Replaces the list with this one material.
  void SetMaterial(MaterialPtr m);

  // Per-renderer colour overrides of "_BaseColor" and "_EmissionColor" (other
  // names are ignored with a log line). They apply to every material of this
  // renderer and leave the shared materials untouched.
  void SetColorOverride(std::string_view name, Color c);
  void ClearColorOverride(std::string_view name);
  void ClearOverrides();
  bool HasColorOverride(std::string_view name) const;
  // The effective colour for material `index`: the override if set, else the
  // material's value (black when there is no such material).
  Color GetColor(std::string_view name, int index = 0) const;
  const std::optional<Color>& baseColorOverride() const { return baseOverride_; }
  const std::optional<Color>& emissionOverride() const { return emissionOverride_; }

  // World-space bounds of what this renderer draws (empty box at the object's
  // position when it draws nothing).
  virtual Bounds worldBounds() const = 0;

  // True when a static batch draws this renderer's geometry instead.
  bool batched() const { return batchId_ != 0; }

  // --- renderer-owned state ---
  uint32_t batchId_ = 0;      // the static batch holding this renderer (0: none)
  uint64_t overrideVersion() const { return overrideVersion_; }

  void OnEnable() override;
  void OnDisable() override;

private:
  std::optional<Color> baseOverride_;
  std::optional<Color> emissionOverride_;
  uint64_t overrideVersion_ = 0;
  bool registered_ = false;
  size_t registryIndex_ = 0;  // its slot in the renderer list while registered
  friend struct RendererRegistry;
};

}  // namespace eng
