#pragma once
// The renderer's test scene: textured ground, boxes and cylinders, a quad with
// alpha, a sagging line, a point light and a particle stream under the sun.
// Shared by tavro-render-demo, the pixel tests and the benchmark.
#include <string>

#include "engine/render/render.h"

namespace eng::demo {

struct DemoOptions {
  bool batch = true;   // merge the still objects under "Static"
  int frames = 45;     // frames stepped before the capture (particles fill in)
  bool lookAtSun = false;  // a second view, up the lane towards the sun
};

// Creates the scene's objects in the current scene.
void BuildDemoScene(const DemoOptions& options);

// Brings up the renderer offscreen (api as asked), builds the scene, steps and
// writes the PNG. Returns the process exit code (0 on success).
int RunDemo(const std::string& outPng, const RenderConfig& config, const DemoOptions& options);

}  // namespace eng::demo
