#pragma once
// The platform event pump: every SDL event of a frame goes to the listeners
// registered here, in registration order, at the start of the frame (before any
// component updates). Only platform back ends (window, input) see SDL types.
#include <functional>

union SDL_Event;

namespace eng::platform {

using EventListener = std::function<void(const SDL_Event&)>;

class Events {
public:
  // Returns an id for RemoveListener.
  static int AddListener(EventListener listener);
  static void RemoveListener(int id);
  // Polls SDL (when its event subsystem is up) and dispatches. A quit event asks
  // the engine to quit. The window calls it first thing each frame while open.
  static void Pump();
  // Dispatches one event as if SDL had sent it (tests inject input this way).
  static void Dispatch(const SDL_Event& event);
};

}  // namespace eng::platform
