#include "engine/core/time.h"

namespace eng {

void Time::BeginFrame(float rawDelta, double realNow) {
  float d = rawDelta < 0 ? 0 : (rawDelta > kMaxDelta ? kMaxDelta : rawDelta);
  delta_ = d;
  time_ += d;
  // An exponential average over roughly the last ten frames, from the second
  // frame on: the first one's step is the time since start-up (often next to
  // nothing), not a frame's.
  if (frames_ == 1) smooth_ = d > 0 ? d : smooth_;
  else if (frames_ > 1) smooth_ += (d - smooth_) * 0.1f;
  ++frames_;
  real_ = realNow;
}

void Time::Reset() {
  time_ = delta_ = levelStart_ = 0;
  smooth_ = 1.0f / 60.0f;
  frames_ = 0;
  real_ = 0;
}

}  // namespace eng
