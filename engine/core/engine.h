#pragma once
// The frame loop. Each frame, in this order:
//   1. time advances; hooks' OnFrameBegin (the event pump, then input)
//   2. pending starts, then every component's OnUpdate in execution order
//   3. routines waiting for a frame, seconds or a condition
//   4. hooks' OnAnimate (clips, blending, the IK pass)
//   5. every component's OnAfterAnimation
//   6. hooks' OnLateFrame (physics sync and triggers, the audio listener)
//   7. hooks' OnDraw (cameras, then canvases)
//   8. routines waiting for the end of the frame (screen capture)
//   9. hooks' OnFrameEnd (present)
//  10. deferred destruction, then a pending scene load
// Engine modules plug into the numbered hook points; the core knows none of them.
// Within each point, hooks run in FrameOrder.
#include <string>
#include <vector>

namespace eng {

// Where a module's hooks run within each point of the frame, first to last.
// The names say who; each module registers at its own.
enum class FrameOrder : int {
  Events = -1001,     // the platform's event pump (OnFrameBegin), while a window is open
  Render = -1000,     // drawing (OnDraw) and the present (OnFrameEnd)
  Input = -999,       // this frame's keys, pointer, pad and touches, from the pumped events (OnFrameBegin)
  Physics = 0,        // colliders follow their objects, triggers fire (OnLateFrame)
  Default = 0,        // hooks that name no order (tests, drivers): after the modules added before them
  Audio = 50,         // the listener and sources follow the scene (OnLateFrame)
  Animation = 100,    // clips, blending and the IK pass (OnAnimate)
  Capture = 1000,     // finished screen captures reported (OnFrameBegin)
  Quality = 1001,     // the picture quality judged from the frame's wall time (OnFrameEnd, after the present)
};

enum class RunMode {
  Headless,   // no GL at all: builders, physics and logic, stepped with a fixed delta
  Offscreen,  // real drawing into an offscreen surface, no display
  Window,     // a window on the display
};

class FrameHooks {
public:
  virtual ~FrameHooks() = default;
  virtual void OnFrameBegin() {}
  virtual void OnAnimate() {}
  virtual void OnLateFrame() {}
  virtual void OnDraw() {}
  virtual void OnFrameEnd() {}
  // After the current scene was replaced by a newly set-up one.
  virtual void OnSceneChanged() {}
};

class Engine {
public:
  // Hooks run in `order` within each phase; equal orders in the order they
  // were added. The engine does not own them.
  static void AddHooks(FrameHooks* hooks, FrameOrder order = FrameOrder::Default);
  static void RemoveHooks(FrameHooks* hooks);

  // Runs one frame of `dt` seconds (capped at Time::kMaxDelta).
  static void Step(float dt);
  // Runs frames of `dt` until `seconds` of game time have passed or quit was asked.
  static void RunFor(float seconds, float dt);

  static void RequestQuit(int exitCode = 0);
  static bool quitRequested();
  static int exitCode();
  static void ClearQuit();

  static RunMode mode();
  static void SetMode(RunMode mode);
  static const char* ModeName(RunMode mode);

  // Freed blocks of 128 KiB and more go back to the system at once, whatever
  // sizes came and went before (the C library otherwise raises that bound
  // after each big free and keeps later big blocks on its heap when freed:
  // scene builds, texture decodes and the GL driver's per-frame buffers left
  // the process about 45 MiB above what it held). Call before loading.
  static void KeepHeapLean();
};

}  // namespace eng
