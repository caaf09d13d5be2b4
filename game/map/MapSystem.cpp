#include "game/map/MapSystem.h"

#include <algorithm>

namespace tavro {

MapMarker::~MapMarker() { Unlist(); }

void MapMarker::OnEnable() {
  if (std::find(All.begin(), All.end(), this) == All.end()) All.push_back(this);
}

void MapMarker::OnDisable() { Unlist(); }

void MapMarker::Unlist() { All.erase(std::remove(All.begin(), All.end(), this), All.end()); }

}  // namespace tavro
