// Offscreen pixel checks of real frames (Mesa's software GL here and in CI).
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/overlay.h"
#include "engine/render/quality.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "engine/render/stats.h"
#include "tests/support/test_support.h"
#include "tools/render_demo/demo_scene.h"

namespace eng {
namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGBA, top row first
  Vec3 at(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return Vec3(p[0], p[1], p[2]) / 255.0f;
  }
  // Mean colour of a square of 2r+1 pixels around (x, y).
  Vec3 around(int x, int y, int r = 2) const {
    Vec3 s(0.0f);
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) { s += at(x + dx, y + dy); ++n; }
    return s / static_cast<float>(n);
  }
};

float Luma(Vec3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

class RenderPixels : public test::EngineTest {
protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    RenderSettings::Reset();
    Open(GraphicsApi::Auto);
  }
  void Open(GraphicsApi api, int w = 320, int h = 180, int screenSamples = 0) {
    Engine::SetMode(RunMode::Offscreen);
    RenderConfig c;
    c.mode = RunMode::Offscreen;
    c.width = w;
    c.height = h;
    c.api = api;
    c.screenSamples = screenSamples;
    if (!Render::Install(c)) GTEST_SKIP() << "no GL context can be had on this machine";
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    Render::Shutdown();
    RenderSettings::Reset();
    StaticBatching::shadeContacts = true;
    SetCurrentQuality(QualitySettings(QualityTier::Full));
  }
  Image Frame() {
    Step(1);
    Image img;
    EXPECT_TRUE(Screen::ReadPixels(img.px, img.w, img.h));
    return img;
  }
  static SceneObject* Box(const char* name, Vec3 pos, Vec3 size, MaterialPtr m, MeshPtr mesh = Shapes::Cube()) {
    SceneObject* o = SceneObject::Create(name);
    o->transform().SetPosition(pos);
    o->transform().SetLocalScale(size);
    o->AddComponent<MeshFilter>(std::move(mesh));
    o->AddComponent<MeshRenderer>(std::move(m));
    return o;
  }
  static Camera* Cam(Vec3 pos, Vec3 lookAt) {
    SceneObject* o = SceneObject::Create("Camera");
    o->transform().SetPosition(pos);
    o->transform().LookAt(lookAt);
    Camera* c = o->AddComponent<Camera>();
    c->clearFlags = CameraClear::SolidColor;
    c->backgroundColor = Color(0, 0, 0, 1);
    return c;
  }
  static Light* Sun(Vec3 euler, bool shadows = true) {
    SceneObject* o = SceneObject::Create("Sun");
    o->transform().SetEulerAngles(euler);
    Light* l = o->AddComponent<Light>();
    l->type = LightType::Directional;
    l->shadows = shadows;
    l->shadowStrength = 1.0f;
    RenderSettings::sun = l;
    RenderSettings::fog = false;
    return l;
  }
};

TEST_F(RenderPixels, LitBoxShowsItsColourWhereExpected) {
  LoadScene("S", [&](Scene&) {
    Sun(Vec3(50, 45, 0));
    Box("Red", Vec3(0, 0, 0), Vec3(2), Material::Create("red", Color(0.9f, 0.1f, 0.1f, 1)));
    Cam(Vec3(0, 0, -6), Vec3(0, 0, 0));
  });
  Image img = Frame();
  ASSERT_EQ(img.w, 320);
  ASSERT_EQ(img.h, 180);
  Vec3 centre = img.around(160, 90);
  EXPECT_GT(centre.r, 0.3f);
  EXPECT_LT(centre.g, 0.5f * centre.r);
  EXPECT_LT(centre.b, 0.5f * centre.r);
  EXPECT_LT(Luma(img.around(10, 10)), 0.02f);  // background left and above it
  EXPECT_LT(Luma(img.around(300, 90)), 0.02f);
  // A box to the right of the view lands on the right of the picture.
  Box("Green", Vec3(2.5f, 0, 0), Vec3(0.6f), Material::Create("green", Color(0.1f, 0.9f, 0.1f, 1)));
  Image img2 = Frame();
  // x = 2.5 at 5.7 m: 2.5 / (5.7 * tan 30 * 16 / 9) of the half width.
  Vec3 right = img2.around(160 + static_cast<int>(2.5f / (5.7f * fm::Tan(30 * kDeg2Rad) * 16 / 9) * 160), 90);
  EXPECT_GT(right.g, 0.3f);
  EXPECT_LT(right.r, 0.5f * right.g);
}

// Front faces are clockwise seen from outside, with the screen and render
// textures alike: a quad shows its front (towards -z) and hides its back
// unless double sided.
TEST_F(RenderPixels, FrontFacesAreClockwiseOnScreenAndInRenderTextures) {
  struct Case {
    const char* what;
    float camZ;
    bool doubleSided;
    bool toTexture;
    bool visible;
  };
  const Case cases[] = {
      {"front, screen", -3, false, false, true},  {"back, screen", 3, false, false, false},
      {"back, double sided", 3, true, false, true}, {"front, texture", -3, false, true, true},
      {"back, texture", 3, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Camera* cam = nullptr;
    auto rt = RenderTexture::Create(64, 64);
    LoadScene(c.what, [&](Scene&) {
      auto m = Material::Create("white", Color(1));
      m->doubleSided = c.doubleSided;
      m->emissionColor = Color(1, 1, 1, 1);
      Box("Quad", Vec3(0), Vec3(2), m, Shapes::Quad());
      cam = Cam(Vec3(0, 0, c.camZ), Vec3(0));
      if (c.toTexture) cam->targetTexture = rt;
    });
    float lum;
    if (c.toTexture) {
      Step(1);
      std::vector<uint8_t> px;
      ASSERT_TRUE(rt->ReadPixels(px));
      const uint8_t* p = &px[(32 * 64 + 32) * 4];
      lum = p[0] / 255.0f;
    } else {
      lum = Luma(Frame().around(160, 90));
    }
    EXPECT_EQ(lum > 0.5f, c.visible) << lum;
  }
}

// The low tier draws the same screen without the shadow and with the fog
// closer (a box inside the full tier's fog is gone); back at the full tier the
// frame is the full tier's to the byte.
TEST_F(RenderPixels, LowTierDropsShadowsAndFarThingsAndFullComesBackExactly) {
  LoadScene("S", [&](Scene&) {
    Sun(Vec3(60, 90, 0));
    RenderSettings::fog = true;
    RenderSettings::fogColor = Color(0, 0, 1, 1);
    RenderSettings::fogStartDistance = 40.0f;
    RenderSettings::fogEndDistance = 60.0f;
    auto grey = Material::Create("grey", Color(0.8f, 0.8f, 0.8f, 1));
    SceneObject* g = Box("Ground", Vec3(0), Vec3(40, 40, 1), grey, Shapes::Quad());
    g->transform().SetEulerAngles(Vec3(90, 0, 0));
    Box("Box", Vec3(0, 1, 0), Vec3(2), grey);
    // 35 m below the camera: clear at the full tier, beyond the low tier's fog.
    Box("Far", Vec3(-3, 0.5f, 2.5f), Vec3(1), Material::Create("red", Color(0.9f, 0.1f, 0.1f, 1)));
    Camera* top = Cam(Vec3(0, 35, 0), Vec3(0));
    top->transform().SetEulerAngles(Vec3(90, 0, 0));
    top->orthographic = true;
    top->orthographicSize = 4;
    top->farClipPlane = 100.0f;
  });
  const float ppm = 180.0f / 8.0f;
  auto at = [&](const Image& img, float x, float z) {
    return img.around(static_cast<int>(160 + x * ppm), static_cast<int>(90 - z * ppm), 1);
  };
  const Image full = Frame();
  SetCurrentQuality(QualitySettings(QualityTier::Low));
  const Image low = Frame();
  SetCurrentQuality(QualitySettings(QualityTier::Full));
  const Image again = Frame();
  ASSERT_EQ(low.w, full.w);
  ASSERT_EQ(low.h, full.h);
  EXPECT_LT(Luma(at(full, 1.6f, 0.0f)), 0.6f * Luma(at(full, -3.0f, -2.0f)));  // shadowed east of the box
  EXPECT_GT(at(full, -3.0f, 2.5f).r, 0.5f);                                    // the red box
  EXPECT_GT(Luma(at(low, 1.6f, 0.0f)), 0.9f * Luma(at(low, -3.0f, -2.0f)));    // no shadow
  const Vec3 far = at(low, -3.0f, 2.5f);
  EXPECT_LT(far.r, 0.1f);  // fogged to blue
  EXPECT_GT(far.b, 0.8f);
  EXPECT_EQ(again.px, full.px);
}

// Pixels of a frame between the background's black and the square's white:
// its edges' blend, which only multisampling gives on a software rasteriser.
int Blended(const Image& img) {
  int n = 0;
  for (size_t i = 0; i < img.px.size(); i += 4)
    if (img.px[i] > 25 && img.px[i] < 230) ++n;
  return n;
}

// A screen made for the phone tier takes the 3D frame straight in and smooths
// its edges by its own samples where it has them; dropping to the low tier on the same screen
// (a multisampled one, which no blit may draw into) stretches the smaller frame
// over it. A phone tier reached from a plain screen (no depth) draws into a
// target of its own as before.
TEST_F(RenderPixels, PhoneTierDrawsIntoAMultisampledScreenAndLowerTiersStillShow) {
  auto scene = [&] {
    LoadScene("S", [&](Scene&) {
      auto white = Material::Create("white", Color(1));
      white->emissionColor = Color(1, 1, 1, 1);
      SceneObject* q = Box("Square", Vec3(0), Vec3(2), white, Shapes::Quad());
      q->transform().SetEulerAngles(Vec3(0, 0, 17));  // slanted edges
      Camera* c = Cam(Vec3(0, 0, -5), Vec3(0));
      c->orthographic = true;
      c->orthographicSize = 2;
    });
  };
  scene();
  SetCurrentQuality(QualitySettings(QualityTier::Phone));
  const Image plainPhone = Frame();
  EXPECT_FALSE(Render::drawsToScreen());  // no depth in a plain screen
  Render::Shutdown();
  Open(GraphicsApi::Auto, 320, 180, ScreenSamplesFor(QualityTier::Phone));
  scene();
  const Image phone = Frame();
  EXPECT_TRUE(Render::drawsToScreen());
  const int samples = Render::msaaSamples();
  SetCurrentQuality(QualitySettings(QualityTier::Low));
  const Image low = Frame();
  EXPECT_FALSE(Render::drawsToScreen());
  for (const Image* img : {&plainPhone, &phone, &low}) {
    ASSERT_EQ(img->w, 320);
    ASSERT_EQ(img->h, 180);
    EXPECT_GT(Luma(img->around(160, 90)), 0.9f);   // the square's middle
    EXPECT_LT(Luma(img->around(20, 20)), 0.05f);   // the background
  }
  if (samples > 1) {
    // The square's edges (some 600 pixels round) blend on a multisampled screen.
    EXPECT_GT(Blended(phone), 2 * Blended(plainPhone) + 200) << Blended(phone) << " vs " << Blended(plainPhone);
  } else {
    // A screen that draws with one sample (Mesa's offscreen surfaces): the
    // same picture as through a target, but for edge pixels its rasteriser
    // puts on the other side (it places the one sample elsewhere in the pixel).
    int differ = 0;
    for (size_t i = 0; i < phone.px.size(); i += 4)
      differ += phone.px[i] != plainPhone.px[i] || phone.px[i + 1] != plainPhone.px[i + 1] ||
                phone.px[i + 2] != plainPhone.px[i + 2];
    EXPECT_LT(differ, 320 * 180 / 100);
  }
}

TEST_F(RenderPixels, ShadowDarkensTheGroundUnderABoxRightUpToItsFoot) {
  LoadScene("S", [&](Scene&) {
    Sun(Vec3(60, 90, 0));  // shining from the west towards +x, 60 degrees high
    auto ground = Material::Create("ground", Color(0.8f, 0.8f, 0.8f, 1));
    SceneObject* g = Box("Ground", Vec3(0), Vec3(40, 40, 1), ground, Shapes::Quad());
    g->transform().SetEulerAngles(Vec3(90, 0, 0));
    Box("Box", Vec3(0, 1, 0), Vec3(2), Material::Create("box", Color(0.5f, 0.5f, 0.5f, 1)));
    Camera* top = Cam(Vec3(0, 30, 0), Vec3(0));
    top->transform().SetEulerAngles(Vec3(90, 0, 0));
    top->orthographic = true;
    top->orthographicSize = 4;  // 8 m over 180 px: 22.5 px per metre
  });
  Image img = Frame();
  const float ppm = 180.0f / 8.0f;
  auto px = [&](float x, float z) {
    return img.around(static_cast<int>(160 + x * ppm), static_cast<int>(90 - z * ppm), 1);
  };
  float lit = Luma(px(-3.0f, 0.0f));         // west of the box, sunlit
  float shadowNear = Luma(px(1.15f, 0.0f));  // 15 cm east of its east face
  float shadowFar = Luma(px(2.0f, 0.0f));    // the shadow is 2 / tan(60) = 1.15 m long
  float beyond = Luma(px(2.6f, 0.0f));
  EXPECT_LT(shadowNear, 0.6f * lit);         // no gap at the foot of the box
  EXPECT_LT(shadowFar, 0.6f * lit);
  EXPECT_GT(beyond, 0.9f * lit);
  // Sunlit ground is even: no self-shadowing speckles.
  float lo = 1, hi = 0;
  for (int y = 20; y < 160; y += 7)
    for (int x = 10; x < 90; x += 5) {
      float l = Luma(img.at(x, y));
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  EXPECT_LT(hi - lo, 0.03f);
}

// The shadow pass leaves out casters whose shadow cannot reach the view; one
// outside the view whose shadow falls into it must still be drawn.
TEST_F(RenderPixels, ShadowPassKeepsOnlyCastersWhoseShadowReachesTheView) {
  auto grey = Material::Create("grey", Color(0.8f, 0.8f, 0.8f, 1));
  LoadScene("S", [&](Scene&) {
    Sun(Vec3(60, 90, 0));  // towards +x, 60 degrees high: shadows run east, 0.58 m per metre of height
    SceneObject* g = Box("Ground", Vec3(0), Vec3(80, 80, 1), grey, Shapes::Quad());
    g->transform().SetEulerAngles(Vec3(90, 0, 0));
    Camera* top = Cam(Vec3(0, 30, 0), Vec3(0));
    top->transform().SetEulerAngles(Vec3(90, 0, 0));
    top->orthographic = true;
    top->orthographicSize = 4;  // x -7.1..7.1, z -4..4 on the ground
  });
  const float ppm = 180.0f / 8.0f;
  struct Case {
    const char* what;
    Vec3 pos, size;
    bool reachesView;
    Vec2 shadowAt;  // ground point (x, z) it darkens when it reaches the view
  };
  const Case cases[] = {
      {"pole just west of the view", {-8.5f, 3, 0}, {0.4f, 6, 0.4f}, true, {-6.0f, 0}},
      {"canopy above the camera, far west", {-21.1f, 40, 0}, {3, 0.2f, 3}, true, {2.0f, 0}},
      {"box east of the view, shadow running away", {12, 1, 0}, {2, 2, 2}, false, {}},
      {"box north of the view", {0, 1, 9}, {2, 2, 2}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject* o = Box("Caster", c.pos, c.size, grey);
    Image with = Frame();
    int castersWith = RenderStats::lastFrame().shadowCasters;
    o->SetActive(false);
    Image without = Frame();
    int castersWithout = RenderStats::lastFrame().shadowCasters;
    EXPECT_EQ(castersWith - castersWithout, c.reachesView ? 1 : 0);
    if (c.reachesView) {
      int x = static_cast<int>(160 + c.shadowAt.x * ppm), y = static_cast<int>(90 - c.shadowAt.y * ppm);
      EXPECT_LT(Luma(with.around(x, y, 1)), 0.6f * Luma(without.around(x, y, 1)));
    }
    o->Destroy();
  }
}

TEST_F(RenderPixels, OverrideChangesThatRendererOnlyAndCullingMaskHidesALayer) {
  auto shared = Material::Create("shared", Color(0.9f, 0.1f, 0.1f, 1));
  SceneObject* left = nullptr;
  SceneObject* right = nullptr;
  Camera* cam = nullptr;
  LoadScene("O", [&](Scene&) {
    Sun(Vec3(50, 20, 0), false);
    left = Box("L", Vec3(-1.5f, 0, 0), Vec3(1.5f), shared);
    right = Box("R", Vec3(1.5f, 0, 0), Vec3(1.5f), shared);
    cam = Cam(Vec3(0, 0, -6), Vec3(0));
  });
  right->GetComponent<MeshRenderer>()->SetColorOverride("_BaseColor", Color(0.1f, 0.1f, 0.9f, 1));
  Image img = Frame();
  int lx = 160 - static_cast<int>(1.5f / (6 * fm::Tan(30 * kDeg2Rad)) * 90);
  int rx = 320 - lx;
  Vec3 l = img.around(lx, 90), r = img.around(rx, 90);
  EXPECT_GT(l.r, 2 * l.b);
  EXPECT_GT(r.b, 2 * r.r);
  EXPECT_EQ(shared->baseColor, Color(0.9f, 0.1f, 0.1f, 1));
  // Layer 5 left out of the mask: the right box goes, the left stays.
  right->SetLayer(5);
  cam->cullingMask = ~(1 << 5);
  Image img2 = Frame();
  EXPECT_LT(Luma(img2.around(rx, 90)), 0.02f);
  EXPECT_GT(img2.around(lx, 90).r, 0.2f);
}

TEST_F(RenderPixels, RenderTextureCameraDrawsOnlyWhenAskedWithHooksAround) {
  auto rt = RenderTexture::Create(32, 32);
  Camera* map = nullptr;
  LoadScene("M", [&](Scene&) {
    Box("B", Vec3(0), Vec3(3), Material::Create("b", Color(1, 1, 0, 1)));
    map = Cam(Vec3(0, 0, -5), Vec3(0));
    map->targetTexture = rt;
    map->orthographic = true;
    map->SetEnabled(false);
  });
  bool fogWas = true;
  std::vector<std::string> calls;
  int pre = Camera::AddPreRenderHook([&](Camera& c) {
    calls.push_back(c.object().name() + " pre");
    fogWas = RenderSettings::fog;
    RenderSettings::fog = false;
  });
  int post = Camera::AddPostRenderHook([&](Camera& c) {
    calls.push_back(c.object().name() + " post");
    RenderSettings::fog = fogWas;
  });
  map->onPreRender = [&](Camera&) { calls.push_back(std::string("own pre, fog ") + (RenderSettings::fog ? "on" : "off")); };
  Step(5);
  EXPECT_EQ(rt->drawCount(), 0u);
  std::vector<uint8_t> px;
  EXPECT_FALSE(rt->ReadPixels(px));
  map->Render();
  EXPECT_EQ(rt->drawCount(), 1u);
  ASSERT_TRUE(rt->ReadPixels(px));
  EXPECT_GT(px[(16 * 32 + 16) * 4 + 0], 100);
  EXPECT_LT(px[(16 * 32 + 16) * 4 + 2], 60);
  Step(3);
  EXPECT_EQ(rt->drawCount(), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"Camera pre", "own pre, fog off", "Camera post"}));
  EXPECT_TRUE(RenderSettings::fog);
  Camera::RemoveHook(pre);
  Camera::RemoveHook(post);
}

// A picture drawn in parts over several Render() calls is the picture drawn
// at once, whatever the target held before: the first part clears, the
// opaque draws are shared out with none twice, and the transparent ones blend
// over everything in the last.
TEST_F(RenderPixels, PictureDrawnInPartsIsThePictureDrawnWhole) {
  auto whole = RenderTexture::Create(64, 64, true);
  auto parted = RenderTexture::Create(64, 64, true);
  Camera* cam = nullptr;
  LoadScene("P", [&](Scene&) {
    Sun(Vec3(50, 30, 0), false);
    // Boxes of their own colours crossing each other in depth, so that a part
    // drawn out of turn or a missing depth test would show.
    for (int i = 0; i < 7; ++i)
      Box("B", Vec3(-3.0f + i, 0.3f * (i % 3), 0.5f * (i % 2)), Vec3(1.6f, 1.0f + 0.4f * (i % 3), 1.0f),
          Material::Create("m" + std::to_string(i), Color(0.15f * i, 1.0f - 0.12f * i, 0.5f, 1)));
    auto glass = Material::Create("glass", Color(1, 0, 1, 0.5f));
    glass->surface = SurfaceType::Transparent;
    Box("Glass", Vec3(0, 0, -1.5f), Vec3(5, 2, 1), glass, Shapes::Quad());
    cam = Cam(Vec3(0, 4, -8), Vec3(0));
    cam->SetEnabled(false);
  });
  cam->targetTexture = whole;
  cam->Render();
  const RenderStats before = RenderStats::current();
  cam->Render();
  const int wholeDraws = RenderStats::current().drawCalls - before.drawCalls;
  std::vector<uint8_t> want, got;
  ASSERT_TRUE(whole->ReadPixels(want));

  cam->targetTexture = parted;
  cam->backgroundColor = Color(1, 1, 1, 1);
  cam->Render();  // something else in the target first
  cam->backgroundColor = Color(0, 0, 0, 1);
  cam->drawParts = 3;
  int partDraws = 0;
  for (int k = 0; k < 3; ++k) {
    cam->drawPart = k;
    const RenderStats b = RenderStats::current();
    cam->Render();
    const int d = RenderStats::current().drawCalls - b.drawCalls;
    EXPECT_LT(d, wholeDraws);
    partDraws += d;
  }
  EXPECT_EQ(partDraws, wholeDraws);
  ASSERT_TRUE(parted->ReadPixels(got));
  ASSERT_EQ(got.size(), want.size());
  int differ = 0;
  for (size_t i = 0; i < got.size(); ++i) differ += std::abs(got[i] - want[i]) > 1;
  EXPECT_EQ(differ, 0);
}

// A camera drawing without anisotropic filtering still samples each texture
// as it asks (tiling wraps, point filtering stays sharp): the same picture as
// with it, and the next camera's draws sample as before.
TEST_F(RenderPixels, CameraWithoutAnisotropicFilteringSamplesTexturesAsTheyAsk) {
  const uint8_t checker[2 * 2 * 4] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
  auto tiles = Material::Create("tiles", Color(1, 1, 1, 1));
  tiles->baseMap = Texture::Create(2, 2, checker, true, "checker");
  tiles->baseMap->filter = TextureFilter::Point;
  tiles->baseMap->mipmaps = false;
  tiles->textureScale = Vec2(3.0f, 3.0f);  // wraps: red and blue alternate six times across
  auto plain = RenderTexture::Create(48, 48), sharp = RenderTexture::Create(48, 48);
  Camera *a = nullptr, *b = nullptr;
  LoadScene("T", [&](Scene&) {
    Box("B", Vec3(0), Vec3(4, 4, 0.1f), tiles);
    for (Camera** c : {&a, &b}) {
      *c = Cam(Vec3(0, 0, -5), Vec3(0));
      (*c)->orthographic = true;
      (*c)->orthographicSize = 2.0f;
      (*c)->SetEnabled(false);
    }
  });
  a->targetTexture = plain;
  b->targetTexture = sharp;
  b->anisotropicFiltering = false;
  const Image before = Frame();
  b->Render();
  a->Render();
  std::vector<uint8_t> pa, pb;
  ASSERT_TRUE(plain->ReadPixels(pa));
  ASSERT_TRUE(sharp->ReadPixels(pb));
  EXPECT_EQ(pa, pb);
  int flips = 0;  // colour changes along the middle row
  auto red = [&](int x) { return pb[(24 * 48 + x) * 4] > pb[(24 * 48 + x) * 4 + 2]; };
  for (int x = 1; x < 48; ++x) flips += red(x) != red(x - 1);
  EXPECT_EQ(flips, 5);
  EXPECT_EQ(Frame().px, before.px);
}

// A released render texture holds no GPU copy; the next draw into it makes
// one again at its size then, with the picture drawn.
TEST_F(RenderPixels, ReleasedRenderTextureIsMadeAgainByTheNextDraw) {
  auto rt = RenderTexture::Create(32, 32);
  Camera* map = nullptr;
  LoadScene("M", [&](Scene&) {
    Box("B", Vec3(0), Vec3(3), Material::Create("b", Color(1, 1, 0, 1)));
    map = Cam(Vec3(0, 0, -5), Vec3(0));
    map->targetTexture = rt;
    map->orthographic = true;
    map->SetEnabled(false);
  });
  map->Render();
  std::vector<uint8_t> px;
  ASSERT_TRUE(rt->ReadPixels(px));
  rt->Release();
  EXPECT_EQ(rt->gpu, nullptr);
  EXPECT_FALSE(rt->ReadPixels(px));
  rt->Resize(16, 16);
  map->Render();
  ASSERT_NE(rt->gpu, nullptr);
  ASSERT_TRUE(rt->ReadPixels(px));
  ASSERT_EQ(px.size(), 16u * 16u * 4u);
  EXPECT_GT(px[(8 * 16 + 8) * 4 + 0], 100);  // the yellow box fills the middle
  EXPECT_LT(px[(8 * 16 + 8) * 4 + 2], 60);
}

TEST_F(RenderPixels, BatchingKeepsThePictureAndCutsDrawCalls) {
  std::vector<MaterialPtr> mats = {Material::Create("a", Color(0.8f, 0.3f, 0.2f, 1)),
                                   Material::Create("b", Color(0.2f, 0.6f, 0.8f, 1)),
                                   Material::Create("c", Color(0.7f, 0.7f, 0.6f, 1))};
  mats[2]->baseMap = [] {
    std::vector<uint8_t> p(16 * 16 * 4);
    for (int i = 0; i < 16 * 16; ++i) {
      uint8_t v = ((i % 16) / 4 + (i / 64)) % 2 ? 255 : 120;
      p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = v;
      p[i * 4 + 3] = 255;
    }
    return Texture::FromPixels(16, 16, p);
  }();
  SceneObject* root = nullptr;
  SceneObject* hidden = nullptr;
  auto build = [&](Scene&) {
    Sun(Vec3(50, 45, 0));
    SceneObject* l = SceneObject::Create("Lamp");
    l->transform().SetPosition(Vec3(0, 2, 4));
    Light* pl = l->AddComponent<Light>();
    pl->range = 30;
    pl->intensity = 1.5f;
    pl->color = Color(1, 0.6f, 0.3f, 1);
    root = SceneObject::Create("Static");
    SceneObject* g = SceneObject::Create("Ground", root);
    g->transform().SetEulerAngles(Vec3(90, 0, 0));
    g->transform().SetLocalScale(Vec3(60, 60, 1));
    g->AddComponent<MeshFilter>(Shapes::Quad());
    g->AddComponent<MeshRenderer>(mats[2]);
    for (int i = 0; i < 60; ++i) {
      SceneObject* o = SceneObject::Create("Box", root);
      o->transform().SetPosition(Vec3((i % 10) * 1.6f - 7.2f, 0.5f + (i % 3) * 0.2f, (i / 10) * 2.0f + 2.0f));
      o->transform().SetEulerAngles(Vec3(0, i * 17.0f, 0));
      // Every seventh box mirrored: its faces must still face out when merged.
      o->transform().SetLocalScale(i % 7 == 0 ? Vec3(-0.8f, 1.0f, 0.8f) : Vec3(0.8f, 1.0f, 0.8f));
      o->AddComponent<MeshFilter>(i % 4 == 0 ? Shapes::Cylinder() : Shapes::Cube());
      auto* r = o->AddComponent<MeshRenderer>(mats[i % 3]);
      if (i % 5 == 0) r->SetColorOverride("_BaseColor", Color(0.2f, 0.9f, 0.2f, 1));
      if (i == 23) hidden = o;
    }
    Cam(Vec3(0, 6, -6), Vec3(0, 0, 7))->clearFlags = CameraClear::Skybox;
  };
  StaticBatching::shadeContacts = false;  // it darkens on purpose; here the merge alone is compared
  LoadScene("U", build);
  hidden->SetActive(false);
  Image plain = Frame();
  int plainCalls = RenderStats::lastFrame().drawCalls;
  hidden->SetActive(true);
  StaticBatchInfo info = StaticBatching::Combine(root);
  EXPECT_EQ(info.renderers, 61);
  hidden->SetActive(false);  // leaves its chunk
  Image batched = Frame();
  int batchedCalls = RenderStats::lastFrame().drawCalls;
  EXPECT_GT(RenderStats::lastFrame().batches, 0);
  EXPECT_LT(batchedCalls * 4, plainCalls);
  double sum = 0;
  int bad = 0;
  for (size_t i = 0; i < plain.px.size(); ++i) {
    int d = std::abs(plain.px[i] - batched.px[i]);
    sum += d;
    if (d > 24) ++bad;
  }
  EXPECT_LT(sum / plain.px.size(), 0.5);  // mean difference in 0..255 units
  EXPECT_LT(bad, static_cast<int>(plain.px.size() / 4 / 500));  // a few edge pixels at most
  // A merged box whose colour changes afterwards leaves its batch and shows it.
  SceneObject* front = root->child(1 + 3);  // box 3, in the front row
  auto* fr = front->GetComponent<MeshRenderer>();
  ASSERT_TRUE(fr->batched());
  fr->SetColorOverride("_BaseColor", Color(1, 0, 1, 1));
  Image recoloured = Frame();
  EXPECT_FALSE(fr->batched());
  Vec3 sp = Camera::main()->WorldToScreenPoint(front->transform().position() + Vec3(0, 0.3f, 0));
  Vec3 c = recoloured.around(static_cast<int>(sp.x), recoloured.h - 1 - static_cast<int>(sp.y), 1);
  EXPECT_GT(c.r, 1.5f * c.g);
  EXPECT_GT(c.b, 1.5f * c.g);
}

TEST_F(RenderPixels, CaptureWritesAPngOfTheScreenSize) {
  LoadScene("C", [&](Scene&) { Cam(Vec3(0, 1, -5), Vec3(0))->clearFlags = CameraClear::Skybox; });
  Step(1);
  const std::filesystem::path dir = test::FreshTempDir("capture");
  std::string path = (dir / "shot0.png").string();
  std::filesystem::remove(path);
  ASSERT_TRUE(Screen::Capture(path));
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(stbi_info(path.c_str(), &w, &h, &n));
  EXPECT_EQ(w, Screen::width());
  EXPECT_EQ(h, Screen::height());
  EXPECT_EQ(w, 320);
  // An unwritable place fails with a line, not a crash.
  Log::Clear();
  EXPECT_FALSE(Screen::Capture("/nonexistent_dir_tavro/x.png"));
  EXPECT_EQ(Log::Count("cannot write"), 1);
}

TEST_F(RenderPixels, OverlayQuadsDrawOverTheSceneRotatedAndClipped) {
  LoadScene("U", [&](Scene&) { Cam(Vec3(0, 1, -5), Vec3(0)); });
  int id = Overlay::AddDrawer(0, [](OverlayContext& ctx) {
    ctx.Draw(OverlayQuad::Rect(10, 10, 40, 20, Color(1, 0, 0, 1)));
    // A diamond (a square turned 45 degrees) around (200, 90).
    OverlayQuad d = OverlayQuad::Rect(0, 0, 1, 1, Color(0, 1, 0, 1));
    d.pos[0] = {200, 60}; d.pos[1] = {230, 90}; d.pos[2] = {200, 120}; d.pos[3] = {170, 90};
    ctx.Draw(d);
    OverlayQuad c = OverlayQuad::Rect(100, 100, 60, 60, Color(0, 0, 1, 1));
    c.hasClip = true;
    c.clip = {100, 100, 20, 60};
    ctx.Draw(c);
  });
  Image img = Frame();
  Overlay::RemoveDrawer(id);
  EXPECT_GT(img.at(30, 20).r, 0.9f);                 // y grows downwards from the top
  EXPECT_LT(Luma(img.at(30, 40)), 0.05f);
  EXPECT_GT(img.at(200, 90).g, 0.9f);
  EXPECT_LT(Luma(img.at(175, 65)), 0.05f);           // outside the diamond's corner
  EXPECT_GT(img.at(110, 130).b, 0.9f);
  EXPECT_LT(Luma(img.at(140, 130)), 0.05f);          // clipped away
}

// The phone path: the demo scene drawn on GLES 3.0 matches the GL picture.
TEST_F(RenderPixels, GlesDrawsTheSamePictureAsGl) {
  auto draw = [&](GraphicsApi api) {
    Render::Shutdown();
    Open(api, 320, 180);
    Random::Reset(99);
    Image img;
    if (!Render::active()) return img;
    LoadScene(api == GraphicsApi::GL33 ? "DemoGL" : "DemoES", [](Scene&) { demo::BuildDemoScene({}); });
    for (int i = 0; i < 10; ++i) Step(1);
    EXPECT_TRUE(Screen::ReadPixels(img.px, img.w, img.h));
    SceneManager::Current().Clear();
    return img;
  };
  Image gl = draw(GraphicsApi::GL33);
  bool wasGles = false;
  Image es = draw(GraphicsApi::GLES30);
  wasGles = Render::isGLES();
  ASSERT_TRUE(wasGles);
  ASSERT_EQ(gl.px.size(), es.px.size());
  double sum = 0;
  for (size_t i = 0; i < gl.px.size(); ++i) sum += std::abs(gl.px[i] - es.px[i]);
  EXPECT_LT(sum / gl.px.size(), 1.0);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// Bones move the vertices they weigh: the top edge of a two-bone strip follows
// its bone to the right while the bottom stays.
TEST_F(RenderPixels, SkinnedMeshFollowsItsBones) {
  auto mesh = std::make_shared<Mesh>(*Shapes::Quad());
  mesh->name = "strip";
  SceneObject* top = nullptr;
  LoadScene("K", [&](Scene&) {
    SceneObject* rig = SceneObject::Create("Rig");
    SceneObject* b0 = SceneObject::Create("Hips", rig);
    b0->transform().SetLocalPosition(Vec3(0, -0.5f, 0));
    top = SceneObject::Create("Head", rig);
    top->transform().SetLocalPosition(Vec3(0, 0.5f, 0));
    for (const Vec3& v : mesh->vertices) {
      bool up = v.y > 0;
      mesh->boneIndices.push_back(glm::u16vec4(up ? 1 : 0, 0, 0, 0));
      mesh->boneWeights.push_back(Vec4(1, 0, 0, 0));
    }
    mesh->bindPoses = {b0->transform().worldToLocal(), top->transform().worldToLocal()};
    auto m = Material::Create("skin", Color(1));
    m->emissionColor = Color(1, 1, 1, 1);
    m->doubleSided = true;
    auto* sk = rig->AddComponent<SkinnedMeshRenderer>();
    sk->sharedMesh = mesh;
    sk->bones = {b0, top};
    sk->SetMaterial(m);
    Camera* c = Cam(Vec3(0, 0, -5), Vec3(0));
    c->orthographic = true;
    c->orthographicSize = 1;  // 90 px per metre
  });
  auto lum = [](const Image& img, float x, float y) {
    return Luma(img.around(static_cast<int>(160 + x * 90), static_cast<int>(90 - y * 90), 1));
  };
  Image rest = Frame();
  EXPECT_GT(lum(rest, -0.3f, 0.4f), 0.5f);
  EXPECT_LT(lum(rest, 1.1f, 0.4f), 0.05f);
  top->transform().SetLocalPosition(Vec3(1.2f, 0.5f, 0));
  Image bent = Frame();
  EXPECT_LT(lum(bent, -0.3f, 0.4f), 0.05f);  // the top left corner moved away
  EXPECT_GT(lum(bent, 1.1f, 0.4f), 0.5f);    // to the right
  EXPECT_GT(lum(bent, 0.0f, -0.45f), 0.5f);  // the bottom stayed
}

// A copy of a mesh already on the GPU is uploaded on its own. The original and
// the copy are each changed once, so both reach the same version: each still
// draws its own shape, frame after frame.
TEST_F(RenderPixels, ACopiedMeshDrawsItsOwnChangesAndNotTheOriginals) {
  auto original = std::make_shared<Mesh>(*Shapes::Quad());
  original->name = "original";
  auto white = Material::Create("white", Color(1));
  white->emissionColor = Color(1, 1, 1, 1);
  white->doubleSided = true;
  SceneObject* second = nullptr;
  LoadScene("C", [&](Scene&) {
    Box("First", Vec3(0), Vec3(1), white, original);
    second = Box("Second", Vec3(0), Vec3(1), white, original);
    Camera* c = Cam(Vec3(0, 0, -5), Vec3(0));
    c->orthographic = true;
    c->orthographicSize = 1;  // 90 px per metre
  });
  auto lum = [](const Image& img, float x) { return Luma(img.around(static_cast<int>(160 + x * 90), 90, 1)); };
  const Image before = Frame();  // the original is on the GPU
  EXPECT_GT(lum(before, 0.0f), 0.5f);

  auto copy = std::make_shared<Mesh>(*original);
  for (Vec3& v : copy->vertices) v.x += 1.0f;  // the copy moves right
  copy->RecalculateBounds();
  copy->MarkChanged();
  for (Vec3& v : original->vertices) v.x -= 1.0f;  // the original left
  original->RecalculateBounds();
  original->MarkChanged();
  ASSERT_EQ(copy->version(), original->version());
  second->GetComponent<MeshFilter>()->mesh = copy;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const Image img = Frame();
    EXPECT_GT(lum(img, -1.0f), 0.5f);  // the original, where it was moved
    EXPECT_GT(lum(img, 1.0f), 0.5f);   // the copy, where it was moved
    EXPECT_LT(lum(img, 0.0f), 0.05f);  // neither is left where both began
  }
}

TEST_F(RenderPixels, TransparencyBlendsAlphaClipCutsAndFogHidesTheDistance) {
  auto glass = Material::Create("glass", Color(1, 0, 0, 0.5f));
  glass->surface = SurfaceType::Transparent;
  glass->emissionColor = Color(1, 0, 0, 1);  // unlit here: its colour is all emission
  auto cut = Material::Create("cut", Color(1));
  cut->emissionColor = Color(1, 1, 1, 1);
  cut->alphaClip = true;
  {
    // Left half opaque, right half clear.
    std::vector<uint8_t> p(8 * 8 * 4, 255);
    for (int y = 0; y < 8; ++y)
      for (int x = 4; x < 8; ++x) p[(y * 8 + x) * 4 + 3] = 0;
    cut->baseMap = Texture::FromPixels(8, 8, p);
    cut->baseMap->filter = TextureFilter::Point;
  }
  auto white = Material::Create("far", Color(1));
  white->emissionColor = Color(1, 1, 1, 1);
  LoadScene("T", [&](Scene&) {
    RenderSettings::ambientIntensity = 0;
    SceneObject* sun = SceneObject::Create("Sun");
    Light* l = sun->AddComponent<Light>();
    l->type = LightType::Directional;
    l->intensity = 0;
    Box("Glass", Vec3(-1.5f, 0, 0), Vec3(1.5f), glass, Shapes::Quad());
    Box("Cut", Vec3(1.5f, 0, 0), Vec3(1.5f), cut, Shapes::Quad());
    Box("Far", Vec3(0, 0, 400), Vec3(1200, 500, 1), white, Shapes::Quad());
    Cam(Vec3(0, 0, -5), Vec3(0))->farClipPlane = 1000;
  });
  RenderSettings::fog = true;
  RenderSettings::fogColor = Color(0, 0, 1, 1);
  Image img = Frame();
  int off = static_cast<int>(1.5f / (5 * fm::Tan(30 * kDeg2Rad)) * 90);
  Vec3 g = img.around(160 - off, 90);
  EXPECT_NEAR(g.r, 0.5f, 0.08f);  // half of red over the far wall (fogged blue), sRGB blending
  EXPECT_LT(g.g, 0.05f);
  EXPECT_NEAR(g.b, 0.5f, 0.08f);
  EXPECT_GT(Luma(img.around(160 + off - 10, 90)), 0.9f);  // opaque half of the cut-out
  Vec3 behind = img.around(160 + off + 10, 90);  // the clipped half shows the fogged wall behind
  EXPECT_GT(behind.b, 0.9f);
  EXPECT_LT(behind.r, 0.1f);
  Vec3 far = img.around(160, 10);
  EXPECT_GT(far.b, 0.9f);  // past the fog's end: all fog colour
  EXPECT_LT(far.r, 0.1f);
  RenderSettings::fog = false;
  Vec3 clear = Frame().around(160, 10);
  EXPECT_GT(clear.r, 0.9f);
}

// Things wholly past the fog's end are left out only where the background
// behind them is fog-coloured: the frame must match the one where they are
// drawn. The drawn version carries a degenerate triangle near the camera, so
// its bounds reach into the fog and it is never left out.
TEST_F(RenderPixels, FullyFoggedThingsAreLeftOutOnlyWhereNobodyCanTell) {
  auto mat = Material::Create("wall", Color(0.9f, 0.2f, 0.1f, 1));
  auto boxMesh = [](Vec3 centre, Vec3 size, bool reachNear) {
    auto m = std::make_shared<Mesh>(*Shapes::Cube());
    for (Vec3& v : m->vertices) v = centre + v * size;
    if (reachNear) {
      uint32_t n = static_cast<uint32_t>(m->vertices.size());
      for (int i = 0; i < 3; ++i) {
        m->vertices.push_back(Vec3(0, 1.7f, 5));
        m->normals.push_back(Vec3(0, 0, -1));
        m->uvs.push_back(Vec2(0));
      }
      m->indices.insert(m->indices.end(), {n, n + 1, n + 2});
      m->subMeshes.clear();
    }
    m->RecalculateBounds();
    m->MarkChanged();
    return m;
  };
  const Color fogColour = RenderSettings::fogColor;
  struct Case {
    const char* what;
    CameraClear clear;
    Color background;
    Vec3 centre, size;
    bool leftOut;
  };
  const Case cases[] = {
      {"slab at eye height just past the end, sky behind", CameraClear::Skybox, {}, {0, 1.7f, 351.5f}, {30, 1, 1}, true},
      {"the same slab just inside the end", CameraClear::Skybox, {}, {0, 1.7f, 349.5f}, {30, 1, 1}, false},
      {"tower past the end rising over the horizon", CameraClear::Skybox, {}, {0, 20, 360}, {6, 40, 6}, false},
      {"slab past the end before a black clear colour", CameraClear::SolidColor, {0, 0, 0, 1}, {0, 1.7f, 351.5f}, {30, 1, 1}, false},
      {"slab past the end before the fog's own colour", CameraClear::SolidColor, fogColour, {0, 1.7f, 351.5f}, {30, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject* obj = nullptr;
    Camera* cam = nullptr;
    LoadScene("F", [&](Scene&) {
      cam = Cam(Vec3(0, 1.7f, 0), Vec3(0, 1.7f, 10));
      cam->clearFlags = c.clear;
      cam->backgroundColor = c.background;
      obj = SceneObject::Create("Far");
      obj->AddComponent<MeshFilter>(boxMesh(c.centre, c.size, false));
      obj->AddComponent<MeshRenderer>(mat);
    });
    RenderSettings::fog = true;
    Image maybe = Frame();
    EXPECT_EQ(RenderStats::lastFrame().fogged, c.leftOut ? 1 : 0);
    obj->GetComponent<MeshFilter>()->mesh = boxMesh(c.centre, c.size, true);
    Image drawn = Frame();
    EXPECT_EQ(RenderStats::lastFrame().fogged, 0);
    int worst = 0;
    for (size_t i = 0; i < drawn.px.size(); ++i) worst = std::max(worst, std::abs(drawn.px[i] - maybe.px[i]));
    EXPECT_LE(worst, 1);  // whatever was left out, nobody can tell
  }
}

TEST_F(RenderPixels, GlyphAtlasStyleUpdatesReachTheScreen) {
  LoadScene("A", [&](Scene&) { Cam(Vec3(0, 0, -5), Vec3(0)); });
  auto atlas = Texture::Create(8, 8, nullptr, false, "atlas");
  atlas->filter = TextureFilter::Point;
  atlas->mipmaps = false;
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  atlas->SetPixels(white.data());
  int id = Overlay::AddDrawer(5, [&](OverlayContext& ctx) { ctx.Draw(OverlayQuad::Rect(0, 0, 80, 80, Color(1))); });
  Image a = Frame();
  EXPECT_GT(Luma(a.at(10, 10)), 0.9f);  // an untextured quad is white
  int id2 = Overlay::AddDrawer(6, [&](OverlayContext& ctx) {
    OverlayQuad q = OverlayQuad::Rect(100, 0, 80, 80, Color(1));
    q.texture = atlas;
    ctx.Draw(q);
  });
  Frame();
  // A glyph lands in the top-left 2 x 2 texels (rows are stored bottom first).
  const uint8_t red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  atlas->Update(0, 6, 2, 2, red);
  Image b = Frame();
  Overlay::RemoveDrawer(id);
  Overlay::RemoveDrawer(id2);
  Vec3 glyph = b.at(100 + 10, 10), rest = b.at(100 + 60, 60);
  EXPECT_GT(glyph.r, 0.9f);
  EXPECT_LT(glyph.g, 0.1f);
  EXPECT_GT(Luma(rest), 0.9f);
}

// One-channel coverage textures (glyph pages) draw as the quad's colour with
// that coverage, on GL and on the phone's GLES alike: a partly covered texel
// blends, an uncovered one shows what lies beneath, a changed texel is sent
// again, and a minified mask with mipmaps averages its coverage.
TEST_F(RenderPixels, CoverageTexturesDrawAsTintedCoverage) {
  for (GraphicsApi api : {GraphicsApi::GL33, GraphicsApi::GLES30}) {
    SCOPED_TRACE(api == GraphicsApi::GL33 ? "GL" : "GLES");
    Render::Shutdown();
    Open(api);
    if (!Render::active()) continue;
    LoadScene("Mask", [&](Scene&) { Cam(Vec3(0, 0, -5), Vec3(0)); });
    const uint8_t row[4] = {255, 128, 0, 0};
    auto strip = Texture::Create(4, 1, row, false, "strip", TextureFormat::Alpha8);
    strip->filter = TextureFilter::Point;
    strip->mipmaps = false;
    strip->anisotropy = 1.0f;
    std::vector<uint8_t> checks(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) checks[i] = ((i % 64 + i / 64) % 2) * 255;
    auto checker = Texture::FromPixels(64, 64, checks, false, "checker", TextureFormat::Alpha8);
    int id = Overlay::AddDrawer(5, [&](OverlayContext& ctx) {
      ctx.Draw(OverlayQuad::Rect(0, 0, 320, 180, Color(0, 0, 1, 1)));
      OverlayQuad q = OverlayQuad::Rect(0, 0, 160, 40, Color(1, 0.5f, 0, 1));
      q.texture = strip;
      ctx.Draw(q);
      OverlayQuad m = OverlayQuad::Rect(200, 100, 8, 8, Color(1, 1, 1, 1));  // 64 texels on 8 pixels
      m.texture = checker;
      ctx.Draw(m);
    });
    Frame();
    const uint8_t covered = 255;
    strip->Update(3, 0, 1, 1, &covered);
    Image img = Frame();
    Overlay::RemoveDrawer(id);
    struct { int x; Vec3 want; } cases[] = {
        {20, Vec3(1, 0.5f, 0)},         // full coverage: the quad's colour
        {60, Vec3(0.5f, 0.25f, 0.5f)},  // half: halfway to the blue beneath
        {100, Vec3(0, 0, 1)},           // none: the blue beneath
        {140, Vec3(1, 0.5f, 0)},        // covered by the update
    };
    for (auto& c : cases) {
      Vec3 got = img.at(c.x, 20);
      EXPECT_NEAR(got.r, c.want.r, 0.02f) << c.x;
      EXPECT_NEAR(got.g, c.want.g, 0.02f) << c.x;
      EXPECT_NEAR(got.b, c.want.b, 0.02f) << c.x;
    }
    for (int y = 101; y < 107; ++y)
      for (int x = 201; x < 207; ++x) EXPECT_NEAR(img.at(x, y).r, 0.5f, 0.04f) << x << "," << y;
    SceneManager::Current().Clear();
  }
}

// No video driver to be had: one clear line, no crash.
TEST(RenderStartup, NoContextIsOneErrorLine) {
  Log::Clear();
  Log::SetEcho(false);
  RenderConfig c;
  c.mode = RunMode::Window;
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(Render::Install(c));
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_FALSE(Render::active());
  EXPECT_EQ(Log::Count("[Render] no GL context"), 1);
  EXPECT_EQ(Log::Entries().size(), 1u);
  Log::SetEcho(true);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// A point light lights what is in range and on its layers, fading to nothing at its range.
TEST_F(RenderPixels, PointLightReachAndLayers) {
  SceneObject* box = nullptr;
  Light* lamp = nullptr;
  LoadScene("L", [&](Scene&) {
    RenderSettings::ambientIntensity = 0;
    Light* sun = Sun(Vec3(50, 45, 0), false);
    sun->intensity = 0;
    box = Box("Wall", Vec3(0, 0, 0), Vec3(4, 4, 0.2f), Material::Create("white", Color(1)));
    box->SetLayer(3);
    SceneObject* l = SceneObject::Create("Lamp");
    l->transform().SetPosition(Vec3(0, 0, -1.5f));
    lamp = l->AddComponent<Light>();
    lamp->range = 4;
    lamp->intensity = 2;
    Cam(Vec3(0, 0, -6), Vec3(0));
  });
  float lit = Luma(Frame().around(160, 90));
  EXPECT_GT(lit, 0.3f);
  lamp->cullingMask = ~(1 << 3);
  EXPECT_LT(Luma(Frame().around(160, 90)), 0.02f);
  lamp->cullingMask = -1;
  lamp->transform().SetPosition(Vec3(0, 0, -4.2f));  // the wall is just out of reach
  EXPECT_LT(Luma(Frame().around(160, 90)), 0.02f);
}

}  // namespace
}  // namespace eng
