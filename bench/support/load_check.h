#pragma once
// Whether a scene load built the scene as the game does. A load that logged
// an error still "builds" (a binary copied away from its assets makes a bare
// scene in a millisecond), and what it measures then is no figure.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace tavro::bench {

// The load's complaints, when any of them is an error: every warning and
// error logged since the log was last cleared, in order (the first usually
// says why). None when the load went as the game's does.
inline std::vector<std::string> LoadComplaints() {
  std::vector<std::string> out;
  bool failed = false;
  for (const auto& e : eng::Log::Entries()) failed = failed || e.level == eng::LogLevel::Error;
  if (failed)
    for (const auto& e : eng::Log::Entries())
      if (e.level != eng::LogLevel::Info) out.push_back(e.text);
  return out;
}

// True when the load of `scene` failed so: its complaints are printed, with a
// line saying it gives no figures.
inline bool ReportFailedLoad(const std::string& scene) {
  const std::vector<std::string> why = LoadComplaints();
  if (why.empty()) return false;
  for (const std::string& line : why) std::fprintf(stderr, "%s\n", line.c_str());
  std::fprintf(stderr, "%s: the load logged the problems above; no figures\n", scene.c_str());
  return true;
}

}  // namespace tavro::bench
