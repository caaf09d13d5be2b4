#pragma once
// Input devices: keyboard, mouse, game controller and touch screen, read by
// game code once per frame.
//
// Events from the platform pump are gathered as they arrive and take effect at
// the start of the next frame (the input hook runs right after the window's
// event pump, before every other hook), so everything read during one frame
// describes the same moment: "Down" and "Up" queries are true in exactly one
// frame each. Tests that press keys call Reset() first: state lives for the process.
//
// Every device may be absent; an absent device (and every device in a headless
// run without injected events) reads as nothing pressed, zero axes, no touches.
// Screen positions are pixels with the origin at the bottom-left corner of the
// window, x right and y up.
#include <vector>

#include "engine/core/math.h"

union SDL_Event;

namespace eng {

// Keys the game knows. Letters and digits are named by the character on the
// key (US layout positions).
enum class Key {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Enter, Escape, Tab, Backspace,
  LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
  LeftMeta, RightMeta,  // the Command / Windows keys
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right,
  Count,  // number of keys (not a key)
};

enum class MouseButton { Left, Right, Middle, Count };

// Game controller buttons by position (south = the bottom face button).
enum class PadButton { South, East, West, North, LeftStick, RightStick, Start, Back, Count };

enum class TouchPhase {
  Began,       // touched down this frame
  Moved,       // moved this frame
  Stationary,  // held still this frame
  Ended,       // lifted this frame (the touch is gone next frame)
  Canceled,    // taken away by the system this frame
};

// One finger on the screen.
struct Touch {
  int fingerId = 0;            // stable while the finger is down; the mouse-as-touch uses 0
  TouchPhase phase = TouchPhase::Began;
  Vec2 position{0.0f};         // pixels, bottom-left origin
  Vec2 deltaPosition{0.0f};    // pixels moved since the previous frame
};

class Input {
public:
  // Starts listening to platform events and registers the per-frame hook.
  // Idempotent; every query and test setter calls it on first use.
  static void Install();
  // Stops listening and forgets all state.
  static void Uninstall();
  // Forgets all state (keys up, no touches, no pad); stays installed.
  static void Reset();

  // --- keyboard ---
  static bool keyboardPresent();        // a keyboard is there (desktop, or keys were seen)
  static bool GetKey(Key key);          // held this frame
  static bool GetKeyDown(Key key);      // went down this frame
  static bool GetKeyUp(Key key);        // went up this frame
  static bool anyKey();                 // any key held
  static const char* KeyName(Key key);  // "A", "Space", "F11", ...

  // --- mouse ---
  static bool mousePresent();                     // a mouse is there (desktop, or motion was seen)
  static Vec2 mousePosition();                    // pixels, bottom-left origin
  static Vec2 mouseDelta();                       // pixels moved this frame (y up); relative motion while locked
  static float mouseScroll();                     // wheel this frame, 120 per notch, positive away from the user
  static bool GetMouseButton(MouseButton b);      // held this frame
  static bool GetMouseButtonDown(MouseButton b);  // went down this frame
  static bool GetMouseButtonUp(MouseButton b);    // went up this frame

  // Cursor lock: hidden, confined, reporting relative motion. Headless: only
  // the flag changes.
  static void SetCursorLocked(bool locked);
  static bool cursorLocked();
  static void SetCursorVisible(bool visible);
  static bool cursorVisible();

  // --- game controller (the first one connected) ---
  static bool gamepadPresent();
  static float deadZone();               // stick radius read as rest, 0..1 (default 0.19)
  static void SetDeadZone(float radius);
  static Vec2 leftStick();               // -1..1 each, y up; rescaled so it grows from 0 past the dead zone
  static Vec2 rightStick();              // as leftStick
  static float leftTrigger();            // 0..1
  static float rightTrigger();           // 0..1
  static bool GetPadButton(PadButton b);      // held this frame
  static bool GetPadButtonDown(PadButton b);  // went down this frame
  static bool GetPadButtonUp(PadButton b);    // went up this frame

  // --- touch ---
  static bool touchSupported();          // a touch screen is there (or touches were seen)
  static bool mobilePlatform();          // built for a phone or tablet (touch is the main device)
  static int touchCount();               // touches this frame (including those that ended this frame)
  static Touch GetTouch(int index);      // 0 .. touchCount() - 1 (a zero touch when out of range)
  static const std::vector<Touch>& touches();
  // When on, the left mouse button and pointer act as touch 0 (fingerId 0).
  static void SetSimulateMouseWithTouches(bool on);
  static bool simulateMouseWithTouches();
  // Extended touch handling: several fingers tracked at once (on by default).
  static void SetMultiTouchEnabled(bool on);
  static bool multiTouchEnabled();

  // The size of the window the pointer lives in, pixels (touch coordinates are
  // scaled by it; the window back end or a test sets it; default 1920 x 1080).
  static void SetScreenSize(int width, int height);
  static Vec2 screenSize();

  // --- for tests (take effect at the start of the next frame, like events) ---
  static void SetKey(Key key, bool held);
  static void SetMouseButton(MouseButton b, bool held);
  static void MoveMouse(Vec2 position);             // absolute, pixels, bottom-left origin
  static void AddMouseDelta(Vec2 delta);            // relative motion, pixels, y up
  static void AddMouseScroll(float amount);         // 120 per notch
  static void SetGamepad(bool connected);           // plugs a virtual controller in or out
  static void SetStick(bool right, Vec2 value);     // raw value before the dead zone, y up
  static void SetTrigger(bool right, float value);  // 0..1
  static void SetPadButton(PadButton b, bool held);
  static void TouchDown(int fingerId, Vec2 position);
  static void TouchMove(int fingerId, Vec2 position);
  static void TouchUp(int fingerId, Vec2 position);
  static void SetKeyboardPresent(bool present);
  static void SetMousePresent(bool present);

  // Platform back end: the event listener (public so the window's pump and tests
  // can feed events directly; normally Install registers it with the pump).
  static void HandleEvent(const SDL_Event& event);
  // Start of a frame: applies what arrived since the previous frame.
  static void BeginFrame();
};

}  // namespace eng
