#include "game/map/MapSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/platform/input.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/ui/ui.h"
#include "game/kit/Layers.h"
#include "game/player/PlayerController.h"
#include "game/touch/TouchInput.h"

namespace tavro {

using eng::Color;
using eng::Vec2;
using eng::Vec3;

// ---- MapMarker ----

MapMarker::~MapMarker() { Unlist(); }

void MapMarker::OnEnable() {
  if (std::find(All.begin(), All.end(), this) == All.end()) All.push_back(this);
}

void MapMarker::OnDisable() { Unlist(); }

void MapMarker::Unlist() { All.erase(std::remove(All.begin(), All.end(), this), All.end()); }

// ---- MapSystem ----

namespace {

constexpr float kCameraHeight = 60.0f;                  // above the player / the world's top, m
constexpr Color kGround{0.55f, 0.65f, 0.45f, 1.0f};     // what the map cameras clear to
constexpr Color kArrowColor{1.0f, 0.85f, 0.1f, 1.0f};   // the player's arrows
constexpr float kWideGround = 250.0f;                   // renderers wider than this (x or z) are ground planes, m
constexpr float kWorldMargin = 15.0f;                   // added on each side of the world box in x and z, m
// The map cameras see neither the player's own layer, the interface nor the
// invisible blockers.
constexpr int kMapMask = ~(Bit(Layer::IgnoreRaycast) | Bit(Layer::UI) | Bit(Layer::Blocker));
// What is too small to show from above, in pixels of each map's image: six
// texels of the minimap are about a metre and two or three screen pixels (its
// 512 texels show 260 canvas units wide): sacks, pots, dung cakes, grass tufts
// and small shrubs go, charpais, carts, roof tanks and every building and
// tree crown stay. The full-map image is drawn at the screen's own
// resolution, where three pixels are three on screen.
constexpr float kMiniSmallestPixels = 6.0f;
constexpr float kBigSmallestPixels = 3.0f;
// The "N" sits this far from the minimap's centre along its rim (at the top it
// straddles the panel's upper border as it always did), and pinned blips keep
// this far from it along the rim.
constexpr float kNorthRim = MapSystem::MiniPx / 2.0f + 3.0f;
constexpr float kNorthClear = 24.0f;

// A plain rectangle: a solid-colour image with anchors and pivot at `anchor`.
eng::Image* Plain(const char* name, eng::SceneObject* parent, Vec2 anchor, Vec2 position, Vec2 size, Color color) {
  eng::SceneObject* o = eng::SceneObject::Create(name, parent);
  auto* img = o->AddComponent<eng::Image>();
  img->color = color;
  eng::RectTransform& rt = img->rectTransform();
  rt.SetAnchor(anchor);
  rt.anchoredPosition = position;
  rt.sizeDelta = size;
  return img;
}

// A map label: centred text free to overflow, with a dark outline.
eng::Text* Label(eng::SceneObject* parent, const std::shared_ptr<eng::Font>& font, const std::string& text, int size,
                 bool bold, Color color, Vec2 anchor, Vec2 position) {
  eng::SceneObject* o = eng::SceneObject::Create("Label", parent);
  auto* t = o->AddComponent<eng::Text>();
  t->font = font;
  t->text = text;
  t->fontSize = size;
  t->fontStyle = bold ? eng::FontStyle::Bold : eng::FontStyle::Normal;
  t->color = color;
  t->alignment = eng::TextAnchor::MiddleCenter;
  t->horizontalOverflow = eng::HorizontalWrapMode::Overflow;
  t->verticalOverflow = eng::VerticalWrapMode::Overflow;
  t->raycastTarget = false;
  eng::RectTransform& rt = t->rectTransform();
  rt.anchorMin = rt.anchorMax = anchor;
  rt.anchoredPosition = position;
  rt.sizeDelta = Vec2(300.0f, 40.0f);
  auto* outline = o->AddComponent<eng::Outline>();
  outline->effectColor = Color(0.0f, 0.0f, 0.0f, 0.9f);
  outline->effectDistance = Vec2(1.5f, -1.5f);
  return t;
}

// A diamond of `size` in `color` at the centre of `parent`.
eng::Image* Diamond(const char* name, eng::SceneObject* parent, float size, Color color) {
  eng::Image* img = Plain(name, parent, Vec2(0.5f), Vec2(0.0f), Vec2(size), color);
  img->rectTransform().rotation = 45.0f;
  img->raycastTarget = false;
  return img;
}

float Yaw(const eng::SceneObject* o) { return o ? o->transform().eulerAngles().y : 0.0f; }

}  // namespace

MapSystem::MapSystem() {
  // After the camera has followed the player this frame.
  SetExecutionOrder(100);
}

const char* MapSystem::TitleFor(const std::string& sceneName) {
  return sceneName == "Kirnauli" ? "VILLAGE MAP" : "TOWN MAP";
}

eng::Bounds MapSystem::MeasureWorld(Vec3 centre) {
  eng::Bounds box{centre, Vec3(25.0f)};
  for (const eng::MeshRenderer* r : eng::SceneManager::Current().FindObjectsOfType<eng::MeshRenderer>()) {
    const std::string& name = r->object().name();
    if (name == "Field" || name == "Bund") continue;
    const eng::Bounds b = r->worldBounds();
    if (b.size().x > kWideGround || b.size().z > kWideGround) continue;
    box.Encapsulate(b);
  }
  for (const MapMarker* m : MapMarker::All) box.Encapsulate(m->transform().position());
  box.extents.x += kWorldMargin;
  box.extents.z += kWorldMargin;
  return box;
}

void MapSystem::OnStart() {
  // 1. Whose map it is.
  if (!player) {
    if (auto* pc = eng::SceneManager::Current().FindObjectOfType<PlayerController>()) player = &pc->object();
  }
  if (!cameraRig) {
    if (eng::Camera* main = eng::Camera::main()) cameraRig = &main->object();
  }
  // 2-3. The font and the area.
  font = eng::Font::FromSystem({"Helvetica Neue", "Arial"}, 22);
  const eng::SceneObject* p = player.get();
  world = MeasureWorld(p ? p->transform().position() : Vec3(0.0f));

  // 4-6. The cameras, drawn only on demand.
  miniRT = eng::RenderTexture::Create(512, 512, true, "MinimapTexture");
  mini = MakeCamera("MinimapCamera", miniRT);
  if (eng::Camera* m = mini.get()) m->minDrawPixels = kMiniSmallestPixels;
  // Sized for the screen when it opens (BigMapPixels); nothing on the GPU until then.
  bigRT = eng::RenderTexture::Create(BigMaxPixels, BigMaxPixels, true, "BigMapTexture");
  big = MakeCamera("BigMapCamera", bigRT);
  if (eng::Camera* b = big.get()) {
    b->minDrawPixels = kBigSmallestPixels;
    b->orthographicSize = std::max(world.extents.x, world.extents.z) * 1.04f;
    b->transform().SetPositionAndRotation(
        Vec3(world.center.x, world.center.y + world.extents.y + kCameraHeight, world.center.z),
        eng::Euler(90.0f, 0.0f, 0.0f));  // north (+z) up on the map
  }

  // 7. The panels.
  BuildInterface();

  // 8. No fog in the map cameras' own draws, and no player figure: it lies
  // under the arrow on either map (and the full map, drawn once, would keep it
  // where the player stood).
  preHook_ = eng::Camera::AddPreRenderHook([this](eng::Camera& c) {
    if (&c != mini.get() && &c != big.get()) return;
    fogWas = eng::RenderSettings::fog;
    eng::RenderSettings::fog = false;
    HideFigure();
  });
  postHook_ = eng::Camera::AddPostRenderHook([this](eng::Camera& c) {
    if (&c != mini.get() && &c != big.get()) return;
    eng::RenderSettings::fog = fogWas;
    ShowFigure();
  });

  // 9. Opened from the command line.
  if (eng::Args::Has("-openmap")) StartRoutine(OpenLater());
}

void MapSystem::HideFigure() {
  ShowFigure();
  eng::SceneObject* p = player.get();
  if (!p) return;
  for (eng::Renderer* r : p->GetComponentsInChildren<eng::Renderer>()) {
    eng::SceneObject& o = r->object();
    if (o.layer() == Layer::IgnoreRaycast) continue;
    hiddenFigure_.emplace_back(&o, o.layer());
    o.SetLayer(Layer::IgnoreRaycast);
  }
}

void MapSystem::ShowFigure() {
  for (auto& [object, layer] : hiddenFigure_)
    if (eng::SceneObject* o = object.get()) o->SetLayer(layer);
  hiddenFigure_.clear();
}

int MapSystem::BigMapPixels() const {
  const eng::Canvas* c = canvas_.get();
  const float scale = c ? c->scaleFactor() : 1.0f;
  return std::clamp(static_cast<int>(std::ceil(BigPx * scale)), 64, BigMaxPixels);
}

eng::Routine MapSystem::OpenLater() {
  co_await eng::WaitSeconds{1.0f};
  Toggle();
}

eng::Camera* MapSystem::MakeCamera(const char* name, const eng::RenderTexturePtr& target) {
  eng::SceneObject* o = eng::SceneObject::Create(name, &object());
  auto* cam = o->AddComponent<eng::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = miniRadius;
  cam->targetTexture = target;
  cam->nearClipPlane = 1.0f;
  cam->farClipPlane = 400.0f;
  cam->clearFlags = eng::CameraClear::SolidColor;
  cam->backgroundColor = kGround;
  cam->cullingMask = kMapMask;
  cam->renderShadows = false;
  cam->allowMSAA = false;
  // Seen from straight above, surfaces face the camera: nothing for
  // anisotropic filtering to do, and on software GL it took up to half a
  // minute over the thin slivers of roofs seen edge on.
  cam->anisotropicFiltering = false;
  cam->SetEnabled(false);  // drawn by hand
  return cam;
}

eng::RectTransform* MapSystem::MakeArrow(eng::SceneObject* parent, float s, Color c) {
  eng::SceneObject* o = eng::SceneObject::Create("Arrow", parent);
  auto* rt = o->AddComponent<eng::RectTransform>();
  rt->SetAnchor(Vec2(0.5f));
  rt->sizeDelta = Vec2(s);
  Plain("Shadow", o, Vec2(0.5f), Vec2(0.0f), Vec2(0.62f * s), Color(0.0f, 0.0f, 0.0f, 0.5f));
  Plain("Dot", o, Vec2(0.5f), Vec2(0.0f), Vec2(0.42f * s), c);
  for (float angle : {35.0f, -35.0f}) {
    eng::RectTransform& wing = Plain("Wing", o, Vec2(0.5f), Vec2(0.0f, 0.62f * s), Vec2(0.22f * s, 0.95f * s), c)
                                   ->rectTransform();
    wing.pivot = Vec2(0.5f, 1.0f);  // hangs from the caret's tip
    wing.rotation = angle;
  }
  for (eng::Image* img : o->GetComponentsInChildren<eng::Image>()) img->raycastTarget = false;
  return rt;
}

void MapSystem::BuildInterface() {
  // 1. The overlay.
  eng::SceneObject* ui = eng::SceneObject::Create("MapUI", &object());
  ui->SetLayer(Layer::UI);
  auto* canvas = ui->AddComponent<eng::Canvas>();
  canvas->sortingOrder = 20;
  canvas_ = canvas;
  auto* scaler = ui->AddComponent<eng::CanvasScaler>();
  scaler->referenceResolution = Vec2(1920.0f, 1080.0f);
  scaler->matchWidthOrHeight = 0.5f;

  // 2-6. The minimap in the top-right corner.
  eng::Image* frame = Plain("Minimap", ui, Vec2(1.0f), Vec2(-30.0f), Vec2(270.0f), Color(0.0f, 0.0f, 0.0f, 0.75f));
  frame->raycastTarget = false;
  miniFrame = &frame->rectTransform();
  eng::SceneObject* view = eng::SceneObject::Create("View", &frame->object());
  auto* miniImage = view->AddComponent<eng::RawImage>();
  miniImage->renderTexture = miniRT;
  miniImage->raycastTarget = false;
  miniImage->rectTransform().SetFill(Vec2(5.0f), Vec2(-5.0f));
  view->AddComponent<eng::RectMask>();
  eng::SceneObject* blipsObj = eng::SceneObject::Create("Blips", view);
  blipLayer = blipsObj->AddComponent<eng::RectTransform>();
  blipLayer->SetFill();
  miniArrow = MakeArrow(view, 22.0f, kArrowColor);
  miniNorth = &Label(&frame->object(), font, "N", 20, true, Color(1.0f), Vec2(0.5f), NorthOnRim(0.0f))
                   ->rectTransform();
  Label(&frame->object(), font, "M  map", 17, false, Color(1.0f, 1.0f, 1.0f, 0.85f), Vec2(0.5f, 0.0f),
        Vec2(0.0f, -24.0f));

  // Undrawn, the minimap's image is nothing to show: the panel appears with
  // its first drawing.
  frame->object().SetActive(false);

  // 7-11. The full map in the middle, hidden until opened.
  eng::Image* panel = Plain("BigMap", ui, Vec2(0.5f), Vec2(0.0f), Vec2(876.0f, 930.0f),
                            Color(0.05f, 0.05f, 0.05f, 0.88f));
  bigPanel = &panel->rectTransform();
  eng::SceneObject* bigView = eng::SceneObject::Create("View", &panel->object());
  auto* bigImage = bigView->AddComponent<eng::RawImage>();
  bigImage->renderTexture = bigRT;
  bigImage->raycastTarget = false;
  eng::RectTransform& bv = bigImage->rectTransform();
  bv.SetAnchor(Vec2(0.5f, 0.0f));
  bv.anchoredPosition = Vec2(0.0f, 8.0f);
  bv.sizeDelta = Vec2(static_cast<float>(BigPx));
  eng::SceneObject* labelsObj = eng::SceneObject::Create("Labels", bigView);
  labelLayer = labelsObj->AddComponent<eng::RectTransform>();
  labelLayer->SetFill();
  bigArrow = MakeArrow(bigView, 28.0f, kArrowColor);
  Label(&panel->object(), font, TitleFor(eng::SceneManager::ActiveName()), 30, true, Color(1.0f), Vec2(0.5f, 1.0f),
        Vec2(0.0f, -34.0f));
  Label(&panel->object(), font, "M / Esc to close", 18, false, Color(1.0f, 1.0f, 1.0f, 0.7f), Vec2(1.0f),
        Vec2(-90.0f, -34.0f));
  panel->object().SetActive(false);
}

void MapSystem::Toggle() {
  open = !open;
  if (eng::RectTransform* panel = bigPanel.get()) panel->object().SetActive(open);
  eng::RenderTexture* rt = bigRT.get();
  if (open) {
    // One image pixel to a screen pixel: a bigger image costs memory and
    // drawing for detail the panel cannot show.
    const int side = BigMapPixels();
    if (rt && (rt->width() != side || rt->height() != side)) rt->Resize(side, side);
    if (eng::Camera* b = big.get()) b->Render();
  } else if (rt) {
    rt->Release();  // drawn anew at the next opening
  }
}

MapSystem::MiniPlace MapSystem::MinimapPlace(Vec3 worldPoint) const {
  const eng::Camera* cam = mini.get();
  if (!cam) return {};
  const Vec3 v = cam->WorldToViewportPoint(worldPoint);
  Vec2 g((v.x - 0.5f) * 2.0f, (v.y - 0.5f) * 2.0f);
  const float reach = std::max(std::abs(g.x), std::abs(g.y));
  const bool inside = reach <= 1.0f;
  if (!inside) g /= reach;  // onto the square's edge, in the marker's direction
  return {.position = g * (MiniPx / 2.0f - 8.0f), .inside = inside};
}

Vec2 MapSystem::NorthOnRim(float camYaw) {
  // The view turns by camYaw, so north lies camYaw degrees anticlockwise of
  // straight up; onto the square rim in that direction.
  const float a = camYaw * eng::kPi / 180.0f;
  const Vec2 d(-std::sin(a), std::cos(a));
  return d / std::max(std::abs(d.x), std::abs(d.y)) * kNorthRim;
}

namespace {
// A point on the rim of the square of half-side e as the distance along the
// rim from its top-right corner, anticlockwise (0 .. 8e), and back.
float AlongRim(Vec2 p, float e) {
  if (std::abs(p.y) >= std::abs(p.x)) return p.y > 0.0f ? e - p.x : 4.0f * e + (p.x + e);
  return p.x < 0.0f ? 2.0f * e + (e - p.y) : 6.0f * e + (p.y + e);
}
Vec2 OnRim(float s, float e) {
  s = std::fmod(s, 8.0f * e);
  if (s < 0.0f) s += 8.0f * e;
  if (s < 2.0f * e) return Vec2(e - s, e);
  if (s < 4.0f * e) return Vec2(-e, e - (s - 2.0f * e));
  if (s < 6.0f * e) return Vec2(-e + (s - 4.0f * e), -e);
  return Vec2(e, -e + (s - 6.0f * e));
}
}  // namespace

Vec2 MapSystem::ClearOfNorth(Vec2 pinned, Vec2 north) {
  // Measured along the rim the blips are pinned to: a blip closer to the N
  // than kNorthClear slides away from it along the rim.
  const float e = MiniPx / 2.0f - 8.0f;
  const float perimeter = 8.0f * e;
  const float n = AlongRim(north / std::max(std::abs(north.x), std::abs(north.y)) * e, e);
  const float p = AlongRim(pinned, e);
  float gap = std::fmod(p - n + 1.5f * perimeter, perimeter) - 0.5f * perimeter;  // -4e .. 4e
  if (std::abs(gap) >= kNorthClear) return pinned;
  return OnRim(n + (gap >= 0.0f ? kNorthClear : -kNorthClear), e);
}

Vec2 MapSystem::BigMapPlace(Vec3 worldPoint) const {
  const eng::Camera* cam = big.get();
  if (!cam) return Vec2(0.0f);
  const Vec3 v = cam->WorldToViewportPoint(worldPoint);
  Vec2 place(BigPx * (v.x - 0.5f), BigPx * (v.y - 0.5f));
  // Everything known at start lies inside; a point that turned up later
  // outside the measured area keeps to the map's edge in its direction.
  const float reach = std::max(std::abs(place.x), std::abs(place.y));
  if (reach > BigPx / 2.0f) place *= (BigPx / 2.0f) / reach;
  return place;
}

void MapSystem::OnAfterAnimation() {
  const eng::SceneObject* p = player.get();
  if (!p) return;
  // 1. The map key, Escape while open, or the touch map area: one toggle a frame.
  using eng::Input;
  if (Input::GetKeyDown(eng::Key::M) || (open && Input::GetKeyDown(eng::Key::Escape)) || TouchInput::Map) Toggle();

  // 2-3. The minimap follows the player and turns with the view.
  const float camYaw = Yaw(cameraRig.get());
  PlaceCameras(eng::Time::frameCount() % 3 == 0 || !miniDrawn_);
  if (eng::RectTransform* arrow = miniArrow.get()) arrow->rotation = -eng::DeltaAngle(camYaw, Yaw(p));
  if (eng::RectTransform* n = miniNorth.get()) n->anchoredPosition = NorthOnRim(camYaw);

  // 4-5. Marks.
  UpdateBlips();
  if (open) UpdateBigMap();
}

void MapSystem::PlaceCameras(bool drawMini) {
  eng::Camera* cam = mini.get();
  const eng::SceneObject* p = player.get();
  if (!cam || !p) return;
  cam->transform().SetPositionAndRotation(p->transform().position() + Vec3(0.0f, kCameraHeight, 0.0f),
                                          eng::Euler(90.0f, Yaw(cameraRig.get()), 0.0f));
  cam->orthographicSize = miniRadius;
  if (!drawMini) return;
  cam->Render();
  if (!miniDrawn_)
    if (eng::RectTransform* frame = miniFrame.get()) frame->object().SetActive(true);
  miniDrawn_ = true;
}

void MapSystem::HideGone(std::unordered_map<const MapMarker*, Mark>& marks) {
  // A marker that left the registry keeps its mark, out of sight.
  for (auto& [key, mark] : marks) {
    MapMarker* m = mark.marker.get();
    const bool listed = m && std::find(MapMarker::All.begin(), MapMarker::All.end(), m) != MapMarker::All.end();
    if (!listed)
      if (eng::RectTransform* rt = mark.rect.get()) rt->object().SetActive(false);
  }
}

void MapSystem::UpdateBlips() {
  const float camYaw = Yaw(cameraRig.get());
  eng::RectTransform* layer = blipLayer.get();
  if (!layer) return;
  HideGone(blips);
  for (MapMarker* m : MapMarker::All) {
    Mark& mark = blips[m];
    if (mark.marker != m || !mark.rect) {  // new, or a new marker where a gone one was
      if (eng::RectTransform* old = mark.rect.get()) old->object().Destroy();
      eng::Image* img = Diamond("Blip", &layer->object(), 12.0f, m->color);
      mark = Mark{.marker = m, .rect = &img->rectTransform(), .image = img};
    }
    eng::RectTransform* rt = mark.rect.get();
    rt->object().SetActive(true);
    const MiniPlace place = MinimapPlace(m->transform().position());
    rt->anchoredPosition = place.inside ? place.position : ClearOfNorth(place.position, NorthOnRim(camYaw));
    rt->sizeDelta = Vec2(place.inside ? 12.0f : 9.0f);
  }
}

void MapSystem::UpdateBigMap() {
  const eng::SceneObject* p = player.get();
  if (eng::RectTransform* arrow = bigArrow.get()) {
    arrow->anchoredPosition = BigMapPlace(p->transform().position());
    arrow->rotation = -eng::DeltaAngle(0.0f, Yaw(p));
  }
  eng::RectTransform* layer = labelLayer.get();
  if (!layer) return;
  HideGone(bigLabels);
  for (MapMarker* m : MapMarker::All) {
    Mark& mark = bigLabels[m];
    if (mark.marker != m || !mark.rect) {
      if (eng::RectTransform* old = mark.rect.get()) old->object().Destroy();
      eng::Image* pin = Diamond("Pin", &layer->object(), 14.0f, m->color);
      eng::Text* text = Label(&layer->object(), font, m->label, 19, true, Color(1.0f), Vec2(0.5f), Vec2(0.0f));
      eng::RectTransform& lr = text->rectTransform();
      lr.object().SetParent(&pin->object(), true);
      lr.rotation = -45.0f;  // upright on screen
      lr.anchoredPosition = Vec2(0.0f);
      lr.SetLocalPosition(Vec2(0.0f, 22.0f));
      mark = Mark{.marker = m, .rect = &pin->rectTransform(), .image = pin};
    }
    eng::RectTransform* rt = mark.rect.get();
    rt->object().SetActive(true);
    rt->anchoredPosition = BigMapPlace(m->transform().position());
  }
}

void MapSystem::OnDestroy() {
  ShowFigure();
  eng::Camera::RemoveHook(preHook_);
  eng::Camera::RemoveHook(postHook_);
  preHook_ = postHook_ = 0;
}

}  // namespace tavro
