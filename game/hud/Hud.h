#pragma once
// The heads-up display of a scene: the balance with its change flash (top
// left), the interaction prompt and the toast line (bottom centre), and a
// full-screen black fader for transitions, built in code on a 1920 x 1080
// reference canvas. Also owns the global keys: F11 / Alt+Enter full-screen
// toggle, F5 and F6 scene loads. Reached only through Hud::Get(), which builds
// it on first use in each scene.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "game/touch/TouchControls.h"

namespace eng {
class Canvas;
class Text;
class Image;
}  // namespace eng

namespace tavro {

class Hud : public eng::Component {
public:
  static inline eng::Ref<Hud> instance;  // the current HUD; a destroyed one reads as absent

  eng::Ref<eng::Text> money;       // the balance readout
  eng::Ref<eng::Text> prompt;      // the interaction prompt
  eng::Ref<eng::Text> toast;       // a one-line message that clears itself
  eng::Ref<eng::Text> moneyDelta;  // the flash of the last change of balance
  float toastUntil = 0.0f;         // game-clock time the toast clears, s
  float deltaUntil = 0.0f;         // game-clock time the change flash clears, s
  eng::Ref<eng::Image> fader;      // black overlay whose alpha is the fade level

  // The live HUD of the current scene, built on first use.
  static Hud* Get();

  // The last text handed to ShowPrompt, unaltered ("" when none).
  const std::string& CurrentPrompt() const { return currentPrompt_; }
  // The canvas the HUD (and the touch layer) draws on.
  eng::Canvas* canvas() const;

  // Shows `text` as the prompt (every "[E]" removed while touch is active).
  void ShowPrompt(const std::string& text);
  // Replaces the toast at once; it clears after `seconds`.
  void Toast(const std::string& text, float seconds = 2.8f);
  // Moves the fader's alpha from where it is to `to` over `seconds`; callers
  // run it (StartRoutine) and may co_await it.
  eng::Routine Fade(float to, float seconds);

  // Where the prompt's box starts above the canvas's bottom (the toast's
  // starts 80 higher) so that both lines, centred across `canvasWidth` at
  // their texts' widths, clear every area the touch layer shows: the usual
  // 150 where they do, else just above the highest area in their way.
  static float LineBase(const std::vector<TouchControls::Area>& areas, float canvasWidth, float promptWidth,
                        float toastWidth);

  void OnUpdate() override;
  void OnDestroy() override;

private:
  void Build();
  void SetMoney(int32_t total);
  void OnMoney(int32_t total, int32_t delta);
  void BuildFader();
  void KeepLinesClearOfTouch();
  // Hands the prompt to the touch layer on this canvas, whose Use button names it.
  void TellTouchLayer(const std::string& text);

  std::string currentPrompt_;
  int moneyToken_ = 0;
};

}  // namespace tavro
