#pragma once
// The application: picks the run mode, brings up the platform back ends for it
// (window and GL, input, audio; null twins when headless), loads the first
// scene and runs the frame loop until something asks to quit.
#include <string>

#include "engine/core/engine.h"

namespace eng {

struct AppConfig {
  std::string title = "Tavro";      // window title
  RunMode mode = RunMode::Window;   // asked-for mode; Window falls back to Offscreen without a display
  int width = 1600;                 // window or offscreen surface size, pixels
  int height = 900;
  float fixedDelta = 1.0f / 30.0f;  // headless frame step, s
  bool fixedEverywhere = false;     // drawn modes step by fixedDelta too, however long a frame really takes
  float maxSeconds = 0.0f;          // headless: stop after this much game time (0: until quit)
  std::string startScene;           // scene loaded first
  std::string quality;              // picture quality tier to keep ("full", "phone", "low"); "" chooses by the device and frame times
};

class App {
public:
  // Runs the game and returns the process exit code.
  static int Run(const AppConfig& config);
  // True when a display is available for a window.
  static bool HasDisplay();
  // The mode actually used for an asked-for mode on this machine.
  static RunMode ResolveMode(RunMode asked);
};

}  // namespace eng
