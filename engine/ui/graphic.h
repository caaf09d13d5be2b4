#pragma once
// Drawn UI elements: solid or textured images and raw images of any texture.
// Each lives on an object with a RectTransform and fills its rectangle; they
// draw in tree order (a parent before its children, children in order).
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace eng {

class RectTransform;

// The base of everything a canvas draws.
class Graphic : public Component {
public:
  Color color{1.0f, 1.0f, 1.0f, 1.0f};  // tint, multiplied with the texture; alpha 0 draws nothing
  bool raycastTarget = true;            // pointer and touch hits stop here (Ui::Raycast)

  // The rectangle this draws into (added with the graphic when missing).
  RectTransform& rectTransform() const;

  void OnCreate() override;
};

// A solid-colour rectangle, or a texture stretched over the rectangle.
class Image : public Graphic {
public:
  TexturePtr texture;  // nullptr: solid colour
};

// Any texture, render textures included, with a chosen part of it shown.
class RawImage : public Graphic {
public:
  TexturePtr texture;              // a CPU texture (used when set)
  RenderTexturePtr renderTexture;  // a camera's target (used when no texture is set)
  Vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};  // x, y, width, height of the shown part, uv units
};

// Clips the graphics of its object's children (and deeper) to its rectangle,
// as the screen-aligned box around the rectangle's corners.
class RectMask : public Component {};

}  // namespace eng
