/*
 * Builds a fixed street scene in code, renders it to a PNG and logs what the last frame cost. The
 * two texture functions fill RGBA bytes for the ground and leaf materials, and Prop turns a mesh,
 * a material and a placement into a scene object. RunDemo installs the renderer, seeds the random
 * generator, then registers and loads BuildDemoScene, so textures and materials are created with
 * the renderer already up. After that it steps, captures, reads the statistics and tears down, in
 * that order.
 */
#include "tools/render_demo/demo_scene.h"

#include <cstdint>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "engine/render/stats.h"

namespace eng::demo {
namespace {

// Packed dusty earth: two tones in a blotchy pattern, one repeat per metre.
TexturePtr GroundTexture() {
  const int n = 128;
  std::vector<uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The first sample makes the large blotches and the second, about four times finer, adds
      // grain. The weights 0.6 and 0.4 sum to 1, so v keeps the range of the noise itself.
      float v = PerlinNoise(x * 0.09f, y * 0.09f) * 0.6f + PerlinNoise(x * 0.37f + 11.0f, y * 0.37f) * 0.4f;
      // Brightness swings around 0.85: v = 0.5 gives k = 0.85, so red is 0.70 * 0.85 = 0.595,
      // stored as 151. All three colour channels share k, which leaves the hue alone.
      float k = 0.85f + 0.45f * (v - 0.5f);
      uint8_t* p = &px[(y * n + x) * 4];
      p[0] = static_cast<uint8_t>(Clamp01(0.70f * k) * 255);
      p[1] = static_cast<uint8_t>(Clamp01(0.60f * k) * 255);
      p[2] = static_cast<uint8_t>(Clamp01(0.46f * k) * 255);
      p[3] = 255;
    }
  return Texture::FromPixels(n, n, std::move(px), true, "ground");
}

// A leaf-like cut-out: an opaque disc with soft green veins, clear outside.
TexturePtr CutoutTexture() {
  const int n = 64;
  std::vector<uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The half-pixel shift measures from pixel centres and keeps the disc symmetric: columns 0
      // and 63 give dx = -0.492 and +0.492.
      float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
      float r = fm::Sqrt(dx * dx + dy * dy);
      uint8_t* p = &px[(y * n + x) * 4];
      // One vein is upright, two pixels wide (columns 31 and 32). The other is diagonal, where x
      // and y differ by at most 1, since 1/64 = 0.016 passes and 2/64 = 0.031 does not.
      bool vein = std::abs(dx) < 0.02f || std::abs(dx - dy) < 0.02f;
      p[0] = vein ? 160 : 90;
      p[1] = vein ? 190 : 150;
      p[2] = 60;
      // The disc reaches about 29 of the 32 pixels to each side, so the border is clear. Clear
      // pixels still carry leaf colours, so filtering across the edge blends towards green, not
      // black.
      p[3] = r < 0.45f ? 255 : 0;
    }
  auto t = Texture::FromPixels(n, n, std::move(px), true, "leaf");
  t->wrap = TextureWrap::Clamp;
  return t;
}

// The mesh and material pointers arrive by value and are moved on, so a caller can pass the same
// material to many props. A null parent is used for objects that stay out of the "Static" group.
SceneObject* Prop(const char* name, SceneObject* parent, MeshPtr mesh, MaterialPtr mat, Vec3 pos, Vec3 scale,
                  Vec3 euler = Vec3(0.0f)) {
  SceneObject* o = SceneObject::Create(name, parent);
  o->transform().SetLocalPosition(pos);
  o->transform().SetLocalEulerAngles(euler);
  o->transform().SetLocalScale(scale);
  o->AddComponent<MeshFilter>(std::move(mesh));
  o->AddComponent<MeshRenderer>(std::move(mat));
  return o;
}

}  // namespace

void BuildDemoScene(const DemoOptions& options) {
  RenderSettings::Reset();
  SceneObject* sunObj = SceneObject::Create("Sun");
  sunObj->transform().SetEulerAngles(Vec3(50.0f, 45.0f, 0.0f));  // high in the south-west
  Light* sun = sunObj->AddComponent<Light>();
  sun->type = LightType::Directional;
  sun->color = Color(1.0f, 0.94f, 0.84f, 1.0f);
  sun->intensity = 1.25f;
  sun->shadows = true;
  RenderSettings::sun = sun;
  // Comes after the sun is fully set up and assigned, so the refresh sees its final direction,
  // colour and intensity.
  RenderSettings::RefreshEnvironment();

  auto ground = Material::Create("ground");
  ground->baseMap = GroundTexture();
  ground->textureScale = Vec2(200.0f);
  auto plaster = Material::Create("plaster pink", Color(0.93f, 0.72f, 0.70f, 1));
  auto plasterBlue = Material::Create("plaster blue", Color(0.62f, 0.78f, 0.88f, 1));
  auto brick = Material::Create("brick", Color(0.72f, 0.36f, 0.24f, 1));
  auto tarp = Material::Create("tarp blue", Color(0.10f, 0.35f, 0.85f, 1));
  tarp->smoothness = 0.6f;
  auto concrete = Material::Create("concrete", Color(0.62f, 0.62f, 0.60f, 1));
  auto led = Material::Create("led", Color(0.1f, 0.1f, 0.1f, 1));
  led->emissionColor = Color(1.0f, 0.2f, 0.1f, 1);
  auto leaf = Material::Create("leaf cutout", Color(1.0f));
  leaf->baseMap = CutoutTexture();
  // Alpha cuts pixels out here instead of blending them, so the leaf does not need the Transparent
  // surface that the glass uses.
  leaf->alphaClip = true;
  leaf->doubleSided = true;
  auto glass = Material::Create("glass", Color(0.6f, 0.8f, 0.9f, 0.35f));
  glass->surface = SurfaceType::Transparent;
  glass->smoothness = 0.9f;
  auto wire = Material::Create("wire", Color(0.05f, 0.05f, 0.05f, 1));
  auto water = Material::Create("water particle", Color(0.75f, 0.85f, 0.95f, 0.55f));
  water->surface = SurfaceType::Transparent;

  SceneObject* statics = SceneObject::Create("Static");
  Prop("Ground", statics, Shapes::Quad(), ground, Vec3(0, 0, 0), Vec3(400, 400, 1), Vec3(90, 0, 0));
  // A row of houses on both sides of a lane running north.
  for (int i = 0; i < 8; ++i) {
    float z = 6.0f + i * 9.0f;
    MaterialPtr m = i % 2 ? plaster : plasterBlue;
    // Centre height is half the house height, so the base stays at y = 0: for i = 2 the height is
    // 7.4 and the centre 3.7. Keep the two expressions in step. A depth of 7.5 on a spacing of 9
    // leaves gaps of 1.5.
    Prop("HouseW", statics, Shapes::Cube(), m, Vec3(-7.5f, 2.5f + (i % 3) * 0.6f, z), Vec3(6, 5 + (i % 3) * 1.2f, 7.5f));
    Prop("HouseE", statics, Shapes::Cube(), i % 3 ? plaster : brick, Vec3(7.5f, 2.0f + (i % 2), z),
         Vec3(6, 4 + (i % 2) * 2.0f, 7.5f));
  }
  Prop("Wall", statics, Shapes::Cube(), brick, Vec3(0, 0.6f, 3.0f), Vec3(3.0f, 1.2f, 0.3f), Vec3(0, 20, 0));
  for (int i = 0; i < 4; ++i)
    Prop("Post", statics, Shapes::Cylinder(), concrete, Vec3(-3.0f + i * 2.0f, 1.0f, 12.0f), Vec3(0.3f, 1.0f, 0.3f));
  Prop("Tank", statics, Shapes::Cylinder(), tarp, Vec3(3.0f, 0.7f, 8.0f), Vec3(1.4f, 0.7f, 1.4f));
  Prop("Ball", statics, Shapes::Sphere(), plasterBlue, Vec3(1.5f, 0.5f, 5.0f), Vec3(1.0f));
  // The west house fronts lie at x = -7.5 + 3 = -4.5, so this 0.1 thick strip sits flush on the
  // first one, reaching out to -4.4.
  Prop("LedStrip", statics, Shapes::Cube(), led, Vec3(-4.45f, 3.0f, 6.0f), Vec3(0.1f, 0.12f, 5.0f));
  // Has to follow the last Prop under "Static", so that every still object exists when the group
  // is merged.
  if (options.batch) StaticBatching::Combine(statics);

  // Things that stay separate: a crate turned on its corner, the cut-out, glass, a wire.
  Prop("Crate", nullptr, Shapes::Cube(), tarp, Vec3(-1.5f, 0.6f, 7.0f), Vec3(1.2f), Vec3(0, 30, 0));
  Prop("Leaf", nullptr, Shapes::Quad(), leaf, Vec3(0.0f, 1.6f, 9.5f), Vec3(1.6f), Vec3(0, 160, 0));
  Prop("Glass", nullptr, Shapes::Quad(), glass, Vec3(2.2f, 1.4f, 4.2f), Vec3(1.6f, 1.2f, 1), Vec3(0, -25, 0));
  SceneObject* wireObj = SceneObject::Create("Wire");
  auto* line = wireObj->AddComponent<LineRenderer>();
  line->SetMaterial(wire);
  line->SetWidth(0.05f);
  for (int i = 0; i <= 16; ++i) {
    float t = i / 16.0f;
    // A parabola between the house fronts at x = -4.5 and 4.5. The ends hang at 4.6; at t = 0.5
    // the drop is 1.2 * 0.25 * 4 * 0.5 = 0.6, so the middle is at 4.0.
    line->positions.push_back(Vec3(-4.5f + 9.0f * t, 4.6f - 1.2f * t * (1 - t) * 4 * 0.5f, 14.0f));
  }

  // A warm lamp in the lane.
  SceneObject* lamp = SceneObject::Create("Lamp");
  lamp->transform().SetPosition(Vec3(-3.5f, 2.4f, 10.5f));
  Light* point = lamp->AddComponent<Light>();
  point->type = LightType::Point;
  point->color = Color(1.0f, 0.55f, 0.25f, 1);
  point->intensity = 3.0f;
  point->range = 6.0f;

  // A water stream from a spout, falling under gravity.
  SceneObject* spout = SceneObject::Create("Stream");
  spout->transform().SetPosition(Vec3(2.5f, 1.5f, 6.5f));
  spout->transform().SetEulerAngles(Vec3(30.0f, -90.0f, 0.0f));
  auto* ps = spout->AddComponent<ParticleSystem>();
  ps->SetMaterial(water);
  ps->worldSpace = true;
  ps->maxParticles = 600;
  // With lifetimes up to 0.8 s, about 120 * 0.8 = 96 particles are alive at most, well under the
  // cap of 600. The default 45 steps cover 1.5 s, enough for the stream to reach a steady state.
  ps->emissionRate = 120.0f;
  ps->shape = ParticleShape::Cone;
  ps->angle = 4.0f;
  ps->radius = 0.03f;
  ps->startSpeed = {2.0f, 2.4f};
  ps->startSize = {0.04f, 0.07f};
  ps->startLifetime = {0.6f, 0.8f};
  ps->gravityModifier = 1.0f;
  ps->renderMode = ParticleRenderMode::StretchedBillboard;
  ps->lengthScale = 1.0f;
  ps->velocityScale = 0.05f;

  SceneObject* camObj = SceneObject::Create("Camera");
  if (options.lookAtSun) {
    // From the north end of the lane, back towards the low houses and the sun.
    camObj->transform().SetPosition(Vec3(0.5f, 1.6f, 60.0f));
    // The sunlight travels at yaw 45, so the sun itself stands at yaw 225, 50 degrees up. This
    // view, at yaw 200 and 30 degrees up, keeps it off centre.
    camObj->transform().SetEulerAngles(Vec3(-30.0f, 200.0f, 0.0f));
  } else {
    camObj->transform().SetPosition(Vec3(1.5f, 3.2f, -6.0f));
    camObj->transform().LookAt(Vec3(0.0f, 1.2f, 12.0f));
  }
  Camera* cam = camObj->AddComponent<Camera>();
  cam->fieldOfView = 55.0f;
  cam->farClipPlane = 800.0f;
}

int RunDemo(const std::string& outPng, const RenderConfig& config, const DemoOptions& options) {
  Engine::SetMode(config.mode);
  if (!Render::Install(config)) return 1;
  Log::Info("[RenderDemo] " + Render::describe() + ", " + std::to_string(Render::msaaSamples()) + "x MSAA");
  // The fixed seed precedes the scene load and the steps, so random draws start from the same
  // state on each run.
  Random::Reset(1234);
  // The builder holds options by reference, so it must run while this call is still active, as the
  // load below does.
  SceneManager::Register("RenderDemo", [&](Scene&) { BuildDemoScene(options); });
  SceneManager::LoadNow("RenderDemo");
  for (int i = 0; i < options.frames; ++i) Engine::Step(1.0f / 30.0f);
  // The result is kept instead of returned at once, so the scene is cleared and the renderer shut
  // down even when the capture fails.
  bool ok = Screen::Capture(outPng);
  const RenderStats& s = RenderStats::lastFrame();
  Log::Info("[RenderDemo] " + std::to_string(s.drawCalls) + " draw calls, " + std::to_string(s.triangles) +
            " triangles, " + std::to_string(s.batches) + " batches");
  SceneManager::Current().Clear();
  Render::Shutdown();
  if (!ok) return 1;
  Log::Info("[RenderDemo] wrote " + outPng);
  return 0;
}

}  // namespace eng::demo
