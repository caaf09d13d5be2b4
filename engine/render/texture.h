#pragma once
// Textures the renderer samples: CPU pixels (RGBA8, or one coverage byte a
// pixel for masks such as glyph atlases) kept beside a lazily made GPU copy,
// so headless runs and builders make the same textures with no GL context;
// and render textures that cameras draw into.
//
// Pixel rows are stored bottom row first, as GL samples them: uv (0, 0) is the
// bottom-left pixel and v grows upwards. LoadPNG flips images into this order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

enum class TextureWrap {
  Repeat,  // uv outside 0..1 tiles
  Clamp,   // uv outside 0..1 takes the edge pixel
};

enum class TextureFilter {
  Point,      // nearest texel, no mipmaps sampled
  Bilinear,   // linear within one mip level
  Trilinear,  // linear within and between mip levels
};

// How a texture's pixels are stored.
enum class TextureFormat {
  RGBA8,   // four bytes a pixel: red, green, blue, alpha
  Alpha8,  // one byte a pixel: coverage or an alpha mask; reads and samples as
           // white with that alpha. Always linear data (`srgb` is false). The
           // overlay samples it; materials expect RGBA8.
};

// Bytes one pixel of `format` takes.
constexpr int BytesPerPixel(TextureFormat format) { return format == TextureFormat::Alpha8 ? 1 : 4; }

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

class Texture {
public:
  // A texture of w x h pixels; `rgba` (w * h pixels of `format`, bottom row
  // first) may be null for transparent black. `srgb`: the bytes are sRGB-encoded
  // colour (photos, albedo); false for data and masks (normal-like data).
  static TexturePtr Create(int width, int height, const uint8_t* rgba = nullptr, bool srgb = true,
                           std::string name = "Texture", TextureFormat format = TextureFormat::RGBA8);
  // The same from a pixel vector (moved in; its size must be w * h pixels of `format`).
  static TexturePtr FromPixels(int width, int height, std::vector<uint8_t> rgba, bool srgb = true,
                               std::string name = "Texture", TextureFormat format = TextureFormat::RGBA8);
  // Reads a PNG (or any format stb_image knows) or a WebP picture (the page's
  // copies of the pictures are lossless WebP), told apart by their first
  // bytes, not their names. Missing file or unreadable
  // header: one log line and nullptr. Only the header is read here: the file
  // is read and decoded the first time the pixels are needed (on upload,
  // mostly), so images that a scene never draws cost nothing but their path;
  // an image that fails then (changed or gone) gives one log line and opaque white.
  static TexturePtr LoadPNG(const std::string& path, bool srgb = true);
  // A shared 1 x 1 opaque white texture (what an untextured material samples).
  static TexturePtr White();

  Texture(int width, int height, bool srgb, std::string name, TextureFormat format = TextureFormat::RGBA8);
  // One texture is one GPU copy and one serial: never duplicated.
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  std::string name;                               // for logs and scene dumps
  bool srgb = true;                               // bytes are sRGB-encoded colour
  TextureWrap wrap = TextureWrap::Repeat;         // addressing outside 0..1
  TextureFilter filter = TextureFilter::Trilinear;  // minification / magnification
  bool mipmaps = true;                            // build a mip chain on upload
  float anisotropy = 8.0f;                        // max anisotropic samples (1: off)
  // Give the CPU pixels up once the texture is on the GPU (images read from
  // files, which nothing draws into: LoadPNG sets it). Afterwards GetPixel
  // reads transparent black and Update and SetPixel do nothing, with one log
  // line; SetPixels and Resize bring pixels back.
  bool releasePixelsAfterUpload = false;

  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  TextureFormat format() const { return format_; }  // fixed when made
  int bytesPerPixel() const { return BytesPerPixel(format_); }
  // The pixels in the texture's format, bottom row first, width * height *
  // bytesPerPixel() bytes.
  const std::vector<uint8_t>& pixels() const {
    if (!source_.empty()) Decode();
    return pixels_;
  }
  bool pixelsReleased() const { return released_; }
  // The colour at pixel (x, y) as 0..1 values (as stored, not linearised); an
  // Alpha8 pixel reads as white with its alpha.
  Color GetPixel(int x, int y) const;
  // Sets pixel (x, y); an Alpha8 texture keeps only the alpha.
  void SetPixel(int x, int y, Color c);
  // Replaces every pixel (w * h pixels of the format) and marks the whole
  // texture for upload.
  void SetPixels(const uint8_t* rgba);
  // Replaces the rectangle at (x, y) of w x h pixels (rows of w pixels of the
  // format, bottom first); only that rectangle is uploaded again (glyph
  // atlases grow this way). Rectangles outside the texture are clipped.
  void Update(int x, int y, int w, int h, const uint8_t* rgba);
  // Changes the size; pixels become transparent black.
  void Resize(int width, int height);
  // Call after changing sampling settings (wrap, filter, mipmaps, anisotropy)
  // of a texture that may already be on the GPU.
  void MarkChanged() { ++version_; dirtyAll_ = true; }

  // A process-unique serial, in the order textures were made: what puts
  // textures in order where the order shows (a static batch's chunks), as
  // their addresses, which the allocator chooses, must not.
  uint32_t id() const { return id_; }

  // --- renderer-owned state ---
  uint64_t version() const { return version_; }
  // The region changed since the last upload (x0, y0, x1, y1 exclusive); empty when none.
  struct Dirty { int x0 = 0, y0 = 0, x1 = 0, y1 = 0; bool all = false; };
  Dirty TakeDirty();
  void ReleasePixels();
  std::shared_ptr<void> gpu;  // GPU copy (opaque here)

private:
  uint32_t id_;
  int width_ = 0;
  int height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA8;
  size_t byteSize() const { return static_cast<size_t>(width_) * height_ * bytesPerPixel(); }
  void Decode() const;
  // Pixels are decoded lazily from the image file (LoadPNG): its path until then.
  mutable std::vector<uint8_t> pixels_;
  mutable std::string source_;
  uint64_t version_ = 1;
  bool dirtyAll_ = true;
  bool released_ = false;
  int dx0_ = 0, dy0_ = 0, dx1_ = 0, dy1_ = 0;
};

class RenderTexture;
using RenderTexturePtr = std::shared_ptr<RenderTexture>;

// A colour (RGBA8, holding sRGB-encoded output like the screen) plus optional
// depth target that cameras draw into and overlays and materials sample.
class RenderTexture {
public:
  static RenderTexturePtr Create(int width, int height, bool depth = true, std::string name = "RenderTexture");
  RenderTexture(int width, int height, bool depth, std::string name);

  std::string name;  // for logs
  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  bool hasDepth() const { return depth_; }
  // Changes the size (the GPU copy is remade on next use).
  void Resize(int width, int height);
  // Frees the GPU copy (colour and depth) for a picture no longer shown; the
  // next draw into it or use of it makes a new one, transparent black until
  // drawn, and ReadPixels fails until then.
  void Release();
  // Reads the colour back (RGBA8, bottom row first). False with no GL context or
  // before anything was drawn into it.
  bool ReadPixels(std::vector<uint8_t>& rgba) const;
  // How many times a camera has drawn into it.
  uint64_t drawCount() const { return drawCount_; }

  // --- renderer-owned state ---
  std::shared_ptr<void> gpu;  // framebuffer and attachments (opaque here)
  uint64_t sizeVersion() const { return sizeVersion_; }
  void NoteDrawn() { ++drawCount_; }

private:
  int width_ = 0;
  int height_ = 0;
  bool depth_ = true;
  uint64_t sizeVersion_ = 1;
  uint64_t drawCount_ = 0;
};

}  // namespace eng
