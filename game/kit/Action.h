#pragma once
// The contract between the player and the spots it uses: the action a spot
// asks for (the builders' Use calls name it, the player's animator shows it
// through its integer "Action" parameter), the completion the spot hands over
// with it, and (kit/HandProp.h) what the player holds meanwhile.
#include <cstdint>
#include <functional>

namespace tavro {

enum class Action : int32_t {
  None = 0,
  Knock = 1,         // knock at a gate or door
  EatDrink = 2,      // eat or drink from the hand (chai, litti, namkeen)
  DrinkAtSpout = 3,  // cupped hands under the pump's spout
  Sit = 4,           // sit on a seat
  SitLow = 5,        // sit low on the spot (also the knocked-down pose)
  Seated = 6,        // seated on the spot
  OneShot = 7,       // a one-shot gesture of 0.5 s
  InPlace = 8,       // an action in place
  SitDown = 9,       // the stand-to-sit transition
  StandUp = 10,      // the sit-to-stand transition
};

constexpr int32_t Id(Action a) { return static_cast<int32_t>(a); }

// What a spot runs when the player's action there ends: once, when it is done,
// left early or fails; never when a new action or a warp replaces it.
using ActionDone = std::function<void()>;

}  // namespace tavro
