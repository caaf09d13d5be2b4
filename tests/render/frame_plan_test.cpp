// The frame builder with no GL context: what each pass of a camera's frame
// draws, in which order.
#include <gtest/gtest.h>

#include <bit>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/frame_builder.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

using render_internal::CameraPlan;
using render_internal::DrawItem;
using render_internal::PlanCamera;

class FramePlan : public test::EngineTest {
protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    RenderSettings::Reset();
    RenderSettings::fog = false;
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    RenderSettings::Reset();
  }
  static MeshRenderer* Box(Vec3 pos, MaterialPtr m, MeshPtr mesh = Shapes::Cube()) {
    SceneObject* o = SceneObject::Create("Box");
    o->transform().SetPosition(pos);
    o->AddComponent<MeshFilter>(std::move(mesh));
    return o->AddComponent<MeshRenderer>(std::move(m));
  }
  // A camera at the origin looking north (+z).
  Camera* cam = nullptr;
  void Scene(const std::function<void()>& build) {
    LoadScene("Plan", [&](eng::Scene&) {
      cam = SceneObject::Create("Camera")->AddComponent<Camera>();
      build();
    });
    render_internal::MaintainBatches();  // the batches of earlier scenes go (as when a frame is drawn)
  }
  CameraPlan Plan() {
    CameraPlan p;
    PlanCamera(*cam, 2048, p);
    return p;
  }
};

TEST_F(FramePlan, CullsWhatTheViewCannotSeeAndSortsTransparentBackToFront) {
  auto stone = Material::Create("stone");
  auto glass = Material::Create("glass");
  glass->surface = SurfaceType::Transparent;
  MeshRenderer *ahead = nullptr, *near = nullptr, *far = nullptr;
  Scene([&] {
    ahead = Box({0, 0, 10}, stone);
    Box({0, 0, -10}, stone);   // behind the camera
    Box({60, 0, 10}, stone);   // far off to the side
    near = Box({0, 0, 5}, glass);
    far = Box({0, 0, 15}, glass);
  });
  CameraPlan p = Plan();
  ASSERT_EQ(p.opaque.size(), 1u);
  EXPECT_EQ(p.opaque[0].bounds.center, ahead->worldBounds().center);
  ASSERT_EQ(p.transparent.size(), 2u);
  EXPECT_EQ(p.transparent[0].bounds.center, far->worldBounds().center);
  EXPECT_EQ(p.transparent[1].bounds.center, near->worldBounds().center);
  // The built-in sun casts: the box ahead throws its shadow into the view,
  // transparent things never cast.
  EXPECT_TRUE(p.shadowPass);
  ASSERT_EQ(p.casters.size(), 1u);
  EXPECT_EQ(p.casters[0].material, stone.get());
  cam->renderShadows = false;
  EXPECT_FALSE(Plan().shadowPass);
}

// Every side of the view culls: what lies past the far plane, behind the
// near one, or beyond the left, right, top or bottom is not drawn.
TEST_F(FramePlan, EachPlaneOfTheViewCulls) {
  struct Case {
    const char* what;
    Vec3 at;
    bool drawn;
  };
  const Case cases[] = {
      {"ahead", {0, 0, 50}, true},          {"short of the far plane", {0, 0, 95}, true},
      {"past the far plane", {0, 0, 110}, false}, {"behind", {0, 0, -5}, false},
      {"left", {-80, 0, 50}, false},        {"right", {80, 0, 50}, false},
      {"above", {0, 80, 50}, false},        {"below", {0, -80, 50}, false},
  };
  std::vector<MeshRenderer*> boxes;
  Scene([&] {
    for (const Case& c : cases) boxes.push_back(Box(c.at, Material::Create(c.what)));
  });
  cam->farClipPlane = 100;
  cam->renderShadows = false;
  const CameraPlan p = Plan();
  for (size_t i = 0; i < boxes.size(); ++i) {
    bool drawn = false;
    for (const DrawItem& it : p.opaque) drawn = drawn || it.bounds.center == boxes[i]->worldBounds().center;
    EXPECT_EQ(drawn, cases[i].drawn) << cases[i].what;
  }
}

// Fog past its end hides what stands in front of a sky of the fog's own
// colour, but not in front of the sun's glow, which shows through the haze:
// a box near the sun's direction (not on its disc) stays drawn.
TEST_F(FramePlan, FogHidesWhatOnlyFogWouldShowButNotTheSunsGlow) {
  struct Case {
    const char* where;
    float sunYaw;  // degrees from the box's direction (north) to the sun's
    bool drawn;
  };
  const Case cases[] = {
      {"sun behind the camera", 180.0f, false},
      {"sun off to the side", 90.0f, false},
      {"sun 40 degrees beside the box: its glow too faint through the haze", 40.0f, false},
      {"sun 15 degrees beside the box", 15.0f, true},
      {"sun 5 degrees beside the box", 5.0f, true},
  };
  RenderSettings::fog = true;
  RenderSettings::fogEndDistance = 100.0f;
  // A sky of the fog's colour everywhere: only the glow differs from it.
  RenderSettings::skyZenithColor = RenderSettings::skyHorizonColor = RenderSettings::skyGroundColor =
      RenderSettings::fogColor;
  Light* sun = nullptr;
  MeshRenderer* box = nullptr;
  Scene([&] {
    box = Box({0, 0, 200}, Material::Create("far"));
    sun = SceneObject::Create("Sun")->AddComponent<Light>();
    sun->type = LightType::Directional;
  });
  cam->renderShadows = false;
  for (const Case& c : cases) {
    // The light shines from 5 degrees above the horizon at sunYaw towards the camera.
    sun->transform().SetRotation(Euler(5.0f, c.sunYaw + 180.0f, 0.0f));
    const CameraPlan p = Plan();
    const bool drawn = !p.opaque.empty() && p.opaque[0].bounds.center == box->worldBounds().center;
    EXPECT_EQ(drawn, c.drawn) << c.where;
  }
}

// Same-mesh draws of one material become one instanced draw with each one's
// colours, opaque ribbons one mesh, a different mesh draws on its own; a point
// light that reaches one of them joins the shared light set (it adds nothing
// where it cannot reach), while nine lights are more than one draw takes.
TEST_F(FramePlan, SameMeshDrawsShareAnInstancedCallAndRibbonsOneMesh) {
  auto led = Material::Create("led");
  auto wire = Material::Create("wire");
  std::vector<MeshRenderer*> leds;
  Scene([&] {
    for (int i = 0; i < 5; ++i) {
      leds.push_back(Box({-2.0f + i, 0, 10}, led));
      leds.back()->SetColorOverride("_BaseColor", Color(0.2f * i, 0.5f, 1.0f, 1.0f));
    }
    Box({0, 2, 10}, led, Shapes::Sphere());
    for (int i = 0; i < 3; ++i) {
      auto* line = SceneObject::Create("Wire")->AddComponent<LineRenderer>();
      line->SetPositions({{-3.0f, 3.0f + i, 12}, {3.0f, 3.0f + i, 12}});
      line->SetMaterial(wire);
    }
  });
  CameraPlan p = Plan();
  ASSERT_EQ(p.opaque.size(), 3u);  // the boxes, the sphere, the ribbons
  const DrawItem* boxes = nullptr;
  const DrawItem* ribbons = nullptr;
  for (const DrawItem& it : p.opaque) {
    if (it.instanceCount) boxes = &it;
    if (it.ribbon) ribbons = &it;
  }
  ASSERT_TRUE(boxes && ribbons);
  ASSERT_EQ(boxes->instanceCount, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    const render_internal::Instance& in = p.instances[boxes->instanceStart + i];
    EXPECT_EQ(Vec3(in.model[3]), leds[i]->transform().position());
    EXPECT_EQ(Vec3(in.baseColor), render_internal::ToLinear(Vec3(*leds[i]->baseColorOverride())));
  }
  EXPECT_EQ(ribbons->sub.indexCount, 3u * 6u);

  auto lamp = [](Vec3 at) {
    SceneObject* o = SceneObject::Create("Lamp");
    o->transform().SetPosition(at);
    Light* l = o->AddComponent<Light>();
    l->type = LightType::Point;
    l->range = 0.8f;
    return o;
  };
  lamp(Vec3(-3, 0, 10));  // reaches the first box only
  p = Plan();
  const DrawItem* lit = nullptr;
  for (const DrawItem& it : p.opaque)
    if (it.instanceCount) lit = &it;
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->instanceCount, 5u);
  EXPECT_EQ(p.lightSets[lit->lights].count, 1);
  for (int i = 0; i < 8; ++i) lamp(Vec3(2.9f + 0.01f * i, 0, 10));  // eight more at the last box
  p = Plan();
  int instanced = 0, single = 0;
  for (const DrawItem& it : p.opaque)
    if (it.material == led.get() && it.mesh == Shapes::Cube().get()) (it.instanceCount ? instanced : single) += 1;
  EXPECT_EQ(instanced, 1);  // the first four
  EXPECT_EQ(single, 1);     // the last, with its own eight
}

// A static batch keeps its whole triangle list where it was uploaded and
// draws the stretches of the members shown: one draw with everyone shown, two
// around a hidden member in the middle, none with all hidden, one again once
// they are back.

// Ribbons are kept from frame to frame for the lines that made them and go
// with their lines: a destroyed line's at once, and after a scene load none
// of the last scene's is held.
TEST_F(FramePlan, ALinesKeptRibbonsGoWithIt) {
  auto wire = Material::Create("wire");
  std::vector<LineRenderer*> lines;
  Scene([&] {
    for (int i = 0; i < 3; ++i) {
      lines.push_back(SceneObject::Create("Wire")->AddComponent<LineRenderer>());
      lines.back()->SetPositions({{-3.0f, 3.0f + i, 12}, {3.0f, 3.0f + i, 12}});
      lines.back()->SetMaterial(wire);
    }
  });
  Plan();
  EXPECT_EQ(render_internal::KeptRibbonMeshes(), 4u);  // three ribbons and the mesh merging them
  lines[0]->object().Destroy();
  Step();
  EXPECT_EQ(render_internal::KeptRibbonMeshes(), 2u);  // its ribbon and the merged mesh it was in
  Plan();
  EXPECT_EQ(render_internal::KeptRibbonMeshes(), 3u);
  Scene([] {});
  EXPECT_EQ(render_internal::KeptRibbonMeshes(), 0u);
}
TEST_F(FramePlan, BatchedChunkDrawsTheStretchesOfItsShownMembers) {
  auto stone = Material::Create("stone");
  SceneObject* root = nullptr;
  std::vector<MeshRenderer*> boxes;
  Scene([&] {
    root = SceneObject::Create("Static");
    for (int i = 0; i < 5; ++i) {
      boxes.push_back(Box({-2.0f + i, 0, 10}, stone));
      boxes.back()->object().SetParent(root);
    }
  });
  StaticBatching::Combine(root);
  auto stretches = [&] {
    render_internal::MaintainBatches();
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const DrawItem& it : Plan().opaque)
      if (it.batch) out.emplace_back(it.sub.indexStart, it.sub.indexCount);
    return out;
  };
  const uint32_t box = static_cast<uint32_t>(Shapes::Cube()->indices.size());
  using Stretches = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(stretches(), (Stretches{{0, 5 * box}}));
  boxes[2]->object().SetActive(false);
  EXPECT_EQ(stretches(), (Stretches{{0, 2 * box}, {3 * box, 2 * box}}));
  boxes[0]->object().SetActive(false);
  EXPECT_EQ(stretches(), (Stretches{{box, box}, {3 * box, 2 * box}}));
  for (MeshRenderer* b : boxes) b->object().SetActive(false);
  EXPECT_TRUE(stretches().empty());
  for (MeshRenderer* b : boxes) b->object().SetActive(true);
  EXPECT_EQ(stretches(), (Stretches{{0, 5 * box}}));
}

// A camera's smallest drawn size, here 4 pixels of a 100-pixel target: a
// map's top-down camera sees a metre a pixel, whichever way it is turned.
// Small boxes go, long or wide ones stay, a flat sheet seen edge on goes while
// one lying flat stays, a line stays however thin; in a perspective view the
// same box goes once far. Off by default: everything is drawn.
TEST_F(FramePlan, SmallestDrawnSizeLeavesOutWhatCannotShow) {
  auto stone = Material::Create("stone");
  struct Case {
    const char* name;
    Vec3 at, size;
    bool drawn;
  };
  const Case cases[] = {
      {"2.5 m box", {-30, 0, 30}, {2.5f, 2.5f, 2.5f}, false},
      {"5 m box", {-10, 0, 30}, {5, 5, 5}, true},
      {"tall pole", {10, 0, 30}, {0.3f, 12, 0.3f}, false},
      {"long rail", {30, 0, 30}, {12, 0.3f, 0.3f}, true},
      {"sheet edge on", {-30, 0, 0}, {10, 10, 0}, false},
      {"sheet lying flat", {-10, 0, 0}, {10, 0, 10}, true},
  };
  std::vector<MeshRenderer*> boxes;
  LineRenderer* wire = nullptr;
  Scene([&] {
    for (const Case& c : cases) {
      boxes.push_back(Box(c.at, Material::Create(c.name)));  // a material each, so no two share an instanced draw
      boxes.back()->transform().SetLocalScale(c.size);
    }
    wire = SceneObject::Create("Wire")->AddComponent<LineRenderer>();
    wire->SetPositions({{0, 0, -30}, {30, 0, -30}});
    wire->startWidth = wire->endWidth = 0.02f;
    wire->SetMaterial(stone);
  });
  cam->orthographic = true;
  cam->orthographicSize = 50;
  cam->farClipPlane = 400;
  cam->renderShadows = false;
  cam->targetTexture = RenderTexture::Create(100, 100, true);
  auto drawn = [&](const Renderer* r) {
    for (const DrawItem& it : Plan().opaque)
      if (r == wire ? it.ribbon : it.bounds.center == r->worldBounds().center) return true;
    return false;
  };
  for (float yaw : {0.0f, 30.0f}) {
    cam->transform().SetPositionAndRotation({0, 60, 0}, Euler(90, yaw, 0));
    cam->minDrawPixels = 0;
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_TRUE(drawn(boxes[i])) << cases[i].name << " with the setting off";
    cam->minDrawPixels = 4;
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(drawn(boxes[i]), cases[i].drawn) << cases[i].name << ", yaw " << yaw;
    EXPECT_TRUE(drawn(wire)) << "yaw " << yaw;
  }

  // Perspective, 60 degrees over 100 pixels: a metre box is about 9 pixels
  // at 10 m, half a pixel at 200 m.
  MeshRenderer *near = nullptr, *far = nullptr;
  Scene([&] {
    near = Box({0, 0, 10}, stone);
    far = Box({0, 0, 200}, Material::Create("far"));
  });
  cam->targetTexture = RenderTexture::Create(100, 100, true);
  EXPECT_EQ(Plan().opaque.size(), 2u);
  cam->minDrawPixels = 4;
  CameraPlan p = Plan();
  ASSERT_EQ(p.opaque.size(), 1u);
  EXPECT_EQ(p.opaque[0].bounds.center, near->worldBounds().center);
  EXPECT_NE(p.opaque[0].bounds.center, far->worldBounds().center);
}

// A batched chunk draws one stretch from the first to the last member in
// view (what lies wholly outside draws no pixel), and with a smallest size
// from the first to the last in view and big enough (small ones between them
// come along, so never more draws than the whole chunk), and nothing when
// none is.
TEST_F(FramePlan, BatchedChunkDrawsOnlyTheStretchWorthDrawing) {
  auto stone = Material::Create("stone");
  SceneObject* root = nullptr;
  // Along x, 1 m a pixel from above: small (2 m), big (6 m), small, big, small,
  // and a big one out of view.
  const float sizes[] = {2, 6, 2, 6, 2, 6};
  const float xs[] = {-30, -20, -10, 0, 10, 200};
  Scene([&] {
    root = SceneObject::Create("Static");
    for (int i = 0; i < 6; ++i) {
      MeshRenderer* b = Box({xs[i], 0, 0}, stone);
      b->transform().SetLocalScale(Vec3(sizes[i]));
      b->object().SetParent(root);
    }
  });
  StaticBatching::Combine(root);
  render_internal::MaintainBatches();
  cam->transform().SetPositionAndRotation({0, 60, 0}, Euler(90, 0, 0));
  cam->orthographic = true;
  cam->orthographicSize = 50;
  cam->farClipPlane = 400;
  cam->renderShadows = false;
  cam->targetTexture = RenderTexture::Create(100, 100, true);
  auto stretches = [&] {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const DrawItem& it : Plan().opaque)
      if (it.batch) out.emplace_back(it.sub.indexStart, it.sub.indexCount);
    return out;
  };
  const uint32_t box = static_cast<uint32_t>(Shapes::Cube()->indices.size());
  using Stretches = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(stretches(), (Stretches{{0, 5 * box}}));  // the last, at 200 m, is out of view
  cam->minDrawPixels = 4;
  EXPECT_EQ(stretches(), (Stretches{{box, 3 * box}}));
  cam->minDrawPixels = 8;
  EXPECT_TRUE(stretches().empty());
}

// A chunk of many members is looked at in blocks of them: blocks out of view
// and blocks of members all too small are passed over whole, and the stretch
// is still the one from the first to the last member in view and big enough,
// whichever way the camera is turned. 80 members, 1 m a pixel from above,
// 4 pixels the smallest: two blocks out of view, a block of small ones, then
// small ones around the two that count (the last exactly 4 m, on the line),
// then a block out of view again.
TEST_F(FramePlan, ManyMemberedChunkFindsTheSameStretchBlockByBlock) {
  auto stone = Material::Create("stone");
  SceneObject* root = nullptr;
  Scene([&] {
    root = SceneObject::Create("Static");
    for (int i = 0; i < 80; ++i) {
      const bool away = i < 32 || i >= 64;
      const float size = i == 53 ? 6.0f : i == 61 ? 4.0f : away ? 6.0f : 2.0f;
      MeshRenderer* b = Box(away ? Vec3(100.0f + 0.5f * i, 0, 0) : Vec3(-40.0f + 2.5f * (i - 32), 0, 0), stone);
      b->transform().SetLocalScale(Vec3(size));
      b->object().SetParent(root);
    }
  });
  StaticBatching::Combine(root);
  render_internal::MaintainBatches();
  cam->orthographic = true;
  cam->orthographicSize = 50;
  cam->farClipPlane = 400;
  cam->renderShadows = false;
  cam->targetTexture = RenderTexture::Create(100, 100, true);
  cam->minDrawPixels = 4;
  const uint32_t box = static_cast<uint32_t>(Shapes::Cube()->indices.size());
  for (float yaw : {0.0f, 30.0f, 90.0f}) {
    cam->transform().SetPositionAndRotation({0, 60, 0}, Euler(90, yaw, 0));
    std::vector<std::pair<uint32_t, uint32_t>> stretches;
    for (const DrawItem& it : Plan().opaque)
      if (it.batch) stretches.emplace_back(it.sub.indexStart, it.sub.indexCount);
    EXPECT_EQ(stretches, (std::vector<std::pair<uint32_t, uint32_t>>{{53 * box, 9 * box}})) << "yaw " << yaw;
  }
}

// The frame's sRGB-to-linear conversion keeps what it converted: a second
// pass over many colours, each slot of what it keeps taken by several, gives
// the very bits the plain conversion does.
TEST(FrameColours, KeptConversionGivesTheSameBitsAsThePlainOne) {
  for (int pass = 0; pass < 2; ++pass)
    for (int i = -20; i < 5000; ++i) {
      const float c = static_cast<float>(i) / 4000.0f;
      const Vec3 srgb(c, 1.0f - c, c * 0.5f);
      const Vec3 kept = render_internal::LinearOf(srgb), plain = render_internal::ToLinear(srgb);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(std::bit_cast<uint32_t>(kept[k]), std::bit_cast<uint32_t>(plain[k])) << c;
    }
}

}  // namespace
}  // namespace eng
