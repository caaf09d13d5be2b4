// Frame-time driver for the bazaar street (see bench/support/view_driver.h):
// from the player's start looking east along the street, from its middle, over
// its busiest stretch (the chai stall and the litti cart with their customers),
// and from its east end looking back west.
//
//   street_views OUT [WIDTHxHEIGHT]
#include "bench/support/view_driver.h"

namespace {

using tavro::bench::View;

const View kBazaar[] = {
    {"start", {-88.0f, 1.7f, 0.0f}, 90.0f, 3.0f},
    {"middle", {-14.0f, 1.7f, -1.0f}, 90.0f, 3.0f},
    {"crowd", {-44.0f, 1.7f, 1.5f}, 100.0f, 5.0f},  // the busiest stretch: the chai stall, the litti cart, the walkers
    {"end", {52.0f, 1.7f, 1.0f}, -90.0f, 3.0f},
};
const tavro::bench::SceneViews kScenes[] = {{"SirsautBazaar", kBazaar}};

}  // namespace

int main(int argc, char** argv) { return tavro::bench::RunViews(argc, argv, kScenes); }
