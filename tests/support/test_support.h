#pragma once
// Shared fixtures: a clean headless engine for every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace eng::test {

// Resets time, the log, the scene registry and the quit flag before each test,
// and runs the engine headless.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Registers a scene with `setup` and loads it now.
  Scene& LoadScene(const std::string& name, std::function<void(Scene&)> setup);
  // Steps `n` frames of `dt` seconds.
  void Step(int n = 1, float dt = 1.0f / 30.0f);
  // Steps frames of `dt` until `seconds` of game time passed.
  void RunFor(float seconds, float dt = 1.0f / 30.0f);
};

// A folder of this test process's own under the system's temporary folder,
// made on first use and removed when the process ends, so suites running at
// once on one machine never share a file. A death test's child started anew
// ("threadsafe" style) finds its parent's folder (it is handed down in the
// environment) and leaves it to the parent to remove.
const std::filesystem::path& ProcessTempDir();
// ProcessTempDir()/name, emptied and made afresh.
std::filesystem::path FreshTempDir(const std::string& name);

}  // namespace eng::test
