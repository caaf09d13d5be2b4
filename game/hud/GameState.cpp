/*
 * Keeps the balance and its subscribers in static members and changes the balance before
 * announcing, so listeners are told the total already in force.
 */
#include "game/hud/GameState.h"

#include <algorithm>

namespace tavro {

int GameState::Subscribe(Listener fn) {
  int token = nextToken_++;
  listeners_.push_back({token, std::move(fn)});
  return token;
}

void GameState::Unsubscribe(int token) {
  std::erase_if(listeners_, [token](const Entry& e) { return e.token == token; });
}

bool GameState::CanAfford(int32_t rupees) { return Money >= rupees; }

bool GameState::Spend(int32_t rupees) {
  if (Money < rupees) return false;
  Money -= rupees;
  Announce(-rupees);
  return true;
}

void GameState::Earn(int32_t rupees) {
  Money += rupees;
  Announce(rupees);
}

// nextToken_ runs on, so a token kept from before the reset matches no later subscriber and
// unsubscribing it removes nothing.
void GameState::ResetOnPlay() {
  Money = 50;
  listeners_.clear();
}

void GameState::Announce(int32_t delta) {
  // A subscriber may unsubscribe (or subscribe) while being told: tell a copy.
  std::vector<Entry> now = listeners_;
  for (const Entry& e : now) e.fn(Money, delta);
}

}  // namespace tavro
