// Input devices on SDL2: events are queued as they arrive and applied at the
// start of the next frame, so a frame reads one consistent snapshot.
#include "engine/platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/device.h"
#include "engine/platform/events.h"

namespace eng {
namespace {

// Touch is the main input (a phone, a tablet, or a touch-first page).
bool Mobile() { return platform::Device::touchFirst(); }

// Count is the last enumerator, so this is the number of values including Key::None. It sizes the
// key arrays and the name table.
constexpr int kKeys = static_cast<int>(Key::Count);
constexpr int kMouseButtons = static_cast<int>(MouseButton::Count);
constexpr int kPadButtons = static_cast<int>(PadButton::Count);

// What the queue holds: one change of device state.
struct OpKey { Key key; bool held; };
struct OpMouseButton { MouseButton button; bool held; };
// delta is added to the frame's motion in both cases; position is read only when absolute is true.
struct OpMouseMove { Vec2 position; bool absolute; Vec2 delta; };
struct OpScroll { float amount; };
struct OpPad { bool connected; };
struct OpStick { bool right; Vec2 value; };
struct OpTrigger { bool right; float value; };
struct OpPadButton { PadButton button; bool held; };
struct OpTouch { int id; int what; Vec2 position; };  // what: 0 down, 1 move, 2 up, 3 cancel
using Op = std::variant<OpKey, OpMouseButton, OpMouseMove, OpScroll, OpPad, OpStick, OpTrigger, OpPadButton, OpTouch>;

// A fixed set of N buttons with a lasting held flag and two flags, down and up, that describe a
// single frame. Keys, mouse buttons and pad buttons share it.
struct Buttons {
  template <int N>
  struct Set {
    std::array<bool, N> held{}, down{}, up{};
    void Clear() { down.fill(false); up.fill(false); }
    // Only a real change sets an edge flag, so pressing a held button again does nothing. A press
    // and release applied in the same frame leave held false but both down and up true, so a quick
    // click can still be read. Indices outside 0..N-1 are ignored.
    void Change(int i, bool h) {
      if (i < 0 || i >= N) return;
      if (h && !held[i]) { held[i] = true; down[i] = true; }
      if (!h && held[i]) { held[i] = false; up[i] = true; }
    }
    void Reset() { held.fill(false); down.fill(false); up.fill(false); }
  };
};

// Adapter through which the engine's frame start reaches Input::BeginFrame.
struct Hooks : FrameHooks {
  void OnFrameBegin() override { Input::BeginFrame(); }
};

// All input state of the process. Apply changes it from queued operations during BeginFrame, and
// the queries read it afterwards. The one Hooks object lives here because the engine is given its
// address in Install and the same address again in Uninstall.
struct State {
  bool installed = false;
  int listener = 0;
  Hooks hooks;
  std::vector<Op> queue;     // arrived since the last frame began
  std::vector<Op> deferred;  // lifts of touches that began in the same frame

  Buttons::Set<kKeys> keys;
  bool keyboard = !Mobile();

  Buttons::Set<kMouseButtons> mouse;
  bool mousePresent = !Mobile();
  Vec2 mousePos{0.0f};
  Vec2 mouseDelta{0.0f};
  float scroll = 0.0f;
  bool locked = false;
  bool visible = true;

  bool pad = false;
  // Opened by OpenControllers and closed either when the device is removed or in Uninstall. It is
  // null when no real controller is open, even if a test has set pad to true.
  SDL_GameController* controller = nullptr;
  SDL_JoystickID controllerId = -1;
  // Index 0 is the left stick and 1 the right, y up, before the dead zone is applied; the trigger
  // array uses the same order.
  Vec2 stickRaw[2]{Vec2(0.0f), Vec2(0.0f)};
  float trigger[2]{0.0f, 0.0f};
  Buttons::Set<kPadButtons> padButtons;
  float deadZone = 0.19f;

  bool touchSeen = false;
  bool simulate = false;
  bool multiTouch = true;
  std::vector<Touch> touches;
  // Holds only fingers that are down: an entry is added on finger down and dropped on finger up,
  // which frees the small id for reuse.
  std::vector<std::pair<SDL_FingerID, int>> fingerIds;  // SDL finger -> our small id
  Vec2 screen{1920.0f, 1080.0f};
};

// Built on the first call, so Mobile() in the member initialisers runs then and not during static
// initialisation.
State& S() {
  static State s;
  return s;
}

// Installs first, because without the frame hook nothing would call BeginFrame to drain the queue.
void Queue(Op op) {
  Input::Install();
  S().queue.push_back(op);
}

// The three ranges work because both enums list these keys without gaps and in the same order:
// SDL_SCANCODE_C is two past A, which gives Key::C. Zero needs its own case, since SDL puts it
// after 9 while Key puts Alpha0 before Alpha1. Keys not listed become Key::None, which HandleEvent
// drops.
Key FromScancode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<Key>(static_cast<int>(Key::Alpha1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    case SDL_SCANCODE_0: return Key::Alpha0;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::Enter;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
    case SDL_SCANCODE_LALT: return Key::LeftAlt;
    case SDL_SCANCODE_RALT: return Key::RightAlt;
    case SDL_SCANCODE_LGUI: return Key::LeftMeta;
    case SDL_SCANCODE_RGUI: return Key::RightMeta;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    default: return Key::None;
  }
}

// Returns -1 for controller buttons that PadButton has no name for, such as the shoulder buttons;
// HandleEvent then queues nothing.
int PadIndex(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return static_cast<int>(PadButton::South);
    case SDL_CONTROLLER_BUTTON_B: return static_cast<int>(PadButton::East);
    case SDL_CONTROLLER_BUTTON_X: return static_cast<int>(PadButton::West);
    case SDL_CONTROLLER_BUTTON_Y: return static_cast<int>(PadButton::North);
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return static_cast<int>(PadButton::LeftStick);
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return static_cast<int>(PadButton::RightStick);
    case SDL_CONTROLLER_BUTTON_START: return static_cast<int>(PadButton::Start);
    case SDL_CONTROLLER_BUTTON_BACK: return static_cast<int>(PadButton::Back);
    default: return -1;
  }
}

// Sint16 reaches -32768, which divided by 32767 falls just below -1, hence the clamp.
float AxisValue(Sint16 v) { return std::clamp(static_cast<float>(v) / 32767.0f, -1.0f, 1.0f); }

// Window coordinates (top-left origin) to our screen pixels (bottom-left origin).
Vec2 FromWindow(float x, float y) {
  State& s = S();
  // With no current GL window the coordinates are taken as pixels already and only y is flipped.
  SDL_Window* w = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentWindow() : nullptr;
  if (w) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
      // On a high-DPI display the window size is in points and the drawable size in pixels. With
      // an 800x450 window, a 1600x900 drawable and a screen height of 900, the point (100, 50)
      // scales to (200, 100) and then flips to (200, 800).
      x *= static_cast<float>(dw) / ww;
      y *= static_cast<float>(dh) / wh;
    }
  }
  return {x, s.screen.y - y};
}

// Returns the small id of an SDL finger. An unknown finger gets a new id only when create is true;
// otherwise the result is -1.
int SmallFingerId(SDL_FingerID f, bool create) {
  State& s = S();
  for (auto& [sdl, mine] : s.fingerIds)
    if (sdl == f) return mine;
  if (!create) return -1;
  int id = s.simulate ? 1 : 0;  // 0 belongs to the mouse when it stands in for a finger
  // Finds the lowest free id by trying each in turn. With ids 0 and 2 in use, 0 is taken and 1 is
  // free, so the new finger gets 1; a fourth finger would then get 3.
  for (bool taken = true; taken; ++id) {
    taken = false;
    for (auto& [sdl, mine] : s.fingerIds) taken = taken || mine == id;
    if (!taken) break;
  }
  s.fingerIds.push_back({f, id});
  return id;
}

void ForgetFinger(SDL_FingerID f) { std::erase_if(S().fingerIds, [&](auto& p) { return p.first == f; }); }

// The pointer goes stale as soon as an entry is added to or erased from touches, so use it before
// either happens.
Touch* FindTouch(int id) {
  for (Touch& t : S().touches)
    if (t.fingerId == id) return &t;
  return nullptr;
}

// Moves one touch through its phases. A touch is listed from its down until the frame after it
// ended, and BeginFrame has already set the surviving ones to Stationary before this runs.
void ApplyTouch(const OpTouch& op) {
  State& s = S();
  s.touchSeen = true;
  Touch* t = FindTouch(op.id);
  if (op.what == 0) {
    // With multi-touch off, a second finger is refused while any touch is listed, including one
    // that ended this frame. Its later moves and its lift find no entry and are dropped below.
    if (!s.multiTouch && !s.touches.empty() && !t) return;
    if (t) {
      *t = Touch{op.id, TouchPhase::Began, op.position, Vec2(0.0f)};
    } else {
      s.touches.push_back(Touch{op.id, TouchPhase::Began, op.position, Vec2(0.0f)});
    }
    return;
  }
  if (!t) return;
  // A finished touch stays as it is until BeginFrame removes it; only a new down with the same id
  // restarts the entry.
  if (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled) return;
  if (op.what >= 2 && t->phase == TouchPhase::Began) {
    // Down and up within one frame: keep the touch as begun this frame and
    // lift it next frame, so the tap is seen.
    t->deltaPosition += op.position - t->position;
    t->position = op.position;
    // For a tap that arrives whole before frame N, frame N shows Began, the deferred lift makes it
    // Ended in N+1, and the entry is gone in N+2. The position is already updated here, so the
    // lift adds no movement when it is applied again.
    s.deferred.push_back(op);
    return;
  }
  // Movement adds up over the frame: moves from x 100 to 110 and then to 125 leave a delta of 25.
  t->deltaPosition += op.position - t->position;
  t->position = op.position;
  if (op.what == 1) {
    // A finger that lands and moves in the same frame stays Began, so readers do not miss its
    // start.
    if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
  } else {
    t->phase = op.what == 2 ? TouchPhase::Ended : TouchPhase::Canceled;
  }
}

// Visitor that carries out queued operations on the state, in order. std::visit needs an overload
// for each alternative, so a new type in Op does not compile until it is handled here.
struct Apply {
  void operator()(const OpKey& o) const {
    S().keyboard = true;
    S().keys.Change(static_cast<int>(o.key), o.held);
  }
  void operator()(const OpMouseButton& o) const {
    State& s = S();
    s.mousePresent = true;
    // The state before the change is kept so that a repeated press or release of the left button
    // does not start or lift the simulated touch a second time.
    bool was = s.mouse.held[static_cast<int>(o.button)];
    s.mouse.Change(static_cast<int>(o.button), o.held);
    if (s.simulate && o.button == MouseButton::Left && was != o.held)
      ApplyTouch(OpTouch{0, o.held ? 0 : 2, s.mousePos});
  }
  void operator()(const OpMouseMove& o) const {
    State& s = S();
    s.mousePresent = true;
    if (o.absolute) {
      s.mouseDelta += o.delta;
      s.mousePos = o.position;
    } else {
      s.mouseDelta += o.delta;
      s.mousePos += o.delta;
    }
    // The pointer acts as a moving finger only while the left button is held, since a touch screen
    // has no hovering.
    if (s.simulate && s.mouse.held[static_cast<int>(MouseButton::Left)]) ApplyTouch(OpTouch{0, 1, s.mousePos});
  }
  void operator()(const OpScroll& o) const { S().scroll += o.amount; }
  void operator()(const OpPad& o) const {
    State& s = S();
    s.pad = o.connected;
    if (!o.connected) {
      s.stickRaw[0] = s.stickRaw[1] = Vec2(0.0f);
      s.trigger[0] = s.trigger[1] = 0.0f;
      // Change is used instead of Reset so that held buttons get their up flag. The flag can be
      // read when another controller connects in the same batch, because the pad queries answer
      // only while pad is true.
      for (int i = 0; i < kPadButtons; ++i) s.padButtons.Change(i, false);
    }
  }
  void operator()(const OpStick& o) const { S().stickRaw[o.right ? 1 : 0] = o.value; }
  void operator()(const OpTrigger& o) const { S().trigger[o.right ? 1 : 0] = std::clamp(o.value, 0.0f, 1.0f); }
  void operator()(const OpPadButton& o) const { S().padButtons.Change(static_cast<int>(o.button), o.held); }
  void operator()(const OpTouch& o) const { ApplyTouch(o); }
};

// Opens the first game controller that SDL can open and does nothing while one is already open.
// BeginFrame calls it before it takes the queue, so the connection pushed here counts in that same
// frame.
void OpenControllers() {
  State& s = S();
  if (s.controller || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    s.controller = SDL_GameControllerOpen(i);
    if (s.controller) {
      s.controllerId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s.controller));
      s.queue.push_back(OpPad{true});
      return;
    }
  }
}

void OnEvent(const SDL_Event& e) { Input::HandleEvent(e); }

Vec2 DeadZone(Vec2 v, float dz) {
  float mag = std::sqrt(v.x * v.x + v.y * v.y);
  if (mag <= dz || mag <= 0.0f) return Vec2(0.0f);
  float scaled = std::min(1.0f, (mag - dz) / (1.0f - dz));
  return v * (scaled / mag);
}

}  // namespace

void Input::Install() {
  State& s = S();
  if (s.installed) return;
  s.installed = true;
  s.listener = platform::Events::AddListener(OnEvent);
  Engine::AddHooks(&s.hooks, FrameOrder::Input);
}

// The controller is closed and cleared before Reset, because Reset derives pad from whether a
// controller is open. A later queued operation installs everything again.
void Input::Uninstall() {
  State& s = S();
  if (!s.installed) return;
  platform::Events::RemoveListener(s.listener);
  Engine::RemoveHooks(&s.hooks);
  if (s.controller) SDL_GameControllerClose(s.controller);
  s.controller = nullptr;
  s.installed = false;
  Reset();
}

// Drops pending operations and sets buttons to rest without raising up flags. The dead zone, the
// screen size, the last mouse position and an open controller are kept. Fingers still on the glass
// are forgotten, so their further moves are ignored until they touch down again.
void Input::Reset() {
  State& s = S();
  s.queue.clear();
  s.deferred.clear();
  s.keys.Reset();
  s.mouse.Reset();
  s.padButtons.Reset();
  s.mouseDelta = Vec2(0.0f);
  s.scroll = 0.0f;
  s.pad = s.controller != nullptr;
  s.stickRaw[0] = s.stickRaw[1] = Vec2(0.0f);
  s.trigger[0] = s.trigger[1] = 0.0f;
  s.touches.clear();
  s.fingerIds.clear();
  s.keyboard = !Mobile();
  s.mousePresent = !Mobile();
  s.touchSeen = false;
  s.simulate = false;
  s.multiTouch = true;
  s.locked = false;
  s.visible = true;
}

// Builds the state for the new frame in a fixed order: refresh devices and screen size, clear what
// belonged to the last frame, then apply the waiting operations. Clearing after applying would
// wipe the new down and up flags before anyone could read them.
void Input::BeginFrame() {
  State& s = S();
  if (Engine::mode() != RunMode::Headless && SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
      Log::Warning(std::string("[Input] no game controller support: ") + SDL_GetError());
    OpenControllers();
    if (SDL_Window* w = SDL_GL_GetCurrentWindow()) {
      int dw = 0, dh = 0;
      SDL_GL_GetDrawableSize(w, &dw, &dh);
      if (dw > 0 && dh > 0) s.screen = Vec2(static_cast<float>(dw), static_cast<float>(dh));
    }
  }
  // What was true for one frame only ends now.
  s.keys.Clear();
  s.mouse.Clear();
  s.padButtons.Clear();
  s.mouseDelta = Vec2(0.0f);
  s.scroll = 0.0f;
  // Must come before the loop below, which sets every remaining touch to Stationary and would
  // otherwise bring finished touches back to life.
  std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : s.touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = Vec2(0.0f);
  }
  std::vector<Op> ops;
  // The deferred lifts are moved to a local list, since ApplyTouch may defer new ones while the
  // loop runs and those have to wait for the next frame. They go ahead of the queue because they
  // happened earlier.
  ops.swap(s.deferred);
  ops.insert(ops.end(), s.queue.begin(), s.queue.end());
  s.queue.clear();
  for (const Op& op : ops) std::visit(Apply{}, op);
}

// Translates SDL events into queued operations with our key names, pixel units and upward y axis.
// Events with no counterpart here are ignored.
void Input::HandleEvent(const SDL_Event& e) {
  State& s = S();
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat is not a new press. Once a focus loss has let go of a key, a repeat could
      // otherwise press it again.
      if (e.key.repeat) return;
      Key k = FromScancode(e.key.keysym.scancode);
      if (k != Key::None) Queue(OpKey{k, e.type == SDL_KEYDOWN});
      return;
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // SDL's copy of a touch
      Vec2 p = FromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      // SDL's y grows downward, so yrel is negated: moving up by 5 arrives as -5 and is queued as
      // +5.
      Queue(OpMouseMove{p, true, Vec2(static_cast<float>(e.motion.xrel), -static_cast<float>(e.motion.yrel))});
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Fingers are reported by their own events. Taking SDL's mouse copy too would press the left
      // button and mark a mouse as present.
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      MouseButton b;
      if (e.button.button == SDL_BUTTON_LEFT) b = MouseButton::Left;
      else if (e.button.button == SDL_BUTTON_RIGHT) b = MouseButton::Right;
      else if (e.button.button == SDL_BUTTON_MIDDLE) b = MouseButton::Middle;
      else return;
      Vec2 p = FromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      // Queued ahead of the button so that a click, and a simulated touch started by it, lands
      // where the event happened. Its delta is zero because motion events already report the
      // movement.
      Queue(OpMouseMove{p, true, Vec2(0.0f)});
      Queue(OpMouseButton{b, e.type == SDL_MOUSEBUTTONDOWN});
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      float y = static_cast<float>(e.wheel.y);
      // Undoes the reversed direction some systems apply, so the sign means the same everywhere.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      Queue(OpScroll{y * 120.0f});
      return;
    }
    case SDL_CONTROLLERDEVICEADDED:
      if (!s.controller && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) OpenControllers();
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      // In a removal event, which is the instance id, so it is compared with controllerId;
      // unplugging some other controller changes nothing.
      if (s.controller && e.cdevice.which == s.controllerId) {
        SDL_GameControllerClose(s.controller);
        s.controller = nullptr;
        s.controllerId = -1;
        Queue(OpPad{false});
        // Switches to another controller if one is connected. The queue then holds a disconnect
        // followed by a connect, so the new one starts from rest.
        OpenControllers();
      }
      return;
    case SDL_CONTROLLERAXISMOTION: {
      if (e.caxis.which != s.controllerId) return;
      float v = AxisValue(e.caxis.value);
      // An event carries one axis but OpStick holds both, so the other comes from stickRaw, which
      // is therefore written at once. From rest, x = 0.5 queues (0.5, 0), and a following SDL y of
      // -0.25 queues (0.5, 0.25).
      Vec2 l = s.stickRaw[0], r = s.stickRaw[1];
      // Queue the whole stick so later axis events in the same frame build on it.
      switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: Queue(OpStick{false, Vec2(v, l.y)}); s.stickRaw[0].x = v; break;
        case SDL_CONTROLLER_AXIS_LEFTY: Queue(OpStick{false, Vec2(l.x, -v)}); s.stickRaw[0].y = -v; break;
        case SDL_CONTROLLER_AXIS_RIGHTX: Queue(OpStick{true, Vec2(v, r.y)}); s.stickRaw[1].x = v; break;
        case SDL_CONTROLLER_AXIS_RIGHTY: Queue(OpStick{true, Vec2(r.x, -v)}); s.stickRaw[1].y = -v; break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: Queue(OpTrigger{false, v}); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: Queue(OpTrigger{true, v}); break;
        default: break;
      }
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      if (e.cbutton.which != s.controllerId) return;
      int i = PadIndex(e.cbutton.button);
      if (i >= 0) Queue(OpPadButton{static_cast<PadButton>(i), e.type == SDL_CONTROLLERBUTTONDOWN});
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int what = e.type == SDL_FINGERDOWN ? 0 : (e.type == SDL_FINGERMOTION ? 1 : 2);
      // Only a down may create an id. The id is looked up before ForgetFinger runs, because the
      // lift still has to carry it.
      int id = SmallFingerId(e.tfinger.fingerId, what == 0);
      if (id < 0) return;
      if (what == 2) ForgetFinger(e.tfinger.fingerId);
      // SDL gives finger positions as fractions from the top-left corner: y = 0.25 on a 1080-pixel
      // screen becomes 0.75 * 1080 = 810 from the bottom.
      Vec2 p(e.tfinger.x * s.screen.x, (1.0f - e.tfinger.y) * s.screen.y);
      Queue(OpTouch{id, what, p});
      return;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Keys released while the window was away never report: let go of everything.
        for (int i = 0; i < kKeys; ++i)
          if (s.keys.held[i]) Queue(OpKey{static_cast<Key>(i), false});
        // These releases go through the queue like real ones, so they show up as "up" in the next
        // frame, and releasing the left button also lifts the simulated touch.
        for (int i = 0; i < kMouseButtons; ++i)
          if (s.mouse.held[i]) Queue(OpMouseButton{static_cast<MouseButton>(i), false});
      }
      return;
    default: return;
  }
}

// ---- queries ----

namespace {
// Returns -1 for Key::None and for values out of range, so the key queries answer false for them
// instead of indexing the arrays.
int KeyIndex(Key k) {
  int i = static_cast<int>(k);
  return i > 0 && i < kKeys ? i : -1;
}
}  // namespace

bool Input::keyboardPresent() { return S().keyboard; }
bool Input::GetKey(Key key) { int i = KeyIndex(key); return i >= 0 && S().keys.held[i]; }
bool Input::GetKeyDown(Key key) { int i = KeyIndex(key); return i >= 0 && S().keys.down[i]; }
bool Input::GetKeyUp(Key key) { int i = KeyIndex(key); return i >= 0 && S().keys.up[i]; }
bool Input::anyKey() {
  for (bool h : S().keys.held)
    if (h) return true;
  return false;
}

const char* Input::KeyName(Key key) {
  static const char* const kNames[] = {
      "None", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
      "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Space", "Enter",
      "Escape", "Tab", "Backspace", "LeftShift", "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt", "RightAlt",
      "LeftMeta", "RightMeta", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Up", "Down", "Left", "Right"};
  // Catches a key added without a name, but not a wrong order: the names must follow the order of
  // the Key enum.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == kKeys);
  int i = static_cast<int>(key);
  return i >= 0 && i < kKeys ? kNames[i] : "?";
}

bool Input::mousePresent() { return S().mousePresent; }
Vec2 Input::mousePosition() { return S().mousePos; }
Vec2 Input::mouseDelta() { return S().mouseDelta; }
float Input::mouseScroll() { return S().scroll; }
bool Input::GetMouseButton(MouseButton b) { int i = static_cast<int>(b); return i >= 0 && i < kMouseButtons && S().mouse.held[i]; }
bool Input::GetMouseButtonDown(MouseButton b) { int i = static_cast<int>(b); return i >= 0 && i < kMouseButtons && S().mouse.down[i]; }
bool Input::GetMouseButtonUp(MouseButton b) { int i = static_cast<int>(b); return i >= 0 && i < kMouseButtons && S().mouse.up[i]; }

void Input::SetCursorLocked(bool locked) {
  State& s = S();
  // The wish is stored even when SDL is not told, so cursorLocked() returns what was last asked
  // for. Unlocking is still passed on where touch is the main input; only locking is held back.
  s.locked = locked;
  // Pointer lock is for a mouse: where touch is the main input it would only
  // get in the fingers' way (and a browser asks the user about it).
  if (Engine::mode() == RunMode::Window && SDL_WasInit(SDL_INIT_VIDEO) && !(locked && Mobile()))
    SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
}
bool Input::cursorLocked() { return S().locked; }
void Input::SetCursorVisible(bool visible) {
  State& s = S();
  s.visible = visible;
  if (Engine::mode() == RunMode::Window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
bool Input::cursorVisible() { return S().visible; }

bool Input::gamepadPresent() { return S().pad; }
float Input::deadZone() { return S().deadZone; }
// The upper limit keeps 1 - dz in DeadZone at 0.05 or more, so its division stays well away from
// zero.
void Input::SetDeadZone(float radius) { S().deadZone = std::clamp(radius, 0.0f, 0.95f); }
// Stick values set while no pad is connected are stored but read as zero until one connects.
Vec2 Input::leftStick() { return S().pad ? DeadZone(S().stickRaw[0], S().deadZone) : Vec2(0.0f); }
Vec2 Input::rightStick() { return S().pad ? DeadZone(S().stickRaw[1], S().deadZone) : Vec2(0.0f); }
float Input::leftTrigger() { return S().pad ? S().trigger[0] : 0.0f; }
float Input::rightTrigger() { return S().pad ? S().trigger[1] : 0.0f; }
bool Input::GetPadButton(PadButton b) { int i = static_cast<int>(b); return S().pad && i >= 0 && i < kPadButtons && S().padButtons.held[i]; }
bool Input::GetPadButtonDown(PadButton b) { int i = static_cast<int>(b); return S().pad && i >= 0 && i < kPadButtons && S().padButtons.down[i]; }
bool Input::GetPadButtonUp(PadButton b) { int i = static_cast<int>(b); return S().pad && i >= 0 && i < kPadButtons && S().padButtons.up[i]; }

bool Input::mobilePlatform() { return Mobile(); }
// On a desktop this starts out false and turns true with the first touch or when the mouse stands
// in for one.
bool Input::touchSupported() { return Mobile() || S().touchSeen || S().simulate; }
int Input::touchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int index) {
  const auto& t = S().touches;
  return index >= 0 && index < static_cast<int>(t.size()) ? t[index] : Touch{};
}
// Refers to the live list, which BeginFrame edits; copy a Touch to keep it beyond the current
// frame.
const std::vector<Touch>& Input::touches() { return S().touches; }
void Input::SetSimulateMouseWithTouches(bool on) { Install(); S().simulate = on; }
bool Input::simulateMouseWithTouches() { return S().simulate; }
void Input::SetMultiTouchEnabled(bool on) { S().multiTouch = on; }
bool Input::multiTouchEnabled() { return S().multiTouch; }

void Input::SetScreenSize(int width, int height) {
  // Sizes of zero or less, as a minimised window may report, leave the last good size in place.
  // While a GL window is current, BeginFrame replaces the value with its drawable size.
  if (width > 0 && height > 0) S().screen = Vec2(static_cast<float>(width), static_cast<float>(height));
}
Vec2 Input::screenSize() { return S().screen; }

// ---- test setters ----

void Input::SetKey(Key key, bool held) { Queue(OpKey{key, held}); }
void Input::SetMouseButton(MouseButton b, bool held) { Queue(OpMouseButton{b, held}); }
void Input::MoveMouse(Vec2 position) {
  // The delta is worked out when applied, against the position then.
  Install();
  // The starting point is the newest queued move if there is one, so several calls in a frame do
  // not count the same distance twice: from (0, 0), moving to (10, 0) and then (30, 0) queues
  // deltas of 10 and 20, together 30.
  Vec2 last = S().mousePos;
  for (auto it = S().queue.rbegin(); it != S().queue.rend(); ++it)
    if (auto* m = std::get_if<OpMouseMove>(&*it)) {
      last = m->absolute ? m->position : last + m->delta;
      break;
    }
  Queue(OpMouseMove{position, true, position - last});
}
void Input::AddMouseDelta(Vec2 delta) { Queue(OpMouseMove{Vec2(0.0f), false, delta}); }
void Input::AddMouseScroll(float amount) { Queue(OpScroll{amount}); }
// Changes only the pad flag and the stored values; no SDL controller is opened or closed.
void Input::SetGamepad(bool connected) { Queue(OpPad{connected}); }
void Input::SetStick(bool right, Vec2 value) { Queue(OpStick{right, value}); }
void Input::SetTrigger(bool right, float value) { Queue(OpTrigger{right, value}); }
void Input::SetPadButton(PadButton b, bool held) { Queue(OpPadButton{b, held}); }
// The id is used as given, without the small-id table, so 0 is the same touch as the simulated
// mouse.
void Input::TouchDown(int fingerId, Vec2 position) { Queue(OpTouch{fingerId, 0, position}); }
void Input::TouchMove(int fingerId, Vec2 position) { Queue(OpTouch{fingerId, 1, position}); }
void Input::TouchUp(int fingerId, Vec2 position) { Queue(OpTouch{fingerId, 2, position}); }
// Written at once, not queued. The next key operation sets it to true again, and SetMousePresent
// behaves the same way with mouse moves and buttons.
void Input::SetKeyboardPresent(bool present) { S().keyboard = present; }
void Input::SetMousePresent(bool present) { S().mousePresent = present; }

}  // namespace eng
