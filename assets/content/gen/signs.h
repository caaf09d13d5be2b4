#pragma once
// Sign artwork drawn from text with real fonts: fontconfig finds the font,
// HarfBuzz shapes the line (Devanagari conjuncts and matras included) and
// FreeType rasterises the glyphs. The layouts come from assets/content/signs.json.
#include <string>

#include <nlohmann/json.hpp>

#include "image.h"

namespace content {

// Draws one sign described by `sign` (size, style, colours, lines of text).
// A font that cannot be found is replaced by fontconfig's best match; a line
// whose font has no usable face is left out with a message on stderr.
Image MakeSign(const nlohmann::json& sign, uint32_t seed);

// Releases the fonts opened while drawing signs.
void CloseSignFonts();

}  // namespace content
