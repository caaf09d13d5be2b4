#pragma once
// Contact shading for still geometry: darkens each vertex of a static batch by
// how much of the sky its neighbours hide close by (the ground at the foot of a
// wall, an awning above a shop front, the floor and walls of a recess). Baked
// once into the vertex colours when the batch is made, so a frame pays nothing.
#include <cstddef>
#include <vector>

#include "engine/core/math.h"

namespace eng {
namespace render_internal {
struct Batch;

// A solid that shades its neighbours: an oriented box (a merged renderer's
// mesh bounds in the world).
struct ShadeBox {
  Vec3 centre{0.0f};
  Vec3 axis[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};  // unit
  Vec3 half{0.0f};  // half extents along the axes, m
};

struct ContactShadeSettings {
  float reach = 1.5f;     // m: neighbours farther than this shade nothing; nearer ones fade in
  float leastShader = 0.25f;   // m: a box shades others only if it is this big on two of its sides
  float leastReceiver = 0.8f;  // m: only a box this big on some side is shaded (not cups, rods, goods)
  float strength = 0.6f;  // how dark a vertex gets where half its view is blocked right beside it
  float lift = 0.01f;     // m: sampled this far off the surface
};

// The share (0..1, cosine weighted) of the hemisphere over `n` at `p` that
// `box` covers, each of its faces seen from just outside it.
float BoxCover(Vec3 p, Vec3 n, const ShadeBox& box);

// BoxCover of `box` for `count` points, as many at a time as the processor
// has lanes for (4, 8 or 16): out[i] has the bits
// BoxCover(p[i], n[i], box) gives.
void BoxCovers(const ShadeBox& box, const Vec3* p, const Vec3* n, size_t count, float* out);

// Multiplies the colours of the batch's lit vertices (made white where there
// were none) by their contact shade: every merged renderer of an opaque, solid
// material is a box shading the others' vertices (never its own). Chunks of
// transparent or cut-out materials shade nothing and are left as they are.
// Returns the vertices darkened.
size_t ShadeContacts(Batch& batch, const ContactShadeSettings& settings = {});

}  // namespace render_internal
}  // namespace eng
