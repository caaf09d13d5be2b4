#include "engine/render/overlay.h"

#include <algorithm>
#include <memory>

#include "engine/core/nested_scratch.h"
#include "engine/render/internal.h"
#include "engine/render/screen.h"

namespace eng {

namespace render_internal {
void BackendDrawOverlay(OverlayContext& ctx);
}

namespace {
struct DrawerEntry {
  int id;
  int order;
  // Shared so that the per-frame copy below costs no allocation whatever the
  // drawer captures.
  std::shared_ptr<const OverlayDrawer> fn;
};
std::vector<DrawerEntry>& Drawers() { static std::vector<DrawerEntry> v; return v; }
int g_nextDrawerId = 1;
}  // namespace

OverlayQuad OverlayQuad::Rect(float x, float y, float w, float h, Color color, Vec4 uv) {
  OverlayQuad q;
  q.pos[0] = {x, y};
  q.pos[1] = {x + w, y};
  q.pos[2] = {x + w, y + h};
  q.pos[3] = {x, y + h};
  // The v axis points up while y points down, so the top corners take uv.w: by default the top
  // left gets (0, 1).
  q.uv[0] = {uv.x, uv.w};
  q.uv[1] = {uv.z, uv.w};
  q.uv[2] = {uv.z, uv.y};
  q.uv[3] = {uv.x, uv.y};
  q.color = color;
  return q;
}

int Overlay::AddDrawer(int order, OverlayDrawer drawer) {
  auto& d = Drawers();
  DrawerEntry e{g_nextDrawerId++, order, std::make_shared<const OverlayDrawer>(std::move(drawer))};
  auto it = std::upper_bound(d.begin(), d.end(), order, [](int o, const DrawerEntry& x) { return o < x.order; });
  d.insert(it, std::move(e));
  return d.empty() ? 0 : g_nextDrawerId - 1;
}

void Overlay::RemoveDrawer(int id) {
  std::erase_if(Drawers(), [&](const DrawerEntry& e) { return e.id == id; });
}

void Overlay::Collect(OverlayContext& ctx) {
  // A copy runs: a drawer may add or remove drawers.
  static NestedScratch<std::vector<DrawerEntry>> copies;
  NestedScratch<std::vector<DrawerEntry>>::Lease lease(copies);
  std::vector<DrawerEntry>& list = *lease;
  list.assign(Drawers().begin(), Drawers().end());
  for (auto& e : list) (*e.fn)(ctx);
}

void Overlay::DrawAll() {
  if (!render_internal::BackendActive()) return;
  static OverlayContext ctx(0, 0);  // its quad list kept between frames
  ctx.Begin(Screen::width(), Screen::height());
  Collect(ctx);
  if (!ctx.quads().empty()) render_internal::BackendDrawOverlay(ctx);
  ctx.quads().clear();  // the quads' textures are not held past the frame
}

}  // namespace eng
