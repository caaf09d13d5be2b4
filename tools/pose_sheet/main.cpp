// tavro-pose-sheet OUT.png [--characters DIR] [--size WxH] [--only I,J,...] [--zoom F] [--focus X,Y]
// Draws every animator state of the player and the vendor at a few normalised
// times into one PNG, offscreen, with a label over each state, for review.
// --only draws just the listed blocks (0-based, in sheet order), larger;
// --zoom F magnifies the middle of the sheet (or the world point X,Y given by
// --focus; the first figure stands at x = 0, the next ones 1.05 m apart towards -x) F times.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen.h"
#include "engine/render/shapes.h"
#include "tools/pose_sheet/font5x7.h"

using namespace eng;

namespace {

// One block of the sheet: a state of a character with the parameters that hold it.
struct Entry {
  // kEntries fills these fields by position, so a new field belongs at the end, with a default, or
  // the rows there change meaning.
  const char* label;
  bool vendor;
  const char* state;
  int action = 0;
  float speed = 0.0f;
  bool grounded = true;
  bool sneak = false;
  bool talk = false;
  int seat = 0;  // 0 none; 1 seat under the root; 2 seat behind (the sit-down start)
};

// A row's position here is the number --only takes, so inserting a row renumbers those after it.
// The parameters in a row have to satisfy the controller's conditions for staying in the named
// state, or the figure may leave it.
const Entry kEntries[] = {
    {"IDLE", false, "Locomotion"},
    {"WALK SPEED 1.6", false, "Locomotion", 0, 1.6f},
    {"RUN SPEED 5.5", false, "Locomotion", 0, 5.5f},
    {"SNEAK", false, "Sneak", 0, 1.6f, true, true},
    {"AIRBORNE", false, "Airborne", 0, 0.0f, false},
    {"1 KNOCK", false, "Knock", 1},
    {"2 EAT DRINK", false, "EatDrink", 2},
    {"3 DRINK SPOUT", false, "DrinkSpout", 3},
    {"4 SIT 0.45 SEAT", false, "Sit", 4, 0.0f, true, false, false, 1},
    {"5 SIT LOW", false, "SitLow", 5},
    {"6 SEATED", false, "Seated", 6},
    {"7 GESTURE 0.5S", false, "Gesture", 7},
    {"8 IN PLACE", false, "InPlace", 8},
    {"9 SITDOWN STAND TO SIT", false, "SitDown", 9, 0.0f, true, false, false, 2},
    {"10 STANDUP SIT TO STAND", false, "StandUp", 10, 0.0f, true, false, false, 1},
    {"VENDOR IDLE", true, "Idle"},
    {"VENDOR TALK", true, "Talk", 0, 0.0f, true, false, true},
};

constexpr int kTimes = 4;
constexpr int kBlocksPerRow = 3;
constexpr float kFigureGap = 1.05f;    // m between figures of a block
// Four figures span 3 x 1.05 = 3.15 m, which leaves 1.75 m before the next block's first figure.
// Raising kTimes uses up that room.
constexpr float kBlockWidth = 4.9f;    // m from one block to the next
constexpr float kRowHeight = 2.45f;    // m from one row to the next

// Text is painted into the pixels after the frame is read back, so a label keeps a world point
// until the camera can project it.
struct Label {
  std::string text;
  Vec3 world;
};

// Paints into an RGBA buffer whose first row is the top of the picture, with x0, y0 as the text's
// upper left corner. Pixels outside are skipped one by one, so text may run over an edge.
void DrawText(std::vector<unsigned char>& rgba, int w, int h, int x0, int y0, const std::string& text, int scale) {
  int x = x0;
  for (char ch : text) {
    const tavro::posesheet::Glyph* g = tavro::posesheet::FindGlyph(ch);
    if (g)
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) {
          // Bit 4 of a row is the leftmost column: a row of 17 (binary 10001) lights columns 0 and
          // 4.
          if (!(g->rows[r] & (16 >> c))) continue;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) {
              const int px = x + c * scale + sx, py = y0 + r * scale + sy;
              if (px < 0 || py < 0 || px >= w || py >= h) continue;
              unsigned char* p = &rgba[(static_cast<size_t>(py) * w + px) * 4];
              p[0] = 20, p[1] = 20, p[2] = 24, p[3] = 255;
            }
        }
    // Five columns and one blank, so 12 px a letter at scale 2. A character with no glyph still
    // advances and leaves a gap.
    x += 6 * scale;
  }
}

SceneObject* Box(const char* name, MaterialPtr m, Vec3 centre, Vec3 size) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition(centre);
  o->transform().SetLocalScale(size);
  o->AddComponent<MeshFilter>(Shapes::Cube());
  o->AddComponent<MeshRenderer>(std::move(m));
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, dir = TAVRO_CHARACTERS_DIR;
  std::vector<int> only;
  float zoom = 1.0f;
  bool focus = false;
  Vec2 focusXY(0.0f);
  RenderConfig config;
  config.mode = RunMode::Offscreen;
  config.width = 1800;
  config.height = 1750;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--characters" && i + 1 < argc) dir = argv[++i];
    else if (a == "--focus" && i + 1 < argc) focus = std::sscanf(argv[++i], "%f,%f", &focusXY.x, &focusXY.y) == 2;
    else if (a == "--zoom" && i + 1 < argc) zoom = std::max(0.1f, static_cast<float>(std::atof(argv[++i])));
    else if (a == "--only" && i + 1 < argc) {
      // Empty items are skipped, so 3,,5 picks blocks 3 and 5. A number outside the table matches
      // nothing.
      std::stringstream ss(argv[++i]);
      std::string item;
      while (std::getline(ss, item, ','))
        if (!item.empty()) only.push_back(std::atoi(item.c_str()));
    }
    else if (a == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      // Both numbers must be read and be positive; otherwise the size set so far stays and the run
      // goes on with a warning.
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) config.width = w, config.height = h;
      else std::fprintf(stderr, "tavro-pose-sheet: bad --size %s (want WxH)\n", argv[i]);
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: tavro-pose-sheet OUT.png [--characters DIR] [--size WxH] [--only I,J,...] [--zoom F] [--focus X,Y]\n");
      return 0;
    } else out = a;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: tavro-pose-sheet OUT.png [--characters DIR] [--size WxH]\n");
    return 2;
  }
  // Both characters are needed even when --only picks blocks of just one.
  auto player = Model::Load(dir + "/player.gltf");
  auto vendor = Model::Load(dir + "/vendor.gltf");
  if (!player || !vendor) return 1;

  Engine::SetMode(config.mode);
  if (!Render::Install(config)) return 1;
  // The scene builder fills labels, chests and camera by reference, and the code after the steps
  // reads them. camera stays null until the scene has been loaded.
  std::vector<Label> labels;
  std::vector<std::pair<std::string, Vec3>> chests;  // where each figure's chest should show
  Camera* camera = nullptr;
  std::vector<const Entry*> entries;
  // Walks the table and not the --only list, so blocks keep sheet order and a number given twice
  // is drawn once.
  for (size_t i = 0; i < std::size(kEntries); ++i)
    if (only.empty() || std::find(only.begin(), only.end(), static_cast<int>(i)) != only.end())
      entries.push_back(&kEntries[i]);
  if (entries.empty()) {
    std::fprintf(stderr, "tavro-pose-sheet: --only selects nothing\n");
    return 2;
  }
  // Fewer than three blocks make a narrower sheet, so the camera can come closer. All 17 entries
  // give 3 per row and (17 + 2) / 3 = 6 rows.
  const int perRow = std::min(kBlocksPerRow, static_cast<int>(entries.size()));
  const int rows = (static_cast<int>(entries.size()) + perRow - 1) / perRow;

  SceneManager::Register("PoseSheet", [&](Scene&) {
    RenderSettings::Reset();
    RenderSettings::fog = false;
    SceneObject* sunObj = SceneObject::Create("Sun");
    sunObj->transform().SetEulerAngles(Vec3(28.0f, 200.0f, 0.0f));  // from the front, a little from the right
    Light* sun = sunObj->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->color = Color(1.0f, 0.96f, 0.9f, 1.0f);
    sun->intensity = 1.2f;
    sun->shadows = true;
    RenderSettings::sun = sun;
    RenderSettings::RefreshEnvironment();
    auto floor = Material::Create("stage", Color(0.78f, 0.74f, 0.66f, 1));
    auto wood = Material::Create("seat", Color(0.55f, 0.38f, 0.22f, 1));

    int block = 0;
    // The camera looks at the characters' fronts, so the world's +x runs to
    // the left of the picture: blocks and figures are laid out along -x.
    for (const Entry* entry : entries) {
      const Entry& e = *entry;
      const int col = block % perRow, row = block / perRow;
      ++block;
      // The feet of the block's first figure. Block 4 is column 1, row 1, so it stands at (-4.9,
      // -2.45).
      const Vec3 origin(-col * kBlockWidth, -row * kRowHeight, 0.0f);
      // 1.5 gaps is the middle of four figures, and a slab 0.06 thick centred 0.03 down has its
      // top exactly at the feet.
      Box("Stage", floor, origin - Vec3(kFigureGap * 1.5f, 0.03f, 0), Vec3(kBlockWidth - 0.4f, 0.06f, 1.8f));
      labels.push_back({e.label, origin + Vec3(0.45f, 1.95f, 0)});
      const std::shared_ptr<Model>& model = e.vendor ? vendor : player;
      for (int k = 0; k < kTimes; ++k) {
        Vec3 feet = origin - Vec3(k * kFigureGap, 0, 0);
        // Seats 0.45 m high: under the hips (seat anchors are on the floor
        // under the sitter), or 0.55 m behind the standing root for the sit-down.
        if (e.seat == 1) {
          Box("Seat", wood, feet + Vec3(0, 0.225f, -0.08f), Vec3(0.5f, 0.45f, 0.42f));
        } else if (e.seat == 2) {
          Box("Seat", wood, feet + Vec3(0, 0.225f, -0.63f), Vec3(0.5f, 0.45f, 0.42f));
        }
        // Every time gets its own instance, since one figure can hold only one pose.
        SceneObject* root = model->Instantiate(nullptr);
        root->transform().SetPosition(feet);
        Animator* a = root->GetComponent<Animator>();
        if (!a) continue;
        // The parameters go in before Play and Evaluate, so that transitions are judged by the
        // values meant to hold this state.
        a->SetInteger("Action", e.action);
        a->SetFloat("Speed", e.speed);
        a->SetBool("Grounded", e.grounded);
        a->SetBool("Sneak", e.sneak);
        a->SetBool("Talk", e.talk);
        const AnimatorController& c = *a->controller();
        const int si = c.FindState(e.state);
        // A blend state is judged by its first clip alone. A state or clip that is not found
        // leaves clip null and is timed like a loop.
        const AnimationClip* clip = si >= 0 ? c.FindClip(c.states[si].isBlend() ? c.states[si].blend.front().clip : c.states[si].clip) : nullptr;
        const bool once = clip && !clip->loop;
        // A clip that plays once is sampled at 0, 1/3, 2/3 and 1 so its end pose shows. A loop is
        // sampled at 0, 1/4, 1/2 and 3/4, because 1 would repeat the pose at 0.
        const float t = once ? static_cast<float>(k) / (kTimes - 1) : static_cast<float>(k) / kTimes;
        a->Play(e.state, 0, t);
        // Zero time applies the pose without moving it on. The check after it reports a state that
        // did not hold, but the figure is still drawn.
        a->Evaluate(0.0f);
        if (!a->GetCurrentAnimatorStateInfo(0).IsName(e.state))
          Log::Warning(std::string("[PoseSheet] ") + e.label + ": left state " + e.state);
        // Without this the engine steps that follow would advance the animation past the chosen
        // time.
        a->SetEnabled(false);  // hold the pose
        // Read once the pose is applied, since the chest moves with it. A figure with no chest
        // bone is left out of the check that it was drawn.
        if (Transform* chest = a->GetBoneTransform(HumanBone::Chest))
          chests.push_back({std::string(e.label) + " #" + std::to_string(k), chest->position()});
      }
    }
    SceneObject* camObj = SceneObject::Create("Camera");
    const float width = perRow * kBlockWidth;
    const float height = rows * kRowHeight;
    // The middle of the grid: x is negative because blocks run towards -x, and 0.85 lifts the aim
    // from the feet to about mid-body. With 3 by 6 blocks this is (-6.6, -5.275).
    Vec3 centre(-(width * 0.5f - 0.75f), -(rows - 1) * kRowHeight * 0.5f + 0.85f, 0.0f);
    if (focus) centre = Vec3(focusXY.x, focusXY.y, 0.0f);
    camObj->transform().SetRotation(Euler(8.0f, 200.0f, 0.0f));
    // The rotation must be set first, because forward() depends on it. Backing off along it keeps
    // centre in the middle of the picture.
    camObj->transform().SetPosition(centre - camObj->transform().forward() * 40.0f);
    camera = camObj->AddComponent<Camera>();
    camera->orthographic = true;
    const float aspect = static_cast<float>(config.width) / static_cast<float>(config.height);
    // Takes whichever half-height shows the full grid. At the default size the height needs 7.35 +
    // 0.15 = 7.5 and the width 7.35 / 1.029 = 7.15, so 7.5 is used; --zoom 2 halves it to 3.75.
    camera->orthographicSize = std::max(height * 0.5f + 0.15f, width * 0.5f / aspect) / zoom;
    camera->nearClipPlane = 1.0f;
    camera->farClipPlane = 100.0f;
    camera->clearFlags = CameraClear::SolidColor;
    camera->backgroundColor = Color(0.93f, 0.93f, 0.91f, 1.0f);
  });
  SceneManager::LoadNow("PoseSheet");
  for (int i = 0; i < 3; ++i) Engine::Step(1.0f / 30.0f);

  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
  if (!Screen::ReadPixels(rgba, w, h)) {
    Log::Error("[PoseSheet] cannot read the frame back");
    Render::Shutdown();
    return 1;
  }
  // Every figure must have been drawn: its chest is not background.
  int missing = 0;
  // The camera's background colour in bytes (0.93 x 255 = 237, 0.91 x 255 = 232). Change both
  // together, or empty background will pass for a figure.
  const unsigned char bg[3] = {237, 237, 232};
  for (const auto& [name, world] : chests) {
    const Vec3 sp = camera->WorldToScreenPoint(world);
    // Screen points count y upwards while the buffer starts at the top row, so y is flipped: 0
    // becomes row h - 1.
    const int cx = static_cast<int>(sp.x), cy = h - 1 - static_cast<int>(sp.y);
    bool drawn = false;
    for (int y = cy - 2; y <= cy + 2; ++y)
      for (int x = cx - 2; x <= cx + 2; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        // One channel more than 6 away from the background, anywhere in the 5 by 5 patch, is
        // enough; smaller differences count as background.
        for (int c = 0; c < 3; ++c) drawn = drawn || std::abs(p[c] - bg[c]) > 6;
      }
    // A chest outside the picture is no error, since --zoom and --focus crop figures on purpose.
    if (!drawn && sp.x >= 0 && sp.y >= 0 && sp.x < w && sp.y < h) {
      Log::Error("[PoseSheet] " + name + " was not drawn");
      ++missing;
    }
  }
  // The default height of 1750 gives scale 2, letters 10 by 14 px; pictures under 1200 px high use
  // 1.
  const int scale = std::max(1, h / 600);
  // Labels are painted after the check above, so their dark pixels cannot be taken for a figure.
  for (const Label& l : labels) {
    Vec3 s = camera->WorldToScreenPoint(l.world);
    DrawText(rgba, w, h, static_cast<int>(s.x), h - static_cast<int>(s.y), l.text, scale);
  }
  const bool ok = stbi_write_png(out.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
  // camera points into the scene, so it must not be used from here on.
  SceneManager::Current().Clear();
  Render::Shutdown();
  if (!ok) {
    Log::Error("[PoseSheet] cannot write " + out);
    return 1;
  }
  // The PNG is already written at this point, so a sheet with missing figures can still be looked
  // at although the run fails.
  if (missing > 0) return 1;
  Log::Info("[PoseSheet] wrote " + out + " (" + std::to_string(entries.size()) + " states x " +
            std::to_string(kTimes) + " times)");
  return 0;
}
