#pragma once
// What the renderer did in the last finished frame (and so far in this one).
#include <cstdint>

namespace eng {

struct RenderStats {
  int drawCalls = 0;      // GL draw calls, shadow pass included
  int64_t triangles = 0;  // triangles submitted
  int64_t shadowTriangles = 0;  // of which into the shadow map
  int batches = 0;        // static batch chunks drawn
  int cameras = 0;        // camera draws
  int shadowCasters = 0;  // draws into the shadow map
  int culled = 0;         // renderers and chunks skipped by frustum culling (views and shadow map)
  int fogged = 0;         // renderers and chunks skipped as wholly beyond the fog's end against a fog-coloured background

  // The last frame drawn by Render::DrawFrame, with any camera drawn on its
  // own since the frame before (Camera::Render).
  static const RenderStats& lastFrame();
  // The frame being drawn.
  static RenderStats& current();
};

}  // namespace eng
