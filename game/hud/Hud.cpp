#include "game/hud/Hud.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/platform/input.h"
#include "engine/render/screen.h"
#include "engine/ui/ui.h"
#include "game/hud/GameState.h"
#include "game/touch/TouchControls.h"
#include "game/touch/TouchInput.h"

namespace tavro {

namespace {

// Layout, in pixels of the 1920 x 1080 reference canvas.
constexpr eng::Vec2 kReference{1920.0f, 1080.0f};
constexpr int kCanvasOrder = 10;
// The fader is a canvas of its own drawn over every other overlay (the map's
// is at 20), so a fade to black covers the minimap and the full map too.
constexpr int kFaderOrder = 100;
constexpr float kDeltaSeconds = 2.2f;       // how long a change of balance flashes
constexpr float kWindowToastSeconds = 1.5f;  // the full-screen toggle's toasts
constexpr int kWindowedWidth = 1600;
constexpr int kWindowedHeight = 900;

const eng::Color kGain{0.55f, 1.0f, 0.5f, 1.0f};   // light green
const eng::Color kLoss{1.0f, 0.55f, 0.45f, 1.0f};  // light red

// One label of the HUD: where it sits and how it is drawn.
struct LabelLayout {
  const char* name;
  int size;
  eng::TextAnchor align;
  eng::Vec2 anchor;  // anchors and pivot
  eng::Vec2 pos;
  eng::Vec2 box;
  eng::FontStyle style;
};

constexpr eng::Vec2 kTopLeft{0.0f, 1.0f};
constexpr eng::Vec2 kBottomCentre{0.5f, 0.0f};

constexpr LabelLayout kMoneyLabel{"Money", 46, eng::TextAnchor::UpperLeft, kTopLeft, {40.0f, -30.0f},
                                {420.0f, 70.0f}, eng::FontStyle::Bold};
constexpr LabelLayout kDeltaLabel{"MoneyDelta", 34, eng::TextAnchor::UpperLeft, kTopLeft, {40.0f, -95.0f},
                                {420.0f, 50.0f}, eng::FontStyle::Bold};
constexpr LabelLayout kPromptLabel{"Prompt", 34, eng::TextAnchor::MiddleCenter, kBottomCentre, {0.0f, 150.0f},
                                 {1200.0f, 60.0f}, eng::FontStyle::Bold};
constexpr LabelLayout kToastLabel{"Toast", 30, eng::TextAnchor::MiddleCenter, kBottomCentre, {0.0f, 230.0f},
                                {1400.0f, 60.0f}, eng::FontStyle::Normal};

// The HUD's font, resolved once per process: the families in order of
// preference, the later ones serving as fallbacks for missing characters.
eng::FontPtr HudFont() {
  static eng::FontPtr font =
      eng::Font::FromSystem({"Helvetica Neue", "Kohinoor Devanagari", "Arial Unicode MS", "Arial"}, 32);
  return font;
}

// A label under `parent`: white text overflowing its box, with a drop shadow
// and a soft outline so it reads over sky and walls alike.
eng::Text* Label(eng::SceneObject* parent, const LabelLayout& layout, const eng::FontPtr& font) {
  eng::SceneObject* go = eng::SceneObject::Create(layout.name, parent);
  auto* text = go->AddComponent<eng::Text>();
  text->font = font;
  text->fontSize = layout.size;
  text->alignment = layout.align;
  text->fontStyle = layout.style;
  text->color = eng::Color(1.0f, 1.0f, 1.0f, 1.0f);
  text->horizontalOverflow = eng::HorizontalWrapMode::Overflow;
  text->verticalOverflow = eng::VerticalWrapMode::Overflow;
  eng::RectTransform& rt = text->rectTransform();
  rt.SetAnchor(layout.anchor);
  rt.anchoredPosition = layout.pos;
  rt.sizeDelta = layout.box;
  auto* shadow = go->AddComponent<eng::Shadow>();
  shadow->effectColor = eng::Color(0.0f, 0.0f, 0.0f, 0.75f);
  shadow->effectDistance = eng::Vec2(2.0f, -2.0f);
  auto* outline = go->AddComponent<eng::Outline>();
  outline->effectColor = eng::Color(0.0f, 0.0f, 0.0f, 0.35f);
  return text;
}

// "[E]" removed everywhere and the blanks around what is left trimmed.
std::string WithoutKeyHint(std::string s) {
  for (size_t at = s.find("[E]"); at != std::string::npos; at = s.find("[E]", at)) s.erase(at, 3);
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

std::string Rupees(int32_t n) { return "\u20B9" + std::to_string(n); }

// Moves `fader`'s alpha to `to` over `seconds`; the first step shows the
// starting alpha, the last one exactly `to`. Holds the image weakly, so a fade
// outliving its HUD just ends.
eng::Routine FadeSteps(eng::Ref<eng::Image> fader, float to, float seconds) {
  if (!fader) co_return;
  const float from = fader->color.a;
  float t = 0.0f;
  while (t < seconds) {
    fader->color.a = from + std::clamp(t / seconds, 0.0f, 1.0f) * (to - from);
    co_await eng::NextFrame{};
    if (!fader) co_return;
    t += eng::Time::deltaTime();
  }
  fader->color.a = to;
}

bool FullScreenTogglePressed() {
  using eng::Input;
  using eng::Key;
  const bool alt = Input::GetKey(Key::LeftAlt) || Input::GetKey(Key::RightAlt);
  const bool ctrl = Input::GetKey(Key::LeftCtrl) || Input::GetKey(Key::RightCtrl);
  const bool meta = Input::GetKey(Key::LeftMeta) || Input::GetKey(Key::RightMeta);
  return Input::GetKeyDown(Key::F11) || (Input::GetKeyDown(Key::Enter) && alt) ||
         (Input::GetKeyDown(Key::F) && ctrl && meta);
}

}  // namespace

Hud* Hud::Get() {
  if (Hud* live = instance.get()) return live;
  eng::SceneObject* go = eng::SceneObject::Create("HUD");
  Hud* hud = go->AddComponent<Hud>();
  instance = hud;
  hud->Build();
  return hud;
}

eng::Canvas* Hud::canvas() const { return object().GetComponent<eng::Canvas>(); }

void Hud::Build() {
  eng::SceneObject* go = &object();
  auto* canvas = go->AddComponent<eng::Canvas>();
  canvas->sortingOrder = kCanvasOrder;
  auto* scaler = go->AddComponent<eng::CanvasScaler>();
  scaler->referenceResolution = kReference;
  scaler->matchWidthOrHeight = 0.5f;

  // The touch layer goes on first so that everything below draws over it.
  TouchControls::AttachTo(canvas);

  const eng::FontPtr font = HudFont();
  money = Label(go, kMoneyLabel, font);
  moneyDelta = Label(go, kDeltaLabel, font);
  prompt = Label(go, kPromptLabel, font);
  toast = Label(go, kToastLabel, font);

  SetMoney(GameState::Money);
  eng::Ref<Hud> self(this);
  moneyToken_ = GameState::Subscribe([self](int32_t total, int32_t delta) {
    if (Hud* hud = self.get()) hud->OnMoney(total, delta);
  });

  moneyDelta->text.clear();
  toast->text.clear();
  prompt->text.clear();

  BuildFader();
}

void Hud::BuildFader() {
  eng::SceneObject* go = eng::SceneObject::Create("Fade", &object());
  go->AddComponent<eng::Canvas>()->sortingOrder = kFaderOrder;
  auto* image = go->AddComponent<eng::Image>();
  image->rectTransform().SetFill();
  image->color = eng::Color(0.0f, 0.0f, 0.0f, 0.0f);
  image->raycastTarget = false;  // never in the way of the touch controls
  fader = image;
}

void Hud::SetMoney(int32_t total) {
  if (money) money->text = "\u20B9 " + std::to_string(total);
}

void Hud::OnMoney(int32_t total, int32_t delta) {
  if (!alive() || destroyRequested()) return;
  SetMoney(total);
  if (moneyDelta) {
    if (delta > 0) {
      moneyDelta->text = "+" + Rupees(delta);
      moneyDelta->color = kGain;
    } else {
      moneyDelta->text = "\u2212" + Rupees(-delta);
      moneyDelta->color = kLoss;
    }
  }
  deltaUntil = eng::Time::time() + kDeltaSeconds;
}

void Hud::ShowPrompt(const std::string& text) {
  currentPrompt_ = text;
  TellTouchLayer(text);
  if (prompt) prompt->text = TouchInput::Active ? WithoutKeyHint(text) : text;
}

void Hud::Toast(const std::string& text, float seconds) {
  if (toast) toast->text = text;
  toastUntil = eng::Time::time() + seconds;
}

eng::Routine Hud::Fade(float to, float seconds) { return FadeSteps(fader, to, seconds); }

float Hud::LineBase(const std::vector<TouchControls::Area>& areas, float canvasWidth, float promptWidth,
                   float toastWidth) {
  constexpr float kLineHeight = 60.0f, kToastAbove = 80.0f, kClear = 12.0f;
  auto clear = [&](float base) {
    struct Line {
      float width, bottom;
    };
    for (const Line& l : {Line{promptWidth, base}, Line{toastWidth, base + kToastAbove}}) {
      if (l.width <= 0.0f) continue;
      const float x0 = (canvasWidth - l.width) / 2.0f, x1 = x0 + l.width;
      const float y0 = l.bottom, y1 = l.bottom + kLineHeight;
      for (const TouchControls::Area& a : areas)
        if (x0 < a.max.x && a.min.x < x1 && y0 < a.max.y && a.min.y < y1) return false;
    }
    return true;
  };
  std::vector<float> bases{kPromptLabel.pos.y};
  for (const TouchControls::Area& a : areas) bases.push_back(std::max(kPromptLabel.pos.y, a.max.y + kClear));
  std::sort(bases.begin(), bases.end());
  for (float b : bases)
    if (clear(b)) return b;
  return bases.back();
}

void Hud::KeepLinesClearOfTouch() {
  const TouchControls* layer = object().GetComponent<TouchControls>();
  const eng::Canvas* c = canvas();
  if (!layer || !c || !prompt || !toast) return;
  constexpr float kMargin = 16.0f;  // the outline and shadow beside the letters
  auto width = [&](eng::Text& t) { return t.text.empty() ? 0.0f : t.PreferredSize().x + kMargin; };
  const float base = LineBase(layer->ShownAreas(), c->size().x, width(*prompt), width(*toast));
  prompt->rectTransform().anchoredPosition.y = base;
  toast->rectTransform().anchoredPosition.y = base + (kToastLabel.pos.y - kPromptLabel.pos.y);
}

void Hud::OnUpdate() {
  if (eng::Input::keyboardPresent()) {
    if (FullScreenTogglePressed()) {
      if (!eng::Screen::fullScreen()) {
        eng::Screen::SetFullScreenMode(eng::FullScreenMode::FullScreenWindow);
        Toast("Fullscreen  (F11 to exit)", kWindowToastSeconds);
      } else {
        eng::Screen::SetResolution(kWindowedWidth, kWindowedHeight);
        eng::Screen::SetFullScreenMode(eng::FullScreenMode::Windowed);
        Toast("Windowed", kWindowToastSeconds);
      }
    }
    const std::string& scene = eng::SceneManager::ActiveName();
    if (eng::Input::GetKeyDown(eng::Key::F5)) eng::SceneManager::Load(scene == "Kirnauli" ? "SirsautBazaar" : "Kirnauli");
    if (eng::Input::GetKeyDown(eng::Key::F6)) eng::SceneManager::Load(scene == "Gallery" ? "Kirnauli" : "Gallery");
  }
  const float now = eng::Time::time();
  if (toast && !toast->text.empty() && now > toastUntil) toast->text.clear();
  if (moneyDelta && !moneyDelta->text.empty() && now > deltaUntil) moneyDelta->text.clear();
  KeepLinesClearOfTouch();
}

void Hud::OnDestroy() {
  GameState::Unsubscribe(moneyToken_);
  moneyToken_ = 0;
  TellTouchLayer(std::string());  // a HUD that is gone offers nothing
}

void Hud::TellTouchLayer(const std::string& text) {
  for (TouchControls* touch : object().GetComponents<TouchControls>()) touch->prompt = text;
}

}  // namespace tavro
