#pragma once
// Game time, advanced once per frame by the frame loop.
namespace eng {

class Time {
public:
  static constexpr float kMaxDelta = 0.333f;  // longest frame step, seconds
  // The latest game time a run may be asked to wait for (nearly 28 hours).
  // The clock is a float: far beyond this a frame's step is lost in rounding
  // and the time stops advancing, so a wait for a later time never ends.
  static constexpr float kLongestRun = 1.0e5f;

  static float time() { return time_; }                      // game time since start, s
  static float deltaTime() { return delta_; }                // this frame's step, s (capped)
  static float smoothDeltaTime() { return smooth_; }         // smoothed step from the second frame on, s
  static float timeSinceLevelLoad() { return time_ - levelStart_; }  // since the scene loaded, s
  static long frameCount() { return frames_; }                // frames begun since start
  static double realtime() { return real_; }                  // wall-clock seconds since start

  // Frame loop only: begins a frame of `rawDelta` seconds.
  static void BeginFrame(float rawDelta, double realNow);
  static void MarkLevelLoaded() { levelStart_ = time_; }
  static void Reset();

private:
  static inline float time_ = 0, delta_ = 0, smooth_ = 1.0f / 60.0f, levelStart_ = 0;
  static inline long frames_ = 0;
  static inline double real_ = 0;
};

}  // namespace eng
