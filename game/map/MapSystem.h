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
#include <cstdint>
#include <memory>
#include <optional>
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
class RawImage;
class RectTransform;
class SceneObject;
class Text;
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
    eng::Ref<eng::Text> label;          // the full map's label (hidden when it finds no room)
    eng::Ref<eng::RectTransform> leader;  // the line from the pin to a label set further off
  };

  // Where one full-map label goes, from its pin, canvas units of the view.
  struct LabelSpot {
    eng::Vec2 offset{0.0f};  // the label's centre from its pin
    bool shown = false;      // room was found
    bool leader = false;     // set off far enough to need a line to its pin
  };
  // An axis-aligned box in the view's space (centre origin), canvas units.
  struct Box {
    eng::Vec2 min{0.0f}, max{0.0f};
    bool Overlaps(const Box& o) const {
      return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
    }
  };

  eng::Ref<eng::SceneObject> player;     // whose position and heading are shown; found at start when empty
  eng::Ref<eng::SceneObject> cameraRig;  // its yaw turns the minimap; the main camera when empty
  float miniRadius = 45.0f;              // half-height of the square the minimap shows, m
  eng::Ref<eng::Camera> mini;            // draws the minimap ("MinimapCamera")
  eng::Ref<eng::Camera> big;             // draws the full map ("BigMapCamera")
  eng::RenderTexturePtr miniRT;          // the minimap image shown, 512 x 512
  eng::RenderTexturePtr miniBackRT;      // the next minimap image, drawn a part a frame, then shown
  eng::RenderTexturePtr bigRT;           // the full-map image, as many pixels as its view covers on screen (at most 1400 square); no GPU copy while closed
  eng::Ref<eng::RectTransform> miniFrame;   // the minimap panel
  eng::Ref<eng::RectTransform> miniArrow;   // the player's arrow on the minimap
  eng::Ref<eng::RectTransform> bigPanel;    // the full-map panel
  eng::Ref<eng::RectTransform> bigView;     // the full-map image inside it
  eng::Ref<eng::RectTransform> closeButton; // the full map's close button (top right)
  eng::Vec2 bigSize{static_cast<float>(BigPx)};  // the full-map view's size now, canvas units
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
  std::optional<int32_t> seed;           // the seed the place was built from, shown on the full map

  static constexpr int MiniPx = 260;  // width of the minimap view, canvas units
  // The minimap's picture is drawn over this many frames, a share of its
  // draws each, into the back image, which is then shown: a new picture every
  // MiniParts frames, at most a third of its draws in any one frame.
  static constexpr int MiniParts = 3;
  static constexpr int BigPx = 860;   // the full-map view's largest height, canvas units
  static constexpr int BigPxLimit = 1800;  // the full-map view's largest width, canvas units
  static constexpr int BigMaxPixels = 1400;  // the full-map image's largest side, pixels

  // The full-map image's size for the screen now: the pixels its view covers,
  // scaled down to at most BigMaxPixels on its longer side, at least 64.
  eng::Vec2 BigMapPixels() const;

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
  // Places labels of `sizes` for pins at `pins` (both in the full map's view
  // space, centre origin), in order of priority (first first): each takes the
  // first of its spots round its pin, nearest first then further off with a
  // leader line, that keeps inside `half` and clear of every pin, every label
  // placed before it and every box in `keepClear`; a label with no such spot
  // is hidden.
  static std::vector<LabelSpot> PlaceLabels(const std::vector<eng::Vec2>& pins, const std::vector<eng::Vec2>& sizes,
                                            const std::vector<Box>& keepClear, eng::Vec2 half);
  // The full map's view for a canvas of `canvasSize` and an area of
  // `worldSize` (x, z), canvas units: the area's shape as large as fits the
  // canvas beside the panel's header, footer and margins, at most
  // BigPxLimit wide and BigPx tall.
  // `extraFooter` is a footer line more, canvas units.
  static eng::Vec2 FitView(eng::Vec2 canvasSize, eng::Vec2 worldSize, float textScale, float extraFooter = 0.0f);
  // How much the full map's text and buttons grow on a small screen so that
  // they stay readable and touchable: 1 at the reference size and above.
  static float TextScale(float canvasScale);
  // The hints under the minimap and on the full map, for touch or keys.
  static const char* MiniHint(bool touch);
  static const char* CloseHint(bool touch);
  // The title of the full map for a scene name.
  static const char* TitleFor(const std::string& sceneName);
  // The full map's line naming the place's seed ("Seed 20261207"), so a
  // player can share it; "" when the place has none.
  static std::string SeedText(std::optional<int32_t> seed);

  MapSystem();
  void OnStart() override;
  void OnAfterAnimation() override;
  void OnDestroy() override;

private:
  eng::Camera* MakeCamera(const char* name, const eng::RenderTexturePtr& target);
  void BuildInterface();
  eng::RectTransform* MakeArrow(eng::SceneObject* parent, float size, eng::Color color);
  void PlaceCameras();
  void UpdateBlips();
  void UpdateBigMap();
  void LayOutBigMap();
  void SizeMiniText();
  void SizePanel(float labelBand);
  void PlaceBigLabels();
  bool CloseTapped() const;
  void HideGone(std::unordered_map<const MapMarker*, Mark>& marks);
  eng::Routine OpenLater();
  void HideFigure();
  void ShowFigure();

  bool miniDrawn_ = false;  // the minimap has been drawn since the load: shown from then on
  int miniPart_ = 0;        // the part of the back image drawn next
  // Where the minimap camera stood for the back image's first part: every
  // part is drawn from there.
  eng::Vec3 miniDrawPos_{0.0f};
  eng::Quat miniDrawRot_{1.0f, 0.0f, 0.0f, 0.0f};
  eng::Ref<eng::RawImage> miniImage_;  // shows miniRT
  int preHook_ = 0;
  int postHook_ = 0;
  eng::Ref<eng::Canvas> canvas_;  // the map's overlay, for its scale on screen
  eng::Ref<eng::Text> title_, hint_;  // the full map's title and its closing hint
  eng::Ref<eng::Text> seedLabel_;     // the line naming the place's seed
  eng::Ref<eng::Text> miniHint_;      // the hint under the minimap
  bool labelsStale_ = true;           // a pin came or went since the labels were placed
  std::vector<Box> labelBoxes_;       // where the shown labels are, view space
  float labelBand_ = 0.0f;            // room for labels above and below the image, canvas units
  float labelBandRoom_ = 0.0f;        // how much of it the screen has
  float panelHeader_ = 0.0f, panelFooter_ = 0.0f;  // the panel's header and footer heights now
  // The player's drawn parts put on the player's own layer while a map camera
  // draws, with the layers they had.
  std::vector<std::pair<eng::Ref<eng::SceneObject>, int>> hiddenFigure_;
};

}  // namespace tavro
