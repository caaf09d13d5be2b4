#include "engine/app/app.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/audio/audio.h"
#include "engine/platform/input.h"
#include "engine/platform/device.h"
#include "engine/render/quality.h"
#include "engine/render/render.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

namespace eng {

namespace {

// Draws with `tier` from the next frame. In a page the canvas's pixel ratio
// is the page's to set: it is told the tier's cap and refits the canvas.
void ApplyQuality(QualityTier tier) {
  const RenderQuality q = QualitySettings(tier);
  SetCurrentQuality(q);
#if defined(__EMSCRIPTEN__)
  EM_ASM({ if (Module.setPixelRatioCap) Module.setPixelRatioCap($0); }, q.maxPixelRatio);
#endif
}

// The picture quality tier of a drawn run: forced by the config, or chosen
// from the device and then stepped down by the governor from the wall time of
// each frame. The tier is first guessed before the context is made, from what
// the device tells without one, since the screen's framebuffer is made for it
// (multisampled, with depth, for a tier that draws straight into it); once the
// context says whether the GPU is the CPU the choice is final. Each choice is
// one log line.
class QualityHooks : public FrameHooks {
public:
  // Before the context: the tier a run is expected to start at.
  QualityTier Plan(const std::string& asked) {
    forced_.reset();
    if (!asked.empty()) {
      forced_ = ParseQuality(asked);
      if (!forced_)
        Log::Warning("[Render] quality '" + asked + "' is not one of full, phone, low; choosing by the device");
    }
    return Choose(nullptr);
  }
  // With the context made: the tier the run starts at.
  void Start() {
    std::string why = "forced";
    const QualityTier tier = Choose(&why);
    governor_ = QualityGovernor(tier, forced_.has_value());
    ApplyQuality(tier);
    Log::Info(std::string("[Render] quality ") + QualityName(tier) + " (" + why +
              (forced_ ? ")" : "; lowered while frames stay slow)"));
    last_ = std::chrono::steady_clock::now();
  }
  void OnFrameEnd() override {
    const auto now = std::chrono::steady_clock::now();
    const float seconds = std::chrono::duration<float>(now - last_).count();
    last_ = now;
    if (!governor_.Feed(seconds)) return;
    ApplyQuality(governor_.tier());
    Log::Info(std::string("[Render] quality ") + QualityName(governor_.tier()) + " (frames took " +
              std::to_string(static_cast<int>(governor_.lastMedian() * 1000.0f + 0.5f)) + " ms)");
  }
  // A scene load is one long frame: not a slow device.
  void OnSceneChanged() override { last_ = std::chrono::steady_clock::now(); }

private:
  QualityTier Choose(std::string* why) const {
    if (forced_) return *forced_;
    return InitialQuality({.softwareGL = Render::softwareGL(), .touchFirst = platform::Device::touchFirst()}, why);
  }

  std::optional<QualityTier> forced_;
  QualityGovernor governor_{QualityTier::Full, true};
  std::chrono::steady_clock::time_point last_;
};
QualityHooks g_quality;

// SIGINT and SIGTERM end the frame loop the way a quit does, so the scene is
// torn down and what it was doing (shots, files) can say what it did not
// finish; the process then ends by the same signal, so whoever sent it sees
// the signal's own status. Later signals change nothing: some senders deliver
// one twice (timeout(1) signals the child and then its whole process group).
volatile std::sig_atomic_t g_signal = 0;

#if !defined(__EMSCRIPTEN__)
extern "C" void OnStopSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

// Installed before the platform layer starts, which then leaves them in place
// (the browser sends no signals).
void CatchStopSignals() {
  g_signal = 0;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}
#endif

// Leaves the scene and shuts the modules down, scene first: its components
// unregister from the modules' lists (lights, colliders, sources) while those
// still exist.
void ShutDown() {
  Engine::RemoveHooks(&g_quality);
  SceneManager::Current().Clear();
  // (BEGIN module shut-down)
  Physics::Shutdown();
  Audio::Shutdown();
  Render::Shutdown();
  // (END module shut-down)
}


#if defined(__EMSCRIPTEN__)
// In a page the browser owns the loop: it calls one frame per display refresh
// (requestAnimationFrame), and the page stays responsive in between. A hidden
// page stops the loop; on return the clock restarts so no long frame follows.
// (Keeping the blocking loop would need the compiler's stack unwinding and
// rewinding at every frame, through every function that can be on the stack
// then: a bigger, slower game for a loop that is one call per frame anyway.)
//
// A page may start the game while it still shows "Tap to start", so the scene
// is built and its first frame drawn by the time the player taps: it sets
// Module.holdFirstFrame, and after that one frame (drawn behind the page's
// cover) the loop waits, paused, until the page sets Module.started (the
// tap). The page resumes the loop when the game has said it is waiting
// (Module.heldForTap, and Module.onHeld called). The wait is no slow frame:
// the next frame steps as one refresh.
struct PageLoop {
  float maxSeconds = 0.0f;  // stop after this much game time (0: until quit)
  float fixedDelta = 0.0f;  // every frame's step, s (0: the time since the last frame)
  double lastMs = 0.0;      // when the previous frame ran, ms
  bool held = false;        // waiting for the page's tap after the first frame
  bool firstDrawn = false;  // the first frame has run while held
};
PageLoop g_page;

void PageFrame() {
  double now = emscripten_get_now();
  if (g_page.held) {
    const bool tapped = EM_ASM_INT({ return Module.started ? 1 : 0; }) != 0;
    if (!tapped && g_page.firstDrawn) {
      emscripten_pause_main_loop();
      EM_ASM({
        Module.heldForTap = true;
        if (Module.onHeld) Module.onHeld();
      });
      return;
    }
    if (tapped) {
      g_page.held = false;
      if (g_page.firstDrawn) {
        g_page.lastMs = now - 1000.0 / 60.0;
        g_quality.OnSceneChanged();
      }
    }
    g_page.firstDrawn = true;
  }
  float dt = static_cast<float>((now - g_page.lastMs) / 1000.0);
  g_page.lastMs = now;
  Engine::Step(g_page.fixedDelta > 0.0f ? g_page.fixedDelta : dt);
  if (Engine::quitRequested() || (g_page.maxSeconds > 0 && Time::time() >= g_page.maxSeconds)) {
    emscripten_cancel_main_loop();
    ShutDown();
    Log::Info("[App] stopped");
  }
}

EM_BOOL PageVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (e->hidden) {
    emscripten_pause_main_loop();
    Log::Info("[App] page hidden: paused");
  } else {
    g_page.lastMs = emscripten_get_now();
    emscripten_resume_main_loop();
    Log::Info("[App] page shown: running");
  }
  return EM_FALSE;
}

// True when there is a page to draw into (not the command-line build).
bool InPage() {
  return EM_ASM_INT({ return typeof document !== 'undefined' ? 1 : 0; }) != 0;
}
#endif

}  // namespace

bool App::HasDisplay() {
#if defined(__EMSCRIPTEN__)
  return InPage();  // the page's canvas
#else
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
#endif
}

RunMode App::ResolveMode(RunMode asked) {
  if (asked == RunMode::Window && !HasDisplay()) return RunMode::Offscreen;
  return asked;
}

int App::Run(const AppConfig& config) {
  Engine::KeepHeapLean();
  RunMode mode = ResolveMode(config.mode);
  Engine::SetMode(mode);
  Engine::ClearQuit();
#if !defined(__EMSCRIPTEN__)
  CatchStopSignals();
#endif

  // Platform back ends: each module installs its frame hooks here.
  // (BEGIN module start-up)
  if (mode != RunMode::Headless) {  // the window or offscreen surface and GL; one error line when none
    RenderConfig rc;
    rc.mode = mode;
    rc.title = config.title;
    rc.width = config.width;
    rc.height = config.height;
#if defined(__EMSCRIPTEN__)
    rc.api = GraphicsApi::GLES30;  // a page has WebGL 2, which is GLES 3.0
#endif
    rc.screenSamples = ScreenSamplesFor(g_quality.Plan(config.quality));
    if (!Render::Install(rc)) return 1;
    g_quality.Start();
    Engine::AddHooks(&g_quality, FrameOrder::Quality);
  }
  Physics::Install();  // collider sync and trigger entries each frame
  Input::Install();  // keyboard, mouse, controller and touch state each frame
  Audio::Install();  // the sound device (or silence) and the listener each frame
  // (END module start-up)

  if (!SceneManager::LoadNow(config.startScene)) {
    ShutDown();  // the modules started above close their devices on this way out too
    return 1;
  }

#if defined(__EMSCRIPTEN__)
  if (mode == RunMode::Window) {
    g_page.maxSeconds = config.maxSeconds;
    g_page.fixedDelta = config.fixedEverywhere ? config.fixedDelta : 0.0f;
    g_page.lastMs = emscripten_get_now();
    g_page.held = EM_ASM_INT({ return Module.holdFirstFrame && !Module.started ? 1 : 0; }) != 0;
    // Some of the page's files may still be on their way (the pictures only
    // other places use): a scene load waits until the page has them all.
    SceneManager::SetLoadGate([] { return EM_ASM_INT({ return Module.allFilesIn === false ? 0 : 1; }) != 0; });
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, PageVisibility);
    // Returns to the page at once (the call does not come back here): frames
    // run from the browser's refresh from now on.
    emscripten_set_main_loop(PageFrame, 0, 1);
  }
#endif

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  while (!Engine::quitRequested() && g_signal == 0) {
    float dt = config.fixedDelta;
    if (mode != RunMode::Headless && !config.fixedEverywhere) {
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    Engine::Step(dt);
    if (config.maxSeconds > 0 && Time::time() >= config.maxSeconds) break;
  }
  // However the loop ended, the run is ending: components torn down below see
  // a quit asked for (with the status so far, or the signal's).
  const int sig = g_signal;
  if (sig != 0) {
    Log::Warning(std::string("[App] stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    Engine::RequestQuit(128 + sig);
  } else {
    Engine::RequestQuit(Engine::exitCode());
  }

  ShutDown();
#if !defined(__EMSCRIPTEN__)
  if (sig != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
#endif
  return Engine::exitCode();
}

}  // namespace eng
