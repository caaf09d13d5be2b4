#pragma once
// Shared state of the UI module's units.
#include <vector>

namespace eng {
class Canvas;
namespace uiinternal {
// Enabled canvases, in the order they were enabled.
std::vector<Canvas*>& Canvases();
}  // namespace uiinternal
}  // namespace eng
