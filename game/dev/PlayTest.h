#pragma once
// The play-through: from a scene's start the player walks, headless and by
// injected input only, to every use point of the scene in turn, uses it with
// the use input once it is offered, and waits for the use to end; one line
// per spot and a summary go to stdout.
//
// Getting across the scene: a route over a coarse walkability grid (physics
// floor rays and capsule overlaps, 0.5 m cells) is planned to a free place
// within the spot's reach, and the player is steered along it with stick
// input, running on long straight stretches. From there the interactor and
// the player's perform machinery (the local path finder, the sit-down, the
// pump's and ladder's sequences) do the rest, as for a person.
//
// Money: before a paid spot the wallet is topped up to the price when short,
// and the line says so, so every spot is really tried.
#include <cstdint>
#include <optional>
#include <string>

namespace tavro::PlayTest {

// --playtest SCENE ("SirsautBazaar", "Kirnauli", "Gallery", or "bazaar",
// "village", "gallery"). 0 when every spot a person could reach was reached
// and its use ended; 1 when one of them failed; 2 for an unknown scene.
// With `maxSpots` above 0 the walk ends after that many spots (the nearest
// first), for a short run; with a `seed` the scene is built from it instead
// of its own.
int Run(const std::string& scene, int maxSpots = 0, std::optional<int32_t> seed = std::nullopt);

}  // namespace tavro::PlayTest
