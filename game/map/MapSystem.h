#pragma once
// The map: a small heading-up minimap in the top-right corner that follows the
// player, and a full-screen north-up map of the whole place that the map key
// opens and closes. Two orthographic cameras draw them from above into render
// textures shown on a screen-space overlay; they never draw by themselves:
// the minimap draws one frame in three, the full map once each time it opens,
// and fog is off around their draws only.
//
// Points of interest are MapMarker components (placed by the builders), shown
// as coloured diamonds on the minimap (pinned to its edge when out of sight)
// and as labelled pins on the full map.
//
// Units: world metres; UI sizes in canvas units of a 1920 x 1080 reference.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "engine/core/object.h"
#include "engine/render/texture.h"

namespace eng {
class Camera;
class Canvas;
class Font;
class Image;
class RectTransform;
class SceneObject;
class Transform;
}  // namespace eng

namespace tavro {

// The map's markers: points of interest that builders place as MapMarker
// components on empty objects. Every enabled marker is listed in MapMarker::All,
// the one way the map learns of them.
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

class MapSystem : public eng::Component {
public:
  // A marker's mark on one of the maps: a diamond (with a label on the full map).
  struct Mark {
    eng::Ref<MapMarker> marker;        // whose mark it is (absent once the marker is gone)
    eng::Ref<eng::RectTransform> rect;  // the diamond
    eng::Ref<eng::Image> image;         // its colour
  };

  eng::Ref<eng::SceneObject> player;     // whose position and heading are shown; found at start when empty
  eng::Ref<eng::SceneObject> cameraRig;  // its yaw turns the minimap; the main camera when empty
  float miniRadius = 45.0f;              // half-height of the square the minimap shows, m
  eng::Ref<eng::Camera> mini;            // draws the minimap ("MinimapCamera")
  eng::Ref<eng::Camera> big;             // draws the full map ("BigMapCamera")
  eng::RenderTexturePtr miniRT;          // the minimap image, 512 x 512
  eng::RenderTexturePtr bigRT;           // the full-map image, as many pixels as its view covers on screen (at most 1400 square); no GPU copy while closed
  eng::Ref<eng::RectTransform> miniFrame;   // the minimap panel
  eng::Ref<eng::RectTransform> miniArrow;   // the player's arrow on the minimap
  eng::Ref<eng::RectTransform> bigPanel;    // the full-map panel
  eng::Ref<eng::RectTransform> bigArrow;    // the player's arrow on the full map
  eng::Ref<eng::RectTransform> miniNorth;   // the minimap's "N", moved round its rim
  eng::Ref<eng::RectTransform> blipLayer;   // parent of the minimap's blips
  eng::Ref<eng::RectTransform> labelLayer;  // parent of the full map's pins
  std::unordered_map<const MapMarker*, Mark> blips;      // one per marker, made on first sight
  std::unordered_map<const MapMarker*, Mark> bigLabels;  // one pin per marker, made on first sight
  std::shared_ptr<eng::Font> font;       // every map text
  bool open = false;                     // the full map is shown
  eng::Bounds world;                     // the area the full map covers, measured once at start
  bool fogWas = false;                   // the scene's fog flag, saved while a map camera draws

  static constexpr int MiniPx = 260;  // width of the minimap view, canvas units
  static constexpr int BigPx = 860;   // width of the full-map view, canvas units
  static constexpr int BigMaxPixels = 1400;  // the full-map image's largest side, pixels

  // The side of the full-map image for the screen now: the pixels its view
  // covers, within 64 .. BigMaxPixels.
  int BigMapPixels() const;

  // Flips `open`, shows or hides the full map, and draws it once when it opens.
  void Toggle();

  // The area the full map covers: every mesh renderer's bounds (but wide
  // ground planes and fields) and every marker around a box of 50 m at
  // `centre`, widened by 15 m on each side in x and z.
  static eng::Bounds MeasureWorld(eng::Vec3 centre);

  // Where a world point lands on the minimap, from the view's centre, canvas
  // units, and whether it lies inside the minimap's square (otherwise it is
  // pinned to the edge in its direction).
  struct MiniPlace {
    eng::Vec2 position{0.0f};
    bool inside = true;
  };
  MiniPlace MinimapPlace(eng::Vec3 world) const;
  // Where the minimap's "N" stands, from the minimap's centre, canvas units:
  // on the rim in north's direction when the view turns by `camYaw` (at the
  // top facing north, at the bottom facing south).
  static eng::Vec2 NorthOnRim(float camYaw);
  // A pinned blip's place moved along the rim, if needed, so that it keeps
  // clear of the "N" at `north`.
  static eng::Vec2 ClearOfNorth(eng::Vec2 pinned, eng::Vec2 north);
  // Where a world point lands on the full map, from the view's centre, canvas units.
  eng::Vec2 BigMapPlace(eng::Vec3 world) const;
  // The title of the full map for a scene name.
  static const char* TitleFor(const std::string& sceneName);

  MapSystem();
  void OnStart() override;
  void OnAfterAnimation() override;
  void OnDestroy() override;

private:
  eng::Camera* MakeCamera(const char* name, const eng::RenderTexturePtr& target);
  void BuildInterface();
  eng::RectTransform* MakeArrow(eng::SceneObject* parent, float size, eng::Color color);
  void PlaceCameras(bool drawMini);
  void UpdateBlips();
  void UpdateBigMap();
  void HideGone(std::unordered_map<const MapMarker*, Mark>& marks);
  eng::Routine OpenLater();
  void HideFigure();
  void ShowFigure();

  bool miniDrawn_ = false;  // the minimap has been drawn since the load: shown from then on
  int preHook_ = 0;
  int postHook_ = 0;
  eng::Ref<eng::Canvas> canvas_;  // the map's overlay, for its scale on screen
  // The player's drawn parts put on the player's own layer while a map camera
  // draws, with the layers they had.
  std::vector<std::pair<eng::Ref<eng::SceneObject>, int>> hiddenFigure_;
};

}  // namespace tavro
