/*
 * Turns a co_await into a wait recorded in the coroutine's promise, which Scene::Ready later
 * tests, and logs an exception that escapes a routine under its owner's type name.
 */
#include "engine/core/routine.h"

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace eng {

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string(owner ? owner->TypeName() : "routine") + " routine: " + e.what());
  } catch (...) {
    Log::Error(std::string(owner ? owner->TypeName() : "routine") + " routine: unknown exception");
  }
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait = WaitKind::NextFrame;
  readyFrame = Time::frameCount() + 1;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
  wait = WaitKind::Seconds;
  readyTime = Time::time() + w.seconds;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
  wait = WaitKind::EndOfFrame;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
  wait = WaitKind::Until;
  condition = std::move(w.condition);
  return {};
}

// The child runs up to its first wait inside StartRoutine. If it finishes there its state is
// already done, so await_ready returns true and the parent carries on without suspending.
Routine::promise_type::HandleAwaiter Routine::promise_type::await_transform(Routine&& child) {
  RoutineHandle h = owner ? owner->StartRoutine(std::move(child)) : RoutineHandle();
  return {this, h.state()};
}

}  // namespace eng
