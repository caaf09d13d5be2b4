#pragma once
// The physics and drawing layers the game puts objects on, and the query masks
// built from them. A mask has bit n set when layer n is included.
namespace tavro {

namespace Layer {
constexpr int Default = 0;        // everything a builder makes unless it says otherwise
constexpr int IgnoreRaycast = 2;  // skipped by ray casts: the player's own capsule
constexpr int UI = 5;             // screen-space interface objects
constexpr int Blocker = 6;        // invisible blockers: furniture, guard and boundary walls
constexpr int Life = 8;           // the people and animals of the streets (drawn, never on the maps)
}  // namespace Layer

constexpr int Bit(int layer) { return 1 << layer; }

namespace Mask {
constexpr int Everything = -1;
// The world the floor probes, clearance sweeps, reach lines and the camera see:
// every layer but the skipped one and the blockers.
constexpr int World = ~(Bit(Layer::IgnoreRaycast) | Bit(Layer::Blocker));
// Everything solid to the player: every layer but the skipped one (path cells,
// vault probes, free-space tests).
constexpr int Solid = ~Bit(Layer::IgnoreRaycast);
// The blockers alone.
constexpr int Blockers = Bit(Layer::Blocker);
}  // namespace Mask

static_assert(Mask::World == -69 && Mask::Solid == -5 && Mask::Blockers == 64);

}  // namespace tavro
