#pragma once
// Routines: behaviour that spans frames, written as C++20 coroutines.
//
//   Routine Blink(Light* l) {
//     for (;;) { l->SetEnabled(!l->enabled()); co_await WaitSeconds{0.5f}; }
//   }
//   StartRoutine(Blink(light));
//
// A routine runs when started up to its first co_await and then continues in
// the frame phase its wait names. It belongs to the component that started it
// and ends with it. co_await on another Routine starts it under the same owner
// and waits for it to finish; co_await on a RoutineHandle waits for a routine
// already running.
#include "engine/core/coroutine.h"
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace eng {

class Component;

struct RoutineState {
  bool done = false;
};

enum class WaitKind { None, NextFrame, Seconds, EndOfFrame, Until, Routine };

class Routine;

// Refers to a running routine; done() once it finished or was stopped.
class RoutineHandle {
public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool done() const { return !state_ || state_->done; }
  bool valid() const { return state_ != nullptr; }
  const std::shared_ptr<RoutineState>& state() const { return state_; }

private:
  std::shared_ptr<RoutineState> state_;
};

// Waits: lets frames pass and continues in a later frame.
struct NextFrame {};
struct WaitSeconds {
  float seconds;  // game time
};
struct EndOfFrame {};  // after this frame has been drawn
struct WaitUntil {
  std::function<bool()> condition;  // checked once per frame
};

class Routine {
public:
  struct promise_type {
    WaitKind wait = WaitKind::None;
    long readyFrame = 0;     // NextFrame: first frame it may continue
    float readyTime = 0;     // Seconds: game time it may continue
    std::function<bool()> condition;
    std::shared_ptr<RoutineState> awaited;  // Routine: what it waits for
    std::shared_ptr<RoutineState> state = std::make_shared<RoutineState>();
    Component* owner = nullptr;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Every wait records itself in the promise; the scene's scheduler reads it.
    std::suspend_always await_transform(NextFrame);
    std::suspend_always await_transform(WaitSeconds w);
    std::suspend_always await_transform(EndOfFrame);
    std::suspend_always await_transform(WaitUntil w);
    struct HandleAwaiter {
      promise_type* self;
      std::shared_ptr<RoutineState> target;
      bool await_ready() const noexcept { return !target || target->done; }
      void await_suspend(std::coroutine_handle<>) noexcept {
        self->wait = WaitKind::Routine;
        self->awaited = target;
      }
      void await_resume() const noexcept {}
    };
    HandleAwaiter await_transform(const RoutineHandle& h) { return {this, h.state()}; }
    HandleAwaiter await_transform(Routine&& child);
  };

  Routine() = default;
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }
  explicit operator bool() const { return static_cast<bool>(h_); }

private:
  std::coroutine_handle<promise_type> h_;
};

}  // namespace eng
