#pragma once
// The soak: the game played headless by random input for a set time, with its
// invariants checked every few seconds. Keyboard, pad, mouse and touch are
// driven at random (walking, running, looking, the use and jump inputs, the
// digit actions, sneak, the map, F5/F6 scene loads), now and then the player
// heads for the nearest use point or walks into a scene link, so all three
// scenes and their spots get played. The same seed plays the same game: frames
// are a fixed 1/30 s and every random choice comes from the seed.
//
// Invariants: the player stands above some ground and inside the map edge;
// the wallet is never negative; no spot stays occupied while nobody uses it;
// the scene's object and collider counts do not grow without bound within a
// scene; no frame takes longer than FrameBound of wall time (scene loads
// aside); nobody of the street's life stands inside a wall, a stall or
// another person, and none holds the player up for more than 2 s. A violation ends the run with its seed and time.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::Soak {

constexpr float CheckEvery = 5.0f;        // game time between invariant checks and report lines, s
constexpr float FrameBound = 4.0f;        // longest wall time of one frame outside a scene load, s
constexpr float UnusedGrace = 3.0f;       // a spot may stay occupied without a user this long, s
constexpr float SettleAfterLoad = 3.0f;   // scene time after which its object counts are the baseline, s
constexpr int GrowthSlack = 120;          // objects (or colliders) above the baseline that are allowed
constexpr float GrowthShare = 0.10f;      // ... plus this share of the baseline

// --soak SECONDS --seed N: plays `seconds` of game time. 0 when no invariant
// broke, 1 on a violation (after the line saying which, when and how to
// replay it), 2 when the start scene cannot be loaded.
int Run(float seconds, uint32_t seed);

// --soak-loads N: loads the three scenes in turn `loads` times, a few frames
// each, and measures the heap (eng::HeapBytesInUse) after every load of the
// village once the first WarmLoads have filled what lives for the process
// (it settles within three rounds; the rest is margin). Its growth a load is
// the median slope between those samples; a load that keeps even a small
// block for good (a kilobyte or two) grows it by that every time, while blocks
// briefly held and the few kilobytes the heap's layout moves from load to load
// are noise the median passes over. 0 when it grows LeakBytesPerLoad a load or less, 1 when
// more, 2 when it cannot measure (fewer than MinLoads loads, a load failed).
constexpr int WarmLoads = 24;
constexpr int MinLoads = WarmLoads + 30;
constexpr float LeakBytesPerLoad = 512.0f;
int Loads(int loads);
// The median slope of (load index, heap bytes) samples, bytes a load.
double GrowthPerLoad(const std::vector<std::pair<int, size_t>>& samples);

}  // namespace tavro::Soak
