/*
 * Keeps one process-wide list of argument strings and answers name lookups and number parses from
 * it. Lookups scan the list afresh and compare whole strings, so an argument that serves as a
 * value can also match as a name. Values gathers the occurrences; Value takes its last result, and
 * ReadFloat and ReadInt pass each result through the parsers. Set replaces the whole list, so it
 * must run before any lookup that depends on it.
 */
#include "engine/core/args.h"

#include "engine/core/log.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

namespace eng {
namespace {
// Built on first use, so it is ready even when called during another file's static initialisation.
std::vector<std::string>& List() {
  static std::vector<std::string> args;
  return args;
}

std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The whole of `s` as a double, or nothing. Standard libraries without the
// floating-point from_chars (the WebAssembly toolchain's) parse with strtod,
// which rounds the same way in the "C" locale those builds always run in.
std::optional<double> ParseWhole(std::string_view s) {
  double v = 0;
#if defined(__cpp_lib_to_chars) || !defined(_LIBCPP_VERSION)
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so the end check rejects text such as
  // "1.5-2", which passes ParseNumber's character filter.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
#else
  // strtod needs a terminated string, which a view does not promise.
  std::string text(s);
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
#endif
  return v;
}
}  // namespace

void Args::Set(int argc, const char* const* argv) {
  std::vector<std::string> v;
  // A null entry becomes an empty string, so later arguments keep their positions.
  for (int i = 0; i < argc; ++i) v.emplace_back(argv[i] ? argv[i] : "");
  Set(std::move(v));
}
void Args::Set(std::vector<std::string> args) { List() = std::move(args); }
const std::vector<std::string>& Args::All() { return List(); }

bool Args::Has(std::string_view name) {
  for (const std::string& a : List())
    if (a == name) return true;
  return false;
}

std::vector<std::string> Args::Values(std::string_view name) {
  std::vector<std::string> out;
  const auto& a = List();
  // Stopping one short keeps a[i + 1] in range: "-x 1 -x" gives just "1". The value is not checked
  // for being a switch, so "-x -x 3" gives "-x" and "3".
  for (size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) out.push_back(a[i + 1]);
  return out;
}

std::optional<std::string> Args::Value(std::string_view name) {
  auto v = Values(name);
  if (v.empty()) return std::nullopt;
  return v.back();
}

std::optional<std::string> Args::FirstValue(std::string_view name) {
  const auto& a = List();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != name) continue;
    if (i + 1 < a.size()) return a[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> Args::ParseNumber(std::string_view text) {
  std::string_view s = Trim(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Only plain decimal forms; no hex, inf or nan.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return std::nullopt;
  std::optional<double> v = ParseWhole(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<float> Args::ParseFloat(std::string_view text) {
  std::optional<double> v = ParseNumber(text);
  if (!v) return std::nullopt;
  const float f = static_cast<float>(*v);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

std::optional<int> Args::ParseInt(std::string_view text) {
  std::string_view s = Trim(text);
  // from_chars accepts a leading minus but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Fails on overflow (2147483648 for a 32-bit int) and on leftovers: "3.5" stops at the point.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

namespace {
// Names a switch value that does not parse, once per process however often
// the switch is read (each scene's components read theirs at their start).
void Refused(std::string_view name, const std::string& value, const char* what) {
  static std::set<std::string> told;
  // The zero byte keeps pairs apart that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc".
  std::string key = std::string(name) + '\0' + value;
  if (!told.insert(key).second) return;
  Log::Warning("[Args] " + std::string(name) + " '" + value + "' is not " + what + "; ignored");
}
}  // namespace

bool Args::ReadFloat(std::string_view name, float& out) {
  bool any = false;
  for (const std::string& v : Values(name)) {
    if (auto f = ParseFloat(v)) {
      // A later bad value does not undo this: "-v 2 -v x" leaves 2 in out, warns about x and
      // returns true.
      out = *f;
      any = true;
    } else {
      Refused(name, v, "a number");
    }
  }
  return any;
}

bool Args::ReadInt(std::string_view name, int& out) {
  bool any = false;
  for (const std::string& v : Values(name)) {
    if (auto i = ParseInt(v)) {
      out = *i;
      any = true;
    } else {
      Refused(name, v, "a whole number");
    }
  }
  return any;
}

}  // namespace eng
