// The local path finder on small fixtures: same cell, a blocked goal and its
// substitute, a walled-in goal, no corner cutting, the grid's side limit,
// string pulling (also from a start pressed into furniture), and low
// obstacles.
#include <cmath>
#include <optional>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "game/kit/Layers.h"
#include "game/player/LocalPath.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Vec3;

constexpr float kR = 0.28f;  // the player's capsule
constexpr float kH = 1.7f;

struct Box {
  Vec3 centre;
  Vec3 size;
  int layer = Layer::Default;
};

class LocalPathTest : public eng::test::EngineTest {
protected:
  // A 120 m floor whose top is y = 0, and `boxes`.
  void Fixture(std::vector<Box> boxes) {
    LoadScene("Path", [boxes](eng::Scene& s) {
      s.CreateObject("Floor")->AddComponent<eng::BoxCollider>(Vec3(0.0f, -0.5f, 0.0f), Vec3(120.0f, 1.0f, 120.0f));
      for (const Box& b : boxes) {
        eng::SceneObject* o = s.CreateObject("Obstacle");
        o->SetLayer(b.layer);
        o->transform().SetLocalPosition(b.centre);
        o->AddComponent<eng::BoxCollider>(Vec3(0.0f), b.size);
      }
    });
    Step();
  }
  std::optional<std::vector<Vec3>> Find(Vec3 from, Vec3 to, float r = kR) {
    return LocalPath::Find(from, to, r, kH, reached);
  }
  bool reached = false;
};

void ExpectNear(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(LocalPathTest, SameCellIsAnEmptyRouteThatReachesTheGoal) {
  Fixture({});
  const auto route = Find(Vec3(0.0f), Vec3(0.06f, 0.0f, -0.05f));
  ASSERT_TRUE(route);
  EXPECT_TRUE(route->empty());
  EXPECT_TRUE(reached);
}

TEST_F(LocalPathTest, FreeCorridorPullsToTheGoalAloneAndLowThingsNeverBlock) {
  // A 0.3 m kerb across the way.
  Fixture({{Vec3(3.0f, 0.15f, 0.0f), Vec3(0.3f, 0.3f, 6.0f)}});
  const auto route = Find(Vec3(0.0f), Vec3(6.0f, 0.0f, 0.5f));
  ASSERT_TRUE(route);
  ASSERT_EQ(route->size(), 1u);
  ExpectNear(route->back(), Vec3(6.0f, 0.0f, 0.5f));
  EXPECT_TRUE(reached);
}

TEST_F(LocalPathTest, RouteAroundAPillarHasStraightLegsAndAvoidsIt) {
  Fixture({{Vec3(3.0f, 1.0f, 0.0f), Vec3(1.0f, 2.0f, 1.0f)}});
  const Vec3 from(0.0f), to(6.0f, 0.0f, 0.0f);
  const auto route = Find(from, to);
  ASSERT_TRUE(route);
  ASSERT_GE(route->size(), 2u);
  EXPECT_LE(route->size(), 4u);  // pulled: a few corners, not a cell chain
  ExpectNear(route->back(), to);
  Vec3 at = from;
  for (const Vec3& p : *route) {
    EXPECT_TRUE(LocalPath::Walkable(at, p, kR, kH)) << p.x << ", " << p.z;
    EXPECT_TRUE(LocalPath::Clear(p, kR, kH));
    at = p;
  }
}

TEST_F(LocalPathTest, BlockedGoalEndsAtTheCheapestClearCellNearIt) {
  // A bench seat over the goal: the clear cells nearest the goal are 0.75 m
  // to either side; the one a step towards the start is cheapest, and of the
  // two sides the first examined (lower z) wins the tie.
  Fixture({{Vec3(3.0f, 0.45f, 0.0f), Vec3(1.6f, 0.9f, 0.5f), Layer::Blocker}});
  const auto route = Find(Vec3(0.0f), Vec3(3.0f, 0.0f, 0.0f));
  ASSERT_TRUE(route);
  ASSERT_FALSE(route->empty());
  EXPECT_FALSE(reached);
  ExpectNear(route->back(), Vec3(2.75f, 0.0f, -0.75f));
}

TEST_F(LocalPathTest, GoalWithoutAClearCellWithinFiveCellsHasNoRoute) {
  Fixture({{Vec3(3.0f, 1.0f, 0.0f), Vec3(2.4f, 2.0f, 2.4f)}});
  EXPECT_FALSE(Find(Vec3(0.0f), Vec3(3.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(reached);
}

TEST_F(LocalPathTest, WalledInGoalIsNotReachedThroughADiagonalGap) {
  // A room around (3, 0) whose walls sit on cell rows: with a thin capsule
  // each wall blocks exactly its own row of cells. With the top wall stopping
  // one cell short of the right wall, the room opens only diagonally at its
  // corner, between two blocked cells; two cells short, it opens straight.
  struct Case {
    float topWallEnd;
    bool routed;
  };
  for (const Case c : {Case{3.75f, false}, Case{3.5f, true}}) {
    SCOPED_TRACE(c.topWallEnd);
    const float top = c.topWallEnd - 2.0f;
    Fixture({
        {Vec3(2.0f, 1.0f, 0.0f), Vec3(0.02f, 2.0f, 2.0f)},                     // left, x = 2
        {Vec3(3.0f, 1.0f, -1.0f), Vec3(2.0f, 2.0f, 0.02f)},                    // bottom, z = -1
        {Vec3(4.0f, 1.0f, -0.125f), Vec3(0.02f, 2.0f, 1.75f)},                 // right, z up to 0.75
        {Vec3(2.0f + 0.5f * top, 1.0f, 1.0f), Vec3(top, 2.0f, 0.02f)},         // top, from x = 2
    });
    const auto route = Find(Vec3(0.0f), Vec3(3.0f, 0.0f, 0.0f), 0.1f);
    EXPECT_EQ(route.has_value(), c.routed);
    if (route) {
      EXPECT_TRUE(reached);
      ExpectNear(route->back(), Vec3(3.0f, 0.0f, 0.0f));
    }
  }
}

TEST_F(LocalPathTest, LongWaysCutTheGridAtItsSideLimit) {
  // 40 m along x: the grid is 160 cells from x = -8, its last column at
  // x = 31.75, so the goal maps to that column. A post there makes the goal
  // cell blocked, and the route ends beside the post, not near x = 40.
  Fixture({{Vec3(31.75f, 0.5f, 0.0f), Vec3(0.3f, 1.0f, 0.3f)}});
  const auto route = Find(Vec3(0.0f), Vec3(40.0f, 0.0f, 0.0f));
  ASSERT_TRUE(route);
  ASSERT_FALSE(route->empty());
  EXPECT_FALSE(reached);
  ExpectNear(route->back(), Vec3(31.75f, 0.0f, -0.5f));
}

TEST_F(LocalPathTest, StartPressedIntoFurnitureFirstStepsOutInsteadOfCuttingThrough) {
  // A charpai-high blocker between start and goal, the player's capsule
  // already overlapping its near side: a sweep that starts inside the box
  // does not see it, so the route must not be pulled straight across.
  const Box charpai{Vec3(0.6f, 0.3f, 0.0f), Vec3(1.0f, 0.6f, 2.0f), Layer::Blocker};
  Fixture({charpai});
  const Vec3 from(-0.1f, 0.0f, 0.0f), to(1.9f, 0.0f, 0.0f);
  ASSERT_FALSE(LocalPath::Clear(from, kR, kH));
  const auto route = Find(from, to);
  ASSERT_TRUE(route);
  ASSERT_GE(route->size(), 2u);
  ExpectNear(route->back(), to);
  EXPECT_LT(eng::Length(route->front() - from), 0.4f);  // one cell out of the overlap first
  // No leg passes over the blocker's footprint.
  Vec3 at = from;
  for (const Vec3& p : *route) {
    for (int i = 1; i <= 20; ++i) {
      const Vec3 q = at + (p - at) * (static_cast<float>(i) / 20.0f);
      EXPECT_FALSE(std::fabs(q.x - charpai.centre.x) < 0.5f && std::fabs(q.z - charpai.centre.z) < 1.0f)
          << "leg to " << p.x << ", " << p.z << " crosses the charpai at " << q.x << ", " << q.z;
    }
    at = p;
  }
}

TEST_F(LocalPathTest, LineClearSeesTheWorldButNotBlockers) {
  Fixture({{Vec3(2.0f, 1.0f, 0.0f), Vec3(0.2f, 2.0f, 2.0f), Layer::Blocker}, {Vec3(2.0f, 1.0f, 5.0f), Vec3(0.2f, 2.0f, 2.0f)}});
  EXPECT_TRUE(LocalPath::LineClear(Vec3(0.0f, 1.0f, 0.0f), Vec3(4.0f, 1.0f, 0.0f)));
  EXPECT_FALSE(LocalPath::LineClear(Vec3(0.0f, 1.0f, 5.0f), Vec3(4.0f, 1.0f, 5.0f)));
  // The path finder's own tests do count blockers.
  EXPECT_FALSE(LocalPath::Walkable(Vec3(0.0f), Vec3(4.0f, 0.0f, 0.0f), kR, kH));
}

}  // namespace
}  // namespace tavro::test
