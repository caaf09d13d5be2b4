/*
 * Keeps one shared list of callbacks and hands them SDL events. Pump empties SDL's queue into
 * Dispatch, turning a quit event into an engine quit request on the way.
 */
#include "engine/platform/events.h"

#include <SDL.h>

#include <utility>
#include <vector>

#include "engine/core/engine.h"

namespace eng::platform {
namespace {
struct Entry {
  int id;
  EventListener fn;
};
std::vector<Entry>& Listeners() {
  static std::vector<Entry> v;
  return v;
}
int g_nextId = 1;
}  // namespace

int Events::AddListener(EventListener listener) {
  int id = g_nextId++;
  Listeners().push_back({id, std::move(listener)});
  return id;
}

void Events::RemoveListener(int id) {
  std::erase_if(Listeners(), [&](const Entry& e) { return e.id == id; });
}

void Events::Dispatch(const SDL_Event& event) {
  // A listener removed during this event still receives it; one added waits for the next.
  auto list = Listeners();  // a listener may add or remove listeners
  for (auto& e : list) e.fn(event);
}

void Events::Pump() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_QUIT) Engine::RequestQuit(0);
    Dispatch(ev);
  }
}

}  // namespace eng::platform
