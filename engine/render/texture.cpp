#include "engine/render/texture.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace eng {
namespace {
std::atomic<uint32_t> g_nextTextureId{1};
}

Texture::Texture(int width, int height, bool srgb, std::string name, TextureFormat format)
    : name(std::move(name)), srgb(srgb && format == TextureFormat::RGBA8), id_(g_nextTextureId++),
      width_(std::max(width, 1)), height_(std::max(height, 1)), format_(format), pixels_(byteSize(), 0) {}

TexturePtr Texture::Create(int width, int height, const uint8_t* rgba, bool srgb, std::string name,
                           TextureFormat format) {
  auto t = std::make_shared<Texture>(width, height, srgb, std::move(name), format);
  // A size below 1 is raised to 1, so the caller's buffer may not hold even that one pixel; it is
  // then left unread.
  if (rgba && width > 0 && height > 0) t->SetPixels(rgba);
  return t;
}

TexturePtr Texture::FromPixels(int width, int height, std::vector<uint8_t> rgba, bool srgb, std::string name,
                               TextureFormat format) {
  auto t = std::make_shared<Texture>(width, height, srgb, std::move(name), format);
  if (rgba.size() == t->pixels_.size()) t->pixels_ = std::move(rgba);
  else Log::Warning("[Render] texture " + t->name + ": pixel data of the wrong size, left blank");
  return t;
}

namespace {
// The longest side of an image file we decode: what every GLES 3.0 device
// takes, and well above anything the content generators make (768). A small
// file can claim a huge picture (a 1 MB PNG of 16384 x 16384 decodes to 1 GiB).
constexpr uint32_t kMaxImageSide = 2048;

// The first bytes of an image file, read once for all the header checks.
struct Head {
  unsigned char bytes[64] = {};
  size_t size = 0;  // how many the file had, at most 64
};
Head ReadHead(const std::string& path) {
  Head head;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.bytes), sizeof head.bytes);
  head.size = static_cast<size_t>(in.gcount());
  return head;
}

// The size a PNG file's header claims, whatever the decoder would make of it
// (stb reports sizes it will not decode as "unknown image type"). False when
// the file does not start as a PNG.
bool PngClaims(const Head& head, uint32_t& w, uint32_t& h) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (head.size < 24 || std::memcmp(head.bytes, kSignature, 8) != 0 || std::memcmp(head.bytes + 12, "IHDR", 4) != 0)
    return false;
  auto be32 = [](const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  };
  w = be32(head.bytes + 16);
  h = be32(head.bytes + 20);
  return true;
}

// The whole file, or false when it cannot be read.
bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A WebP file ("RIFF", size, "WEBP"): the size its header gives. False when
// the file is not one or its header does not read.
bool WebPClaims(const Head& head, int& w, int& h) {
  if (head.size < 12 || std::memcmp(head.bytes, "RIFF", 4) != 0 || std::memcmp(head.bytes + 8, "WEBP", 4) != 0)
    return false;
  return WebPGetInfo(head.bytes, head.size, &w, &h) && w > 0 && h > 0;
}

// Decodes a WebP file of w x h pixels into `rgba` (w * h * 4 bytes), bottom
// row first. An empty string when it worked, else why not.
std::string DecodeWebP(const std::string& path, int w, int h, std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> file;
  if (!ReadAll(path, file)) return "it cannot be read";
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return "the WebP decoder does not start";
  if (WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK) return "not a WebP picture";
  if (config.input.width != w || config.input.height != h) return "its size changed";
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rgba.data();
  config.output.u.RGBA.stride = w * 4;
  config.output.u.RGBA.size = rgba.size();
  config.options.flip = 1;  // bottom row first, as the textures keep them
  const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status == VP8_STATUS_OK ? "" : "the WebP data is broken (status " + std::to_string(status) + ")";
}
}  // namespace

TexturePtr Texture::LoadPNG(const std::string& path, bool srgb) {
  if (std::string why = Files::NotRegular(path); !why.empty()) {
    Log::Warning("[Render] cannot read image " + path + ": " + why);
    return nullptr;
  }
  const Head head = ReadHead(path);
  uint32_t cw = 0, ch = 0;
  const bool png = PngClaims(head, cw, ch);
  if (png && (cw > kMaxImageSide || ch > kMaxImageSide)) {
    Log::Warning("[Render] image " + path + " is " + std::to_string(cw) + " x " + std::to_string(ch) +
                 " pixels, too large (at most " + std::to_string(kMaxImageSide) + " a side): drawn white");
    const uint8_t white[4] = {255, 255, 255, 255};
    return Create(1, 1, white, srgb, path);
  }
  // Only the header is read now; the file is read again and decoded when the
  // pixels are first needed.
  // A PNG's size stands in its first chunk, which the head holds; any
  // other kind is asked of the whole file.
  int w = 0, h = 0, n = 0;
  auto stbInfo = [&] {
    return (png && stbi_info_from_memory(head.bytes, static_cast<int>(head.size), &w, &h, &n)) ||
           stbi_info(path.c_str(), &w, &h, &n);
  };
  if (!WebPClaims(head, w, h) && (!stbInfo() || w <= 0 || h <= 0)) {
    const char* why = stbi_failure_reason() ? stbi_failure_reason() : "?";
    Log::Warning("[Render] cannot read image " + path + ": " + why);
    return nullptr;
  }
  if (static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide) {
    Log::Warning("[Render] image " + path + " is " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels, too large (at most " + std::to_string(kMaxImageSide) + " a side): drawn white");
    const uint8_t white[4] = {255, 255, 255, 255};
    return Create(1, 1, white, srgb, path);
  }
  auto t = std::make_shared<Texture>(1, 1, srgb, path);
  t->width_ = w;
  t->height_ = h;
  std::vector<uint8_t>().swap(t->pixels_);
  t->source_ = path;
  t->releasePixelsAfterUpload = true;
  return t;
}

void Texture::Decode() const {
  std::string path;
  path.swap(source_);
  int w = 0, h = 0, n = 0;
  // The file may have been replaced since its header was read.
  std::string why = Files::NotRegular(path);
  const Head head = why.empty() ? ReadHead(path) : Head{};
  const bool webp = why.empty() && WebPClaims(head, w, h);
  if (uint32_t cw = 0, ch = 0; why.empty() && !webp && PngClaims(head, cw, ch) &&
                               (cw != static_cast<uint32_t>(width_) || ch != static_cast<uint32_t>(height_)))
    why = "its size changed";
  const size_t size = static_cast<size_t>(width_) * height_ * 4;
  if (why.empty() && webp) {
    why = DecodeWebP(path, width_, height_, pixels_);
  } else if (why.empty()) {
    stbi_set_flip_vertically_on_load(1);
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    stbi_set_flip_vertically_on_load(0);
    if (data && w == width_ && h == height_) pixels_.assign(data, data + size);
    else why = data ? "its size changed" : stbi_failure_reason() ? stbi_failure_reason() : "?";
    if (data) stbi_image_free(data);
  }
  if (!why.empty()) {
    Log::Warning("[Render] cannot decode image " + name + ": " + why + "; drawn white");
    pixels_.assign(size, 255);
  }
}

TexturePtr Texture::White() {
  static TexturePtr white = [] {
    const uint8_t px[4] = {255, 255, 255, 255};
    auto t = Create(1, 1, px, true, "White");
    t->mipmaps = false;
    return t;
  }();
  return white;
}

namespace {
void SayReleased(const std::string& name) {
  // One flag serves all textures: only the first offender in the process is named.
  static bool said = false;
  if (!said) Log::Warning("[Render] texture " + name + ": its pixels were given up after upload; reading or updating them does nothing");
  said = true;
}
}  // namespace

void Texture::ReleasePixels() {
  std::vector<uint8_t>().swap(pixels_);
  // With the path gone too, pixels() returns an empty vector instead of decoding the file again.
  std::string().swap(source_);
  released_ = true;
}

Color Texture::GetPixel(int x, int y) const {
  if (released_) {
    SayReleased(name);
    return Color(0.0f);
  }
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  // In a 4-pixel-wide RGBA8 texture, pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
  const uint8_t* p = &pixels()[(static_cast<size_t>(y) * width_ + x) * bytesPerPixel()];
  if (format_ == TextureFormat::Alpha8) return Color(1.0f, 1.0f, 1.0f, p[0] / 255.0f);
  return Color(p[0], p[1], p[2], p[3]) / 255.0f;
}

void Texture::SetPixel(int x, int y, Color c) {
  // Writes outside are dropped, whereas GetPixel clamps to the edge.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t px[4];
  // Adding 0.5 rounds to nearest: 0.5 becomes 128.
  for (int i = 0; i < 4; ++i) px[i] = static_cast<uint8_t>(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  Update(x, y, 1, 1, format_ == TextureFormat::Alpha8 ? &px[3] : px);
}

void Texture::SetPixels(const uint8_t* rgba) {
  if (!rgba) return;
  if (released_) {
    pixels_.assign(byteSize(), 0);
    released_ = false;
  }
  // The pixel buffer is still empty here, so it must be sized or the copy below would move no
  // bytes.
  if (!source_.empty()) {  // replaced before its file was decoded
    std::string().swap(source_);
    pixels_.assign(byteSize(), 0);
  }
  std::memcpy(pixels_.data(), rgba, pixels_.size());
  dirtyAll_ = true;
  ++version_;
}

void Texture::Update(int x, int y, int w, int h, const uint8_t* rgba) {
  if (!rgba || w <= 0 || h <= 0) return;
  if (released_) {
    SayReleased(name);
    return;
  }
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Decodes a pending image first; otherwise there would be no buffer to write into, and a later
  // decode would overwrite the change.
  pixels();
  const size_t bpp = static_cast<size_t>(bytesPerPixel());
  for (int row = y0; row < y1; ++row) {
    // Source rows keep their full width w even when clipped: with x = -2 and w = 5, each row skips
    // 2 pixels and copies 3.
    const uint8_t* src = rgba + (static_cast<size_t>(row - y) * w + (x0 - x)) * bpp;
    std::memcpy(&pixels_[(static_cast<size_t>(row) * width_ + x0) * bpp], src, static_cast<size_t>(x1 - x0) * bpp);
  }
  // An empty region is replaced, not merged, since its zeros would stretch the box to the corner
  // (0, 0).
  if (dx1_ <= dx0_ || dy1_ <= dy0_) {
    dx0_ = x0; dy0_ = y0; dx1_ = x1; dy1_ = y1;
  } else {
    dx0_ = std::min(dx0_, x0); dy0_ = std::min(dy0_, y0);
    dx1_ = std::max(dx1_, x1); dy1_ = std::max(dy1_, y1);
  }
  ++version_;
}

void Texture::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  std::string().swap(source_);
  pixels_.assign(byteSize(), 0);
  released_ = false;
  dirtyAll_ = true;
  ++version_;
}

// Reading the region also clears it, so the caller must upload what it gets; a full change takes
// precedence over the rectangle.
Texture::Dirty Texture::TakeDirty() {
  Dirty d;
  if (dirtyAll_) {
    d = {0, 0, width_, height_, true};
  } else if (dx1_ > dx0_ && dy1_ > dy0_) {
    d = {dx0_, dy0_, dx1_, dy1_, false};
  }
  dirtyAll_ = false;
  dx0_ = dy0_ = dx1_ = dy1_ = 0;
  return d;
}

RenderTexture::RenderTexture(int width, int height, bool depth, std::string name)
    : name(std::move(name)), width_(std::max(width, 1)), height_(std::max(height, 1)), depth_(depth) {}

RenderTexturePtr RenderTexture::Create(int width, int height, bool depth, std::string name) {
  return std::make_shared<RenderTexture>(width, height, depth, std::move(name));
}

void RenderTexture::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  // The GPU copy is left in place; the raised version is the only sign here that it no longer
  // fits.
  ++sizeVersion_;
}

void RenderTexture::Release() { gpu.reset(); }

}  // namespace eng
