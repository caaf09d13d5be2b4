// tavro-ui-demo OUT.png [--size WxH]
// Draws a HUD over a small 3D scene offscreen and writes it to OUT.png: the
// money text with shadow and outline, a "−₹10" flash, a buy prompt, a rotated
// diamond and a raw image of a render texture clipped to a rectangle.
#include <cstdio>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "engine/ui/ui.h"

namespace {
using namespace eng;

// Props are created without a parent, so the local placement is also the world placement.
SceneObject* Prop(const char* name, MeshPtr mesh, MaterialPtr mat, Vec3 pos, Vec3 scale, Vec3 euler = Vec3(0.0f)) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetLocalPosition(pos);
  o->transform().SetLocalEulerAngles(euler);
  o->transform().SetLocalScale(scale);
  o->AddComponent<MeshFilter>(std::move(mesh));
  o->AddComponent<MeshRenderer>(std::move(mat));
  return o;
}

// The anchor is a fraction of the parent with y pointing up: (0, 1) is the top left corner and (1,
// 1) the top right. Positions are offsets from there, so HUD items at the top use a negative y to
// move down into view.
RectTransform* Rect(const char* name, SceneObject* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  SceneObject* o = SceneObject::Create(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetAnchor(anchor);
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return rt;
}

// Builds on Rect, then puts the text and both of its effects on the same object. Since overflow is
// allowed both ways, the box serves to align the text and does not cut or wrap a string that is
// too long for it.
Text* Label(const char* name, SceneObject* parent, const FontPtr& font, const std::string& s, int size,
            TextAnchor align, Vec2 anchor, Vec2 pos, Vec2 box, FontStyle style, Color color = Color(1.0f)) {
  RectTransform* rt = Rect(name, parent, anchor, pos, box);
  auto* t = rt->object().AddComponent<Text>();
  t->font = font;
  t->text = s;
  t->fontSize = size;
  t->alignment = align;
  t->fontStyle = style;
  t->color = color;
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  t->verticalOverflow = VerticalWrapMode::Overflow;
  auto* sh = rt->object().AddComponent<Shadow>();
  sh->effectColor = Color(0, 0, 0, 0.75f);
  sh->effectDistance = Vec2(2, -2);
  auto* ol = rt->object().AddComponent<Outline>();
  ol->effectColor = Color(0, 0, 0, 0.35f);
  return t;
}

// Sets up the street and main camera first, then the map camera and its texture, and the HUD last,
// because the minimap panel shows that same texture. The sun must be assigned before the
// environment is refreshed.
void BuildScene() {
  SceneObject* sunObj = SceneObject::Create("Sun");
  sunObj->transform().SetEulerAngles(Vec3(50.0f, 45.0f, 0.0f));
  Light* sun = sunObj->AddComponent<Light>();
  sun->type = LightType::Directional;
  sun->color = Color(1.0f, 0.94f, 0.84f, 1.0f);
  sun->intensity = 1.2f;
  RenderSettings::sun = sun;
  RenderSettings::RefreshEnvironment();

  auto dust = Material::Create("dust", Color(0.76f, 0.64f, 0.48f, 1));
  auto pink = Material::Create("plaster pink", Color(0.93f, 0.72f, 0.70f, 1));
  auto blue = Material::Create("plaster blue", Color(0.62f, 0.78f, 0.88f, 1));
  auto tarp = Material::Create("tarp", Color(0.10f, 0.35f, 0.85f, 1));
  Prop("Ground", Shapes::Quad(), dust, Vec3(0), Vec3(200, 200, 1), Vec3(90, 0, 0));
  for (int i = 0; i < 6; ++i) {
    float z = 6.0f + i * 8.0f;
    // The centre height is fixed while the height varies, so taller houses also reach below the
    // ground: for i = 2 the height is 7 and the house spans y = -1 to 6. Half of any added height
    // shows above ground.
    Prop("HouseW", Shapes::Cube(), i % 2 ? pink : blue, Vec3(-7, 2.5f, z), Vec3(6, 5 + (i % 3), 7));
    Prop("HouseE", Shapes::Cube(), i % 2 ? blue : pink, Vec3(7, 2.0f, z), Vec3(6, 4 + (i % 2) * 2.0f, 7));
  }
  Prop("Stall", Shapes::Cube(), tarp, Vec3(1.5f, 1.0f, 9.0f), Vec3(2, 2, 1.5f), Vec3(0, 20, 0));

  SceneObject* camObj = SceneObject::Create("Main Camera");
  camObj->transform().SetPosition(Vec3(0, 2.2f, -3));
  camObj->transform().SetEulerAngles(Vec3(8, 0, 0));
  camObj->AddComponent<Camera>()->farClipPlane = 300.0f;

  // A top-down camera drawing into a texture, shown clipped in the corner.
  auto rt = RenderTexture::Create(512, 512, true, "Overview");
  SceneObject* mapCam = SceneObject::Create("MapCam");
  // Looks straight down from well above the roofs. The houses run from z = 2.5 to 49.5, so z = 24
  // is close to the middle of the row.
  mapCam->transform().SetPosition(Vec3(0, 80, 24));
  mapCam->transform().SetEulerAngles(Vec3(90, 0, 0));
  auto* mc = mapCam->AddComponent<Camera>();
  mc->orthographic = true;
  mc->orthographicSize = 30.0f;
  // This sends the camera's picture to the texture instead of the screen; the RawImage below takes
  // the same pointer, which links the two.
  mc->targetTexture = rt;
  mc->clearFlags = CameraClear::SolidColor;
  mc->backgroundColor = Color(0.55f, 0.65f, 0.45f, 1);
  mc->depth = -1.0f;

  // The HUD.
  SceneObject* hud = SceneObject::Create("Hud");
  auto* canvas = hud->AddComponent<Canvas>();
  canvas->sortingOrder = 10;
  hud->AddComponent<CanvasScaler>();
  // The labels use the rupee sign, a true minus and a long dash besides Latin letters, so any
  // family put in this list has to cover those as well.
  FontPtr font = Font::FromSystem({"Helvetica Neue", "Kohinoor Devanagari", "Arial Unicode MS", "Arial"}, 32);
  Label("Money", hud, font, "₹ 50", 46, TextAnchor::UpperLeft, Vec2(0, 1), Vec2(40, -30), Vec2(420, 70),
        FontStyle::Bold);
  // Shares the left offset of 40 with the money text and sits 65 units lower, so the change reads
  // as a line under the total.
  Label("MoneyDelta", hud, font, "−₹10", 34, TextAnchor::UpperLeft, Vec2(0, 1), Vec2(40, -95), Vec2(420, 50),
        FontStyle::Bold, Color(1, 0.55f, 0.45f, 1));
  Label("Prompt", hud, font, "[E]  Buy chai  —  ₹10", 34, TextAnchor::MiddleCenter, Vec2(0.5f, 0), Vec2(0, 150),
        Vec2(1200, 60), FontStyle::Bold);
  // The prompt and the toast share an anchor and a box height of 60. With offsets of 150 and 230
  // that leaves 20 units between them, so both can show at once.
  Label("Toast", hud, font, "Garam chai! Mood fresh.", 30, TextAnchor::MiddleCenter, Vec2(0.5f, 0), Vec2(0, 230),
        Vec2(1400, 60), FontStyle::Normal);

  // Minimap-style panel: a dark frame, a clipping view, the raw image turned
  // and larger than the view so its corners are cut off, and a diamond.
  RectTransform* panel = Rect("Minimap", hud, Vec2(1, 1), Vec2(-30, -30), Vec2(270, 270));
  panel->object().AddComponent<Image>()->color = Color(0, 0, 0, 0.75f);
  SceneObject* view = SceneObject::Create("View", &panel->object());
  auto* vr = view->AddComponent<RectTransform>();
  // Insets the view by 5 on each side of the panel, 270 - 10 = 260 square, and the panel's dark
  // image shows around it as a frame.
  vr->SetFill(Vec2(5), Vec2(-5));
  view->AddComponent<RectMask>();
  // The map must be larger than the view to fill it when turned. At 25 degrees a 260 square needs
  // 260 * (0.906 + 0.423) = 345.5, so 360 leaves no bare corners; a larger view or a steeper angle
  // needs this checked again.
  RectTransform* img = Rect("Map", view, Vec2(0.5f), Vec2(0), Vec2(360, 360));
  img->rotation = 25.0f;
  auto* raw = img->object().AddComponent<RawImage>();
  raw->renderTexture = rt;
  raw->raycastTarget = false;
  // A child of the view, not of the map, so its offset does not turn with the map's 25 degrees. It
  // is created after the map so that it comes later among the siblings.
  RectTransform* blip = Rect("Blip", view, Vec2(0.5f), Vec2(40, 30), Vec2(18, 18));
  blip->rotation = 45.0f;
  blip->object().AddComponent<Image>()->color = Color(1.0f, 0.85f, 0.1f, 1);
  // Hangs from the panel instead of the view, which keeps the letter outside the clipping
  // rectangle.
  Label("N", &panel->object(), font, "N", 20, TextAnchor::MiddleCenter, Vec2(0.5f, 1), Vec2(0, -2), Vec2(300, 40),
        FontStyle::Bold);

  // A large turned diamond on its own, left of centre.
  RectTransform* diamond = Rect("Diamond", hud, Vec2(0.5f), Vec2(-520, 40), Vec2(110, 110));
  // The diamond is a plain square turned by 45 degrees, so it spans its diagonal, 110 * 1.414 =
  // about 156 units, each way.
  diamond->rotation = 45.0f;
  diamond->object().AddComponent<Image>()->color = Color(0.95f, 0.35f, 0.55f, 0.9f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  RenderConfig config;
  config.mode = RunMode::Offscreen;
  config.width = 1280;
  config.height = 720;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      // Both numbers must parse and be positive before the config changes, so a bad value such as
      // "0x600" prints a message and leaves the size as it was.
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        config.width = w;
        config.height = h;
      } else {
        std::fprintf(stderr, "tavro-ui-demo: bad --size %s (want WxH)\n", argv[i]);
      }
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: tavro-ui-demo OUT.png [--size WxH]\n");
      return 0;
    } else {
      out = a;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: tavro-ui-demo OUT.png [--size WxH]\n");
    return 2;
  }
  Engine::SetMode(config.mode);
  if (!Render::Install(config)) return 1;
  // Follows a successful renderer install and precedes the scene load, so the UI is in place
  // before the canvas is created.
  Ui::Install();
  SceneManager::Register("UiDemo", [](Scene&) { BuildScene(); });
  SceneManager::LoadNow("UiDemo");
  for (int i = 0; i < 3; ++i) Engine::Step(1.0f / 30.0f);
  // Capture and quad count both come before the scene is cleared, while the HUD still exists. A
  // failed capture still goes through the shutdown and then returns 1.
  bool ok = Screen::Capture(out);
  Log::Info("[UiDemo] " + std::to_string(Ui::lastQuadCount()) + " UI quads");
  SceneManager::Current().Clear();
  Render::Shutdown();
  if (!ok) return 1;
  Log::Info("[UiDemo] wrote " + out);
  return 0;
}
