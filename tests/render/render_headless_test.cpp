// Renderer behaviour that needs no GL: headless runs, camera projections,
// particles, materials and overrides.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "engine/render/texture.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

class RenderHeadless : public test::EngineTest {};

TEST_F(RenderHeadless, DrawingDoesNothingAndTouchesNoGpu) {
  // A mesh of this test's own: a copy of the shared cube would bring along the
  // GPU copy that an offscreen test run earlier in this process gave it.
  MeshPtr mesh = std::make_shared<Mesh>("Box");
  mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh->indices = {0, 1, 2};
  mesh->RecalculateBounds();
  Camera* cam = nullptr;
  auto rt = RenderTexture::Create(64, 64);
  LoadScene("H", [&](Scene&) {
    SceneObject* box = SceneObject::Create("Box");
    box->AddComponent<MeshFilter>(mesh);
    box->AddComponent<MeshRenderer>(Material::Create("m"));
    SceneObject* c = SceneObject::Create("Cam");
    c->transform().SetPosition(Vec3(0, 0, -5));
    cam = c->AddComponent<Camera>();
    cam->targetTexture = rt;
  });
  Step(3);
  cam->Render();
  StaticBatching::Combine(SceneManager::Current().roots().front());
  Step(1);
  EXPECT_FALSE(Render::active());
  EXPECT_EQ(mesh->gpu, nullptr);
  EXPECT_EQ(rt->gpu, nullptr);
  EXPECT_EQ(cam->renderCount(), 0u);
  std::vector<uint8_t> px;
  EXPECT_FALSE(rt->ReadPixels(px));
  EXPECT_FALSE(Screen::Capture((test::ProcessTempDir() / "never.png").string()));
  EXPECT_EQ(Log::Count("[Screen] capture"), 1);
}

// A merged chunk holds each member's triangles moved into the world, with
// only the vertices they use, in the order first used: a sub-mesh that
// takes its vertices out of order (and an index past the end, drawn as
// vertex 0), a mirrored copy whose winding turns back, a shorter uv list
// (zero past its end, then tiled) and members without colours (white).
TEST_F(RenderHeadless, BatchedChunkHoldsEachMembersTrianglesInTheWorld) {
  MeshPtr a = std::make_shared<Mesh>("A");
  a->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
  a->normals.assign(6, Vec3(1, 0, 0));
  a->uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  a->indices = {0, 1, 2, 5, 3, 4, 3, 5, 7, 1};  // the last index is no whole triangle
  a->subMeshes = {{0, 3}, {3, 7}};
  a->RecalculateBounds();
  MeshPtr b = std::make_shared<Mesh>("B");
  b->vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  b->normals.assign(3, Vec3(0, 1, 0));
  b->colors.assign(3, Color(1, 0, 0, 1));
  b->indices = {0, 1, 2};
  b->RecalculateBounds();
  MaterialPtr m = Material::Create("tiled");
  m->textureScale = Vec2(2.0f);
  m->textureOffset = Vec2(0.5f, 0.0f);
  SceneObject* street = nullptr;
  LoadScene("Merge", [&](Scene&) {
    street = SceneObject::Create("Street");
    auto add = [&](const char* name, MeshPtr mesh, Vec3 pos, Vec3 scale) {
      SceneObject* o = SceneObject::Create(name, street);
      o->transform().SetPosition(pos);
      o->transform().SetLocalScale(scale);
      o->AddComponent<MeshFilter>(std::move(mesh));
      o->AddComponent<MeshRenderer>(m);
    };
    add("A1", a, {10, 0, 0}, Vec3(1));
    add("A2", a, {0, 0, 20}, {-1, 1, 1});
    add("B", b, {0, 5, 0}, Vec3(1));
  });
  const bool shade = StaticBatching::shadeContacts;
  StaticBatching::shadeContacts = false;  // the colours as merged
  StaticBatchInfo info = StaticBatching::Combine(street);
  StaticBatching::shadeContacts = shade;
  EXPECT_EQ(info.renderers, 3);
  const render_internal::BatchChunk *main = nullptr, *shadow = nullptr;
  for (const auto& batch : render_internal::Batches())
    if (batch->root == street)
      for (const auto& c : batch->chunks) (c.shadowOnly ? shadow : main) = &c;
  ASSERT_TRUE(main && shadow);
  const Mesh& got = *main->mesh;
  const std::vector<Vec3> vertices = {
      {10, 0, 0}, {11, 0, 0}, {10, 1, 0},                // A1, first sub-mesh
      {11, 0, 1}, {10, 0, 1}, {11, 1, 0}, {10, 0, 0},    // A1, second: 5, 3, 4, then 0 for 7
      {0, 0, 20}, {-1, 0, 20}, {0, 1, 20},               // A2, mirrored in x
      {-1, 0, 21}, {0, 0, 21}, {-1, 1, 20}, {0, 0, 20},  //
      {0, 5, 0}, {0, 5, 1}, {1, 5, 0}};                  // B
  EXPECT_EQ(got.vertices, vertices);
  const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5, 4, 3, 6, 7, 9, 8, 10, 12, 11, 11, 13, 10, 14, 15, 16};
  EXPECT_EQ(got.indices, indices);
  std::vector<Vec3> normals(7, Vec3(1, 0, 0));
  normals.resize(14, Vec3(-1, 0, 0));
  normals.resize(17, Vec3(0, 1, 0));
  EXPECT_EQ(got.normals, normals);
  // uv * 2 + (0.5, 0); vertices 4 and 5 and all of B have none.
  const Vec2 o(0.5f, 0.0f), u1(2.5f, 0.0f), u2(0.5f, 2.0f), u3(2.5f, 2.0f);
  const std::vector<Vec2> uvs = {o, u1, u2, o, u3, o, o, o, u1, u2, o, u3, o, o, o, o, o};
  EXPECT_EQ(got.uvs, uvs);
  std::vector<Color> colors(14, Color(1.0f));
  colors.resize(17, Color(1, 0, 0, 1));
  EXPECT_EQ(got.colors, colors);
  ASSERT_EQ(main->members.size(), 5u);
  const uint32_t ranges[5][2] = {{0, 3}, {3, 6}, {9, 3}, {12, 6}, {18, 3}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(main->members[i].indexStart, ranges[i][0]) << i;
    EXPECT_EQ(main->members[i].indexCount, ranges[i][1]) << i;
  }
  EXPECT_EQ(main->bounds.min(), Vec3(-1, 0, 0));
  EXPECT_EQ(main->bounds.max(), Vec3(11, 5, 21));
  // The shadow casters' chunk: the same triangles, positions only.
  EXPECT_EQ(shadow->mesh->vertices, vertices);
  EXPECT_EQ(shadow->mesh->indices, indices);
  EXPECT_TRUE(shadow->mesh->normals.empty());
  EXPECT_EQ(shadow->bounds.min(), main->bounds.min());
  EXPECT_EQ(shadow->bounds.max(), main->bounds.max());
}

// Memory handed out from one block's start upward or from its end downward,
// never reused, so a test decides how the addresses of what it makes run,
// whatever the process's allocator would do. Static: whatever lives in it may
// outlive the test.
struct Arena {
  alignas(std::max_align_t) std::byte bytes[1 << 16];
  size_t low = 0, high = sizeof bytes;
  bool down = false;
  void* Take(size_t n, size_t align) {
    n = (n + align - 1) / align * align;
    if (high - low < n + align) throw std::bad_alloc();
    if (down) return bytes + (high = (high - n) / align * align);
    low = (low + align - 1) / align * align;
    return bytes + std::exchange(low, low + n);
  }
};
template <class T>
struct FromArena {
  using value_type = T;
  Arena* arena;
  explicit FromArena(Arena* a) : arena(a) {}
  template <class U>
  FromArena(const FromArena<U>& o) : arena(o.arena) {}
  T* allocate(size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T), alignof(T))); }
  void deallocate(T*, size_t) {}
  template <class U>
  bool operator==(const FromArena<U>& o) const { return arena == o.arena; }
};

// The chunks of a batch come in the order their textures were made, wherever
// the textures lie in memory: the same props with textures at rising and at
// falling addresses bake the same chunks, in the same order, with the same
// contact-shaded colours (each vertex sums its neighbours' shade in chunk
// order, so in a busier scene than this the colours' bits follow it too).
TEST_F(RenderHeadless, BatchChunksFollowTheTexturesOrderNotTheirAddresses) {
  static Arena arenas[2];
  arenas[1].down = true;
  const bool shade = StaticBatching::shadeContacts;
  StaticBatching::shadeContacts = true;
  std::vector<std::string> names[2];
  std::map<std::string, std::vector<Color>> colours[2];  // by material
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a ? "falling addresses" : "rising addresses");
    std::vector<MaterialPtr> mats;
    for (int i = 0; i < 4; ++i) {
      MaterialPtr m = Material::Create("m" + std::to_string(i));
      m->baseMap = std::allocate_shared<Texture>(FromArena<Texture>(&arenas[a]), 1, 1, true, "t" + std::to_string(i));
      if (i) {
        ASSERT_EQ(m->baseMap.get() > mats.back()->baseMap.get(), a == 0);
      }
      mats.push_back(std::move(m));
    }
    SceneObject* root = nullptr;
    LoadScene("Textures", [&](Scene&) {
      root = SceneObject::Create("Static");
      auto box = [&](Vec3 pos, Vec3 size, const MaterialPtr& m) {
        SceneObject* o = SceneObject::Create("Box", root);
        o->transform().SetPosition(pos);
        o->transform().SetLocalScale(size);
        o->AddComponent<MeshFilter>(Shapes::Cube());
        o->AddComponent<MeshRenderer>(m);
      };
      // A slab and three blocks on it close enough to shade one another.
      box({0, -0.5f, 0}, {6, 1, 6}, mats[0]);
      for (int i = 1; i < 4; ++i) box({1.2f * static_cast<float>(i - 2), 1, 0}, {1, 2, 1}, mats[static_cast<size_t>(i)]);
    });
    StaticBatchInfo info = StaticBatching::Combine(root);
    EXPECT_GT(info.shaded, 0u);
    for (const auto& b : render_internal::Batches())
      if (b->root == root)
        for (const auto& c : b->chunks)
          if (!c.shadowOnly) names[a].push_back(c.material->name), colours[a][c.material->name] = c.mesh->colors;
  }
  StaticBatching::shadeContacts = shade;
  EXPECT_EQ(names[0], (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(colours[1], colours[0]);
}

TEST_F(RenderHeadless, CameraProjectionRoundTrips) {
  Camera* persp = nullptr;
  Camera* ortho = nullptr;
  LoadScene("C", [&](Scene&) {
    SceneObject* a = SceneObject::Create("P");
    a->transform().SetPosition(Vec3(2, 3, -4));
    a->transform().SetEulerAngles(Vec3(10, 30, 0));
    persp = a->AddComponent<Camera>();
    SceneObject* b = SceneObject::Create("O");
    b->transform().SetPosition(Vec3(0, 100, 0));
    b->transform().SetEulerAngles(Vec3(90, 0, 0));  // straight down, north up
    ortho = b->AddComponent<Camera>();
    ortho->orthographic = true;
    ortho->orthographicSize = 10;
    ortho->targetTexture = RenderTexture::Create(200, 200);
  });
  // A point straight ahead lands in the middle, at its distance.
  Vec3 ahead = persp->transform().position() + persp->transform().forward() * 7.0f;
  Vec3 v = persp->WorldToViewportPoint(ahead);
  EXPECT_NEAR(v.x, 0.5f, 1e-4f);
  EXPECT_NEAR(v.y, 0.5f, 1e-4f);
  EXPECT_NEAR(v.z, 7.0f, 1e-4f);
  // Right of the camera is right on screen, up is up.
  Vec3 r = persp->WorldToViewportPoint(ahead + persp->transform().right());
  Vec3 u = persp->WorldToViewportPoint(ahead + persp->transform().up());
  EXPECT_GT(r.x, 0.5f);
  EXPECT_GT(u.y, 0.5f);
  // Viewport to world and back.
  for (Vec3 p : {Vec3(0.1f, 0.2f, 3.0f), Vec3(0.9f, 0.7f, 40.0f), Vec3(0.5f, 0.5f, 1.0f)}) {
    Vec3 w = persp->ViewportToWorldPoint(p);
    Vec3 back = persp->WorldToViewportPoint(w);
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-2f);
  }
  // A ray through a pixel passes through the world point seen there.
  Vec3 target(3, 1, 12);
  Vec3 s = persp->WorldToScreenPoint(target);
  Ray ray = persp->ScreenPointToRay(Vec2(s));
  Vec3 toTarget = target - ray.origin;
  EXPECT_NEAR(Length(glm::cross(ray.direction, toTarget)) / Length(toTarget), 0.0f, 1e-3f);
  // The top-down map camera: north (+z) is up, east (+x) is right, 10 m half height.
  Vec3 n = ortho->WorldToViewportPoint(Vec3(0, 0, 10));
  Vec3 e = ortho->WorldToViewportPoint(Vec3(10, 0, 0));
  EXPECT_NEAR(n.x, 0.5f, 1e-4f);
  EXPECT_NEAR(n.y, 1.0f, 1e-4f);
  EXPECT_NEAR(e.x, 1.0f, 1e-4f);
  EXPECT_NEAR(e.y, 0.5f, 1e-4f);
  EXPECT_NEAR(n.z, 100.0f, 1e-3f);
}

TEST_F(RenderHeadless, ParticlesEmitFallAndRespectTheCap) {
  ParticleSystem* ps = nullptr;
  Random::Reset(7);
  LoadScene("P", [&](Scene&) {
    SceneObject* o = SceneObject::Create("Stream");
    o->transform().SetPosition(Vec3(0, 10, 0));
    ps = o->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->worldSpace = true;
    ps->emissionRate = 100;
    ps->maxParticles = 30;
    ps->startLifetime = {10, 10};
    ps->startSpeed = {0, 0};
    ps->gravityModifier = 1;
    ps->radius = 0;
  });
  Step(3);
  EXPECT_EQ(ps->particleCount(), 0);  // not playing yet
  ps->Play();
  ps->Simulate(0.1f);  // 10 due
  EXPECT_EQ(ps->particleCount(), 10);
  for (int i = 0; i < 30; ++i) ps->Simulate(1.0f / 30.0f);  // far more due than room
  EXPECT_EQ(ps->particleCount(), 30);
  // Free fall from rest: none above the spout; the first ten fell for a second.
  float lowest = 10.0f;
  for (const auto& p : ps->particles()) {
    EXPECT_LE(p.position.y, 10.0f);
    lowest = std::min(lowest, p.position.y);
  }
  EXPECT_NEAR(lowest, 10.0f - 0.5f * 9.81f, 0.3f);
  ps->Stop();
  ps->Simulate(0.5f);
  EXPECT_EQ(ps->particleCount(), 30);  // stopping lets them live on
  ps->Simulate(10.0f);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->IsAlive());
}

TEST_F(RenderHeadless, OverridesLeaveTheSharedMaterialAlone) {
  auto mat = Material::Create("shared", Color(1, 0, 0, 1));
  mat->emissionColor = Color(0, 0, 0, 1);
  MeshRenderer* a = nullptr;
  MeshRenderer* b = nullptr;
  LoadScene("O", [&](Scene&) {
    a = SceneObject::Create("A")->AddComponent<MeshRenderer>(mat);
    b = SceneObject::Create("B")->AddComponent<MeshRenderer>(mat);
  });
  a->SetColorOverride("_BaseColor", Color(0, 1, 0, 1));
  a->SetColorOverride("_EmissionColor", Color(2, 2, 0, 1));
  EXPECT_EQ(a->GetColor("_BaseColor"), Color(0, 1, 0, 1));
  EXPECT_EQ(a->GetColor("_EmissionColor"), Color(2, 2, 0, 1));
  EXPECT_EQ(b->GetColor("_BaseColor"), Color(1, 0, 0, 1));
  EXPECT_EQ(mat->GetColor("_BaseColor"), Color(1, 0, 0, 1));
  EXPECT_EQ(mat->GetColor("_EmissionColor"), Color(0, 0, 0, 1));
  a->ClearOverrides();
  EXPECT_EQ(a->GetColor("_BaseColor"), Color(1, 0, 0, 1));
  // The surface flag by name.
  EXPECT_EQ(mat->GetFloat("_Surface"), 0.0f);
  mat->SetFloat("_Surface", 1.0f);
  EXPECT_TRUE(mat->transparent());
  EXPECT_TRUE(mat->HasProperty("_EmissionColor"));
  EXPECT_FALSE(mat->HasProperty("_Glossiness"));
}

// A process that ends with a scene still loaded (a test, benchmark or tool
// that never shuts the engine down) must not tear the scene down after the
// renderer's lists of lights, renderers and cameras are gone. The child runs
// in a fresh process so the lists are made after the scene registry, as in
// the game; a read of freed memory there fails it in the sanitizer build.
// Images are read and decoded when their pixels are first needed: the same
// pixels as read at once, and a file whose data is broken behind a sound
// header, or that is gone by then, draws white with one line instead of
// failing later in the frame.
TEST_F(RenderHeadless, ImagesDecodeWhenFirstNeeded) {
  const std::string dir = test::ProcessTempDir().string();
  const std::string good = dir + "/lazy_good.png", cut = dir + "/lazy_cut.png";
  const uint8_t px[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255,     // top row: red, green
                                 0, 0, 255, 255, 255, 255, 0, 128};  // bottom row: blue, yellow
  ASSERT_TRUE(stbi_write_png(good.c_str(), 2, 2, 4, px, 8));
  std::vector<char> bytes(std::filesystem::file_size(good));
  std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));

  TexturePtr t = Texture::LoadPNG(good);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 2);
  EXPECT_EQ(t->height(), 2);
  EXPECT_EQ(t->GetPixel(0, 0), Color(0, 0, 1, 1));  // bottom row first
  EXPECT_EQ(t->GetPixel(1, 1), Color(0, 1, 0, 1));
  EXPECT_EQ(t->GetPixel(1, 0).a, 128.0f / 255.0f);

  TexturePtr broken = Texture::LoadPNG(cut);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(Log::Count("cannot decode image"), 0);
  EXPECT_EQ(broken->pixels(), std::vector<uint8_t>(16, 255));
  EXPECT_EQ(broken->pixels(), std::vector<uint8_t>(16, 255));
  EXPECT_EQ(Log::Count("cannot decode image"), 1);

  const std::string gone = dir + "/lazy_gone.png";
  std::filesystem::copy_file(good, gone, std::filesystem::copy_options::overwrite_existing);
  TexturePtr vanished = Texture::LoadPNG(gone);
  ASSERT_NE(vanished, nullptr);
  std::filesystem::remove(gone);
  EXPECT_EQ(vanished->pixels(), std::vector<uint8_t>(16, 255));
  EXPECT_EQ(Log::Count("cannot decode image"), 2);

  EXPECT_EQ(Texture::LoadPNG(dir + "/lazy_none.png"), nullptr);
  EXPECT_EQ(Log::Count("cannot read image"), 1);
}

// The page's pictures are lossless WebP: one reads as the same pixels, in
// the same row order, as the PNG of the same picture, whatever its name; a
// WebP whose data is cut behind a sound header draws white with one line.
TEST_F(RenderHeadless, WebPPicturesReadAsTheirPNGsDo) {
  const std::string dir = test::ProcessTempDir().string();
  const int w = 24, h = 10;
  std::vector<uint8_t> px(w * h * 4);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 4; ++c) px[i * 4 + c] = static_cast<uint8_t>(c == 3 ? 255 - (i % 7) * 20 : i * (c + 3) + c * 50);
  uint8_t* webp = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &webp);
  ASSERT_GT(size, 40u);
  const std::string png = dir + "/same.png", named = dir + "/same_webp.png", cut = dir + "/cut.webp";
  ASSERT_TRUE(stbi_write_png(png.c_str(), w, h, 4, px.data(), w * 4));
  std::ofstream(named, std::ios::binary).write(reinterpret_cast<const char*>(webp), static_cast<std::streamsize>(size));
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(webp), static_cast<std::streamsize>(size / 2));

  TexturePtr fromPng = Texture::LoadPNG(png), fromWebP = Texture::LoadPNG(named);
  ASSERT_NE(fromPng, nullptr);
  ASSERT_NE(fromWebP, nullptr);
  EXPECT_EQ(fromWebP->width(), w);
  EXPECT_EQ(fromWebP->height(), h);
  EXPECT_EQ(fromWebP->pixels(), fromPng->pixels());
  EXPECT_EQ(fromWebP->GetPixel(0, h - 1), Color(px[0], px[1], px[2], px[3]) / 255.0f);  // top row last

  // The page's first data holds some pictures as their first 30 bytes only,
  // the rest coming later: that is enough for the size.
  const std::string head = dir + "/head.webp";
  std::ofstream(head, std::ios::binary).write(reinterpret_cast<const char*>(webp), 30);
  TexturePtr headOnly = Texture::LoadPNG(head);
  ASSERT_NE(headOnly, nullptr);
  EXPECT_EQ(headOnly->width(), w);
  EXPECT_EQ(headOnly->height(), h);

  TexturePtr broken = Texture::LoadPNG(cut);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->width(), w);
  EXPECT_EQ(broken->pixels(), std::vector<uint8_t>(w * h * 4, 255));
  EXPECT_EQ(Log::Count("cannot decode image"), 1);
  WebPFree(webp);
}

// A small file can claim a huge picture. An image whose header claims more
// than 2048 pixels a side is refused from its header alone, with one line
// saying it is too large, and draws white; one within the bound is read as
// before. Whatever the decoder would call such a header, the line says how big.
TEST_F(RenderHeadless, ImagesClaimingHugeSizesAreRefusedAndDrawWhite) {
  const std::string dir = test::ProcessTempDir().string();
  const std::string seed = dir + "/claim_seed.png";
  const uint8_t px[4] = {10, 20, 30, 255};
  ASSERT_TRUE(stbi_write_png(seed.c_str(), 1, 1, 4, px, 4));
  std::vector<char> bytes(std::filesystem::file_size(seed));
  std::ifstream(seed, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  struct Case {
    uint32_t w, h;
    bool refused;
  };
  const Case cases[] = {{16384, 16384, true}, {100000, 100000, true}, {2049, 16, true},
                        {16, 3000, true},     {2048, 2048, false},    {1, 1, false}};
  for (const Case& c : cases) {
    std::vector<char> b = bytes;
    for (int i = 0; i < 4; ++i) {  // the IHDR chunk's width and height, big-endian
      b[16 + i] = static_cast<char>(c.w >> (24 - 8 * i));
      b[20 + i] = static_cast<char>(c.h >> (24 - 8 * i));
    }
    const std::string path = dir + "/claim_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    Log::Clear();
    TexturePtr t = Texture::LoadPNG(path);
    ASSERT_NE(t, nullptr) << path;
    if (c.refused) {
      EXPECT_EQ(Log::Count(path + " is " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                           " pixels, too large (at most 2048 a side): drawn white"),
                1)
          << path;
      EXPECT_EQ(t->width(), 1);
      EXPECT_EQ(t->pixels(), std::vector<uint8_t>(4, 255));
    } else {
      EXPECT_EQ(Log::Entries().size(), 0u) << path;
      EXPECT_EQ(t->width(), static_cast<int>(c.w));
    }
  }
}

// A one-channel texture keeps one byte a pixel and reads back as white with
// that alpha; rectangles and single pixels land where asked, clipped at the
// edges, and data sized for four channels is refused.
TEST_F(RenderHeadless, CoverageTexturesKeepOneByteAPixel) {
  const uint8_t start[3 * 2] = {0, 10, 20, 30, 40, 50};  // bottom row first
  TexturePtr t = Texture::Create(3, 2, start, true, "mask", TextureFormat::Alpha8);
  EXPECT_EQ(t->pixels().size(), 6u);
  EXPECT_FALSE(t->srgb);  // coverage is data, never sRGB colour
  const uint8_t patch[2 * 2] = {200, 201, 202, 203};
  t->Update(2, 1, 2, 2, patch);                      // off the top right: one texel lands
  t->SetPixel(0, 0, Color(0.2f, 0.4f, 0.6f, 1.0f));  // the colour goes, the alpha stays
  struct { int x, y; int a; } cases[] = {{0, 0, 255}, {1, 0, 10}, {2, 0, 20}, {0, 1, 30}, {1, 1, 40}, {2, 1, 200}};
  for (auto c : cases) EXPECT_EQ(t->GetPixel(c.x, c.y), Color(1, 1, 1, c.a / 255.0f)) << c.x << "," << c.y;

  TexturePtr wrong = Texture::FromPixels(3, 2, std::vector<uint8_t>(3 * 2 * 4, 255), false, "mask", TextureFormat::Alpha8);
  EXPECT_EQ(Log::Count("pixel data of the wrong size"), 1);
  EXPECT_EQ(wrong->GetPixel(1, 1), Color(1, 1, 1, 0));
  wrong->Resize(5, 4);
  EXPECT_EQ(wrong->pixels().size(), 20u);
}

TEST(RenderTeardown, ExitingWithASceneStillLoadedIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SceneManager::Register("Lit", [](Scene&) {
          SceneObject::Create("Sun")->AddComponent<Light>();
          SceneObject* box = SceneObject::Create("Box");
          box->AddComponent<MeshFilter>(std::make_shared<Mesh>(*Shapes::Cube()));
          box->AddComponent<MeshRenderer>(Material::Create("m"));
          SceneObject::Create("Eye")->AddComponent<Camera>();
        });
        SceneManager::LoadNow("Lit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace eng
