// tavro-material-sheet OUT.png [--width PX] [--columns N]
// Draws every material of the generated material set (on a turned cube, signs
// and cards flat) and every model of the prop set, each labelled with its name
// and slot, offscreen into one PNG for review.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/anim/model.h"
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
#include "game/kit/ContentLoader.h"

namespace {

using namespace eng;

// Build tests the material first, so an item holding both a material and a model would draw only
// the material. main fills one and leaves the other null.
struct Item {
  std::string label;    // first line: the name
  std::string detail;   // second line: the slot or the size
  MaterialPtr material; // a material sample, or
  std::shared_ptr<Model> model;  // a prop
  bool flat = false;    // drawn as a quad facing the camera (signs, cards, strips)
};

constexpr float kCellW = 1.5f;   // m
constexpr float kCellH = 1.95f;  // m
// PlanePoint, the quads and the camera all turn by this one angle. If one of them used another,
// cells would drift off their labels and signs would look squashed.
constexpr float kPitch = 22.0f;  // the camera looks down by this much, degrees

struct Sheet {
  int columns = 12;
  int width = 2400;
  std::vector<Item> items;
  // Rounds up, so 13 items in 12 columns give (13 + 11) / 12 = 2 rows. columns must be at least 1,
  // which main ensures when it reads the option.
  int rows() const { return int((items.size() + columns - 1) / columns); }
  float worldW() const { return columns * kCellW; }
  float worldH() const { return rows() * kCellH + 0.5f; }  // plus the title band
  // Keeps pixels per metre equal on both axes. With the defaults and 24 items the sheet is 18 m by
  // 4.4 m, so 2400 px of width gives 586 px of height.
  int height() const { return int(width * worldH() / worldW()); }
};

// The sheet lies in the camera's image plane: x to the right, y up the picture.
Vec3 PlanePoint(float x, float y) {
  Quat r = Euler(kPitch, 0, 0);
  return r * Vec3(x, y, 0.0f);
}

SceneObject* Shape(const char* name, MeshPtr mesh, MaterialPtr mat, Vec3 pos, Quat rot, Vec3 scale) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition(pos);
  o->transform().SetRotation(rot);
  o->transform().SetLocalScale(scale);
  o->AddComponent<MeshFilter>(std::move(mesh));
  o->AddComponent<MeshRenderer>(std::move(mat));
  return o;
}

// Positions are canvas pixels counted from the bottom left, y upwards. Text may overflow its box,
// so a long name spills into the next cell instead of being wrapped or cut.
Text* Label(SceneObject* canvas, const FontPtr& font, const std::string& s, int size, Vec2 pos, float width,
            Color color, FontStyle style) {
  SceneObject* o = SceneObject::Create("Label", canvas);
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetAnchor(Vec2(0, 0));
  rt->pivot = Vec2(0.5f, 0.5f);  // positions below are box centres
  rt->anchoredPosition = pos;
  rt->sizeDelta = Vec2(width, size * 1.4f);
  auto* t = o->AddComponent<Text>();
  t->font = font;
  t->text = s;
  t->fontSize = size;
  t->alignment = TextAnchor::MiddleCenter;
  t->fontStyle = style;
  t->color = color;
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  t->verticalOverflow = VerticalWrapMode::Overflow;
  return t;
}

// Runs as the scene's builder. An item's index alone decides its cell, and the object loop and the
// label loop work out column and row separately, so a layout change has to go into both.
void Build(const Sheet& sheet, const std::string& title) {
  RenderSettings::Reset();
  SceneObject* sunObj = SceneObject::Create("Sun");
  sunObj->transform().SetEulerAngles(Vec3(40.0f, 25.0f, 0.0f));
  Light* sun = sunObj->AddComponent<Light>();
  sun->type = LightType::Directional;
  sun->color = Color(1.0f, 0.95f, 0.86f, 1.0f);
  sun->intensity = 1.2f;
  sun->shadows = false;
  RenderSettings::sun = sun;
  RenderSettings::fog = false;
  RenderSettings::RefreshEnvironment();

  Quat facing = Euler(kPitch, 0, 0);  // a quad's face (towards -z) looks at the camera
  // The grid is centred on the origin, and its top row starts half a metre below the sheet's upper
  // edge, the same 0.5 m that worldH adds for the title.
  float x0 = -sheet.worldW() * 0.5f, yTop = sheet.worldH() * 0.5f - 0.5f;
  for (size_t i = 0; i < sheet.items.size(); ++i) {
    const Item& it = sheet.items[i];
    int c = int(i) % sheet.columns, r = int(i) / sheet.columns;
    float cx = x0 + (c + 0.5f) * kCellW;
    // The lowest 0.5 m of a cell is kept for its two label lines. On a sheet of two rows yTop is
    // 1.7, so row 0 has its base at 0.25 and row 1 at -1.7.
    float base = yTop - (r + 1) * kCellH + 0.5f;  // bottom of the object area
    if (it.material && it.flat) {
      const auto& tex = it.material->baseMap;
      float aspect = tex ? float(tex->width()) / float(tex->height()) : 1.0f;
      // Fits the texture into 1.35 by 1.25 m without distorting it: aspect 2 gives 1.35 by 0.675,
      // aspect 0.5 gives 0.625 by 1.25. A material with no base map is drawn square.
      float w = std::min(1.35f, 1.25f * aspect), h = w / aspect;
      Shape("Flat", Shapes::Quad(), it.material, PlanePoint(cx, base + 0.65f), facing, Vec3(w, h, 1));
    } else if (it.material) {
      // The cube turns about the world's upright axis and not with the camera's pitch, so its top
      // and two sides show.
      Shape("Cube", Shapes::Cube(), it.material, PlanePoint(cx, base + 0.62f), Euler(0, 35, 0), Vec3(0.78f));
    } else if (it.model) {
      SceneObject* holder = SceneObject::Create("Prop");
      SceneObject* copy = it.model->Instantiate(holder);
      Bounds b = it.model->RestBounds();
      // Takes the smaller of the height fit and the footprint fit, so small props are enlarged
      // too: one 0.8 m high and 0.5 m wide gets min(1.31, 2.5) = 1.31. The 0.01 floor avoids
      // dividing by zero for a model with no extent.
      float s = std::min(1.05f / std::max(b.size().y, 0.01f), 1.25f / std::max({b.size().x, b.size().z, 0.01f}));
      holder->transform().SetLocalScale(Vec3(s));
      holder->transform().SetRotation(Euler(0, 150, 0));
      // Rest the model's base on the cell's baseline, measured along the picture's up.
      Vec3 foot = PlanePoint(cx, base + 0.02f);
      // The holder's rotation and scale move the middle of the model's base away from its origin,
      // so that same turned and scaled offset is subtracted to land it on foot.
      holder->transform().SetPosition(foot - Euler(0, 150, 0) * (Vec3(b.center.x, b.min().y, b.center.z) * s));
      (void)copy;
    }
  }

  SceneObject* camObj = SceneObject::Create("Camera");
  Quat camRot = Euler(kPitch, 0, 0);
  camObj->transform().SetRotation(camRot);
  // Backing off along the camera's own view axis keeps the origin in the middle of the picture.
  // The projection is orthographic, so the 40 m only has to keep the sheet between the clip
  // planes.
  camObj->transform().SetPosition(camRot * Vec3(0, 0, -40.0f));
  Camera* cam = camObj->AddComponent<Camera>();
  cam->orthographic = true;
  // This is half the visible height, so the sheet fills the picture exactly and the label
  // positions in pixels match the cells.
  cam->orthographicSize = sheet.worldH() * 0.5f;
  cam->nearClipPlane = 1.0f;
  cam->farClipPlane = 100.0f;
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = Color(0.30f, 0.31f, 0.33f, 1.0f);
  cam->renderShadows = false;

  SceneObject* ui = SceneObject::Create("Labels");
  ui->AddComponent<Canvas>();
  FontPtr font = Font::FromSystem({"Noto Sans", "DejaVu Sans"}, 16);
  float px = sheet.width / sheet.worldW();  // pixels per metre
  // The lower limits keep text legible on narrow sheets or with many columns. At the default size
  // px is 133.3, giving 12 and 10.
  int nameSize = std::max(10, int(px * 0.095f)), slotSize = std::max(9, int(px * 0.08f));
  for (size_t i = 0; i < sheet.items.size(); ++i) {
    int c = int(i) % sheet.columns, r = int(i) / sheet.columns;
    float sx = (c + 0.5f) * kCellW * px;
    // The same layout as base, measured from the top edge and turned into pixels: the name is
    // centred 0.3 m above the cell's bottom, which is 0.2 m under the object's baseline.
    float sy = sheet.height() - (0.5f + (r + 1) * kCellH - 0.3f) * px;
    Label(ui, font, sheet.items[i].label, nameSize, Vec2(sx, sy), kCellW * px, Color(1.0f), FontStyle::Bold);
    Label(ui, font, sheet.items[i].detail, slotSize, Vec2(sx, sy - nameSize * 1.3f), kCellW * px,
          Color(0.8f, 0.82f, 0.75f, 1.0f), FontStyle::Normal);
  }
  Label(ui, font, title, int(px * 0.18f), Vec2(sheet.width * 0.5f, sheet.height() - 0.25f * px), float(sheet.width),
        Color(1.0f, 0.9f, 0.6f, 1.0f), FontStyle::Bold);
}

std::string Metres(float m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f m", m);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  Sheet sheet;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // atoi gives 0 for text that is no number, so such a width becomes 600 and such a column count
    // 1.
    if (a == "--width" && i + 1 < argc) sheet.width = std::max(600, std::atoi(argv[++i]));
    else if (a == "--columns" && i + 1 < argc) sheet.columns = std::max(1, std::atoi(argv[++i]));
    else if (a == "--help" || a == "-h") {
      std::printf("usage: tavro-material-sheet OUT.png [--width PX] [--columns N]\n");
      return 0;
    } else out = a;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: tavro-material-sheet OUT.png [--width PX] [--columns N]\n");
    return 2;
  }
  const tavro::Content& content = tavro::ContentLoader::Shared();
  if (!content.materials) {
    std::fprintf(stderr, "tavro-material-sheet: no material set (build the tavro_content target)\n");
    return 1;
  }
  // all and slots are parallel lists: the slot at an index belongs to the material at the same
  // index.
  for (size_t i = 0; i < content.all.size(); ++i) {
    const MaterialPtr& m = content.all[i];
    const std::string& slot = content.slots[i];
    bool flat = slot == "signs" || slot == "villageSigns" || m->alphaClip;
    sheet.items.push_back({m->name, slot, m, nullptr, flat});
  }
  int props = 0;
  if (const auto& p = content.props) {
    // A null model is skipped, so it leaves no empty cell and is not counted in the title. The
    // label gives the real height because Build scales props to fit their cells.
    auto add = [&](const char* field, const std::shared_ptr<Model>& model) {
      if (!model) return;
      sheet.items.push_back({model->name, std::string(field) + "  " + Metres(model->RestBounds().size().y), nullptr, model});
      ++props;
    };
    add("monoblocChair", p->monoblocChair); add("bench", p->bench); add("lpgTank", p->lpgTank);
    add("enamelPot", p->enamelPot); add("brassPot", p->brassPot); add("clayPot", p->clayPot);
    add("plasticCrate", p->plasticCrate); add("woodenCrate", p->woodenCrate); add("jerrycan", p->jerrycan);
    add("basket", p->basket); add("stool", p->stool);
    for (const auto& m : p->trees) add("trees", m);
    for (const auto& m : p->shrubs) add("shrubs", m);
    for (const auto& m : p->grassClumps) add("grassClumps", m);
    add("chaiwalaModel", p->chaiwalaModel);
  }

  RenderConfig config;
  config.mode = RunMode::Offscreen;
  config.width = sheet.width;
  // height() depends on the number of items, so it is read only once materials and props have all
  // been added.
  config.height = sheet.height();
  Engine::SetMode(config.mode);
  if (!Render::Install(config)) return 1;
  std::string title = "Tavro material set and prop set: " + std::to_string(content.all.size()) + " materials, " +
                      std::to_string(props) + " props";
  // The builder holds sheet and title by reference, so both must outlive the load.
  SceneManager::Register("MaterialSheet", [&](Scene&) { Build(sheet, title); });
  SceneManager::LoadNow("MaterialSheet");
  for (int i = 0; i < 3; ++i) Engine::Step(1.0f / 30.0f);
  // The result is kept and tested only after the scene is cleared and the renderer shut down, so a
  // failed capture takes the same way out.
  bool ok = Screen::Capture(out);
  Engine::Step(1.0f / 30.0f);
  SceneManager::Current().Clear();
  Render::Shutdown();
  if (!ok) return 1;
  std::printf("tavro-material-sheet: wrote %s (%dx%d)\n", out.c_str(), sheet.width, sheet.height());
  return 0;
}
