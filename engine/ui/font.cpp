// System fonts through fontconfig, glyphs through FreeType, packed into shared
// atlas pages; and the line layout of Text. Where there is no fontconfig (the
// browser build) the fonts shipped with the game stand in for the system's.
#if __has_include(<fontconfig/fontconfig.h>)
#include <fontconfig/fontconfig.h>
#define TAVRO_FONTCONFIG 1
#else
#include <cstdlib>
#include <filesystem>
#define TAVRO_FONTCONFIG 0
#endif
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <strings.h>
#include <tuple>

#include "engine/core/log.h"
#include "engine/ui/font_internal.h"

namespace eng {

namespace {

constexpr int kPageSize = 1024;
// Tried in order by FromSystem once neither the requested families nor sans-serif has given a
// face.
constexpr const char* kLastResortFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// One open font file and face index. Library::faces owns it and nothing here erases an entry, so
// the raw Face pointers held by fonts, glyph keys and `bold` stay valid.
struct Face {
  FT_Face ft = nullptr;
  std::string path;
  std::string family;
  int index = 0;
  // FreeType keeps one current size per FT_Face, and all fonts and text sizes share the face, so
  // SetSize has to run before metrics, glyph loads or kerning are read.
  int pixelSize = 0;           // the size FreeType is set to now
  bool boldStyle = false;      // the face itself is bold
  // Tells "not looked up yet" from "looked up, none found", as `bold` is null in both cases.
  bool boldResolved = false;
  Face* bold = nullptr;        // the family's bold face; nullptr: embolden this one
};

// Glyphs are packed in shelves: left to right at penX on a row that starts at shelfY and is as
// tall as its tallest glyph so far (shelfH, blank border included). A finished shelf is not gone
// back to.
struct Page {
  TexturePtr texture;
  int shelfY = 0, shelfH = 0, penX = 0;
};

struct Library {
  FT_Library ft = nullptr;
  bool fcOk = false;
  // Keyed by path and face index. A null value records a file that failed, so it is not opened, or
  // warned about, a second time.
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces;
  std::vector<Page> pages;
  // Keyed by the face asked for, code point, pixel size and whether bold was asked. Map nodes do
  // not move when others are added, so the references GetGlyph hands out, which Shaped keeps as
  // pointers, outlive later insertions.
  std::map<std::tuple<Face*, char32_t, int, bool>, uifont::Glyph> glyphs;
  int rasterised = 0;
};

// The libraries start on the first call, and a failed start is not retried: with `ft` null,
// LoadFace refuses every file.
Library& Lib() {
  static Library lib;
  static bool init = false;
  if (!init) {
    init = true;
    if (FT_Init_FreeType(&lib.ft) != 0) {
      lib.ft = nullptr;
      Log::Error("[UI] FreeType could not start: no text will be drawn");
    }
#if TAVRO_FONTCONFIG
    lib.fcOk = FcInit() == FcTrue;
    if (!lib.fcOk) Log::Warning("[UI] fontconfig could not start: using built-in font paths");
#endif
  }
  return lib;
}

Face* LoadFace(const std::string& path, int index) {
  Library& lib = Lib();
  if (!lib.ft || path.empty()) return nullptr;
  auto key = std::make_pair(path, index);
  if (auto it = lib.faces.find(key); it != lib.faces.end()) return it->second.get();
  FT_Face ft = nullptr;
  if (FT_New_Face(lib.ft, path.c_str(), index, &ft) != 0 || !ft) {
    lib.faces[key] = nullptr;
    return nullptr;
  }
  // The probe below and all later character lookups read the selected charmap, so this comes
  // first.
  FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
  // A damaged or cut file can open and still draw nothing: its face must have
  // a name and draw the first character it maps.
  FT_UInt probe = 0;
  const FT_ULong first = FT_Get_First_Char(ft, &probe);
  // The order matters: the size must be set before a glyph is loaded, and the glyph loaded before
  // it is rendered; && stops at the first step that fails.
  const bool draws = ft->family_name && *ft->family_name && probe != 0 && FT_Set_Pixel_Sizes(ft, 0, 16) == 0 &&
                     FT_Load_Glyph(ft, FT_Get_Char_Index(ft, first), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0 &&
                     FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0;
  if (!draws) {
    Log::Warning("[UI] font file \"" + Log::Readable(path) + "\" cannot draw text (damaged or cut short); not used");
    FT_Done_Face(ft);
    lib.faces[key] = nullptr;
    return nullptr;
  }
  auto f = std::make_unique<Face>();
  f->ft = ft;
  f->path = path;
  f->index = index;
  f->family = ft->family_name ? ft->family_name : "";
  f->boldStyle = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  f->pixelSize = 16;  // set by the check above
  // Taken before the move, which leaves `f` empty.
  Face* raw = f.get();
  lib.faces[key] = std::move(f);
  return raw;
}

#if TAVRO_FONTCONFIG
// Fontconfig answers with its closest font even when the family is not installed, so the names in
// the answer have to be compared. A pattern may carry several family names, hence the walk until
// the lookup fails.
bool FamilyMatches(FcPattern* m, const std::string& name) {
  FcChar8* fam = nullptr;
  for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(fam), name.c_str()) == 0) return true;
  return false;
}

#endif

// These names are aliases that no face need carry as its own family name, so for them FromSystem
// accepts whatever family the match returns.
bool IsGeneric(const std::string& name) {
  return strcasecmp(name.c_str(), "sans-serif") == 0 || strcasecmp(name.c_str(), "sans") == 0 ||
         strcasecmp(name.c_str(), "serif") == 0 || strcasecmp(name.c_str(), "monospace") == 0;
}

#if !TAVRO_FONTCONFIG
// Every face in the shipped font folder ($TAVRO_FONTS, else /usr/share/fonts),
// in path order, read once.
const std::vector<Face*>& ShippedFaces() {
  static const std::vector<Face*> faces = [] {
    namespace fs = std::filesystem;
    // A variable that is set but empty counts as unset.
    const char* env = std::getenv("TAVRO_FONTS");
    fs::path root = env && *env ? fs::path(env) : fs::path("/usr/share/fonts");
    std::vector<std::string> paths;
    std::error_code ec;
    // The error_code forms do not throw: a missing or unreadable folder ends the walk, and the
    // paths found up to then are still used.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::string ext = it->path().extension().string();
      if (it->is_regular_file(ec) && (strcasecmp(ext.c_str(), ".ttf") == 0 || strcasecmp(ext.c_str(), ".otf") == 0))
        paths.push_back(it->path().string());
    }
    // Directory order is unspecified. Sorting makes the first match, and so the chosen face, the
    // same on every run over the same files.
    std::sort(paths.begin(), paths.end());
    std::vector<Face*> out;
    for (const std::string& p : paths)
      if (Face* f = LoadFace(p, 0)) out.push_back(f);
    if (out.empty()) Log::Warning("[UI] no fontconfig and no font files under " + root.string());
    else Log::Info("[UI] no fontconfig: " + std::to_string(out.size()) + " shipped font faces under " + root.string());
    return out;
  }();
  return faces;
}

// The shipped face of a family; any family's face when `acceptAnyFamily`
// (generic names), sans faces first.
Face* MatchFamily(const std::string& name, bool bold, bool acceptAnyFamily) {
  const auto& faces = ShippedFaces();
  for (Face* f : faces)
    if (f->boldStyle == bold && strcasecmp(f->family.c_str(), name.c_str()) == 0) return f;
  // The weight has to match as well, so a family with no bold face gives null here for bold, and
  // BoldOf then leaves the thickening to GetGlyph.
  if (!acceptAnyFamily) return nullptr;
  for (const char* family : {"DejaVu Sans", "Noto Sans"})
    for (Face* f : faces)
      if (f->boldStyle == bold && f->family == family) return f;
  for (Face* f : faces)
    if (f->boldStyle == bold) return f;
  return nullptr;
}

// A shipped face with a glyph for `cp`, regular faces first.
Face* FindFaceWithChar(char32_t cp) {
  // All regular faces are tried before any bold one. Null makes FaceFor remember the character as
  // missing.
  for (bool bold : {false, true})
    for (Face* f : ShippedFaces())
      if (f->boldStyle == bold && FT_Get_Char_Index(f->ft, cp) != 0) return f;
  return nullptr;
}
#else

// The installed face of a family (nullptr when the family is not installed).
Face* MatchFamily(const std::string& name, bool bold, bool acceptAnyFamily) {
  Library& lib = Lib();
  // Null here lets FromSystem go on to kLastResortFiles.
  if (!lib.fcOk) return nullptr;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
  // FcFontMatch expects both substitutions on the pattern first: the configured rules, then
  // defaults for whatever is still unset.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  Face* face = nullptr;
  if (m && (acceptAnyFamily || FamilyMatches(m, name))) {
    FcChar8* file = nullptr;
    int index = 0;
    int weight = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
    // A bold request can be answered with a regular file when the family has nothing heavier. The
    // weight floor turns that down: regular is 80, below demibold's 180. The file name belongs to
    // the pattern `m`, so it must be used before `m` is destroyed.
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && (!bold || weight >= FC_WEIGHT_DEMIBOLD))
      face = LoadFace(reinterpret_cast<const char*>(file), index);
  }
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return face;
}

// Any installed face with a glyph for `cp`, sans faces preferred.
Face* FindFaceWithChar(char32_t cp) {
  Library& lib = Lib();
  if (!lib.fcOk) return nullptr;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, cp);
  FcPatternAddCharSet(p, FC_CHARSET, cs);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r = FcResultNoMatch;
  // FcFalse keeps fonts whose characters are already covered by earlier ones, so the list is long
  // but ordered by closeness to the pattern.
  FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &r);
  Face* found = nullptr;
  for (int i = 0; set && i < set->nfont && !found; ++i) {
    FcCharSet* fcs = nullptr;
    // The requested charset only influences the order, so each candidate must still be asked for
    // the character.
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &fcs) != FcResultMatch || !FcCharSetHasChar(fcs, cp)) continue;
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    Face* f = LoadFace(reinterpret_cast<const char*>(file), index);
    // The opened face has the last word. If LoadFace refuses the file or the face lacks the
    // character, the loop moves on to the next candidate.
    if (f && FT_Get_Char_Index(f->ft, cp) != 0) found = f;
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(cs);
  FcPatternDestroy(p);
  return found;
}
#endif

// Skips the FreeType call when the size is already current. Every later size change has to pass
// through here, or pixelSize no longer tells the truth. A width of 0 means the same as the height.
void SetSize(Face* f, int px) {
  if (f->pixelSize == px) return;
  FT_Set_Pixel_Sizes(f->ft, 0, static_cast<FT_UInt>(px));
  f->pixelSize = px;
}

// Returns `f` itself when it is already bold, its family's bold face when there is one, else null,
// which tells GetGlyph to thicken the regular outline. The family lookup runs once per face.
Face* BoldOf(Face* f) {
  if (f->boldStyle) return f;
  if (!f->boldResolved) {
    f->boldResolved = true;
    Face* b = MatchFamily(f->family, true, false);
    f->bold = (b && b != f && b->boldStyle) ? b : nullptr;
  }
  return f->bold;
}

// Copies a coverage bitmap (rows top first) into an atlas page.
uifont::Glyph Pack(const FT_Bitmap& bm) {
  Library& lib = Lib();
  uifont::Glyph g;
  int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  g.width = w;
  g.height = h;
  // A blank such as a space takes no atlas room. It keeps a null page, and LayoutUncached skips it
  // while its advance still moves the pen.
  if (w == 0 || h == 0) return g;
  // With a one-texel border on both sides, 1022 texels is the largest side that fits a 1024 page.
  if (w + 2 > kPageSize || h + 2 > kPageSize) return uifont::Glyph{};  // too large to keep
  Page* page = lib.pages.empty() ? nullptr : &lib.pages.back();
  // Besides testing, this moves the page on to its next shelf when the current row is full: with
  // penX at 1000, a glyph 30 wide would need 1032 texels, so shelfY grows by shelfH and penX
  // returns to 0. Only the newest page is ever tried.
  auto fits = [&](Page& pg) {
    if (pg.penX + w + 2 > kPageSize) {  // next shelf
      pg.shelfY += pg.shelfH;
      pg.shelfH = 0;
      pg.penX = 0;
    }
    return pg.shelfY + h + 2 <= kPageSize;
  };
  if (!page || !fits(*page)) {
    Page np;
    np.texture = Texture::Create(kPageSize, kPageSize, nullptr, false, "GlyphAtlas", TextureFormat::Alpha8);
    np.texture->filter = TextureFilter::Bilinear;
    np.texture->mipmaps = false;
    np.texture->wrap = TextureWrap::Clamp;
    np.texture->anisotropy = 1.0f;
    np.texture->MarkChanged();
    lib.pages.push_back(np);
    // Taken again after push_back, which may have moved the vector's elements.
    page = &lib.pages.back();
  }
  int x = page->penX + 1, y = page->shelfY + 1;  // a blank texel around each glyph
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    // Rows are found by pitch, not width, since FreeType may pad them.
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
    uint8_t* dst = coverage.data() + static_cast<size_t>(h - 1 - row) * w;  // bottom row first
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // Monochrome bitmaps hold eight pixels a byte, highest bit first: column 10 is bit 5 of byte
      // 1. Each bit becomes coverage 0 or 255.
      for (int col = 0; col < w; ++col) dst[col] = ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255;
    } else {
      std::memcpy(dst, src, static_cast<size_t>(w));
    }
  }
  page->texture->Update(x, y, w, h, coverage.data());
  // The border is counted on both sides: a glyph 10 wide at penX 0 fills columns 1 to 10, penX
  // becomes 12 and the next glyph starts at 13, two blank columns away, so bilinear sampling does
  // not pick up its neighbour.
  page->penX += w + 2;
  page->shelfH = std::max(page->shelfH, h + 2);
  g.page = page->texture;
  float s = 1.0f / kPageSize;
  g.uv = Vec4(x * s, y * s, (x + w) * s, (y + h) * s);
  return g;
}

}  // namespace

// ---- Font ----

struct Font::Impl {
  std::vector<Face*> faces;  // primary, listed fallbacks, found fallbacks
  std::string family;
  std::set<char32_t> missing;  // code points no installed font has

  // Gives the index in `faces` of the face to draw `cp` with, or -1 when there is none at all. The
  // first face that has the character wins, so the families' order is their priority. A fallback
  // found on the system is appended, so later characters it covers need no new search and indices
  // already given out stay valid.
  int FaceFor(char32_t cp) {
    for (size_t i = 0; i < faces.size(); ++i)
      if (FT_Get_Char_Index(faces[i]->ft, cp) != 0) return static_cast<int>(i);
    // Control characters, the replacement character and known misses skip the slow system search
    // and go to the primary face.
    if (cp < 0x20 || cp == 0xFFFD || missing.count(cp)) return faces.empty() ? -1 : 0;
    Face* f = FindFaceWithChar(cp);
    if (!f) {
      missing.insert(cp);  // no installed font has it: the primary face's blank box, without asking again
      return faces.empty() ? -1 : 0;
    }
    if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
    return static_cast<int>(std::find(faces.begin(), faces.end(), f) - faces.begin());
  }

  uifont::Metrics GetMetrics(int px) {
    uifont::Metrics m;
    // With no face, layout still gets plausible proportions: at 20 px an ascender of 16, a
    // descender of 4 and a line height of 23.
    if (faces.empty()) {
      m.ascender = 0.8f * px;
      m.descender = 0.2f * px;
      m.lineHeight = 1.15f * px;
      return m;
    }
    Face* f = faces[0];
    SetSize(f, px);
    const FT_Size_Metrics& sm = f->ft->size->metrics;
    // FreeType's sizes are in 1/64 pixel, so 1216 is 19 px. Its descender is negative below the
    // baseline and is stored here as a positive depth.
    m.ascender = sm.ascender / 64.0f;
    m.descender = -sm.descender / 64.0f;
    m.lineHeight = sm.height / 64.0f;
    if (m.lineHeight <= 0.0f) m.lineHeight = m.ascender + m.descender;
    return m;
  }

  // Rasterises on the first request and serves the library-wide cache after that. A glyph that
  // fails to load is cached too, as an empty one, so it is not tried again.
  const uifont::Glyph& GetGlyph(int faceIndex, char32_t cp, int px, bool bold) {
    static const uifont::Glyph kNone{};
    if (faceIndex < 0 || faceIndex >= static_cast<int>(faces.size())) return kNone;
    Face* base = faces[faceIndex];
    Library& lib = Lib();
    auto key = std::make_tuple(base, cp, px, bold);
    if (auto it = lib.glyphs.find(key); it != lib.glyphs.end()) return it->second;
    Face* f = base;
    bool embolden = false;
    if (bold) {
      // The bold face may lack a character that the regular one has. That glyph is then thickened
      // from the regular outline.
      Face* b = BoldOf(base);
      if (b && FT_Get_Char_Index(b->ft, cp) != 0) f = b;
      else embolden = true;
    }
    SetSize(f, px);
    uifont::Glyph g;
    FT_UInt gi = FT_Get_Char_Index(f->ft, cp);
    if (FT_Load_Glyph(f->ft, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot slot = f->ft->glyph;
      // Must come before rendering, which turns the outline into a bitmap. It also widens the
      // advance, which is why slot->advance is read afterwards.
      if (embolden) FT_GlyphSlot_Embolden(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        // The slot's bitmap is overwritten by the next load on this face, so Pack copies it at
        // once. The bearings follow because Pack returns a new Glyph.
        g = Pack(slot->bitmap);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
      }
      g.advance = slot->advance.x / 64.0f;
      ++lib.rasterised;
    }
    g.glyphIndex = gi;
    return lib.glyphs.emplace(key, g).first->second;
  }

  // Takes glyph indices, not code points. Index 0 (no previous glyph, or a missing one) gives no
  // kerning. The result is in pixels: -64 units is -1.
  float Kerning(int faceIndex, uint32_t left, uint32_t right, int px) {
    if (faceIndex < 0 || faceIndex >= static_cast<int>(faces.size()) || !left || !right) return 0.0f;
    Face* f = faces[faceIndex];
    if (!FT_HAS_KERNING(f->ft)) return 0.0f;
    SetSize(f, px);
    FT_Vector k{};
    if (FT_Get_Kerning(f->ft, left, right, FT_KERNING_DEFAULT, &k) != 0) return 0.0f;
    return k.x / 64.0f;
  }
};

Font::Font() : impl_(std::make_unique<Impl>()) {}
Font::~Font() = default;

// Families are in order of preference: the first one found is the primary face, whose metrics set
// the line height, and the others are fallbacks. A size of zero or less becomes 32.
FontPtr Font::FromSystem(const std::vector<std::string>& families, int size) {
  FontPtr font(new Font());
  font->requested_ = families;
  font->size_ = size > 0 ? size : 32;
  Impl& im = *font->impl_;
  for (const std::string& name : families) {
    Face* f = MatchFamily(name, false, IsGeneric(name));
    // Two requested names can lead to the same face, which is listed once.
    if (f && std::find(im.faces.begin(), im.faces.end(), f) == im.faces.end()) im.faces.push_back(f);
  }
  if (im.faces.empty()) {
    Face* f = MatchFamily("sans-serif", false, true);
    for (const char* path : kLastResortFiles)
      if (!f) f = LoadFace(path, 0);
    std::string list;
    for (const std::string& n : families) list += (list.empty() ? "\"" : ", \"") + n + "\"";
    if (f) {
      im.faces.push_back(f);
      Log::Info("[UI] no installed font family among " + (list.empty() ? std::string("(none)") : list) +
                "; using " + f->family);
    } else {
      Log::Error("[UI] no usable font found: text will not be drawn");
    }
  }
  if (!im.faces.empty()) im.family = im.faces[0]->family;
  return font;
}

FontPtr Font::FromFile(const std::string& path, int size) {
  FontPtr font(new Font());
  font->size_ = size > 0 ? size : 32;
  if (Face* f = LoadFace(path, 0)) {
    font->impl_->faces.push_back(f);
    font->impl_->family = f->family;
  } else {
    Log::Warning("[UI] cannot read font file \"" + path + "\": using the system's sans face");
    // The half-made font is dropped and a system font of the same size returned, so the caller
    // gets a font object either way.
    return FromSystem({"sans-serif"}, size);
  }
  return font;
}

std::string Font::familyName() const { return impl_->family; }

std::vector<std::string> Font::facePaths() const {
  std::vector<std::string> out;
  for (Face* f : impl_->faces) out.push_back(f->path);
  return out;
}

// May search the system and add a fallback face. The second check is needed because FaceFor also
// returns 0 for characters that no face has.
bool Font::HasGlyph(char32_t cp) {
  int i = impl_->FaceFor(cp);
  return i >= 0 && FT_Get_Char_Index(impl_->faces[i]->ft, cp) != 0;
}

// ---- layout ----

namespace uifont {

int AtlasPageCount() { return static_cast<int>(Lib().pages.size()); }
int RasterisedGlyphCount() { return Lib().rasterised; }
std::vector<TexturePtr> AtlasPages() {
  std::vector<TexturePtr> out;
  for (auto& p : Lib().pages) out.push_back(p.texture);
  return out;
}

namespace {

// Turns UTF-8 into code points. A stray or cut-off byte gives U+FFFD and moves on by one byte, so
// decoding picks up again at the next character.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    // Checks the length before reading, so a sequence cut off by the end of the string is not read
    // past.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      // For example C3 A9: (3 << 6) | 0x29 = 0xE9, which is é.
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

struct Shaped {
  char32_t cp;
  int face;
  // Points into the library's glyph cache or at GetGlyph's static empty glyph; not owned.
  const Glyph* glyph;
  float x;  // pen position from the line start, pixels
};

struct Line {
  std::vector<Shaped> glyphs;
  float width = 0.0f;
};

struct Prepared {
  std::vector<Line> lines;
  Metrics metrics;
  int px = 0;
};

// Shapes the text in whole-font pixel sizes and breaks it into lines greedily. wrapWidth is in
// pixels; 0 or less breaks only at newlines. There is always at least one line, even for empty
// text.
Prepared Prepare(Text& text, float pixelScale, float wrapWidth) {
  Prepared out;
  FontPtr font = text.font ? text.font : Text::DefaultFont();
  Font::Impl& im = *font->impl();
  int px = std::max(1, static_cast<int>(std::lround(text.fontSize * pixelScale)));
  out.px = px;
  out.metrics = im.GetMetrics(px);
  bool bold = text.fontStyle == FontStyle::Bold || text.fontStyle == FontStyle::BoldItalic;
  std::u32string s = Decode(text.text);

  Line line;
  float pen = 0.0f;
  uint32_t prevGlyph = 0;
  int prevFace = -1;
  // -1 means the line has no place to break, so a single word wider than wrapWidth runs over the
  // edge.
  int lastSpace = -1;  // index in line.glyphs of the last blank
  auto finish = [&]() {
    line.width = 0.0f;
    // Blanks do not count towards the width, so trailing ones do not shift centred or
    // right-aligned lines.
    for (auto& g : line.glyphs)
      if (g.cp != U' ') line.width = std::max(line.width, g.x + g.glyph->advance);
    out.lines.push_back(std::move(line));
    line = Line{};
    pen = 0.0f;
    prevGlyph = 0;
    prevFace = -1;
    lastSpace = -1;
  };
  for (char32_t cp : s) {
    // Dropping the carriage return makes a CR LF pair one line break.
    if (cp == U'\r') continue;
    if (cp == U'\n') {
      finish();
      continue;
    }
    if (cp == U'\t') cp = U' ';
    int face = im.FaceFor(cp);
    const Glyph& g = im.GetGlyph(face, cp, px, bold);
    // Glyph indices mean something only within one face, so pairs across two faces are not kerned.
    if (face == prevFace) pen += im.Kerning(face, prevGlyph, g.glyphIndex, px);
    // Half a pixel of tolerance absorbs rounding: with a width of 100, a glyph ending at 100.4
    // stays and one ending at 100.6 wraps. Blanks never cause a break; they may hang over the
    // edge.
    if (wrapWidth > 0.0f && cp != U' ' && pen + g.advance > wrapWidth + 0.5f && lastSpace >= 0) {
      // Break at the last blank; the word after it starts the next line.
      std::vector<Shaped> rest(line.glyphs.begin() + lastSpace + 1, line.glyphs.end());
      // Cuts the line before the blank, which is dropped. With "ab cd" and lastSpace 2, "cd" is
      // already copied to `rest` and "ab" stays. The copy must precede this, and finish() must run
      // before `rest` is put into the new line.
      line.glyphs.resize(static_cast<size_t>(lastSpace));
      finish();
      // Moves the carried word to the line start, keeping its inner spacing: pens at 30 and 40
      // become 0 and 10.
      float shift = rest.empty() ? 0.0f : rest.front().x;
      for (auto& r : rest) {
        r.x -= shift;
        line.glyphs.push_back(r);
      }
      pen = rest.empty() ? 0.0f : rest.back().x + rest.back().glyph->advance;
      prevFace = rest.empty() ? -1 : rest.back().face;
      prevGlyph = rest.empty() ? 0 : rest.back().glyph->glyphIndex;
      // The pen was just rebuilt from the carried glyphs, so the kerning added before the break is
      // gone and is applied again.
      if (face == prevFace) pen += im.Kerning(face, prevGlyph, g.glyphIndex, px);
    }
    if (cp == U' ') lastSpace = static_cast<int>(line.glyphs.size());
    line.glyphs.push_back(Shaped{cp, face, &g, pen});
    pen += g.advance;
    prevGlyph = g.glyphIndex;
    prevFace = face;
  }
  finish();
  return out;
}

// The first line takes ascender plus descender and each further one a spaced line height: 16 + 4
// and two more lines of 23 at spacing 1 give 66.
float BlockHeight(const Prepared& p, size_t lines, float spacing) {
  if (lines == 0) return 0.0f;
  return p.metrics.ascender + p.metrics.descender + static_cast<float>(lines - 1) * p.metrics.lineHeight * spacing;
}

}  // namespace

// The natural size with no wrapping. It shapes at the real pixel size, then divides by the scale,
// so the result is in canvas units yet matches the glyphs as drawn.
Vec2 Measure(Text& text, float pixelScale) {
  if (pixelScale <= 0.0f) pixelScale = 1.0f;
  Prepared p = Prepare(text, pixelScale, 0.0f);
  float w = 0.0f;
  for (auto& l : p.lines) w = std::max(w, l.width);
  return Vec2(w, BlockHeight(p, p.lines.size(), text.lineSpacing)) / pixelScale;
}

namespace {
// Everything a layout depends on, compared to reuse the previous one.
struct LayoutCache {
  // Each input that changes the result of LayoutUncached needs a field here, a comparison in
  // Layout and a copy into `fresh`; one left out would let a stale layout be reused.
  std::string text;
  const Font* font = nullptr;
  int fontSize = 0;
  FontStyle style = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode h = HorizontalWrapMode::Wrap;
  VerticalWrapMode v = VerticalWrapMode::Truncate;
  float lineSpacing = 1.0f;
  Vec2 rectMin{0.0f}, rectSize{0.0f};
  float scale = 0.0f;
  bool snap = false;
  Vec2 fraction{0.0f};  // the screen origin's fractional pixel (what snapping depends on)
  std::vector<PlacedGlyph> glyphs;
};

std::vector<PlacedGlyph> LayoutUncached(Text& text, const UiRect& rect, float pixelScale, Vec2 screenOrigin, bool snap);
}  // namespace

const std::vector<PlacedGlyph>& Layout(Text& text, const UiRect& rect, float pixelScale, Vec2 screenOrigin,
                                      bool snap) {
  const Font* font = (text.font ? text.font : Text::DefaultFont()).get();
  // Only the fractional part affects rounding, so moving a text by whole pixels, say from 100.25
  // to 340.25, keeps its cached layout. Without snapping the origin plays no part and is zeroed.
  const Vec2 fraction = snap ? screenOrigin - glm::floor(screenOrigin) : Vec2(0.0f);
  // The previous layout is compared field by field where it lies, so an
  // unchanged text costs no copy of its string or glyphs.
  LayoutCache* cached = static_cast<LayoutCache*>(text.layoutCache.get());
  if (cached && cached->text == text.text && cached->font == font && cached->fontSize == text.fontSize &&
      cached->style == text.fontStyle && cached->alignment == text.alignment &&
      cached->h == text.horizontalOverflow && cached->v == text.verticalOverflow &&
      cached->lineSpacing == text.lineSpacing && cached->rectMin == rect.min && cached->rectSize == rect.size &&
      cached->scale == pixelScale && cached->snap == snap && cached->fraction == fraction)
    return cached->glyphs;
  auto fresh = std::make_shared<LayoutCache>();
  fresh->text = text.text;
  fresh->font = font;
  fresh->fontSize = text.fontSize;
  fresh->style = text.fontStyle;
  fresh->alignment = text.alignment;
  fresh->h = text.horizontalOverflow;
  fresh->v = text.verticalOverflow;
  fresh->lineSpacing = text.lineSpacing;
  fresh->rectMin = rect.min;
  fresh->rectSize = rect.size;
  fresh->scale = pixelScale;
  fresh->snap = snap;
  fresh->fraction = fraction;
  fresh->glyphs = LayoutUncached(text, rect, pixelScale, fraction, snap);
  // The returned reference lives in this cache, which holds only the latest layout: it is good
  // until the text is laid out again with other inputs.
  text.layoutCache = fresh;
  return fresh->glyphs;
}

namespace {
std::vector<PlacedGlyph> LayoutUncached(Text& text, const UiRect& rect, float pixelScale, Vec2 screenOrigin, bool snap) {
  std::vector<PlacedGlyph> out;
  if (text.text.empty() || pixelScale <= 0.0f) return out;
  float k = pixelScale;
  // Works in pixels from here on, y upwards. Min and max put the edges in order even for a
  // rectangle of negative size.
  float x0 = std::min(rect.min.x, rect.max().x) * k, x1 = std::max(rect.min.x, rect.max().x) * k;
  float y0 = std::min(rect.min.y, rect.max().y) * k, y1 = std::max(rect.min.y, rect.max().y) * k;
  // Kept at 1 or more, as 0 would tell Prepare not to wrap.
  float wrap = text.horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(x1 - x0, 1.0f) : 0.0f;
  Prepared p = Prepare(text, k, wrap);
  float lh = p.metrics.lineHeight * text.lineSpacing;

  size_t count = p.lines.size();
  // Whole lines are dropped from the end: at 20 px with a line height of 23, three lines need 66,
  // too much for a height of 60, so two are kept, needing 43.
  if (text.verticalOverflow == VerticalWrapMode::Truncate) {
    // A line fits when its em square does (accents and descenders may poke out).
    auto needed = [&](size_t n) { return static_cast<float>(n - 1) * lh + static_cast<float>(p.px); };
    while (count > 0 && needed(count) > (y1 - y0) + 0.5f) --count;
  }
  float block = BlockHeight(p, count, text.lineSpacing);
  int a = static_cast<int>(text.alignment);
  // Relies on TextAnchor listing its values row by row, left to right: 5 is middle right.
  int row = a / 3, col = a % 3;  // row 0 upper, 1 middle, 2 lower; col 0 left, 1 centre, 2 right
  // The top edge of the block, measured over the kept lines only. For a rectangle from 0 to 100
  // and a block of 66 it is 100, 83 or 66.
  float top = row == 0 ? y1 : (row == 1 ? (y0 + y1) * 0.5f + block * 0.5f : y0 + block);

  for (size_t li = 0; li < count; ++li) {
    const Line& line = p.lines[li];
    float baseline = top - p.metrics.ascender - static_cast<float>(li) * lh;
    float start = col == 0 ? x0 : (col == 1 ? (x0 + x1) * 0.5f - line.width * 0.5f : x1 - line.width);
    if (snap) {
      // Whole screen pixels for the pen and the baseline keep glyphs crisp.
      start = std::round(screenOrigin.x + start) - screenOrigin.x;
      baseline = std::round(screenOrigin.y + baseline) - screenOrigin.y;
    }
    for (const Shaped& s : line.glyphs) {
      const Glyph& g = *s.glyph;
      if (!g.page || g.width == 0) continue;
      // The pen offset is rounded on its own, after the line start, and `left` is a whole number,
      // so each bitmap lands on whole screen pixels.
      float gx = start + (snap ? std::round(s.x) : s.x) + static_cast<float>(g.left);
      float gy = baseline + static_cast<float>(g.top);
      PlacedGlyph pg;
      pg.page = g.page;
      // `top` is the distance from the baseline up to the bitmap's upper edge, so the lower edge
      // is one height below. Dividing by k returns to canvas units.
      pg.min = Vec2(gx, gy - static_cast<float>(g.height)) / k;
      pg.max = Vec2(gx + static_cast<float>(g.width), gy) / k;
      pg.uv = g.uv;
      out.push_back(pg);
    }
  }
  return out;
}
}  // namespace

}  // namespace uifont
}  // namespace eng
