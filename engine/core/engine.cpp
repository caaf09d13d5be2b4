/*
 * Runs the game one frame at a time. Step advances the clock, alternates between the registered
 * hooks and the current scene's passes, then flushes destroyed objects and applies any pending
 * scene load. One static State holds the sorted hook list, the quit request and the run mode. A
 * quit request only sets a flag, which RunFor checks between frames, so the frame under way still
 * finishes.
 */
#include "engine/core/engine.h"

#include <algorithm>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/core/nested_scratch.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace eng {
namespace {
struct HookEntry {
  FrameHooks* hooks;
  FrameOrder order;
};
struct State {
  std::vector<HookEntry> hooks;
  bool quit = false;
  int exitCode = 0;
  RunMode mode = RunMode::Headless;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
State& S() {
  static State s;
  return s;
}
template <class F>
void Each(F&& f) {
  // A copy runs: a hook may add or remove hooks.
  static NestedScratch<std::vector<HookEntry>> copies;
  NestedScratch<std::vector<HookEntry>>::Lease lease(copies);
  std::vector<HookEntry>& list = *lease;
  // The entries are bare pointers, so a hook removed during a pass is still called in it and must
  // outlive that pass.
  list.assign(S().hooks.begin(), S().hooks.end());
  for (auto& h : list) f(h.hooks);
}
}  // namespace

void Engine::AddHooks(FrameHooks* hooks, FrameOrder order) {
  // Removing first means adding a hook again moves it instead of listing it twice.
  RemoveHooks(hooks);
  auto& v = S().hooks;
  // Finds the first entry with a greater order, so equals keep their order of adding: a new 0
  // among -999, 0, 100 goes just before 100.
  auto it = std::upper_bound(v.begin(), v.end(), order, [](FrameOrder o, const HookEntry& e) { return o < e.order; });
  v.insert(it, {hooks, order});
}

void Engine::RemoveHooks(FrameHooks* hooks) {
  std::erase_if(S().hooks, [&](const HookEntry& e) { return e.hooks == hooks; });
}

void Engine::Step(float dt) {
  double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - S().start).count();
  Time::BeginFrame(dt, real);
  Each([](FrameHooks* h) { h->OnFrameBegin(); });
  // This reference serves the whole frame, which is why a pending load waits until after its last
  // use.
  Scene& scene = SceneManager::Current();
  scene.RunStarts();
  scene.RunUpdates();
  scene.RunRoutines(false);
  Each([](FrameHooks* h) { h->OnAnimate(); });
  scene.RunAfterAnimation();
  Each([](FrameHooks* h) { h->OnLateFrame(); });
  Each([](FrameHooks* h) { h->OnDraw(); });
  scene.RunRoutines(true);
  Each([](FrameHooks* h) { h->OnFrameEnd(); });
  scene.FlushDestroyed();
  if (SceneManager::LoadPending()) {
    SceneManager::ApplyPendingLoad();
    Each([](FrameHooks* h) { h->OnSceneChanged(); });
  }
}

void Engine::RunFor(float seconds, float dt) {
  // Measured on the game clock; the loop's small slack stops a sum that rounds just short of the
  // end from costing an extra frame.
  float end = Time::time() + seconds;
  while (Time::time() < end - 1e-6f && !quitRequested()) Step(dt);
}

void Engine::RequestQuit(int exitCode) {
  S().quit = true;
  S().exitCode = exitCode;
}
bool Engine::quitRequested() { return S().quit; }
int Engine::exitCode() { return S().exitCode; }
void Engine::ClearQuit() {
  S().quit = false;
  S().exitCode = 0;
}

RunMode Engine::mode() { return S().mode; }
void Engine::SetMode(RunMode mode) { S().mode = mode; }

void Engine::KeepHeapLean() {
#if defined(__GLIBC__)
  // Setting either bound also stops the library moving them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}
const char* Engine::ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Headless: return "headless";
    case RunMode::Offscreen: return "offscreen";
    case RunMode::Window: return "window";
  }
  return "?";
}

}  // namespace eng
