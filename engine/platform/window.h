#pragma once
// The window (or the offscreen surface) and its GL context, SDL2 inside. Used
// by the renderer's GL back end only; the rest of the engine reads sizes and
// modes through eng::Screen.
#include <string>

namespace eng::platform {

struct WindowConfig {
  std::string title = "Tavro";  // window title
  int width = 1600;             // windowed size, pixels
  int height = 900;
  bool offscreen = false;       // SDL's offscreen video driver (EGL, no display)
  bool fullScreen = false;      // borderless full screen at the display's native size
  bool gles = false;            // ask for GLES 3.0 instead of GL 3.3 core
  bool vsync = true;            // swap interval 1 (window only)
  int samples = 0;              // multisampled framebuffer with a depth buffer (0: plain, no depth)
};

class Window {
public:
  // Opens the window and makes a GL context current. False (with the reason in
  // `error`) when either cannot be had; nothing stays open then.
  static bool Open(const WindowConfig& config, std::string& error);
  static void Close();
  static bool isOpen();
  static bool isGLES();
  static bool isOffscreen();
  // Drawable size, pixels.
  static int width();
  static int height();
  // Bits of the framebuffer's depth buffer (0: none).
  static int depthBits();
  static bool fullScreen();
  // Switches between windowed and borderless full screen (no-op offscreen).
  static void SetFullScreen(bool fullScreen);
  // Windowed size, pixels (offscreen: the surface size).
  static void SetSize(int width, int height);
  static float dpi();
  // Presents the frame.
  static void Swap();
  // GL entry point lookup for the current context.
  static void* GetProcAddress(const char* name);
};

}  // namespace eng::platform
