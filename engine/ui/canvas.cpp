/*
 * Enabled canvases add themselves to one shared list and drop out when disabled or destroyed.
 * Their size comes from the screen size divided by the factor of an enabled CanvasScaler, or by 1
 * without one. Screen supplies that size outside headless mode, and g_screen stands in when it
 * reports nothing positive.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/render/screen.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace eng {

namespace {
Vec2 g_screen{1920.0f, 1080.0f};
}

std::vector<Canvas*>& uiinternal::Canvases() {
  static std::vector<Canvas*> v;
  return v;
}

Canvas::Canvas() { Ui::Install(); }
// Erasing here as well as in OnDisable keeps a dead pointer out of the list however the canvas
// ends; erasing an absent one does nothing.
Canvas::~Canvas() { std::erase(uiinternal::Canvases(), this); }

void Canvas::OnEnable() {
  auto& v = uiinternal::Canvases();
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
  if (!object().GetComponent<RectTransform>()) object().AddComponent<RectTransform>();
}

void Canvas::OnDisable() { std::erase(uiinternal::Canvases(), this); }

Vec2 Canvas::screenSize() {
  if (Engine::mode() != RunMode::Headless) {
    int w = Screen::width(), h = Screen::height();
    if (w > 0 && h > 0) return Vec2(static_cast<float>(w), static_cast<float>(h));
  }
  return g_screen;
}

void Canvas::SetScreenSize(Vec2 pixels) {
  if (pixels.x > 0.0f && pixels.y > 0.0f) g_screen = pixels;
}

float Canvas::scaleFactor() const {
  if (auto* s = object().GetComponent<CanvasScaler>(); s && s->enabled()) return s->FactorFor(screenSize());
  return 1.0f;
}

Vec2 Canvas::size() const { return screenSize() / scaleFactor(); }

float CanvasScaler::FactorFor(Vec2 screen) const {
  if (screen.x <= 0.0f || screen.y <= 0.0f || referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f)
    return 1.0f;
  // Log space makes doubling and halving cancel out. A 3840 x 1080 screen against 1920 x 1080
  // gives lw = 1 and lh = 0, so a match of 0.5 yields 2^0.5, about 1.41.
  double lw = std::log2(static_cast<double>(screen.x) / referenceResolution.x);
  double lh = std::log2(static_cast<double>(screen.y) / referenceResolution.y);
  double m = std::clamp(static_cast<double>(matchWidthOrHeight), 0.0, 1.0);
  return static_cast<float>(std::exp2(lw + (lh - lw) * m));
}

// ---- graphics ----

RectTransform& Graphic::rectTransform() const {
  if (auto* r = object().GetComponent<RectTransform>()) return *r;
  return *object().AddComponent<RectTransform>();
}

void Graphic::OnCreate() { rectTransform(); }

Text::Text() { raycastTarget = true; }

FontPtr Text::DefaultFont() {
  static FontPtr f = Font::FromSystem({"sans-serif"}, 32);
  return f;
}

}  // namespace eng
