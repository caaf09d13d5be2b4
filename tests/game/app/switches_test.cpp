// The command line is checked against the one switch table: what is named as
// wrong, with what was meant, and what is left alone (the values of known
// switches, numbers, stray words).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/Switches.h"

namespace tavro {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program path
  std::string lines;              // every problem line, "F " for fatal, "W " for a warning, each ending in "|"
};

std::string Lines(const std::vector<std::string>& args) {
  std::vector<std::string> all{"tavro"};
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  for (const Switches::Problem& p : Switches::Check(all)) out += (p.fatal ? "F " : "W ") + p.line + "|";
  return out;
}

TEST(Switches, UnknownAndMisspeltNamesAndScenes) {
  const Case cases[] = {
      {{"-map", "bazaar", "-spawn", "-36,-1,90", "--seconds", "2"}, ""},
      {{"--verison"}, "F [App] unknown switch '--verison' (did you mean --version?); tavro --help lists them|"},
      {{"-mpa", "bazaar"}, "W [App] unknown switch '-mpa' ignored (did you mean -map?); tavro --help lists them|"},
      {{"-version"}, "W [App] unknown switch '-version' ignored (did you mean --version?); tavro --help lists them|"},
      {{"--frobnicate"}, "F [App] unknown switch '--frobnicate'; tavro --help lists them|"},
      {{"-map", "bazzar"},
       "W [App] -map 'bazzar' names no scene (bazaar: SirsautBazaar, gallery: Gallery, any other word: Kirnauli); "
       "starting in Kirnauli (did you mean bazaar?)|"},
      // Only the first "-map" counts, so only its value is looked at.
      {{"-map", "gallery", "-map", "bazzar"}, ""},
      {{"-map", "village"}, ""},
      // The values of known switches are never switches, however they look.
      {{"-autointeract", "--not-a-switch", "--dump-sound", "Gallery", "--out", "-shots", "-x"}, ""},
      // Stray words and numbers are ignored without a word.
      {{"bazaar", "-5", "-1.5e3,2"}, ""},
      {{"--seconds"}, ""},  // the last argument: no value, said by whoever reads it
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(Lines(c.args), c.lines) << joined;
  }
}

TEST(Switches, NearestNeedsToBeNear) {
  const std::pair<const char*, const char*> cases[] = {
      {"--verison", "--version"}, {"-shotTime", "-shotTimes"}, {"--soak-load", "--soak-loads"},
      {"-autowalkAt", "-autowalkat"}, {"-zzz", ""}, {"--frobnicate", ""},
  };
  for (const auto& [word, nearest] : cases) EXPECT_EQ(Switches::NearestSwitch(word), nearest) << word;
}

}  // namespace
}  // namespace tavro
