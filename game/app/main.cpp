// tavro: the game. With no switches it opens the start scene in a window (or
// offscreen where there is no display). See --help for every switch.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/engine.h"
#include "game/app/PlayTest.h"
#include "game/app/SceneDump.h"
#include "game/app/Soak.h"
#include "game/app/Scenes.h"
#include "game/app/SoundDump.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr const char* kVersion = "0.2.0";

struct SwitchHelp {
  const char* name;
  const char* value;
  const char* text;
};

// The game's own switches: single dash, read by the component they concern.
constexpr SwitchHelp kGameSwitches[] = {
    {"-map", "bazaar|gallery|WORD", "start in SirsautBazaar, Gallery or (any other word) Kirnauli"},
    {"-shots", "FOLDER", "take screenshots shot0.png, shot1.png... into FOLDER, then quit"},
    {"-shotTimes", "T1,T2,...", "scene times of the screenshots in seconds (default 4)"},
    {"-spawn", "x,z[,yaw[,y]]", "put the player there once in the start scene (y 0.1, yaw 0 by default)"},
    {"-autointeract", "TEXT", "use, once, the nearest interactable whose object name contains TEXT"},
    {"-autointeractat", "SECONDS", "when the automatic use happens (default 1.5 s after the scene loaded)"},
    {"-autowalk", "SECONDS", "the player runs straight ahead until that scene time"},
    {"-autowalkat", "SECONDS", "from that scene time the player walks ahead for 0.4 s"},
    {"-autojump", "SECONDS", "one jump on the first frame after that scene time"},
    {"-autoaction", "ID", "the player starts showing that action id until moved or jumping"},
    {"-camside", "NUMBER", "fixes the camera's sideways offset"},
    {"-camdist", "METRES", "camera distance (raises the maximum distance if smaller)"},
    {"-campitch", "DEGREES", "initial camera pitch"},
    {"-openmap", "", "the full town map opens 1 s after the map starts"},
    {"-touchui", "", "use the on-screen touch controls on any platform"},
    {"-loghits", "", "log what the player bumps into, every 10th frame"},
    {"-audit", "", "after a scene is built, log the solid-by-default audit report"},
};

// Developer switches: double dash.
constexpr SwitchHelp kToolSwitches[] = {
    {"--help", "", "list the switches and exit (also -help, -h)"},
    {"--version", "", "print the version and exit"},
    {"--headless", "", "run without any drawing (fixed 1/30 s frames)"},
    {"--offscreen", "", "draw into an offscreen surface even when a display exists"},
    {"--seconds", "SECONDS", "headless: stop after that much game time"},
    {"--size", "WxH", "window or offscreen size in pixels (default 1600x900)"},
    {"--dump-scene", "NAME", "build scene NAME headless and print its objects, one per line"},
    {"--dump-sound", "SCENE DIR", "build SCENE headless and write its ambient loops as WAVs + index.tsv into DIR"},
    {"--seed", "N",
     "with --dump-scene, --dump-sound or --playtest: override the builder's seed; with --soak: the play's seed"},
    {"--playtest", "SCENE", "headless: walk to every use point of SCENE, use it, print each outcome"},
    {"--spots", "N", "with --playtest: stop after the N nearest spots"},
    {"--soak", "SECONDS", "headless: random play over all scenes for that game time, checking invariants"},
    {"--soak-loads", "N", "headless: load the scenes N times in turn and report resident memory"},
};

void PrintHelp() {
  std::printf("Tavro: walk the village of Kirnauli and the bazaar of Sirsaut.\n\n");
  std::printf("usage: tavro [switch [value]]...\n\nGame switches:\n");
  for (const auto& s : kGameSwitches) std::printf("  %-15s %-20s %s\n", s.name, s.value, s.text);
  std::printf("\nDeveloper switches:\n");
  for (const auto& s : kToolSwitches) std::printf("  %-15s %-20s %s\n", s.name, s.value, s.text);
  std::printf("\nUnknown switches are ignored (an unknown developer switch is named in the log).\n"
              "A switch's value is the next argument.\n");
}

// True when `arg` is a switch of either table that takes a value.
bool TakesValue(const std::string& arg) {
  for (const auto& s : kGameSwitches)
    if (arg == s.name && *s.value) return true;
  for (const auto& s : kToolSwitches)
    if (arg == s.name && *s.value) return true;
  return false;
}

// One line for every double-dash argument that is not a developer switch (a
// value following a switch is not looked at). The run carries on.
void WarnUnknownSwitches() {
  const auto& args = eng::Args::All();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i > 1 && TakesValue(args[i - 1])) continue;
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) continue;
    bool known = false;
    for (const auto& s : kToolSwitches) known = known || a == s.name;
    if (!known) eng::Log::Warning("[App] unknown switch '" + a + "' ignored (tavro --help lists them)");
  }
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
    std::optional<double> v = eng::Args::ParseNumber(args[i + 1]);
    if (!v || *v <= 0.0) return "--seconds '" + args[i + 1] + "' is not a positive number of seconds";
    seconds = static_cast<float>(*v);
  }
  return "";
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
    PrintHelp();
    return 0;
  }
  if (eng::Args::Has("--version")) {
    std::printf("Tavro %s\n", kVersion);
    return 0;
  }
  WarnUnknownSwitches();

  tavro::RegisterScenes();
  if (eng::Args::Has("--dump-scene")) return DumpScene();
  if (eng::Args::Has("--dump-sound")) return DumpSound();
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

  // The "-map" scene, when asked for, is the one loaded first: its AutoCapture
  // then finds it already active and no other scene is built on the way.
  config.startScene = tavro::FirstScene();
  if (std::optional<std::string> map = tavro::AutoCapture::StartMap(); map && eng::SceneManager::Has(*map))
    config.startScene = *map;
  if (config.startScene.empty()) {
    std::printf("Tavro: there is no scene to show yet.\n");
    return 0;
  }
  tavro::OnPlayStart();
  return eng::App::Run(config);
}
