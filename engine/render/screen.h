#pragma once
// The drawing surface: a window (or the offscreen surface), its size and mode,
// and capture of the drawn frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace eng {

enum class FullScreenMode {
  Windowed,          // a 1600 x 900 window (or the asked size)
  FullScreenWindow,  // borderless, at the display's native size
};

// A shot handed to the screen writer (CaptureInBackground).
struct CaptureTicket {
  uint64_t id = 0;
};
enum class CaptureState {
  Pending,  // waiting for the writer or being written
  Written,  // the file is complete at its path
  Failed,   // not written; the reason is logged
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
  // cannot be written. The encode and write happen before it returns (about a
  // quarter of a second at 1600 x 900); CaptureInBackground does not stall.
  static bool Capture(const std::string& path);

  // Reads the frame drawn so far now and leaves encoding the PNG and writing
  // the file to the screen writer, a thread of its own (in the browser it is
  // done before returning). The file appears complete or not at all: it is
  // written beside `path` and renamed into place. The writer holds one shot
  // being written and one waiting; asked for a third, this waits until the
  // waiting one is taken, so at most two frames' pixels are queued. None, with
  // one log line, headless (nothing is drawn).
  static std::optional<CaptureTicket> CaptureInBackground(const std::string& path);
  // How that shot went. A failed write is logged ("[Screen] cannot write
  // <path>: <why>") once, on this thread, by whichever of these calls or the
  // next frame's start first sees it.
  static CaptureState StateOf(CaptureTicket ticket);
  // Waits until the shot is written or has failed; true when written.
  static bool WaitForCapture(CaptureTicket ticket);
  // Waits until every queued shot is written or has failed, and stops the
  // writer. Render::Shutdown calls it: no shot is lost at exit.
  static void FinishCaptures();
  // Reads the frame drawn so far as RGBA8, top row first. False headless.
  static bool ReadPixels(std::vector<unsigned char>& rgba, int& width, int& height);
};

}  // namespace eng
