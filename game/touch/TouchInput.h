#pragma once
// What the on-screen touch controls report for this frame, process-wide. The
// touch layer writes it first thing each frame; the player, the camera, the
// interactor and the map read it like another input device. All zero and
// false while no touch layer exists.
#include "engine/core/math.h"

namespace tavro {

struct TouchInput {
  TouchInput() = delete;
  static inline eng::Vec2 Move{0.0f};  // stick deflection, length <= 1, x right, y forward; zero when not held
  static inline eng::Vec2 Look{0.0f};  // screen pixels the look finger moved this frame, x right, y up
  static inline bool Jump = false;     // the Jump button was touched this frame
  static inline bool Use = false;      // the Use button was touched this frame
  static inline bool Map = false;      // the map area was touched this frame
  static inline bool Sneak = false;    // the Sneak button was touched this frame
  static inline bool Run = false;      // the Run toggle's state
  static inline bool Active = false;   // a touch layer exists

  // Everything back to rest (no layer).
  static void Reset() {
    Move = Look = eng::Vec2(0.0f);
    Jump = Use = Map = Sneak = Run = Active = false;
  }
};

}  // namespace tavro
