#pragma once
// The village's fixed viewpoints, shared by the frame-time driver
// (village_views) and the map's (map_views): the highway at the village
// road, the main lane, the Panchayat office, the Pradhan's gate, the water
// tank, a palm grove, the gumti, the chai stall and an overview.
#include "bench/support/view_driver.h"

namespace tavro::bench {

inline const View kVillageViews[] = {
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

}  // namespace tavro::bench
