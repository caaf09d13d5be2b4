#pragma once
// Unattended runs: switches to the "-map" start scene once per process, and
// with "-shots" takes timed screenshots into a folder and then quits. The
// frames are read when due and written by the screen writer in the background;
// each shot's line is logged once its file is complete.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/screen.h"

namespace tavro {

class AutoCapture : public eng::Component {
public:
  // Set by the first AutoCapture to start: the start-scene switch happens at
  // most once per process.
  static inline bool switched = false;

  // The scene "-map" asks for: none without a value; "SirsautBazaar" for
  // "bazaar", "Gallery" for "gallery", "Kirnauli" for any other word.
  static std::optional<std::string> StartMap();

  void OnStart() override;
  // Reports the shots the screen writer has finished since the last frame.
  void OnUpdate() override;
  // A run ending or leaving the scene right after a shot still logs its line.
  // A run ending before its shots are all written names the missing ones and
  // exits non-zero (1, or the status it already had, such as a signal's).
  void OnDestroy() override;

private:
  // A shot handed to the screen writer, with what its line will say.
  struct QueuedShot {
    eng::CaptureTicket ticket;
    std::string path;
    float at = 0.0f;   // scene time of the frame, s
    double fps = 0.0;  // smoothed frame rate then; 0 when none was measured yet (the first frame)
  };

  eng::Routine Capture();
  // Logs the line of each finished shot that was written and counts the ones
  // that failed (the writer logged why); with `wait`, waits for all of them.
  void ReportFinished(bool wait);

  std::vector<QueuedShot> queued_;
  int failed_ = 0;
  // While the routine is between reading its times and quitting: the times
  // and the index of the next shot to take (the run ending earlier names the
  // shots it never took).
  bool capturing_ = false;
  std::vector<float> times_;
  size_t next_ = 0;
};

}  // namespace tavro
