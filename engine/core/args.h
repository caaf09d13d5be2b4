#pragma once
// The process's argument list, read with the game's switch conventions:
// exact, case-sensitive matches of whole arguments; a switch's value is the next
// argument, so a switch given last has none; when a switch repeats, the last
// occurrence wins (callers that need every occurrence use Values()).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Args {
public:
  // Replaces the argument list (argv[0], the program path, included).
  static void Set(int argc, const char* const* argv);
  static void Set(std::vector<std::string> args);
  static const std::vector<std::string>& All();

  // True when `name` occurs anywhere in the list.
  static bool Has(std::string_view name);
  // The value after the last occurrence of `name` that is not the last argument.
  static std::optional<std::string> Value(std::string_view name);
  // The value after the first occurrence only (the start-scene switch), or none
  // when that first occurrence is the last argument.
  static std::optional<std::string> FirstValue(std::string_view name);
  // The values of every occurrence of `name`, in order.
  static std::vector<std::string> Values(std::string_view name);

  // Applies every occurrence in order: each value that parses replaces `out`;
  // one that does not leaves it unchanged (and is named in one warning line,
  // once per process). Returns true if any value parsed.
  static bool ReadFloat(std::string_view name, float& out);
  static bool ReadInt(std::string_view name, int& out);

  // Strict decimal parsing of a whole string (optional sign, digits, point,
  // exponent; surrounding white space allowed). None when it does not parse.
  static std::optional<double> ParseNumber(std::string_view text);
  // ParseNumber for a value kept as a float: none when the number is beyond
  // what a float holds (1e39 is finite as a double, infinite as a float).
  static std::optional<float> ParseFloat(std::string_view text);
  static std::optional<int> ParseInt(std::string_view text);
};

}  // namespace eng
