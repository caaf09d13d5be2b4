#include "engine/platform/device.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

#include <string>

#include "engine/core/log.h"

// The page's view of its pointers: a phone or tablet reports a coarse primary
// pointer; a touch screen without any fine pointer counts too.
EM_JS(int, tavro_page_touch_first, (), {
  if (typeof window === 'undefined' || !window.matchMedia) return 0;
  if (window.matchMedia('(pointer: coarse)').matches) return 1;
  var points = (navigator && navigator.maxTouchPoints) || 0;
  return points > 0 && !window.matchMedia('(any-pointer: fine)').matches ? 1 : 0;
});
#endif

namespace eng::platform {

bool Device::touchFirst() {
#if defined(__ANDROID__) || (defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE)
  return true;
#elif defined(__EMSCRIPTEN__)
  static const bool touch = [] {
    bool t = tavro_page_touch_first() != 0;
    Log::Info(std::string("[Input] the page reports a ") + (t ? "touch-first device" : "keyboard and mouse device"));
    return t;
  }();
  return touch;
#else
  return false;
#endif
}

}  // namespace eng::platform
