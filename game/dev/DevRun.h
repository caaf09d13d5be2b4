#pragma once
// What the developer drivers (the play-through and the soak) share: the
// engine brought up headless as the game's own run would be, stepped by fixed
// frames (1/30 s unless "--step" says otherwise) with input injected between
// them, and a few readings of the running scene.
#include <cstddef>
#include <optional>
#include <string>

#include "engine/core/math.h"

namespace tavro {

class PlayerController;
class PlayerInteractor;

namespace DevRun {

constexpr float Frame = 1.0f / 30.0f;  // the usual fixed frame step, s

// The frame step of Step(), s: Frame until set.
float FrameStep();
// Sets it (the caller has checked that it is a step the engine takes).
void SetFrameStep(float seconds);

// Headless engine with physics, input and silent audio; the unattended-run
// scene switch is disarmed, the wallet reset and the engine's own random
// generator seeded with `seed`, so a run repeats exactly. Loads `scene` now;
// false (one log line) when it cannot.
bool Begin(const std::string& scene, unsigned seed);
// Clears the scene while the modules still exist, then shuts them down.
void End();
// One frame: the input injected since the previous frame takes effect now.
void Step();

// The player of the current scene, or null.
PlayerController* Player();
PlayerInteractor* Interactor();

// The playable rectangle of the current scene (inner faces of its map edge
// walls); none when the scene has no map edge.
struct Area {
  float minX, minZ, maxX, maxZ;
  bool Contains(eng::Vec3 p, float slack) const {
    return p.x >= minX - slack && p.x <= maxX + slack && p.z >= minZ - slack && p.z <= maxZ + slack;
  }
};
std::optional<Area> MapArea();

// "Kirnauli, SirsautBazaar, Gallery": the registered scenes, for a line about
// a scene name that is none of them.
std::string SceneNames();

// Resident memory of this process, kB (0 where it cannot be read).
size_t ResidentKb();

// Camera-relative move input that walks the player along the world direction
// `dir` (horizontal; need not be normalised): x right, y forward.
eng::Vec2 StickFor(const PlayerController& player, eng::Vec3 dir);

}  // namespace DevRun
}  // namespace tavro
