// The UI drawn for real through the renderer's overlay, offscreen.
#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "engine/ui/ui.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

class UiDraw : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Engine::SetMode(RunMode::Offscreen);
    RenderConfig c;
    c.mode = RunMode::Offscreen;
    c.width = 320;
    c.height = 180;
    if (!Render::Install(c)) GTEST_SKIP() << "no GL context can be had on this machine";
  }
  void TearDown() override {
    SceneManager::Reset();
    Render::Shutdown();
    EngineTest::TearDown();
  }
  static Image* Box(SceneObject* parent, Vec2 pos, Vec2 size, Color color) {
    SceneObject* o = SceneObject::Create("Box", parent);
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchor(Vec2(0, 0));
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    auto* img = o->AddComponent<Image>();
    img->color = color;
    return img;
  }
};

TEST_F(UiDraw, ImagesMasksAndTextLandWhereLaidOut) {
  LoadScene("draw", [](Scene&) {
    auto* cam = SceneObject::Create("Cam")->AddComponent<Camera>();
    cam->clearFlags = CameraClear::SolidColor;
    cam->backgroundColor = Color(0, 0, 0.5f, 1);
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<Canvas>();
    Box(root, {10, 10}, {40, 30}, Color(1, 0, 0, 1));
    Image* view = Box(root, {100, 20}, {60, 60}, Color(0, 0, 0, 0));
    view->object().AddComponent<RectMask>();
    Box(&view->object(), {30, 30}, {100, 100}, Color(1, 1, 1, 1));  // hangs out of the view
    SceneObject* label = SceneObject::Create("Label", root);
    auto* rt = label->AddComponent<RectTransform>();
    rt->SetAnchor(Vec2(0, 1));
    rt->anchoredPosition = Vec2(200, -10);
    rt->sizeDelta = Vec2(110, 50);
    auto* t = label->AddComponent<Text>();
    t->text = "₹ 50";
    t->fontSize = 36;
    t->fontStyle = FontStyle::Bold;
  });
  Step(2);
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  ASSERT_TRUE(Screen::ReadPixels(px, w, h));
  ASSERT_EQ(w, 320);
  // Screen pixel (x, y) with y up from the bottom, as the UI counts.
  auto at = [&](int x, int y) {
    const unsigned char* p = &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return Vec3(p[0], p[1], p[2]) / 255.0f;
  };
  EXPECT_GT(at(30, 25).r, 0.9f);  // the red box
  EXPECT_LT(at(30, 25).b, 0.1f);
  EXPECT_GT(at(30, 45).b, 0.4f);  // above it: background
  EXPECT_GT(at(150, 70).g, 0.9f);  // the white child inside the view
  EXPECT_LT(at(170, 70).g, 0.1f);  // past the view's right edge: clipped
  EXPECT_LT(at(150, 90).g, 0.1f);  // above the view: clipped
  int bright = 0, stray = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (at(x, y).g < 0.8f) continue;
      bool inLabel = x >= 195 && x <= 315 && y >= 115 && y <= 175;
      bool inView = x >= 100 && x <= 160 && y >= 20 && y <= 80;
      (inLabel ? bright : stray) += inView ? 0 : 1;
    }
  EXPECT_GT(bright, 150);  // the text's strokes
  EXPECT_EQ(stray, 0);
}

}  // namespace
}  // namespace eng
