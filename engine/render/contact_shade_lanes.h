// The contact shading's per-point functions on CONTACT_LANES lanes at once,
// each lane a point of its own: the same IEEE single-precision operations in
// the same order as the one-point code, so each lane ends with the bits that
// code gives for it, whatever the width. Lanes a branch would skip keep their
// value through a select, never through arithmetic; nothing is fused or
// reordered (the build forbids contraction and fast math).
//
// Included by contact_shade.cpp only, once per width, inside a namespace of
// its own (and, for the wider ones, with the instruction set they need
// switched on), after BoxFaces, ShadeBox, Receivers and BoxScratch are declared. No
// include guard on purpose.

constexpr int kLanes = CONTACT_LANES;
using F4 = float __attribute__((vector_size(4 * kLanes)));
using I4 = int32_t __attribute__((vector_size(4 * kLanes)));

inline F4 Splat(float x) { return F4{} + x; }
inline I4 SplatI(int32_t x) { return I4{} + x; }
inline F4 Select(I4 m, F4 a, F4 b) { return (F4)((m & (I4)a) | (~m & (I4)b)); }
inline F4 Abs(F4 x) { return (F4)((I4)x & SplatI(0x7fffffff)); }

// Square roots, correctly rounded like std::sqrt.
inline F4 Sqrt(F4 x) {
#if CONTACT_LANES == 16
  return (F4)_mm512_maskz_sqrt_ps(0xffff, (__m512)x);
#elif CONTACT_LANES == 8
  return (F4)_mm256_sqrt_ps((__m256)x);
#elif defined(__SSE2__)
  return (F4)_mm_sqrt_ps((__m128)x);
#elif defined(__wasm_simd128__)
  return (F4)wasm_f32x4_sqrt((v128_t)x);
#else
  return F4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

inline bool Any(I4 m) {
#if CONTACT_LANES == 16
  return _mm512_test_epi32_mask((__m512i)m, (__m512i)m) != 0;
#elif CONTACT_LANES == 8
  return _mm256_movemask_ps((__m256)m) != 0;
#elif defined(__SSE2__)
  return _mm_movemask_ps((__m128)m) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// The lanes where m holds, lane l as bit l.
inline uint32_t Bits(I4 m) {
#if CONTACT_LANES == 16
  return _mm512_test_epi32_mask((__m512i)m, (__m512i)m);
#elif CONTACT_LANES == 8
  return static_cast<uint32_t>(_mm256_movemask_ps((__m256)m));
#elif defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_ps((__m128)m));
#elif defined(__wasm_simd128__)
  return wasm_i32x4_bitmask((v128_t)m);
#else
  return (m[0] ? 1u : 0u) | (m[1] ? 2u : 0u) | (m[2] ? 4u : 0u) | (m[3] ? 8u : 0u);
#endif
}

// The lanes of v that `bits` names, in order, written from out on (out has
// room for kLanes: the lanes past them may be written too).
inline void Compress(uint32_t bits, F4 v, float* out) {
#if CONTACT_LANES == 16
  _mm512_storeu_ps(out, _mm512_maskz_compress_ps(static_cast<__mmask16>(bits), (__m512)v));
#else
  for (int c = 0; bits; bits &= bits - 1) out[c++] = v[__builtin_ctz(bits)];
#endif
}
inline void Compress(uint32_t bits, I4 v, int32_t* out) {
#if CONTACT_LANES == 16
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(bits), (__m512i)v));
#else
  for (int c = 0; bits; bits &= bits - 1) out[c++] = v[__builtin_ctz(bits)];
#endif
}

// The lanes `bits` names filled, in order, from from[0] on (which is
// readable for kLanes); 0 in the others.
inline F4 Expand(uint32_t bits, const float* from) {
#if CONTACT_LANES == 16
  return (F4)_mm512_maskz_expand_ps(static_cast<__mmask16>(bits), _mm512_loadu_ps(from));
#else
  F4 v = Splat(0.0f);
  for (int c = 0; bits; bits &= bits - 1) v[__builtin_ctz(bits)] = from[c++];
  return v;
#endif
}

// base[at[l]] += v[l] for the lanes `bits` names (each at a place of its own).
inline void AddAt(uint32_t bits, float* base, I4 at, F4 v) {
#if CONTACT_LANES == 16
  const __mmask16 k = static_cast<__mmask16>(bits);
  const __m512 was = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), k, (__m512i)at, base, 4);
  _mm512_mask_i32scatter_ps(base, k, (__m512i)at, _mm512_add_ps(was, (__m512)v), 4);
#else
  for (; bits; bits &= bits - 1) {
    const int l = __builtin_ctz(bits);
    base[at[l]] += v[l];
  }
#endif
}

struct V4 {
  F4 x, y, z;
};

inline V4 Splat(Vec3 v) { return {Splat(v.x), Splat(v.y), Splat(v.z)}; }
inline V4 operator-(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// As glm's: (x + y) + z of the products.
inline F4 Dot(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 Cross(const V4& a, const V4& b) {
  return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

F4 FastAcos4(F4 x) {
  F4 ax = Abs(x);
  ax = Select(Splat(1.0f) < ax, Splat(1.0f), ax);  // std::min(ax, 1)
  F4 r = Sqrt(Splat(1.0f) - ax) *
         (Splat(1.5707288f) + ax * (Splat(-0.2121144f) + ax * (Splat(0.0742610f) - Splat(0.0187293f) * ax)));
  return Select(x >= Splat(0.0f), r, Splat(3.14159265f) - r);
}

inline V4 Select(I4 m, const V4& a, const V4& b) { return {Select(m, a.x, b.x), Select(m, a.y, b.y), Select(m, a.z, b.z)}; }

// PolygonCover of a quad for the active lanes (0 in the others), without a
// branch on any lane. The clipped polygon's corners are, in order, the slots
// corner 0, cut 0, corner 1, cut 1, ... that hold in a lane: corner j where it
// is on or over the tangent plane, cut j where edge j crosses it. Each slot
// that holds adds its edge to the next slot that holds, so every lane sums
// its edges in the order the one-point code does.
F4 QuadCover4(const V4& p, const V4& n, const Vec3* quad, I4 active) {
  F4 d[4];
  I4 over[4];
  for (int j = 0; j < 4; ++j) {
    d[j] = Dot(Splat(quad[j]) - p, n);
    over[j] = d[j] >= Splat(0.0f);
  }
  I4 holds[8];
  I4 count = SplatI(0);
  for (int j = 0; j < 4; ++j) {
    holds[2 * j] = over[j] & active;
    holds[2 * j + 1] = (over[j] ^ over[(j + 1) % 4]) & active;
    count -= holds[2 * j] + holds[2 * j + 1];  // masks are -1 where they hold
  }
  const I4 polygon = (count >= SplatI(3)) & active;
  if (!Any(polygon)) return Splat(0.0f);
  // Each slot's direction from p (slots that hold in no lane are never used).
  V4 dir[8];
  for (int j = 0; j < 4; ++j) {
    const Vec3 a = quad[j], ba = quad[(j + 1) % 4] - quad[j];
    V4 at[2];
    at[0] = Splat(a);
    if (Any(holds[2 * j + 1])) {
      const F4 t = d[j] / (d[j] - d[(j + 1) % 4]);
      at[1] = {Splat(a.x) + Splat(ba.x) * t, Splat(a.y) + Splat(ba.y) * t, Splat(a.z) + Splat(ba.z) * t};
    }
    for (int h = 0; h < 2; ++h) {
      const int s = 2 * j + h;
      if (!Any(holds[s])) {
        dir[s] = Splat(Vec3(0.0f));
        continue;
      }
      const V4 v = at[h] - p;
      const F4 la2 = Dot(v, v), len = Sqrt(la2);
      const I4 far = la2 > Splat(1e-12f);
      dir[s] = {Select(far, v.x / len, Splat(0.0f)), Select(far, v.y / len, Splat(0.0f)),
                Select(far, v.z / len, Splat(0.0f))};
    }
  }
  F4 sum = Splat(0.0f);
  for (int s = 0; s < 8; ++s) {
    const I4 edge = holds[s] & polygon;
    if (!Any(edge)) continue;
    const int j = s / 2;
    V4 next;
    if (s % 2 == 0) {
      // After corner j: cut j, or else corner j + 1 (on the same side).
      next = Select(holds[s + 1], dir[s + 1], dir[(s + 2) % 8]);
    } else {
      // After cut j: corner j + 1, or else the next cut that holds.
      const int c1 = (2 * (j + 1) + 1) % 8, c2 = (2 * (j + 2) + 1) % 8, c3 = (2 * (j + 3) + 1) % 8;
      next = Select(holds[(s + 1) % 8], dir[(s + 1) % 8],
                    Select(holds[c1], dir[c1], Select(holds[c2], dir[c2], dir[c3])));
    }
    const V4 cr = Cross(dir[s], next);
    const F4 lc2 = Dot(cr, cr);
    const I4 use = edge & ~(lc2 < Splat(1e-14f));
    if (!Any(use)) continue;
    const F4 term = FastAcos4(Dot(dir[s], next)) * Dot(n, cr) / Sqrt(lc2);
    sum = Select(use, sum + term, sum);
  }
  return Select(polygon, Abs(sum) / Splat(kTwoPi), Splat(0.0f));
}

F4 FacesCover4(const V4& p, const V4& n, const BoxFaces& f, I4 active) {
  F4 cover = Splat(0.0f);
  for (int i = 0; i < 6; ++i) {
    const V4 fn = Splat(f.normal[i]);
    const I4 front = active & ~(Dot(p - Splat(f.centre[i]), fn) < Splat(-kFront));
    if (!Any(front)) continue;
    const Vec3 off = f.normal[i] * kFront;
    const V4 q{p.x + Splat(off.x), p.y + Splat(off.y), p.z + Splat(off.z)};
    cover = Select(front, cover + QuadCover4(q, n, f.quad[i], front), cover);
  }
  return Select(Splat(1.0f) < cover, Splat(1.0f), cover);  // std::min(cover, 1)
}

// Distance from each point to the box (0 inside).
F4 BoxDistance4(const V4& p, const ShadeBox& b) {
  const V4 d = p - Splat(b.centre);
  F4 s = Splat(0.0f);
  for (int i = 0; i < 3; ++i) {
    const F4 out = Abs(Dot(d, Splat(b.axis[i]))) - Splat(b.half[i]);
    s = Select(out > Splat(0.0f), s + out * out, s);
  }
  return Sqrt(s);
}

I4 LaneIndex() {
  I4 lane = SplatI(0);
  for (int l = 0; l < kLanes; ++l) lane[l] = l;
  return lane;
}

I4 FirstLanes(int count) { return LaneIndex() < SplatI(count); }

// FacesCover of `count` points (and their normals) into out.
void Covers(const BoxFaces& f, const Vec3* p, const Vec3* n, size_t count, float* out) {
  for (size_t b = 0; b < count; b += kLanes) {
    const int lanes = static_cast<int>(std::min<size_t>(kLanes, count - b));
    V4 pv, nv;
    for (int l = 0; l < kLanes; ++l) {
      const size_t i = b + static_cast<size_t>(std::min(l, lanes - 1));
      pv.x[l] = p[i].x, pv.y[l] = p[i].y, pv.z[l] = p[i].z;
      nv.x[l] = n[i].x, nv.y[l] = n[i].y, nv.z[l] = n[i].z;
    }
    const F4 c = FacesCover4(pv, nv, f, FirstLanes(lanes));
    for (int l = 0; l < lanes; ++l) out[b + static_cast<size_t>(l)] = c[l];
  }
}

// What one shading box adds to the cover of the receivers r0 up to r1 (the
// receivers of one cell): those within its reach, other than its own, are
// shaded by it. A point's cover is the sum, face by face in order, of the
// faces it is in front of and whose quad is partly over its tangent plane;
// any other face adds nothing and leaves the sum's bits as they are. So
// each face is worked out only for the points it covers some of, kLanes of
// those at a time, and each point adds up its faces' shares after. `s`
// holds lists kept by the caller; `cover` is indexed from r0.
void CoverFromBox(const ShadeBox& box, const BoxFaces& faces, Vec3 boxLo, Vec3 boxHi, int bi, uint32_t r0, uint32_t r1,
                  const Receivers& rv, float reach, BoxScratch& s, float* cover) {
  // The receivers within reach: their points, normals, distances and places
  // (runs of them beyond it on some axis passed over at once).
  const float clear = reach + kClearOver;
  uint32_t near = 0;
  for (uint32_t r = r0; r < r1; r += kLanes) {
    if ((r - r0) % kBlock == 0) {
      const uint32_t b = (r - r0) / kBlock;
      const Vec3 gap = glm::max(boxLo - rv.blockHi[b], rv.blockLo[b] - boxHi);
      if (gap.x > clear || gap.y > clear || gap.z > clear) {
        r += kBlock - kLanes;
        continue;
      }
    }
    V4 p;
    std::memcpy(&p.x, &rv.px[r], sizeof(F4));
    std::memcpy(&p.y, &rv.py[r], sizeof(F4));
    std::memcpy(&p.z, &rv.pz[r], sizeof(F4));
    const F4 d = BoxDistance4(p, box);
    I4 own;
    std::memcpy(&own, &rv.own[r], sizeof(I4));
    const uint32_t in = Bits((d < Splat(reach)) & (own != SplatI(bi)) &
                             FirstLanes(static_cast<int>(std::min<uint32_t>(kLanes, r1 - r))));
    if (!in) continue;
    V4 n;
    std::memcpy(&n.x, &rv.qx[r], sizeof(F4));
    std::memcpy(&n.y, &rv.qy[r], sizeof(F4));
    std::memcpy(&n.z, &rv.qz[r], sizeof(F4));
    float* to[] = {s.px, s.py, s.pz, s.qx, s.qy, s.qz, s.dist};
    const F4 from[] = {p.x, p.y, p.z, n.x, n.y, n.z, d};
    for (int k = 0; k < 7; ++k) Compress(in, from[k], to[k] + near);
    Compress(in, SplatI(static_cast<int32_t>(r)) + LaneIndex(), s.at + near);
    near += static_cast<uint32_t>(__builtin_popcount(in));
  }
  if (!near) return;
  // Which faces each covers some of (as FacesCover4 and QuadCover4 decide
  // it), and each face's list of them.
  uint32_t onFace[6] = {};
  for (uint32_t j = 0; j < near; j += kLanes) {
    V4 p, n;
    std::memcpy(&p.x, &s.px[j], sizeof(F4));
    std::memcpy(&p.y, &s.py[j], sizeof(F4));
    std::memcpy(&p.z, &s.pz[j], sizeof(F4));
    std::memcpy(&n.x, &s.qx[j], sizeof(F4));
    std::memcpy(&n.y, &s.qy[j], sizeof(F4));
    std::memcpy(&n.z, &s.qz[j], sizeof(F4));
    const I4 active = FirstLanes(static_cast<int>(std::min<uint32_t>(kLanes, near - j)));
    I4 covers = SplatI(0);
    for (int i = 0; i < 6; ++i) {
      const I4 front = active & ~(Dot(p - Splat(faces.centre[i]), Splat(faces.normal[i])) < Splat(-kFront));
      if (!Any(front)) continue;
      const Vec3 off = faces.normal[i] * kFront;
      const V4 q{p.x + Splat(off.x), p.y + Splat(off.y), p.z + Splat(off.z)};
      I4 over[4];
      for (int k = 0; k < 4; ++k) over[k] = Dot(Splat(faces.quad[i][k]) - q, n) >= Splat(0.0f);
      I4 count = SplatI(0);
      for (int k = 0; k < 4; ++k) count -= (over[k] & front) + ((over[k] ^ over[(k + 1) % 4]) & front);
      const I4 polygon = (count >= SplatI(3)) & front;
      const uint32_t bits = Bits(polygon);
      if (!bits) continue;
      covers |= polygon & SplatI(1 << i);
      // The face's points seen from in front of it, with their normals, in
      // lists of its own.
      const uint32_t at = onFace[i];
      const F4 from[] = {q.x, q.y, q.z, n.x, n.y, n.z};
      for (int k = 0; k < 6; ++k) Compress(bits, from[k], s.faceSeen[i][k] + at);
      onFace[i] += static_cast<uint32_t>(__builtin_popcount(bits));
    }
    std::memcpy(&s.faces[j], &covers, sizeof(I4));
  }
  // Each face's share for the points on its list.
  for (int i = 0; i < 6; ++i) {
    for (uint32_t k = 0; k < onFace[i]; k += kLanes) {
      const I4 active = FirstLanes(static_cast<int>(std::min<uint32_t>(kLanes, onFace[i] - k)));
      V4 q, n;
      std::memcpy(&q.x, &s.faceSeen[i][0][k], sizeof(F4));
      std::memcpy(&q.y, &s.faceSeen[i][1][k], sizeof(F4));
      std::memcpy(&q.z, &s.faceSeen[i][2][k], sizeof(F4));
      std::memcpy(&n.x, &s.faceSeen[i][3][k], sizeof(F4));
      std::memcpy(&n.y, &s.faceSeen[i][4][k], sizeof(F4));
      std::memcpy(&n.z, &s.faceSeen[i][5][k], sizeof(F4));
      const F4 c = QuadCover4(q, n, faces.quad[i], active);
      std::memcpy(&s.share[i][k], &c, sizeof(F4));
    }
  }
  // Each point's faces in order, as FacesCover4 sums them, faded with the
  // distance. (A point that no face covers adds nothing.)
  uint32_t next[6] = {};
  for (uint32_t j = 0; j < near; j += kLanes) {
    I4 covers;
    std::memcpy(&covers, &s.faces[j], sizeof(I4));
    covers &= FirstLanes(static_cast<int>(std::min<uint32_t>(kLanes, near - j)));
    const uint32_t any = Bits(covers != SplatI(0));
    if (!any) continue;
    F4 sum = Splat(0.0f);
    for (int i = 0; i < 6; ++i) {
      const uint32_t bits = Bits((covers & SplatI(1 << i)) != SplatI(0));
      if (!bits) continue;
      const F4 share = Expand(bits, &s.share[i][next[i]]);
      next[i] += static_cast<uint32_t>(__builtin_popcount(bits));
      sum = Select((covers & SplatI(1 << i)) != SplatI(0), sum + share, sum);
    }
    const F4 fc = Select(Splat(1.0f) < sum, Splat(1.0f), sum);  // std::min(sum, 1), as FacesCover4 has it
    F4 dist;
    std::memcpy(&dist, &s.dist[j], sizeof(F4));
    const F4 fade = Splat(1.0f) - dist / Splat(reach);
    I4 at;
    std::memcpy(&at, &s.at[j], sizeof(I4));
    AddAt(any, cover, at - SplatI(static_cast<int32_t>(r0)), fc * fade * fade);
  }
}
