// The frame builder with no GL context: what each pass of a camera's frame
// draws, in which order.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace eng
