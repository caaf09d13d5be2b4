#pragma once
// The map's markers: points of interest that builders place as MapMarker
// components on empty objects. Every enabled marker is listed in MapMarker::All,
// the one way the map learns of them.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace tavro {

class MapMarker : public eng::Component {
public:
  std::string label;                        // name shown beside the pin on the full map
  eng::Color color{1.0f, 1.0f, 1.0f, 1.0f};  // colour of its blip and pin (RGBA)

  // Every enabled marker, in the order they were enabled; lives for the whole
  // process, entries leave when their markers are disabled or destroyed.
  static inline std::vector<MapMarker*> All;

  ~MapMarker() override;
  void OnEnable() override;
  void OnDisable() override;

private:
  void Unlist();
};

}  // namespace tavro
