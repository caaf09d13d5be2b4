/*
 * Keeps log messages in one process-wide deque, echoes them to stderr, and turns raw bytes into
 * text fit for a log line. Write fills the deque that Entries, Count and Clear work on; Readable
 * stands apart, for callers to apply before they log.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <string>

namespace eng {
namespace {
std::deque<Log::Entry>& Sink() {
  // Built on first use, so a message logged during static initialisation finds it ready.
  static std::deque<Log::Entry> entries;
  return entries;
}
bool g_echo = true;
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  Sink().push_back({level, std::string(text)});
  if (Sink().size() > kKept) Sink().pop_front();
  if (!g_echo) return;
  const char* prefix = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
}

const std::deque<Log::Entry>& Log::Entries() { return Sink(); }
void Log::Clear() { Sink().clear(); }
void Log::SetEcho(bool on) { g_echo = on; }

namespace {
// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // C0 and C1 could only begin overlong forms, and lead bytes above F4 lie past U+10FFFF.
  if (n == 0 || i + n > s.size() || (n == 2 && b < 0xC2) || (n == 4 && b > 0xF4)) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}
}  // namespace

std::string Log::Readable(std::string_view text, size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = Utf8Length(text, i);
    std::string piece;
    if (b == '\n') piece = "\\n";
    else if (n == 1 && (b < 0x20 || b == 0x7F)) n = 0;
    if (n == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      piece = hex;
      n = 1;
    } else if (piece.empty()) {
      piece.assign(text.substr(i, n));
    }
    // Checked per whole piece, so no character or escape is split: with maxBytes 5, "abc" and then
    // byte 01 stops after "abc", as 3 + 4 > 5. The closing note comes on top of the limit.
    if (out.size() + piece.size() > maxBytes) {
      out += "... (" + std::to_string(text.size()) + " bytes in all)";
      return out;
    }
    out += piece;
    i += n;
  }
  return out;
}

int Log::Count(std::string_view needle) {
  int n = 0;
  for (const Entry& e : Sink())
    if (e.text.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace eng
