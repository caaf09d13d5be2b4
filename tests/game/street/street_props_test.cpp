// Poles, wires, the street's set pieces and use points: the default street's
// pole and wire counts and drop ends, wire sag, the draw counts of the steps
// that draw, the stalls with and without their prop set, and the pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/texture.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/play/Npc.h"
#include "game/kit/PropSet.h"
#include "tests/game/street/street_props_support.h"

namespace tavro::test {
namespace {

using eng::SceneObject;
using eng::Vec3;

// A one-node model of a box `size` m centred on its origin.
std::shared_ptr<eng::Model> BoxModel(const std::string& name, Vec3 size) {
  // The two zeros below are indices: the mesh takes entry 0 of materialData and the node takes
  // entry 0 of meshes, so each list must hold its one entry for the model to resolve.
  auto m = std::make_shared<eng::Model>();
  m->name = name;
  eng::ModelMesh mesh;
  mesh.mesh = MeshKit::Box(size);
  mesh.materials = {0};
  m->meshes.push_back(mesh);
  eng::ModelMaterial mat;
  mat.name = name;
  m->materialData.push_back(mat);
  eng::ModelNode node;
  node.name = name;
  node.mesh = 0;
  m->nodes.push_back(node);
  return m;
}

// Builds the small prop set the stall tests share. With `chairs` false the chair model stays null
// while the pot and jerrycan are present, which lets a test tell a missing set from an incomplete
// one. The pot's 0.09 m height equals the hand prop height that the use point test expects for the
// chai.
std::shared_ptr<PropSet> SomeProps(bool chairs) {
  auto p = std::make_shared<PropSet>();
  p->clayPot = BoxModel("clayPot", {0.07f, 0.09f, 0.07f});
  if (chairs) p->monoblocChair = BoxModel("chair", {0.5f, 0.91f, 0.5f});
  p->jerrycan = BoxModel("jerrycan", {0.3f, 0.42f, 0.2f});
  return p;
}

// Adds two lookups to the fixture: Lines sorts the street's wires by width, since they all carry
// the name "Wire", and Spot finds a use point among siblings that may share its name.
class StreetPropsTestCase : public StreetPropsTest {
protected:
  // The width stands for the kind of wire: 0.015 for the line wires, 0.012 for the slack cables,
  // 0.01 for service drops and balcony clothes lines alike. A change of width in the builder has
  // to be followed in the tests that call this.
  static std::vector<eng::LineRenderer*> Lines(OpenStreet* b, float width) {
    std::vector<eng::LineRenderer*> out;
    for (SceneObject* w : Named(b->staticRoot, "Wire")) {
      auto* l = w->GetComponent<eng::LineRenderer>();
      // The tolerance only absorbs float rounding; the closest two widths in use, 0.010 and 0.012,
      // lie 0.002 apart. The renderer is read without a null check, so an object named "Wire"
      // without one would crash here.
      if (std::fabs(l->startWidth - width) < 1e-6f) out.push_back(l);
    }
    return out;
  }
  // The use point at `path` (the platform and its seat may share a name).
  static Interactable* Spot(SceneObject* root, const std::string& path) {
    // Splits at the last slash: "ChaiStall/Bench" gives the parent "ChaiStall" and the name
    // "Bench". A path without a slash is looked up among the direct children of `root`.
    const size_t slash = path.rfind('/');
    SceneObject* parent = slash == std::string::npos ? root : root->Find(path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!parent) return nullptr;
    // Goes on past a child that has the right name but no Interactable, where a plain Find by path
    // could stop at the wrong twin. Returns null when no child fits, so callers assert on the
    // result before using it.
    for (SceneObject* c : parent->children())
      if (c->name() == name)
        if (auto* it = c->GetComponent<Interactable>()) return it;
    return nullptr;
  }
};

TEST_F(StreetPropsTestCase, DefaultStreetHasSevenPolesThirtyLineWiresAndEighteenSlackCables) {
  // Nothing is configured beyond the material set that Make assigns, so the counts below belong to
  // the default seed and street length.
  OpenStreet* b = Make([](OpenStreet&) {});
  const auto poles = Named(b->staticRoot, "Pole");
  ASSERT_EQ(poles.size(), 7u);
  // The poles stand 24 m apart, which leaves six gaps between seven poles. The 30 line wires come
  // to five per gap and the 18 slack cables to three.
  const float xs[] = {-76, -52, -28, -4, 20, 44, 68};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_FLOAT_EQ(poles[i]->transform().localPosition().x, xs[i]);
    EXPECT_FLOAT_EQ(poles[i]->transform().localPosition().z, 7.2f - 1.9f);
  }
  EXPECT_EQ(Lines(b, 0.015f).size(), 30u);
  EXPECT_EQ(Lines(b, 0.012f).size(), 18u);

  // Service drops start 0.3 m below a pole top and end on a house front
  // within 14 m of that pole, just under its roof line or at 6.3 m.
  int drops = 0;
  // A drop does not record which house it serves, so its two end points are compared with each
  // house in turn and one match is enough.
  for (eng::LineRenderer* l : Lines(b, 0.01f)) {
    const Vec3 a = l->positions.front();
    const Vec3 e = l->positions.back();
    // Clothes lines have the same 0.01 width, so the start height is what separates them: a drop
    // leaves its pole at y = 7.8.
    if (std::fabs(a.y - 7.8f) > 1e-5f) continue;  // a balcony clothes line
    ++drops;
    bool onAHouse = false;
    for (const StreetHouse& h : b->houses) {
      if (std::fabs(h.pos.x - a.x) >= 14.0f) continue;
      // The end hangs 5 cm off the front on the road side. Multiplying by the side makes this work
      // for both rows: a front at z = 7.2 gives 7.15, one at -7.2 gives -7.15.
      const bool front = std::fabs(e.z - (h.pos.z - 0.05f * static_cast<float>(h.side))) < 1e-5f;
      const bool across = e.x >= h.x0 + 0.5f - 1e-4f && e.x <= h.x0 + h.width - 0.5f + 1e-4f;
      // A 12.4 m house is capped at 6.5 and gives 6.3; a single floor of 3.1 m gives 2.9.
      const bool height = std::fabs(e.y - (std::min(h.top, 6.5f) - 0.2f)) < 1e-5f;
      onAHouse = onAHouse || (front && across && height);
    }
    EXPECT_TRUE(onAHouse) << e.x << "," << e.y << "," << e.z;
  }
  // Without this lower bound the loop would pass on a street with no drops at all. The upper bound
  // is four drops for each of the seven poles.
  EXPECT_GT(drops, 0);
  EXPECT_LE(drops, 28);
}

TEST_F(StreetPropsTestCase, ServiceDropHeightsAndPolesWithoutHouses) {
  // One case on each side of the 6.5 m cap: four floors make 12.4 m, so the drop ends at 6.5 - 0.2
  // = 6.3; one floor makes 3.1 m, so it ends at 3.1 - 0.2 = 2.9.
  struct Case {
    int floors;
    float endY;
  } cases[] = {{4, 6.3f}, {1, 2.9f}};
  for (const Case& c : cases) {
    // A new scene for each case, so that neither the house list nor the wires of the previous case
    // are counted again.
    OpenStreet* b = MakeEmpty();
    StreetHouse h;
    // The fields must agree with each other because they are filled in by hand: x0 = -73 plus half
    // the 6 m width gives the centre at -70, which is 6 m from the pole at -76.
    h.pos = Vec3(-70.0f, 0.0f, 7.2f);
    h.top = static_cast<float>(c.floors) * 3.1f;
    h.side = 1;
    h.x0 = -73.0f;
    h.width = 6.0f;
    b->houses.push_back(h);
    // Copies the generator's state; DrawsBetween then steps the copy forward until it matches the
    // state after the call.
    const SeededRandom before = b->rng;
    b->Poles();
    // Six spans of eight draws, then three per drop for the only pole within
    // 14 m of the house (x = -76 and x = -52 is 18 m away); the others draw nothing.
    EXPECT_EQ(DrawsBetween(before, b->rng), 6 * 8 + 4 * 3);
    int drops = 0;
    for (auto* l : Lines(b, 0.01f)) {
      ++drops;
      EXPECT_NEAR(l->positions.back().y, c.endY, 1e-5f);
      EXPECT_FLOAT_EQ(l->positions.front().x, -76.0f);
    }
    EXPECT_EQ(drops, 4);
  }
}

TEST_F(StreetPropsTestCase, WiresSagByTheirMiddle) {
  OpenStreet* b = MakeEmpty();
  // The ends differ in x, y and z, so a mistake in any one axis shows in the points.
  const Vec3 a(0.0f, 8.0f, 0.0f), e(24.0f, 6.0f, 3.0f);
  // A sag of zero gives the straight reference that the sagging wire is measured against further
  // down.
  auto* straight = b->Wire(a, e, 0.0f, 0.01f)->GetComponent<eng::LineRenderer>();
  ASSERT_EQ(straight->positionCount(), 16);
  EXPECT_FALSE(straight->useWorldSpace);
  EXPECT_EQ(straight->material(), b->mats->wire);
  EXPECT_TRUE(straight->shadowCasting);
  for (int i = 0; i < 16; ++i) {
    // Sixteen points make fifteen equal steps, so point i lies at i/15 of the way and point 15
    // falls exactly on the far end.
    const Vec3 want = a + (e - a) * (static_cast<float>(i) / 15.0f);
    EXPECT_NEAR(glm::length(straight->positions[i] - want), 0.0f, 1e-5f) << i;
  }
  auto* sagging = b->Wire(a, e, 1.0f, 0.01f)->GetComponent<eng::LineRenderer>();
  EXPECT_EQ(sagging->object().parent(), b->staticRoot);
  // With an even number of points none lies at the exact middle; 7 and 8 are the two beside it. A
  // parabola of depth 1, for example, has dropped 4 * 7/15 * 8/15 = 0.9956 there, hence the narrow
  // range just under the full sag.
  for (int i : {7, 8}) {
    const float drop = straight->positions[i].y - sagging->positions[i].y;
    EXPECT_LT(drop, 1.0f);
    EXPECT_GT(drop, 0.99f);
  }
  // The sag must vanish at both ends, otherwise wires would come loose from the poles and house
  // fronts they are tied to.
  EXPECT_FLOAT_EQ(sagging->positions[0].y, 8.0f);
  EXPECT_FLOAT_EQ(sagging->positions[15].y, 6.0f);
}

// The steps that draw take exactly their stated numbers; the stalls none.
TEST_F(StreetPropsTestCase, StepDrawCounts) {
  OpenStreet* b = MakeEmpty();
  // Turns a distance out from the house front into a z on the +z row, so F(1.9) is 5.3. The steps
  // take such a function in place of a fixed z.
  auto F = [](float o) { return 7.2f - o; };
  int balcony2 = 0, balcony14 = 0;
  struct Case {
    const char* name;
    std::function<void()> run;
    // A list, so that a step with more than one valid count can be entered; DrawsBetween's -1 for
    // "no match found" is in none of them.
    std::vector<int> allowed;
  } cases[] = {
      {"OpenShop", [&] { b->OpenShop(b->staticRoot, 0.0f, 5.0f, F); }, {24}},
      {"Awning", [&] { b->Awning(b->staticRoot, 0.0f, 5.0f, 1, F); }, {1}},
      {"Peepal", [&] { b->Peepal(Vec3(43.0f, 0.0f, -11.0f)); }, {110}},
      {"ChaiStall", [&] { b->ChaiStall(Vec3(-33.0f, 0.0f, -5.3f)); }, {0}},
      {"LittiCart", [&] { b->LittiCart(Vec3(-14.0f, 0.0f, 4.9f)); }, {0}},
      {"HandPump", [&] { b->HandPump(Vec3(30.0f, 0.0f, -5.4f)); }, {0}},
      {"LedBorder", [&] { b->LedBorder(b->liveRoot, 0.0f, 3.45f, 7.0f, 5.3f, 1.05f); }, {0}},
  };
  for (const Case& c : cases) {
    // The generator is not reset between runs, so each repeat of a drawing step starts from other
    // numbers. A count that depended on the values drawn would be likely to differ.
    for (int rep = 0; rep < 3; ++rep) {
      const SeededRandom before = b->rng;
      c.run();
      const int n = DrawsBetween(before, b->rng);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), n), c.allowed.end()) << c.name << " drew " << n;
    }
  }
  // A balcony draws 2, or 14 with a clothes line (four cloths, three draws each).
  for (int i = 0; i < 40; ++i) {
    // The cloths hang under the live root even though the balcony itself is given the static root.
    // Those of earlier rounds stay in the scene, so only the increase belongs to this balcony.
    const int before = CountNamed(b->liveRoot, "ClothPivot");
    const SeededRandom r = b->rng;
    b->Balcony(b->staticRoot, 0.0f, 3.1f, 6.0f, F, b->mats->concrete);
    const int n = DrawsBetween(r, b->rng);
    const int cloths = CountNamed(b->liveRoot, "ClothPivot") - before;
    // Two draws for the balcony plus 4 * 3 for the cloths make 14. Tying the count to the cloths
    // found catches a line that is drawn for but not built, and the reverse.
    EXPECT_EQ(n, cloths == 4 ? 14 : 2);
    EXPECT_TRUE(cloths == 0 || cloths == 4);
    (cloths ? balcony14 : balcony2)++;
  }
  // Both outcomes have to turn up within the forty rounds, or one of the two counts was never
  // tested. The seed is fixed, so the result is the same on every run.
  EXPECT_GT(balcony2, 0);
  EXPECT_GT(balcony14, 0);
}

TEST_F(StreetPropsTestCase, UsePointsPromptsAndPrices) {
  // The full prop set is needed here: without a chair model the stall has no "Chair" use point and
  // that row of the table would fail.
  OpenStreet* b = Make([](OpenStreet& s) { s.props = SomeProps(true); });
  struct Case {
    const char* path;
    const char* prompt;
    int action;
    float duration;
  } cases[] = {
      {"ChaiStall/ChaiCart", "[E]  Buy chai  \u2014  \u20B910", 2, 5.0f},
      {"LittiCartProp/LittiCart", "[E]  Buy litti chokha  \u2014  \u20B920", 2, 5.0f},
      {"ChaiStall/Bench", "[E]  Sit on the bench", 4, 0.0f},
      {"ChaiStall/Chair", "[E]  Sit", 4, 0.0f},
      {"Peepal/Chabutra", "[E]  Sit on the chabutra", 4, 0.0f},
  };
  for (const Case& c : cases) {
    Interactable* it = Spot(b->staticRoot, c.path);
    ASSERT_NE(it, nullptr) << c.path;
    EXPECT_EQ(it->Prompt(), c.prompt);
    EXPECT_EQ(it->actionId, c.action);
    EXPECT_FLOAT_EQ(it->duration, c.duration);
    // Each of these use points is its own anchor.
    EXPECT_EQ(it->anchor.get(), &it->object());
  }
  // The pump is looked up under the live root, unlike the carts and seats above, which are under
  // the static one.
  Interactable* pump = Spot(b->liveRoot, "HandPump/HandPumpUse");
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->Prompt(), "[E]  Use hand pump");
  EXPECT_EQ(pump->actionId, 3);
  EXPECT_FLOAT_EQ(pump->radius, 2.0f);

  Interactable* chai = Spot(b->staticRoot, "ChaiStall/ChaiCart");
  // The chai is handed over as a model shared with the prop set, whereas the litti further down is
  // a scene object used as a template.
  EXPECT_EQ(chai->handProp.model, b->props->clayPot);
  EXPECT_FLOAT_EQ(chai->handPropHeight, 0.09f);
  EXPECT_EQ(chai->doneMessage, "Garam chai! Mood fresh.");
  Interactable* litti = Spot(b->staticRoot, "LittiCartProp/LittiCart");
  SceneObject* inHand = b->liveRoot->Find("LittiInHand");
  ASSERT_NE(inHand, nullptr);
  // The template sits in the scene itself, so it has to be inactive or it would show up as a stray
  // prop.
  EXPECT_FALSE(inHand->activeSelf());
  EXPECT_EQ(litti->handProp.sceneTemplate.get(), inHand);
  EXPECT_FLOAT_EQ(litti->handPropHeight, 0.07f);
}

TEST_F(StreetPropsTestCase, ChaiStallWithAndWithoutItsProps) {
  struct Case {
    // The second case separates "no set" from "set without a chair": the chairs are gone in both,
    // but the cup in the hand is missing only in the first.
    const char* what;
    std::shared_ptr<PropSet> props;
    int chairs;
  } cases[] = {{"no prop set", nullptr, 0}, {"no chair model", SomeProps(false), 0}, {"full", SomeProps(true), 2}};
  for (const Case& c : cases) {
    OpenStreet* b = MakeEmpty();
    // Can be set after loading because the builder's own steps did nothing; ChaiStall is called by
    // hand on the next line.
    b->props = c.props;
    b->ChaiStall(Vec3(-33.0f, 0.0f, -5.3f));
    SceneObject* stall = b->staticRoot->Find("ChaiStall");
    int benches = 0, chairs = 0;
    for (SceneObject* o : stall->children()) {
      // These count the use points, named "Bench" and "Chair"; the bench and chair bodies are
      // named "FlatBench" and "chair", as the road test below looks them up. Adding the comparison
      // adds 1 for a match and 0 otherwise.
      benches += o->name() == "Bench";
      chairs += o->name() == "Chair";
    }
    EXPECT_EQ(benches, 2) << c.what;
    EXPECT_EQ(chairs, c.chairs) << c.what;
    Interactable* sale = Spot(stall, "ChaiCart");
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(sale->Prompt(), "[E]  Buy chai  \u2014  \u20B910");
    // The sale works in all three cases. Only the hand prop depends on the set, because it is the
    // set's clay pot.
    EXPECT_EQ(static_cast<bool>(sale->handProp), c.props != nullptr) << c.what;
    // SomeProps leaves the vendor's model unset, so no vendor is built and the sale has nobody to
    // refer to.
    EXPECT_EQ(sale->vendor.get(), nullptr);
    EXPECT_EQ(b->liveRoot->Find("Chaiwala"), nullptr);
    if (!c.props) continue;
    // The nine cups of the pyramid turn 37 degrees more each, in creation order.
    std::vector<SceneObject*> cups;
    // The cups carry the name of their model, and the children are listed in the order they were
    // added, so index i is also the cup's number in the turning sequence.
    for (SceneObject* o : stall->children())
      if (o->name() == "clayPot") cups.push_back(o);
    ASSERT_EQ(cups.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
      // Turns the forward axis by the cup's rotation and reads the heading from its x and z, which
      // avoids the ambiguity of Euler angles.
      const Vec3 f = cups[i]->transform().localRotation() * Vec3(0.0f, 0.0f, 1.0f);
      const float yaw = std::atan2(f.x, f.z) * 180.0f / eng::kPi;
      // atan2 answers between -180 and 180, so the last cup's 8 * 37 = 296 degrees is read as -64.
      // DeltaAngle treats the two as equal; a plain difference would be 360.
      EXPECT_NEAR(eng::DeltaAngle(yaw, 37.0f * static_cast<float>(i)), 0.0f, 1e-3f) << i;
    }
  }
}

// The bench and the chairs in front of the bazaar's chai stall stand wholly on
// the road, clear of its edge, whatever the seed; a stall built on its own
// keeps them where they always were.
TEST_F(StreetPropsTestCase, ChaiStallSeatsStandWhollyOnTheRoad) {
  // Several seeds, because the seats must stay on the road whatever the generator yields. A whole
  // street is built each time, as the placement is that of the finished bazaar.
  for (const int32_t seed : {20261207, 7, 31337}) {
    OpenStreet* b = Make([&](OpenStreet& s) {
      s.seed = seed;
      s.props = SomeProps(true);
    });
    SceneObject* stall = b->staticRoot->Find("ChaiStall");
    ASSERT_NE(stall, nullptr);
    int seats = 0;
    for (SceneObject* o : stall->children()) {
      if (o->name() != "FlatBench" && o->name() != "chair") continue;
      for (eng::MeshRenderer* r : o->GetComponentsInChildren<eng::MeshRenderer>()) {
        const eng::Bounds box = r->worldBounds();
        // The stall stands on the -z side, so the near edge of the road is at -roadHalf and the
        // seats keep 5 cm from it. The world box is aligned to the axes and encloses a turned
        // chair entirely, which makes the check strict.
        EXPECT_GE(box.center.z - box.extents.z, -b->roadHalf + 0.05f) << o->name() << " seed " << seed;
        EXPECT_LE(box.center.z + box.extents.z, b->roadHalf) << o->name() << " seed " << seed;
      }
      ++seats;
    }
    // One bench and two chairs. Without the count, renamed parts would be skipped by the loop and
    // the test would pass without checking anything.
    EXPECT_EQ(seats, 3) << seed;
  }
  OpenStreet* b = MakeEmpty();
  b->ChaiStall(Vec3(-33.0f, 0.0f, -5.3f));
  // Built alone, the stall puts its bench at a fixed offset, and the comparison is exact.
  EXPECT_EQ(b->staticRoot->Find("ChaiStall/FlatBench")->transform().localPosition(), Vec3(-1.4f, 0.0f, 2.4f));
}

// The peepal stays at its place when its row leaves room for it, and otherwise
// stands just east of the row's houses: clear of their walls with its
// platform, the step onto its seat and the crown where it comes down to their
// roofs, and no further; the temple bell rings where it stands.
TEST_F(StreetPropsTestCase, PeepalStandsClearOfItsRowAndNoFurther) {
  // Each house lists position, top, side, x0 and width. The tree's usual place is x = 43 in the -1
  // row: a house from 15 to 25 leaves it free, one from 36 to 44 covers it.
  struct Case {
    const char* what;
    std::vector<StreetHouse> row;
    bool moves;
  } cases[] = {
      {"no house", {}, false},
      {"houses only across the street", {{Vec3(43.0f, 0.0f, 7.2f), 12.4f, 1, 38.0f, 9.0f}}, false},
      {"the row ends short of it", {{Vec3(20.0f, 0.0f, -7.2f), 12.4f, -1, 15.0f, 10.0f}}, false},
      {"a tall house on its place", {{Vec3(40.0f, 0.0f, -7.2f), 12.4f, -1, 36.0f, 8.0f}}, true},
      {"a low house on its place", {{Vec3(40.0f, 0.0f, -7.2f), 3.1f, -1, 36.0f, 8.0f}}, true},
      {"two houses, the second past the first's clearance",
       {{Vec3(40.0f, 0.0f, -7.2f), 3.1f, -1, 36.0f, 8.0f}, {Vec3(49.0f, 0.0f, -7.2f), 12.4f, -1, 44.2f, 9.5f}},
       true},
  };
  for (const Case& c : cases) {
    OpenStreet* b = MakeEmpty();
    // Replaces the empty list directly, so StreetProps sees exactly this row and no seed plays a
    // part.
    b->houses = c.row;
    b->StreetProps();
    SceneObject* tree = b->staticRoot->Find("Peepal");
    ASSERT_NE(tree, nullptr);
    const Vec3 at = tree->transform().localPosition();
    EXPECT_EQ(b->liveRoot->Find("TempleBell")->transform().localPosition(), at + Vec3(0.0f, 1.5f, 0.0f)) << c.what;
    EXPECT_EQ(at.z, -11.0f) << c.what;
    EXPECT_EQ(at.x > 43.0f, c.moves) << c.what;
    // What the tree takes west of its trunk beside a house `top` m tall.
    const Vec3 seat = tree->Find("Chabutra")->transform().localPosition();
    auto west = [&](float top) {
      // The reach is at least the 2.8 m of the platform. The step is the other candidate: sin(-80
      // degrees) * 1.05 puts it about 1.03 m west of the seat, and the minus sign turns that x
      // into a distance.
      float w = std::max(2.8f, -(seat.x + std::sin(-80.0f * eng::kDeg2Rad) * 1.05f));
      for (SceneObject* f : Named(tree, "Foliage")) {
        const Vec3 p = f->transform().localPosition(), s = f->transform().localScale();
        // Foliage counts only if its underside is less than 2.5 m above the roof. For a 3.1 m
        // house the limit is 5.6, so higher parts may overhang it; for a 12.4 m house it is 14.9.
        // A part 4 m wide centred 1 m west of the trunk reaches 4/2 + 1 = 3 m.
        if (p.y - s.y / 2.0f < top + 2.5f) w = std::max(w, s.x / 2.0f - p.x);
      }
      return w;
    };
    bool touches = false;  // some house's wall is just at the edge of what it takes
    for (const StreetHouse& h : c.row) {
      if (h.side != -1) continue;
      // Distance from the house's east wall to the westernmost point the tree needs beside it.
      // Negative means they overlap.
      const float gap = at.x - west(h.top) - (h.x0 + h.width);
      EXPECT_GE(gap, -1e-4f) << c.what;
      touches = touches || std::fabs(gap) < 1e-3f;
    }
    // A moved tree must just touch the limit of at least one house, which proves it went no
    // further than needed. A tree that stayed must not, since its row leaves it room.
    EXPECT_EQ(touches, c.moves) << c.what << ": moved further than its row needs";
  }
  // In a whole street its map marker stands at the tree too.
  OpenStreet* b = Make([](OpenStreet&) {});
  const Vec3 at = b->staticRoot->Find("Peepal")->transform().localPosition();
  EXPECT_GT(at.x, 43.0f);  // the row's last house stands on its place with this seed
  ASSERT_NE(b->liveRoot->Find("Marker Peepal"), nullptr);
  EXPECT_EQ(b->liveRoot->Find("Marker Peepal")->transform().localPosition(), at);
}

TEST_F(StreetPropsTestCase, StandInVendorGetsItsOwnRetintedMaterials) {
  auto vendorModel = std::make_shared<eng::Model>();
  vendorModel->name = "vendor";
  const char* names[] = {"Vest_Top", "pants_bottom", "hair", "skin_body", "sandals"};
  // Material, mesh and node i belong together, so each part has a material of its own and can be
  // checked separately by its node name.
  for (int i = 0; i < 5; ++i) {
    eng::ModelMaterial mat;
    mat.name = names[i];
    vendorModel->materialData.push_back(mat);
    eng::ModelMesh mesh;
    mesh.mesh = MeshKit::Box(Vec3(0.2f));
    mesh.materials = {i};
    vendorModel->meshes.push_back(mesh);
    eng::ModelNode node;
    node.name = names[i];
    node.mesh = i;
    vendorModel->nodes.push_back(node);
  }
  auto props = SomeProps(true);
  props->chaiwalaModel = vendorModel;
  props->chaiwalaIsStandIn = true;
  props->standInTop = eng::Texture::FromPixels(1, 1, {255, 255, 255, 255}, true, "top");
  OpenStreet* b = Make([&](OpenStreet& s) { s.props = props; });

  SceneObject* chaiwala = b->liveRoot->Find("Chaiwala");
  ASSERT_NE(chaiwala, nullptr);
  // The vendor stands at (-32.9, 0, -6.05), which is 0.75 m behind the stall's position as seen
  // from the road.
  EXPECT_EQ(chaiwala->transform().localPosition(), Vec3(-33.0f + 0.1f, 0.0f, -5.3f - 0.75f));
  auto* npc = chaiwala->GetComponent<Npc>();
  ASSERT_NE(npc, nullptr);
  EXPECT_FLOAT_EQ(npc->targetHeight, 1.63f);
  ASSERT_EQ(npc->lines.size(), 3u);
  EXPECT_EQ(npc->lines[0], "Chaiwala: Ka ho, ek garam chai?");
  ASSERT_NE(npc->animator.get(), nullptr);
  EXPECT_FALSE(npc->animator->applyRootMotion);
  Interactable* sale = Spot(b->staticRoot, "ChaiStall/ChaiCart");
  EXPECT_EQ(sale->vendor.get(), npc);

  struct Case {
    const char* node;
    eng::Color color;
    bool textured;
  } cases[] = {{"Vest_Top", {0.92f, 0.9f, 0.82f, 1.0f}, true},
               {"pants_bottom", {0.35f, 0.25f, 0.18f, 1.0f}, false},
               {"hair", {0.32f, 0.3f, 0.28f, 1.0f}, false},
               {"skin_body", {0.62f, 0.45f, 0.34f, 1.0f}, false},
               {"sandals", {1.0f, 1.0f, 1.0f, 1.0f}, false}};
  // The model's own materials, which other users of the model would share. The vendor's parts have
  // to hold copies, or retinting them would change the model for everyone.
  const auto& shared = vendorModel->Materials();
  for (size_t i = 0; i < 5; ++i) {
    SceneObject* part = chaiwala->Find(std::string("vendor/") + cases[i].node);
    ASSERT_NE(part, nullptr) << cases[i].node;
    const eng::MaterialPtr own = part->GetComponent<eng::MeshRenderer>()->material();
    EXPECT_NE(own, shared[i]) << cases[i].node;
    // The sandals match none of the retinted parts and keep the model's colour, so for them the
    // comparison is with the shared material and the colour in the table goes unused.
    EXPECT_EQ(own->baseColor, i == 4 ? shared[4]->baseColor : cases[i].color) << cases[i].node;
    EXPECT_EQ(own->baseMap == props->standInTop, cases[i].textured) << cases[i].node;
    // The model's shared materials are left as they were.
    EXPECT_EQ(shared[i]->baseColor, shared[4]->baseColor);
    EXPECT_EQ(shared[i]->baseMap, nullptr);
  }
}

TEST_F(StreetPropsTestCase, HandPumpIsWiredToItsStation) {
  OpenStreet* b = MakeEmpty();
  b->mats->pumpMetal = nullptr;  // falls back to goods element 3
  b->HandPump(Vec3(30.0f, 0.0f, -5.4f));
  SceneObject* pump = b->liveRoot->Find("HandPump");
  ASSERT_NE(pump, nullptr);
  auto* st = pump->GetComponent<HandPumpStation>();
  ASSERT_NE(st, nullptr);
  // The station moves and shows these parts through references the builder fills in, so each is
  // compared with the object found by its path.
  EXPECT_EQ(st->handlePivot.get(), pump->Find("HandlePivot"));
  EXPECT_EQ(st->grip.get(), pump->Find("HandlePivot/GripRight"));
  EXPECT_EQ(st->gripLeft.get(), pump->Find("HandlePivot/GripLeft"));
  EXPECT_EQ(st->pumpAnchor.get(), pump->Find("PumpAnchor"));
  EXPECT_EQ(st->drinkAnchor.get(), pump->Find("DrinkAnchor"));
  EXPECT_EQ(st->water.get(), pump->Find("WaterStream"));
  EXPECT_FALSE(st->water->activeSelf());
  auto* sound = pump->Find("WaterSound")->GetComponent<SoundZone>();
  EXPECT_FALSE(sound->playOnStart);
  EXPECT_EQ(st->waterSound.get(), sound->source());
  ASSERT_NE(st->glass.get(), nullptr);
  EXPECT_FALSE(st->glass->activeSelf());
  // The pump's body is under the static root, apart from the handle and water, which are under the
  // live one.
  EXPECT_EQ(b->staticRoot->Find("Body/Head")->GetComponent<eng::MeshRenderer>()->material(), b->mats->goods[3]);

  // The stream falls 0.8 m: its particles live about 0.404 s.
  auto* jet = st->water->Find("Stream")->GetComponent<eng::ParticleSystem>();
  // A fall of 0.8 m from rest takes sqrt(2 * 0.8 / 9.81) = 0.404 s, so the drops vanish as they
  // land. Equal limits mean that no particle lives longer than another.
  EXPECT_NEAR(jet->startLifetime.min, 0.404f, 5e-4f);
  EXPECT_NEAR(jet->startLifetime.max, 0.404f, 5e-4f);
  EXPECT_TRUE(jet->worldSpace);
  EXPECT_EQ(jet->maxParticles, 600);
  // The splash is 0.78 m below the water object, 2 cm above the end of the fall.
  EXPECT_NEAR(st->water->Find("Splash")->transform().localPosition().y, 0.02f - 0.8f, 1e-6f);
  const Vec3 down = jet->object().transform().rotation() * Vec3(0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(down.y, -1.0f, 1e-5f);

  // The handle rests up once the pump starts.
  Step(2);
  EXPECT_FLOAT_EQ(st->angle, st->upAngle);
  EXPECT_NEAR(st->handlePivot->transform().localEulerAngles().z, 14.0f, 1e-3f);
}

}  // namespace
}  // namespace tavro::test
