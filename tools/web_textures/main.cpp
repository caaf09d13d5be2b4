// tavro-web-textures IN OUT [BOUND]: every PNG under IN written under OUT (same
// relative path, named .webp) as a lossless WebP picture of a near-lossless
// copy: each channel within BOUND levels (default 2) of the original, the
// values chosen for one predictor's residuals (of the four, the one whose file
// is smallest). Each written file is read back and compared with its
// original; any channel further off than the bound, or a file that does not
// read back, fails the run (exit 1). The pictures are made on several threads;
// the output does not depend on their number.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "near_lossless.h"

namespace fs = std::filesystem;

namespace {

bool Load(const fs::path& p, std::vector<uint8_t>& px, int& w, int& h, int& n) {
  unsigned char* data = stbi_load(p.c_str(), &w, &h, &n, 0);
  if (!data) return false;
  px.assign(data, data + size_t(w) * h * n);
  stbi_image_free(data);
  return true;
}

// `px` (w x h pixels of n channels) as four RGBA channels, opaque where it has no alpha.
std::vector<uint8_t> ToRgba(const std::vector<uint8_t>& px, int w, int h, int n) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint8_t* s = &px[i * n];
    uint8_t* d = &rgba[i * 4];
    if (n >= 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    else d[0] = d[1] = d[2] = s[0];
    d[3] = n == 4 ? s[3] : n == 2 ? s[1] : 255;
  }
  return rgba;
}

// Lossless WebP of w x h RGBA pixels, at the encoder's slowest and smallest
// setting (the only one that keeps the near-lossless values' regular
// residuals: the faster ones come out about twice the size); empty on failure.
// `exact` keeps the colour of fully transparent pixels as it is.
std::vector<uint8_t> EncodeWebP(const std::vector<uint8_t>& rgba, int w, int h) {
  std::vector<uint8_t> out;
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 9) || !WebPPictureInit(&picture)) return out;
  config.exact = 1;
  picture.use_argb = 1;
  picture.width = w;
  picture.height = h;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (WebPPictureImportRGBA(&picture, rgba.data(), w * 4) && WebPEncode(&config, &picture))
    out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

struct Result {
  std::string error;  // empty: written
  size_t before = 0, after = 0;
  int diff = 0;
};

Result Convert(const fs::path& src, const fs::path& dst, int bound) {
  Result r;
  std::vector<uint8_t> px;
  int w, h, n;
  if (!Load(src, px, w, h, n)) {
    r.error = "cannot read " + src.string() + ": " + stbi_failure_reason();
    return r;
  }
  std::vector<uint8_t> best;
  for (webtex::Filter f : {webtex::Filter::Sub, webtex::Filter::Up, webtex::Filter::Average, webtex::Filter::Paeth}) {
    std::vector<uint8_t> file = EncodeWebP(ToRgba(webtex::Quantise(px, w, h, n, bound, f), w, h, n), w, h);
    if (!file.empty() && (best.empty() || file.size() < best.size())) best.swap(file);
  }
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  FILE* out = std::fopen(dst.c_str(), "wb");
  bool written = out && !best.empty() && std::fwrite(best.data(), 1, best.size(), out) == best.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    r.error = "cannot write " + dst.string();
    return r;
  }
  // Read back from the file as the game will, and compared with the original.
  FILE* in = std::fopen(dst.c_str(), "rb");
  std::vector<uint8_t> back(best.size());
  const bool read = in && std::fread(back.data(), 1, back.size(), in) == back.size();
  if (in) std::fclose(in);
  int w2 = 0, h2 = 0;
  uint8_t* decoded = read ? WebPDecodeRGBA(back.data(), back.size(), &w2, &h2) : nullptr;
  if (!decoded || w2 != w || h2 != h) {
    WebPFree(decoded);
    r.error = dst.string() + " does not read back as written";
    return r;
  }
  r.diff = webtex::MaxDifference(ToRgba(px, w, h, n), std::vector<uint8_t>(decoded, decoded + size_t(w) * h * 4));
  WebPFree(decoded);
  if (r.diff > bound) {
    r.error = dst.string() + " is " + std::to_string(r.diff) + " levels off its original (bound " +
              std::to_string(bound) + ")";
    return r;
  }
  r.before = fs::file_size(src, ec);
  r.after = best.size();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: tavro-web-textures IN OUT [BOUND]\n");
    return 2;
  }
  fs::path in = argv[1], out = argv[2];
  int bound = argc == 4 ? std::atoi(argv[3]) : 2;
  if (bound < 0 || bound > 16) {
    std::fprintf(stderr, "web-textures: bound '%s' is not 0..16\n", argv[3]);
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(in, ec)) {
    std::fprintf(stderr, "web-textures: no folder %s\n", in.c_str());
    return 1;
  }
  std::vector<fs::path> pictures;
  for (const auto& e : fs::recursive_directory_iterator(in, ec))
    if (e.is_regular_file() && e.path().extension() == ".png") pictures.push_back(e.path());
  if (ec) {
    std::fprintf(stderr, "web-textures: reading %s: %s\n", in.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(pictures.begin(), pictures.end());
  std::vector<Result> results(pictures.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < pictures.size();) {
      fs::path dst = out / fs::relative(pictures[i], in);
      results[i] = Convert(pictures[i], dst.replace_extension(".webp"), bound);
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  size_t before = 0, after = 0;
  int worst = 0;
  for (const Result& r : results) {
    if (!r.error.empty()) {
      std::fprintf(stderr, "web-textures: %s\n", r.error.c_str());
      return 1;
    }
    before += r.before;
    after += r.after;
    worst = std::max(worst, r.diff);
  }
  std::printf("web-textures: %zu pictures, %.2f -> %.2f MiB, every channel within %d levels (worst %d)\n",
              pictures.size(), before / 1048576.0, after / 1048576.0, bound, worst);
  return 0;
}
