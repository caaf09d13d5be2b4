/*
 * Formats a vector for the log, flattening components under 0.005 in size to plain zero first.
 */
#include "game/kit/VectorText.h"

#include <cmath>
#include <cstdio>

namespace tavro {

std::string VectorText(eng::Vec3 v) {
  auto f = [](float x) { return std::fabs(x) < 0.005f ? 0.0 : static_cast<double>(x); };
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", f(v.x), f(v.y), f(v.z));
  return buf;
}

}  // namespace tavro
