#pragma once
// Text in operating-system fonts, with drop-shadow and outline effects.
//
// A Font is a list of family names resolved through the system's font
// configuration: the first family that is installed is the primary face, the
// other listed families that exist follow it, and for any character none of
// them has, an installed font that has it is found and appended. Glyphs are
// rasterised on demand at the exact pixel size they are drawn at into a shared
// dynamic atlas, so text stays crisp at every canvas scale.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace eng {

// Bold uses the family's bold face, or emboldens the regular one. Italic styles
// draw upright: no slanted faces are looked up.
enum class FontStyle { Normal, Bold, Italic, BoldItalic };

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

enum class HorizontalWrapMode {
  Wrap,      // lines break at blanks to fit the width
  Overflow,  // lines run past the rectangle's sides
};

enum class VerticalWrapMode {
  Truncate,  // lines that do not fit the height entirely are left out
  Overflow,  // lines run past the rectangle's top and bottom
};

class Font;
using FontPtr = std::shared_ptr<Font>;

class Font {
public:
  // A font from the system's fonts trying `families` in order; `size` is the
  // default pixel size of texts that use it. Never null: with none of the
  // families installed it falls back to the system's default sans face (one
  // log line), and with no usable font at all it draws nothing.
  static FontPtr FromSystem(const std::vector<std::string>& families, int size = 32);
  // A font from a font file (tests, tools).
  static FontPtr FromFile(const std::string& path, int size = 32);

  ~Font();

  const std::vector<std::string>& requestedFamilies() const { return requested_; }
  int size() const { return size_; }  // default pixel size
  // The family of the primary face ("" when no font could be loaded).
  std::string familyName() const;
  // The files of the faces in use, primary first, fallbacks after (grows as
  // characters without a glyph are met).
  std::vector<std::string> facePaths() const;
  // True when some face in use (after fallback) has a glyph for the code point.
  bool HasGlyph(char32_t codePoint);

  // Implementation (engine/ui internals).
  struct Impl;
  Impl* impl() const { return impl_.get(); }

private:
  Font();
  std::vector<std::string> requested_;
  int size_ = 32;
  std::unique_ptr<Impl> impl_;
};

class Text : public Graphic {
public:
  Text();

  std::string text;                                        // UTF-8
  FontPtr font;                                            // nullptr: the default UI font
  int fontSize = 14;                                       // canvas units (pixels at scale 1)
  FontStyle fontStyle = FontStyle::Normal;                 // bold: the family's bold face, or emboldened
  TextAnchor alignment = TextAnchor::UpperLeft;            // where lines sit in the rectangle
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  float lineSpacing = 1.0f;                                // line advance as a factor of the font's

  // Width and height the text needs on one line per hard break, canvas units.
  Vec2 PreferredSize();

  // A shared default font: the system's sans face, pixel size 32.
  static FontPtr DefaultFont();

  // --- UI internals: the last layout, reused while nothing it depends on changes ---
  std::shared_ptr<void> layoutCache;
};

// A copy of a sibling graphic drawn beneath it, offset and tinted.
class Shadow : public Component {
public:
  Color effectColor{0.0f, 0.0f, 0.0f, 0.5f};  // the copy's colour
  Vec2 effectDistance{1.0f, -1.0f};           // offset, canvas units (x right, y up)
  bool useGraphicAlpha = true;                // multiply by the graphic's own alpha
};

// Four copies of a sibling graphic drawn beneath it, offset by (±x, ±y).
class Outline : public Shadow {};

}  // namespace eng
