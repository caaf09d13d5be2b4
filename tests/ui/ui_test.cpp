// UI layout, scaling, text, effects, masks and hit tests, all headless.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "bench/support/heap_count.h"
#include "engine/core/scene_object.h"
#include "engine/render/overlay.h"
#include "engine/ui/font_internal.h"
#include "engine/ui/ui.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

class UiTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Canvas::SetScreenSize(Vec2(1920, 1080));
    LoadScene("ui", [&](Scene&) {
      root = SceneObject::Create("Canvas");
      canvas = root->AddComponent<Canvas>();
    });
  }
  // A child rectangle with an image.
  Image* Box(SceneObject* parent, Vec2 aMin, Vec2 aMax, Vec2 pivot, Vec2 pos, Vec2 size, const char* name = "Box") {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* rt = o->AddComponent<RectTransform>();
    rt->anchorMin = aMin;
    rt->anchorMax = aMax;
    rt->pivot = pivot;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return o->AddComponent<Image>();
  }
  Text* Label(const std::string& s, int size, Vec2 box, TextAnchor align = TextAnchor::UpperLeft) {
    Image* holder = Box(root, Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(0), box, "Label");
    SceneObject* o = &holder->object();
    holder->Destroy();
    auto* t = o->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->alignment = align;
    t->font = Font::FromSystem({"DejaVu Sans", "Noto Sans"}, size);
    return t;
  }
  SceneObject* root = nullptr;
  Canvas* canvas = nullptr;
};

void ExpectNear(Vec2 a, Vec2 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}

TEST_F(UiTest, RectLayoutTable) {
  struct Case {
    Vec2 aMin, aMax, pivot, pos, size;
    Vec2 lo, hi;  // expected screen corners
  } cases[] = {
      // Top-left money label: (0, 1) anchor and pivot.
      {{0, 1}, {0, 1}, {0, 1}, {40, -30}, {420, 70}, {40, 980}, {460, 1050}},
      // Bottom-centre prompt.
      {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 150}, {1200, 60}, {360, 150}, {1560, 210}},
      // Stretched over the canvas.
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0}, {1920, 1080}},
      // Stretched horizontally only, 40 high, at the bottom, inset 10 on the right.
      {{0, 0}, {1, 0}, {0.5f, 0}, {-5, 0}, {-10, 40}, {0, 0}, {1910, 40}},
      // Centre pivot at the top-right corner.
      {{1, 1}, {1, 1}, {0.5f, 0.5f}, {-215, -175}, {300, 300}, {1555, 755}, {1855, 1055}},
  };
  for (const Case& c : cases) {
    Image* img = Box(root, c.aMin, c.aMax, c.pivot, c.pos, c.size);
    auto k = img->rectTransform().ScreenCorners();
    ExpectNear(k[0], c.lo);
    ExpectNear(k[2], c.hi);
  }

  // Nested: a panel at the top-right and a view inset 5 inside it.
  Image* panel = Box(root, {1, 1}, {1, 1}, {1, 1}, {-30, -30}, {270, 270});
  Image* view = Box(&panel->object(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  view->rectTransform().SetFill(Vec2(5), Vec2(-5));
  auto k = view->rectTransform().ScreenCorners();
  ExpectNear(k[0], {1625, 785});
  ExpectNear(k[2], {1885, 1045});
  ExpectNear(view->rectTransform().rect().size, {260, 260});

  // Turned 45 degrees about a centre pivot: a diamond.
  Image* blip = Box(&view->object(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {12, 12});
  blip->rectTransform().rotation = 45.0f;
  auto d = blip->rectTransform().ScreenCorners();
  float h = 6.0f * std::sqrt(2.0f);
  ExpectNear(d[0], {1755, 915 - h});  // lower-left corner now points down
  ExpectNear(d[1], {1755 - h, 915});
  EXPECT_TRUE(blip->rectTransform().ContainsScreenPoint({1755, 915 + h - 0.5f}));
  EXPECT_FALSE(blip->rectTransform().ContainsScreenPoint({1755 + 5.5f, 915 + 5.5f}));  // the old corner

  // Scale about the pivot, and setting the local position.
  blip->rectTransform().rotation = 0.0f;
  blip->rectTransform().scale = Vec2(2.0f);
  ExpectNear(blip->rectTransform().ScreenCorners()[0], {1743, 903});
  blip->rectTransform().SetLocalPosition(Vec2(0, 22));
  ExpectNear(blip->rectTransform().anchoredPosition, {0, 22});
}

TEST_F(UiTest, ScalerMatchesWidthAndHeightHalfAndHalf) {
  auto* scaler = root->AddComponent<CanvasScaler>();
  struct Case { Vec2 screen; float factor; } cases[] = {
      {{1920, 1080}, 1.0f},
      {{1280, 720}, 2.0f / 3.0f},
      {{1080, 2340}, std::sqrt((1080.0f / 1920.0f) * (2340.0f / 1080.0f))},  // a tall phone
      {{2560, 1080}, std::sqrt(2560.0f / 1920.0f)},
      {{0, 0}, 1.0f},
  };
  for (auto c : cases) EXPECT_NEAR(scaler->FactorFor(c.screen), c.factor, 1e-5f) << c.screen.x << "x" << c.screen.y;
  Canvas::SetScreenSize(Vec2(1280, 720));
  EXPECT_NEAR(canvas->scaleFactor(), 2.0f / 3.0f, 1e-5f);
  ExpectNear(canvas->size(), {1920, 1080}, 1e-2f);
  Image* money = Box(root, {0, 1}, {0, 1}, {0, 1}, {40, -30}, {420, 70});
  ExpectNear(money->rectTransform().ScreenCorners()[1], {40.0f * 2 / 3, 720 - 20});
}

TEST_F(UiTest, FontFallsBackWhenNoListedFamilyExists) {
  Log::Clear();
  FontPtr f = Font::FromSystem({"No Such Family 123", "Also Not Installed"}, 32);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->familyName().empty());
  EXPECT_EQ(Log::Count("no installed font family"), 1);
  for (char32_t cp : {U'₹', U'—', U'−', U'A'}) EXPECT_TRUE(f->HasGlyph(cp)) << static_cast<int>(cp);
  EXPECT_FALSE(f->HasGlyph(0x10FFFD));  // a private-use code point no font has

  // A listed family that lacks a character gets a face that has it appended.
  FontPtr noto = Font::FromSystem({"Not Here", "Noto Sans"}, 32);
  if (noto->familyName() != "Noto Sans") GTEST_SKIP() << "Noto Sans is not installed";
  EXPECT_EQ(noto->facePaths().size(), 1u);
  EXPECT_TRUE(noto->HasGlyph(U'−'));  // Noto Sans has no minus sign
  EXPECT_EQ(noto->facePaths().size(), 2u);
}

// A font file cut short or damaged may still open; it is named as unusable
// and the system's face draws instead, never a face with no name and no text.
TEST_F(UiTest, AFontFileThatCannotDrawIsReportedAndReplaced) {
  // Cut inside its tables, this face still opens, with no name and no glyphs.
  const std::string good = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(good)) GTEST_SKIP() << good << " is not installed";
  std::vector<char> bytes(std::filesystem::file_size(good));
  std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string dir = ::testing::TempDir();
  const size_t cuts[] = {40000, 60000, 4096, 64};
  for (size_t cut : cuts) {
    const std::string path = dir + "/tavro_cut_font_" + std::to_string(cut) + ".ttf";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
    Log::Clear();
    FontPtr f = Font::FromFile(path, 24);
    ASSERT_TRUE(f);
    EXPECT_EQ(Log::Count("cannot draw text") + Log::Count("cannot read font file"), Log::Count("[UI] ")) << cut;
    EXPECT_GE(Log::Count(path), 1) << cut;
    EXPECT_FALSE(f->familyName().empty()) << cut;
    EXPECT_TRUE(f->HasGlyph(U'A')) << cut;
    for (const std::string& p : f->facePaths()) EXPECT_NE(p, path) << cut;
  }
}

TEST_F(UiTest, TextWrapsOverflowsTruncatesAndAligns) {
  // Lines of text: clusters of glyph centres more than half a line apart.
  auto rows = [](const std::vector<UiQuad>& qs) {
    std::vector<float> ys;
    for (auto& q : qs) ys.push_back((q.corners[0].y + q.corners[2].y) / 2);
    std::sort(ys.begin(), ys.end());
    size_t n = ys.empty() ? 0 : 1;
    for (size_t i = 1; i < ys.size(); ++i) n += ys[i] - ys[i - 1] > 15.0f;
    return n;
  };
  Text* t = Label("chai chai chai", 30, {120, 300});
  t->horizontalOverflow = HorizontalWrapMode::Wrap;
  EXPECT_EQ(rows(Ui::BuildDrawList()), 3u);
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  auto one = Ui::BuildDrawList();
  EXPECT_EQ(rows(one), 1u);
  float right = 0;
  for (auto& q : one) right = std::max(right, q.corners[2].x);
  EXPECT_GT(right, 960 + 60);  // runs past the box

  t->horizontalOverflow = HorizontalWrapMode::Wrap;
  t->rectTransform().sizeDelta = Vec2(120, 40);  // room for one line
  t->verticalOverflow = VerticalWrapMode::Truncate;
  EXPECT_EQ(rows(Ui::BuildDrawList()), 1u);
  t->verticalOverflow = VerticalWrapMode::Overflow;
  EXPECT_EQ(rows(Ui::BuildDrawList()), 3u);

  // Alignment within a 600 x 100 box centred on the screen.
  t->text = "Haan";
  t->rectTransform().sizeDelta = Vec2(600, 100);
  struct Case { TextAnchor a; int side; } cases[] = {
      {TextAnchor::UpperLeft, 0}, {TextAnchor::MiddleCenter, 1}, {TextAnchor::LowerRight, 2}};
  for (auto c : cases) {
    t->alignment = c.a;
    auto qs = Ui::BuildDrawList();
    ASSERT_FALSE(qs.empty());
    float lo = 1e9f, hi = -1e9f, bottom = 1e9f, top = -1e9f;
    for (auto& q : qs) {
      lo = std::min(lo, q.corners[0].x);
      hi = std::max(hi, q.corners[2].x);
      bottom = std::min(bottom, q.corners[0].y);
      top = std::max(top, q.corners[2].y);
    }
    if (c.side == 0) {
      EXPECT_NEAR(lo, 660, 6);
      EXPECT_NEAR(top, 590, 10);
    } else if (c.side == 1) {
      EXPECT_NEAR((lo + hi) / 2, 960, 3);
      EXPECT_NEAR((bottom + top) / 2, 540, 8);
    } else {
      EXPECT_NEAR(hi, 1260, 6);
      EXPECT_NEAR(bottom, 490, 10);
    }
  }
}

TEST_F(UiTest, GlyphsAreRasterisedAtTheDrawnSizeOnWholePixels) {
  root->AddComponent<CanvasScaler>();
  Canvas::SetScreenSize(Vec2(1280, 720));
  Text* t = Label("₹ 50", 46, {420, 70});
  t->fontStyle = FontStyle::Bold;
  auto qs = Ui::BuildDrawList();
  ASSERT_EQ(qs.size(), 3u);  // the blank draws nothing
  for (auto& q : qs) {
    EXPECT_TRUE(q.coverage);
    for (Vec2 c : q.corners) {
      EXPECT_FLOAT_EQ(c.x, std::round(c.x));
      EXPECT_FLOAT_EQ(c.y, std::round(c.y));
    }
    // One texel per screen pixel: the quad is as large as its atlas patch.
    float texels = (q.uv.z - q.uv.x) * q.texture->width();
    EXPECT_NEAR(q.corners[2].x - q.corners[0].x, texels, 1e-3f);
    // Pages keep one coverage byte a texel: the patch holds the glyph's solid
    // strokes and the texel beside it is blank.
    EXPECT_EQ(q.texture->format(), TextureFormat::Alpha8);
    const int x0 = static_cast<int>(std::lround(q.uv.x * q.texture->width()));
    const int y0 = static_cast<int>(std::lround(q.uv.y * q.texture->height()));
    const int y1 = static_cast<int>(std::lround(q.uv.w * q.texture->height()));
    float most = 0.0f;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x0 + static_cast<int>(texels); ++x) most = std::max(most, q.texture->GetPixel(x, y).a);
    EXPECT_EQ(most, 1.0f);
    EXPECT_EQ(q.texture->GetPixel(x0 - 1, (y0 + y1) / 2).a, 0.0f);
  }
  // The bold rupee at 46 units on a 2/3 canvas is about 31 pixels tall text.
  float height = qs[1].corners[2].y - qs[1].corners[0].y;  // "5"
  EXPECT_NEAR(height, 46.0f * 2 / 3 * 0.73f, 4.0f);
}

TEST_F(UiTest, ShadowAndOutlineDrawBeneathInComponentOrder) {
  Text* t = Label("Hi", 34, {300, 60});
  auto* sh = t->object().AddComponent<Shadow>();
  sh->effectColor = Color(0, 0, 0, 0.75f);
  sh->effectDistance = Vec2(2, -2);
  auto* ol = t->object().AddComponent<Outline>();
  ol->effectColor = Color(0, 0, 0, 0.35f);
  t->color = Color(1, 1, 1, 0.5f);
  auto qs = Ui::BuildDrawList();
  ASSERT_EQ(qs.size(), 2u * (1 + 4 + 1));
  const UiQuad& glyph = qs[10];
  EXPECT_EQ(glyph.color, Color(1, 1, 1, 0.5f));
  EXPECT_FLOAT_EQ(qs[0].color.a, 0.75f * 0.5f);  // follows the text's alpha
  ExpectNear(qs[0].corners[0] - glyph.corners[0], {2, -2});
  std::set<std::pair<int, int>> outline;
  for (int i = 2; i < 10; i += 2) {
    EXPECT_FLOAT_EQ(qs[i].color.a, 0.35f * 0.5f);
    Vec2 d = qs[i].corners[0] - glyph.corners[0];
    outline.insert({static_cast<int>(d.x), static_cast<int>(d.y)});
  }
  EXPECT_EQ(outline, (std::set<std::pair<int, int>>{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}));
}

TEST_F(UiTest, MaskClipsChildrenAndHitsRespectItAndSortOrder) {
  Image* view = Box(root, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 200}, "View");
  view->object().AddComponent<RectMask>();
  view->raycastTarget = false;
  Image* inside = Box(&view->object(), {0, 0}, {0, 0}, {0, 0}, {150, 150}, {100, 100}, "Half");  // overhangs
  Box(&view->object(), {0, 0}, {0, 0}, {0, 0}, {500, 500}, {10, 10}, "Gone");  // wholly outside
  Image* fader = Box(root, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, "Fade");
  fader->color = Color(0, 0, 0, 0);
  fader->raycastTarget = false;

  auto qs = Ui::BuildDrawList();
  ASSERT_EQ(qs.size(), 2u);  // the view and the overhanging child; the faded-out fader draws nothing
  EXPECT_TRUE(qs[1].clipped);
  EXPECT_EQ(qs[1].clip, Vec4(100, 100, 300, 300));

  EXPECT_EQ(Ui::Raycast({280, 280}), inside);
  EXPECT_EQ(Ui::Raycast({320, 320}), nullptr);  // child there, but clipped away
  EXPECT_EQ(Ui::Raycast({120, 120}), nullptr);  // the view itself is no target

  // A later canvas with a higher sort order is hit first; order decides, not creation.
  SceneObject* top = SceneObject::Create("Top");
  auto* c2 = top->AddComponent<Canvas>();
  c2->sortingOrder = 20;
  canvas->sortingOrder = 10;
  Image* over = Box(top, {0, 0}, {0, 0}, {0, 0}, {250, 250}, {50, 50}, "Over");
  EXPECT_EQ(Ui::Raycast({280, 280}), over);
  c2->sortingOrder = 5;
  EXPECT_EQ(Ui::Raycast({280, 280}), inside);
  EXPECT_EQ(Ui::RaycastAll({280, 280}).size(), 2u);
}

TEST_F(UiTest, OverlayGetsTopLeftPixelsUvsAndClip) {
  // The overlay counts rows down from the top; the UI counts them up.
  Image* view = Box(root, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, "View");
  view->object().AddComponent<RectMask>();
  auto* raw = Box(&view->object(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 200}, "Raw")->object().AddComponent<RawImage>();
  raw->object().GetComponent<Image>()->Destroy();
  raw->uvRect = Vec4(0.25f, 0.5f, 0.5f, 0.25f);
  OverlayContext ctx(800, 600);
  Overlay::Collect(ctx);
  ASSERT_EQ(ctx.quads().size(), 2u);
  EXPECT_EQ(Canvas::screenSize(), Vec2(800, 600));  // the drawing target sets the screen size
  const OverlayQuad& panel = ctx.quads()[0];
  ExpectNear(panel.pos[0], {10, 580});  // lower-left corner
  ExpectNear(panel.pos[2], {110, 530});  // upper-right corner
  const OverlayQuad& q = ctx.quads()[1];
  ExpectNear(q.uv[0], {0.25f, 0.5f});
  ExpectNear(q.uv[2], {0.75f, 0.75f});
  ASSERT_TRUE(q.hasClip);
  EXPECT_FLOAT_EQ(q.clip.x, 10);
  EXPECT_FLOAT_EQ(q.clip.y, 530);
  EXPECT_FLOAT_EQ(q.clip.w, 100);
  EXPECT_FLOAT_EQ(q.clip.h, 50);
}

TEST_F(UiTest, SteadyHudFrameAllocatesNothing) {
  // A HUD-like tree: a masked panel with images, texts longer than a short
  // string's inline storage with a shadow and an outline, a raw image and a
  // second canvas drawn above, all through the overlay hook as a frame draws.
  Image* panel = Box(root, {0, 0}, {0, 0}, {0, 0}, {20, 20}, {600, 300}, "Panel");
  panel->object().AddComponent<RectMask>();
  Box(&panel->object(), {0, 0}, {0, 0}, {0, 0}, {10, 10}, {50, 50}, "Icon");
  Text* label = Label("Walk to the copper bell by the gate", 28, {700, 80});
  label->object().AddComponent<Shadow>();
  label->object().AddComponent<Outline>();
  Text* hint = Label("Press E to talk", 22, {400, 40});
  hint->object().AddComponent<Shadow>();
  SceneObject* top = SceneObject::Create("Top");
  top->AddComponent<Canvas>()->sortingOrder = 5;
  auto* raw = Box(top, {0, 0}, {0, 0}, {0, 0}, {900, 500}, {64, 64}, "Raw")->object().AddComponent<RawImage>();
  raw->object().GetComponent<Image>()->Destroy();
  Box(&raw->object(), {0, 0}, {0, 0}, {0, 0}, {4, 4}, {8, 8}, "Dot");

  OverlayContext ctx(1280, 720);
  auto frame = [&] {
    ctx.Begin(1280, 720);
    Overlay::Collect(ctx);
  };
  frame();  // the lists grown, the glyphs rasterised and the layouts cached
  frame();
  const std::vector<OverlayQuad> first = ctx.quads();
  ASSERT_GT(first.size(), 40u);

  const long long before = tavro::bench::heapAllocations.load();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(tavro::bench::heapAllocations.load() - before, 0);
  // The same picture as the first frame, not an empty or stale one.
  ASSERT_EQ(ctx.quads().size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(ctx.quads()[i].pos[2], first[i].pos[2]) << i;
    EXPECT_EQ(ctx.quads()[i].texture, first[i].texture) << i;
  }

  // A changed text is laid out afresh and shows at once; then steady again.
  label->text = "Walk to the copper bell by the well";
  frame();
  const size_t changed = ctx.quads().size();
  EXPECT_EQ(changed, first.size());
  bool differs = false;
  for (size_t i = 0; i < changed; ++i) differs = differs || ctx.quads()[i].uv[0] != first[i].uv[0];
  EXPECT_TRUE(differs);
  const long long again = tavro::bench::heapAllocations.load();
  frame();
  EXPECT_EQ(tavro::bench::heapAllocations.load() - again, 0);
}

}  // namespace
}  // namespace eng
