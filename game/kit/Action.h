#pragma once
// What the player performs at a spot: the builders' Use calls name it, the
// player's animator shows it through its integer "Action" parameter.
#include <cstdint>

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

}  // namespace tavro
