/*
 * Turns anchors, offsets, pivot, rotation and scale into rectangles and affine maps. Nothing is
 * cached: a query looks up the nearest ancestor with a Canvas or RectTransform and works out that
 * parent's rectangle in turn, until a canvas or the bare screen size ends the chain. RectIn and
 * LocalToParent each do one step from a given parent rectangle, so a tree walk that already holds
 * it can call them without climbing. The setters store nothing of their own; they rewrite the
 * public layout fields.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"

namespace eng {

bool UiRect::Contains(Vec2 p) const {
  Vec2 a = min, b = max();
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

UiAffine UiAffine::Inverse() const {
  float det = glm::determinant(m);
  // A collapsed map (a scale of 0, say) has no inverse; the zero map returned instead sends every
  // point to the origin, so callers that care must test the determinant first.
  if (std::fabs(det) < 1e-12f) return UiAffine{glm::mat2(0.0f), Vec2(0.0f)};
  glm::mat2 inv = glm::inverse(m);
  return UiAffine{inv, -(inv * t)};
}

namespace {
// The nearest object above `o` that lays out children: a canvas or a rectangle.
SceneObject* LayoutParent(const SceneObject& o) {
  for (SceneObject* p = o.parent(); p; p = p->parent())
    if (p->GetComponent<Canvas>() || p->GetComponent<RectTransform>()) return p;
  return nullptr;
}

bool IsCanvasRoot(const SceneObject& o) { return o.GetComponent<Canvas>() != nullptr; }

// Own-space rectangle of a layout parent (a canvas: its whole area, origin at the lower-left).
UiRect OwnRect(const SceneObject& o) {
  // The canvas is tested first, so on an object with both components the RectTransform's own
  // fields have no effect on the layout.
  if (Canvas* c = o.GetComponent<Canvas>()) return UiRect{Vec2(0.0f), c->size()};
  if (auto* r = o.GetComponent<RectTransform>()) return r->rect();
  return UiRect{};
}

UiAffine OwnToCanvas(const SceneObject& o) {
  if (IsCanvasRoot(o)) return UiAffine{};
  if (auto* r = o.GetComponent<RectTransform>()) return r->localToCanvas();
  return UiAffine{};
}
}  // namespace

void RectTransform::SetAnchor(Vec2 p) {
  anchorMin = anchorMax = pivot = p;
}

void RectTransform::SetFill(Vec2 offMin, Vec2 offMax) {
  anchorMin = Vec2(0.0f);
  anchorMax = Vec2(1.0f);
  SetOffsetMin(offMin);
  SetOffsetMax(offMax);
}

Vec2 RectTransform::offsetMin() const { return anchoredPosition - sizeDelta * pivot; }
Vec2 RectTransform::offsetMax() const { return anchoredPosition + sizeDelta * (Vec2(1.0f) - pivot); }

void RectTransform::SetOffsetMin(Vec2 v) {
  // Moves one corner and leaves the other where it is. With size 100, pivot 0.5 and position 0 the
  // offsets are -50 and 50; setting the minimum to -30 gives size 80 and position 10, and the
  // maximum is still 50.
  Vec2 off = v - offsetMin();
  sizeDelta -= off;
  anchoredPosition += off * (Vec2(1.0f) - pivot);
}

void RectTransform::SetOffsetMax(Vec2 v) {
  Vec2 off = v - offsetMax();
  sizeDelta += off;
  anchoredPosition += off * pivot;
}

UiRect RectTransform::parentRect() const {
  SceneObject* p = LayoutParent(object());
  return p ? OwnRect(*p) : UiRect{Vec2(0.0f), Canvas::screenSize()};
}

UiRect RectTransform::RectIn(const UiRect& pr) const {
  // A parent 800 wide with anchors 0.25 and 0.75 and a sizeDelta of -20 gives a width of 380.
  Vec2 size = (anchorMax - anchorMin) * pr.size + sizeDelta;
  return UiRect{-pivot * size, size};
}

UiAffine RectTransform::LocalToParent(const UiRect& pr) const {
  Vec2 a0 = pr.min + anchorMin * pr.size;
  Vec2 a1 = pr.min + anchorMax * pr.size;
  float r = rotation * kDeg2Rad;
  float c = fm::Cos(r), s = fm::Sin(r);
  UiAffine local;
  // Column-major, scale applied before rotation, so a non-uniform scale stretches along the
  // rectangle's own axes.
  local.m = glm::mat2(c * scale.x, s * scale.x, -s * scale.y, c * scale.y);
  local.t = a0 + (a1 - a0) * pivot + anchoredPosition;
  return local;
}

UiRect RectTransform::rect() const {
  if (IsCanvasRoot(object())) return OwnRect(object());
  return RectIn(parentRect());
}

Vec2 RectTransform::localPosition() const { return LocalToParent(parentRect()).t; }

// The pivot's position contains anchoredPosition as a plain sum, so adding the difference lands
// exactly on p whatever the anchors are.
void RectTransform::SetLocalPosition(Vec2 p) { anchoredPosition += p - localPosition(); }

UiAffine RectTransform::localToCanvas() const {
  if (IsCanvasRoot(object())) return UiAffine{};
  UiAffine local = LocalToParent(parentRect());
  SceneObject* p = LayoutParent(object());
  return p ? OwnToCanvas(*p) * local : local;
}

UiAffine RectTransform::localToScreen() const {
  Canvas* c = canvas();
  float k = c ? c->scaleFactor() : 1.0f;
  UiAffine toScreen{glm::mat2(k), Vec2(0.0f)};
  return toScreen * localToCanvas();
}

std::array<Vec2, 4> RectTransform::ScreenCorners() const {
  UiRect r = rect();
  UiAffine a = localToScreen();
  Vec2 lo = r.min, hi = r.max();
  return {a.Apply(lo), a.Apply(Vec2(lo.x, hi.y)), a.Apply(hi), a.Apply(Vec2(hi.x, lo.y))};
}

Vec2 RectTransform::ScreenToLocal(Vec2 screen) const { return localToScreen().Inverse().Apply(screen); }

bool RectTransform::ContainsScreenPoint(Vec2 screen) const {
  UiAffine a = localToScreen();
  // Without this test the zero map from Inverse would send every screen point to the pivot, and a
  // collapsed rectangle would count as hit everywhere.
  if (std::fabs(glm::determinant(a.m)) < 1e-12f) return false;
  return rect().Contains(a.Inverse().Apply(screen));
}

Canvas* RectTransform::canvas() const {
  for (const SceneObject* o = &object(); o; o = o->parent())
    if (Canvas* c = o->GetComponent<Canvas>()) return c;
  return nullptr;
}

RectTransform* RectTransform::parentRectTransform() const {
  SceneObject* p = LayoutParent(object());
  return p ? p->GetComponent<RectTransform>() : nullptr;
}

}  // namespace eng
