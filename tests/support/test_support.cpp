/*
 * Puts the engine's static state back to a known start around each test and keeps one temporary
 * folder per test process. Tests load a scene by name, then advance frames by count or by game
 * time. FreshTempDir builds on ProcessTempDir, whose first call settles the folder for the rest of
 * the run.
 */
#include "tests/support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace eng::test {

void EngineTest::SetUp() {
  SceneManager::Reset();
  Time::Reset();
  Log::Clear();
  Log::SetEcho(false);
  Engine::ClearQuit();
  Engine::SetMode(RunMode::Headless);
}

void EngineTest::TearDown() {
  SceneManager::Reset();
  Log::SetEcho(true);
}

Scene& EngineTest::LoadScene(const std::string& name, std::function<void(Scene&)> setup) {
  // Registration comes first because LoadNow is given only the name.
  SceneManager::Register(name, std::move(setup));
  SceneManager::LoadNow(name);
  return SceneManager::Current();
}

void EngineTest::Step(int n, float dt) {
  for (int i = 0; i < n; ++i) Engine::Step(dt);
}

void EngineTest::RunFor(float seconds, float dt) { Engine::RunFor(seconds, dt); }

namespace {

constexpr const char* kTempVariable = "TAVRO_TEST_TEMP_DIR";

struct ProcessTemp {
  std::filesystem::path path;
  bool owned = false;  // made by this process, so removed by it
  ProcessTemp() {
    if (const char* inherited = std::getenv(kTempVariable); inherited && *inherited) {
      path = inherited;
      return;
    }
    // mkdtemp overwrites the six X's in place, so this must be a writable string; afterwards it
    // holds the real folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro_test_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      ADD_FAILURE() << "no temporary folder could be made from " << pattern;
      return;
    }
    path = pattern;
    owned = true;
    ::setenv(kTempVariable, pattern.c_str(), 1);
  }
  ~ProcessTemp() {
    // With an error code remove_all reports failure instead of throwing, which would terminate the
    // process from a destructor.
    std::error_code ec;
    if (owned) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& ProcessTempDir() {
  static ProcessTemp temp;
  return temp.path;
}

std::filesystem::path FreshTempDir(const std::string& name) {
  const std::filesystem::path dir = ProcessTempDir() / name;
  std::error_code ec;
  // A second call with the same name wipes what the first caller wrote.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace eng::test
