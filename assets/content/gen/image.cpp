/*
 * Turns lattice coordinates into repeatable pseudo-random numbers, builds tiling noise from them,
 * and packs finished float images into 8-bit PNG files. ValueNoise and Cellular hash wrapped
 * lattice cells, and Fbm sums octaves of ValueNoise. Their wrapping depends on a per-thread tile
 * size that a TileSpan sets and restores, so the span must be open while pixels are computed.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cstdlib>

#include <zlib.h>

// stb's own deflate is loose: zlib at its usual level makes the texture
// files a third smaller (15.6 -> 10.6 MiB, the pixels the same) in the same
// time; that is most of what a browser downloads. Its best level saves only
// 0.2 MiB more for two and a half times the work.
static unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/) {
  // compressBound gives the worst-case size, so the output fits; compress2 then overwrites size
  // with the length really used.
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));  // stb frees it
  if (out && compress2(out, &size, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) == Z_OK) {
    *outLength = static_cast<int>(size);
    return out;
  }
  std::free(out);
  return nullptr;
}
// Must come before the stb include, which otherwise compiles in its own deflate.
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace content {

bool WritePng(const Image& img, const std::string& path) {
  // Opaque images are written without alpha: a quarter smaller.
  bool opaque = std::all_of(img.px.begin(), img.px.end(), [](const vec4& p) { return p.a >= 1.0f; });
  int comp = opaque ? 3 : 4;
  std::vector<uint8_t> bytes(size_t(img.w) * img.h * comp);
  for (size_t i = 0; i < img.px.size(); ++i)
    for (int c = 0; c < comp; ++c)
      bytes[i * comp + c] = uint8_t(std::lround(std::clamp(img.px[i][c], 0.0f, 1.0f) * 255.0f));
  return stbi_write_png(path.c_str(), img.w, img.h, comp, bytes.data(), img.w * comp) != 0;
}

uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is 16777215 /
// 16777216 and never 1.
float Hash01(int x, int y, uint32_t seed) { return float(Hash(x, y, seed) >> 8) / 16777216.0f; }

namespace {
thread_local int g_tileMetres = 1;
}

int TileMetres() { return g_tileMetres; }
TileSpan::TileSpan(int metres) : previous_(g_tileMetres) { g_tileMetres = std::max(metres, 1); }
TileSpan::~TileSpan() { g_tileMetres = previous_; }

// C++ % keeps the sign of i, so negatives are lifted afterwards: Wrap(-1, 4) goes from -1 to 3.
static int Wrap(int i, int n) { return ((i % n) + n) % n; }

float ValueNoise(float u, float v, int px, int py, uint32_t seed) {
  float x = u * px, y = v * py;
  // Only the wrap period grows with the tile; x and y stay in cells per metre. With px = 4 and a 3
  // m tile, u = 2.9 falls in cell 11, whose right neighbour 12 wraps to 0, where the tile repeats.
  px *= g_tileMetres;
  py *= g_tileMetres;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = Hash01(Wrap(x0, px), Wrap(y0, py), seed);
  float b = Hash01(Wrap(x0 + 1, px), Wrap(y0, py), seed);
  float c = Hash01(Wrap(x0, px), Wrap(y0 + 1, py), seed);
  float d = Hash01(Wrap(x0 + 1, px), Wrap(y0 + 1, py), seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float Fbm(float u, float v, int period, int octaves, uint32_t seed, float gain, int periodY) {
  if (periodY < 0) periodY = period;
  float sum = 0, amp = 0.5f, norm = 0;
  int p = period, q = periodY;
  for (int o = 0; o < octaves; ++o) {
    // The periods stay whole numbers as they double, so each octave tiles; the shifted seed keeps
    // octaves from repeating one pattern.
    sum += amp * ValueNoise(u, v, p, q, seed + o * 1013);
    norm += amp;
    amp *= gain;
    p *= 2;
    q *= 2;
  }
  return sum / norm;
}

Cell Cellular(float u, float v, int px, int py, uint32_t seed, float jitter) {
  Cell c;
  float x = u * px, y = v * py;
  const int wrapX = px * g_tileMetres, wrapY = py * g_tileMetres;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      int cx = x0 + i, cy = y0 + j;
      int wx = Wrap(cx, wrapX), wy = Wrap(cy, wrapY);
      // The position uses the unwrapped cell and the hash the wrapped one, so distances stay
      // correct across the tile edge while the points repeat. For the same reason center can lie
      // just outside the tile, although cx and cy cannot.
      float fx = cx + 0.5f + (Hash01(wx, wy, seed) - 0.5f) * jitter;
      float fy = cy + 0.5f + (Hash01(wx, wy, seed + 77) - 0.5f) * jitter;
      float d = std::sqrt((fx - x) * (fx - x) + (fy - y) * (fy - y));
      if (d < c.f1) {
        c.f2 = c.f1;
        c.f1 = d;
        c.cx = wx;
        c.cy = wy;
        c.center = vec3(fx / px, fy / py, 0);
      } else if (d < c.f2) {
        c.f2 = d;
      }
    }
  return c;
}

vec3 Hex(const std::string& hex) {
  // Magenta is what a string of the wrong form yields.
  unsigned r = 255, g = 0, b = 255;
  if (hex.size() == 7 && hex[0] == '#') std::sscanf(hex.c_str() + 1, "%02x%02x%02x", &r, &g, &b);
  return vec3(r, g, b) / 255.0f;
}

vec3 Mix(vec3 a, vec3 b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }
float Smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
float Luma(vec3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
vec3 SrgbToLinear(vec3 c) { return vec3(SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b)); }

vec4 Average(const Image& img) {
  glm::dvec4 s(0);
  for (const vec4& p : img.px) s += glm::dvec4(p);
  return img.px.empty() ? vec4(0) : vec4(s / double(img.px.size()));
}

}  // namespace content
