#include "engine/render/screen.h"

#include <stb_image_write.h>

#include "engine/core/log.h"
#include "engine/platform/window.h"
#include "engine/render/internal.h"

namespace eng {
using namespace render_internal;

namespace render_internal {
int g_headlessWidth = 1600, g_headlessHeight = 900;
}

namespace {
FullScreenMode g_headlessMode = FullScreenMode::Windowed;
}

int Screen::width() { return BackendActive() ? BackendScreenWidth() : g_headlessWidth; }
int Screen::height() { return BackendActive() ? BackendScreenHeight() : g_headlessHeight; }

FullScreenMode Screen::fullScreenMode() {
  if (platform::Window::isOpen())
    return platform::Window::fullScreen() ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed;
  return g_headlessMode;
}

void Screen::SetFullScreen(bool fs) {
  SetFullScreenMode(fs ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed);
}

void Screen::SetFullScreenMode(FullScreenMode mode) {
  if (platform::Window::isOpen() && !platform::Window::isOffscreen())
    platform::Window::SetFullScreen(mode == FullScreenMode::FullScreenWindow);
  else
    g_headlessMode = mode;  // nothing to resize; remembered so the game reads it back
}

void Screen::SetResolution(int w, int h) {
  if (w <= 0 || h <= 0) {
    Log::Warning("[Screen] ignored resolution " + std::to_string(w) + "x" + std::to_string(h));
    return;
  }
  if (platform::Window::isOpen()) platform::Window::SetSize(w, h);
  else { g_headlessWidth = w; g_headlessHeight = h; }
}

float Screen::dpi() { return platform::Window::isOpen() ? platform::Window::dpi() : 96.0f; }

bool Screen::ReadPixels(std::vector<unsigned char>& rgba, int& w, int& h) {
  return BackendReadScreen(rgba, w, h);
}

bool Screen::Capture(const std::string& path) {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (!BackendReadScreen(px, w, h)) {
    Log::Warning("[Screen] capture to " + path + " skipped: nothing is drawn in this run mode");
    return false;
  }
  if (!stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4)) {
    Log::Error("[Screen] cannot write " + path);
    return false;
  }
  return true;
}

bool RenderTexture::ReadPixels(std::vector<uint8_t>& rgba) const { return BackendReadRenderTexture(*this, rgba); }

}  // namespace eng
