// The map headless: the area each scene's full map covers, where blips and
// pins land against the player and the camera's yaw, edge pinning, opening and
// closing. A small scene of plain objects stands in for the player and the
// camera where exact numbers matter; the real scenes check the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/platform/input.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/shapes.h"
#include "engine/ui/ui.h"
#include "game/app/Scenes.h"
#include "game/kit/Layers.h"
#include "game/map/MapSystem.h"
#include "game/hud/Hud.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/touch/TouchInput.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Input;
using eng::Vec2;
using eng::Vec3;

void ExpectVec(Vec2 got, Vec2 want, float tol = 0.01f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

class MapTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    Input::Reset();
    TouchInput::Reset();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    EngineTest::TearDown();
  }

  eng::SceneObject* Marker(const char* label, Vec3 at, eng::Color color = eng::Color(1.0f, 0.2f, 0.2f, 1.0f)) {
    eng::SceneObject* o = eng::SceneManager::Current().CreateObject(label);
    o->transform().SetLocalPosition(at);
    auto* m = o->AddComponent<MapMarker>();
    m->label = label;
    m->color = color;
    return o;
  }
  // A box mesh of `size` centred at `at`, named `name`.
  eng::SceneObject* Box(const char* name, Vec3 at, Vec3 size) {
    eng::SceneObject* o = eng::SceneManager::Current().CreateObject(name);
    o->transform().SetLocalPosition(at);
    o->transform().SetLocalScale(size);
    o->AddComponent<eng::MeshFilter>(eng::Shapes::Cube());
    o->AddComponent<eng::MeshRenderer>();
    return o;
  }

  // A scene with a stand-in player at `feet` facing `playerYaw`, a camera
  // rig turned to `camYaw`, and what `extra` adds; the map starts after.
  void LoadSmall(Vec3 feet, float playerYaw, float camYaw, std::function<void()> extra = {}) {
    LoadScene("MapTest", [&](eng::Scene& s) {
      player = s.CreateObject("Player");
      player->transform().SetLocalPositionAndRotation(feet, eng::Euler(0.0f, playerYaw, 0.0f));
      rig = s.CreateObject("Main Camera");
      rig->transform().SetLocalRotation(eng::Euler(15.0f, camYaw, 0.0f));
      rig->AddComponent<eng::Camera>();
      if (extra) extra();
      map = s.CreateObject("MapSystem")->AddComponent<MapSystem>();
      map->player = player;
      map->cameraRig = rig;
    });
    Step();  // the map starts, measures and builds
  }

  eng::RectTransform* Blip(const eng::SceneObject* marker) {
    auto it = map->blips.find(marker->GetComponent<MapMarker>());
    return it == map->blips.end() ? nullptr : it->second.rect.get();
  }
  eng::RectTransform* Pin(const eng::SceneObject* marker) {
    auto it = map->bigLabels.find(marker->GetComponent<MapMarker>());
    return it == map->bigLabels.end() ? nullptr : it->second.rect.get();
  }
  void Tap(eng::Key key) {
    Input::SetKey(key, true);
    Step();
    Input::SetKey(key, false);
    Step();
  }

  eng::SceneObject* player = nullptr;
  eng::SceneObject* rig = nullptr;
  MapSystem* map = nullptr;
};

TEST_F(MapTest, WorldBoxSkipsGroundPlanesAndFieldsButNotMarkers) {
  LoadSmall(Vec3(10.0f, 0.0f, 10.0f), 0.0f, 0.0f, [&] {
    Box("Ground", Vec3(0.0f), Vec3(400.0f, 0.1f, 20.0f));     // wider than 250 m in x
    Box("Field", Vec3(-200.0f, 0.0f, 0.0f), Vec3(30.0f));     // by name
    Box("Bund", Vec3(0.0f, 0.0f, -200.0f), Vec3(2.0f));       // by name
    Box("House", Vec3(60.0f, 5.0f, 0.0f), Vec3(10.0f));       // grows the box east and up
    Marker("Well", Vec3(0.0f, 0.0f, 120.0f));                 // grows it north
  });
  const eng::Bounds& w = map->world;
  // x: player box -15..35 and the house to 65, plus 15 each side; z: -15 to 120, plus 15.
  EXPECT_NEAR(w.min().x, -30.0f, 1e-3f);
  EXPECT_NEAR(w.max().x, 80.0f, 1e-3f);
  EXPECT_NEAR(w.min().z, -30.0f, 1e-3f);
  EXPECT_NEAR(w.max().z, 135.0f, 1e-3f);
  EXPECT_NEAR(w.min().y, -25.0f, 1e-3f);  // y is not widened
  EXPECT_NEAR(w.max().y, 25.0f, 1e-3f);
  // The full-map camera frames the larger side from above, north up.
  const eng::Camera* big = map->big.get();
  ASSERT_NE(big, nullptr);
  EXPECT_NEAR(big->orthographicSize, 82.5f * 1.04f, 1e-3f);
  EXPECT_NEAR(big->transform().position().y, 25.0f + 60.0f, 1e-3f);
  EXPECT_NEAR(big->transform().up().z, 1.0f, 1e-4f);
}

TEST_F(MapTest, BlipsTurnWithTheCamerasYaw) {
  // One marker 20 m north and one 30 m east of the player; the minimap is
  // heading-up, so what lies ahead of the camera is up on the minimap.
  struct Case { float camYaw; Vec2 north; Vec2 east; };
  const float k = 122.0f / 45.0f;  // canvas units per metre: (260 / 2 - 8) over the half-height
  const Case cases[] = {
      {0.0f, {0.0f, 20.0f * k}, {30.0f * k, 0.0f}},
      {90.0f, {-20.0f * k, 0.0f}, {0.0f, 30.0f * k}},
      {180.0f, {0.0f, -20.0f * k}, {-30.0f * k, 0.0f}},
      {-90.0f, {20.0f * k, 0.0f}, {0.0f, -30.0f * k}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camYaw);
    eng::SceneObject *north = nullptr, *east = nullptr;
    const Vec3 feet(5.0f, 0.0f, -7.0f);
    LoadSmall(feet, 30.0f, c.camYaw, [&] {
      north = Marker("North", feet + Vec3(0.0f, 2.0f, 20.0f));
      east = Marker("East", feet + Vec3(30.0f, -1.0f, 0.0f));
    });
    Step();
    ExpectVec(Blip(north)->anchoredPosition, c.north);
    ExpectVec(Blip(east)->anchoredPosition, c.east);
    EXPECT_FLOAT_EQ(Blip(north)->sizeDelta.x, 12.0f);
    EXPECT_FLOAT_EQ(Blip(north)->rotation, 45.0f);
    // The arrow shows the player's heading against the view: 30 degrees
    // right of the camera is a clockwise (negative) turn of 30.
    EXPECT_NEAR(eng::DeltaAngle(map->miniArrow->rotation, -(30.0f - c.camYaw)), 0.0f, 1e-3f);
  }
}

TEST_F(MapTest, FarMarkersPinToTheMinimapsEdgeInTheirDirection) {
  struct Case { Vec3 offset; Vec2 place; bool inside; };
  const Case cases[] = {
      {{200.0f, 0.0f, 100.0f}, {122.0f, 61.0f}, false},     // east-north-east, far
      {{0.0f, 0.0f, -90.0f}, {0.0f, -122.0f}, false},       // just past the south edge
      {{-44.0f, 0.0f, 44.0f}, {-44.0f * 122.0f / 45.0f, 44.0f * 122.0f / 45.0f}, true},  // near the corner
      {{-60.0f, 0.0f, 30.0f}, {-122.0f, 61.0f}, false},
  };
  std::vector<eng::SceneObject*> markers;
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f, [&] {
    for (const Case& c : cases) markers.push_back(Marker("M", c.offset));
  });
  Step();
  for (size_t i = 0; i < markers.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectVec(Blip(markers[i])->anchoredPosition, cases[i].place);
    EXPECT_FLOAT_EQ(Blip(markers[i])->sizeDelta.x, cases[i].inside ? 12.0f : 9.0f);
  }
}

TEST_F(MapTest, NorthGoesRoundTheRimAndPinnedBlipsKeepClearOfIt) {
  // A marker far to the north is pinned to the rim right where the N is.
  struct Case { float camYaw; Vec2 north; };
  const Case cases[] = {
      {0.0f, {0.0f, 133.0f}}, {90.0f, {-133.0f, 0.0f}}, {180.0f, {0.0f, -133.0f}}, {-90.0f, {133.0f, 0.0f}},
      {45.0f, {-133.0f, 133.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camYaw);
    eng::SceneObject* far = nullptr;
    LoadSmall(Vec3(0.0f), 0.0f, c.camYaw, [&] { far = Marker("Far north", Vec3(1.0f, 0.0f, 300.0f)); });
    Step();
    ExpectVec(map->miniNorth->anchoredPosition, c.north);
    ExpectVec(MapSystem::NorthOnRim(c.camYaw), c.north);
    const Vec2 blip = Blip(far)->anchoredPosition;
    EXPECT_GE(glm::length(blip - c.north), 20.0f);
    EXPECT_NEAR(std::max(std::abs(blip.x), std::abs(blip.y)), 122.0f, 1e-3f);  // still on the rim
  }
}

TEST_F(MapTest, TheFaderCoversTheMapsAndTheMinimapShowsOnceDrawn) {
  LoadScene("MapTest", [&](eng::Scene& s) {
    player = s.CreateObject("Player");
    rig = s.CreateObject("Main Camera");
    rig->AddComponent<eng::Camera>();
    map = s.CreateObject("MapSystem")->AddComponent<MapSystem>();
    map->player = player;
    map->cameraRig = rig;
  });
  eng::SceneManager::Current().RunStarts();
  auto shows = [&](const eng::RenderTexturePtr& rt) {
    for (const eng::UiQuad& q : eng::Ui::BuildDrawList())
      if (q.renderTexture == rt) return true;
    return false;
  };
  // Built but not yet drawn: no see-through square in the corner.
  EXPECT_FALSE(map->miniFrame->object().activeSelf());
  EXPECT_FALSE(shows(map->miniRT));
  Step();
  EXPECT_TRUE(shows(map->miniRT));

  // A fade to black covers everything, the open full map included.
  Hud* hud = Hud::Get();
  map->Toggle();
  hud->fader->color.a = 1.0f;
  const std::vector<eng::UiQuad> quads = eng::Ui::BuildDrawList();
  ASSERT_FALSE(quads.empty());
  const eng::UiQuad& top = quads.back();
  EXPECT_EQ(top.color, eng::Color(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(top.texture || top.renderTexture);
  const Vec2 screen = eng::Canvas::screenSize();
  ExpectVec(top.corners[0], Vec2(0.0f));
  ExpectVec(top.corners[2], screen);
  EXPECT_TRUE(shows(map->bigRT));
}

TEST_F(MapTest, TheCloseButtonClosesTheMapToAClickOrATap) {
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f);
  auto centre = [&] {
    const auto c = map->closeButton->ScreenCorners();
    return (c[0] + c[2]) * 0.5f;
  };
  // A click beside the button leaves the map open; on it, closes it.
  map->Toggle();
  Input::MoveMouse(centre() + Vec2(-120.0f, 0.0f));
  Input::SetMouseButton(eng::MouseButton::Left, true);
  Step();
  Input::SetMouseButton(eng::MouseButton::Left, false);
  Step();
  EXPECT_TRUE(map->open);
  Input::MoveMouse(centre());
  Input::SetMouseButton(eng::MouseButton::Left, true);
  Step();
  Input::SetMouseButton(eng::MouseButton::Left, false);
  EXPECT_FALSE(map->open);
  Step();
  EXPECT_FALSE(map->open);  // a click on the closed map's spot opens nothing
  // A finger on it does the same.
  map->Toggle();
  Input::TouchDown(3, centre());
  Step();
  Input::TouchUp(3, centre());
  Step();
  EXPECT_FALSE(map->open);
}

TEST_F(MapTest, HintsSpeakOfTheKeysOrOfTouch) {
  struct Case { std::vector<std::string> args; const char* mini; const char* close; };
  const Case cases[] = {
      {{"tavro"}, "M  map", "M / Esc to close"},
      {{"tavro", "-touchui"}, "Tap for map", "Tap \u00D7 or the minimap to close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mini);
    eng::Args::Set(c.args);
    LoadSmall(Vec3(0.0f), 0.0f, 0.0f);
    std::vector<std::string> texts;
    for (const eng::Text* t : map->object().GetComponentsInChildren<eng::Text>(true)) texts.push_back(t->text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.mini), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.close), texts.end());
    EXPECT_EQ(texts.size(), 4u);  // N, the minimap's hint, the title, the closing hint
  }
}

TEST_F(MapTest, MapKeyOpensAndClosesEscapeOnlyCloses) {
  eng::SceneObject* well = nullptr;
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f, [&] { well = Marker("Well", Vec3(0.0f, 0.0f, 40.0f)); });
  const eng::SceneObject& panel = map->bigPanel->object();
  EXPECT_FALSE(map->open);
  EXPECT_FALSE(panel.activeSelf());
  Tap(eng::Key::Escape);  // closed: nothing
  EXPECT_FALSE(map->open);
  Tap(eng::Key::M);
  EXPECT_TRUE(map->open);
  EXPECT_TRUE(panel.activeSelf());
  ASSERT_NE(Pin(well), nullptr);
  Tap(eng::Key::Escape);
  EXPECT_FALSE(map->open);
  EXPECT_FALSE(panel.activeSelf());
  // The touch map area toggles too, and with the key in the same frame only once.
  TouchInput::Map = true;
  map->OnAfterAnimation();
  EXPECT_TRUE(map->open);
  TouchInput::Map = true;
  Input::SetKey(eng::Key::M, true);
  Step();  // the touch layer is absent here, so the flag stays raised for this frame
  Input::SetKey(eng::Key::M, false);
  TouchInput::Map = false;
  EXPECT_FALSE(map->open);
}

TEST_F(MapTest, ALabelMovesOutFromUnderThePlayersArrow) {
  eng::SceneObject* well = nullptr;
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f, [&] { well = Marker("Well", Vec3(0.0f, 0.0f, 40.0f)); });
  map->Toggle();
  Step();
  eng::RectTransform& label = Pin(well)->object().GetComponentInChildren<eng::Text>()->rectTransform();
  auto box = [](const eng::RectTransform& r) {
    const auto c = r.ScreenCorners();
    MapSystem::Box b{c[0], c[0]};
    for (const Vec2& p : c) b.min = glm::min(b.min, p), b.max = glm::max(b.max, p);
    return b;
  };
  ASSERT_FALSE(box(label).Overlaps(box(*map->bigArrow)));
  // The player walks to where the label is drawn, map open.
  const float unitsPerMetre = map->BigMapPlace(Vec3(1.0f, 0.0f, 0.0f)).x - map->BigMapPlace(Vec3(0.0f)).x;
  const MapSystem::Box l = box(label), a = box(*map->bigArrow);
  const Vec2 gap = ((l.min + l.max) - (a.min + a.max)) * 0.5f / map->bigPanel->canvas()->scaleFactor() / unitsPerMetre;
  player->transform().SetPosition(player->transform().position() + Vec3(gap.x, 0.0f, gap.y));
  Step();
  EXPECT_TRUE(label.object().activeInHierarchy());
  EXPECT_FALSE(box(label).Overlaps(box(*map->bigArrow)));
}

TEST_F(MapTest, PinsSitAtTheirMapPlacesWithUprightLabels) {
  eng::SceneObject *well = nullptr, *gate = nullptr;
  LoadSmall(Vec3(0.0f), 135.0f, 0.0f, [&] {
    well = Marker("Well", Vec3(0.0f, 0.0f, 100.0f));
    gate = Marker("Gate", Vec3(-50.0f, 0.0f, -20.0f));
  });
  map->Toggle();
  Step();
  // The world spans z -40..115 (the player's box and the well, plus 15), x -65..40.
  const eng::Bounds& w = map->world;
  // The view has the area's shape, 860 units tall (it is taller than wide).
  EXPECT_NEAR(map->bigSize.y, 860.0f, 1e-3f);
  EXPECT_NEAR(map->bigSize.x / map->bigSize.y, w.size().x / w.size().z, 1e-3f);
  const float h = std::max(w.extents.z, w.extents.x * map->bigSize.y / map->bigSize.x) * 1.04f;
  EXPECT_NEAR(map->big->orthographicSize, h, 1e-3f);
  // Across, the image's whole pixels decide how many metres the view shows.
  const float aspect = static_cast<float>(map->bigRT->width()) / static_cast<float>(map->bigRT->height());
  const Vec2 perMetre(map->bigSize.x / (2.0f * h * aspect), 860.0f / (2.0f * h));
  ExpectVec(Pin(well)->anchoredPosition, Vec2(0.0f - w.center.x, 100.0f - w.center.z) * perMetre, 0.05f);
  ExpectVec(Pin(gate)->anchoredPosition, Vec2(-50.0f - w.center.x, -20.0f - w.center.z) * perMetre, 0.05f);
  ExpectVec(map->bigArrow->anchoredPosition, Vec2(-w.center.x, -w.center.z) * perMetre, 0.05f);
  EXPECT_FLOAT_EQ(map->bigArrow->rotation, -135.0f);
  // The label hangs above its pin, upright on screen.
  eng::Text* label = Pin(well)->object().GetComponentInChildren<eng::Text>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "Well");
  EXPECT_FLOAT_EQ(label->rectTransform().rotation + Pin(well)->rotation, 0.0f);
  auto corners = label->rectTransform().ScreenCorners();
  auto pin = Pin(well)->ScreenCorners();
  EXPECT_GT((corners[0] + corners[2]).y * 0.5f, (pin[0] + pin[2]).y * 0.5f);
}

TEST_F(MapTest, NoMarkersOrLateFarMarkersOrNoPlayerStaySane) {
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f);
  map->Toggle();
  Step(3);
  EXPECT_TRUE(map->blips.empty());
  EXPECT_TRUE(map->bigLabels.empty());
  // A marker that turns up after the world was measured, far outside it,
  // keeps its pin on the map's edge.
  eng::SceneObject* far = Marker("Far", Vec3(5000.0f, 0.0f, -3000.0f));
  Step();
  const Vec2 p = Pin(far)->anchoredPosition;
  EXPECT_NEAR(std::max(std::abs(p.x), std::abs(p.y)), 430.0f, 0.01f);
  EXPECT_GT(p.x, 0.0f);
  EXPECT_LT(p.y, 0.0f);
  // A marker that goes away takes its blip and pin out of sight.
  far->SetActive(false);
  Step();
  EXPECT_FALSE(Pin(far)->object().activeSelf());
  EXPECT_FALSE(Blip(far)->object().activeSelf());

  // Without a player nothing moves and no key does anything.
  LoadScene("Empty", [&](eng::Scene& s) {
    Marker("Lonely", Vec3(1.0f, 0.0f, 2.0f));
    map = s.CreateObject("MapSystem")->AddComponent<MapSystem>();
  });
  Step();
  Tap(eng::Key::M);
  EXPECT_FALSE(map->open);
  EXPECT_TRUE(map->blips.empty());
  EXPECT_NEAR(map->world.center.x, 0.0f, 1e-4f);  // measured round the origin
}

TEST_F(MapTest, OpenMapSwitchOpensAfterASecond) {
  eng::Args::Set(std::vector<std::string>{"tavro", "-openmap"});
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f);
  RunFor(0.9f);
  EXPECT_FALSE(map->open);
  RunFor(0.2f);
  EXPECT_TRUE(map->open);
}

// The full-map image takes the pixels its view covers on the screen of the
// moment it opens (the canvas scales half by width, half by height against
// 1920 x 1080), at most 1400 on a side. The small scene's area is square, so
// is its view: 860 units where the screen has the room, less on the wide
// 2400 x 1080 screen, whose canvas is 966 units tall (824 left beside the
// panel's header, footer and margins).
TEST_F(MapTest, FullMapImageIsSizedForTheScreenAtEachOpening) {
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f);
  struct Case { eng::Vec2 screen; int side; };
  for (const Case& c : {Case{{960.0f, 540.0f}, 430}, Case{{1920.0f, 1080.0f}, 860}, Case{{2400.0f, 1080.0f}, 922},
                       Case{{3840.0f, 2160.0f}, 1400}}) {
    SCOPED_TRACE(c.side);
    eng::Canvas::SetScreenSize(c.screen);
    map->Toggle();
    ASSERT_TRUE(map->open);
    EXPECT_EQ(map->bigRT->width(), c.side);
    EXPECT_EQ(map->bigRT->height(), c.side);
    EXPECT_EQ(map->big->pixelHeight(), c.side);
    map->Toggle();
    EXPECT_FALSE(map->open);
  }
  eng::Canvas::SetScreenSize(Vec2(1920.0f, 1080.0f));
}

}  // namespace
}  // namespace tavro::test

// The drawing phase's hooks around a camera (run by the back end, which a
// headless test does not have).
namespace eng::render_internal {
void RunPreRenderHooks(Camera& cam);
void RunPostRenderHooks(Camera& cam);
}  // namespace eng::render_internal

namespace tavro::test {
namespace {

// Around a map camera's draw the player's figure is on the player's own
// layer, which the map cameras leave out, and fog is off; afterwards both are
// as they were. The main camera's draws leave them alone. The map cameras
// leave out small things; the main camera draws everything.
TEST_F(MapTest, MapCamerasLeaveOutThePlayersFigureAndSmallThings) {
  eng::SceneObject *body = nullptr, *cup = nullptr;
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f, [&] {
    body = Box("Body", Vec3(0.0f, 1.0f, 0.0f), Vec3(0.5f, 1.8f, 0.3f));
    cup = Box("Cup", Vec3(0.3f, 1.2f, 0.0f), Vec3(0.1f));
    cup->SetLayer(3);
  });
  body->SetParent(player);
  cup->SetParent(body);
  eng::RenderSettings::fog = true;
  eng::Camera* main = eng::Camera::main();
  ASSERT_NE(main, nullptr);
  for (eng::Camera* c : {map->mini.get(), map->big.get()}) {
    SCOPED_TRACE(c->object().name());
    EXPECT_GT(c->minDrawPixels, 0.0f);
    eng::render_internal::RunPreRenderHooks(*c);
    for (const eng::SceneObject* o : {body, cup}) {
      EXPECT_EQ(o->layer(), Layer::IgnoreRaycast);
      EXPECT_EQ((c->cullingMask >> o->layer()) & 1, 0);
    }
    EXPECT_FALSE(eng::RenderSettings::fog);
    eng::render_internal::RunPostRenderHooks(*c);
    EXPECT_EQ(body->layer(), Layer::Default);
    EXPECT_EQ(cup->layer(), 3);
    EXPECT_TRUE(eng::RenderSettings::fog);
  }
  eng::render_internal::RunPreRenderHooks(*main);
  EXPECT_EQ(body->layer(), Layer::Default);
  eng::render_internal::RunPostRenderHooks(*main);
  EXPECT_EQ(main->minDrawPixels, 0.0f);
}

// Drawn on a real target: each minimap picture is drawn over MiniParts
// frames into the hidden image, every part from where the player stood when
// it began, and shown only once whole.
TEST_F(MapTest, EachMinimapPictureIsDrawnOverFramesFromWhereItBegan) {
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  eng::RenderConfig rc;
  rc.mode = eng::RunMode::Offscreen;
  rc.width = 320;
  rc.height = 180;
  if (!eng::Render::Install(rc)) GTEST_SKIP() << "no GL context can be had on this machine";
  struct Shut {
    ~Shut() { eng::Render::Shutdown(); }
  } shut;
  LoadSmall(Vec3(0.0f), 0.0f, 0.0f, [&] {
    eng::SceneObject* red = Box("Red", Vec3(0.0f, 0.5f, 0.0f), Vec3(6.0f, 1.0f, 6.0f));
    auto m = eng::Material::Create("red", eng::Color(1.0f, 0.0f, 0.0f, 1.0f));
    m->emissionColor = eng::Color(1.0f, 0.0f, 0.0f, 1.0f);
    red->GetComponent<eng::MeshRenderer>()->SetMaterial(m);
  });
  ASSERT_TRUE(map->miniFrame->object().activeSelf());
  auto centreIsRed = [&] {
    std::vector<uint8_t> px;
    EXPECT_TRUE(map->miniRT->ReadPixels(px));
    if (px.size() < 512u * 512u * 4u) return false;
    const uint8_t* c = &px[(256u * 512u + 256u) * 4u];
    return c[0] > 200 && c[1] < 60;
  };
  EXPECT_TRUE(centreIsRed());
  // Each cycle: the player steps 30 m east after its first part.
  for (const bool wantRed : {true, false}) {
    const eng::RenderTexturePtr shown = map->miniRT;
    Step();
    player->transform().SetLocalPosition(player->transform().localPosition() + Vec3(30.0f, 0.0f, 0.0f));
    for (int k = 1; k < MapSystem::MiniParts; ++k) {
      EXPECT_EQ(map->miniRT, shown);
      Step();
    }
    EXPECT_NE(map->miniRT, shown);
    EXPECT_EQ(centreIsRed(), wantRed);
  }
}

class MapSceneTest : public MapTest {
protected:
  MapSystem* LoadReal(const std::string& name) {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    AutoCapture::switched = true;
    RegisterScenes();
    EXPECT_TRUE(eng::SceneManager::LoadNow(name));
    Step();
    return eng::SceneManager::Current().FindObjectOfType<MapSystem>();
  }
};

TEST_F(MapSceneTest, EveryPlayableSceneHasOneMapAroundItsPlace) {
  struct Case { const char* scene; const char* title; float minWidth; float maxWidth; };
  // Widths as built today (bazaar 215 m, village 548 m, gallery 342 m) give or
  // take: a ground plane or the fields counted would blow them up.
  for (const Case c : {Case{"SirsautBazaar", "TOWN MAP", 190.0f, 240.0f}, Case{"Kirnauli", "VILLAGE MAP", 500.0f, 600.0f},
                       Case{"Gallery", "TOWN MAP", 300.0f, 380.0f}}) {
    SCOPED_TRACE(c.scene);
    MapSystem* m = LoadReal(c.scene);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(eng::SceneManager::Current().FindObjectsOfType<MapSystem>().size(), 1u);
    PlayerController* pc = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(m->player.get(), &pc->object());
    EXPECT_EQ(m->cameraRig.get(), &eng::Camera::main()->object());
    const eng::Bounds& w = m->world;
    EXPECT_TRUE(w.Contains(pc->transform().position()));
    for (const MapMarker* mk : MapMarker::All) {
      SCOPED_TRACE(mk->label);
      const Vec3 p = mk->transform().position();
      EXPECT_LE(std::abs(p.x - w.center.x), w.extents.x - 15.0f + 1e-3f);
      EXPECT_LE(std::abs(p.z - w.center.z), w.extents.z - 15.0f + 1e-3f);
    }
    const float width = std::max(w.size().x, w.size().z);
    EXPECT_GE(width, c.minWidth);
    EXPECT_LE(width, c.maxWidth);
    std::vector<std::string> texts;
    for (const eng::Text* t : m->bigPanel->object().GetComponentsInChildren<eng::Text>(true)) texts.push_back(t->text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.title), texts.end());
    EXPECT_FALSE(m->mini->enabled());
    EXPECT_FALSE(m->big->enabled());
  }
}


// The bazaar's markers stand by what they name, wherever a seed puts it: the
// stall, the cart, the pump and the peepal's chabutra within a few metres of
// their spots, and the way back at the link to the village.
TEST_F(MapSceneTest, BazaarMarkersStandByWhatTheyName) {
  struct Case { const char* label; const char* spot; };
  const Case cases[] = {{"Chai stall", "ChaiCart"}, {"Litti chokha", "LittiCart"}, {"Hand pump", "HandPumpUse"},
                        {"Peepal", "Chabutra"}, {"Kirnauli ki taraf", "SceneLink_Kirnauli"}};
  for (const int32_t seed : {20261207, 7, 424242}) {
    SCOPED_TRACE(seed);
    TavroStreet::SeedOverride = seed;
    LoadReal("SirsautBazaar");
    TavroStreet::SeedOverride.reset();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const MapMarker* marker = nullptr;
      for (const MapMarker* m : MapMarker::All)
        if (m->label == c.label) marker = m;
      ASSERT_NE(marker, nullptr);
      const eng::SceneObject* spot = eng::SceneManager::Current().Find(c.spot);
      ASSERT_NE(spot, nullptr);
      const Vec3 d = marker->transform().position() - spot->transform().position();
      EXPECT_LT(std::sqrt(d.x * d.x + d.z * d.z), 4.0f);
    }
  }
}

// The full maps of the real scenes on a phone held either way: the area's
// shape fills the panel, every pin's label that is shown keeps clear of every
// other label, every pin and the player's arrow, reads at 13 pixels or more,
// and the close button is a thumb wide.
TEST_F(MapSceneTest, FullMapLabelsNeverOverlapAndReadOnAPhone) {
  // The labels that find no room are the later ones, hidden; held upright,
  // the long gallery's labels use the bands above and below its strip.
  struct Case { const char* scene; size_t markers; size_t shownLandscape, shownPortrait; };
  const Case cases[] = {{"SirsautBazaar", 5, 5, 5}, {"Kirnauli", 11, 10, 10}, {"Gallery", 16, 12, 11}};
  using Corners = std::array<Vec2, 4>;
  auto box = [](const Corners& c) {
    MapSystem::Box b{c[0], c[0]};
    for (const Vec2& p : c) {
      b.min = glm::min(b.min, p);
      b.max = glm::max(b.max, p);
    }
    return b;
  };
  for (const Vec2& screen : {Vec2(844.0f, 390.0f), Vec2(390.0f, 844.0f)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.scene) + " at " + std::to_string(static_cast<int>(screen.x)));
      eng::Canvas::SetScreenSize(screen);
      MapSystem* m = LoadReal(c.scene);
      ASSERT_NE(m, nullptr);
      m->Toggle();
      Step();
      const eng::Bounds& w = m->world;
      EXPECT_NEAR(m->bigSize.x / m->bigSize.y, w.size().x / w.size().z, 1e-3f);
      std::vector<MapSystem::Box> pins, labels;
      std::vector<std::string> names;
      for (const auto& [marker, mark] : m->bigLabels) {
        pins.push_back(box(mark.rect->ScreenCorners()));
        const eng::Text* t = mark.label.get();
        ASSERT_NE(t, nullptr);
        if (!t->object().activeInHierarchy()) continue;
        labels.push_back(box(t->rectTransform().ScreenCorners()));
        names.push_back(t->text);
        // A label set off from its pin has a line that runs from the pin to it.
        const eng::RectTransform* leader = mark.leader.get();
        ASSERT_NE(leader, nullptr);
        if (leader->object().activeInHierarchy()) {
          const auto lc = leader->ScreenCorners();  // lower-left, upper-left, upper-right, lower-right
          const Vec2 from = (lc[0] + lc[3]) * 0.5f, to = (lc[1] + lc[2]) * 0.5f;
          auto near = [](const MapSystem::Box& b, Vec2 p, float slack) {
            return p.x >= b.min.x - slack && p.x <= b.max.x + slack && p.y >= b.min.y - slack && p.y <= b.max.y + slack;
          };
          EXPECT_TRUE(near(pins.back(), from, 2.0f)) << t->text << " line starts away from its pin";
          EXPECT_TRUE(near(labels.back(), to, 2.0f)) << t->text << " line ends away from its label";
          EXPECT_GT(glm::length(to - from), 4.0f) << t->text;
        }
        EXPECT_GE(t->fontSize * m->bigPanel->canvas()->scaleFactor(), 13.0f - 1e-3f) << t->text;
      }
      EXPECT_EQ(pins.size(), c.markers);
      EXPECT_GE(labels.size(), screen.x > screen.y ? c.shownLandscape : c.shownPortrait);
      const MapSystem::Box arrow = box(m->bigArrow->ScreenCorners());
      for (size_t i = 0; i < labels.size(); ++i) {
        for (size_t j = i + 1; j < labels.size(); ++j)
          EXPECT_FALSE(labels[i].Overlaps(labels[j])) << names[i] << " / " << names[j];
        for (const MapSystem::Box& p : pins) EXPECT_FALSE(labels[i].Overlaps(p)) << names[i] << " over a pin";
        EXPECT_FALSE(labels[i].Overlaps(arrow)) << names[i] << " under the arrow";
      }
      const MapSystem::Box close = box(m->closeButton->ScreenCorners());
      EXPECT_GE(close.max.x - close.min.x, 44.0f - 1e-3f);
      // The panel's own lines (title, hint, seed) keep clear of each other
      // and of the close button.
      std::vector<MapSystem::Box> lines{close};
      std::vector<std::string> lineNames{"the close button"};
      for (eng::Text* t : m->bigPanel->object().GetComponentsInChildren<eng::Text>()) {
        if (t->object().IsChildOf(&m->labelLayer->object())) continue;
        const Vec2 size = t->PreferredSize() * m->bigPanel->canvas()->scaleFactor();
        const auto c = t->rectTransform().ScreenCorners();
        const Vec2 mid = (c[0] + c[2]) * 0.5f;
        lines.push_back(MapSystem::Box{mid - size * 0.5f, mid + size * 0.5f});
        lineNames.push_back(t->text);
      }
      EXPECT_GE(lines.size(), 3u);
      for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
          EXPECT_FALSE(lines[i].Overlaps(lines[j])) << lineNames[i] << " / " << lineNames[j];
      const MapSystem::Box panel = box(m->bigPanel->ScreenCorners());
      EXPECT_GE(panel.min.x, 0.0f);
      EXPECT_LE(panel.max.x, screen.x);
      EXPECT_GE(panel.min.y, 0.0f);
      EXPECT_LE(panel.max.y, screen.y);
    }
  }
  eng::Canvas::SetScreenSize(Vec2(1920.0f, 1080.0f));
}

}  // namespace
}  // namespace tavro::test
