#pragma once
// A short walkable route for the player's capsule over a few metres: around
// benches, stalls, walls and trees between where the player stands and the
// spot of an action. A square grid of 0.25 m cells is laid over the area
// around start and goal (8 m beyond them on every side, at most 160 cells a
// side), each cell is tested with a capsule overlap only when the search
// reaches it, A* runs over it with 8 neighbours and no corner cutting, and the
// cells are pulled straight wherever the capsule can sweep directly. No state
// is kept between calls.
//
// Heights: every waypoint lies on the plane of the higher of start and goal;
// obstacles lower than StepIgnore above it (kerbs, steps, the floor) never
// block. The caller drops the waypoints onto the floor.
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "game/kit/Layers.h"

namespace tavro {

class LocalPath {
public:
  LocalPath() = delete;

  static constexpr float Cell = 0.25f;       // grid cell size, m
  static constexpr float Margin = 8.0f;      // extra area around the start-goal rectangle, m
  static constexpr float StepIgnore = 0.35f; // height above the feet below which nothing blocks, m
  static constexpr int MaxSide = 160;        // most cells along either axis
  static inline int Mask = tavro::Mask::Solid;  // layers that block a cell: blockers count

  // A route from `from` to `to` for a capsule of `radius` and `height` m, or
  // none. `reachedGoal` tells whether it ends at `to` itself (true) or, `to`
  // being blocked, at the best clear cell within 5 cells of it (false). Start
  // and goal in one cell give an empty route.
  static std::optional<std::vector<eng::Vec3>> Find(eng::Vec3 from, eng::Vec3 to, float radius, float height,
                                                    bool& reachedGoal);
  // Nothing of Mask::World lies on the segment a-b.
  static bool LineClear(eng::Vec3 a, eng::Vec3 b);
  // The capsule standing at `a` can move straight (horizontally) to `b`.
  static bool Walkable(eng::Vec3 a, eng::Vec3 b, float r, float h);
  // The capsule standing at `feet` overlaps nothing.
  static bool Clear(eng::Vec3 feet, float r, float h);
};

}  // namespace tavro
