/*
 * Turns raw finger touches into the TouchInput values that the rest of the game reads, and draws
 * the stick and buttons that go with them. Build creates the stick and buttons once, and from then
 * on OnUpdate drives everything: it clears the one-frame flags, gives a new finger a role, turns
 * the held fingers into Move and Look, and publishes Run. A finger's role is kept between frames
 * in stickFinger and lookFinger, so its later phases are matched by id rather than by position.
 * Touches arrive in screen pixels while drawing uses canvas units, and Scale converts between
 * them. Captions are shrunk to their button by measuring with the label itself.
 */
#include "game/touch/TouchControls.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/core/args.h"
#include "engine/core/scene_object.h"
#include "engine/platform/input.h"
#include "engine/ui/ui.h"
#include "game/touch/TouchInput.h"

namespace tavro {

using eng::Color;
using eng::Input;
using eng::Vec2;

namespace {

constexpr Color kUnlit{1.0f, 1.0f, 1.0f, 0.28f};  // a button at rest
constexpr Color kLit{1.0f, 0.85f, 0.3f, 0.75f};   // a lit button (orange)
constexpr Color kHidden{1.0f, 1.0f, 1.0f, 0.0f};  // the map area: touchable, never seen
constexpr float kRingHeld = 0.22f;                // ring alpha while the stick is held
constexpr float kRingRest = 0.12f;                // ring alpha at rest

// The button table: name, position from its corner, size, caption, top corner.
struct ButtonSpec {
  const char* name;
  Vec2 position;
  float size;
  const char* label;
  bool top;
};
// The order here becomes the order of the buttons vector, and ButtonAt returns the first hit, so
// an earlier entry wins where two overlap. Positions are centres: Use spans 255 to 405 units above
// the bottom edge and Jump 75 to 225, which leaves a gap of 30.
constexpr ButtonSpec kButtons[] = {
    {"Use", {-150.0f, 330.0f}, 150.0f, "Use", false},
    {"Jump", {-150.0f, 150.0f}, 150.0f, "Jump", false},
    {"Run", {-330.0f, 120.0f}, 130.0f, "Run", false},
    {"Sneak", {-480.0f, 100.0f}, 110.0f, "Sneak", false},
    {"Map", {-215.0f, -175.0f}, 300.0f, "", true},
};

std::string Trim(const std::string& s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto b = std::find_if_not(s.begin(), s.end(), blank);
  auto e = std::find_if_not(s.rbegin(), s.rend(), blank).base();
  return b < e ? std::string(b, e) : std::string();
}

eng::Image* CircleImage(const char* name, eng::SceneObject* parent, float size, float alpha) {
  eng::SceneObject* o = eng::SceneObject::Create(name, parent);
  auto* img = o->AddComponent<eng::Image>();
  img->texture = TouchControls::Circle();
  img->color = Color(1.0f, 1.0f, 1.0f, alpha);
  img->raycastTarget = false;
  eng::RectTransform& rt = img->rectTransform();
  // Anchoring at the bottom-left corner lets anchoredPosition take a touch position divided by the
  // canvas scale directly, and the centred pivot puts the circle's middle there.
  rt.anchorMin = rt.anchorMax = Vec2(0.0f);
  rt.pivot = Vec2(0.5f);
  rt.sizeDelta = Vec2(size);
  return img;
}

}  // namespace

std::pair<std::string, bool> TouchControls::UseCaption(const std::string& prompt) {
  if (prompt.empty() || prompt.rfind("[E]", 0) != 0) return {"Use", false};
  std::string verb = Trim(prompt.substr(3));
  if (size_t dash = verb.find("\u2014"); dash != std::string::npos) verb = Trim(verb.substr(0, dash));
  return {verb, true};
}

eng::TexturePtr TouchControls::Circle() {
  static eng::TexturePtr circle;
  if (circle) return circle;
  constexpr int N = 128;
  std::vector<uint8_t> px(N * N * 4, 255);
  // The colour stays white, so the image's tint decides it, and only alpha is written. With d the
  // distance from the centre, the disc gets 0.55 (stored as 140), the rim beyond 58 gets 1, and
  // the last unit before 64 fades to 0 for a smooth edge. The corners, about 90 away, end up fully
  // transparent.
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float dx = j + 0.5f - 64.0f, dy = i + 0.5f - 64.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float a = (d > 58.0f ? 1.0f : 0.55f) * std::clamp(64.0f - d, 0.0f, 1.0f);
      px[(i * N + j) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255.0f));
    }
  }
  circle = eng::Texture::FromPixels(N, N, std::move(px), true, "TouchCircle");
  circle->wrap = eng::TextureWrap::Clamp;
  return circle;
}

bool TouchControls::Wanted() { return Input::mobilePlatform() || eng::Args::Has("-touchui"); }

void TouchControls::AttachTo(eng::Canvas* canvas) {
  if (!canvas || !Wanted() || canvas->object().GetComponent<TouchControls>()) return;
  TouchControls* layer = canvas->object().AddComponent<TouchControls>();
  layer->canvas = canvas;
}

// The low order is meant to have this layer write TouchInput ahead of the components that read it,
// so that a tap is seen in the frame it happens.
TouchControls::TouchControls() { SetExecutionOrder(-100); }

void TouchControls::OnStart() { Build(); }

void TouchControls::Build() {
  // Both OnStart and OnUpdate call this, so whichever comes first builds and the other finds the
  // work done.
  if (built_) return;
  built_ = true;
  // 1. Several fingers at once; on desktop the mouse stands in for one.
  Input::SetMultiTouchEnabled(true);
  if (!Input::mobilePlatform()) Input::SetSimulateMouseWithTouches(true);
  TouchInput::Active = true;

  // 2-3. The stick, at rest.
  stickBase = &CircleImage("StickBase", &object(), 260.0f, 0.18f)->rectTransform();
  stickKnob = &CircleImage("StickKnob", &object(), 120.0f, 0.45f)->rectTransform();
  // Moves ring and knob from their corner to the resting place and replaces the ring's initial
  // alpha with kRingRest.
  ShowStick(StickRest, false);

  // 4-5. The buttons; the map area is invisible.
  font_ = eng::Font::FromSystem({"Helvetica Neue", "Roboto", "Arial"}, 30);
  // The font has to be set before this loop, since MakeButton hands it to the label and then
  // measures the caption with it.
  for (const ButtonSpec& b : kButtons) MakeButton(b.name, b.position, b.size, b.label, b.top);
  // MakeButton colours every button kUnlit, so the map area would show as a disc without this
  // call. Its rectangle remains and ButtonAt still finds it.
  Tint("Map", false);
}

void TouchControls::MakeButton(const std::string& name, Vec2 position, float size, const std::string& label,
                               bool top) {
  eng::SceneObject* o = eng::SceneObject::Create("Btn" + name, &object());
  auto* img = o->AddComponent<eng::Image>();
  img->texture = Circle();
  img->color = kUnlit;
  // Anchored at the screen's right corner; the table's positions are the
  // buttons' centres, which keeps the four buttons apart and the map area
  // over the minimap.
  eng::RectTransform& rt = img->rectTransform();
  rt.anchorMin = rt.anchorMax = Vec2(1.0f, top ? 1.0f : 0.0f);
  rt.pivot = Vec2(0.5f);
  rt.anchoredPosition = position;
  rt.sizeDelta = Vec2(size);

  eng::SceneObject* l = eng::SceneObject::Create("Label", o);
  auto* text = l->AddComponent<eng::Text>();
  text->font = font_;
  text->text = label;
  text->fontSize = 30;
  text->fontStyle = eng::FontStyle::Bold;
  text->alignment = eng::TextAnchor::MiddleCenter;
  text->horizontalOverflow = eng::HorizontalWrapMode::Wrap;
  text->verticalOverflow = eng::VerticalWrapMode::Overflow;
  text->raycastTarget = false;
  text->rectTransform().SetFill(Vec2(8.0f), Vec2(-8.0f));

  buttons.push_back(Button{.name = name, .rect = &rt, .image = img, .label = text});
  FitCaption(buttons.back());
}

// Tries sizes downwards and stops at the first that fits, simulating a greedy wrap. Size 8 is the
// floor and is returned without being tested, so a very long caption may still overflow there.
int TouchControls::CaptionSize(eng::Text& label, const std::string& caption, Vec2 inner, int largest) {
  std::vector<std::string> words;
  for (size_t at = 0; at < caption.size();) {
    const size_t end = std::min(caption.find(' ', at), caption.size());
    // Skips the empty pieces that repeated, leading or trailing blanks produce.
    if (end > at) words.push_back(caption.substr(at, end - at));
    at = end + 1;
  }
  // The label serves as the measuring tool, so its text and size are saved here and put back
  // before returning; the caller applies the result itself.
  const std::string kept = label.text;
  const int keptSize = label.fontSize;
  auto width = [&](const std::string& s) {
    label.text = s;
    return label.PreferredSize().x;
  };
  int size = largest;
  for (; size > 8; --size) {
    label.fontSize = size;
    // A blank's width is taken as the difference it makes between two letters, so it does not
    // depend on how a lone blank is measured.
    const float blank = width("a a") - width("aa");
    label.text = "Ag";
    const float line = label.PreferredSize().y;
    int lines = 1;
    // A negative run means no word has been placed yet. With an inner width of 134, a blank of 10
    // and words of 60 and 80, the sum is 150, so the second word starts line two.
    float run = -1.0f;
    bool fits = true;
    for (const std::string& w : words) {
      const float ww = width(w);
      if (ww > inner.x) {
        fits = false;
        break;
      }
      if (run < 0.0f) {
        run = ww;
      } else if (run + blank + ww <= inner.x) {
        run += blank + ww;
      } else {
        ++lines;
        run = ww;
      }
    }
    if (fits && static_cast<float>(lines) * line <= inner.y) break;
  }
  label.text = kept;
  label.fontSize = keptSize;
  return size;
}

// Starts from 30 each time rather than from the current size, so a short caption following a long
// one grows back.
void TouchControls::FitCaption(const Button& b) {
  eng::Text* t = b.label.get();
  const eng::RectTransform* r = b.rect.get();
  if (!t || !r || t->text.empty()) return;
  const Vec2 inner = r->sizeDelta - Vec2(16.0f);  // the caption's 8-unit inset on each side
  t->fontSize = CaptionSize(*t, t->text, inner, 30);
}

std::vector<TouchControls::Area> TouchControls::ShownAreas() const {
  std::vector<Area> out;
  auto add = [&](const eng::RectTransform* rt) {
    if (!rt) return;
    const eng::UiAffine a = rt->localToCanvas();
    const eng::UiRect r = rt->rect();
    Area box{a.Apply(r.min), a.Apply(r.min)};
    // Takes the extremes of all four transformed corners, so the box still encloses the button if
    // its transform is rotated or flipped.
    for (const Vec2& p : {r.min, r.max(), Vec2(r.min.x, r.max().y), Vec2(r.max().x, r.min.y)}) {
      const Vec2 q = a.Apply(p);
      box.min = glm::min(box.min, q);
      box.max = glm::max(box.max, q);
    }
    out.push_back(box);
  };
  for (const Button& b : buttons)
    if (b.name != "Map") add(b.rect.get());
  // The stick's ring where it rests (a held stick is under the thumb anyway).
  const Vec2 half(130.0f);
  out.push_back(Area{StickRest - half, StickRest + half});
  return out;
}

const TouchControls::Button* TouchControls::FindButton(const std::string& name) const {
  for (const Button& b : buttons)
    if (b.name == name) return &b;
  return nullptr;
}

const TouchControls::Button* TouchControls::ButtonAt(Vec2 screen) const {
  for (const Button& b : buttons)
    if (eng::RectTransform* rt = b.rect.get(); rt && rt->ContainsScreenPoint(screen)) return &b;
  return nullptr;
}

// Run flips a stored toggle that OnUpdate publishes later; the others raise flags that last until
// the next OnUpdate.
void TouchControls::Press(const std::string& name) {
  if (name == "Jump") TouchInput::Jump = true;
  else if (name == "Use") TouchInput::Use = true;
  else if (name == "Map") TouchInput::Map = true;
  else if (name == "Sneak") TouchInput::Sneak = true;
  else if (name == "Run") runToggled = !runToggled;
}

void TouchControls::Tint(const std::string& name, bool lit) {
  const Button* b = FindButton(name);
  if (!b || !b->image) return;
  b->image->color = name == "Map" ? kHidden : (lit ? kLit : kUnlit);
}

// Puts ring and knob on the same point; while the stick is held, OnUpdate then offsets the knob,
// so that must come after this call.
void TouchControls::ShowStick(Vec2 at, bool held) {
  if (eng::RectTransform* ring = stickBase.get()) {
    ring->anchoredPosition = at;
    if (auto* img = ring->object().GetComponent<eng::Image>()) img->color.a = held ? kRingHeld : kRingRest;
  }
  if (eng::RectTransform* knob = stickKnob.get()) knob->anchoredPosition = at;
}

// Screen pixels per canvas unit. Callers divide by it, hence the fallback to 1 when there is no
// canvas or its factor is not positive.
float TouchControls::Scale() const {
  const eng::Canvas* c = canvas.get();
  const float s = c ? c->scaleFactor() : 1.0f;
  return s > 0.0f ? s : 1.0f;
}

void TouchControls::OnUpdate() {
  if (!built_) Build();
  // 1. One-frame flags end.
  TouchInput::Look = Vec2(0.0f);
  // Must precede the touch loop, which raises these again. Move is left out because the loop or
  // the release step below sets it every frame.
  TouchInput::Jump = TouchInput::Use = TouchInput::Map = TouchInput::Sneak = false;

  const float scale = Scale();
  const float split = StickShare * Input::screenSize().x;
  bool stickHeld = false, lookHeld = false;
  for (const eng::Touch& t : Input::touches()) {
    const bool ended = t.phase == eng::TouchPhase::Ended || t.phase == eng::TouchPhase::Canceled;
    // 2. A new finger presses a button, takes the stick or looks around.
    if (t.phase == eng::TouchPhase::Began) {
      if (const Button* b = ButtonAt(t.position)) {
        Press(b->name);
        // A finger that lands on a button gets no role, so sliding it off afterwards neither
        // steers nor looks.
        continue;
      }
      // A second finger on the left, while the stick is taken, falls through to the look role if
      // that is free.
      if (t.position.x < split && stickFinger < 0) {
        stickFinger = t.fingerId;
        stickOrigin = t.position;
      } else if (lookFinger < 0) {
        lookFinger = t.fingerId;
      }
    }
    if (t.fingerId == stickFinger) {
      Vec2 v = (t.position - stickOrigin) / scale;
      const float len = std::sqrt(v.x * v.x + v.y * v.y);
      if (len > StickRadius) {
        // The ring follows the finger so the stick stays at full travel.
        stickOrigin += (t.position - stickOrigin) * (1.0f - StickRadius / len);
        v = v / len * StickRadius;
      }
      TouchInput::Move = v / StickRadius;
      ShowStick(stickOrigin / scale, true);
      if (eng::RectTransform* knob = stickKnob.get()) knob->anchoredPosition = stickOrigin / scale + v;
      // Leaving stickHeld false makes the release step below zero Move in this same frame.
      if (ended) stickFinger = -1;
      else stickHeld = true;
    } else if (t.fingerId == lookFinger) {
      TouchInput::Look += t.deltaPosition;
      if (ended) lookFinger = -1;
      else lookHeld = true;
    }
  }
  // 3-4. Fingers that are gone let go.
  if (!stickHeld) {
    // Also covers a finger that drops out of the touch list without an Ended or Canceled phase.
    stickFinger = -1;
    TouchInput::Move = Vec2(0.0f);
    ShowStick(StickRest, false);
  }
  if (!lookHeld) lookFinger = -1;

  // 5. The Run toggle.
  TouchInput::Run = runToggled;
  Tint("Run", runToggled);

  // 6. The Use button names what the HUD offers.
  UpdateUseButton();
}

void TouchControls::UpdateUseButton() {
  const auto [caption, lit] = UseCaption(prompt);
  Tint("Use", lit);
  // Comparing the text first avoids measuring the caption again in frames where the prompt is
  // unchanged.
  if (const Button* b = FindButton("Use"); b && b->label && b->label->text != caption) {
    b->label->text = caption;
    FitCaption(*b);
  }
}

void TouchControls::OnDestroy() {
  // No further OnUpdate will refresh the lasting values, so a stick or Run toggle still on at this
  // point would otherwise keep its last state for the readers.
  TouchInput::Active = false;
  TouchInput::Look = TouchInput::Move = Vec2(0.0f);
  TouchInput::Run = false;
}

}  // namespace tavro
