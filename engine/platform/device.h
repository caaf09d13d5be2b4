#pragma once
// What kind of device the game runs on, as far as input goes. Built for a
// phone or tablet, touch is the main input; in the browser build the page is
// asked once (a coarse primary pointer, or touch points and no fine pointer).
namespace eng::platform {

class Device {
public:
  // True when touch is the device's main input (no keyboard or mouse expected).
  static bool touchFirst();
};

}  // namespace eng::platform
