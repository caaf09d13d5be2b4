#pragma once
// The engine's log: one line per message, to stderr and to an in-memory sink
// that tests read back.
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogLevel { Info, Warning, Error };

class Log {
public:
  // Writes one message. Errors and warnings are prefixed on stderr only; the sink
  // keeps the text exactly as given.
  static void Write(LogLevel level, std::string_view text);
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }

  struct Entry {
    LogLevel level;
    std::string text;
  };
  // Every message since start-up or the last Clear().
  static const std::vector<Entry>& Entries();
  static void Clear();
  // Number of messages containing `needle`.
  static int Count(std::string_view needle);
  static bool Contains(std::string_view needle) { return Count(needle) > 0; }
  // Echo to stderr (on by default; tests may turn it off to keep output short).
  static void SetEcho(bool on);
};

}  // namespace eng
