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
  // Samples of the screen's own framebuffer (0: a plain one). With any, it
  // also gets a depth buffer, and a quality that draws to the screen draws
  // the 3D frame straight into it (ScreenSamplesFor tells a tier's).
  int screenSamples = 0;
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
  // Before a context is made, only what the environment says (a page on a
  // software rasteriser sets TAVRO_SOFTWARE_GL=1).
  static bool softwareGL();
  // "OpenGL 3.3 core (llvmpipe ...)" and the like; empty when not active.
  static std::string describe();
  // Multisample count in use for the 3D frame (1: none): its target's, or
  // the screen's when it is drawn straight into the screen (before the first
  // frame, what that frame will take).
  static int msaaSamples();
  // The 3D frame was last drawn straight into the screen's framebuffer.
  static bool drawsToScreen();
  // Draws every enabled camera and the overlays now, as the frame's drawing
  // phase does (tests call it between steps to redraw).
  static void DrawFrame();
  // Waits until the GPU has finished everything asked of it (frame timing).
  static void Finish();
};

}  // namespace eng
