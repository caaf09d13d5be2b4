/*
 * Keeps the switch tables and works everything out from their rows: lookup, spelling suggestions,
 * the argument check and the help text. Check walks the arguments, recognises a switch through
 * Find, steps over as many words as its row's values count says, and asks NearestSwitch about a
 * dashed word it cannot place. A row with too small a count would have a dashed value judged as a
 * switch. The tables are constant, so the functions can be called in any order.
 */
#include "game/app/Switches.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/args.h"

namespace tavro::Switches {

namespace {

// The game's own switches: single dash, read by the component they concern.
constexpr Switch kGame[] = {
    {"-map", "bazaar|gallery|WORD", "start in SirsautBazaar, Gallery or (any other word) Kirnauli", 1},
    {"-shots", "FOLDER", "take screenshots shot0.png, shot1.png... into FOLDER, then quit", 1},
    {"-shotTimes", "T1,T2,...", "scene times of the screenshots in seconds (default 4)", 1},
    {"-spawn", "x,z[,yaw[,y]]", "put the player there once in the start scene (y 0.1, yaw 0 by default; refused outside the map or over nothing)", 1},
    {"-autointeract", "TEXT", "use, once, the nearest interactable whose object name contains TEXT", 1},
    {"-autointeractat", "SECONDS", "when the automatic use happens (default 1.5 s after the scene loaded)", 1},
    {"-autowalk", "SECONDS", "the player runs straight ahead until that scene time", 1},
    {"-autowalkat", "SECONDS", "from that scene time the player walks ahead for 0.4 s", 1},
    {"-autojump", "SECONDS", "one jump on the first frame after that scene time", 1},
    {"-autoaction", "ID", "the player starts showing that action id until moved or jumping", 1},
    {"-camside", "NUMBER", "fixes the camera's sideways offset", 1},
    {"-camdist", "METRES", "camera distance (raises the maximum distance if smaller)", 1},
    {"-campitch", "DEGREES", "initial camera pitch", 1},
    {"-openmap", "", "the full town map opens 1 s after the map starts"},
    {"-touchui", "", "use the on-screen touch controls on any platform"},
    {"-quality", "full|phone|low", "keep this picture quality (default: chosen by the device, lowered when slow)", 1},
    {"-seed", "N", "build the village and the bazaar from seed N (shown on the full map)", 1},
    {"-loghits", "", "log what the player bumps into, every 10th frame"},
    {"-audit", "", "after a scene is built, log the solid-by-default audit report"},
    {"-help", "", "as --help"},
    {"-h", "", "as --help"},
};

// Developer switches: double dash.
constexpr Switch kDeveloper[] = {
    {"--help", "", "list the switches and exit (also -help, -h)"},
    {"--version", "", "print the version and exit"},
    {"--headless", "", "run without any drawing (fixed 1/30 s frames)"},
    {"--offscreen", "", "draw into an offscreen surface even when a display exists"},
    {"--seconds", "SECONDS", "stop after that much game time (an offscreen run with no -shots needs it)", 1},
    {"--size", "WxH", "window or offscreen size in pixels (default 1600x900)", 1},
    {"--step", "SECONDS", "every frame advances the game by exactly that (0 to 0.333), as at a steady frame rate", 1},
    {"--dump-scene", "NAME", "build scene NAME headless and print its objects, one per line", 1},
    {"--dump-sound", "SCENE DIR", "build SCENE headless and write its ambient loops as WAVs + index.tsv into DIR", 2},
    {"--seed", "N",
     "with --dump-scene, --dump-sound or --playtest: override the builder's seed; with --soak: the play's seed", 1},
    {"--playtest", "SCENE", "headless: walk to every use point of SCENE, use it, print each outcome", 1},
    {"--spots", "N", "with --playtest: stop after the N nearest spots", 1},
    {"--soak", "SECONDS", "headless: random play over all scenes for that game time, checking invariants", 1},
    {"--soak-loads", "N", "headless: load the scenes N times in turn and check the heap does not grow", 1},
};

// Edits (insertions, deletions, changes and swaps of neighbours) turning a into b.
size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b; the
  // extra row and column stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // Drops a character of a, adds one of b, or pairs the two at cost 0 or 1; the row order has
      // already filled all three cells.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap costs one edit instead of two: for "-sede" and "-seed" at i = j = 5 the last two
      // letters are crossed, so d[3][3] + 1 = 1 wins. The tests on i and j come first because the
      // unsigned indices would otherwise wrap.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Words "-map" takes: bazaar and gallery name their scenes; any other word
// starts the village, and these say so on purpose.
constexpr std::string_view kMapWords[] = {"bazaar", "gallery", "village", "kirnauli", "Kirnauli"};

// A word that is a value rather than a switch: a number or list of numbers,
// such as "-spawn"'s "-36,-1,90" after a switch that is unknown.
bool LooksNumeric(std::string_view word) {
  size_t start = 0;
  for (;;) {
    const size_t comma = word.find(',', start);
    // For "-36,-1,90" the commas at 3 and 6 give the pieces "-36", "-1" and "90", and each must
    // parse. After a trailing comma start equals word.size(), which substr accepts and answers
    // with an empty piece.
    if (!eng::Args::ParseNumber(word.substr(start, comma == std::string_view::npos ? word.npos : comma - start)))
      return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

std::string DidYouMean(const std::string& nearest) { return nearest.empty() ? "" : " (did you mean " + nearest + "?)"; }

}  // namespace

std::span<const Switch> Game() { return kGame; }
std::span<const Switch> Developer() { return kDeveloper; }

const Switch* Find(std::string_view name) {
  for (const Switch& s : kGame)
    if (name == s.name) return &s;
  for (const Switch& s : kDeveloper)
    if (name == s.name) return &s;
  return nullptr;
}

std::string Nearest(std::string_view word, std::span<const std::string_view> known) {
  // A third of the word may be wrong, and at least two edits are allowed
  // ("-mpa" is two changes from "-map", "--verison" one swap from "--version").
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  std::string_view best;
  // One more than allowed, so that the strict comparison accepts a word exactly at the limit and
  // leaves best empty when all are further off.
  size_t bestDistance = allowed + 1;
  for (std::string_view k : known) {
    const size_t d = Distance(word, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return std::string(best);
}

std::string NearestSwitch(std::string_view word) {
  std::vector<std::string_view> names;
  // Game switches go in first: Nearest keeps the earlier name on a tie, so they win over developer
  // switches.
  for (const Switch& s : kGame) names.emplace_back(s.name);
  for (const Switch& s : kDeveloper) names.emplace_back(s.name);
  return Nearest(word, names);
}

std::vector<Problem> Check(const std::vector<std::string>& args) {
  std::vector<Problem> problems;
  bool mapSeen = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const Switch* s = Find(a)) {
      if (a == "-map" && !mapSeen && i + 1 < args.size()) {
        mapSeen = true;  // only the first "-map" counts
        const std::string& v = args[i + 1];
        // The comparison is exact, case included. "bazar" is not listed but lies one insertion
        // from "bazaar", within its limit of 2, so the warning suggests that word.
        if (std::find(std::begin(kMapWords), std::end(kMapWords), v) == std::end(kMapWords))
          problems.push_back({false, "[App] -map '" + v + "' names no scene (bazaar: SirsautBazaar, gallery: Gallery, "
                                     "any other word: Kirnauli); starting in Kirnauli" +
                                         DidYouMean(Nearest(v, kMapWords))});
      }
      // Steps over the values so that one starting with a dash is not taken for a switch:
      // "--dump-sound" at i = 3 moves i to 5 and the loop goes on at 6. With values missing at the
      // end, i passes args.size() and the loop stops.
      i += static_cast<size_t>(s->values);
      continue;
    }
    if (a.size() < 2 || a[0] != '-' || LooksNumeric(a)) continue;  // a stray word or number: ignored
    const std::string nearest = DidYouMean(NearestSwitch(a));
    // The length test above guarantees two characters here. The dashes alone decide, so "--map" is
    // fatal although "-map" is a game switch, and the line suggests that one.
    if (a.compare(0, 2, "--") == 0)
      problems.push_back({true, "[App] unknown switch '" + a + "'" + nearest + "; tavro --help lists them"});
    else
      problems.push_back({false, "[App] unknown switch '" + a + "' ignored" + nearest + "; tavro --help lists them"});
  }
  return problems;
}

void PrintHelp() {
  std::printf("Tavro: walk the village of Kirnauli and the bazaar of Sirsaut.\n\n");
  std::printf("usage: tavro [switch [value]]...\n\nGame switches:\n");
  // The widths fit the longest name, "-autointeractat" with 15 characters, and the longest value,
  // with 19; a longer entry would push its row out of line, not be cut.
  for (const Switch& s : kGame) std::printf("  %-15s %-20s %s\n", s.name, s.value, s.text);
  std::printf("\nDeveloper switches:\n");
  for (const Switch& s : kDeveloper) std::printf("  %-15s %-20s %s\n", s.name, s.value, s.text);
  std::printf("\nA switch's value is the next argument. An unknown game switch is named and ignored; an\n"
              "unknown developer switch is named and the run exits with status 2.\n");
}

}  // namespace tavro::Switches
