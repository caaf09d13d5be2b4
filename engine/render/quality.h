#pragma once
// Picture quality tiers: how much the renderer spends on a frame. A tier sets
// the 3D frame's render scale (and in a page the most canvas pixels per CSS
// pixel), the sun's shadow map (or no shadows), anisotropic filtering,
// multisampling and how far the fog lets the eye see. The full tier is what
// the renderer draws when nobody chooses: its pictures are the reference.
//
// Multisampling comes one of two ways: a multisampled target of the 3D
// frame's own, resolved into the screen (full), or the screen's framebuffer
// itself made multisampled with a depth buffer when the context is made, the
// 3D frame then drawn straight into it (phone: no second frame-sized buffer,
// no resolve pass, and a phone's GPU resolves its tiles for free). Whether the
// screen is made so is decided once, from the tier a run starts at
// (ScreenSamplesFor); a tier taken later draws with whatever screen there is.
//
// A run starts at the tier its device suggests (software GL and a page on a
// software rasteriser are weak; a touch-first device is a phone) unless one is
// forced, then QualityGovernor watches the frame times and steps down once at
// a time while they stay slow. It never steps back up, so it cannot flicker
// between two tiers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class QualityTier { Full, Phone, Low };

struct RenderQuality {
  float renderScale = 1.0f;     // 3D frame pixels per screen pixel, 0.25..1 (the overlays stay sharp)
  float maxPixelRatio = 2.0f;   // in a page: canvas pixels per CSS pixel at most (the device's ratio when lower)
  int shadowMapSize = 2048;     // texels per side of the sun's shadow map; 0: no sun shadows
  bool anisotropic = true;      // anisotropic texture filtering where a camera allows it
  int msaaSamples = 4;          // samples of the 3D frame's own target (1: none)
  bool drawToScreen = false;    // the 3D frame goes straight into the screen's framebuffer (multisampled
                                // when the context was made for it) where it has depth and the scale is 1
  float fogScale = 1.0f;        // the scene's fog distances times this: less far is drawn
};

// What the renderer draws with now: the full tier's settings until set.
// Changes take effect from the next frame (targets are remade as needed).
const RenderQuality& CurrentQuality();
void SetCurrentQuality(const RenderQuality& quality);

// The settings of a tier.
RenderQuality QualitySettings(QualityTier tier);
// "full", "phone", "low".
const char* QualityName(QualityTier tier);
// The tier named by `text` (exactly one of the names above), or none.
std::optional<QualityTier> ParseQuality(std::string_view text);
// Samples to ask of the screen's framebuffer (0: a plain one, without depth)
// for a run that starts at `tier`.
int ScreenSamplesFor(QualityTier tier);

// What a device says about itself, for the first choice.
struct DeviceTraits {
  bool softwareGL = false;  // the GPU is the CPU (llvmpipe, SwiftShader and the like)
  bool touchFirst = false;  // a phone or tablet
};
// The tier a device starts at, and why ("software GL", "touch device", "GPU").
QualityTier InitialQuality(const DeviceTraits& device, std::string* why = nullptr);

// Steps a tier down from measured frame times. Feed it every frame's wall
// time: after `warmUpSeconds` of frames (loading hitches, first shader
// compiles) it judges each `windowSeconds` of frames by their median, and when
// that is slower than `slowSeconds` it steps down one tier and warms up again.
// A forced tier is never changed.
class QualityGovernor {
public:
  static constexpr float kWarmUpSeconds = 2.0f;
  static constexpr float kWindowSeconds = 3.0f;
  static constexpr float kSlowSeconds = 1.0f / 24.0f;

  QualityGovernor(QualityTier start, bool forced) : tier_(start), forced_(forced) {}
  // One frame of `seconds`; true when the tier changed with it.
  bool Feed(float seconds);
  QualityTier tier() const { return tier_; }
  bool forced() const { return forced_; }
  // The median of the window that made the last step, seconds.
  float lastMedian() const { return lastMedian_; }

private:
  QualityTier tier_;
  bool forced_;
  float warmed_ = 0.0f;          // seconds of warm-up so far
  float windowed_ = 0.0f;        // seconds in the current window
  std::vector<float> window_;    // the current window's frame times
  float lastMedian_ = 0.0f;
};

}  // namespace eng
