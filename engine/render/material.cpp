/*
 * Maps string property names onto the plain fields of a material and hands out material
 * identities. Getters and setters compare the name against fixed strings and read or write the
 * same fields that code sets directly, so both routes stay in step. Construction and Clone draw
 * ids from one shared atomic counter.
 */
#include "engine/render/material.h"

#include <atomic>

namespace eng {
namespace {
std::atomic<uint32_t> g_nextMaterialId{1};
}

Material::Material(std::string name) : name(std::move(name)), id_(g_nextMaterialId++) {}

MaterialPtr Material::Create(std::string name, Color baseColor) {
  auto m = std::make_shared<Material>(std::move(name));
  m->baseColor = baseColor;
  return m;
}

MaterialPtr Material::Clone(std::string newName) const {
  // The copy starts with the source's id as well, so the next line must replace it or two
  // materials would share one key.
  auto m = std::make_shared<Material>(*this);
  m->id_ = g_nextMaterialId++;
  // An empty name keeps the source's.
  if (!newName.empty()) m->name = std::move(newName);
  return m;
}

bool Material::HasProperty(std::string_view n) const {
  return n == "_BaseColor" || n == "_EmissionColor" || n == "_Surface" || n == "_AlphaClip" ||
         n == "_Cutoff" || n == "_Cull" || n == "_Smoothness" || n == "_BaseMap";
}

Color Material::GetColor(std::string_view n) const {
  if (n == "_BaseColor") return baseColor;
  if (n == "_EmissionColor") return emissionColor;
  return Color(0.0f);
}

void Material::SetColor(std::string_view n, Color c) {
  if (n == "_BaseColor") baseColor = c;
  else if (n == "_EmissionColor") emissionColor = c;
}

float Material::GetFloat(std::string_view n) const {
  if (n == "_Surface") return surface == SurfaceType::Transparent ? 1.0f : 0.0f;
  if (n == "_AlphaClip") return alphaClip ? 1.0f : 0.0f;
  if (n == "_Cutoff") return alphaCutoff;
  if (n == "_Cull") return doubleSided ? 0.0f : 2.0f;
  if (n == "_Smoothness") return smoothness;
  return 0.0f;
}

// Switches are thresholded while cutoff and smoothness are stored unclamped. A "_Cull" of 1 turns
// doubleSided off and reads back as 2.
void Material::SetFloat(std::string_view n, float v) {
  if (n == "_Surface") surface = v >= 0.5f ? SurfaceType::Transparent : SurfaceType::Opaque;
  else if (n == "_AlphaClip") alphaClip = v >= 0.5f;
  else if (n == "_Cutoff") alphaCutoff = v;
  else if (n == "_Cull") doubleSided = v < 0.5f;
  else if (n == "_Smoothness") smoothness = v;
}

TexturePtr Material::GetTexture(std::string_view n) const { return n == "_BaseMap" ? baseMap : nullptr; }

void Material::SetTexture(std::string_view n, TexturePtr t) {
  if (n == "_BaseMap") baseMap = std::move(t);
}

}  // namespace eng
