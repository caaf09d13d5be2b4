#pragma once
// Procedural surface textures, one tile per metre of surface, from a named
// pattern and its parameters (the recipes in assets/content/materials.json).
#include <string>

#include <nlohmann/json.hpp>

#include "image.h"

namespace content {

// True when `pattern` names a pattern MakeTexture knows.
bool KnownPattern(const std::string& pattern);
// Draws the pattern at size x size pixels (or the size the pattern needs).
// Unknown patterns give a flat magenta tile so a typo stands out on the sheet.
Image MakeTexture(const std::string& pattern, const nlohmann::json& params, int size, uint32_t seed);

}  // namespace content
