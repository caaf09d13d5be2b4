// Frame-time driver for the village and the gallery (see
// bench/support/view_driver.h): the highway at the village road, the main
// lane, the Panchayat office, the Pradhan's gate, the water tank, a palm
// grove, the gumti, the chai stall, an overview, and the gallery's row.
//
//   village_views OUT [WIDTHxHEIGHT]
#include "bench/support/view_driver.h"

namespace {

using tavro::bench::View;

const View kVillage[] = {
    {"highway", {9.0f, 1.7f, -5.0f}, -32.0f, 2.0f},
    {"main_lane", {1.5f, 1.7f, 158.0f}, -7.0f, 3.0f},
    {"panchayat", {-17.0f, 1.8f, 133.0f}, -100.0f, 2.0f},
    {"pradhan_gate", {-50.6f, 1.7f, 236.7f}, -15.0f, -4.0f},
    {"water_tank", {-21.0f, 2.0f, 148.0f}, -63.0f, -14.0f},
    {"palm_grove", {0.0f, 1.7f, -14.0f}, 180.0f, 0.0f},
    {"gumti", {6.5f, 1.7f, 209.0f}, -3.0f, 6.0f},
    {"chai_stall", {14.5f, 1.7f, 160.5f}, -20.0f, 6.0f},
    {"overview", {0.0f, 140.0f, 40.0f}, 0.0f, 45.0f},
};
const View kGallery[] = {
    {"row_start", {-8.0f, 3.0f, -6.0f}, 62.0f, 6.0f},
    {"row_middle", {100.0f, 4.0f, -12.0f}, 25.0f, 8.0f},
    {"row_end", {190.0f, 4.0f, -10.0f}, 40.0f, 8.0f},
};
const tavro::bench::SceneViews kScenes[] = {{"Kirnauli", kVillage}, {"Gallery", kGallery}};

}  // namespace

int main(int argc, char** argv) { return tavro::bench::RunViews(argc, argv, kScenes); }
