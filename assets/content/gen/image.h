#pragma once
// The generator's small image toolkit: a floating-point RGBA image in sRGB
// display values, tileable noise (value noise, fractal sums, cellular), colour
// helpers and PNG output. Every pattern is computed in tile space with lattices
// whose periods divide the tile, so textures repeat seamlessly. A tile covers
// TileMetres() metres of surface: u, v run over [0, TileMetres()) and a lattice
// of `period` cells per metre wraps after period * TileMetres() cells, so a
// larger tile keeps every feature's size and only repeats less often.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace content {

using glm::vec3;
using glm::vec4;

// Metres of surface one texture tile covers (1 unless a TileSpan is open on this thread).
int TileMetres();
// Makes the patterns drawn on this thread, while it lives, cover `metres` per tile.
class TileSpan {
public:
  explicit TileSpan(int metres);
  ~TileSpan();
  TileSpan(const TileSpan&) = delete;
  TileSpan& operator=(const TileSpan&) = delete;

private:
  int previous_;
};

struct Image {
  int w = 0, h = 0;
  std::vector<vec4> px;  // row 0 is the top of the picture; sRGB values 0..1, alpha 0..1

  Image() = default;
  Image(int width, int height, vec4 fill = vec4(0, 0, 0, 1)) : w(width), h(height), px(size_t(width) * height, fill) {}
  vec4& at(int x, int y) { return px[size_t(((y % h) + h) % h) * w + ((x % w) + w) % w]; }
  const vec4& at(int x, int y) const { return px[size_t(((y % h) + h) % h) * w + ((x % w) + w) % w]; }
  // Visits every pixel with its tile coordinates in metres (u to the right, v upwards).
  template <class F>
  void Each(F&& f) {
    const float m = float(TileMetres());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f(px[size_t(y) * w + x], (x + 0.5f) / w * m, (1.0f - (y + 0.5f) / h) * m, x, y);
  }
};

// Writes an 8-bit RGBA PNG; false when the file cannot be written.
bool WritePng(const Image& img, const std::string& path);

// A 32-bit integer hash of lattice coordinates and a seed.
uint32_t Hash(int x, int y, uint32_t seed);
// The hash as a float in [0, 1).
float Hash01(int x, int y, uint32_t seed);

// Smooth value noise in [0, 1] with `px` by `py` cells per metre (u, v in metres of the tile).
float ValueNoise(float u, float v, int px, int py, uint32_t seed);
// A fractal sum of value noise: octaves doubling in frequency, amplitudes times `gain`; ~[0, 1].
float Fbm(float u, float v, int period, int octaves, uint32_t seed, float gain = 0.5f, int periodY = -1);

// Tileable cellular noise, `px` by `py` cells per metre: distances to the
// nearest and second-nearest feature point (in cell units) and the id of the
// nearest cell.
struct Cell {
  float f1 = 1e9f, f2 = 1e9f;
  int cx = 0, cy = 0;     // nearest cell, wrapped into the tile's lattice
  vec3 center{0.0f};      // nearest feature point in the tile's metres (u, v, 0)
};
Cell Cellular(float u, float v, int px, int py, uint32_t seed, float jitter = 0.9f);

// Colour helpers.
vec3 Hex(const std::string& hex);                 // "#rrggbb" to sRGB 0..1
vec3 Mix(vec3 a, vec3 b, float t);
float Smooth(float e0, float e1, float x);        // smoothstep
float Luma(vec3 c);
float SrgbToLinear(float c);
vec3 SrgbToLinear(vec3 c);
// Average colour (sRGB) and average alpha of an image.
vec4 Average(const Image& img);

}  // namespace content
