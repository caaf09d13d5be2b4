#include "engine/render/stats.h"

namespace eng {
namespace {
RenderStats g_last, g_current;
}
const RenderStats& RenderStats::lastFrame() { return g_last; }
RenderStats& RenderStats::current() { return g_current; }
namespace render_internal {
// Ends a frame's counting: the current figures become the last frame's.
void FinishStatsFrame() {
  g_last = g_current;
  g_current = RenderStats{};
}
}  // namespace render_internal
}  // namespace eng
