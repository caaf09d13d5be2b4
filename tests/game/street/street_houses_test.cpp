// The street's houses and shopfronts: the numbers each house draws against
// what it built, the upper-floor windows, the signboard cycle and its LED
// borders, the facing of the −z row and the LED ring's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/ambience/Lively.h"
#include "tests/game/street/street_props_support.h"

namespace tavro::test {
namespace {

using eng::SceneObject;
using eng::Vec3;

class StreetHousesTest : public StreetPropsTest {
protected:
  // Builds one house and returns it; `draws` and `livePrefix` receive what it
  // drew and the objects it added under "Live".
  SceneObject* BuildHouse(OpenStreet* b, float x0, float width, int side, int* draws = nullptr,
                          std::vector<SceneObject*>* added = nullptr) {
    const SeededRandom before = b->rng;
    const int liveBefore = b->liveRoot->childCount();
    const size_t n = b->houses.size();
    b->House(x0, width, side);
    if (draws) *draws = DrawsBetween(before, b->rng);
    if (added)
      for (int i = liveBefore; i < b->liveRoot->childCount(); ++i) added->push_back(b->liveRoot->child(i));
    return b->staticRoot->Find("House " + std::to_string(n));
  }
  static int Floors(SceneObject* house) {
    const float y = house->Find("Body")->transform().localPosition().y;
    return static_cast<int>(std::lround(2.0f * y / 3.1f));
  }
  static int CountIn(const std::vector<SceneObject*>& v, const std::string& name) {
    int n = 0;
    for (SceneObject* o : v) n += o->name() == name;
    return n;
  }
};

// Every house's draws are fixed by the branches it took: recompute them from
// the parts it made, over enough houses that every branch occurs.
TEST_F(StreetHousesTest, HouseDrawsFollowItsBranches) {
  OpenStreet* b = MakeEmpty();
  int open = 0, closed = 0, noShop = 0, awnings = 0, lines = 0, bareBalconies = 0, bars = 0, raw = 0;
  for (int i = 0; i < 160; ++i) {
    const float width = 4.8f + 0.03f * static_cast<float>(i % 157);
    const int side = i % 2 ? 1 : -1;
    int draws = 0;
    std::vector<SceneObject*> live;
    SceneObject* h = BuildHouse(b, 12.0f * static_cast<float>(i), width, side, &draws, &live);
    ASSERT_NE(h, nullptr);

    const bool isRaw = h->Find("Body")->GetComponent<eng::MeshRenderer>()->material() == b->mats->plasterRaw;
    const bool shop = h->Find("Signboard") != nullptr;
    const bool isOpen = h->Find("ShopInterior") != nullptr;
    const bool awning = h->Find("AwningPole") != nullptr;
    const int floors = Floors(h);
    const int balconies = CountNamed(h, "BalconySlab");
    const int clothesLines = CountIn(live, "ClothPivot") / 4;
    const int stubs = CountNamed(h, "ColumnStub");
    ASSERT_TRUE(stubs == 0 || stubs == 4);
    EXPECT_EQ(CountNamed(h, "Rebar"), 4 * stubs);

    int expected = 3 + (isRaw ? 0 : 1) + 1;  // depth, floors, raw chance, plaster pick, shop chance
    if (shop) expected += 1 + (isOpen ? 24 : 0) + 1 + (awning ? 1 : 0);
    expected += (floors - 1) + 2 * balconies + 12 * clothesLines;
    expected += 1 + (h->Find("WaterTank") ? 2 : 0);
    expected += 1 + (stubs ? 48 : 0);
    expected += 1 + (h->Find("UnfinishedWall") ? 2 : 0);
    expected += 1;  // dish
    ASSERT_EQ(draws, expected) << "house " << i;

    open += isOpen;
    closed += shop && !isOpen;
    noShop += !shop;
    awnings += awning;
    lines += clothesLines;
    bareBalconies += balconies - clothesLines;
    bars += stubs != 0;
    raw += isRaw;
  }
  for (int seen : {open, closed, noShop, awnings, lines, bareBalconies, bars, raw}) EXPECT_GT(seen, 0);
}

TEST_F(StreetHousesTest, UpperFloorsGetOneWindowUpToWidth6_5AndTwoAbove) {
  struct Case {
    float width;
    int windows;
  } cases[] = {{4.8f, 1}, {6.5f, 1}, {6.51f, 2}, {9.5f, 2}};
  for (const Case& c : cases) {
    OpenStreet* b = MakeEmpty();
    bool sawOneFloor = false, sawUpper = false;
    for (int i = 0; i < 40; ++i) {
      SceneObject* h = BuildHouse(b, 12.0f * static_cast<float>(i), c.width, 1);
      const int floors = Floors(h);
      EXPECT_EQ(CountNamed(h, "Glass"), (floors - 1) * c.windows) << c.width;
      EXPECT_EQ(CountNamed(h, "Chajja"), (floors - 1) * c.windows) << c.width;
      EXPECT_EQ(CountNamed(h, "FloorBand"), floors - 1) << c.width;
      if (floors == 1) {
        sawOneFloor = true;
        EXPECT_EQ(CountNamed(h, "BalconySlab") + CountNamed(h, "BalconyRail"), 0);
      } else {
        sawUpper = true;
      }
    }
    EXPECT_TRUE(sawOneFloor && sawUpper) << c.width;
  }
}

TEST_F(StreetHousesTest, SignboardsRunThroughTheListAndOnlyLowerCaseNamesGetLedBorders) {
  OpenStreet* b = Make([](OpenStreet& s) {
    s.empty = true;
    s.mats->signs = {eng::Material::Create("Mishra Sweets"), eng::Material::Create("sign mishra"),
                     eng::Material::Create("durga stores")};
  });
  int boards = 0;
  for (int i = 0; i < 30; ++i) {
    std::vector<SceneObject*> live;
    SceneObject* h = BuildHouse(b, 12.0f * static_cast<float>(i), 7.0f, i % 2 ? 1 : -1, nullptr, &live);
    SceneObject* board = h->Find("Signboard");
    if (!board) {
      EXPECT_EQ(CountIn(live, "LedChase"), 0);
      continue;
    }
    const auto& sign = board->GetComponent<eng::MeshRenderer>()->material();
    EXPECT_EQ(sign, b->mats->signs[static_cast<size_t>(boards) % 3]) << "board " << boards;
    const bool bordered = boards % 3 != 0;  // "sign mishra" and "durga stores", not "Mishra Sweets"
    ASSERT_EQ(CountIn(live, "LedChase"), bordered ? 1 : 0) << sign->name;
    EXPECT_EQ(CountIn(live, "Led"), bordered ? 44 : 0);
    ++boards;
  }
  EXPECT_EQ(b->signIndex, boards);
  EXPECT_GE(boards, 7);
}

TEST_F(StreetHousesTest, BothRowsFaceTheStreet) {
  OpenStreet* b = MakeEmpty();
  bool checked[2] = {false, false};
  for (int i = 0; i < 80 && !(checked[0] && checked[1]); ++i) {
    const int side = i % 2 ? 1 : -1;
    std::vector<SceneObject*> live;
    SceneObject* h = BuildHouse(b, 12.0f * static_cast<float>(i), 6.0f, side, nullptr, &live);
    SceneObject* board = h->Find("Signboard");
    SceneObject* pivot = nullptr;
    for (SceneObject* o : live)
      if (o->name() == "AwningPivot") pivot = o;
    if (!board || !pivot) continue;
    const float fs = static_cast<float>(side);
    // The quad faces its local -z: towards the street for both rows.
    const Vec3 face = board->transform().rotation() * Vec3(0.0f, 0.0f, -1.0f);
    EXPECT_NEAR(face.z, -fs, 1e-5f);
    EXPECT_NEAR(board->transform().localPosition().z, 7.2f * fs - fs * 0.11f, 1e-5f);
    // The awning tilts its outer edge down, over the street.
    EXPECT_NEAR(pivot->transform().localEulerAngles().x, side < 0 ? 22.0f : 360.0f - 22.0f, 1e-3f);
    SceneObject* tarp = pivot->Find("Tarp");
    EXPECT_NEAR(tarp->transform().localPosition().z, -0.9f * fs, 1e-6f);
    EXPECT_LT(tarp->transform().position().y, 3.0f);
    EXPECT_NE(pivot->GetComponent<Sway>(), nullptr);
    checked[side > 0] = true;
  }
  EXPECT_TRUE(checked[0] && checked[1]);
}

// Whether the segment p→q crosses a triangle of the object's mesh (world space).
bool MeshCrosses(SceneObject* o, Vec3 p, Vec3 q) {
  const eng::Mesh& m = *o->GetComponent<eng::MeshFilter>()->mesh;
  const eng::Transform& t = o->transform();
  const Vec3 d = q - p;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vec3 a = t.TransformPoint(m.vertices[m.indices[i]]);
    const Vec3 e1 = t.TransformPoint(m.vertices[m.indices[i + 1]]) - a;
    const Vec3 e2 = t.TransformPoint(m.vertices[m.indices[i + 2]]) - a;
    const Vec3 h = glm::cross(d, e2);
    const float det = glm::dot(e1, h);
    if (std::fabs(det) < 1e-9f) continue;
    const Vec3 s = p - a;
    const float u = glm::dot(s, h) / det;
    const Vec3 k = glm::cross(s, e1);
    const float v = glm::dot(d, k) / det;
    const float w = glm::dot(e2, k) / det;
    if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f && w > 0.0f && w < 1.0f) return true;
  }
  return false;
}

// An open shop is seen from the street: nothing of the house body stands
// between the street and the goods, and the room's own front is turned away.
TEST_F(StreetHousesTest, OpenShopsAreSeenThroughTheirFront) {
  OpenStreet* b = MakeEmpty();
  int shops = 0;
  for (int i = 0; i < 60; ++i) {
    const int side = i % 2 ? 1 : -1;
    SceneObject* h = BuildHouse(b, 12.0f * static_cast<float>(i), 7.0f, side);
    SceneObject* room = h->Find("ShopInterior");
    SceneObject* body = h->Find("Body");
    const float fs = static_cast<float>(side);
    const float cx = 12.0f * static_cast<float>(i) + 3.5f;
    const Vec3 street(cx, 1.8f, 7.2f * fs - 2.0f * fs);
    const Vec3 goods(cx + 0.4f, 1.8f, 7.2f * fs + 2.2f * fs);
    if (!room) {
      EXPECT_TRUE(MeshCrosses(body, street, goods));  // a closed house front is solid
      continue;
    }
    ++shops;
    EXPECT_FALSE(MeshCrosses(body, street, goods)) << i;
    // The room is seen from inside: its faces all look inwards.
    const eng::Mesh& rm = *room->GetComponent<eng::MeshFilter>()->mesh;
    for (size_t v = 0; v < rm.vertices.size(); ++v) EXPECT_LT(glm::dot(rm.normals[v], rm.vertices[v]), 0.0f);
  }
  EXPECT_GT(shops, 0);
}

TEST_F(StreetHousesTest, LedBorderRingsTheSignInCreationOrder) {
  OpenStreet* b = MakeEmpty();
  SceneObject* parent = eng::SceneObject::Create("Ring", b->liveRoot);
  const SeededRandom before = b->rng;
  b->LedBorder(parent, 10.0f, 3.45f, -7.0f, 3.6f, 1.05f);
  EXPECT_EQ(DrawsBetween(before, b->rng), 0);
  const auto leds = Named(parent, "Led");
  ASSERT_EQ(leds.size(), 44u);
  auto* chase = parent->Find("LedChase")->GetComponent<LedChase>();
  ASSERT_EQ(chase->segments.size(), 44u);
  for (size_t i = 0; i < 44; ++i) EXPECT_EQ(chase->segments[i].get(), leds[i]->GetComponent<eng::MeshRenderer>());
  auto at = [&](int i) { return leds[static_cast<size_t>(i)]->transform().localPosition(); };
  const float l = 10.0f - 1.8f, r = 10.0f + 1.8f, lo = 3.45f - 0.525f, hi = 3.45f + 0.525f;
  EXPECT_NEAR(at(0).x, l, 1e-5f);
  EXPECT_NEAR(at(0).y, lo, 1e-5f);
  EXPECT_NEAR(at(1).y, hi, 1e-5f);
  EXPECT_NEAR(at(37).x, r, 1e-5f);
  EXPECT_NEAR(at(38).x, l, 1e-5f);  // first side LED, left, a quarter up
  EXPECT_NEAR(at(38).y, lo + 1.05f / 4.0f, 1e-5f);
  EXPECT_NEAR(at(43).x, r, 1e-5f);
  EXPECT_NEAR(at(43).y, lo + 3.0f * 1.05f / 4.0f, 1e-5f);
  for (SceneObject* o : leds) EXPECT_FLOAT_EQ(o->transform().localPosition().z, -7.0f);
}

}  // namespace
}  // namespace tavro::test
