// The UI's drawing and hit testing: walks every enabled canvas in sort order,
// each in tree order, and turns graphics, effects and masks into quads.
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/scene_object.h"
#include "engine/render/overlay.h"
#include "engine/ui/font_internal.h"
#include "engine/ui/ui_internal.h"

namespace eng {

namespace {

struct ClipBox {
  Vec2 lo, hi;  // screen pixels
};

// Overwritten by each BuildDrawList call, whoever makes it.
int g_lastQuads = 0;

std::optional<ClipBox> Intersect(const std::optional<ClipBox>& a, const ClipBox& b) {
  if (!a) return b;
  ClipBox r{glm::max(a->lo, b.lo), glm::min(a->hi, b.hi)};
  // Boxes that do not meet would come out inverted: 0..10 and 20..30 give lo 20 and hi 10. Raising
  // hi to lo makes that an empty box, so later widths and heights are not negative.
  r.hi = glm::max(r.hi, r.lo);
  return r;
}

ClipBox BoxOf(const std::array<Vec2, 4>& c) {
  ClipBox b{c[0], c[0]};
  for (const Vec2& p : c) {
    b.lo = glm::min(b.lo, p);
    b.hi = glm::max(b.hi, p);
  }
  return b;
}

// The enabled canvases in sort order, into `v` (cleared first, capacity kept).
void SortedCanvases(std::vector<Canvas*>& v) {
  v.clear();
  for (Canvas* c : uiinternal::Canvases())
    if (c->isActiveAndEnabled()) v.push_back(c);
  // A stable insertion sort: there are a handful of canvases, and unlike
  // std::stable_sort it needs no temporary buffer.
  for (size_t i = 1; i < v.size(); ++i) {
    Canvas* c = v[i];
    size_t j = i;
    for (; j > 0 && c->sortingOrder < v[j - 1]->sortingOrder; --j) v[j] = v[j - 1];
    v[j] = c;
  }
}

// The effects on one object, as the walk hands them to its visitor: a run of
// the walk's shared effect list.
struct Effects {
  Shadow* const* first = nullptr;
  size_t count = 0;
  Shadow* const* begin() const { return first; }
  Shadow* const* end() const { return first + count; }
};

// What one object contributes, found in a single pass over its components.
// Its graphics and effects are appended to lists the whole walk shares, so a
// frame's walk reuses their storage instead of allocating per object.
struct Node {
  RectTransform* rect = nullptr;
  Canvas* canvas = nullptr;
  bool mask = false;
};

struct WalkLists {
  std::vector<Graphic*> graphics;
  std::vector<Shadow*> effects;
};

Node Classify(const SceneObject& o, WalkLists& lists) {
  Node n;
  for (const auto& c : o.components()) {
    Component* p = c.get();
    if (p->destroyRequested()) continue;
    if (auto* g = dynamic_cast<Graphic*>(p)) {
      if (g->enabled()) lists.graphics.push_back(g);
    } else if (auto* r = dynamic_cast<RectTransform*>(p)) {
      n.rect = r;
    } else if (auto* s = dynamic_cast<Shadow*>(p)) {
      if (s->enabled()) lists.effects.push_back(s);
    } else if (auto* m = dynamic_cast<RectMask*>(p)) {
      n.mask = n.mask || m->enabled();
    } else if (auto* cv = dynamic_cast<Canvas*>(p)) {
      n.canvas = cv;
    }
  }
  return n;
}

// Where a graphic draws: its own rectangle and own space to screen pixels.
struct Placement {
  UiRect rect;
  UiAffine toScreen;
};

// Visits the graphics of a canvas in drawing order, with their placement, the
// effects on their object and the clip that applies.
template <class F>
void Walk(SceneObject& o, const Placement& parent, std::optional<ClipBox> clip, bool root, WalkLists& lists, F&& f) {
  if (!o.activeInHierarchy()) return;
  const size_t g0 = lists.graphics.size(), e0 = lists.effects.size();
  Node n = Classify(o, lists);
  Placement here = parent;
  if (root) {
    float k = n.canvas ? n.canvas->scaleFactor() : 1.0f;
    here.rect = UiRect{Vec2(0.0f), n.canvas ? n.canvas->size() : Canvas::screenSize()};
    here.toScreen = UiAffine{glm::mat2(k), Vec2(0.0f)};
  } else {
    if (n.canvas) {  // a nested canvas draws on its own
      lists.graphics.resize(g0);
      lists.effects.resize(e0);
      return;
    }
    if (n.rect) {
      here.rect = n.rect->RectIn(parent.rect);
      here.toScreen = parent.toScreen * n.rect->LocalToParent(parent.rect);
    }
  }
  if (n.mask) {
    const UiRect& r = here.rect;
    Vec2 lo = r.min, hi = r.max();
    const UiAffine& a = here.toScreen;
    clip = Intersect(clip, BoxOf({a.Apply(lo), a.Apply(Vec2(lo.x, hi.y)), a.Apply(hi), a.Apply(Vec2(hi.x, lo.y))}));
  }
  // This object's graphics are done before its children append theirs, so the
  // lists go back to where they were before the children are walked.
  const Effects fx{lists.effects.data() + e0, lists.effects.size() - e0};
  for (size_t i = g0; i < lists.graphics.size(); ++i) f(*lists.graphics[i], here, fx, clip);
  lists.graphics.resize(g0);
  lists.effects.resize(e0);
  for (SceneObject* c : o.children()) Walk(*c, here, clip, false, lists, f);
}

// The geometry of one graphic in its own space, before effects.
struct Piece {
  Vec2 lo, hi;  // own-space corners
  Vec4 uv;      // u0, v0, u1, v1
  TexturePtr texture;
  RenderTexturePtr renderTexture;
  bool coverage = false;
};

// Appends the pieces of `g` to `out` (cleared first).
void PiecesOf(Graphic& g, const UiRect& r, const UiAffine& a, std::vector<Piece>& out) {
  out.clear();
  if (auto* t = dynamic_cast<Text*>(&g)) {
    float det = std::fabs(glm::determinant(a.m));
    float k = std::sqrt(det);
    bool axisAligned = std::fabs(a.m[0][1]) < 1e-6f && std::fabs(a.m[1][0]) < 1e-6f && a.m[0][0] > 0 && a.m[1][1] > 0;
    for (const auto& pg : uifont::Layout(*t, r, k, a.t, axisAligned))
      out.push_back(Piece{pg.min, pg.max, pg.uv, pg.page, nullptr, true});
  } else if (auto* ri = dynamic_cast<RawImage*>(&g)) {
    Vec4 uv(ri->uvRect.x, ri->uvRect.y, ri->uvRect.x + ri->uvRect.z, ri->uvRect.y + ri->uvRect.w);
    out.push_back(Piece{r.min, r.max(), uv, ri->texture, ri->texture ? nullptr : ri->renderTexture, false});
  } else if (auto* im = dynamic_cast<Image*>(&g)) {
    out.push_back(Piece{r.min, r.max(), Vec4(0, 0, 1, 1), im->texture, nullptr, false});
  }
}

void Emit(std::vector<UiQuad>& out, const Piece& p, const UiAffine& a, Vec2 offset, Color color,
          const std::optional<ClipBox>& clip) {
  if (color.a <= 0.0f) return;
  UiQuad q;
  // The offset is added in own space, before the map, so a shadow turns and scales with its
  // graphic; a distance of 1 at canvas scale 2 is 2 pixels.
  Vec2 lo = p.lo + offset, hi = p.hi + offset;
  q.corners = {a.Apply(lo), a.Apply(Vec2(lo.x, hi.y)), a.Apply(hi), a.Apply(Vec2(hi.x, lo.y))};
  q.uv = p.uv;
  q.color = color;
  q.texture = p.texture;
  q.renderTexture = p.renderTexture;
  q.coverage = p.coverage;
  if (clip) {
    ClipBox b = BoxOf(q.corners);
    // Drops quads entirely outside the clip, including those that only touch its edge. The rest
    // are kept whole and carry the clip box for the drawer to apply.
    if (b.hi.x <= clip->lo.x || b.lo.x >= clip->hi.x || b.hi.y <= clip->lo.y || b.lo.y >= clip->hi.y) return;
    q.clipped = true;
    q.clip = Vec4(clip->lo.x, clip->lo.y, clip->hi.x, clip->hi.y);
  }
  out.push_back(std::move(q));
}

void EmitGraphic(std::vector<UiQuad>& out, std::vector<Piece>& pieces, Graphic& g, const Placement& at,
                 const Effects& effects, const std::optional<ClipBox>& clip) {
  const UiAffine& a = at.toScreen;
  PiecesOf(g, at.rect, a, pieces);
  if (pieces.empty()) return;
  // Effects in component order, beneath the graphic.
  for (Shadow* s : effects) {
    Color c = s->effectColor;
    if (s->useGraphicAlpha) c.a *= g.color.a;
    Vec2 d = s->effectDistance;
    std::array<Vec2, 4> offsets{d, d, d, d};
    int count = 1;
    if (dynamic_cast<Outline*>(s)) {
      offsets = {Vec2(d.x, d.y), Vec2(d.x, -d.y), Vec2(-d.x, d.y), Vec2(-d.x, -d.y)};
      count = 4;
    }
    for (int i = 0; i < count; ++i)
      for (const Piece& p : pieces) Emit(out, p, a, offsets[i], c, clip);
  }
  for (const Piece& p : pieces) Emit(out, p, a, Vec2(0.0f), g.color, clip);
  // The pieces hold texture references; let them go now rather than at the
  // next graphic.
  pieces.clear();
}

bool InsideClip(const std::optional<ClipBox>& clip, Vec2 p) {
  return !clip || (p.x >= clip->lo.x && p.x <= clip->hi.x && p.y >= clip->lo.y && p.y <= clip->hi.y);
}

int g_drawer = 0;

// The storage a frame's drawing reuses: the draw list, the walk's lists and
// the canvases in order. Cleared each frame, never freed, so once grown a
// steady frame allocates nothing.
struct FrameStorage {
  std::vector<UiQuad> quads;
  std::vector<Canvas*> canvases;
  std::vector<Piece> pieces;
  WalkLists lists;
};

FrameStorage& Storage() {
  static FrameStorage s;
  return s;
}

}  // namespace

void Ui::Install() {
  if (g_drawer) return;
  g_drawer = Overlay::AddDrawer(1000, [](OverlayContext& ctx) {
    float h = static_cast<float>(ctx.height());
    Canvas::SetScreenSize(Vec2(static_cast<float>(ctx.width()), h));
    std::vector<UiQuad>& quads = Storage().quads;
    BuildDrawList(quads);
    for (const UiQuad& q : quads) {
      OverlayQuad o;
      // Overlay positions count rows down from the top.
      for (int i = 0; i < 4; ++i) o.pos[i] = Vec2(q.corners[i].x, h - q.corners[i].y);
      o.uv[0] = Vec2(q.uv.x, q.uv.y);
      o.uv[1] = Vec2(q.uv.x, q.uv.w);
      o.uv[2] = Vec2(q.uv.z, q.uv.w);
      o.uv[3] = Vec2(q.uv.z, q.uv.y);
      o.color = q.color;
      o.texture = q.texture;
      o.renderTexture = q.renderTexture;
      if (q.clipped) {
        o.hasClip = true;
        o.clip = OverlayRect{q.clip.x, h - q.clip.w, q.clip.z - q.clip.x, q.clip.w - q.clip.y};
      }
      ctx.Draw(o);
    }
    // Keep the capacity but not the texture references until the next frame.
    quads.clear();
  });
}

std::vector<UiQuad> Ui::BuildDrawList() {
  std::vector<UiQuad> out;
  BuildDrawList(out);
  return out;
}

void Ui::BuildDrawList(std::vector<UiQuad>& out) {
  out.clear();
  FrameStorage& st = Storage();
  SortedCanvases(st.canvases);
  for (Canvas* c : st.canvases)
    Walk(c->object(), Placement{}, std::nullopt, true, st.lists,
         [&](Graphic& g, const Placement& at, const Effects& fx, const std::optional<ClipBox>& clip) {
           EmitGraphic(out, st.pieces, g, at, fx, clip);
         });
  g_lastQuads = static_cast<int>(out.size());
}

std::vector<Graphic*> Ui::RaycastAll(Vec2 screen) {
  std::vector<Graphic*> hits;
  std::vector<Canvas*> canvases;
  SortedCanvases(canvases);
  WalkLists lists;
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    std::vector<Graphic*> mine;
    Walk((*it)->object(), Placement{}, std::nullopt, true, lists,
         [&](Graphic& g, const Placement& at, const Effects&, const std::optional<ClipBox>& clip) {
           if (!g.raycastTarget || !InsideClip(clip, screen)) return;
           if (std::fabs(glm::determinant(at.toScreen.m)) < 1e-12f) return;
           if (at.rect.Contains(at.toScreen.Inverse().Apply(screen))) mine.push_back(&g);
         });
    hits.insert(hits.end(), mine.rbegin(), mine.rend());
  }
  return hits;
}

Graphic* Ui::Raycast(Vec2 screen) {
  auto all = RaycastAll(screen);
  return all.empty() ? nullptr : all.front();
}

int Ui::lastQuadCount() { return g_lastQuads; }

Vec2 Text::PreferredSize() {
  // Only the canvas's scale enters the measurement, not that of the object or its parents; without
  // a canvas it is 1.
  Canvas* c = rectTransform().canvas();
  float k = c ? c->scaleFactor() : 1.0f;
  return uifont::Measure(*this, k);
}

}  // namespace eng
