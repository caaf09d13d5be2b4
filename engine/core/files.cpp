/*
 * Turns a path's file system status into a short reason why it is not a regular file, or an empty
 * string when it is.
 */
#include "engine/core/files.h"

#include <filesystem>
#include <system_error>

namespace eng::Files {

std::string NotRegular(const std::string& path) {
  namespace fs = std::filesystem;
  // Passing an error code makes status report failures through ec and the type instead of
  // throwing.
  std::error_code ec;
  const fs::file_status s = fs::status(path, ec);
  switch (s.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::not_found: return "missing";
    case fs::file_type::directory: return "a folder, not a file";
    case fs::file_type::fifo: return "not a regular file (a FIFO)";
    case fs::file_type::socket: return "not a regular file (a socket)";
    case fs::file_type::block:
    case fs::file_type::character: return "not a regular file (a device)";
    default: return ec ? "unreadable (" + ec.message() + ")" : "not a regular file";
  }
}

}  // namespace eng::Files
