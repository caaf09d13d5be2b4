// Writes the player and vendor characters (glTF 2.0 with skin, clips and
// animator controller) and the vendor's stand-in textures into a folder.
//   tavro-character-gen OUT_DIR
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/characters/body.h"
#include "assets/characters/clips.h"
#include "assets/characters/rig.h"
#include "engine/core/log.h"

using namespace eng;
using namespace tavro::characters;
using HB = HumanBone;

namespace {

// The sRGB curve, straight near black and a power above: 0.49 becomes (0.545 / 1.055)^2.4, about
// 0.205.
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : fm::Pow((c + 0.055f) / 1.055f, 2.4f); }

// Materials are picked as sRGB colours; glTF stores linear factors.
ModelMaterial Mat(const char* name, float r, float g, float b, float roughness = 0.85f) {
  ModelMaterial m;
  m.name = name;
  m.baseColor = Color(SrgbToLinear(r), SrgbToLinear(g), SrgbToLinear(b), 1.0f);
  m.roughness = roughness;
  return m;
}

// Material slots. The player and the vendor use the first six; the
// passers-by's bodies also put their wraps, caps and bags (extra), a
// moustache and lips in slots of their own, which the game colours per
// person.
enum Slot { kTop, kBottom, kSkin, kHair, kSandal, kEyes, kSlots, kExtra = kSlots, kMoustache, kLips, kPeopleSlots };

struct Outfit {
  bool kurta = false;      // long top over the thighs (the vendor)
  bool moustache = false;  // a moustache (the vendor)
  float sleeveEnd = 0.0f;  // sleeve length as a share of the upper arm .. forearm (0..2)
  // The passers-by's clothes and faces (all off for the player and vendor).
  float skirtHem = 0.0f;   // a lungi, skirt or sari from the waist down to this height, m (0: none)
  bool drape = false;      // a sari's end across the chest from the left shoulder
  bool headCover = false;  // the sari's end or a dupatta over the hair (in the drape's slot)
  bool dupatta = false;    // a scarf round the shoulders (extra)
  bool gamchha = false;    // a towel over the right shoulder (extra)
  bool cap = false;        // a round cap (extra)
  bool bag = false;        // a school bag on the back (extra)
  bool bun = false;        // hair gathered at the back of the head
  bool face = false;       // brows and lips; the moustache in its own slot
  float slim = 1.0f;       // width of the torso against the default
  bool lean = false;       // fewer sides round every tube and ellipsoid
};

void BuildBody(Model& model, const Proportions& p, const Outfit& o, const std::string& meshName = "Body") {
  BodyBuilder bb(model, kPeopleSlots);
  // Lean bodies (the passers-by, many on screen at once) go round in half
  // the sides for their limbs and clothes, two thirds for heads and hands.
  auto fewer = [&](int n) { return o.lean ? std::max(5, n * 2 / 3) : n; };
  auto tube = [&](int m, const std::vector<Ring>& rings, int sides = 10) {
    bb.Tube(m, rings, o.lean ? std::max(5, sides / 2) : sides);
  };
  auto ellipsoid = [&](int m, Vec3 c, Vec3 r, HB bone, int rows = 7, int cols = 12, float cutY = -1e9f,
                       HB lower = HB::Count, float lowerWeight = 0.0f) {
    bb.Ellipsoid(m, c, r, bone, fewer(rows), fewer(cols), cutY, lower, lowerWeight);
  };
  const float hy = p.hipsY;
  const float bel = p.belly;
  // Trousers: seat and legs. The waistband stays inside the shirt all round
  // (it showed through as a dark bar across the lower back).
  tube(kBottom, {{{0, hy + 0.04f, 0.0f}, 0.15f, 0.09f + bel * 0.5f, HB::Hips},
                    {{0, hy - 0.04f, -0.005f}, 0.165f, 0.105f + bel * 0.3f, HB::Hips},
                    {{0, hy - 0.10f, -0.01f}, 0.15f, 0.10f, HB::Hips}}, 12);
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? -1.0f : 1.0f;
    auto R = [&](HB left) { return side == 0 ? left : Mirror(left); };
    const float x = s * p.legOffsetX;
    const float hip = hy - 0.05f, knee = hip - p.thigh, ankle = knee - p.shin;
    tube(kBottom, {{{x * 0.85f, hip + 0.02f, 0}, 0.078f, 0.085f, R(HB::LeftUpperLeg), HB::Hips, 0.4f},
                      {{x, hip - 0.12f, 0.005f}, 0.078f, 0.082f, R(HB::LeftUpperLeg)},
                      {{x, knee + 0.06f, 0.005f}, 0.062f, 0.065f, R(HB::LeftUpperLeg)},
                      {{x, knee, 0.01f}, 0.058f, 0.06f, R(HB::LeftUpperLeg), R(HB::LeftLowerLeg), 0.5f},
                      {{x, knee - 0.12f, 0}, 0.055f, 0.058f, R(HB::LeftLowerLeg)},
                      {{x, ankle + 0.07f, -0.005f}, 0.05f, 0.052f, R(HB::LeftLowerLeg)},
                      {{x, ankle + 0.03f, -0.005f}, 0.052f, 0.054f, R(HB::LeftLowerLeg), R(HB::LeftFoot), 0.3f}}, 10);
    // Bare foot in a sandal: foot, sole and strap.
    tube(kSkin, {{{x, ankle + 0.05f, -0.01f}, 0.032f, 0.034f, R(HB::LeftFoot), R(HB::LeftLowerLeg), 0.3f},
                    {{x, ankle, -0.005f}, 0.036f, 0.04f, R(HB::LeftFoot)}}, 8);
    bb.Box(kSkin, {x, 0.035f, 0.045f}, {0.042f, 0.028f, 0.105f}, R(HB::LeftFoot), R(HB::LeftToes), 1.05f);
    bb.Box(kSandal, {x, 0.007f, 0.045f}, {0.05f, 0.008f, 0.125f}, R(HB::LeftFoot), R(HB::LeftToes));
    bb.Box(kSandal, {x, 0.05f, 0.085f}, {0.046f, 0.012f, 0.022f}, R(HB::LeftFoot), R(HB::LeftToes));
  }
  // The top: a shirt to the hips, or a kurta to mid thigh.
  std::vector<Ring> torso;
  if (o.kurta) {
    torso.push_back({{0, hy - 0.30f, 0.0f}, 0.21f, 0.15f + bel * 0.5f, HB::Hips});
    torso.push_back({{0, hy - 0.14f, 0.0f}, 0.19f, 0.13f + bel * 0.6f, HB::Hips});
  } else {
    torso.push_back({{0, hy - 0.10f, 0.0f}, 0.185f, 0.122f, HB::Hips});
  }
  torso.push_back({{0, hy + 0.0f, 0.0f}, 0.168f, 0.108f + bel * 0.8f, HB::Hips});
  torso.push_back({{0, hy + 0.10f, 0.005f}, 0.158f, 0.102f + bel, HB::Spine, HB::Hips, 0.3f});
  torso.push_back({{0, hy + 0.23f, 0.01f}, 0.166f, 0.11f + bel * 0.7f, HB::Chest, HB::Spine, 0.3f});
  torso.push_back({{0, hy + 0.35f, 0.01f}, 0.182f, 0.115f + bel * 0.3f, HB::UpperChest, HB::Chest, 0.3f});
  torso.push_back({{0, 1.42f, 0.0f}, 0.17f, 0.10f, HB::UpperChest});
  torso.push_back({{0, 1.46f, 0.0f}, 0.07f, 0.06f, HB::UpperChest, HB::Neck, 0.3f});
  for (Ring& r : torso) r.rx *= o.slim;
  tube(kTop, torso, 12);
  // A lungi, skirt or sari: a wide wrap from the waist, following the hips
  // and, lower down, partly the thighs, so the legs' swing reads through it.
  if (o.skirtHem > 0.0f) {
    const int wrap = o.drape ? kExtra : kBottom;
    std::vector<Ring> skirt = {{{0, hy + 0.06f, 0.0f}, 0.172f * o.slim, 0.118f + bel, HB::Hips},
                               {{0, hy - 0.10f, 0.0f}, 0.19f, 0.135f + bel * 0.5f, HB::Hips}};
    const float span = hy - 0.10f - o.skirtHem;
    for (int k = 1; k <= 3; ++k) {
      const float f = static_cast<float>(k) / 3.0f;
      skirt.push_back({{0, hy - 0.10f - span * f, 0.01f * f}, 0.19f + 0.02f * f, 0.14f + 0.04f * f, HB::Hips});
    }
    tube(wrap, skirt, 14);
  }
  if (o.drape)  // the sari's end from the left shoulder across to the right hip
    bb.Box(kExtra, {0.02f, hy + 0.25f, 0.0f}, {0.07f, 0.25f, 0.125f + bel}, HB::Chest, HB::Count, 1.3f);
  if (o.dupatta)
    tube(kExtra, {{{0, 1.40f, -0.01f}, 0.15f, 0.105f, HB::UpperChest},
                     {{0, 1.33f, 0.01f}, 0.19f, 0.125f, HB::UpperChest},
                     {{0, 1.24f, 0.03f}, 0.19f, 0.13f, HB::Chest}}, 12);
  if (o.gamchha) bb.Box(kExtra, {0.14f, 1.30f, 0.0f}, {0.045f, 0.16f, 0.115f}, HB::UpperChest);
  if (o.bag) bb.Box(kExtra, {0, hy + 0.28f, -0.15f}, {0.13f, 0.16f, 0.05f}, HB::Chest);
  // Neck and head.
  tube(kSkin, {{{0, 1.42f, 0.0f}, 0.05f, 0.05f, HB::UpperChest, HB::Neck, 0.5f},
                  {{0, 1.50f, 0.005f}, 0.048f, 0.05f, HB::Neck},
                  {{0, 1.56f, 0.01f}, 0.05f, 0.052f, HB::Head, HB::Neck, 0.3f}}, 8);
  ellipsoid(kSkin, {0, 1.60f, 0.012f}, {0.093f, 0.115f, 0.105f}, HB::Head, 8, 12);
  ellipsoid(kHair, {0, 1.648f, -0.012f}, {0.099f, 0.09f, 0.104f}, HB::Head, 6, 12, 1.57f);
  bb.Box(kSkin, {0, 1.59f, 0.114f}, {0.013f, 0.022f, 0.014f}, HB::Head, HB::Count, 1.3f);       // nose
  bb.Box(kSkin, {-0.094f, 1.60f, 0.0f}, {0.008f, 0.022f, 0.014f}, HB::Head);                    // ears
  bb.Box(kSkin, {0.094f, 1.60f, 0.0f}, {0.008f, 0.022f, 0.014f}, HB::Head);
  bb.Box(kEyes, {-0.033f, 1.612f, 0.1f}, {0.011f, 0.0065f, 0.006f}, HB::Head);
  bb.Box(kEyes, {0.033f, 1.612f, 0.1f}, {0.011f, 0.0065f, 0.006f}, HB::Head);
  if (o.moustache)
    bb.Box(o.face ? kMoustache : kHair, {0, 1.562f, 0.108f}, {0.03f, 0.007f, 0.008f}, HB::Head, HB::Count, 1.2f);
  // A face that reads at 3 m: brows and a mouth (in the eyes' dark unless
  // the body has a lips slot of its own).
  bb.Box(kHair, {-0.034f, 1.632f, 0.099f}, {0.016f, 0.0045f, 0.006f}, HB::Head);  // brows
  bb.Box(kHair, {0.034f, 1.632f, 0.099f}, {0.016f, 0.0045f, 0.006f}, HB::Head);
  bb.Box(o.face ? kLips : kEyes, {0, 1.547f, 0.103f}, {0.02f, o.face ? 0.0055f : 0.0035f, 0.006f}, HB::Head);
  if (o.bun) ellipsoid(kHair, {0, 1.60f, -0.105f}, {0.045f, 0.04f, 0.035f}, HB::Head, 4, 8);
  if (o.headCover)
    ellipsoid(kExtra, {0, 1.635f, -0.03f}, {0.108f, 0.105f, 0.118f}, HB::Head, 6, 12, 1.53f, HB::Neck, 0.2f);
  if (o.cap) tube(kExtra, {{{0, 1.69f, -0.01f}, 0.096f, 0.1f, HB::Head}, {{0, 1.735f, -0.01f}, 0.09f, 0.095f, HB::Head}}, 12);
  // Arms: sleeve, then skin to the wrist, then the hand.
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? -1.0f : 1.0f;
    auto R = [&](HB left) { return side == 0 ? left : Mirror(left); };
    const float x = s * p.shoulderX, top = 1.41f, elbow = top - p.upperArm, wrist = elbow - p.forearm;
    ellipsoid(kTop, {s * (p.shoulderX - 0.03f), top - 0.01f, 0}, {0.07f, 0.06f, 0.065f}, R(HB::LeftUpperArm), 5, 10,
                 -1e9f, R(HB::LeftShoulder), 0.0f);
    const float sleeveY = o.sleeveEnd <= 1.0f ? top - p.upperArm * o.sleeveEnd : elbow - p.forearm * (o.sleeveEnd - 1.0f);
    const HB sleeveBone = o.sleeveEnd <= 1.0f ? R(HB::LeftUpperArm) : R(HB::LeftLowerArm);
    tube(kTop, {{{x, top + 0.02f, 0}, 0.058f, 0.058f, R(HB::LeftUpperArm), R(HB::LeftShoulder), 0.3f},
                   {{x, sleeveY + 0.02f, 0}, 0.056f, 0.056f, sleeveBone},
                   {{x, sleeveY, 0}, 0.056f, 0.056f, sleeveBone}}, 10);
    tube(kSkin, {{{x, sleeveY + 0.04f, 0}, 0.042f, 0.042f, sleeveBone},
                    {{x, elbow + 0.05f, 0}, 0.04f, 0.04f, R(HB::LeftUpperArm)},
                    {{x, elbow, 0}, 0.037f, 0.037f, R(HB::LeftUpperArm), R(HB::LeftLowerArm), 0.5f},
                    {{x, elbow - 0.08f, 0.003f}, 0.037f, 0.035f, R(HB::LeftLowerArm)},
                    {{x, wrist + 0.01f, 0}, 0.027f, 0.03f, R(HB::LeftLowerArm), R(HB::LeftHand), 0.4f}}, 8);
    ellipsoid(kSkin, {x, wrist - 0.065f, 0.008f}, {0.022f, 0.068f, 0.042f}, R(HB::LeftHand), 5, 8, -1e9f,
                 R(HB::LeftMiddleProximal), 0.8f);
    ellipsoid(kSkin, {x - s * 0.006f, wrist - 0.04f, 0.045f}, {0.014f, 0.035f, 0.014f}, R(HB::LeftHand), 4, 6);  // thumb
    // Four fingers past the palm, following the fingers' bone, so a hand
    // round a cup reads as one (the passers-by's lean hands keep the mitten).
    if (!o.lean)
      for (int f = 0; f < 4; ++f) {
        const float z = 0.032f - 0.016f * static_cast<float>(f);
        const float len = f == 0 || f == 3 ? 0.026f : 0.031f;
        bb.Box(kSkin, {x + s * 0.002f, wrist - 0.118f - len, z + 0.006f}, {0.0085f, len, 0.0068f}, R(HB::LeftMiddleProximal));
      }
  }
  bb.Finish(meshName);
}

bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  // Rows are packed at w * 4 bytes, so rgba must hold w * h * 4; the call returns 0 on failure.
  if (!stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) {
    Log::Error("Character generator: cannot write '" + path + "'");
    return false;
  }
  return true;
}

// Soft greyish-white cloth and skin textures the vendor's tint multiplies.
std::vector<uint8_t> Weave(int size, int kind) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  // A fixed seed per kind makes every run give the same pixels.
  uint32_t state = 12345u + static_cast<uint32_t>(kind) * 977u;
  auto noise = [&]() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so bits 8 to 23 are used, scaled to 0..1.
    return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float v = 0.9f + 0.06f * (noise() - 0.5f);
      // Both tests can hit one pixel: 0.87 at the darkest noise, less 0.05 and 0.04, gives 0.78,
      // stored as 199.
      if (kind == 0) v -= ((x + y) % 4 == 0 ? 0.05f : 0.0f) + ((x % 16) < 1 ? 0.04f : 0.0f);  // cotton twill, seams
      if (kind == 1) v -= ((x / 2 + y) % 3 == 0 ? 0.07f : 0.0f);                              // denser trouser weave
      if (kind == 2) v = 0.93f + 0.04f * (noise() - 0.5f);                                    // skin: nearly even
      const uint8_t c = static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f);
      uint8_t* p = px.data() + (static_cast<size_t>(y) * size + x) * 4;
      p[0] = c;
      p[1] = c;
      p[2] = c;
      p[3] = 255;
    }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavro-character-gen OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);

  // The player: a young man in a light shirt with sleeves rolled above the
  // elbow, dark trousers and sandals.
  {
    Model m;
    m.name = "Player";
    Proportions p;
    BuildSkeleton(m, p);
    m.materialData = {Mat("shirt_top", 0.86f, 0.88f, 0.84f), Mat("trousers_bottom", 0.16f, 0.17f, 0.21f),
                      Mat("skin_body", 0.69f, 0.49f, 0.36f, 0.7f), Mat("hair", 0.07f, 0.06f, 0.05f, 0.6f),
                      Mat("sandal", 0.30f, 0.19f, 0.11f), Mat("eyes", 0.05f, 0.04f, 0.04f, 0.3f)};
    Outfit o;
    o.sleeveEnd = 0.75f;
    BuildBody(m, p, o);
    AddPlayerAnimation(m);
    if (!m.Save((out / "player.gltf").string())) return 1;
  }
  // The chaiwala: cream kurta, brown trousers, greying hair and a moustache.
  {
    Model m;
    m.name = "Chaiwala";
    Proportions p;
    p.belly = 0.025f;
    p.legOffsetX = 0.095f;
    BuildSkeleton(m, p);
    m.materialData = {Mat("kurta_top", 0.92f, 0.89f, 0.78f), Mat("trousers_bottom", 0.36f, 0.25f, 0.17f),
                      Mat("skin_body", 0.58f, 0.41f, 0.30f, 0.7f), Mat("hair", 0.24f, 0.23f, 0.22f, 0.6f),
                      Mat("sandal", 0.22f, 0.14f, 0.09f), Mat("eyes", 0.05f, 0.04f, 0.04f, 0.3f)};
    Outfit o;
    o.kurta = true;
    o.moustache = true;
    o.sleeveEnd = 1.25f;
    BuildBody(m, p, o);
    AddVendorAnimation(m);
    if (!m.Save((out / "vendor.gltf").string())) return 1;
  }
  // The passers-by: one skeleton and clip set, one body per way of dressing
  // (the game picks one per person, colours its slots and scales it to the
  // person's height and build). Slot colours here are only placeholders.
  {
    Model m;
    m.name = "People";
    Proportions p;
    BuildSkeleton(m, p);
    m.materialData = {Mat("top", 0.8f, 0.8f, 0.8f),    Mat("bottom", 0.3f, 0.3f, 0.3f), Mat("skin", 0.6f, 0.45f, 0.35f),
                      Mat("hair", 0.07f, 0.06f, 0.05f), Mat("sandal", 0.3f, 0.2f, 0.1f), Mat("eyes", 0.05f, 0.04f, 0.04f),
                      Mat("extra", 0.7f, 0.2f, 0.2f),   Mat("moustache", 0.07f, 0.06f, 0.05f), Mat("lips", 0.45f, 0.25f, 0.22f)};
    Outfit shirt;
    shirt.lean = true;
    shirt.face = true;
    shirt.moustache = true;
    shirt.sleeveEnd = 0.8f;
    BuildBody(m, p, shirt, "Shirt");
    Outfit kurta = shirt;
    kurta.kurta = true;
    kurta.sleeveEnd = 1.8f;
    BuildBody(m, p, kurta, "Kurta");
    Outfit lungi = shirt;
    lungi.skirtHem = 0.12f;
    lungi.gamchha = true;
    lungi.sleeveEnd = 0.55f;
    BuildBody(m, p, lungi, "Lungi");
    Outfit cap = kurta;
    cap.cap = true;
    BuildBody(m, p, cap, "KurtaCap");
    Outfit sari;
    sari.lean = true;
    sari.face = true;
    sari.skirtHem = 0.03f;
    sari.drape = true;
    sari.headCover = true;
    sari.bun = true;
    sari.sleeveEnd = 0.45f;
    sari.slim = 0.9f;
    BuildBody(m, p, sari, "Sari");
    Outfit salwar;
    salwar.lean = true;
    salwar.face = true;
    salwar.kurta = true;
    salwar.dupatta = true;
    salwar.bun = true;
    salwar.sleeveEnd = 1.5f;
    salwar.slim = 0.9f;
    BuildBody(m, p, salwar, "Salwar");
    Outfit uniform;
    uniform.lean = true;
    uniform.face = true;
    uniform.bag = true;
    uniform.sleeveEnd = 0.6f;
    BuildBody(m, p, uniform, "Uniform");
    AddPeopleAnimation(m);
    if (!m.Save((out / "people.gltf").string())) return 1;
  }
  const int size = 64;
  if (!WritePng((out / "vendor_top.png").string(), size, size, Weave(size, 0)) ||
      !WritePng((out / "vendor_bottom.png").string(), size, size, Weave(size, 1)) ||
      !WritePng((out / "vendor_body.png").string(), size, size, Weave(size, 2)))
    return 1;
  return 0;
}
