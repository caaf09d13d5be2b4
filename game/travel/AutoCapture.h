#pragma once
// Unattended runs: switches to the "-map" start scene once per process, and
// with "-shots" takes timed screenshots into a folder and then quits.
#include <optional>
#include <string>

#include "engine/core/component.h"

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

private:
  eng::Routine Capture();
};

}  // namespace tavro
