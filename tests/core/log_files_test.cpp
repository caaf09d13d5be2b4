// The log keeps a bounded tail and makes foreign text fit for one line; files
// that are no regular files are named before anyone opens them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

TEST(Log, ReadableEscapesBytesAndCutsLongText) {
  const std::string rupee = "\u20b9 50";  // UTF-8 passes as it is
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {rupee, rupee},
      {"a\nb\tc", "a\\nb\\x09c"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\xff\xfe bytes", "\\xFF\\xFE bytes"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},  // a sequence cut short is bytes, not a character
      {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong form
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Log::Readable(in), want) << want;

  const std::string huge(49190, 'x');
  const std::string line = Log::Readable(huge);
  EXPECT_LT(line.size(), Log::kReadableBytes + 40);
  EXPECT_EQ(line.substr(0, 10), "xxxxxxxxxx");
  EXPECT_NE(line.find("(49190 bytes in all)"), std::string::npos);
  // A cut never splits a character.
  std::string rupees;
  for (int i = 0; i < 200; ++i) rupees += "\u20b9";
  const std::string cut = Log::Readable(rupees, 10);
  EXPECT_EQ(cut.substr(0, 9), "\u20b9\u20b9\u20b9");
  EXPECT_EQ(cut.substr(9, 4), "... ");
}

TEST(Log, KeepsOnlyTheLatestLines) {
  Log::SetEcho(false);
  Log::Clear();
  for (size_t i = 0; i < Log::kKept + 500; ++i) Log::Info("line " + std::to_string(i) + ".");
  EXPECT_EQ(Log::Entries().size(), Log::kKept);
  EXPECT_EQ(Log::Entries().front().text, "line 500.");
  EXPECT_EQ(Log::Entries().back().text, "line " + std::to_string(Log::kKept + 499) + ".");
  EXPECT_EQ(Log::Count("line 499."), 0);
  Log::Clear();
  Log::SetEcho(true);
}

TEST(Files, WhatIsNoRegularFileIsNamed) {
  namespace fs = std::filesystem;
  const fs::path dir = test::FreshTempDir("files");
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file.png") << "x";
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  fs::create_symlink(dir / "file.png", dir / "link.png");
  fs::create_symlink(dir / "fifo.png", dir / "link-to-fifo.png");
  const std::pair<const char*, const char*> cases[] = {
      {"file.png", ""},
      {"link.png", ""},
      {"missing.png", "missing"},
      {"folder", "a folder, not a file"},
      {"fifo.png", "not a regular file (a FIFO)"},
      {"link-to-fifo.png", "not a regular file (a FIFO)"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(Files::NotRegular((dir / name).string()), want) << name;
  EXPECT_EQ(Files::NotRegular("/dev/null"), "not a regular file (a device)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace eng
