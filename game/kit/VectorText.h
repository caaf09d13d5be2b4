#pragma once
// Points and directions as the log shows them.
#include <string>

#include "engine/core/math.h"

namespace tavro {

// "(x, y, z)" with two decimals each; a value that rounds to zero prints
// without a sign ("0.00", never "-0.00").
std::string VectorText(eng::Vec3 v);

}  // namespace tavro
