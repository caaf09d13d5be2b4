// How surfaces read on screen: coplanar ground layers in their order, thin
// lines unbroken without multisampling, and contact shading baked into a
// static batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/contact_shade.h"
#include "engine/render/frame_builder.h"
#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

using render_internal::BoxCover;
using render_internal::ShadeBox;

SceneObject* Box(Vec3 pos, Vec3 size, MaterialPtr m) {
  SceneObject* o = SceneObject::Create("Box");
  o->transform().SetPosition(pos);
  o->transform().SetLocalScale(size);
  o->AddComponent<MeshFilter>(Shapes::Cube());
  o->AddComponent<MeshRenderer>(std::move(m));
  return o;
}

Camera* Cam(Vec3 pos, Vec3 lookAt, Color clear) {
  SceneObject* o = SceneObject::Create("Camera");
  o->transform().SetPosition(pos);
  o->transform().LookAt(lookAt);
  Camera* c = o->AddComponent<Camera>();
  c->clearFlags = CameraClear::SolidColor;
  c->backgroundColor = clear;
  return c;
}

class SurfaceLook : public test::EngineTest {
protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    RenderSettings::Reset();
    RenderSettings::fog = false;
    StaticBatching::shadeContacts = true;
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    Render::Shutdown();
    RenderSettings::Reset();
  }
  bool Open(GraphicsApi api = GraphicsApi::Auto) {
    Engine::SetMode(RunMode::Offscreen);
    RenderConfig c;
    c.mode = RunMode::Offscreen;
    c.width = 320;
    c.height = 180;
    c.api = api;
    c.msaaSamples = 1;  // the faults below show without multisampling
    return Render::Install(c);
  }
  // RGB 0..255 of the last frame, top row first.
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  void Frame() {
    Step(1);
    ASSERT_TRUE(Screen::ReadPixels(px, w, h));
  }
  Vec3 At(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return Vec3(p[0], p[1], p[2]);
  }
};

// A paved strip lies in the plane of the dirt under it. Whichever of the two
// was made first (and so draws first), with or without a static batch, the
// strip shows all along its length from the feet to the far end, on GL and GLES.
TEST_F(SurfaceLook, HigherGroundOrderWinsAlongCoplanarLayersNearAndFar) {
  const struct {
    bool stripFirst, batch;
    GraphicsApi api;
  } cases[] = {{true, false, GraphicsApi::GL33},  {false, false, GraphicsApi::GL33},
               {false, true, GraphicsApi::GL33},  {true, true, GraphicsApi::GL33},
               {false, false, GraphicsApi::GLES30}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "strip first " << k.stripFirst << ", batch " << k.batch << ", gles "
                                    << (k.api == GraphicsApi::GLES30));
    Render::Shutdown();
    if (!Open(k.api)) GTEST_SKIP() << "no GL context can be had on this machine";
    LoadScene("Layers", [&](Scene&) {
      SceneObject* sun = SceneObject::Create("Sun");
      sun->transform().SetEulerAngles(Vec3(50, 30, 0));
      Light* l = sun->AddComponent<Light>();
      l->type = LightType::Directional;
      RenderSettings::sun = l;
      auto dirt = Material::Create("dirt", Color(0.8f, 0.1f, 0.1f, 1));
      auto paving = Material::Create("paving", Color(0.1f, 0.8f, 0.1f, 1));
      dirt->groundOrder = 1;
      paving->groundOrder = 3;
      SceneObject* root = SceneObject::Create("Static");
      auto strip = [&] { Box({0, -0.03f, 150}, {4, 0.06f, 300}, paving)->SetParent(root); };
      if (k.stripFirst) strip();
      Box({0, -0.03f, 150}, {60, 0.06f, 300}, dirt)->SetParent(root);
      if (!k.stripFirst) strip();
      if (k.batch) StaticBatching::Combine(root);
      Cam({0, 1.7f, -2}, {0, 1.2f, 40}, Color(0, 0, 1, 1))->farClipPlane = 400;
    });
    Frame();
    // Down the middle column from just above the bottom edge to near the horizon.
    int red = 0, rows = 0;
    for (int y = h - 2; y > h / 2 + 2; --y) {
      Vec3 c = At(w / 2, y);
      if (c.b > 128) break;  // the sky
      ++rows;
      if (c.r > c.g) ++red;
    }
    EXPECT_GT(rows, h / 4);
    EXPECT_EQ(red, 0) << "rows of dirt over the paving, of " << rows;
    SceneManager::Current().Clear();
  }
}

// A black 3 cm wire 40 to 120 m off, a tenth of a pixel wide, over white: every
// pixel column it crosses has it (no dashes), and it reads fainter than black.
TEST_F(SurfaceLook, ThinLinesStayUnbrokenAndFadeByHowThinTheyAre) {
  if (!Open()) GTEST_SKIP() << "no GL context can be had on this machine";
  LineRenderer* wire = nullptr;
  Camera* cam = nullptr;
  LoadScene("Wire", [&](Scene&) {
    SceneObject* o = SceneObject::Create("Wire");
    wire = o->AddComponent<LineRenderer>();
    wire->SetPositions({{-30, 6, 40}, {-10, 7, 70}, {20, 8, 120}});
    wire->SetWidth(0.03f);
    wire->SetMaterial(Material::Create("cable", Color(0, 0, 0, 1)));
    cam = Cam({0, 2, 0}, {0, 5, 60}, Color(1, 1, 1, 1));
  });
  Frame();
  int first = -1, last = -1, gaps = 0;
  float darkest = 255.0f;
  for (int x = 0; x < w; ++x) {
    float col = 255.0f;
    for (int y = 0; y < h; ++y) col = std::min(col, At(x, y).g);
    if (col < 254.0f) {
      if (first < 0) first = x;
      gaps += last >= 0 && x > last + 1 ? x - last - 1 : 0;
      last = x;
      darkest = std::min(darkest, col);
    }
  }
  ASSERT_GE(first, 0) << "the wire is not drawn";
  EXPECT_GT(last - first, w / 3);
  EXPECT_EQ(gaps, 0) << "columns missed between " << first << " and " << last;
  EXPECT_GT(darkest, 40.0f);  // faded: it is really a small fraction of a pixel wide

  // Planned: as wide as asked where that is more than the least (1.5 m off),
  // widened with its alpha scaled down by the ratio where it is not (200 m).
  wire->SetPositions({{0, 2, 1.5f}, {0, 2, 200}});
  wire->SetWidth(0.02f);
  render_internal::CameraPlan plan;
  render_internal::PlanCamera(*cam, 2048, plan);
  const render_internal::DrawItem* ribbon = nullptr;
  for (const auto& it : plan.opaque)
    if (it.dynamic) ribbon = &it;
  ASSERT_TRUE(ribbon);
  EXPECT_TRUE(ribbon->ribbon);
  const Mesh& m = *ribbon->mesh;
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_NEAR(Length(m.vertices[1] - m.vertices[0]), 0.02f, 1e-4f);
  EXPECT_FLOAT_EQ(m.colors[0].w, 1.0f);
  const float least = 1.25f * plan.pixelPerMetre * 200.0f;
  EXPECT_NEAR(Length(m.vertices[3] - m.vertices[2]), least, least * 1e-3f);
  EXPECT_NEAR(m.colors[2].w, 0.02f / least, 1e-4f);
}

// The share of the sky a box hides, in cases whose answer is known: a wall's
// foot on wide ground sees the ground over half its view, a flush neighbour
// of the same face hides nothing, a wall right in front hides all of it, and
// ground far below a roof looking up hides nothing.
TEST(ContactShade, BoxCoverMatchesKnownViews) {
  ShadeBox ground;
  ground.centre = {0, -0.5f, 0};
  ground.half = {500, 0.5f, 500};
  ShadeBox wall;  // its front face in the plane z = 0, facing -z
  wall.centre = {3, 1.5f, 0.1f};
  wall.half = {1, 1.5f, 0.1f};
  const struct {
    const char* what;
    Vec3 p, n;
    const ShadeBox* box;
    float cover;
  } cases[] = {
      {"wall foot on the ground", {0, 0, 0}, {0, 0, -1}, &ground, 0.5f},
      {"flush neighbour of the same face", {2, 1, 0}, {0, 0, -1}, &wall, 0.0f},
      {"a wall a hair in front", {3, 1.5f, -0.001f}, {0, 0, 1}, &wall, 1.0f},
      {"a roof 3 m over the ground, looking up", {0, 3, 0}, {0, 1, 0}, &ground, 0.0f},
      {"beside the wall's end, facing along it", {1.5f, 0.5f, -0.5f}, {1, 0, 0}, &wall, -1.0f},
  };
  for (const auto& c : cases) {
    float got = BoxCover(c.p, c.n, *c.box);
    if (c.cover >= 0.0f) EXPECT_NEAR(got, c.cover, 0.02f) << c.what;
    else EXPECT_TRUE(got > 0.1f && got < 0.5f) << c.what << ": " << got;
  }
}

// Shading four points at a time gives each the bits BoxCover gives it alone:
// points all round a tilted box, on and just off its face planes, inside it,
// at its corners, in the planes of its edges, with normals every way; and
// round a box square to the axes, where tangent planes pass exactly through
// corners and clipped edges shrink to nothing (a batch of one or three too).
TEST(ContactShade, FourAtATimeMatchesOneAtATime) {
  ShadeBox tilted;
  tilted.centre = {1.0f, 0.75f, -0.5f};
  const Vec3 ax = Normalized(Vec3(0.8f, 0.1f, 0.6f));
  const Vec3 ay = Normalized(glm::cross(Vec3(0, 0, 1), ax));
  tilted.axis[0] = ax, tilted.axis[1] = ay, tilted.axis[2] = glm::cross(ax, ay);
  tilted.half = {1.2f, 0.75f, 0.3f};
  ShadeBox square;
  square.centre = {0.0f, 0.5f, 0.0f};
  square.half = {1.0f, 0.5f, 2.0f};
  uint32_t state = 12345u;
  auto unit = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  const Vec3 straight[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, Normalized(Vec3(1, 1, 0)), Normalized(Vec3(0, 1, -1))};
  for (const ShadeBox* box : {&tilted, &square}) {
    SCOPED_TRACE(box == &tilted ? "tilted box" : "square box");
    std::vector<Vec3> p, n;
    const float at[] = {-1.0f, -0.999f, -0.5f, 0.0f, 0.5f, 0.999f, 1.0f, 1.001f, 1.5f, 2.0f};
    for (float u : at)
      for (float v : at)
        for (float w : {-1.0f, -0.5f, 0.0f, 1.0f, 1.002f, 1.5f})
          for (int axis = 0; axis < 3; ++axis) {
            float c[3] = {u, v, w};
            std::swap(c[axis], c[2]);  // w across each pair of faces in turn
            p.push_back(box->centre + box->axis[0] * (c[0] * box->half[0]) + box->axis[1] * (c[1] * box->half[1]) +
                        box->axis[2] * (c[2] * box->half[2]));
            const size_t i = p.size();
            n.push_back(box == &square || i % 5 == 0
                            ? straight[i % 6]
                            : Normalized(Vec3(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f) + Vec3(0.0f, 1e-3f, 0.0f)));
          }
    for (size_t count : {p.size(), size_t{1}, size_t{3}}) {
      std::vector<float> four(count, -1.0f);  // (in the widest lanes the processor has)
      render_internal::BoxCovers(*box, p.data(), n.data(), count, four.data());
      int differ = 0, shaded = 0;
      for (size_t i = 0; i < count; ++i) {
        const float one = BoxCover(p[i], n[i], *box);
        uint32_t a = 0, b = 0;
        std::memcpy(&a, &one, 4);
        std::memcpy(&b, &four[i], 4);
        if (a != b && differ++ < 5) ADD_FAILURE() << "point " << i << ": " << one << " alone, " << four[i] << " in fours";
        shaded += one > 0.0f;
      }
      EXPECT_EQ(differ, 0) << count << " points";
      if (count > 3) {
        EXPECT_GT(shaded, static_cast<int>(count / 4)) << "the fixture shades too few points to show much";
      }
    }
  }
}

// In a static batch a wall standing on the ground darkens towards its foot
// and not at its top; a box standing alone, and glass on the ground, keep
// their colours; with the setting off nothing is shaded.
TEST_F(SurfaceLook, BatchDarkensAWallTowardsItsFootOnly) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "shading on" : "shading off");
    StaticBatching::shadeContacts = on;
    auto plaster = Material::Create("plaster"), stone = Material::Create("stone"), glass = Material::Create("glass");
    glass->surface = SurfaceType::Transparent;
    StaticBatchInfo info;
    LoadScene("Wall", [&](Scene&) {
      SceneObject* root = SceneObject::Create("Static");
      for (SceneObject* o : {Box({0, -0.5f, 0}, {40, 1, 40}, stone), Box({0, 1.5f, 0}, {4, 3, 0.3f}, plaster),
                             Box({10, 30, 0}, {1, 1, 1}, stone), Box({-8, 0.5f, 0}, {1, 1, 1}, glass)})
        o->SetParent(root);
      info = StaticBatching::Combine(root);
    });
    EXPECT_EQ(info.shaded > 0, on);
    float foot = 1.0f, top = 0.0f, alone = 1.0f;
    bool glassShaded = false;
    for (const auto& b : render_internal::Batches())
      for (const auto& c : b->chunks) {
        const Mesh& m = *c.mesh;
        for (size_t v = 0; v < m.vertices.size(); ++v) {
          const float shade = m.colors.empty() ? 1.0f : m.colors[v].x;
          const Vec3 p = m.vertices[v];
          if (c.material == glass) glassShaded |= shade < 1.0f;
          else if (c.material == plaster && std::fabs(m.normals[v].z) > 0.9f) {
            if (p.y < 0.1f) foot = std::min(foot, shade);
            if (p.y > 2.9f) top = std::max(top, shade);
          } else if (p.y > 29.0f) {
            alone = std::min(alone, shade);
          }
        }
      }
    EXPECT_FALSE(glassShaded);
    EXPECT_FLOAT_EQ(alone, 1.0f);
    EXPECT_FLOAT_EQ(top, 1.0f);
    if (on) EXPECT_LT(foot, 0.9f);
    else EXPECT_FLOAT_EQ(foot, 1.0f);
    SceneManager::Current().Clear();
  }
}

// Baked into a batch, every vertex gets the shade the one-point cover gives
// it: the sum over the other boxes within reach of BoxCover faded by the
// distance. A cluster of boxes, tilted ones and round meshes (whose
// vertices face every way) among them, close enough that many vertices are
// shaded by each box together.
TEST_F(SurfaceLook, BatchShadeIsTheSumOfEachBoxsCover) {
  auto plaster = Material::Create("plaster"), stone = Material::Create("stone");
  struct Placed {
    Vec3 pos, size, euler;
    MeshPtr mesh;
    MaterialPtr material;
  };
  const Placed placed[] = {
      {{0, -0.5f, 0}, {12, 1, 12}, {0, 0, 0}, Shapes::Cube(), stone},
      {{0, 1.5f, 1.2f}, {5, 3, 0.3f}, {0, 0, 0}, Shapes::Cube(), plaster},
      {{-2.2f, 1.5f, -0.5f}, {0.3f, 3, 3}, {0, 0, 0}, Shapes::Cube(), plaster},
      {{0.3f, 2.6f, 0.4f}, {3, 0.1f, 1.4f}, {12, 0, 0}, Shapes::Cube(), stone},
      {{-0.8f, 0.45f, 0.2f}, {0.9f, 0.9f, 0.9f}, {8, 30, 0}, Shapes::Cube(), stone},
      {{0.6f, 0.6f, 0.3f}, {1.2f, 1.2f, 1.2f}, {0, 0, 0}, Shapes::Sphere(), plaster},
      {{1.8f, 1.0f, -0.6f}, {0.6f, 1.0f, 0.6f}, {0, 0, 20}, Shapes::Cylinder(), stone},
      {{-1.4f, 0.3f, -1.4f}, {1.0f, 0.6f, 0.7f}, {0, -15, 0}, Shapes::Sphere(), stone},
  };
  std::vector<ShadeBox> boxes;
  std::vector<const Renderer*> renderers;
  LoadScene("Cluster", [&](Scene&) {
    SceneObject* root = SceneObject::Create("Static");
    for (const Placed& b : placed) {
      SceneObject* o = SceneObject::Create("Piece");
      o->transform().SetPosition(b.pos);
      o->transform().SetEulerAngles(b.euler);
      o->transform().SetLocalScale(b.size);
      o->AddComponent<MeshFilter>(b.mesh);
      renderers.push_back(o->AddComponent<MeshRenderer>(b.material));
      o->SetParent(root);
      const Mat3 turn = glm::mat3_cast(Euler(b.euler));
      ShadeBox box;
      box.centre = b.pos + turn * (b.mesh->bounds.center * b.size);
      for (int k = 0; k < 3; ++k) box.axis[k] = turn[k];
      box.half = b.mesh->bounds.extents * b.size;
      boxes.push_back(box);
    }
    StaticBatching::Combine(root);
  });
  const render_internal::ContactShadeSettings cs;
  auto distance = [](Vec3 p, const ShadeBox& b) {
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float out = std::fabs(glm::dot(p - b.centre, b.axis[k])) - b.half[k];
      if (out > 0.0f) s += out * out;
    }
    return std::sqrt(s);
  };
  int checked = 0, shaded = 0, off = 0;
  for (const auto& batch : render_internal::Batches())
    for (const auto& c : batch->chunks) {
      if (c.shadowOnly) continue;
      const Mesh& m = *c.mesh;
      for (const auto& member : c.members) {
        const size_t own = std::find(renderers.begin(), renderers.end(), member.renderer.get()) - renderers.begin();
        ASSERT_LT(own, boxes.size());
        for (uint32_t i = member.indexStart; i < member.indexStart + member.indexCount; ++i) {
          const uint32_t v = m.indices[i];
          const Vec3 p = m.vertices[v] + m.normals[v] * cs.lift;
          float cover = 0.0f;
          for (size_t k = 0; k < boxes.size(); ++k) {
            const float d = distance(p, boxes[k]);
            if (k == own || d >= cs.reach) continue;
            const float fade = 1.0f - d / cs.reach;
            cover += BoxCover(p, m.normals[v], boxes[k]) * fade * fade;
          }
          const float want = 1.0f - cs.strength * std::min(cover, 1.0f);
          const float got = m.colors.empty() ? 1.0f : render_internal::ToLinear(Vec3(m.colors[v])).x;
          if (std::fabs(got - want) > 1e-3f && off++ < 5)
            ADD_FAILURE() << "vertex at " << p.x << " " << p.y << " " << p.z << ": " << got << ", wants " << want;
          ++checked;
          shaded += want < 0.99f;
        }
      }
    }
  EXPECT_EQ(off, 0) << "of " << checked;
  EXPECT_GT(shaded, checked / 4) << "the fixture shades too few vertices to show much";
  SceneManager::Current().Clear();
}

}  // namespace
}  // namespace eng
