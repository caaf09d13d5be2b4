#pragma once
// The game's scenes: "Kirnauli", "SirsautBazaar" and "Gallery", each set up in
// code, and the start-of-play hook that runs once before the first scene.
#include <string>

namespace tavro {

// Registers every scene of the build with the engine's scene manager.
void RegisterScenes();
// The scene the build starts in when "-map" does not say otherwise ("" if the
// build has no scene yet).
std::string FirstScene();
// Runs once per process before the first scene loads.
void OnPlayStart();
// "-seed N": every builder of this run, in every scene it travels to, builds
// from N instead of its own seed. A value that is not a whole number is named
// in one log line and the scenes keep their own seeds.
void ApplySeedSwitch();

}  // namespace tavro
