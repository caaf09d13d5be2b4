// Compares two pictures of the same size: prints how many pixels differ by
// more than 2 and more than 16 levels in any channel and the largest
// difference, and with OUT writes the two side by side with a third panel
// showing where they differ (red where over 16 levels, dark red over 2); a
// rectangle (left, top, width, height in pixels) limits all of it to that part.
//
//   png_diff A.png B.png [OUT.png [X Y W H]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s A.png B.png [OUT.png]\n", argv[0]);
    return 2;
  }
  int wa = 0, ha = 0, wb = 0, hb = 0, n = 0;
  unsigned char* a = stbi_load(argv[1], &wa, &ha, &n, 4);
  unsigned char* b = stbi_load(argv[2], &wb, &hb, &n, 4);
  if (!a || !b) {
    std::fprintf(stderr, "cannot read %s\n", !a ? argv[1] : argv[2]);
    return 1;
  }
  if (wa != wb || ha != hb) {
    std::fprintf(stderr, "sizes differ: %dx%d and %dx%d\n", wa, ha, wb, hb);
    return 1;
  }
  int x0 = 0, y0 = 0, w = wa, h = ha;
  if (argc > 7) {
    x0 = std::clamp(std::atoi(argv[4]), 0, wa - 1);
    y0 = std::clamp(std::atoi(argv[5]), 0, ha - 1);
    w = std::clamp(std::atoi(argv[6]), 1, wa - x0);
    h = std::clamp(std::atoi(argv[7]), 1, ha - y0);
  }
  std::vector<unsigned char> out(static_cast<size_t>(w) * 3 * h * 4);
  long over2 = 0, over16 = 0;
  int largest = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (static_cast<size_t>(y + y0) * wa + x + x0) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[i + c] - b[i + c]));
      largest = std::max(largest, d);
      over2 += d > 2;
      over16 += d > 16;
      unsigned char* row = &out[static_cast<size_t>(y) * w * 3 * 4];
      std::copy_n(&a[i], 4, &row[x * 4]);
      std::copy_n(&b[i], 4, &row[(w + x) * 4]);
      const unsigned char grey = static_cast<unsigned char>((a[i] + a[i + 1] + a[i + 2]) / 12);
      unsigned char* p = &row[(2 * w + x) * 4];
      p[0] = d > 16 ? 255 : d > 2 ? 128 : grey;
      p[1] = d > 2 ? 0 : grey;
      p[2] = d > 2 ? 0 : grey;
      p[3] = 255;
    }
  std::printf("%dx%d  over 2 levels %ld (%.2f %%)  over 16 levels %ld (%.2f %%)  largest %d\n", w, h, over2,
              100.0 * over2 / (static_cast<double>(w) * h), over16, 100.0 * over16 / (static_cast<double>(w) * h),
              largest);
  if (argc > 3 && !stbi_write_png(argv[3], w * 3, h, 4, out.data(), w * 3 * 4)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  stbi_image_free(a);
  stbi_image_free(b);
  return 0;
}
