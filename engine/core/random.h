#pragma once
// The engine's unseeded randomness (flicker, sway, vendor lines, loop offsets)
// and 2D Perlin noise. Builders never use these: they draw from their own
// seeded generator.
namespace eng {

class Random {
public:
  // A float in [0, 1].
  static float Value();
  // A float in [min, max].
  static float Range(float min, float max);
  // An int in [min, max); min when max <= min.
  static int Range(int min, int max);
  // Reseeds the engine's generator (tests only).
  static void Reset(unsigned seed);
};

// Classic gradient noise in two dimensions, about 0..1 (0.5 on integer lattice
// points), smooth and repeating every 256 units.
float PerlinNoise(float x, float y);

}  // namespace eng
