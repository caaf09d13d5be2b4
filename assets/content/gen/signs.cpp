/*
 * Turns a JSON description of a sign into a finished image, painting in layers where each pass
 * covers the one before: background, decorations, text, then dust. A text line goes from font
 * lookup through shaping and rasterising to a coverage mask, which is shrunk until it fits its box
 * and then blended in. Opened fonts stay cached per thread, so CloseSignFonts releases just those
 * of the thread that calls it. The seed feeds all the noise, with small offsets that keep the
 * layers from repeating one another.
 */
#include "signs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

namespace content {
namespace {

using json = nlohmann::json;

// A plain pair of handles with no destructor: copies share them, and CloseSignFonts does the
// freeing. Both stay null for a pattern that gave no font.
struct Font {
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
};

// Each drawing thread has its own FreeType library and faces (FreeType objects
// are not shared between threads); fontconfig look-ups are serialised.
thread_local FT_Library g_ft = nullptr;
// Keyed by the full pattern, style included. Map nodes don't move on insertion, so pointers from
// GetFont hold until the map is cleared.
thread_local std::map<std::string, Font> g_fonts;
std::mutex g_fontconfig;

// The font file fontconfig picks for a pattern such as "Noto Sans:bold".
bool FindFontFile(const std::string& pattern, std::string& file, int& index) {
  std::lock_guard<std::mutex> lock(g_fontconfig);
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!pat) return false;
  // FcFontMatch expects a pattern that has been through both substitutions; they apply the
  // configured aliases and fill in unset properties.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (ok) {
    // The path belongs to the match, so it is copied before the match is destroyed.
    file = reinterpret_cast<const char*>(path);
    // A collection file holds several faces and the index picks one; without an index the first is
    // used.
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

// Failures are cached as well, so a missing font is searched for and reported once per thread and
// pattern.
Font* GetFont(const std::string& pattern) {
  auto it = g_fonts.find(pattern);
  if (it != g_fonts.end()) return it->second.face ? &it->second : nullptr;
  Font f;
  if (!g_ft) FT_Init_FreeType(&g_ft);
  std::string file;
  int index = 0;
  if (g_ft && FindFontFile(pattern, file, index) && FT_New_Face(g_ft, file.c_str(), index, &f.face) == 0) {
    // The HarfBuzz font takes its own reference to the face, so both handles need releasing later.
    f.hb = hb_ft_font_create_referenced(f.face);
  } else {
    std::fprintf(stderr, "[content] no font for \"%s\"\n", pattern.c_str());
    f.face = nullptr;
  }
  g_fonts[pattern] = f;
  return f.face ? &g_fonts[pattern] : nullptr;
}

// A line of text rasterised to coverage, tightly cropped to its ink.
struct Coverage {
  int w = 0, h = 0;
  std::vector<float> a;
};

// Works on a canvas larger than the text and crops afterwards, since the ink can reach outside the
// advance box. The size lives in the cached face, hence it is set on each call.
Coverage Rasterise(Font& font, const std::string& text, int pixelSize) {
  FT_Set_Pixel_Sizes(font.face, 0, pixelSize);
  // Tells HarfBuzz that the face was resized; otherwise it could shape with advances of the
  // previous size.
  hb_ft_font_changed(font.hb);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.c_str(), -1, 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font.hb, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  // A generous canvas: the advance sum plus a margin on each side.
  long advance = 0;
  for (unsigned i = 0; i < n; ++i) advance += pos[i].x_advance;
  int margin = pixelSize;
  // Positions are in 1/64 pixel. At size 100 an advance sum of 25600 is 400 pixels, giving a
  // canvas of 600 by 300 with the baseline at row 200, which leaves room for marks above and
  // below.
  int cw = int(advance / 64) + 2 * margin, ch = pixelSize * 3;
  std::vector<float> canvas(size_t(cw) * ch, 0.0f);
  int baseline = pixelSize * 2;
  long penX = long(margin) * 64, penY = 0;
  for (unsigned i = 0; i < n; ++i) {
    // After shaping this field holds a glyph index, not a character; 0 is the font's missing-glyph
    // shape, which is still drawn.
    if (info[i].codepoint == 0)
      std::fprintf(stderr, "[content] a character of \"%s\" is missing from its font\n", text.c_str());
    if (FT_Load_Glyph(font.face, info[i].codepoint, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot g = font.face->glyph;
      int gx = int((penX + pos[i].x_offset) / 64) + g->bitmap_left;
      // Font offsets point up and canvas rows run down, so they are subtracted.
      int gy = baseline - int((penY + pos[i].y_offset) / 64) - g->bitmap_top;
      for (unsigned r = 0; r < g->bitmap.rows; ++r)
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
          int x = gx + int(c), y = gy + int(r);
          if (x < 0 || y < 0 || x >= cw || y >= ch) continue;
          float v = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0f;
          float& d = canvas[size_t(y) * cw + x];
          // Taking the maximum keeps coverage within 1 where neighbouring glyphs overlap, as
          // joined letters do.
          d = std::max(d, v);
        }
    }
    penX += pos[i].x_advance;
    penY += pos[i].y_advance;
  }
  hb_buffer_destroy(buf);
  // The box starts inside out; if no pixel passes the threshold, x1 stays -1 and the empty result
  // has w = 0.
  int x0 = cw, y0 = ch, x1 = -1, y1 = -1;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      if (canvas[size_t(y) * cw + x] > 0.02f) {
        x0 = std::min(x0, x); x1 = std::max(x1, x);
        y0 = std::min(y0, y); y1 = std::max(y1, y);
      }
  Coverage out;
  if (x1 < 0) return out;
  out.w = x1 - x0 + 1;
  out.h = y1 - y0 + 1;
  out.a.resize(size_t(out.w) * out.h);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) out.a[size_t(y) * out.w + x] = canvas[size_t(y + y0) * cw + x + x0];
  return out;
}

// Parts outside the image are skipped, so offsets may be negative. Alpha only grows, which keeps
// an opaque sign opaque.
void Blend(Image& img, const Coverage& cov, int ox, int oy, vec3 colour, float opacity) {
  for (int y = 0; y < cov.h; ++y)
    for (int x = 0; x < cov.w; ++x) {
      int px = ox + x, py = oy + y;
      if (px < 0 || py < 0 || px >= img.w || py >= img.h) continue;
      float a = cov.a[size_t(y) * cov.w + x] * opacity;
      vec4& o = img.px[size_t(py) * img.w + px];
      o = vec4(vec3(o) + (colour - vec3(o)) * a, std::max(o.a, a));
    }
}

// Fits a line of text into the box (x, y, w, h in pixels, y down), centred or
// left-aligned, with an optional drop shadow; returns false if nothing drew.
bool DrawLine(Image& img, const std::string& fontName, const std::string& text, float bx, float by, float bw,
              float bh, vec3 colour, vec3 shadow, float shadowPx, bool left) {
  Font* font = GetFont(fontName);
  if (!font || text.empty()) return false;
  int size = std::max(6, int(bh * 1.05f));
  Coverage cov = Rasterise(*font, text, size);
  // Each try rescales by the tighter side: ink of 500 by 50 in a box of 400 by 60 gives 0.8 * 0.98
  // = 0.784, so size 63 becomes 49. Size 6 is the floor, so text may still overrun a tiny box.
  for (int tries = 0; tries < 4 && cov.w > 0 && (cov.w > bw || cov.h > bh); ++tries) {
    float k = std::min(bw / cov.w, bh / cov.h) * 0.98f;
    size = std::max(6, int(size * k));
    cov = Rasterise(*font, text, size);
  }
  if (cov.w == 0) return false;
  int ox = left ? int(bx) : int(bx + (bw - cov.w) * 0.5f);
  int oy = int(by + (bh - cov.h) * 0.5f);
  // The shadow goes first so that the text covers it. Its offset is cut to whole pixels: 2.3
  // becomes 2.
  if (shadowPx > 0) Blend(img, cov, ox + int(shadowPx), oy + int(shadowPx), shadow, 0.6f);
  Blend(img, cov, ox, oy, colour, 1.0f);
  return true;
}

vec3 C(const json& j, const char* key, const char* def) {
  return Hex(j.contains(key) ? j[key].get<std::string>() : std::string(def));
}

// The right and bottom limits are exclusive, and the rectangle is clipped to the image.
void FillRect(Image& img, int x0, int y0, int x1, int y1, vec3 c) {
  for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); ++x) img.px[size_t(y) * img.w + x] = vec4(c, 1);
}

// A right- or left-pointing arrow for direction signs, in a box.
void Arrow(Image& img, float cx, float cy, float len, float thick, int dir, vec3 c) {
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      // Multiplying by dir mirrors the arrow, so dir must be 1 or -1. The shaft runs a little way
      // into the head, leaving no gap between them.
      float dx = (x + 0.5f - cx) * dir, dy = std::fabs(y + 0.5f - cy);
      bool shaft = dx > -len * 0.5f && dx < len * 0.15f && dy < thick * 0.5f;
      bool head = dx >= len * 0.05f && dx < len * 0.5f && dy < (len * 0.5f - dx) * 0.9f;
      if (shaft || head) img.at(x, y) = vec4(c, 1);
    }
}

}  // namespace

Image MakeSign(const json& s, uint32_t seed) {
  int w = s.value("width", 768), h = s.value("height", 192);
  std::string style = s.value("style", "flex");
  vec3 bg = C(s, "bg", "#c8102e"), fg = C(s, "fg", "#ffffff"), accent = C(s, "accent", "#ffd200");
  vec3 shadow = C(s, "shadow", "#000000");
  Image img(w, h, vec4(bg, 1));
  // Taken from the height for all four sides, so the frame is equally thick: 11.52 pixels at the
  // default size.
  float border = float(h) * s.value("border", 0.06f);

  // Backgrounds.
  if (style == "flex" || style == "painted" || style == "board" || style == "highway") {
    img.Each([&](vec4& o, float u, float v, int x, int y) {
      vec3 c = bg;
      if (style == "flex") c *= 0.92f + 0.16f * (1.0f - v);  // printed gradient
      float fade = Fbm(u, v, 3, 4, seed);
      c = Mix(c, vec3(0.9f, 0.88f, 0.82f), (style == "painted" ? 0.22f : 0.1f) * Smooth(0.45f, 0.8f, fade));
      if (style == "painted") c *= 0.93f + 0.1f * ValueNoise(u, v, 3, 40, seed + 1);  // brush strokes
      bool edge = x < border || y < border || x >= w - border || y >= h - border;
      if (edge && style != "board") c = accent;
      if (style == "board" || style == "highway") {
        bool line = (x >= border && x < border * 1.6f) || (y >= border && y < border * 1.6f) ||
                    (x < w - border && x >= w - border * 1.6f) || (y < h - border && y >= h - border * 1.6f);
        if (line) c = fg;
        // Comes after the inner line because that test also matches pixels in the outer frame,
        // which must win there.
        if (edge) c = bg * 0.7f;
      }
      c *= 1.0f + (Hash01(x, y, seed) - 0.5f) * 0.04f;
      o = vec4(glm::clamp(c, vec3(0), vec3(1)), 1);
    });
  } else if (style == "notice") {  // a paper notice on a board, typed lines
    img.Each([&](vec4& o, float u, float v, int x, int y) {
      vec3 c = bg * (0.92f + 0.08f * Fbm(u, v, 3, 3, seed));
      if (x < border || y < border || x >= w - border || y >= h - border) c = accent;
      o = vec4(c, 1);
    });
  } else if (style == "mural") {  // painted straight onto the wall, with a band
    img.Each([&](vec4& o, float u, float v, int x, int y) {
      vec3 c = bg * (0.9f + 0.12f * Fbm(u, v, 4, 4, seed));
      if (v < 0.16f) c = accent * (0.9f + 0.1f * Fbm(u, v, 8, 2, seed + 1));
      c *= 1.0f + (Hash01(x, y, seed) - 0.5f) * 0.05f;
      o = vec4(c, 1);
    });
  }

  // Decorations.
  if (s.contains("stripe")) {  // a coloured band behind the second line
    auto st = s["stripe"];
    FillRect(img, int(border), int(h * st.value("from", 0.62f)), int(w - border), int(h * st.value("to", 0.9f)),
             Hex(st.value("color", "#ffffff")));
  }
  if (s.contains("arrow")) {
    int dir = s["arrow"].get<int>();
    Arrow(img, dir > 0 ? w * 0.86f : w * 0.14f, h * 0.5f, h * 0.5f, h * 0.14f, dir, fg);
  }
  if (s.contains("cross")) {  // the green cross of a chemist
    float cx = w * 0.08f, cy = h * 0.5f, a = h * 0.32f, t = h * 0.11f;
    vec3 cc = Hex(s["cross"].get<std::string>());
    FillRect(img, int(cx - a / 2), int(cy - t / 2), int(cx + a / 2), int(cy + t / 2), cc);
    FillRect(img, int(cx - t / 2), int(cy - a / 2), int(cx + t / 2), int(cy + a / 2), cc);
  }

  // Text lines: each has a box as fractions of the sign (x, y, w, h; y down).
  for (const json& line : s.value("lines", json::array())) {
    std::vector<float> box = line.value("box", std::vector<float>{0.05f, 0.1f, 0.9f, 0.5f});
    if (box.size() != 4) continue;
    vec3 col = line.contains("color") ? Hex(line["color"].get<std::string>()) : fg;
    // On a line "shadow" is an offset as a fraction of the height; on the sign the same key is a
    // colour, and the shared offset is "textShadow".
    float sh = line.value("shadow", s.value("textShadow", 0.012f)) * h;
    DrawLine(img, line.value("font", std::string("Noto Sans:bold")), line.value("text", std::string()), box[0] * w,
             box[1] * h, box[2] * w, box[3] * h, col, shadow, sh, line.value("left", false));
  }

  // Weathering over everything: dust at the bottom edge and a little fading.
  float dust = s.value("dust", 0.25f);
  img.Each([&](vec4& o, float u, float v, int, int) {
    // The limits run from high to low, so dust is strongest at v = 0 and gone from 0.35 upwards.
    float d = dust * Smooth(0.35f, 0.0f, v) * Fbm(u, v, 6, 3, seed + 5);
    o = vec4(Mix(vec3(o), Hex("#a89878"), d), o.a);
  });
  return img;
}

void CloseSignFonts() {
  for (auto& [name, f] : g_fonts) {
    // The HarfBuzz font goes before its face, and the faces before the library that owns them.
    if (f.hb) hb_font_destroy(f.hb);
    if (f.face) FT_Done_Face(f.face);
  }
  g_fonts.clear();
  if (g_ft) FT_Done_FreeType(g_ft);
  g_ft = nullptr;
}

}  // namespace content
