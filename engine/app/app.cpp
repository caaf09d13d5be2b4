#include "engine/app/app.h"

#include <chrono>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/audio/audio.h"
#include "engine/platform/input.h"
#include "engine/render/render.h"

namespace eng {

bool App::HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

RunMode App::ResolveMode(RunMode asked) {
  if (asked == RunMode::Window && !HasDisplay()) return RunMode::Offscreen;
  return asked;
}

int App::Run(const AppConfig& config) {
  RunMode mode = ResolveMode(config.mode);
  Engine::SetMode(mode);
  Engine::ClearQuit();

  // Platform back ends: each module installs its frame hooks here.
  // (BEGIN module start-up)
  if (mode != RunMode::Headless) {  // the window or offscreen surface and GL; one error line when none
    RenderConfig rc;
    rc.mode = mode;
    rc.title = config.title;
    rc.width = config.width;
    rc.height = config.height;
    if (!Render::Install(rc)) return 1;
  }
  Physics::Install();  // collider sync and trigger entries each frame
  Input::Install();  // keyboard, mouse, controller and touch state each frame
  Audio::Install();  // the sound device (or silence) and the listener each frame
  // (END module start-up)

  if (!SceneManager::LoadNow(config.startScene)) return 1;

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  while (!Engine::quitRequested()) {
    float dt = config.fixedDelta;
    if (mode != RunMode::Headless) {
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    Engine::Step(dt);
    if (config.maxSeconds > 0 && Time::time() >= config.maxSeconds) break;
  }

  // The scene goes first: its components unregister from the modules' lists
  // (lights, colliders, sources) while those still exist.
  SceneManager::Current().Clear();
  // (BEGIN module shut-down)
  Physics::Shutdown();
  Audio::Shutdown();
  Render::Shutdown();
  // (END module shut-down)
  return Engine::exitCode();
}

}  // namespace eng
