/*
 * Puts the engine's global state back to a known start around each test, then loads scenes at once
 * and advances frames by a fixed dt.
 */
#include "tests/support/test_support.h"

namespace eng::test {

void EngineTest::SetUp() {
  SceneManager::Reset();
  Time::Reset();
  Log::Clear();
  Log::SetEcho(false);
  Engine::ClearQuit();
  // Fixtures that draw switch to Offscreen after calling this.
  Engine::SetMode(RunMode::Headless);
}

void EngineTest::TearDown() {
  SceneManager::Reset();
  Log::SetEcho(true);
}

Scene& EngineTest::LoadScene(const std::string& name, std::function<void(Scene&)> setup) {
  SceneManager::Register(name, std::move(setup));
  SceneManager::LoadNow(name);
  return SceneManager::Current();
}

void EngineTest::Step(int n, float dt) {
  for (int i = 0; i < n; ++i) Engine::Step(dt);
}

void EngineTest::RunFor(float seconds, float dt) { Engine::RunFor(seconds, dt); }

}  // namespace eng::test
