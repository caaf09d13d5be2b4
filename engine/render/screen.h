#pragma once
// The drawing surface: a window (or the offscreen surface), its size and mode,
// and capture of the drawn frame.
#include <string>
#include <vector>

namespace eng {

enum class FullScreenMode {
  Windowed,          // a 1600 x 900 window (or the asked size)
  FullScreenWindow,  // borderless, at the display's native size
};

class Screen {
public:
  static int width();   // drawable width, pixels
  static int height();  // drawable height, pixels
  static FullScreenMode fullScreenMode();
  static bool fullScreen() { return fullScreenMode() == FullScreenMode::FullScreenWindow; }
  // Switches mode at run time (the offscreen surface keeps its size).
  static void SetFullScreen(bool fullScreen);
  static void SetFullScreenMode(FullScreenMode mode);
  // Windowed size, pixels (ignored in full screen until switching back).
  static void SetResolution(int width, int height);
  // Dots per inch of the display (96 when unknown).
  static float dpi();
  // Writes the frame drawn so far (cameras and overlays) to a PNG of the
  // screen's size. Call at the end of a frame (a routine after EndOfFrame) to
  // get the finished frame. False, with one log line, headless or when the file
  // cannot be written.
  static bool Capture(const std::string& path);
  // Reads the frame drawn so far as RGBA8, top row first. False headless.
  static bool ReadPixels(std::vector<unsigned char>& rgba, int& width, int& height);
};

}  // namespace eng
