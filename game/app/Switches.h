#pragma once
// Every switch the game reads, in one table: --help prints it, and the
// command line is checked against it before anything runs. A switch joins the
// game by a row in Switches.cpp (kGame for a game switch, single dash, read by
// the component it concerns; kDeveloper for a tool switch, double dash);
// nothing else needs to know about it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::Switches {

struct Switch {
  const char* name;   // as typed: "-map", "--seconds"
  const char* value;  // what follows it, for --help ("" for none)
  const char* text;   // what it does
  int values = 0;     // how many arguments after it are its values
};

std::span<const Switch> Game();
std::span<const Switch> Developer();
// The row of `name` in either table, or null.
const Switch* Find(std::string_view name);

// The known name closest to `word` (a typo's few edits away), or "" when
// none is near enough to be what was meant.
std::string Nearest(std::string_view word, std::span<const std::string_view> known);
std::string NearestSwitch(std::string_view word);

// What is wrong with an argument list (program path first): one line each.
// A double-dash word that is no developer switch is fatal (the run exits 2:
// a mistyped tool switch must not start an endless game instead); an unknown
// single-dash word and a "-map" value that names no scene are warnings and
// the run goes on, ignoring them. Values of known switches are not looked at.
struct Problem {
  bool fatal = false;
  std::string line;
};
std::vector<Problem> Check(const std::vector<std::string>& args);

void PrintHelp();

}  // namespace tavro::Switches
