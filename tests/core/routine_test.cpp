// Routines: every wait, waiting on routines, and ending with their owner.
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

// Adds nothing of its own, so the StartRoutine and StopRoutine called on it below come from
// Component.
class Host : public Component {};

class RoutineTest : public test::EngineTest {
protected:
  Host* host = nullptr;
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("R", [this](Scene&) { host = SceneObject::Create("Host")->AddComponent<Host>(); });
    // One frame runs before each test body, so the frame counts and times there are taken as
    // differences from a start value, not from zero.
    Step();
  }
};

// Records n + 1 frames: one per pass and one after the last wait. The list is held by reference
// across the waits, so it must outlive the routine.
Routine Frames(std::vector<long>& seen, int n) {
  for (int i = 0; i < n; ++i) {
    seen.push_back(Time::frameCount());
    co_await NextFrame{};
  }
  seen.push_back(Time::frameCount());
}

TEST_F(RoutineTest, RunsAtOnceUpToTheFirstWaitThenOncePerFrame) {
  std::vector<long> seen;
  long f0 = Time::frameCount();
  RoutineHandle h = host->StartRoutine(Frames(seen, 3));
  // No Step has run yet, so this entry was written inside StartRoutine itself.
  EXPECT_EQ(seen, std::vector<long>{f0});
  Step(3);
  EXPECT_EQ(seen, (std::vector<long>{f0, f0 + 1, f0 + 2, f0 + 3}));
  EXPECT_TRUE(h.done());
}

Routine Seconds(float s, float& when) {
  co_await WaitSeconds{s};
  when = Time::time();
}

TEST_F(RoutineTest, WaitSecondsUsesGameTime) {
  // A negative value means the routine has not resumed, as game time here is not below zero.
  float when = -1;
  float start = Time::time();
  host->StartRoutine(Seconds(1.0f, when));
  RunFor(0.9f, 0.1f);
  EXPECT_LT(when, 0.0f);
  RunFor(0.3f, 0.1f);
  // A wait can only end on a frame, so with steps of 0.1 it may run up to one step late; the extra
  // 0.01 is for rounding.
  EXPECT_NEAR(when - start, 1.0f, 0.11f);
}

Routine Until(bool& flag, bool& done) {
  co_await WaitUntil{[&] { return flag; }};
  done = true;
}

TEST_F(RoutineTest, WaitUntilChecksEveryFrame) {
  bool flag = false, done = false;
  host->StartRoutine(Until(flag, done));
  Step(5);
  EXPECT_FALSE(done);
  flag = true;
  Step();
  EXPECT_TRUE(done);
}

// Counts draws by an engine hook so the test can tell "after drawing".
struct DrawCounter : FrameHooks {
  int draws = 0;
  void OnDraw() override { ++draws; }
};

Routine AtEndOfFrame(DrawCounter& d, int& drawsSeen) {
  co_await EndOfFrame{};
  // Copies the count at the moment of resuming: 0 would mean before the draw, 1 means after it.
  drawsSeen = d.draws;
}

TEST_F(RoutineTest, EndOfFrameResumesAfterTheFrameIsDrawn) {
  DrawCounter counter;
  Engine::AddHooks(&counter);
  int seen = -1;
  host->StartRoutine(AtEndOfFrame(counter, seen));
  Step();
  // The engine was given a pointer to a local, so it must be taken out before the test returns.
  Engine::RemoveHooks(&counter);
  EXPECT_EQ(seen, 1);
}

Routine Child(std::vector<std::string>& log) {
  log.push_back("child start");
  co_await WaitSeconds{0.5f};
  log.push_back("child end");
}

Routine Parent(std::vector<std::string>& log) {
  log.push_back("parent start");
  co_await Child(log);
  log.push_back("parent after child");
}

TEST_F(RoutineTest, AwaitingARoutineWaitsForItToFinish) {
  std::vector<std::string> log;
  host->StartRoutine(Parent(log));
  // Awaiting the child runs it at once up to its own first wait, within the same StartRoutine
  // call.
  EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start"}));
  RunFor(0.3f);
  EXPECT_EQ(log.size(), 2u);
  RunFor(0.4f);
  EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start", "child end", "parent after child"}));
}

Routine WaitOnHandle(RoutineHandle h, bool& done) {
  co_await h;
  done = true;
}

TEST_F(RoutineTest, AwaitingAHandleOfARunningRoutine) {
  float when = -1;
  bool done = false;
  RoutineHandle h = host->StartRoutine(Seconds(0.5f, when));
  host->StartRoutine(WaitOnHandle(h, done));
  RunFor(0.3f);
  EXPECT_FALSE(done);
  RunFor(0.4f);
  EXPECT_TRUE(done);
}

Routine Forever(int& ticks) {
  for (;;) {
    ++ticks;
    co_await NextFrame{};
  }
}

TEST_F(RoutineTest, RoutinesEndWithTheirOwnerAndCanBeStopped) {
  int a = 0, b = 0;
  Host* other = SceneObject::Create("Other")->AddComponent<Host>();
  RoutineHandle ha = host->StartRoutine(Forever(a));
  RoutineHandle hb = other->StartRoutine(Forever(b));
  Step(2);
  // One tick at the start plus one for each of the two steps.
  EXPECT_EQ(a, 3);
  host->StopRoutine(ha);
  other->object().Destroy();
  Step(3);
  EXPECT_EQ(a, 3);
  // Destroyed this frame: its routine does not resume again.
  EXPECT_EQ(b, 3);
  // Neither body can reach its end, so done() here reports the stop and the owner's destruction.
  EXPECT_TRUE(ha.done());
  EXPECT_TRUE(hb.done());
}

Routine Throws() {
  // The wait moves the throw out of StartRoutine and into a later frame.
  co_await NextFrame{};
  throw std::runtime_error("boom");
}

TEST_F(RoutineTest, AnExceptionEndsTheRoutineWithOneLogLine) {
  RoutineHandle h = host->StartRoutine(Throws());
  // The first step resumes the routine and it throws; the second would show a repeat in the log
  // count.
  Step(2);
  EXPECT_TRUE(h.done());
  EXPECT_EQ(Log::Count("boom"), 1);
}

// The smoothed frame step starts from the second frame: the first one's step
// is the time since start-up (next to nothing in a window), and seeding the
// average with it showed a frame rate in the millions for several frames.
TEST(FrameClock, TheSmoothedStepStartsFromTheSecondFrame) {
  Time::Reset();
  Time::BeginFrame(4e-7f, 0.0);
  EXPECT_FLOAT_EQ(Time::smoothDeltaTime(), 1.0f / 60.0f);  // nothing measured yet
  Time::BeginFrame(0.3f, 0.3);
  EXPECT_FLOAT_EQ(Time::smoothDeltaTime(), 0.3f);
  Time::BeginFrame(0.1f, 0.4);
  // Nine tenths of the old average plus one tenth of the new step: 0.27 + 0.01 = 0.28.
  EXPECT_NEAR(Time::smoothDeltaTime(), 0.28f, 1e-6f);
  Time::Reset();
}

}  // namespace
}  // namespace eng
