/*
 * Keeps the render quality in force and decides which tier a device gets. QualitySettings turns a
 * tier into settings, and SetCurrentQuality limits them before CurrentQuality hands them out.
 * InitialQuality picks the starting tier from device traits; from then on the governor's Feed
 * watches frame times and can only step the tier down. Feed changes just its own tier, so its
 * caller has to pass the new settings on.
 */
#include "engine/render/quality.h"

#include <algorithm>

namespace eng {

namespace {
RenderQuality g_current;
}  // namespace

const RenderQuality& CurrentQuality() { return g_current; }
void SetCurrentQuality(const RenderQuality& quality) {
  g_current = quality;
  g_current.renderScale = std::clamp(quality.renderScale, 0.25f, 1.0f);
  g_current.maxPixelRatio = std::max(quality.maxPixelRatio, 0.5f);
  // Zero or less becomes 0 and bypasses the lower limit; a size of 100 is raised to 256.
  g_current.shadowMapSize = quality.shadowMapSize <= 0 ? 0 : std::clamp(quality.shadowMapSize, 256, 8192);
  g_current.msaaSamples = std::max(quality.msaaSamples, 1);
  g_current.fogScale = std::clamp(quality.fogScale, 0.05f, 1.0f);
}

RenderQuality QualitySettings(QualityTier tier) {
  RenderQuality q;  // full
  switch (tier) {
    case QualityTier::Full: break;
    case QualityTier::Phone:
      // A phone's screen is small and dense: in a page fewer canvas pixels
      // than it has, a coarser shadow map, and multisampling by the screen's
      // own framebuffer instead of a frame-sized target (its memory alone is
      // tens of megabytes at a phone's size) and the pass resolving it.
      q.maxPixelRatio = 1.5f;
      q.shadowMapSize = 1024;
      q.msaaSamples = 1;
      q.drawToScreen = true;
      q.fogScale = 0.75f;
      break;
    case QualityTier::Low:
      q.renderScale = 0.7f;
      q.maxPixelRatio = 1.0f;
      q.shadowMapSize = 0;
      q.anisotropic = false;
      q.msaaSamples = 1;
      q.fogScale = 0.5f;
      break;
  }
  return q;
}

const char* QualityName(QualityTier tier) {
  switch (tier) {
    case QualityTier::Full: return "full";
    case QualityTier::Phone: return "phone";
    case QualityTier::Low: return "low";
  }
  return "full";
}

std::optional<QualityTier> ParseQuality(std::string_view text) {
  // The match is exact, case included: "Phone" gives nullopt.
  for (QualityTier t : {QualityTier::Full, QualityTier::Phone, QualityTier::Low})
    if (text == QualityName(t)) return t;
  return std::nullopt;
}

int ScreenSamplesFor(QualityTier tier) { return QualitySettings(tier).drawToScreen ? 4 : 0; }

QualityTier InitialQuality(const DeviceTraits& device, std::string* why) {
  auto say = [&](const char* text) {
    if (why) *why = text;
  };
  // Tested before touch, so a touch device on software GL starts at Low.
  if (device.softwareGL) {
    say("software GL");
    return QualityTier::Low;
  }
  if (device.touchFirst) {
    say("touch device");
    return QualityTier::Phone;
  }
  say("GPU");
  return QualityTier::Full;
}

bool QualityGovernor::Feed(float seconds) {
  // Written as a negation so that NaN is turned away along with negative times.
  if (forced_ || tier_ == QualityTier::Low || !(seconds >= 0.0f)) return false;
  if (warmed_ < kWarmUpSeconds) {
    warmed_ += seconds;
    return false;
  }
  window_.push_back(seconds);
  windowed_ += seconds;
  if (windowed_ < kWindowSeconds) return false;
  std::vector<float> sorted = window_;
  // The median ignores a lone hitch: of 0.01, 0.01, 0.01 and 0.5 s it is 0.01, while the mean is
  // over 0.13.
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float median = sorted[sorted.size() / 2];
  window_.clear();
  windowed_ = 0.0f;
  if (median <= kSlowSeconds) return false;
  lastMedian_ = median;
  tier_ = tier_ == QualityTier::Full ? QualityTier::Phone : QualityTier::Low;
  // Warming up again keeps the first frames after the switch out of the next window.
  warmed_ = 0.0f;
  return true;
}

}  // namespace eng
