#pragma once
// The player's wallet: one whole number of rupees for the whole process, with a
// notification of every change. Reset to ₹50 whenever play starts; never saved.
#include <cstdint>
#include <functional>
#include <vector>

namespace tavro {

class GameState {
public:
  GameState() = delete;

  // A subscriber of MoneyChanged: (new total, signed change).
  using Listener = std::function<void(int32_t total, int32_t delta)>;

  static inline int32_t Money = 50;  // current balance, whole rupees

  // Subscribes `fn`; returns a token for Unsubscribe.
  static int Subscribe(Listener fn);
  static void Unsubscribe(int token);

  // Money >= rupees.
  static bool CanAfford(int32_t rupees);
  // Takes `rupees` and announces (Money, -rupees); refuses (false, no
  // announcement) when the balance is short.
  static bool Spend(int32_t rupees);
  // Adds `rupees` and announces (Money, +rupees).
  static void Earn(int32_t rupees);
  // Money back to 50 and every subscriber dropped. Runs once at start of play.
  static void ResetOnPlay();

private:
  static void Announce(int32_t delta);
  struct Entry { int token; Listener fn; };
  static inline std::vector<Entry> listeners_;
  static inline int nextToken_ = 1;
};

}  // namespace tavro
