/*
 * Paints surface textures from noise: MakeTexture looks a pattern name up in a table and hands the
 * JSON parameters, size and seed to the function found there. Most of these functions share one
 * shape: read parameters with defaults, then for each pixel start from a base colour, blend in
 * masks for wear, dirt or detail, and clamp. Later layers tint what earlier ones left, so their
 * order shapes the look. Offsets added to the seed give the layers separate noise, and no state is
 * kept between calls apart from the constant table.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace content {
namespace {

using json = nlohmann::json;
constexpr float kPi = 3.14159265358979f;

vec3 Col(const json& p, const char* key, const char* def) {
  return Hex(p.contains(key) ? p[key].get<std::string>() : std::string(def));
}
// Counts and switches are read through this too; callers cut the result to int or compare it with
// 0.5.
float Num(const json& p, const char* key, float def) { return p.contains(key) ? p[key].get<float>() : def; }

// Per-pixel grain: a tiny brightness jitter that keeps flat areas from looking printed.
float Grain(int x, int y, uint32_t seed) { return Hash01(x, y, seed ^ 0x9e3779b9u) - 0.5f; }

// Used at the end of a pixel, as the brightness factors before it can push a channel above 1.
vec3 Clamp3(vec3 c) { return glm::clamp(c, vec3(0), vec3(1)); }

// Dirt and damp: a blotchy darkening mask, 0 clean .. 1 stained.
float Stain(float u, float v, uint32_t seed, float amount) {
  float n = Fbm(u, v, 2, 5, seed + 11);
  float drip = Fbm(u, v, 6, 3, seed + 12, 0.5f, 1);  // vertical streaks
  // A larger amount lowers both limits, so stains spread: 0.58 to 0.8 at amount 0, 0.33 to 0.6 at
  // amount 1. Strength is left to the caller.
  return Smooth(0.58f - amount * 0.25f, 0.8f - amount * 0.2f, n * 0.75f + drip * 0.35f);
}

// Fine cracks along (warped) cellular edges, limited to patches picked by a noise mask.
float Cracks(float u, float v, uint32_t seed, int period, float amount) {
  // Bending the coordinates first turns the straight cell borders into wandering lines; separate
  // seeds let u and v shift independently.
  float wu = u + 0.06f * (Fbm(u, v, 4, 3, seed + 33) - 0.5f), wv = v + 0.06f * (Fbm(u, v, 4, 3, seed + 34) - 0.5f);
  Cell c = Cellular(wu, wv, period, period, seed + 31);
  // f2 - f1 is the lead of the nearest cell point over the second nearest. It is zero on a border,
  // so edge is 1 there and fades out by 0.02.
  float edge = 1.0f - Smooth(0.0f, 0.02f, c.f2 - c.f1);
  // The amount moves only this patch mask, from 0.62 at amount 0 to 0.50 at amount 1. Zero makes
  // cracks rarer but doesn't switch them off; their depth is set by the caller's factor.
  float mask = Smooth(0.62f - amount * 0.12f, 0.66f - amount * 0.12f, Fbm(u, v, 2, 4, seed + 32));
  return edge * mask;
}

// An organic blob mask (0..1) covering roughly `amount` of the tile.
float Blobs(float u, float v, int period, uint32_t seed, float amount) {
  float n = Fbm(u, v, period, 5, seed);
  // The step is only 0.015 wide, which gives blobs crisp outlines. An amount of 0.35 starts them
  // at noise 0.68.
  float t = 0.75f - amount * 0.2f;
  return Smooth(t, t + 0.015f, n);
}

// --- walls ---------------------------------------------------------------

// Painted plaster: brush variation, damp stains, dust streaks, bare cement patches, cracks.
Image Plaster(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#e8b4b0");
  vec3 patch = Col(p, "patch", "#a8a398");
  vec3 stainCol = Col(p, "stain", "#6f7263");
  float stains = Num(p, "stains", 0.6f), patches = Num(p, "patches", 0.35f), fade = Num(p, "fade", 0.15f);
  float brush = Num(p, "brush", 0.06f), cracks = Num(p, "cracks", 0.15f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float n = Fbm(u, v, 4, 5, seed);
    float strokes = Fbm(u, v, 3, 3, seed + 5, 0.5f, 12);
    // Both noises are centred on zero first, so the average colour stays near the base.
    vec3 c = base * (1.0f + (n - 0.5f) * 0.14f + (strokes - 0.5f) * brush);
    c = Mix(c, vec3(0.93f, 0.91f, 0.86f), fade * Fbm(u, v, 2, 3, seed + 6));  // sun-fading
    // The test is needed because an amount of 0 still lets noise above 0.75 through in Blobs.
    if (patches > 0) {  // bare cement where the paint and skim coat fell off
      float in = Blobs(u, v, 3, seed + 7, patches);
      vec3 pc = patch * (1.0f + (Fbm(u, v, 16, 3, seed + 10) - 0.5f) * 0.25f);
      // At most 70% cement, so some of the paint colour remains in the patch.
      c = Mix(c, pc, in * 0.7f);
    }
    // The parameter counts twice: inside Stain it sets the area, here the strength. With 0.6 the
    // tint below reaches at most 0.6 * 0.45 = 0.27.
    float s = Stain(u, v, seed, stains) * stains;
    // Multiplying by the stain colour darkens and tints the wall while its brush marks stay
    // visible; 1.35 gives back part of the lost brightness.
    c = Mix(c, c * stainCol * 1.35f, s * 0.45f);
    c *= 1.0f - 0.25f * Cracks(u, v, seed, 3, cracks);
    c *= 1.0f + Grain(x, y, seed) * 0.05f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Exposed brick: courses of bricks with mortar, each brick its own shade, chipped edges.
Image Brick(const json& p, int size, uint32_t seed) {
  vec3 brick = Col(p, "color", "#b5563a"), mortar = Col(p, "mortar", "#9c968a");
  int courses = int(Num(p, "courses", 12)), perRow = int(Num(p, "perRow", 4));
  float mw = Num(p, "mortarWidth", 0.1f), rough = Num(p, "rough", 0.5f), soot = Num(p, "soot", 0.3f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float row = v * courses;
    int r = int(std::floor(row));
    // Odd courses move by half a brick, so the upright joints don't line up from one course to the
    // next.
    float shift = (r % 2) ? 0.5f : 0.0f;
    float col = u * perRow + shift;
    int b = int(std::floor(col));
    float fy = row - r, fx = col - b;
    const int across = perRow * TileMetres();
    // The shifted courses run half a brick past the tile, so the index wraps and both halves of a
    // cut brick get one shade. With 8 bricks across, index 8 becomes 0; the extra addition keeps
    // negative indices in range.
    int bw = ((b % across) + across) % across;
    float jag = (Fbm(u, v, 24, 2, seed + 3) - 0.5f) * 0.12f * rough;
    float mx = mw * 0.5f * courses / perRow;  // mortar is as wide across as it is tall
    float dx = std::min(fx, 1 - fx) / mx, dy = std::min(fy, 1 - fy) / (mw * 0.5f);
    // Distances are in joint half-widths, so 1 is the border between mortar and brick. The noise
    // moves that border by up to 0.24 at the default roughness, which chips the edges.
    float inBrick = Smooth(0.8f, 1.2f, std::min(dx, dy) + jag * 8);
    // Hashing the brick's indices rather than the pixel gives the whole brick one shade; the
    // second value is independent of the first.
    float shade = Hash01(bw, r, seed), shade2 = Hash01(bw, r, seed + 1);
    vec3 bc = brick * (0.8f + 0.35f * shade);
    // Squaring keeps most bricks near the main colour: a hash of 0.5 blends in 15% of the dark
    // tone, and 1 gives 60%.
    bc = Mix(bc, Hex("#7a3a2a"), shade2 * shade2 * 0.6f);
    bc *= 0.9f + 0.2f * Fbm(u, v, 32, 3, seed + 4);
    vec3 mc = mortar * (0.85f + 0.3f * Fbm(u, v, 20, 3, seed + 5));
    vec3 c = Mix(mc, bc, inBrick);
    c = Mix(c, c * 0.55f, soot * Stain(u, v, seed + 6, soot));
    c *= 1.0f + Grain(x, y, seed) * 0.08f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Hand-plastered mud wall, smooth ochre with arcs of finger marks.
Image MudWall(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#b98a55");
  float marks = Num(p, "marks", 1.0f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    vec3 c = base * (0.88f + 0.22f * Fbm(u, v, 3, 5, seed));
    // Hand sweeps: in each cell an arc of four finger grooves around a random centre.
    Cell cell = Cellular(u, v, 4, 4, seed + 1);
    // One random angle per cell both pushes the arc's centre off the cell's point and sets the way
    // the arc faces.
    float a = Hash01(cell.cx, cell.cy, seed + 2) * 2 * kPi;
    vec3 cc = cell.center + vec3(std::cos(a), std::sin(a), 0) * 0.09f;
    float du = u - cc.x, dv = v - cc.y;
    const float tile = float(TileMetres());
    // Takes the shorter way round the tile: a distance of 0.9 tile becomes -0.1. Arcs near an edge
    // would otherwise be cut off at the seam.
    du -= tile * std::round(du / tile);
    dv -= tile * std::round(dv / tile);
    float d = std::sqrt(du * du + dv * dv) * 4.0f;  // cell units
    float ang = std::atan2(dv, du) - a;
    // Brings the difference back to between -pi and pi, so an arc lying across the atan2 jump
    // stays in one piece.
    ang = std::remainder(ang, 2 * kPi);
    float inArc = 1.0f - Smooth(1.1f, 1.5f, std::fabs(ang));
    // Grooves repeat every 0.2 of a cell outwards from the centre. The band below keeps the ring
    // between about 0.2 and 0.6, and inArc cuts that ring down to an arc.
    float groove = 0.5f + 0.5f * std::cos(d * 2 * kPi * 5.0f);
    float band = Smooth(0.2f, 0.3f, d) * (1.0f - Smooth(0.5f, 0.6f, d));
    c *= 1.0f - marks * 0.14f * groove * band * inArc;
    c *= 1.0f - 0.25f * Cracks(u, v, seed, 4, 0.3f);
    c *= 1.0f + Grain(x, y, seed) * 0.05f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Lime or colour wash: broad brush strokes, thin and patchy, over an older coat.
Image Wash(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#eeeae0"), under = Col(p, "under", "#b8ad98");
  float wear = Num(p, "wear", 0.35f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float strokes = Fbm(u, v, 2, 4, seed + 1, 0.5f, 10);
    float thin = Fbm(u, v, 4, 5, seed + 2);
    vec3 c = base * (0.94f + 0.1f * strokes);
    // Wear caps how far the older coat shows through, 35% by default. The brush strokes take part
    // in the mask, so worn spots follow their direction.
    c = Mix(c, under, wear * Smooth(0.55f, 0.8f, thin * 0.7f + strokes * 0.4f));
    c = Mix(c, c * 0.7f, 0.5f * Stain(u, v, seed + 3, 0.4f));
    c *= 1.0f + Grain(x, y, seed) * 0.04f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Poured concrete: shuttering board marks, tie holes, rust runs.
Image Concrete(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#9a978f");
  int boards = int(Num(p, "boards", 4));
  float wet = Num(p, "wet", 0.0f), rust = Num(p, "rust", 0.2f), stains = Num(p, "stains", 0.4f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float band = v * boards;
    int bi = int(std::floor(band));
    float fb = band - bi;
    // The board index is hashed, so a board has one tone along its length, with finer noise on
    // top.
    vec3 c = base * (0.92f + 0.1f * Hash01(bi, 0, seed) + 0.14f * (Fbm(u, v, 6, 5, seed + 1) - 0.5f));
    // The distance is to the nearer edge of the board, so the seam darkens both neighbours, by 12%
    // at the joint and nothing from 4% of a board inwards.
    c *= 1.0f - 0.12f * (1.0f - Smooth(0.0f, 0.04f, std::min(fb, 1 - fb)));  // board seams
    c *= 1.0f + 0.05f * (Fbm(u, v, 24, 2, seed + 2, 0.5f, 3) - 0.5f);       // wood grain print
    // The coordinates are cut into a grid of 96 steps per unit, and about one square in 250
    // becomes a hole.
    float hole = Hash01(int(u * 96), int(v * 96), seed + 3) < 0.004f ? 0.55f : 1.0f;  // bug holes
    c *= hole;
    float runs = Fbm(u, v, 5, 3, seed + 4, 0.5f, 1);
    c = Mix(c, Hex("#8a5a35"), rust * Smooth(0.68f, 0.8f, runs));
    c = Mix(c, c * 0.6f, stains * Stain(u, v, seed + 5, stains));
    // Wetness follows the stains and rust so that it darkens them along with the bare concrete.
    if (wet > 0) c = Mix(c, c * 0.55f, wet * (0.6f + 0.4f * Fbm(u, v, 3, 4, seed + 6)));
    c *= 1.0f + Grain(x, y, seed) * 0.1f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Cement paving with panel joints, broom lines and cracks.
Image Paving(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#a7a39a");
  float cracks = Num(p, "cracks", 0.6f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    vec3 c = base * (0.9f + 0.16f * Fbm(u, v, 4, 5, seed));
    // Very different cell counts on the two axes, 2 and 90, stretch the noise into long thin
    // lines.
    c *= 1.0f + 0.06f * (ValueNoise(u, v, 2, 90, seed + 1) - 0.5f);  // broom lines
    float pu = u - std::floor(u), pv = v - std::floor(v);  // within a one-metre panel
    // Distance to the nearest side of the panel, from 0 at the joint to 0.5 in the middle.
    // Brightness rises from 0.6 to full within 0.012, or 12 mm.
    float j = std::min(std::min(pu, 1 - pu), std::min(pv, 1 - pv));
    c *= 0.6f + 0.4f * Smooth(0.0f, 0.012f, j);
    c *= 1.0f - 0.45f * Cracks(u, v, seed, 2, cracks);
    c = Mix(c, Hex("#9c8a6c"), 0.35f * Smooth(0.6f, 0.85f, Fbm(u, v, 2, 4, seed + 2)));  // dust
    c *= 1.0f + Grain(x, y, seed) * 0.1f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// --- ground --------------------------------------------------------------

// Asphalt: aggregate speckle, patches of newer and worn tar, cracks, dust.
Image Asphalt(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#55555a"), dust = Col(p, "dust", "#a08f74");
  // Here "dust" is the colour and "dust_amount" the strength.
  float patches = Num(p, "patches", 0.4f), dusty = Num(p, "dust_amount", 0.3f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    vec3 c = base * (0.88f + 0.22f * Fbm(u, v, 8, 4, seed));
    float h = Hash01(x, y, seed + 1);
    // One hash decides both cases, so a pixel is either light (6% of them) or dark (5%), not both.
    if (h < 0.06f) c *= 1.35f; else if (h > 0.95f) c *= 0.7f;  // stones in the mix
    // Worn, lighter areas and fine cracks, kept faint: the tile repeats in plain sight.
    c = Mix(c, c * 1.12f, Blobs(u, v, 2, seed + 4, patches * 0.5f) * 0.6f);
    c *= 1.0f - 0.15f * Cracks(u, v, seed, 3, 0.3f);
    // The dust comes after the cracks and stones, so it partly hides them where it lies thick.
    c = Mix(c, dust, dusty * Smooth(0.5f, 0.85f, Fbm(u, v, 2, 5, seed + 5)));
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Packed earth: dusty, with pebbles and, when asked, tufts of dry grass.
Image Earth(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#b39a78"), tuft = Col(p, "tuft", "#7d7a45");
  float tufts = Num(p, "tufts", 0.25f), pebbles = Num(p, "pebbles", 0.5f), wet = Num(p, "wet", 0.0f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    vec3 c = base * (0.85f + 0.3f * Fbm(u, v, 3, 6, seed));
    c = Mix(c, c * 0.9f, Smooth(0.55f, 0.75f, Fbm(u, v, 6, 3, seed + 1)));
    Cell peb = Cellular(u, v, 20, 20, seed + 2);
    // Radius of this cell's pebble in cell units, between 0.12 and 0.27. Separate seeds pick its
    // size, presence and shade.
    float pr = 0.12f + 0.15f * Hash01(peb.cx, peb.cy, seed + 3);
    // The parameter is the share of cells that hold a pebble: 0.5 fills about half of them.
    if (Hash01(peb.cx, peb.cy, seed + 4) < pebbles) {
      float in = 1.0f - Smooth(pr - 0.06f, pr, peb.f1);
      vec3 pc = base * Mix(vec3(0.78f), vec3(1.12f), Hash01(peb.cx, peb.cy, seed + 5));
      // Darkening towards the rim, by up to 20%, makes the flat disc look rounded.
      c = Mix(c, pc * (1.0f - 0.2f * Smooth(0, pr, peb.f1)), in * 0.8f);
    }
    if (tufts > 0) {
      Cell t = Cellular(u, v, 5, 5, seed + 6);
      if (Hash01(t.cx, t.cy, seed + 7) < tufts) {
        // Fine across u and coarse along v, so the noise breaks a tuft into upright blades.
        float blades = ValueNoise(u, v, 160, 22, seed + 8);
        // The radius varies with noise between 0.35 and 0.5 of a cell, so a tuft has a ragged
        // outline.
        float r = 0.35f + 0.15f * Fbm(u, v, 10, 2, seed + 9);
        float in = (1.0f - Smooth(r - 0.15f, r, t.f1)) * Smooth(0.35f, 0.55f, blades);
        c = Mix(c, tuft * (0.75f + 0.5f * blades), in * 0.6f);
      }
    }
    // Damp is applied after pebbles and grass, so they darken together with the soil.
    if (wet > 0) c = Mix(c, c * 0.6f, wet * Smooth(0.4f, 0.7f, Fbm(u, v, 2, 4, seed + 10)));
    c *= 1.0f + Grain(x, y, seed) * 0.1f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Gravel: packed stones of mixed greys and browns with dark gaps.
Image Gravel(const json& p, int size, uint32_t seed) {
  vec3 a = Col(p, "color", "#a49b8c"), b = Col(p, "color2", "#7b7163");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    Cell cell = Cellular(u, v, 28, 28, seed);
    // This hash picks the mix of the two colours and the next one the brightness, so stones of the
    // same hue still differ.
    float t = Hash01(cell.cx, cell.cy, seed + 1);
    vec3 c = Mix(a, b, t) * (0.8f + 0.35f * Hash01(cell.cx, cell.cy, seed + 2));
    // Near zero where two stones meet and full from 0.12; the next line darkens the gaps to 45%.
    float gap = Smooth(0.0f, 0.12f, cell.f2 - cell.f1);
    c *= 0.45f + 0.55f * gap;
    // Brightness falls away from the stone's centre, starting at 1.08, which gives it a domed
    // look.
    c *= 1.08f - 0.3f * cell.f1;
    c = Mix(c, Hex("#b09a7c"), 0.3f * Smooth(0.5f, 0.8f, Fbm(u, v, 3, 4, seed + 3)));
    c *= 1.0f + Grain(x, y, seed) * 0.08f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Crop rows seen from above: lines of plants over furrows.
Image Crop(const json& p, int size, uint32_t seed) {
  vec3 plant = Col(p, "color", "#6f9440"), soil = Col(p, "soil", "#8a6f4e"), tip = Col(p, "tip", "#a8b860");
  int rows = int(Num(p, "rows", 5));
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float r = u * rows;
    float fr = r - std::floor(r);
    // Plants are centred in each row, solid to 0.32 from the middle and gone by 0.48. The noise
    // shifts these limits by up to 0.06, so rows don't end in ruled lines.
    float cover = 1.0f - Smooth(0.32f, 0.48f, std::fabs(fr - 0.5f) + 0.12f * (Fbm(u, v, 6, 3, seed) - 0.5f));
    // Tied to the row count, so the leaves get narrower along with the rows.
    float leaves = ValueNoise(u, v, rows * 12, 48, seed + 1);
    vec3 pc = Mix(plant, tip, Smooth(0.5f, 0.9f, leaves)) * (0.75f + 0.45f * Fbm(u, v, 16, 3, seed + 2));
    vec3 sc = soil * (0.8f + 0.3f * Fbm(u, v, 8, 4, seed + 3));
    // Low leaf noise lets soil show inside the row as well; the plants are solid once leaves
    // reaches 0.25.
    vec3 c = Mix(sc, pc, cover * Smooth(0.2f, 0.45f, leaves + 0.2f));
    c *= 1.0f + Grain(x, y, seed) * 0.1f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// --- sheet and wood ------------------------------------------------------

// Corrugated steel: ribs across u (vertical sheets) or v (rolled shutter slats),
// paint over rust with the rust heavier in patches.
Image Corrugated(const json& p, int size, uint32_t seed) {
  vec3 paint = Col(p, "color", "#71867b"), rustC = Col(p, "rust", "#8b4a28");
  float ribs = Num(p, "ribs", 14), rust = Num(p, "rust_amount", 0.35f);
  // On by default: the ribs then step along v, as shutter slats do. Zero makes them step along u,
  // as in upright sheets.
  bool across = Num(p, "horizontal", 1) > 0.5f;
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // A whole number of ribs lets the wave meet itself at the edge of the tile.
    float t = (across ? v : u) * ribs;
    float rib = 0.5f + 0.5f * std::sin(t * 2 * kPi);
    vec3 c = paint * (0.72f + 0.4f * rib);
    float n = Fbm(u, v, 4, 5, seed);
    float streak = Fbm(u, v, 8, 3, seed + 1, 0.5f, 1);
    // The limits are 0.08 apart, so rust has a fairly sharp border. The default 0.35 puts them at
    // 0.695 and 0.775.
    float r = Smooth(0.8f - rust * 0.3f, 0.88f - rust * 0.3f, n * 0.6f + streak * 0.5f);
    // The rust keeps part of the rib shading, or the sheet would look flat wherever it has rusted.
    c = Mix(c, rustC * (0.7f + 0.5f * Fbm(u, v, 20, 3, seed + 2)) * (0.8f + 0.3f * rib), r);
    c = Mix(c, rustC, 0.25f * (1.0f - rib) * Fbm(u, v, 6, 3, seed + 4));  // rust in the grooves
    c = Mix(c, Hex("#a89c86"), 0.2f * Smooth(0.6f, 0.9f, Fbm(u, v, 3, 3, seed + 3)));  // dust
    c *= 1.0f + Grain(x, y, seed) * 0.06f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Weathered boards: grain lines, knots, dark gaps between planks, greying.
Image Wood(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#8a6a4a"), grey = Col(p, "grey", "#8e887c");
  int planks = int(Num(p, "planks", 5));
  float weather = Num(p, "weather", 0.4f);
  bool vertical = Num(p, "vertical", 1) > 0.5f;
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // From here a runs across the planks and b along them, so one set of formulas serves both
    // directions.
    float a = vertical ? u : v, b = vertical ? v : u;
    float pf = a * planks;
    int pi = int(std::floor(pf));
    float f = pf - pi;
    // The plank number goes into the seed, so the grain doesn't continue from one plank into the
    // next.
    float warp = Fbm(a, b, 3, 3, seed + pi, 0.5f, 2) * 3.0f;
    // Nine grain lines per plank, bent by the warp.
    float grain = 0.5f + 0.5f * std::sin((f * 9.0f + warp) * 2 * kPi);
    vec3 c = base * (0.82f + 0.3f * Hash01(pi, 0, seed)) * (0.85f + 0.2f * grain);
    // This noise is taken in u and v, so its fine axis has to be switched by hand to stay across
    // the planks.
    c *= 0.9f + 0.15f * (vertical ? ValueNoise(u, v, planks * 40, 3, seed + 2) : ValueNoise(u, v, 3, planks * 40, seed + 2));
    c = Mix(c, grey, weather * Smooth(0.35f, 0.75f, Fbm(u, v, 3, 4, seed + 3)));
    // The gap between planks drops to 35% brightness and recovers within 3% of the plank's width.
    // It follows the greying, which would otherwise lighten it.
    c *= 0.35f + 0.65f * Smooth(0.0f, 0.03f, std::min(f, 1 - f));
    Cell k = Cellular(u, v, 3, 3, seed + 4);
    // About three cells in ten have a knot, darkest within 0.05 of the cell's point and faded out
    // by 0.12.
    if (Hash01(k.cx, k.cy, seed + 5) < 0.3f) c *= 0.6f + 0.4f * Smooth(0.05f, 0.12f, k.f1);
    c *= 1.0f + Grain(x, y, seed) * 0.05f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Rough bark: deep, wavy vertical fissures between long plates.
Image Bark(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#5e5146"), plate = Col(p, "plate", "#857666");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // Eleven plates per unit of u; the added noise pushes their borders sideways by up to three
    // plates, which makes the fissures wander.
    float w = u * 11.0f + 3.0f * Fbm(u, v, 2, 4, seed, 0.5f, 3);
    int col = int(std::floor(w));
    float f = w - col;
    float ridge = std::fabs(f - 0.5f) * 2.0f;  // 0 mid-plate .. 1 at a fissure
    float breaks = ValueNoise(u, v, 9, 5, seed + 1);
    // The second noise moves the border by up to 0.225 either way, so a fissure widens and narrows
    // along its length.
    float fissure = Smooth(0.6f, 0.95f, ridge + 0.45f * (breaks - 0.5f));
    // The warp can carry the index past 10, so it wraps: plate 12 takes the shade of plate 1,
    // which keeps plates whole at the seam. Adding breaks staggers the places where the shade
    // changes along v.
    vec3 pc = plate * (0.8f + 0.3f * Hash01(((col % 11) + 11) % 11, int(std::floor(v * 5 + breaks)) % 5, seed + 2));
    vec3 c = Mix(pc * (0.8f + 0.25f * (1.0f - ridge)), base * 0.6f, fissure);
    c *= 0.85f + 0.3f * Fbm(u, v, 16, 3, seed + 3, 0.5f, 4);
    c = Mix(c, Hex("#7d8a5a"), 0.2f * Smooth(0.65f, 0.85f, Fbm(u, v, 3, 3, seed + 4)));  // lichen
    c *= 1.0f + Grain(x, y, seed) * 0.08f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Woven plastic tarpaulin: fine weave, creases and a sun-faded sheen.
Image Tarp(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#2c6fc4");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int, int) {
    // The two waves add up to between -2 and 2, so weave stays within 0 and 1.
    float weave = 0.5f + 0.25f * (std::sin(u * 2 * kPi * 96) + std::sin(v * 2 * kPi * 96));
    // Folding the noise about its middle makes a sharp valley wherever it crosses 0.5. Those lines
    // are the creases, dimmed to 86% in the next statement.
    float crease = std::fabs(Fbm(u, v, 2, 4, seed) - 0.5f) * 2.0f;
    vec3 c = base * (0.9f + 0.08f * weave) * (0.86f + 0.2f * Smooth(0.0f, 0.5f, crease));
    c = Mix(c, vec3(0.92f, 0.92f, 0.9f), 0.18f * Smooth(0.55f, 0.85f, Fbm(u, v, 3, 4, seed + 1)));
    c = Mix(c, Hex("#8a7a62"), 0.2f * Stain(u, v, seed + 2, 0.3f));
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Rows of curved terracotta tiles overlapping down the slope.
Image Tiles(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#b5603c");
  int rows = int(Num(p, "rows", 5)), across = int(Num(p, "across", 6));
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float r = v * rows;
    int ri = int(std::floor(r));
    float fr = r - ri;
    float shift = (ri % 2) ? 0.5f : 0.0f;
    float a = u * across + shift;
    int ai = int(std::floor(a));
    float fa = a - ai;
    // Zero at both sides of a tile and 1 along its middle, so the shading follows a curved
    // profile.
    float curve = std::sin(fa * kPi);
    vec3 c = base * (0.78f + 0.3f * Hash01(ai, ri, seed)) * (0.55f + 0.5f * curve);
    // Brightness starts at 60% where a row begins and is full a quarter of the way along it.
    c *= 0.6f + 0.4f * Smooth(0.0f, 0.25f, fr);  // shadow under the row above
    c = Mix(c, Hex("#3f3a30"), 0.45f * Smooth(0.6f, 0.85f, Fbm(u, v, 3, 4, seed + 1)));  // soot and moss
    c *= 1.0f + Grain(x, y, seed) * 0.08f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Thatch: layered courses of straw strands.
Image Thatch(const json& p, int size, uint32_t seed) {
  vec3 a = Col(p, "color", "#b59e6a"), b = Col(p, "color2", "#7e735f");
  int courses = int(Num(p, "courses", 3));
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float cr = v * courses;
    int ci = int(std::floor(cr));
    float fc = cr - ci;
    // The shift and the changed seed give each course its own strands, so they don't run on
    // unbroken through the layers.
    float strands = ValueNoise(u + ci * 0.37f, v, 220, 6, seed + ci);
    float strands2 = ValueNoise(u, v, 90, 3, seed + 7);
    vec3 c = Mix(b, a, Smooth(0.2f, 0.8f, strands * 0.7f + strands2 * 0.3f));
    // The start of a course is darkened to 55%, which separates the layers.
    c *= 0.55f + 0.45f * Smooth(0.0f, 0.35f, fc);
    c = Mix(c, Hex("#5d584c"), 0.35f * Smooth(0.55f, 0.8f, Fbm(u, v, 3, 4, seed + 2)));
    c *= 1.0f + Grain(x, y, seed) * 0.06f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Charpai rope weave: two sets of cords crossing at 45 degrees, over and under.
Image Weave(const json& p, int size, uint32_t seed) {
  vec3 cord = Col(p, "color", "#c4ab7a"), cord2 = Col(p, "color2", "#a58a5a"), gap = Col(p, "gap", "#2a2218");
  float n = Num(p, "cords", 16);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int, int) {
    // The sum and the difference of u and v are the two diagonals, so whole steps in s and t count
    // the cords of each set.
    float s = (u + v) * n, t = (u - v) * n;
    float fs = s - std::floor(s), ft = t - std::floor(t);
    // A cord is solid to 0.3 from its middle and gone by 0.42; the rest of the step is the gap.
    float ws = 1.0f - Smooth(0.3f, 0.42f, std::fabs(fs - 0.5f));
    float wt = 1.0f - Smooth(0.3f, 0.42f, std::fabs(ft - 0.5f));
    // The parity of the two cord numbers makes a chequerboard, so a cord goes over and under in
    // turn. Comparing with 0 also works for negative t, where an odd sum leaves -1.
    bool sOnTop = (int(std::floor(s)) + int(std::floor(t))) % 2 == 0;
    vec3 c = gap;
    // The twist runs along the cord on top, so it uses the other set's coordinate.
    float twist = 0.85f + 0.15f * std::sin((sOnTop ? t : s) * 2 * kPi * 4);
    // At a crossing only the upper cord is drawn, and its soft edge fades to black there; a lone
    // cord fades into the gap colour instead.
    if (ws > 0.01f && wt > 0.01f) c = sOnTop ? cord * ws * twist : cord2 * wt * twist;
    else if (ws > 0.01f) c = Mix(gap, cord * twist, ws);
    else if (wt > 0.01f) c = Mix(gap, cord2 * twist, wt);
    c *= 0.9f + 0.15f * Fbm(u, v, 4, 3, seed);
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Dung cakes: flat round discs with palm prints, on a dusty backing.
Image DungCake(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#6b5238"), back = Col(p, "back", "#9c8462");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    Cell cell = Cellular(u, v, 4, 4, seed, 0.5f);
    // Cake radius in cell units, from 0.4 to 0.45, with a rim that fades over 0.03.
    float r = 0.4f + 0.05f * Hash01(cell.cx, cell.cy, seed + 1);
    float in = 1.0f - Smooth(r - 0.03f, r, cell.f1);
    float fibre = ValueNoise(u, v, 120, 120, seed + 2);
    vec3 cake = base * (0.75f + 0.4f * Fbm(u, v, 12, 3, seed + 3)) * (0.9f + 0.15f * fibre);
    // The rings follow the distance from the cell's point, six to a unit, so they are concentric
    // with the cake.
    cake *= 1.0f - 0.15f * (0.5f + 0.5f * std::cos(cell.f1 * 2 * kPi * 6));  // finger rings
    if (fibre > 0.85f) cake = Mix(cake, Hex("#b59e6a"), 0.5f);  // straw bits
    // The backing is blended in last, so straw and rings end at the cake's rim.
    vec3 c = Mix(back * (0.85f + 0.2f * Fbm(u, v, 4, 3, seed + 4)), cake, in);
    c *= 1.0f + Grain(x, y, seed) * 0.08f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// --- flat and special surfaces ------------------------------------------

// Paint or plastic: a colour with gentle variation, chips showing `under`, dirt.
Image Flat(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#888888"), under = Col(p, "under", "#6e4a32");
  float noise = Num(p, "noise", 0.08f), chips = Num(p, "chips", 0.0f), dirt = Num(p, "dirt", 0.2f);
  float brushed = Num(p, "brushed", 0.0f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // Noise is the largest change either way: 0.08 gives up to 8% lighter or darker.
    vec3 c = base * (1.0f + noise * (Fbm(u, v, 4, 4, seed) - 0.5f) * 2.0f);
    if (brushed > 0) c *= 1.0f + brushed * (ValueNoise(u, v, 2, 200, seed + 1) - 0.5f);
    // Needed because chips = 0 would still put the limits at 0.78 and 0.8, which high noise can
    // pass.
    if (chips > 0) {
      float ch = Fbm(u, v, 10, 3, seed + 2);
      // Limits only 0.02 apart give chips a hard edge, as paint breaks rather than fades. At 0.5
      // they lie at 0.68 and 0.70.
      c = Mix(c, under * (0.8f + 0.3f * Fbm(u, v, 30, 2, seed + 3)), Smooth(0.78f - chips * 0.2f, 0.8f - chips * 0.2f, ch));
    }
    c = Mix(c, c * 0.7f, dirt * Stain(u, v, seed + 4, dirt));
    c *= 1.0f + Grain(x, y, seed) * 0.03f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Horizontally ribbed moulded plastic (roof tanks, jerrycans).
Image Ribbed(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#2a2b2c");
  float ribs = Num(p, "ribs", 6);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    float rib = 0.5f + 0.5f * std::sin(v * ribs * 2 * kPi);
    // Only the top of the wave, above 0.7, is brightened, which leaves narrow highlights with
    // broad dark bands between them.
    vec3 c = base * (0.8f + 0.35f * Smooth(0.7f, 1.0f, rib));
    c = Mix(c, Hex("#8c8170"), 0.35f * Smooth(0.55f, 0.85f, Fbm(u, v, 3, 4, seed)));
    c *= 1.0f + Grain(x, y, seed) * 0.04f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Window glass: greyish blue with soft reflections and dust; alpha from params.
Image Glass(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#8fa6b0");
  float alpha = Num(p, "alpha", 0.45f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int, int) {
    // The sine of u + v makes diagonal bands that repeat each time the sum grows by 1; the noise
    // breaks up their edges.
    float refl = Smooth(0.45f, 0.6f, std::fabs(std::sin((u + v) * kPi)) * 0.6f + Fbm(u, v, 2, 3, seed) * 0.5f);
    vec3 c = base * (0.8f + 0.35f * refl);
    float dust = Smooth(0.55f, 0.8f, Fbm(u, v, 4, 4, seed + 1));
    c = Mix(c, Hex("#b3a58c"), 0.35f * dust);
    // Dust makes the pane less see-through: 0.45 rises to as much as 0.70. The clamp matters for
    // parameters above 0.75.
    o = vec4(Clamp3(c), std::clamp(alpha + 0.25f * dust, 0.0f, 1.0f));
  });
  return img;
}

// Water: soft caustic ripples; alpha from params.
Image Water(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#5f8f96"), light = Col(p, "light", "#b9d6d4");
  float alpha = Num(p, "alpha", 0.6f);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int, int) {
    Cell c1 = Cellular(u, v, 6, 6, seed);
    // Bright along cell borders and fading by 0.18, so the light forms a connected net instead of
    // spots.
    float caustic = 1.0f - Smooth(0.0f, 0.18f, c1.f2 - c1.f1);
    vec3 c = Mix(base * (0.85f + 0.3f * Fbm(u, v, 3, 4, seed + 1)), light, 0.55f * caustic);
    o = vec4(Clamp3(c), alpha);
  });
  return img;
}

// Glowing coals: embers between dark crusts.
Image Coals(const json& p, int size, uint32_t seed) {
  vec3 hot = Col(p, "color", "#ff7a1a"), crust = Col(p, "crust", "#2b1d16");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    Cell c1 = Cellular(u, v, 9, 9, seed);
    // Heat shows in the cracks between cells: full glow up to 0.02 from the border, none from 0.2.
    float glow = 1.0f - Smooth(0.02f, 0.2f, c1.f2 - c1.f1);
    float inner = Hash01(c1.cx, c1.cy, seed + 1);
    vec3 c = Mix(crust * (0.7f + 0.6f * Fbm(u, v, 20, 2, seed + 2)), hot * (0.8f + 0.4f * inner), glow);
    // The squared glow holds the yellow to the hottest parts: half glow adds 10%, full glow 40%.
    c = Mix(c, vec3(1.0f, 0.85f, 0.45f), glow * glow * 0.4f);
    c *= 1.0f + Grain(x, y, seed) * 0.05f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// A row of small LEDs on a dark strip, or a plain glowing tube.
Image Glow(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#fff4d6");
  float dots = Num(p, "dots", 0);
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int, int) {
    vec3 c = base;
    // Zero dots leaves the plain tube; otherwise u and v are both divided into that many cells,
    // with a light in the middle of each.
    if (dots > 0) {
      float fu = u * dots - std::floor(u * dots), fv = v * dots - std::floor(v * dots);
      float d = std::sqrt((fu - 0.5f) * (fu - 0.5f) + (fv - 0.5f) * (fv - 0.5f));
      // Full colour to 0.25 of a cell from the middle, then down to 35% by 0.4.
      c = Mix(base, base * 0.35f, Smooth(0.25f, 0.4f, d));
    }
    c *= 0.97f + 0.03f * Fbm(u, v, 4, 2, seed);
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// Rust: mottled oxide on steel.
Image Rust(const json& p, int size, uint32_t seed) {
  vec3 a = Col(p, "color", "#7a3f22"), b = Col(p, "color2", "#a8612f");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // The coarse noise chooses between the two oxides, while the finer one varies only the
    // brightness.
    vec3 c = Mix(a, b, Fbm(u, v, 8, 5, seed)) * (0.8f + 0.3f * Fbm(u, v, 32, 2, seed + 1));
    c *= 1.0f + Grain(x, y, seed) * 0.12f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// The dim back of an open shop: shelves with boxes and shadow.
Image Interior(const json& p, int size, uint32_t seed) {
  vec3 base = Col(p, "color", "#3b3128");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // Position within one of three shelves per unit of v; the lowest 6% is the board itself.
    float shelf = v * 3 - std::floor(v * 3);
    vec3 c = base * (0.7f + 0.3f * Fbm(u, v, 3, 3, seed));
    if (shelf < 0.06f) c = Hex("#5a4a3a") * 0.8f;
    else {
      // Nine box slots per unit, shifted by a random amount for each shelf so that boxes don't
      // stack in columns.
      int box = int(std::floor(u * 9 + Hash01(int(std::floor(v * 3)), 0, seed) * 3)) % 9;
      float hb = Hash01(box, int(std::floor(v * 3)), seed + 1);
      // One hash sets several things: up to 0.25 the slot is empty, above that it gives the height
      // (0.6 reaches 0.58 of the shelf) and the brightness, and above 0.85 the box is red.
      if (shelf < 0.25f + 0.55f * hb && hb > 0.25f) {
        vec3 bc = Mix(Hex("#6b4a3a"), Hex("#4a5a6a"), Hash01(box, 7, seed + 2));
        if (hb > 0.85f) bc = Hex("#8a3030");
        c = bc * (0.5f + 0.25f * hb);
      }
    }
    c *= 1.0f + Grain(x, y, seed) * 0.05f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// --- goods, cloth and packets -------------------------------------------

// Cloth and shop goods: stripes, checks, printed borders or stacks of boxes.
Image Goods(const json& p, int size, uint32_t seed) {
  std::string style = p.value("style", "stripes");
  vec3 a = Col(p, "color", "#c0392b"), b = Col(p, "color2", "#f1c40f"), c3 = Col(p, "color3", "#ffffff");
  Image img(size, size);
  img.Each([&](vec4& o, float u, float v, int x, int y) {
    // An unrecognised style keeps this plain colour and still gets the shading at the end.
    vec3 c = a;
    if (style == "stripes") {
      float s = u * 8 - std::floor(u * 8);
      // Half of each stripe period is the first colour, 12% the third and the remaining 38% the
      // second.
      c = s < 0.5f ? a : (s < 0.62f ? c3 : b);
    } else if (style == "check") {
      bool cu = (u * 10 - std::floor(u * 10)) < 0.5f, cv = (v * 10 - std::floor(v * 10)) < 0.5f;
      // Where bands cross the second colour is full, a single band is half mixed and the rest is
      // plain, as in woven checks.
      c = cu && cv ? b : (cu || cv ? Mix(a, b, 0.5f) : a);
    } else if (style == "border") {
      float f = v * 2 - std::floor(v * 2);
      c = f < 0.12f ? b : (f < 0.16f ? c3 : a);
      // The motifs start at 0.3, clear of the border bands, and fill about 12% of a grid of 16
      // steps.
      if (f > 0.3f && Hash01(int(u * 16), int(v * 16), seed) < 0.12f) c = Mix(a, c3, 0.6f);  // butis
    } else if (style == "boxes") {
      int bx = int(std::floor(u * 5)), by = int(std::floor(v * 6));
      float fx = u * 5 - bx, fy = v * 6 - by;
      float h = Hash01(bx, by, seed);
      // The hash splits the boxes into three roughly equal groups by colour.
      c = h < 0.33f ? a : (h < 0.66f ? b : c3);
      if (fy > 0.45f && fy < 0.6f) c = Mix(c, vec3(1), 0.6f);  // label band
      c *= 0.6f + 0.4f * Smooth(0.0f, 0.06f, std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy)));
    } else if (style == "steel") {
      Cell cell = Cellular(u, v, 5, 5, seed, 0.3f);
      float ring = 0.5f + 0.5f * std::cos(cell.f1 * 2 * kPi * 3);
      // The limits are reversed, so the rings fill the inside of each round and the space beyond
      // 0.48 stays dark.
      c = Mix(a * 0.6f, a * (0.9f + 0.25f * ring), Smooth(0.48f, 0.42f, cell.f1));
    } else if (style == "sacks") {
      float weave = 0.5f + 0.25f * (std::sin(u * 2 * kPi * 60) + std::sin(v * 2 * kPi * 60));
      c = a * (0.85f + 0.15f * weave);
      int sx = int(std::floor(u * 3)), sy = int(std::floor(v * 3));
      float fx = u * 3 - sx, fy = v * 3 - sy;
      if (std::fabs(fx - 0.5f) < 0.22f && std::fabs(fy - 0.5f) < 0.12f) c = b;  // stencil print
      // Darkens the rim of each sack after the print, so neighbouring sacks look separate and
      // bulging.
      c *= 0.65f + 0.35f * Smooth(0.0f, 0.1f, std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy)));
    }
    c *= 0.9f + 0.15f * Fbm(u, v, 3, 3, seed + 9);
    c *= 1.0f + Grain(x, y, seed) * 0.04f;
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// A hanging strip of foil snack packets, drawn on the whole texture (one per quad).
Image Packets(const json& p, int, uint32_t seed) {
  vec3 a = Col(p, "color", "#e03a2a"), b = Col(p, "color2", "#ffd23a"), c3 = Col(p, "color3", "#2a7a3a");
  int count = int(Num(p, "count", 8));
  // The size is fixed at 64 by 512 and the requested one is ignored. It starts transparent, so
  // what lies outside the packets is cut out.
  Image img(64, 512, vec4(0, 0, 0, 0));
  img.Each([&](vec4& o, float u, float v, int, int) {
    // Counts from the top of the strip downwards; i is the packet and fy the place within it.
    float f = (1.0f - v) * count;
    int i = int(std::floor(f));
    float fy = f - i;
    float fx = std::fabs(u - 0.5f);
    if (fy < 0.05f) {  // the crimped seam joining two packets
      // The seam is narrower than the packets, 0.42 against at least 0.43 from the middle, which
      // notches the outline at each join.
      o = fx < 0.42f ? vec4(Mix(a, vec3(0.8f), 0.5f) * (0.8f + 0.2f * ValueNoise(u, v, 32, 64, seed)), 1) : vec4(0);
      return;
    }
    if (fx > 0.46f - 0.03f * std::sin(fy * kPi)) { o = vec4(0); return; }
    vec3 c = (i % 2) ? a : Mix(a, c3, 0.7f);
    float band = std::fabs(fy - 0.55f);
    if (band < 0.12f) c = b;                             // the brand band
    if (band < 0.05f && fx < 0.25f) c = vec3(0.98f);     // the name on it
    float sheen = 0.75f + 0.45f * Smooth(0.3f, 0.0f, std::fabs(u - 0.35f));
    // The packet number in the seed gives neighbouring packets different crinkles.
    c *= sheen * (0.9f + 0.2f * ValueNoise(u, v, 8, 64, seed + i));
    o = vec4(Clamp3(c), 1);
  });
  return img;
}

// --- cut-outs with alpha --------------------------------------------------

// One leaf: a pointed ellipse in its own frame (s along, t across, 0..1 along).
float LeafShape(float s, float t, float width) {
  if (s < 0 || s > 1) return 0;
  // The sine brings the leaf to a point at both ends, and the last factor moves its widest part
  // towards the stem. Halfway along, the half-width is 0.825 of the given width.
  float half = width * std::sin(s * kPi) * (1.0f - 0.35f * s);
  return 1.0f - Smooth(half * 0.85f, half, std::fabs(t));
}

// A card of leaves with clean alpha: `count` leaves scattered about twigs, or a
// palm frond (leaflets on a central rib along v) when style is "frond".
Image LeafCard(const json& p, int size, uint32_t seed) {
  vec3 a = Col(p, "color", "#5d8a3a"), b = Col(p, "color2", "#9aa64a");
  int count = int(Num(p, "count", 40));
  float leafLen = Num(p, "length", 0.2f), leafW = Num(p, "width", 0.32f);
  bool opaque = Num(p, "opaque", 0) > 0.5f;
  std::string style = p.value("style", "cluster");
  // Clear pixels still carry a dark leaf colour, so filtering at the cut-out edge doesn't pull in
  // a foreign colour. An opaque tile shows its backing between the leaves.
  Image img(size, size, opaque ? vec4(a * 0.35f, 1) : vec4(a * 0.5f, 0));
  // Base is the stem end in card units with y up, dir a unit vector towards the tip, and len the
  // length in the same units.
  struct Leaf { glm::vec2 base, dir; float len; vec3 col; };
  std::vector<Leaf> leaves;
  uint32_t h = seed;
  // Each call hashes the previous value and keeps 24 bits, giving 0 up to but not including 1. An
  // added or removed call changes all the draws after it.
  auto rnd = [&]() { h = Hash(int(h), 17, seed); return float(h >> 8) / 16777216.0f; };
  if (style == "frond") {
    for (int i = 0; i < 46; ++i) {
      float f = 0.04f + 0.94f * i / 46.0f;
      float side = (i % 2) ? 1.0f : -1.0f;
      // Leaflets alternate sides and lean from about 0.89 radians off the rib near the base to
      // about 0.61 near the tip, where they are also shorter.
      float ang = side * (0.9f - 0.3f * f);
      glm::vec2 dir(std::sin(ang), std::cos(ang));
      float len = 0.48f * (1.0f - 0.55f * f);
      leaves.push_back({{0.5f, f}, dir, len, Mix(a, b, rnd() * 0.6f)});
    }
  } else {
    for (int i = 0; i < count; ++i) {
      float len = leafLen * (0.7f + 0.6f * rnd());
      if (opaque) {  // a dense tiling mat of leaves
        float ang = rnd() * 2 * kPi;
        leaves.push_back({glm::vec2(rnd(), rnd()), glm::vec2(std::cos(ang), std::sin(ang)), len, Mix(a, b, rnd())});
      } else {  // a round cluster; a leaf that would poke out of the card turns inwards
        float at = rnd() * 2 * kPi, ang = rnd() * 2 * kPi;
        // The square root spreads the bases evenly over the disc; without it they would crowd in
        // the middle.
        glm::vec2 base = glm::vec2(0.5f) + glm::vec2(std::cos(at), std::sin(at)) * (0.4f * std::sqrt(rnd()));
        glm::vec2 dir(std::cos(ang), std::sin(ang));
        // A leaf that would end more than 0.46 from the middle is turned round first.
        if (glm::length(base + dir * len - glm::vec2(0.5f)) > 0.46f) dir = -dir;
        // Turning isn't enough for a leaf lying sideways near the rim: a base 0.4 out with length
        // 0.26 ends at about 0.48 either way. Such a leaf is aimed at the centre.
        if (glm::length(base + dir * len - glm::vec2(0.5f)) > 0.46f) dir = glm::normalize(glm::vec2(0.5f) - base);
        leaves.push_back({base, dir, len, Mix(a, b, rnd())});
      }
    }
  }
  // Paint leaves in order (later ones on top), with a midrib and a shade towards the stem.
  for (const Leaf& L : leaves) {
    // The margin is twice the greatest half-width that LeafShape is given, so the box holds the
    // whole leaf at whatever angle.
    glm::vec2 lo = glm::min(L.base, L.base + L.dir * L.len) - glm::vec2(L.len * leafW);
    glm::vec2 hi = glm::max(L.base, L.base + L.dir * L.len) + glm::vec2(L.len * leafW);
    // Opaque foliage tiles, so its leaves wrap round the edges; cards are cut out and stay inside.
    int x0 = int(std::floor(lo.x * size)), x1 = int(hi.x * size) + 1;
    // Rows run down while leaf coordinates run up, so the top of the box gives the first row.
    int y0 = int(std::floor((1 - hi.y) * size)), y1 = int((1 - lo.y) * size) + 1;
    if (!opaque) {
      x0 = std::max(0, x0); x1 = std::min(size - 1, x1);
      y0 = std::max(0, y0); y1 = std::min(size - 1, y1);
    }
    glm::vec2 n(-L.dir.y, L.dir.x);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // Taken from the unwrapped pixel position, so a leaf crossing the tile's edge keeps its
        // shape.
        glm::vec2 q((x + 0.5f) / size, 1.0f - (y + 0.5f) / size);
        glm::vec2 d = q - L.base;
        // Dividing both by the length puts the leaf in its own frame, so its width grows with its
        // length.
        float s = glm::dot(d, L.dir) / L.len, t = glm::dot(d, n) / L.len;
        float cov = LeafShape(s, t, leafW * 0.5f);
        if (cov <= 0) continue;
        // Shade rises from 75% at the stem to 110% at the tip, and a thin line along the middle is
        // darkened by up to 25%.
        vec3 c = L.col * (0.75f + 0.35f * s) * (1.0f - 0.25f * (1.0f - Smooth(0.0f, 0.02f, std::fabs(t))));
        // One side of the midrib is lighter than the other, as if the leaf were slightly folded.
        c *= 0.9f + 0.2f * (t > 0 ? 1.0f : 0.0f);
        vec4& o = img.at(x, y);
        vec3 prev(o);
        // Taking the larger alpha keeps a leaf underneath solid where the soft edge of a later one
        // crosses it.
        o = vec4(Mix(prev, c, cov), std::max(o.a, cov));
      }
  }
  if (style == "frond") {  // the rib
    img.Each([&](vec4& o, float u, float v, int, int) {
      // Drawn after the leaflets so that it hides where they join; its half-width tapers from
      // 0.012 to 0.0048 at the top.
      float w = 0.012f * (1.0f - 0.6f * v);
      if (std::fabs(u - 0.5f) < w) o = vec4(Mix(a, Hex("#c8b878"), 0.5f), 1);
    });
  }
  // Clean alpha: hard-ish edges so alpha clipping at 0.5 gives crisp outlines.
  if (!opaque)
    for (vec4& o : img.px) o.a = Smooth(0.3f, 0.7f, o.a);
  return img;
}

using Maker = std::function<Image(const json&, int, uint32_t)>;
// Built on first use, and the language makes that initialisation thread-safe. A new pattern needs
// a function of the Maker form and an entry here; both functions below read this table.
const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> m = {
      {"plaster", Plaster}, {"brick", Brick},       {"mudwall", MudWall},   {"wash", Wash},
      {"concrete", Concrete}, {"paving", Paving},   {"asphalt", Asphalt},   {"earth", Earth},
      {"gravel", Gravel},   {"crop", Crop},         {"corrugated", Corrugated}, {"wood", Wood},
      {"bark", Bark},       {"tarp", Tarp},         {"tiles", Tiles},       {"thatch", Thatch},
      {"weave", Weave},     {"dungcake", DungCake}, {"flat", Flat},         {"ribbed", Ribbed},
      {"glass", Glass},     {"water", Water},       {"coals", Coals},       {"glow", Glow},
      {"rust", Rust},       {"interior", Interior}, {"goods", Goods},       {"packets", Packets},
      {"leafcard", LeafCard},
  };
  return m;
}

}  // namespace

bool KnownPattern(const std::string& pattern) { return Makers().count(pattern) != 0; }

Image MakeTexture(const std::string& pattern, const json& params, int size, uint32_t seed) {
  auto it = Makers().find(pattern);
  // An unknown name gives a small magenta image instead of an error, easy to spot in a scene. It
  // ignores the requested size, so callers should read the size from the image.
  if (it == Makers().end()) return Image(8, 8, vec4(1, 0, 1, 1));
  return it->second(params, size, seed);
}

}  // namespace content
