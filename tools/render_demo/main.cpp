// tavro-render-demo OUT.png [--gles] [--gl] [--size WxH] [--unbatched] [--sun] [--window]
// Draws the renderer's test scene offscreen and writes it to OUT.png.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/render_demo/demo_scene.h"

int main(int argc, char** argv) {
  std::string out;
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = 1280;
  config.height = 720;
  eng::demo::DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Options are applied in order and the last one wins, so --gles followed by --gl selects GL33.
    if (a == "--gles") config.api = eng::GraphicsApi::GLES30;
    else if (a == "--gl") config.api = eng::GraphicsApi::GL33;
    else if (a == "--unbatched") options.batch = false;
    else if (a == "--sun") options.lookAtSun = true;
    else if (a == "--window") config.mode = eng::RunMode::Window;
    else if (a == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      // The increment consumes the value even when it is malformed, so it is not taken for the
      // output path. "640" yields one number instead of two, and the size set before it stays.
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        config.width = w;
        config.height = h;
      } else {
        std::fprintf(stderr, "tavro-render-demo: bad --size %s (want WxH)\n", argv[i]);
      }
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: tavro-render-demo OUT.png [--gles|--gl] [--size WxH] [--unbatched] [--sun] [--window]\n");
      return 0;
    } else out = a;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: tavro-render-demo OUT.png [--gles|--gl] [--size WxH] [--unbatched]\n");
    // Exit code 2 marks a missing output path, apart from the 1 that RunDemo returns when
    // rendering or writing fails.
    return 2;
  }
  return eng::demo::RunDemo(out, config, options);
}
