#include "engine/platform/window.h"

#include <SDL.h>


#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/events.h"
#include "engine/platform/input.h"

namespace eng::platform {
namespace {
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
bool g_gles = false;
bool g_offscreen = false;
bool g_fullScreen = false;
int g_width = 0, g_height = 0;          // drawable size
int g_depthBits = 0;                    // the framebuffer's depth buffer
// The size to return to when leaving full screen, in window units, which can differ from drawable
// pixels on a high-DPI display.
int g_windowedW = 1600, g_windowedH = 900;

// While the window is open its events are pumped first thing each frame, so
// input and everything else read them in the frame they arrived.
struct PumpHooks : FrameHooks {
  void OnFrameBegin() override { Events::Pump(); }
};
PumpHooks g_pump;

// With no window it leaves the stored size and Input's size alone. On a display scaled 2x, a 1600
// x 900 window gives 3200 x 1800 here.
void RefreshSize() {
  if (!g_window) return;
  SDL_GL_GetDrawableSize(g_window, &g_width, &g_height);
  if (g_width <= 0 || g_height <= 0) SDL_GetWindowSize(g_window, &g_width, &g_height);
  // Touch positions arrive as fractions of the window: scale them to its pixels.
  Input::SetScreenSize(g_width, g_height);
}
}  // namespace

bool Window::Open(const WindowConfig& config, std::string& error) {
  Close();
  // Offscreen always means SDL's offscreen driver (EGL, no display), whatever
  // SDL_VIDEODRIVER says; a window uses the environment's choice.
  if (config.offscreen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  else SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("video start-up failed: ") + SDL_GetError();
    return false;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      config.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, config.gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  // Usually the 3D frame has its own depth and multisampled buffers and the
  // window only receives the resolved picture and the overlays, so it needs
  // no depth; asked for samples, the window's framebuffer is the 3D frame's.
  auto ask = [](int samples) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, samples > 0 ? 24 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
  };
  ask(config.samples);

  g_windowedW = config.width > 0 ? config.width : 1600;
  g_windowedH = config.height > 0 ? config.height : 900;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!config.offscreen) flags |= SDL_WINDOW_RESIZABLE;
  if (config.fullScreen && !config.offscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto make = [&] {
    g_window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                g_windowedW, g_windowedH, flags);
    if (!g_window) {
      error = std::string("no window: ") + SDL_GetError();
      return false;
    }
    g_context = SDL_GL_CreateContext(g_window);
    if (!g_context) {
      error = std::string(config.gles ? "no GLES 3.0 context: " : "no GL 3.3 core context: ") + SDL_GetError();
      SDL_DestroyWindow(g_window);
      g_window = nullptr;
      return false;
    }
    return true;
  };
  bool made = make();
  if (!made && config.samples > 1) {
    // No multisampled framebuffer here: a plain one with depth still takes
    // the 3D frame.
    Log::Warning("[Screen] no multisampled screen (" + error + "); drawing without");
    ask(1);
    made = make();
  }
  if (!made) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  g_depthBits = config.samples > 0 ? 24 : 0;  // SDL makes at least the depth asked for, or nothing
  SDL_GL_MakeCurrent(g_window, g_context);
  if (!config.offscreen) SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
  g_gles = config.gles;
  g_offscreen = config.offscreen;
  g_fullScreen = config.fullScreen && !config.offscreen;
  RefreshSize();
  Engine::AddHooks(&g_pump, FrameOrder::Events);
  return true;
}

void Window::Close() {
  Engine::RemoveHooks(&g_pump);
  if (g_context) SDL_GL_DeleteContext(g_context);
  if (g_window) SDL_DestroyWindow(g_window);
  if (g_window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_context = nullptr;
  g_window = nullptr;
  g_width = g_height = 0;
}

bool Window::isOpen() { return g_window != nullptr; }
bool Window::isGLES() { return g_gles; }
bool Window::isOffscreen() { return g_offscreen; }
int Window::width() { RefreshSize(); return g_width; }
int Window::height() { RefreshSize(); return g_height; }
int Window::depthBits() { return g_context ? g_depthBits : 0; }
bool Window::fullScreen() { return g_fullScreen; }

void Window::SetFullScreen(bool fullScreen) {
  if (!g_window || g_offscreen || fullScreen == g_fullScreen) return;
  if (SDL_SetWindowFullscreen(g_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log::Warning(std::string("[Screen] could not change the window mode: ") + SDL_GetError());
    return;
  }
  // The size is applied after full screen has ended. A SetSize(1280, 720) made during full screen
  // was only remembered, and takes effect here.
  if (!fullScreen) SDL_SetWindowSize(g_window, g_windowedW, g_windowedH);
  g_fullScreen = fullScreen;
  RefreshSize();
}

void Window::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  g_windowedW = width;
  g_windowedH = height;
  if (g_window && !g_fullScreen) SDL_SetWindowSize(g_window, width, height);
  RefreshSize();
}

float Window::dpi() {
  // 96 stays the answer when there is no window or the display reports no usable diagonal DPI.
  float d = 96.0f;
  if (g_window) {
    int idx = SDL_GetWindowDisplayIndex(g_window);
    float ddpi = 0;
    if (idx >= 0 && SDL_GetDisplayDPI(idx, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) d = ddpi;
  }
  return d;
}

void Window::Swap() {
  if (g_window) SDL_GL_SwapWindow(g_window);
}

void* Window::GetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace eng::platform
