#pragma once
// The on-screen touch layer: a floating movement stick on the left 42 % of the
// screen, a look area everywhere else, round Use, Jump, Run and Sneak buttons
// at the bottom right and an invisible touch area over the minimap. It lives on
// the HUD canvas and only writes TouchInput; the player, the camera, the
// interactor and the map read that like another device.
//
// Units: positions and sizes are canvas units of the HUD canvas (1920 x 1080
// reference) measured from the canvas's bottom-left corner; screen pixels
// divided by the canvas's scale factor give canvas units. Touch positions and
// deltas arrive in screen pixels.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/texture.h"

namespace eng {
class Canvas;
class Font;
class Image;
class RectTransform;
class Text;
}  // namespace eng

namespace tavro {

class TouchControls : public eng::Component {
public:
  // One on-screen button: its rectangle and its image (tinted when lit).
  struct Button {
    std::string name;                    // "Use", "Jump", "Run", "Sneak" or "Map"
    eng::Ref<eng::RectTransform> rect;   // where it is
    eng::Ref<eng::Image> image;          // its disc
    eng::Ref<eng::Text> label;           // its caption
  };

  eng::Ref<eng::Canvas> canvas;            // the HUD canvas the layer lives on
  eng::Ref<eng::RectTransform> stickBase;  // the stick's ring
  eng::Ref<eng::RectTransform> stickKnob;  // the stick's knob
  std::vector<Button> buttons;             // by name, in registration order (the hit-test order)
  int stickFinger = -1;                    // finger id holding the stick; -1 none
  int lookFinger = -1;                     // finger id looking around; -1 none
  eng::Vec2 stickOrigin{0.0f};             // where the stick finger came down, screen pixels (dragged past the rim)
  bool runToggled = false;                 // the Run toggle
  std::string prompt;                      // the HUD's current prompt, which the Use button names; the HUD keeps it

  static constexpr float StickRadius = 110.0f;          // stick travel, canvas units
  static constexpr float StickShare = 0.42f;            // left share of the screen width that starts the stick
  static constexpr eng::Vec2 StickRest{260.0f, 260.0f};  // the stick's resting place, canvas units

  // The shared circle picture (128 x 128, translucent disc, opaque rim), made on first use.
  static eng::TexturePtr Circle();

  // The Use button's caption for a HUD prompt and whether it lights the
  // button: the verb of an "[E]" prompt ("[E]  Buy chai  —  ₹10" gives
  // "Buy chai"), otherwise "Use" and unlit.
  static std::pair<std::string, bool> UseCaption(const std::string& prompt);

  // True on a mobile platform, or when an argument is exactly "-touchui".
  static bool Wanted();
  // When Wanted and the canvas's object has no touch layer yet, adds one there.
  static void AttachTo(eng::Canvas* canvas);

  TouchControls();
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

  // An area the layer draws on, canvas units from the canvas's bottom-left.
  struct Area {
    eng::Vec2 min{0.0f}, max{0.0f};
  };
  // Where the buttons one sees and the stick at rest are (the map area, which
  // is never seen, is left out): what the HUD's lines keep clear of.
  std::vector<Area> ShownAreas() const;

  // The largest caption size, from `largest` down, at which `caption` wraps
  // at its blanks into `inner` (canvas units) with no word wider than it.
  static int CaptionSize(eng::Text& label, const std::string& caption, eng::Vec2 inner, int largest);

  // The button under a screen point (first registered wins), or null.
  const Button* ButtonAt(eng::Vec2 screen) const;
  const Button* FindButton(const std::string& name) const;

private:
  void Build();
  void MakeButton(const std::string& name, eng::Vec2 position, float size, const std::string& label, bool top);
  void Press(const std::string& name);
  void ShowStick(eng::Vec2 at, bool held);
  void Tint(const std::string& name, bool lit);
  void UpdateUseButton();
  float Scale() const;

  void FitCaption(const Button& b);

  bool built_ = false;
  std::shared_ptr<eng::Font> font_;  // the button captions' font
};

}  // namespace tavro
