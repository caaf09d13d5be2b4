#pragma once
// Bringing the renderer up and down. App::Run calls Install for the window and
// offscreen modes and Shutdown at exit; tests that draw call them too.
// Headless runs never call Install: meshes, materials and cameras still exist
// and drawing does nothing.
#include <string>

#include "engine/core/engine.h"

namespace eng {

enum class GraphicsApi {
  Auto,    // GL 3.3 core, else GLES 3.0
  GL33,    // desktop GL 3.3 core only
  GLES30,  // GLES 3.0 only (the phone path)
};

struct RenderConfig {
  RunMode mode = RunMode::Offscreen;  // Window or Offscreen (Headless: Install does nothing)
  std::string title = "Tavro";        // window title
  int width = 1600;                   // window or offscreen surface size, pixels
  int height = 900;
  bool fullScreen = false;            // start borderless full screen (window mode)
  bool vsync = true;                  // window mode: sync to the display
  int msaaSamples = 4;                // multisampling of the 3D frame (0 or 1: off)
  GraphicsApi api = GraphicsApi::Auto;  // TAVRO_GLES=1 in the environment forces GLES30
  int shadowMapSize = 2048;           // texels per side of the sun's shadow map
};

class Render {
public:
  // Opens the window or offscreen surface with a GL context and registers the
  // renderer's frame hooks (events, drawing, present). Headless: does nothing
  // and returns true. Returns false with one error line when no GL context can
  // be had.
  static bool Install(const RenderConfig& config);
  static void Shutdown();
  // A GL context is up and drawing happens.
  static bool active();
  // The context is GLES (the phone path).
  static bool isGLES();
  // The GPU is the CPU (llvmpipe, SwiftShader and the like): a weak device.
  static bool softwareGL();
  // "OpenGL 3.3 core (llvmpipe ...)" and the like; empty when not active.
  static std::string describe();
  // Multisample count in use for the screen (1: none).
  static int msaaSamples();
  // Draws every enabled camera and the overlays now, as the frame's drawing
  // phase does (tests call it between steps to redraw).
  static void DrawFrame();
  // Waits until the GPU has finished everything asked of it (frame timing).
  static void Finish();
};

}  // namespace eng
