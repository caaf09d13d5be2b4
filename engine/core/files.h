#pragma once
// Checks made before a content file is opened. Opening a FIFO for reading
// waits for a writer that may never come, and a folder or a device is no
// file either: whatever reads content asks here first.
#include <string>

namespace eng::Files {

// "" when `path` is a regular file (after following links), else what it is
// instead: "missing", "a folder, not a file", "not a regular file (a FIFO)"...
std::string NotRegular(const std::string& path);

}  // namespace eng::Files
