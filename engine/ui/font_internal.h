#pragma once
// Internals of the UI's fonts: faces from the system, glyphs rasterised into
// shared atlas pages at exact pixel sizes, and the text layout that places
// them. FreeType and fontconfig stay inside font.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace eng::uifont {

// One rasterised glyph at one pixel size.
struct Glyph {
  TexturePtr page;            // atlas page holding it (nullptr for blank glyphs)
  int width = 0, height = 0;  // bitmap size, pixels
  int left = 0, top = 0;      // bitmap's left edge from the pen, top edge above the baseline, pixels
  float advance = 0.0f;       // pen advance, pixels
  Vec4 uv{0.0f};              // u0, v0 (bottom), u1, v1 (top) in the page
  uint32_t glyphIndex = 0;    // index in its face (for kerning)
};

// Vertical metrics of the primary face at a pixel size.
struct Metrics {
  float ascender = 0.0f;    // pixels above the baseline
  float descender = 0.0f;   // pixels below the baseline (positive)
  float lineHeight = 0.0f;  // baseline to baseline, pixels
};

// A glyph placed by the layout, in the text's own space (canvas units, the
// rectangle's pivot at the origin).
struct PlacedGlyph {
  TexturePtr page;
  Vec2 min{0.0f}, max{0.0f};  // lower-left and upper-right corners
  Vec4 uv{0.0f};              // u0, v0, u1, v1
};

// Lays `text` out in `rect` (own space). `pixelScale` is screen pixels per own
// unit; `screenOrigin` is where the own origin lands on screen, used to put
// glyphs on whole pixels when `snap` is set (no rotation).
// The result is the text's cached layout, valid until the text is laid out
// again with anything changed.
const std::vector<PlacedGlyph>& Layout(Text& text, const UiRect& rect, float pixelScale, Vec2 screenOrigin,
                                      bool snap);
// The size the text needs unwrapped, own units.
Vec2 Measure(Text& text, float pixelScale);

// The atlas pages made so far, and how many glyphs were rasterised.
int AtlasPageCount();
int RasterisedGlyphCount();
// The page textures (tests and the demo look at them).
std::vector<TexturePtr> AtlasPages();

}  // namespace eng::uifont
