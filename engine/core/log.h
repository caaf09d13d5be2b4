#pragma once
// The engine's log: one line per message, to stderr and to an in-memory sink
// that tests and the drivers read back. The sink keeps the latest kKept
// messages: a long run's log would otherwise grow for as long as it runs.
#include <deque>
#include <string>
#include <string_view>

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
  // The messages since start-up or the last Clear(), the latest kKept of them.
  static constexpr size_t kKept = 10000;
  static const std::deque<Entry>& Entries();
  static void Clear();
  // Number of messages containing `needle`.
  static int Count(std::string_view needle);
  static bool Contains(std::string_view needle) { return Count(needle) > 0; }
  // Echo to stderr (on by default; tests may turn it off to keep output short).
  static void SetEcho(bool on);

  // Text read from a file or another program, made fit for one log line:
  // control bytes and bytes that are not UTF-8 written as \xNN (line breaks
  // as \n), and anything past `maxBytes` cut, with the full length said.
  static constexpr size_t kReadableBytes = 240;
  static std::string Readable(std::string_view text, size_t maxBytes = kReadableBytes);
};

}  // namespace eng
