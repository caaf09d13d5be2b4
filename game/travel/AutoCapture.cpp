#include "game/travel/AutoCapture.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/screen.h"

namespace tavro {

std::optional<std::string> AutoCapture::StartMap() {
  std::optional<std::string> value = eng::Args::FirstValue("-map");
  if (!value) return std::nullopt;
  if (*value == "bazaar") return std::string("SirsautBazaar");
  if (*value == "gallery") return std::string("Gallery");
  return std::string("Kirnauli");
}

void AutoCapture::OnStart() { StartRoutine(Capture()); }

void AutoCapture::OnUpdate() { ReportFinished(false); }
void AutoCapture::OnDestroy() {
  ReportFinished(true);
  // Leaving the scene by a link or a key ends the capture without a fault:
  // the next scene's AutoCapture starts its own. The run ending does not.
  if (!capturing_ || !eng::Engine::quitRequested()) return;
  std::string missing;
  for (size_t i = next_; i < times_.size(); ++i) {
    char due[64];
    std::snprintf(due, sizeof due, " (due at %gs)", static_cast<double>(times_[i]));
    missing += (missing.empty() ? "shot" : ", shot") + std::to_string(i) + ".png" + due;
  }
  if (missing.empty() && failed_ == 0) return;
  char at[32];
  std::snprintf(at, sizeof at, "%.1f", static_cast<double>(eng::Time::timeSinceLevelLoad()));
  std::string line = "[AutoCapture] the run ended at " + std::string(at) + "s before its shots were written: ";
  if (!missing.empty()) line += "not taken " + missing;
  if (failed_ > 0) line += (missing.empty() ? "" : "; ") + std::to_string(failed_) + " not written";
  const int status = eng::Engine::exitCode() != 0 ? eng::Engine::exitCode() : 1;
  eng::Log::Error(line + "; exit status " + std::to_string(status));
  eng::Engine::RequestQuit(status);
}

void AutoCapture::ReportFinished(bool wait) {
  std::erase_if(queued_, [&](const QueuedShot& shot) {
    eng::CaptureState state = eng::Screen::StateOf(shot.ticket);
    if (state == eng::CaptureState::Pending && wait)
      state = eng::Screen::WaitForCapture(shot.ticket) ? eng::CaptureState::Written : eng::CaptureState::Failed;
    switch (state) {
      case eng::CaptureState::Pending: return false;
      case eng::CaptureState::Written: {
        char line[512];
        // No frame rate is known on the first frame ("fps -").
        char fps[32] = "-";
        if (shot.fps > 0.0) std::snprintf(fps, sizeof fps, "%.0f", shot.fps);
        std::snprintf(line, sizeof line, "[AutoCapture] %s at %.1fs, fps %s", shot.path.c_str(),
                      static_cast<double>(shot.at), fps);
        eng::Log::Info(line);
        return true;
      }
      case eng::CaptureState::Failed: ++failed_; return true;
    }
    return true;
  });
}

namespace {
// Splits at commas and parses every part; none if any part is not a number
// of seconds the game clock reaches.
std::optional<std::vector<float>> ParseTimes(const std::string& text) {
  std::vector<float> times;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::optional<float> v = eng::Args::ParseFloat(part);
    if (!v || *v > eng::Time::kLongestRun) return std::nullopt;
    times.push_back(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return times;
}
}  // namespace

namespace {
// A run nobody watches (offscreen or headless) that cannot do what it was
// asked must end, and end as a failure: there is no window for anyone to close.
bool Unattended() { return eng::Engine::mode() != eng::RunMode::Window; }

// Logs why the asked-for shots cannot be taken; an unattended run then quits
// with exit status 2 (a switch was given wrongly), a window keeps running.
void CannotShoot(const std::string& reason) {
  if (Unattended()) {
    eng::Log::Error("[AutoCapture] " + reason + "; no shots, quitting");
    eng::Engine::RequestQuit(2);
  } else {
    eng::Log::Warning("[AutoCapture] " + reason + "; no shots");
  }
}
}  // namespace

eng::Routine AutoCapture::Capture() {
  if (!switched) {
    switched = true;
    std::optional<std::string> scene = StartMap();
    if (scene && *scene != eng::SceneManager::ActiveName()) {
      if (eng::SceneManager::Has(*scene)) {
        eng::SceneManager::Load(*scene);
        co_return;  // the new scene's AutoCapture carries on there
      }
      eng::Log::Warning("[AutoCapture] scene '" + *scene + "' is not in this build; staying in '" +
                        eng::SceneManager::ActiveName() + "'");
    }
  }

  std::optional<std::string> folder;
  std::optional<std::string> timesText;
  const auto& args = eng::Args::All();
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-shots") folder = args[i + 1];
    if (args[i] == "-shotTimes") timesText = args[i + 1];
  }
  if (!folder) {
    // "-shots" as the very last argument has no folder: shots were asked for
    // but none can be taken.
    if (args.size() > 1 && args.back() == "-shots") CannotShoot("-shots is the last argument and names no folder");
    co_return;
  }

  std::vector<float> times{4.0f};
  if (timesText) {
    std::optional<std::vector<float>> parsed = ParseTimes(*timesText);
    if (!parsed) {
      CannotShoot("-shotTimes '" + *timesText + "' is not a comma-separated list of seconds (each at most " +
                  std::to_string(static_cast<int>(eng::Time::kLongestRun)) + ")");
      co_return;
    }
    times = *parsed;
  }
  times_ = times;
  next_ = 0;

  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    // An unattended run must not wait forever for shots it cannot write.
    eng::Log::Error("[AutoCapture] cannot create folder '" + *folder + "': " + ec.message() + "; quitting");
    eng::Engine::RequestQuit(1);
    co_return;
  }

  capturing_ = true;
  for (size_t i = 0; i < times.size(); ++i) {
    const float due = times[i];
    co_await eng::WaitUntil{[due] { return eng::Time::timeSinceLevelLoad() >= due; }};
    co_await eng::EndOfFrame{};
    std::string path = (std::filesystem::path(*folder) / ("shot" + std::to_string(i) + ".png")).string();
    // Read now, written in the background; logs its own line when it cannot.
    std::optional<eng::CaptureTicket> ticket = eng::Screen::CaptureInBackground(path);
    next_ = i + 1;
    if (!ticket) {
      ++failed_;
      continue;
    }
    const float smooth = eng::Time::smoothDeltaTime();
    queued_.push_back({.ticket = *ticket,
                       .path = path,
                       .at = eng::Time::timeSinceLevelLoad(),
                       .fps = smooth > 0 && eng::Time::frameCount() > 1 ? 1.0 / static_cast<double>(smooth) : 0.0});
  }
  co_await eng::WaitSeconds{1.0f};
  ReportFinished(true);  // the last shots may still be being written
  capturing_ = false;
  if (failed_ > 0) {
    // A run whose shots were not all written has failed, whatever else went well.
    eng::Log::Error("[AutoCapture] " + std::to_string(failed_) + " of " + std::to_string(times.size()) +
                    " shots were not written; quitting with exit status 1");
    eng::Engine::RequestQuit(1);
  } else {
    eng::Engine::RequestQuit(0);
  }
}

}  // namespace tavro
