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
#include "game/touch/TouchControls.h"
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
// The map cameras see neither the player's own layer, the interface, the
// invisible blockers nor the people and animals.
constexpr int kMapMask = ~(Bit(Layer::IgnoreRaycast) | Bit(Layer::UI) | Bit(Layer::Blocker) | Bit(Layer::Life));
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
// The full-map panel round its view, canvas units at the reference size (all
// grow with the text on small screens): the header with the title and the
// close button, the footer with the hint, the side borders and the screen
// margin kept free round the panel.
constexpr float kHeader = 62.0f;
constexpr float kFooter = 40.0f;
constexpr float kBorder = 8.0f;
constexpr float kScreenMargin = 20.0f;
constexpr float kCloseSide = 56.0f;
constexpr int kPinLabelSize = 19;
constexpr float kPinBox = 10.0f;    // half the box a pin's diamond covers
constexpr float kArrowBox = 18.0f;  // half the box the full map's arrow covers
// Text on the full map is at least this many screen pixels tall, and its close
// button this many across (a thumb's width): the smallest that reads and
// hits on a phone held either way.
constexpr float kReadablePixels = 13.0f;
constexpr float kThumbPixels = 44.0f;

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

std::string MapSystem::SeedText(std::optional<int32_t> seed) {
  return seed ? "Seed " + std::to_string(*seed) : "";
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
  miniBackRT = eng::RenderTexture::Create(512, 512, true, "MinimapBackTexture");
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
  static std::vector<eng::Renderer*> drawn;  // kept between frames: no allocation once grown
  p->GetComponentsInChildren<eng::Renderer>(drawn);
  for (eng::Renderer* r : drawn) {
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

Vec2 MapSystem::BigMapPixels() const {
  const eng::Canvas* c = canvas_.get();
  const float scale = c ? c->scaleFactor() : 1.0f;
  Vec2 px(std::ceil(bigSize.x * scale), std::ceil(bigSize.y * scale));
  const float longer = std::max(px.x, px.y);
  if (longer > BigMaxPixels) px = glm::floor(px * (BigMaxPixels / longer));
  return glm::max(px, Vec2(64.0f));
}

float MapSystem::TextScale(float canvasScale) {
  if (canvasScale <= 0.0f) return 1.0f;
  return std::max({1.0f, kReadablePixels / (kPinLabelSize * canvasScale), kThumbPixels / (kCloseSide * canvasScale)});
}

Vec2 MapSystem::FitView(Vec2 canvasSize, Vec2 worldSize, float textScale, float extraFooter) {
  const float availW = std::min(canvasSize.x - 2.0f * (kScreenMargin + kBorder), static_cast<float>(BigPxLimit));
  const float availH = std::min(canvasSize.y - 2.0f * kScreenMargin - (kHeader + kFooter) * textScale - extraFooter,
                                static_cast<float>(BigPx));
  const float aspect = worldSize.y > 0.0f ? worldSize.x / worldSize.y : 1.0f;
  const float w = std::max(64.0f, std::min(availW, availH * aspect));
  return Vec2(w, std::max(64.0f, w / aspect));
}

const char* MapSystem::MiniHint(bool touch) { return touch ? "Tap for map" : "M  map"; }
const char* MapSystem::CloseHint(bool touch) {
  return touch ? "Tap \u00D7 or the minimap to close" : "M / Esc to close";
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
  miniImage_ = miniImage;
  miniImage->rectTransform().SetFill(Vec2(5.0f), Vec2(-5.0f));
  view->AddComponent<eng::RectMask>();
  eng::SceneObject* blipsObj = eng::SceneObject::Create("Blips", view);
  blipLayer = blipsObj->AddComponent<eng::RectTransform>();
  blipLayer->SetFill();
  miniArrow = MakeArrow(view, 22.0f, kArrowColor);
  miniNorth = &Label(&frame->object(), font, "N", 20, true, Color(1.0f), Vec2(0.5f), NorthOnRim(0.0f))
                   ->rectTransform();
  miniHint_ = Label(&frame->object(), font, MiniHint(TouchControls::Wanted()), 17, false,
                    Color(1.0f, 1.0f, 1.0f, 0.85f), Vec2(0.5f, 0.0f), Vec2(0.0f, -24.0f));

  // Undrawn, the minimap's image is nothing to show: the panel appears with
  // its first drawing.
  frame->object().SetActive(false);

  // 7-11. The full map in the middle, hidden until opened; laid out for the
  // screen and the area's shape at each opening (LayOutBigMap).
  eng::Image* panel = Plain("BigMap", ui, Vec2(0.5f), Vec2(0.0f), Vec2(876.0f, 930.0f),
                            Color(0.05f, 0.05f, 0.05f, 0.88f));
  bigPanel = &panel->rectTransform();
  eng::SceneObject* viewObj = eng::SceneObject::Create("View", &panel->object());
  auto* bigImage = viewObj->AddComponent<eng::RawImage>();
  bigImage->renderTexture = bigRT;
  bigImage->raycastTarget = false;
  bigView = &bigImage->rectTransform();
  bigView->SetAnchor(Vec2(0.5f, 0.0f));
  eng::SceneObject* labelsObj = eng::SceneObject::Create("Labels", viewObj);
  labelLayer = labelsObj->AddComponent<eng::RectTransform>();
  labelLayer->SetFill();
  bigArrow = MakeArrow(viewObj, 28.0f, kArrowColor);
  title_ = Label(&panel->object(), font, TitleFor(eng::SceneManager::ActiveName()), 30, true, Color(1.0f),
                 Vec2(0.5f, 1.0f), Vec2(0.0f, -34.0f));
  hint_ = Label(&panel->object(), font, CloseHint(TouchControls::Wanted()), 18, false, Color(1.0f, 1.0f, 1.0f, 0.7f),
                Vec2(0.5f, 0.0f), Vec2(0.0f, 20.0f));
  if (std::string text = SeedText(seed); !text.empty())
    seedLabel_ = Label(&panel->object(), font, text, 18, false, Color(1.0f, 1.0f, 1.0f, 0.7f), Vec2(0.0f, 1.0f),
                       Vec2(kBorder + 70.0f, -34.0f));
  // The close button: a cross on a lighter square in the top-right corner.
  eng::Image* close = Plain("Close", &panel->object(), Vec2(1.0f), Vec2(-kBorder), Vec2(kCloseSide),
                            Color(1.0f, 1.0f, 1.0f, 0.18f));
  closeButton = &close->rectTransform();
  for (float angle : {45.0f, -45.0f}) {
    eng::Image* bar = Plain("Cross", &close->object(), Vec2(0.5f), Vec2(0.0f), Vec2(0.1f, 0.6f) * kCloseSide,
                            Color(1.0f, 1.0f, 1.0f, 0.9f));
    bar->rectTransform().SetFill(Vec2(0.45f, 0.2f) * kCloseSide, Vec2(-0.45f, -0.2f) * kCloseSide);
    bar->rectTransform().rotation = angle;
    bar->raycastTarget = false;
  }
  panel->object().SetActive(false);
  LayOutBigMap();
}

void MapSystem::LayOutBigMap() {
  const eng::Canvas* c = canvas_.get();
  const float scale = c ? c->scaleFactor() : 1.0f;
  const float k = TextScale(scale);
  const Vec2 canvasSize = c ? c->size() : Vec2(1920.0f, 1080.0f);
  const Vec2 area(2.0f * world.extents.x, 2.0f * world.extents.z);
  bigSize = FitView(canvasSize, area, k);
  if (eng::Text* t = title_.get()) t->fontSize = static_cast<int>(std::lround(30.0f * k));
  if (eng::Text* t = hint_.get()) t->fontSize = static_cast<int>(std::lround(18.0f * k));
  // The seed's line stands at the header's left while it clears the title
  // (moved over towards the close button if need be), else at the footer's
  // left while it clears the hint, else on a line of its own under the hint.
  const float gap = 12.0f * k, seedRow = 0.75f * kFooter * k;
  float seedWidth = 0.0f, titleShift = 0.0f;
  bool seedInFooter = false, seedBelow = false;
  if (eng::Text* t = seedLabel_.get()) {
    t->fontSize = static_cast<int>(std::lround(18.0f * k));
    seedWidth = t->PreferredSize().x;
    const float panelWidth = bigSize.x + 2.0f * kBorder;
    const float seedEnd = kBorder + gap + seedWidth + gap;  // from the panel's left
    const float titleWidth = title_ ? title_->PreferredSize().x : 0.0f;
    const float closeStart = panelWidth - kBorder - kCloseSide * k - gap;
    if (seedEnd > (panelWidth - titleWidth) / 2.0f) {
      if (closeStart - seedEnd >= titleWidth)
        titleShift = std::min(seedEnd + titleWidth / 2.0f, (seedEnd + closeStart) / 2.0f) - panelWidth / 2.0f;
      else
        seedInFooter = true;
    }
    const float hintWidth = hint_ ? hint_->PreferredSize().x : 0.0f;
    seedBelow = seedInFooter && seedEnd > (panelWidth - hintWidth) / 2.0f;
    if (seedBelow) bigSize = FitView(canvasSize, area, k, seedRow);
  }
  const float header = kHeader * k, footer = kFooter * k + (seedBelow ? seedRow : 0.0f);
  // Where the screen is taller than the area's shape needs (a wide place on
  // an upright phone), bands of up to three label rows above and below the
  // image give labels room beside their pins.
  // They are opened only when labels would go hidden without them.
  const float slack = canvasSize.y - 2.0f * kScreenMargin - header - footer - bigSize.y;
  labelBandRoom_ = std::clamp(slack / 2.0f, 0.0f, 3.0f * (1.3f * kPinLabelSize * k + 4.0f));
  panelHeader_ = header;
  panelFooter_ = footer;
  SizePanel(0.0f);
  if (eng::Text* t = title_.get()) t->rectTransform().anchoredPosition = Vec2(titleShift, -header / 2.0f);
  if (eng::Text* t = hint_.get()) t->rectTransform().anchoredPosition = Vec2(0.0f, footer - kFooter * k / 2.0f);
  if (eng::Text* t = seedLabel_.get()) {
    eng::RectTransform& r = t->rectTransform();
    if (seedBelow) {  // under the hint, centred
      r.anchorMin = r.anchorMax = Vec2(0.5f, 0.0f);
      r.anchoredPosition = Vec2(0.0f, seedRow / 2.0f);
    } else if (seedInFooter) {  // bottom left, beside the hint
      r.anchorMin = r.anchorMax = Vec2(0.0f, 0.0f);
      r.anchoredPosition = Vec2(kBorder + gap + seedWidth / 2.0f, kFooter * k / 2.0f);
    } else {  // top left, across from the close button
      r.anchorMin = r.anchorMax = Vec2(0.0f, 1.0f);
      r.anchoredPosition = Vec2(kBorder + gap + seedWidth / 2.0f, -header / 2.0f);
    }
  }
  if (eng::RectTransform* close = closeButton.get()) {
    close->sizeDelta = Vec2(kCloseSide * k);
    close->anchoredPosition = Vec2(-kBorder, -(header - kCloseSide * k) / 2.0f);
    for (eng::RectTransform* bar : close->object().GetComponentsInChildren<eng::RectTransform>())
      if (bar != close) bar->SetFill(Vec2(0.45f, 0.2f) * kCloseSide * k, Vec2(-0.45f, -0.2f) * kCloseSide * k);
  }
  // The camera sees the area with the view's shape: its half-height covers
  // the area's depth and, through the aspect, its width.
  if (eng::Camera* b = big.get())
    b->orthographicSize = std::max(world.extents.z, world.extents.x * bigSize.y / bigSize.x) * 1.04f;
  labelsStale_ = true;
}

void MapSystem::SizePanel(float labelBand) {
  labelBand_ = labelBand;
  if (eng::RectTransform* panel = bigPanel.get())
    panel->sizeDelta = Vec2(bigSize.x + 2.0f * kBorder, bigSize.y + 2.0f * labelBand_ + panelHeader_ + panelFooter_);
  if (eng::RectTransform* view = bigView.get()) {
    view->anchoredPosition = Vec2(0.0f, panelFooter_ + labelBand_);
    view->sizeDelta = bigSize;
  }
}

void MapSystem::SizeMiniText() {
  // The N and the hint grow with the full map's text on small screens.
  const float k = TextScale(canvas_ ? canvas_->scaleFactor() : 1.0f);
  if (eng::RectTransform* n = miniNorth.get())
    if (auto* t = n->object().GetComponent<eng::Text>()) t->fontSize = static_cast<int>(std::lround(20.0f * k));
  if (eng::Text* t = miniHint_.get()) {
    t->fontSize = static_cast<int>(std::lround(17.0f * k));
    t->rectTransform().anchoredPosition = Vec2(0.0f, -24.0f * k);
  }
}

bool MapSystem::CloseTapped() const {
  const eng::RectTransform* close = closeButton.get();
  if (!open || !close) return false;
  using eng::Input;
  if (Input::GetMouseButtonDown(eng::MouseButton::Left) && close->ContainsScreenPoint(Input::mousePosition()))
    return true;
  for (const eng::Touch& t : Input::touches())
    if (t.phase == eng::TouchPhase::Began && close->ContainsScreenPoint(t.position)) return true;
  return false;
}

void MapSystem::Toggle() {
  open = !open;
  if (eng::RectTransform* panel = bigPanel.get()) panel->object().SetActive(open);
  eng::RenderTexture* rt = bigRT.get();
  if (open) {
    // Laid out for the screen as it is now, one image pixel to a screen pixel:
    // a bigger image costs memory and drawing for detail the panel cannot show.
    LayOutBigMap();
    const Vec2 px = BigMapPixels();
    const int w = static_cast<int>(px.x), h = static_cast<int>(px.y);
    if (rt && (rt->width() != w || rt->height() != h)) rt->Resize(w, h);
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
  Vec2 place(bigSize.x * (v.x - 0.5f), bigSize.y * (v.y - 0.5f));
  // Everything known at start lies inside; a point that turned up later
  // outside the measured area keeps to the map's edge in its direction.
  const float reach = std::max(std::abs(place.x) / (bigSize.x / 2.0f), std::abs(place.y) / (bigSize.y / 2.0f));
  if (reach > 1.0f) place /= reach;
  return place;
}

void MapSystem::OnAfterAnimation() {
  const eng::SceneObject* p = player.get();
  if (!p) return;
  // 1. The map key, Escape while open, or the touch map area: one toggle a frame.
  using eng::Input;
  if (Input::GetKeyDown(eng::Key::M) || (open && Input::GetKeyDown(eng::Key::Escape)) || TouchInput::Map ||
      CloseTapped())
    Toggle();

  // 2-3. The minimap follows the player and turns with the view.
  const float camYaw = Yaw(cameraRig.get());
  PlaceCameras();
  if (eng::RectTransform* arrow = miniArrow.get()) arrow->rotation = -eng::DeltaAngle(camYaw, Yaw(p));
  if (eng::RectTransform* n = miniNorth.get()) n->anchoredPosition = NorthOnRim(camYaw);
  SizeMiniText();

  // 4-5. Marks.
  UpdateBlips();
  if (open) UpdateBigMap();
}

void MapSystem::PlaceCameras() {
  eng::Camera* cam = mini.get();
  const eng::SceneObject* p = player.get();
  if (!cam || !p) return;
  eng::Transform& t = cam->transform();
  t.SetPositionAndRotation(p->transform().position() + Vec3(0.0f, kCameraHeight, 0.0f),
                           eng::Euler(90.0f, Yaw(cameraRig.get()), 0.0f));
  cam->orthographicSize = miniRadius;
  if (!miniDrawn_) {
    // The first picture whole, at once, so that the panel appears drawn.
    cam->targetTexture = miniRT;
    cam->drawPart = 0;
    cam->drawParts = 1;
    cam->Render();
    if (eng::RectTransform* frame = miniFrame.get()) frame->object().SetActive(true);
    miniDrawn_ = true;
    miniPart_ = 0;
    return;
  }
  // The next picture a part a frame, every part from where the first stood;
  // the marks keep to the camera's place now.
  if (miniPart_ == 0) {
    miniDrawPos_ = t.position();
    miniDrawRot_ = t.rotation();
  }
  const Vec3 nowPos = t.position();
  const eng::Quat nowRot = t.rotation();
  t.SetPositionAndRotation(miniDrawPos_, miniDrawRot_);
  cam->targetTexture = miniBackRT;
  cam->drawPart = miniPart_;
  cam->drawParts = MiniParts;
  cam->Render();
  t.SetPositionAndRotation(nowPos, nowRot);
  if (++miniPart_ < MiniParts) return;
  miniPart_ = 0;
  std::swap(miniRT, miniBackRT);
  if (eng::RawImage* img = miniImage_.get()) img->renderTexture = miniRT;
}

void MapSystem::HideGone(std::unordered_map<const MapMarker*, Mark>& marks) {
  // A marker that left the registry keeps its mark, out of sight.
  for (auto& [key, mark] : marks) {
    MapMarker* m = mark.marker.get();
    const bool listed = m && std::find(MapMarker::All.begin(), MapMarker::All.end(), m) != MapMarker::All.end();
    if (!listed)
      if (eng::RectTransform* rt = mark.rect.get(); rt && rt->object().activeSelf()) {
        rt->object().SetActive(false);
        labelsStale_ = true;
      }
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
      mark = Mark{.marker = m, .rect = &img->rectTransform(), .image = img, .label = {}, .leader = {}};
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
    // A player walking under a label moves it out of the way.
    const Box under{arrow->anchoredPosition - Vec2(kArrowBox), arrow->anchoredPosition + Vec2(kArrowBox)};
    for (const Box& b : labelBoxes_) labelsStale_ = labelsStale_ || b.Overlaps(under);
  }
  eng::RectTransform* layer = labelLayer.get();
  if (!layer) return;
  HideGone(bigLabels);
  const float k = TextScale(canvas_ ? canvas_->scaleFactor() : 1.0f);
  for (MapMarker* m : MapMarker::All) {
    Mark& mark = bigLabels[m];
    if (mark.marker != m || !mark.rect) {
      if (eng::RectTransform* old = mark.rect.get()) old->object().Destroy();
      eng::Image* pin = Diamond("Pin", &layer->object(), 14.0f, m->color);
      eng::Text* text = Label(&layer->object(), font, m->label, kPinLabelSize, true, Color(1.0f), Vec2(0.5f), Vec2(0.0f));
      eng::RectTransform& lr = text->rectTransform();
      lr.object().SetParent(&pin->object(), true);
      lr.rotation = -45.0f;  // upright on screen
      lr.anchoredPosition = Vec2(0.0f);
      lr.SetLocalPosition(Vec2(0.0f, 22.0f));
      eng::Image* line = Plain("Leader", &pin->object(), Vec2(0.5f), Vec2(0.0f), Vec2(2.0f, 10.0f),
                               Color(1.0f, 1.0f, 1.0f, 0.8f));
      line->raycastTarget = false;
      line->rectTransform().pivot = Vec2(0.5f, 0.0f);  // grows from the pin towards its label
      line->object().SetActive(false);
      mark = Mark{.marker = m, .rect = &pin->rectTransform(), .image = pin, .label = text,
                  .leader = &line->rectTransform()};
      labelsStale_ = true;
    }
    eng::RectTransform* rt = mark.rect.get();
    rt->object().SetActive(true);
    rt->anchoredPosition = BigMapPlace(m->transform().position());
    if (eng::Text* t = mark.label.get()) t->fontSize = static_cast<int>(std::lround(kPinLabelSize * k));
  }
  if (labelsStale_) PlaceBigLabels();
}

namespace {
// Turns a screen-space offset into the frame of a pin (turned 45 degrees).
Vec2 IntoPin(Vec2 v) {
  constexpr float c = 0.70710678f;
  return Vec2(c * v.x + c * v.y, -c * v.x + c * v.y);
}
}  // namespace

void MapSystem::PlaceBigLabels() {
  labelsStale_ = false;
  std::vector<Mark*> marks;
  std::vector<Vec2> pins, sizes;
  for (MapMarker* m : MapMarker::All) {
    auto it = bigLabels.find(m);
    if (it == bigLabels.end() || !it->second.rect || !it->second.label) continue;
    Mark& mark = it->second;
    eng::Text* t = mark.label.get();
    // The label's box is what it shows, with a little room for its outline.
    const Vec2 size = t->PreferredSize() + Vec2(6.0f, 2.0f);
    t->rectTransform().sizeDelta = size;
    marks.push_back(&mark);
    pins.push_back(mark.rect->anchoredPosition);
    sizes.push_back(size);
  }
  std::vector<Box> keepClear;
  if (const eng::SceneObject* p = player.get()) {
    const Vec2 at = BigMapPlace(p->transform().position());
    keepClear.push_back(Box{at - Vec2(kArrowBox), at + Vec2(kArrowBox)});
  }
  std::vector<LabelSpot> spots = PlaceLabels(pins, sizes, keepClear, bigSize / 2.0f);
  auto shown = [](const std::vector<LabelSpot>& v) {
    return std::count_if(v.begin(), v.end(), [](const LabelSpot& s) { return s.shown; });
  };
  float band = 0.0f;
  if (labelBandRoom_ > 0.0f && shown(spots) < static_cast<long>(spots.size())) {
    std::vector<LabelSpot> roomier = PlaceLabels(pins, sizes, keepClear, bigSize / 2.0f + Vec2(0.0f, labelBandRoom_));
    if (shown(roomier) > shown(spots)) {
      spots = std::move(roomier);
      band = labelBandRoom_;
    }
  }
  if (band != labelBand_) SizePanel(band);
  labelBoxes_.clear();
  for (size_t i = 0; i < marks.size(); ++i) {
    const LabelSpot& s = spots[i];
    if (s.shown) labelBoxes_.push_back(Box{pins[i] + s.offset - sizes[i] / 2.0f, pins[i] + s.offset + sizes[i] / 2.0f});
    eng::RectTransform& lr = marks[i]->label->rectTransform();
    lr.object().SetActive(s.shown);
    if (s.shown) lr.SetLocalPosition(IntoPin(s.offset));
    eng::RectTransform* line = marks[i]->leader.get();
    if (!line) continue;
    line->object().SetActive(s.shown && s.leader);
    if (!s.shown || !s.leader) continue;
    // From the pin's edge to the label's, along the line between their centres.
    const float len = glm::length(s.offset);
    const Vec2 d = s.offset / len;
    const Vec2 half = sizes[i] / 2.0f;
    const float toEdge = std::min(std::abs(d.x) > 1e-4f ? half.x / std::abs(d.x) : 1e9f,
                                  std::abs(d.y) > 1e-4f ? half.y / std::abs(d.y) : 1e9f);
    // Two units wide, at least a pixel and a half on a small screen.
    const float width = std::max(2.0f, 1.5f / (canvas_ ? canvas_->scaleFactor() : 1.0f));
    line->sizeDelta = Vec2(width, std::max(0.0f, len - toEdge - kPinBox));
    line->SetLocalPosition(IntoPin(d * kPinBox));
    line->rotation = -std::atan2(d.x, d.y) * 180.0f / eng::kPi - 45.0f;
  }
}

std::vector<MapSystem::LabelSpot> MapSystem::PlaceLabels(const std::vector<Vec2>& pins, const std::vector<Vec2>& sizes,
                                                         const std::vector<Box>& keepClear, Vec2 half) {
  constexpr float kGap = 12.0f;   // from a pin's centre to the edge of a label beside it
  constexpr float kSpace = 4.0f;  // kept free between two labels
  std::vector<Box> taken = keepClear;
  for (const Vec2& p : pins) taken.push_back(Box{p - Vec2(kPinBox), p + Vec2(kPinBox)});
  std::vector<LabelSpot> out(pins.size());
  for (size_t i = 0; i < pins.size() && i < sizes.size(); ++i) {
    const Vec2 h = sizes[i] / 2.0f;
    // Beside the pin first (above, below, right, left, the corners), then
    // stepped further above and below, straight and to either side, with a line.
    std::vector<std::pair<Vec2, bool>> spots = {
        {{0.0f, kGap + h.y}, false},  {{0.0f, -kGap - h.y}, false}, {{kGap + h.x, 0.0f}, false},
        {{-kGap - h.x, 0.0f}, false}, {{0.7f * kGap + h.x, 0.7f * kGap + h.y}, false},
        {{-0.7f * kGap - h.x, 0.7f * kGap + h.y}, false}, {{0.7f * kGap + h.x, -0.7f * kGap - h.y}, false},
        {{-0.7f * kGap - h.x, -0.7f * kGap - h.y}, false},
    };
    for (int step = 1; step <= 5; ++step) {
      const float lift = kGap + h.y + static_cast<float>(step) * (2.0f * h.y + kSpace);
      for (float side : {0.0f, 1.0f, -1.0f})
        for (float up : {1.0f, -1.0f}) spots.push_back({{side * h.x, up * lift}, true});
    }
    for (const auto& [offset, leader] : spots) {
      const Vec2 c = pins[i] + offset;
      const Box box{c - h, c + h};
      if (box.min.x < -half.x || box.max.x > half.x || box.min.y < -half.y || box.max.y > half.y) continue;
      bool clear = true;
      for (const Box& t : taken) clear = clear && !box.Overlaps(t);
      if (!clear) continue;
      out[i] = LabelSpot{.offset = offset, .shown = true, .leader = leader};
      taken.push_back(Box{box.min - Vec2(kSpace / 2.0f), box.max + Vec2(kSpace / 2.0f)});
      break;
    }
  }
  return out;
}

void MapSystem::OnDestroy() {
  ShowFigure();
  eng::Camera::RemoveHook(preHook_);
  eng::Camera::RemoveHook(postHook_);
  preHook_ = postHook_ = 0;
}

}  // namespace tavro
