// tavro: the game. With no switches it opens the start scene in a window (or
// offscreen where there is no display). See --help for every switch.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "game/app/Scenes.h"
#include "game/app/Switches.h"
#include "game/dev/DevRun.h"
#include "game/dev/PlayTest.h"
#include "game/dev/SceneDump.h"
#include "game/dev/Soak.h"
#include "game/dev/SoundDump.h"
#include "game/kit/ContentLoader.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr const char* kVersion = "0.2.0";

// Names every switch that is wrong in one line each. False when the run must
// not start (a double-dash word that is no developer switch).
bool CheckSwitches() {
  bool fine = true;
  for (const tavro::Switches::Problem& p : tavro::Switches::Check(eng::Args::All())) {
    if (p.fatal) {
      eng::Log::Error(p.line);
      fine = false;
    } else {
      eng::Log::Warning(p.line);
    }
  }
  return fine;
}

// True when the run asks for screenshots (AutoCapture names a "-shots" with no folder).
bool ShotsAsked() {
  return eng::Args::Has("-shots");
}

bool ParseSize(const std::string& text, int& w, int& h) {
  int a = 0, b = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d", &a, &x, &b) != 3 || (x != 'x' && x != 'X') || a < 64 || b < 64 ||
      a > 16384 || b > 16384)
    return false;
  w = a;
  h = b;
  return true;
}

// "--seed N" of the dumps: none when absent or not a whole number (one line).
std::optional<int32_t> SeedSwitch() {
  std::optional<int32_t> seed;
  if (auto text = eng::Args::Value("--seed")) {
    if (auto n = eng::Args::ParseInt(*text)) seed = *n;
    else eng::Log::Warning("--seed: '" + *text + "' is not a whole number; using the scene's own seed");
  }
  return seed;
}

// --dump-scene NAME [--seed N]: builds the scene headless and prints it.
int DumpScene() {
  const auto name = eng::Args::Value("--dump-scene");
  if (!name) {
    eng::Log::Error("--dump-scene needs a scene name (one of the registered scenes)");
    return 2;
  }
  std::optional<int32_t> seed = SeedSwitch();
  eng::Engine::SetMode(eng::RunMode::Headless);
  tavro::OnPlayStart();
  std::string out;
  if (!tavro::SceneDump::Build(*name, seed, out)) return 1;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  // Unload the scene now, while the engine's registries (lights, renderers,
  // the collision world) still exist, rather than from static destructors.
  eng::SceneManager::Reset();
  return 0;
}

// --dump-sound SCENE DIR [--seed N]: builds the scene headless, runs its start
// and writes every ambient loop it synthesised.
int DumpSound() {
  const auto& args = eng::Args::All();
  size_t at = 0;
  while (args[at] != "--dump-sound") ++at;
  if (at + 2 >= args.size() || args[at + 2].empty()) {
    eng::Log::Error("--dump-sound needs a scene name and a folder: --dump-sound SCENE DIR");
    return 2;
  }
  const std::string scene = args[at + 1], folder = args[at + 2];
  std::optional<int32_t> seed = SeedSwitch();
  eng::Engine::SetMode(eng::RunMode::Headless);
  tavro::OnPlayStart();
  std::vector<tavro::SoundDump::Loop> loops;
  bool ok = tavro::SoundDump::Collect(scene, seed, loops) && tavro::SoundDump::Write(loops, folder);
  eng::SceneManager::Reset();  // as the scene dump: unload while the registries exist
  return ok ? 0 : 1;
}

// "--seconds S" into `seconds`, every occurrence in order. Returns why the
// switch is wrong (no value, not a number, not above zero), or "" when it is
// fine or absent.
std::string ReadSeconds(float& seconds) {
  const auto& args = eng::Args::All();
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--seconds") continue;
    if (i + 1 >= args.size()) return "--seconds is the last argument and has no value";
    std::optional<float> v = eng::Args::ParseFloat(args[i + 1]);
    if (!v || *v <= 0.0f || *v > eng::Time::kLongestRun)
      return "--seconds '" + args[i + 1] + "' is not a positive number of seconds up to " +
             std::to_string(static_cast<int>(eng::Time::kLongestRun));
    seconds = *v;
  }
  return "";
}

// "--step SECONDS": the fixed frame step, when given and sane. A value that is
// not a positive number is named in one line and frames take their own time; a
// step longer than the engine's longest is cut to it.
std::optional<float> StepSwitch() {
  const std::optional<std::string> text = eng::Args::Value("--step");
  if (!text) {
    if (eng::Args::Has("--step")) eng::Log::Warning("[App] --step has no value; the usual frame step is used");
    return std::nullopt;
  }
  const std::optional<double> v = eng::Args::ParseNumber(*text);
  if (!v || !(*v > 0.0)) {
    eng::Log::Warning("[App] --step '" + *text + "' is not a positive number of seconds; the usual frame step is used");
    return std::nullopt;
  }
  if (*v > eng::Time::kMaxDelta) {
    eng::Log::Warning("[App] --step " + *text + " is longer than the longest frame step; using 0.333 s");
    return eng::Time::kMaxDelta;
  }
  return static_cast<float>(*v);
}

// --soak SECONDS [--seed N] and --soak-loads N: the random play and the
// memory measurement over scene loads, both headless.
int SoakRun() {
  if (auto text = eng::Args::Value("--soak-loads")) {
    std::optional<int> n = eng::Args::ParseInt(*text);
    if (!n || *n < 1) {
      eng::Log::Error("[Soak] --soak-loads '" + *text + "' is not a positive whole number");
      return 2;
    }
    return tavro::Soak::Loads(*n);
  }
  const std::optional<std::string> text = eng::Args::Value("--soak");
  const std::optional<double> seconds = text ? eng::Args::ParseNumber(*text) : std::nullopt;
  if (!seconds || !(*seconds > 0.0) || *seconds > 1e6) {
    eng::Log::Error("[Soak] --soak needs a positive number of seconds, not '" + text.value_or("") + "'");
    return 2;
  }
  uint32_t seed = 1;
  if (auto s = eng::Args::Value("--seed")) {
    std::optional<int> n = eng::Args::ParseInt(*s);
    if (!n) {
      eng::Log::Error("[Soak] --seed '" + *s + "' is not a whole number");
      return 2;
    }
    seed = static_cast<uint32_t>(*n);
  }
  // The touch layer joins in, as on a phone.
  std::vector<std::string> args = eng::Args::All();
  args.push_back("-touchui");
  eng::Args::Set(args);
  return tavro::Soak::Run(static_cast<float>(*seconds), seed);
}

}  // namespace

int main(int argc, char** argv) {
  eng::Args::Set(argc, argv);
  if (eng::Args::Has("--help") || eng::Args::Has("-help") || eng::Args::Has("-h")) {
    tavro::Switches::PrintHelp();
    return 0;
  }
  if (eng::Args::Has("--version")) {
    std::printf("Tavro %s\n", kVersion);
    return 0;
  }
  if (!CheckSwitches()) return 2;

  tavro::RegisterScenes();
  // Every scene is built from the material set: without it there is nothing
  // to show or check (the loader has said what it looked for).
  if (!tavro::ContentLoader::Materials()) {
    eng::Log::Error("[Content] the game's content cannot be read: no scene can be built; quitting with exit status 1");
    return 1;
  }
  if (eng::Args::Has("--dump-scene")) return DumpScene();
  if (eng::Args::Has("--dump-sound")) return DumpSound();
  const std::optional<float> step = StepSwitch();
  if (step) tavro::DevRun::SetFrameStep(*step);
  if (eng::Args::Has("--playtest")) {
    int spots = 0;
    if (auto text = eng::Args::Value("--spots")) {
      std::optional<int> n = eng::Args::ParseInt(*text);
      if (!n || *n < 1) {
        eng::Log::Error("[PlayTest] --spots '" + *text + "' is not a positive whole number");
        return 2;
      }
      spots = *n;
    }
    std::optional<int32_t> seed;
    if (auto text = eng::Args::Value("--seed")) {
      std::optional<int> n = eng::Args::ParseInt(*text);
      if (!n) {
        eng::Log::Error("[PlayTest] --seed '" + *text + "' is not a whole number");
        return 2;
      }
      seed = *n;
    }
    return tavro::PlayTest::Run(eng::Args::Value("--playtest").value_or(""), spots, seed);
  }
  if (eng::Args::Has("--soak") || eng::Args::Has("--soak-loads")) return SoakRun();

  eng::AppConfig config;
  if (step) {
    config.fixedDelta = *step;
    config.fixedEverywhere = true;
  }
  if (eng::Args::Has("--headless")) config.mode = eng::RunMode::Headless;
  else if (eng::Args::Has("--offscreen")) config.mode = eng::RunMode::Offscreen;
  if (auto size = eng::Args::Value("--size"); size && !ParseSize(*size, config.width, config.height))
    eng::Log::Warning("--size: '" + *size + "' is not WIDTHxHEIGHT; using " + std::to_string(config.width) + "x" +
                      std::to_string(config.height));
  if (std::string wrong = ReadSeconds(config.maxSeconds); !wrong.empty()) {
    // Without a sane stop time an unattended run would never end.
    if (eng::App::ResolveMode(config.mode) != eng::RunMode::Window) {
      eng::Log::Error("[App] " + wrong + "; quitting");
      return 2;
    }
    eng::Log::Warning("[App] " + wrong + "; running until closed");
  }
  // Nobody sees an offscreen or headless run: without shots it shows nothing,
  // and without a stop time it would never end.
  if (const eng::RunMode mode = eng::App::ResolveMode(config.mode); mode != eng::RunMode::Window && !ShotsAsked()) {
    const std::string how = mode == eng::RunMode::Headless
                                ? "[App] headless: nothing is drawn"
                                : std::string("[App] ") + (config.mode == eng::RunMode::Window ? "no display: " : "") +
                                      "running offscreen, where nothing is shown; -shots DIR writes screenshots "
                                      "(at the scene times of -shotTimes T1,T2,...)";
    if (config.maxSeconds <= 0.0f) {
      eng::Log::Error(how + "; without -shots or --seconds S this run would never end: quitting");
      return 2;
    }
    eng::Log::Info(how);
  }

  // The "-map" scene, when asked for, is the one loaded first: its AutoCapture
  // then finds it already active and no other scene is built on the way.
  config.quality = eng::Args::Value("-quality").value_or("");
  config.startScene = tavro::FirstScene();
  if (std::optional<std::string> map = tavro::AutoCapture::StartMap(); map && eng::SceneManager::Has(*map))
    config.startScene = *map;
  if (config.startScene.empty()) {
    std::printf("Tavro: there is no scene to show yet.\n");
    return 0;
  }
  tavro::OnPlayStart();
  tavro::ApplySeedSwitch();
  return eng::App::Run(config);
}
