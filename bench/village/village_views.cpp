// Frame-time driver for the village and the gallery (see
// bench/support/view_driver.h): the highway at the village road, the main
// lane, the Panchayat office, the Pradhan's gate, the water tank, a palm
// grove, the gumti, the chai stall, an overview, and the gallery's row.
//
//   village_views OUT [WIDTHxHEIGHT]
#include "bench/support/view_driver.h"
#include "bench/village/village_viewpoints.h"

namespace {

using tavro::bench::View;

const View kGallery[] = {
    {"row_start", {-8.0f, 3.0f, -6.0f}, 62.0f, 6.0f},
    {"row_middle", {100.0f, 4.0f, -12.0f}, 25.0f, 8.0f},
    {"row_end", {190.0f, 4.0f, -10.0f}, 40.0f, 8.0f},
};
const tavro::bench::SceneViews kScenes[] = {{"Kirnauli", tavro::bench::kVillageViews}, {"Gallery", kGallery}};

}  // namespace

int main(int argc, char** argv) { return tavro::bench::RunViews(argc, argv, kScenes); }
