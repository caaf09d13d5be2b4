// The automatic collider pass, its audit, and the map edge walls.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/kit/MeshKit.h"
#include "game/kit/PropSet.h"
#include "game/travel/SceneLink.h"
#include "game/kit/SolidByDefault.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec3;

// Puts small block scenes through SolidByDefault::Apply and checks which parts gain a box
// collider, then checks the log message that Audit writes about what remains. Apply returns the
// number of colliders it added and Audit takes that number for its message, so Apply has to run
// first. The last test stands apart and measures the four invisible walls that MapEdge::Build puts
// around a rectangle. Parts come from MeshKit::Block and share one plain stone material unless a
// case swaps it.
class SolidTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("solid", [](eng::Scene&) {});
    stone = eng::Material::Create("stone");
  }
  eng::MaterialPtr stone;
};

// A blocker volume on layer 6, as furniture and guard walls make them.
void Blocker(eng::SceneObject* parent, Vec3 center, Vec3 size) {
  // The object carries the position and its collider is centred on it. It has no mesh, so Apply
  // has nothing to make solid here and the expected counts stay those of the part alone.
  eng::SceneObject* g = eng::SceneObject::Create("Guard", parent);
  g->SetLayer(PropSet::BlockerLayer);
  g->transform().SetLocalPosition(center);
  g->AddComponent<eng::BoxCollider>(Vec3(0), size);
}

TEST_F(SolidTest, ApplyDecidesPerMeshFromNameSizeAndSurroundings) {
  struct Case {
    const char* what;
    std::string name;
    Vec3 size, center;
    bool solid;
    // Runs after the part is made and before Apply, to change the part or its surroundings. An
    // empty function leaves the case as it is.
    std::function<void(eng::SceneObject* root, eng::SceneObject* part)> extra;
  };
  // Heights are judged at the underside, which is the centre minus half the height: the beam at
  // 6.6 starts at 6.1 and is skipped, the one at 6.4 starts at 5.9 and is made solid. The thin
  // slabs start at 0.50 and 0.10. Against the 1 m blocker, a 1.08 m crate sticks out 4 cm on each
  // side and counts as covered, while a width of 1.12 m sticks out 6 cm and does not.
  const Case cases[] = {
      {"plain wall", "Wall", {2, 3, 0.2f}, {0, 1.5f, 0}, true, {}},
      {"name with sign", "Signboard", {2, 1, 0.1f}, {0, 3, 0}, false, {}},
      {"name with water", "WaterTank", {1, 1, 1}, {0, 0.5f, 0}, false, {}},
      {"led inside a word", "Gabled", {1, 1, 1}, {0, 0.5f, 0}, false, {}},
      {"line inside a word", "Sidelined", {1, 1, 1}, {0, 0.5f, 0}, false, {}},
      {"lying on the ground", "Slab", {1, 0.1f, 1}, {0, 0.05f, 0}, false, {}},
      {"thin slab up high", "Slab", {1, 0.04f, 1}, {0, 0.52f, 0}, true, {}},
      {"thin slab near the ground", "Slab", {1, 0.04f, 1}, {0, 0.12f, 0}, false, {}},
      {"grill bar at 0.03", "Bar", {0.03f, 1.2f, 0.03f}, {0, 1, 0}, true, {}},
      {"rod under 0.03", "Bar", {0.02f, 1.2f, 0.02f}, {0, 1, 0}, false, {}},
      {"bottom above 6 m", "Beam", {1, 1, 1}, {0, 6.6f, 0}, false, {}},
      {"bottom just below 6 m", "Beam", {1, 1, 1}, {0, 6.4f, 0}, true, {}},
      {"inside a blocker within 5 cm", "Crate", {1.08f, 1.08f, 1.08f}, {0, 0.6f, 0}, false,
       [](eng::SceneObject* root, eng::SceneObject*) { Blocker(root, {0, 0.6f, 0}, {1, 1, 1}); }},
      {"out of a blocker by 6 cm", "Crate", {1.12f, 1, 1}, {0, 0.6f, 0}, true,
       [](eng::SceneObject* root, eng::SceneObject*) { Blocker(root, {0, 0.6f, 0}, {1, 1, 1}); }},
      {"below furniture", "Crate", {1, 1, 1}, {0, 0.5f, 0}, false,
       [](eng::SceneObject* root, eng::SceneObject* part) {
         // The stall stays at the root's origin, so the crate keeps its place when it moves below
         // it. The marker sits on the parent, so Apply has to look up the hierarchy to find it.
         eng::SceneObject* stall = eng::SceneObject::Create("Stall", root);
         stall->AddComponent<Furniture>();
         part->SetParent(stall, false);
       }},
      {"leafy material", "Crown", {2, 2, 2}, {0, 3, 0}, false,
       [](eng::SceneObject*, eng::SceneObject* part) {
         // The part's own name gives no reason to skip it; the leaf is in the material's name.
         part->GetComponent<eng::MeshRenderer>()->SetMaterial(eng::Material::Create("Peepal Leaf Dark"));
       }},
      {"transparent material", "Pane", {1, 1, 0.1f}, {0, 1, 0}, false,
       [](eng::SceneObject*, eng::SceneObject* part) {
         auto m = eng::Material::Create("clear");
         m->SetFloat("_Surface", 1);
         part->GetComponent<eng::MeshRenderer>()->SetMaterial(m);
       }},
      {"collider already below it", "Shell", {1, 1, 1}, {0, 0.5f, 0}, false,
       [](eng::SceneObject*, eng::SceneObject* part) {
         // The collider is on a child, not on the part, so Apply has to search below a mesh before
         // adding one.
         eng::SceneObject* c = eng::SceneObject::Create("Inner", part);
         c->AddComponent<eng::BoxCollider>(Vec3(0), Vec3(0.5f));
       }},
      {"hidden renderer", "Wall", {1, 1, 1}, {0, 0.5f, 0}, false,
       [](eng::SceneObject*, eng::SceneObject* part) {
         part->GetComponent<eng::MeshRenderer>()->SetEnabled(false);
       }},
  };
  float x = 0;
  for (const Case& c : cases) {
    // Each case far from the others so no blocker reaches a neighbour.
    eng::SceneObject* root = eng::SceneObject::Create("Static");
    // x grows before it is used, so the first root stands at 20 and the next at 40. Roots of
    // earlier cases remain in the scene, which is why the distance is needed.
    root->transform().SetLocalPosition(Vec3(x += 20, 0, 0));
    eng::SceneObject* part = MeshKit::Block(root, c.name, c.size, c.center, stone);
    if (c.extra) c.extra(root, part);
    const int added = SolidByDefault::Apply(root);
    auto* box = part->GetComponent<eng::BoxCollider>();
    EXPECT_EQ(box != nullptr, c.solid) << c.what;
    // The count is checked besides the part itself, so a collider added to some other object would
    // show up here.
    EXPECT_EQ(added, c.solid ? 1 : 0) << c.what;
    if (box) {
      const eng::Bounds b = box->bounds();
      // The bounds hold half sizes, hence the doubling. The width is compared with the rounded
      // size, because that is the size the mesh was built with.
      EXPECT_NEAR(2 * b.extents.x, MeshKit::RoundSize(c.size).x, 1e-3f) << c.what;
    }
  }
}

TEST_F(SolidTest, ApplyCountsEveryColliderItAdds) {
  eng::SceneObject* root = eng::SceneObject::Create("Static");
  eng::SceneObject* house = MeshKit::Block(root, "Body", {6, 6, 8}, {0, 3, 10}, stone);
  // The position is local to the house, whose centre is at (0, 3, 10). The slab's centre is
  // therefore at z = 5.6 and its back edge meets the front wall at z = 6.
  MeshKit::Block(house, "Chajja", {6, 0.1f, 0.8f}, {0, 0, -4.4f}, stone);
  MeshKit::Block(root, "Ground", {50, 0.2f, 50}, {0, -0.1f, 0}, stone, {.collide = true});
  MeshKit::Block(root, "Step", {1, 0.3f, 0.5f}, {0, 0.15f, 5.5f}, stone);
  EXPECT_EQ(SolidByDefault::Apply(root), 3);  // body, chajja and step; the ground had one
  // Colliders from the first pass count as existing ones, so running Apply again changes nothing.
  EXPECT_EQ(SolidByDefault::Apply(root), 0);  // nothing left to add
}

TEST_F(SolidTest, AuditWritesOneMessage) {
  eng::SceneObject* root = eng::SceneObject::Create("Static");
  MeshKit::Block(root, "Ground", {50, 0.2f, 50}, {0, -0.1f, 0}, stone, {.collide = true});
  MeshKit::Block(root, "Wall", {2, 3, 0.2f}, {0, 1.5f, 0}, stone);
  // The log is emptied just before the call, so the single entry expected below can only come from
  // Apply or Audit.
  eng::Log::Clear();
  SolidByDefault::Audit(root, SolidByDefault::Apply(root));
  ASSERT_EQ(eng::Log::Entries().size(), 1u);
  EXPECT_EQ(eng::Log::Entries()[0].text,
            "[Audit] solid-by-default added 1 colliders; still walk-through (visible, unblocked): 0; floating: 0\n");

  // A crate hanging in the air and a rod too thin for a collider.
  eng::SceneObject* rack = eng::SceneObject::Create("Rack", root);
  // The crate's underside is at 2.75 with nothing beneath it. It still gets a collider, so it
  // counts both as the one added and as floating. Its parent is there to show that the message
  // gives the path below the root, Rack/Crate.
  MeshKit::Block(rack, "Crate", {0.5f, 0.5f, 0.5f}, {4, 3, 0}, stone);
  // At 2 cm it is under the 3 cm limit and gets no collider, so it is reported as walk-through. It
  // reaches down to y = 0 and therefore does not float.
  MeshKit::Block(root, "Rod", {0.02f, 1, 0.02f}, {-4, 0.5f, 0}, stone);
  eng::Log::Clear();
  SolidByDefault::Audit(root, SolidByDefault::Apply(root));
  ASSERT_EQ(eng::Log::Entries().size(), 1u);
  EXPECT_EQ(eng::Log::Entries()[0].text,
            "[Audit] solid-by-default added 1 colliders; still walk-through (visible, unblocked): 1; floating: 1\n"
            "  floating: Rack/Crate @ (4.0, 3.0, 0.0)\n"
            "  walk-through: Rod @ (-4.0, 0.5, 0.0)\n");
}

TEST_F(SolidTest, MapEdgeWallsCloseTheAreaFromOutside) {
  eng::SceneObject* live = eng::SceneObject::Create("Live");
  // The rectangle is given as its least x and z, then its width and depth: x runs from -100 to 70
  // and z from -22 to 22. The last argument is the height of the walls.
  eng::SceneObject* bounds = MapEdge::Build(live, {-100, -22, 170, 44}, 40);
  ASSERT_EQ(bounds->name(), "MapBounds");
  ASSERT_EQ(bounds->childCount(), 4);
  // The walls are 2 m thick and lie wholly outside, so each centre is 1 m beyond its edge: z = -22
  // gives -23 and x = 70 gives 71. The order of the children is part of the check.
  const Vec3 centres[4] = {{-15, 20, -23}, {-15, 20, 23}, {-101, 20, 0}, {71, 20, 0}};
  // Each length has the thickness added at both ends, 170 + 4 = 174 and 44 + 4 = 48, so the walls
  // overlap at the corners and leave no gap.
  const Vec3 sizes[4] = {{174, 40, 2}, {174, 40, 2}, {2, 40, 48}, {2, 40, 48}};
  for (int i = 0; i < 4; ++i) {
    eng::SceneObject* e = bounds->child(i);
    EXPECT_EQ(e->name(), "Edge");
    EXPECT_EQ(e->layer(), PropSet::BlockerLayer);
    EXPECT_EQ(e->GetComponent<eng::Renderer>(), nullptr);
    const eng::Bounds b = e->GetComponent<eng::BoxCollider>()->bounds();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.center[k], centres[i][k], 1e-3f) << "wall " << i;
      EXPECT_NEAR(2 * b.extents[k], sizes[i][k], 1e-3f) << "wall " << i;
    }
  }
}

}  // namespace
}  // namespace tavro
