// tavro-web-textures IN OUT [BOUND]: every PNG under IN written under OUT (same
// relative path) with each channel within BOUND levels (default 2) of the
// original, filtered (the same filter on every row, the one whose residuals
// the values were chosen for; of the four, the smallest file) and deflated at
// zlib's best level. Each written file
// is read back and compared with its original; any channel further off than
// the bound, or a file that does not read back, fails the run (exit 1).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "near_lossless.h"

static unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));  // stb frees it
  if (out && compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) == Z_OK) {
    *outLength = static_cast<int>(size);
    return out;
  }
  std::free(out);
  return nullptr;
}
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

static bool Load(const fs::path& p, std::vector<uint8_t>& px, int& w, int& h, int& n) {
  unsigned char* data = stbi_load(p.c_str(), &w, &h, &n, 0);
  if (!data) return false;
  px.assign(data, data + size_t(w) * h * n);
  stbi_image_free(data);
  return true;
}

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
  size_t files = 0, before = 0, after = 0;
  int worst = 0;
  for (const auto& e : fs::recursive_directory_iterator(in, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".png") continue;
    fs::path dst = out / fs::relative(e.path(), in);
    fs::create_directories(dst.parent_path(), ec);
    std::vector<uint8_t> px, back;
    int w, h, n, w2, h2, n2;
    if (!Load(e.path(), px, w, h, n)) {
      std::fprintf(stderr, "web-textures: cannot read %s: %s\n", e.path().c_str(), stbi_failure_reason());
      return 1;
    }
    // Each filter on every row, the smallest file kept.
    std::vector<unsigned char> best;
    for (webtex::Filter f : {webtex::Filter::Sub, webtex::Filter::Up, webtex::Filter::Average, webtex::Filter::Paeth}) {
      std::vector<uint8_t> q = webtex::Quantise(px, w, h, n, bound, f);
      stbi_write_force_png_filter = int(f);
      int len = 0;
      unsigned char* png = stbi_write_png_to_mem(q.data(), w * n, w, h, n, &len);
      if (png && (best.empty() || size_t(len) < best.size())) best.assign(png, png + len);
      STBIW_FREE(png);
    }
    FILE* file = std::fopen(dst.c_str(), "wb");
    bool written = file && !best.empty() && std::fwrite(best.data(), 1, best.size(), file) == best.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "web-textures: cannot write %s\n", dst.c_str());
      return 1;
    }
    if (!Load(dst, back, w2, h2, n2) || w2 != w || h2 != h || n2 != n) {
      std::fprintf(stderr, "web-textures: %s does not read back as written\n", dst.c_str());
      return 1;
    }
    int diff = webtex::MaxDifference(px, back);
    if (diff > bound) {
      std::fprintf(stderr, "web-textures: %s is %d levels off its original (bound %d)\n", dst.c_str(), diff, bound);
      return 1;
    }
    worst = std::max(worst, diff);
    ++files;
    before += fs::file_size(e.path());
    after += fs::file_size(dst);
  }
  if (ec) {
    std::fprintf(stderr, "web-textures: reading %s: %s\n", in.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("web-textures: %zu pictures, %.2f -> %.2f MiB, every channel within %d levels (worst %d)\n", files,
              before / 1048576.0, after / 1048576.0, bound, worst);
  return 0;
}
