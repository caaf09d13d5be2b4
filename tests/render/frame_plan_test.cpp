// The frame builder with no GL context: what each pass of a camera's frame
// draws, in which order.
#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/frame_builder.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/render/shapes.h"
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

}  // namespace
}  // namespace eng
