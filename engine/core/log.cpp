/*
 * Appends each message to one growing list, then echoes it to stderr unless echo is off. Count
 * searches that same list, so Clear resets its results too.
 */
#include "engine/core/log.h"

#include <cstdio>

namespace eng {
namespace {
std::vector<Log::Entry>& Sink() {
  static std::vector<Log::Entry> entries;
  return entries;
}
bool g_echo = true;
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  Sink().push_back({level, std::string(text)});
  if (!g_echo) return;
  const char* prefix = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
  // The explicit length is needed because a string_view may lack a terminating zero.
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
}

const std::vector<Log::Entry>& Log::Entries() { return Sink(); }
void Log::Clear() { Sink().clear(); }
void Log::SetEcho(bool on) { g_echo = on; }

int Log::Count(std::string_view needle) {
  int n = 0;
  for (const Entry& e : Sink())
    if (e.text.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace eng
