// Colliders, queries, the character controller and trigger volumes, headless.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/mesh.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

// A mesh whose bounds are the box lo..hi (eight corners, twelve triangles).
MeshPtr BoxMesh(const std::string& name, Vec3 lo, Vec3 hi) {
  auto m = std::make_shared<Mesh>(name);
  for (int i = 0; i < 8; ++i) m->vertices.push_back(Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
  // Clockwise seen from outside (left-handed frame).
  const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (auto& f : faces) m->indices.insert(m->indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  m->RecalculateBounds();
  return m;
}

SceneObject* Box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0, SceneObject* parent = nullptr) {
  SceneObject* o = SceneObject::Create(name, parent);
  o->transform().SetLocalPosition(pos);
  o->SetLayer(layer);
  o->AddComponent<BoxCollider>(Vec3(0.0f), size);
  return o;
}

// Records what the controller touched and the triggers entered.
struct Recorder : Component {
  std::vector<ControllerHit> hits;
  std::vector<Collider*> entered;
  void OnControllerHit(const ControllerHit& h) override { hits.push_back(h); }
  void OnTriggerEntered(Collider& c) override { entered.push_back(&c); }
};

// Walks at a set horizontal velocity under gravity, one Move per frame.
struct Walker : Component {
  Vec3 walk{0.0f};
  float vy = 0.0f;
  void OnUpdate() override {
    auto* cc = object().GetComponent<CharacterController>();
    float dt = Time::deltaTime();
    vy = cc->isGrounded() ? -1.0f : vy - 9.81f * dt;
    cc->Move(Vec3(walk.x * dt, vy * dt, walk.z * dt));
  }
};

class PhysicsTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("Physics", [](Scene&) {});
  }
  // Flat ground, top at y = 0.
  SceneObject* Ground() { return Box("Ground", Vec3(0, -0.5f, 0), Vec3(60, 1, 60)); }
  // A player-sized controller with its feet at the object's position.
  CharacterController* Player(Vec3 feet) {
    SceneObject* p = SceneObject::Create("Player");
    p->SetLayer(2);
    p->transform().SetPosition(feet);
    auto* cc = p->AddComponent<CharacterController>();
    cc->SetRadius(0.3f);
    cc->SetHeight(1.8f);
    cc->SetCenter(Vec3(0, 0.9f, 0));
    cc->SetSkinWidth(0.02f);
    return cc;
  }
};

TEST_F(PhysicsTest, BoxFitsMeshBoundsAndCapsuleFitsTheScaledCylinder) {
  SceneObject* block = SceneObject::Create("Block");
  block->transform().SetPosition(Vec3(3, 0, 0));
  block->AddComponent<MeshFilter>(BoxMesh("Block", Vec3(-0.2f, 0, -0.1f), Vec3(0.2f, 1.5f, 0.1f)));
  auto* box = block->AddComponent<BoxCollider>();
  EXPECT_NEAR(glm::length(box->size() - Vec3(0.4f, 1.5f, 0.2f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(box->center() - Vec3(0, 0.75f, 0)), 0.0f, 1e-6f);
  Bounds b = box->bounds();
  EXPECT_NEAR(glm::length(b.min() - Vec3(2.8f, 0, -0.1f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(b.max() - Vec3(3.2f, 1.5f, 0.1f)), 0.0f, 1e-4f);

  // The unit cylinder (radius 0.5, height 2, axis y) scaled to a 0.12 m pole 8.5 m tall.
  SceneObject* pole = SceneObject::Create("Pole");
  pole->transform().SetPosition(Vec3(0, 4.25f, 0));
  pole->transform().SetLocalScale(Vec3(0.24f, 4.25f, 0.24f));
  pole->AddComponent<MeshFilter>(BoxMesh("Cylinder", Vec3(-0.5f, -1, -0.5f), Vec3(0.5f, 1, 0.5f)));
  auto* cap = pole->AddComponent<CapsuleCollider>();
  EXPECT_FLOAT_EQ(cap->radius(), 0.5f);
  EXPECT_FLOAT_EQ(cap->height(), 2.0f);
  EXPECT_EQ(cap->direction(), 1);
  Vec3 p1, p2;
  float r;
  cap->WorldSegment(p1, p2, r);
  EXPECT_NEAR(r, 0.12f, 1e-5f);
  EXPECT_NEAR(glm::length(p2 - p1) + 2 * r, 8.5f, 1e-4f);
  // The world shape agrees: a ray from the side stops at the pole's surface,
  // one from above at its top.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(-5, 2, 0), Vec3(1, 0, 0), hit));
  EXPECT_EQ(hit.collider, cap);
  EXPECT_NEAR(hit.point.x, -0.12f, 1e-3f);
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 20, 0), Vec3(0, -1, 0), hit));
  EXPECT_NEAR(hit.point.y, 8.5f, 1e-3f);
}

// Rays against boxes under rotated and non-uniformly scaled parents, skewed
// ones included, checked against the exact world shape.
TEST_F(PhysicsTest, CastsHitRotatedAndScaledBoxesWhereTheyAre) {
  struct Case {
    const char* name;
    Vec3 parentScale;
    float parentYaw;
    float childYaw;
    Vec3 origin, dir;
    float distance;
  };
  const Case cases[] = {
      // Scale 4 along the parent's x, turned 90 degrees: 4 m long along z.
      {"turned parent, along z", {4, 1, 1}, 90, 0, {0, 0, -10}, {0, 0, 1}, 8.0f},
      {"turned parent, along x", {4, 1, 1}, 90, 0, {-10, 0, 0}, {1, 0, 0}, 9.5f},
      // A child turned 45 degrees under a parent stretched along x: a rhombus
      // with corners at x = +-1.414 and z = +-0.707.
      {"skewed, along z", {2, 1, 1}, 0, 45, {0, 0, -10}, {0, 0, 1}, 10.0f - 0.70711f},
      {"skewed, along x", {2, 1, 1}, 0, 45, {-10, 0, 0}, {1, 0, 0}, 10.0f - 1.41421f},
      {"skewed, off centre", {2, 1, 1}, 0, 45, {1.0f, 0, -10}, {0, 0, 1}, 10.0f - 0.70711f + 0.5f},
      // A wide ground seen from far off its centre.
      {"wide ground", {420, 1, 420}, 0, 0, {151.3f, 5, -87.1f}, {0, -1, 0}, 4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* parent = SceneObject::Create("Parent");
    parent->transform().SetLocalScale(c.parentScale);
    parent->transform().SetLocalEulerAngles(Vec3(0, c.parentYaw, 0));
    SceneObject* child = Box("Child", Vec3(0.0f), Vec3(1.0f), 0, parent);
    child->transform().SetLocalEulerAngles(Vec3(0, c.childYaw, 0));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(c.origin, c.dir, hit, 100.0f));
    EXPECT_NEAR(hit.distance, c.distance, 2e-3f);
    EXPECT_LT(glm::dot(hit.normal, c.dir), 0.0f);
    // Sphere casts agree with the ray on a flat face.
    RaycastHit sphere;
    ASSERT_TRUE(Physics::SphereCast(c.origin, 0.01f, c.dir, sphere, 100.0f));
    EXPECT_NEAR(sphere.distance, c.distance - 0.01f, 0.02f);
    parent->Destroy();
    Step();
  }
}

TEST_F(PhysicsTest, LayerMasksSelectLayers) {
  // Boxes along +x at increasing distance on layers 2, 6 and 0.
  Box("IgnoreRaycast", Vec3(2, 0, 0), Vec3(0.2f, 2, 2), 2);
  Box("Blocker", Vec3(4, 0, 0), Vec3(0.2f, 2, 2), 6);
  Box("Wall", Vec3(6, 0, 0), Vec3(0.2f, 2, 2), 0);
  struct Case {
    int mask;
    const char* expect;  // nearest hit, or "" for none
    size_t overlaps;     // boxes the mask sees at all
  } cases[] = {{-1, "IgnoreRaycast", 3}, {-5, "Blocker", 2}, {-69, "Wall", 1},
               {64, "Blocker", 1},       {4, "IgnoreRaycast", 1}, {1 << 3, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    RaycastHit hit;
    bool any = Physics::Raycast(Vec3(0.0f), Vec3(1, 0, 0), hit, 50.0f, c.mask);
    EXPECT_EQ(any ? hit.object()->name() : std::string(), c.expect);
    any = Physics::SphereCast(Vec3(0.0f), 0.3f, Vec3(1, 0, 0), hit, 50.0f, c.mask);
    EXPECT_EQ(any ? hit.object()->name() : std::string(), c.expect);
    any = Physics::CapsuleCast(Vec3(0, -0.5f, 0), Vec3(0, 0.5f, 0), 0.3f, Vec3(1, 0, 0), hit, 50.0f, c.mask);
    EXPECT_EQ(any ? hit.object()->name() : std::string(), c.expect);
    EXPECT_EQ(Physics::Linecast(Vec3(0.0f), Vec3(10, 0, 0), c.mask), *c.expect != 0);
    auto over = Physics::OverlapBox(Vec3(4, 0, 0), Vec3(2.5f, 0.5f, 0.5f), Quat(1, 0, 0, 0), c.mask);
    EXPECT_EQ(over.size(), c.overlaps);
  }
}

TEST_F(PhysicsTest, TriggersInactiveAndDisabledCollidersAreNotThere) {
  SceneObject* trig = Box("Trigger", Vec3(2, 0, 0), Vec3(1, 2, 2));
  trig->GetComponent<Collider>()->SetTrigger(true);
  SceneObject* off = Box("Inactive", Vec3(3, 0, 0), Vec3(0.2f, 2, 2));
  off->SetActive(false);
  SceneObject* disabled = Box("Disabled", Vec3(4, 0, 0), Vec3(0.2f, 2, 2));
  disabled->GetComponent<Collider>()->SetEnabled(false);
  Box("Wall", Vec3(6, 0, 0), Vec3(0.2f, 2, 2));

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0.0f), Vec3(1, 0, 0), hit));
  EXPECT_EQ(hit.object()->name(), "Wall");
  EXPECT_NEAR(hit.distance, 5.9f, 1e-3f);
  EXPECT_FALSE(Physics::CheckCapsule(Vec3(2, -0.2f, 0), Vec3(2, 0.2f, 0), 0.2f));
  EXPECT_TRUE(Physics::OverlapBox(Vec3(3, 0, 0), Vec3(1.2f, 0.1f, 0.1f)).empty());
  EXPECT_FALSE(Physics::SphereCast(Vec3(0.0f), 0.2f, Vec3(1, 0, 0), hit, 5.0f));

  // Back on: there again; a moved collider is found where it went, without an
  // explicit sync.
  off->SetActive(true);
  ASSERT_TRUE(Physics::Raycast(Vec3(0.0f), Vec3(1, 0, 0), hit));
  EXPECT_EQ(hit.object()->name(), "Inactive");
  off->transform().SetPosition(Vec3(1, 0, 0));
  ASSERT_TRUE(Physics::Raycast(Vec3(0.0f), Vec3(1, 0, 0), hit));
  EXPECT_NEAR(hit.distance, 0.9f, 1e-3f);
  EXPECT_NEAR(off->GetComponent<Collider>()->bounds().center.x, 1.0f, 1e-4f);
  // A ray starting inside a solid does not hit it from within.
  ASSERT_TRUE(Physics::Raycast(Vec3(1, 0, 0), Vec3(1, 0, 0), hit));
  EXPECT_EQ(hit.object()->name(), "Wall");
}

TEST_F(PhysicsTest, MeshCollidersHitTrianglesAndConvexHulls) {
  MeshPtr mesh = BoxMesh("Crate", Vec3(-0.5f), Vec3(0.5f));
  SceneObject* tri = SceneObject::Create("Triangles");
  tri->transform().SetPosition(Vec3(0, 0, 5));
  tri->transform().SetLocalScale(Vec3(2, 1, 2));
  tri->AddComponent<MeshFilter>(mesh);
  tri->AddComponent<MeshCollider>();
  SceneObject* hull = SceneObject::Create("Hull");
  hull->transform().SetPosition(Vec3(0, 0, -5));
  hull->AddComponent<MeshFilter>(mesh);
  hull->AddComponent<MeshCollider>()->SetConvex(true);

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 0, 0), Vec3(0, 0, 1), hit));
  EXPECT_EQ(hit.object(), tri);
  EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 0, 0), Vec3(0, 0, -1), hit));
  EXPECT_EQ(hit.object(), hull);
  EXPECT_NEAR(hit.distance, 4.5f, 5e-3f);
  EXPECT_TRUE(Physics::CheckCapsule(Vec3(0, -2, 5), Vec3(0, 2, 5), 0.2f));
  ASSERT_TRUE(Physics::SphereCast(Vec3(0, 3, 5), 0.5f, Vec3(0, -1, 0), hit, 10.0f));
  EXPECT_NEAR(hit.distance, 2.0f, 2e-2f);

  // A convex collider on a many-vertex mesh (a finely divided crate) keeps
  // the crate's shape.
  auto fine = std::make_shared<Mesh>("FineCrate");
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j)
      for (int k = 0; k <= 8; ++k)
        if (i % 8 == 0 || j % 8 == 0 || k % 8 == 0) fine->vertices.push_back(Vec3(i, j, k) / 8.0f - Vec3(0.5f));
  fine->RecalculateBounds();
  SceneObject* fineObj = SceneObject::Create("Fine");
  fineObj->transform().SetPosition(Vec3(5, 0, 0));
  fineObj->AddComponent<MeshFilter>(fine);
  fineObj->AddComponent<MeshCollider>()->SetConvex(true);
  for (Vec3 dir : {Vec3(1, 0, 0), Vec3(0, 0, 1)}) {
    Vec3 from = Vec3(5, 0.3f, 0) - dir * 3.0f;
    ASSERT_TRUE(Physics::Raycast(from, dir, hit));
    EXPECT_EQ(hit.object(), fineObj);
    EXPECT_NEAR(hit.distance, 2.5f, 5e-3f);
  }

  // A mesh collider with nothing to collide with says so once and is left out.
  SceneObject* empty = SceneObject::Create("Empty");
  empty->AddComponent<MeshCollider>();
  Physics::SyncTransforms();
  Physics::SyncTransforms();
  EXPECT_EQ(Log::Count("Empty: mesh collider without a mesh"), 1);
}

TEST_F(PhysicsTest, ControllerFallsLandsAndIsGroundedOnlyAfterTouchingGround) {
  Ground();
  CharacterController* cc = Player(Vec3(0, 1.0f, 0));
  auto* rec = cc->object().AddComponent<Recorder>();
  cc->Move(Vec3(0, -0.05f, 0));
  EXPECT_FALSE(cc->isGrounded());
  cc->object().AddComponent<Walker>();
  RunFor(1.5f);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(cc->transform().position().y, 0.02f, 0.015f);
  ASSERT_FALSE(rec->hits.empty());
  EXPECT_EQ(rec->hits.back().other->name(), "Ground");
  EXPECT_GT(rec->hits.back().normal.y, 0.99f);
  EXPECT_NEAR(rec->hits.back().point.y, 0.0f, 0.02f);
  // A move up, away from the ground, is not grounded; a move that comes down
  // onto it again is.
  cc->object().GetComponent<Walker>()->SetEnabled(false);
  EXPECT_EQ(cc->Move(Vec3(0, 0.5f, 0)), CollisionNone);
  EXPECT_FALSE(cc->isGrounded());
  EXPECT_NE(cc->Move(Vec3(0, -0.7f, 0)) & CollisionBelow, 0);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(cc->transform().position().y, 0.02f, 0.015f);
}

TEST_F(PhysicsTest, ControllerSlidesAlongWallsAndDoesNotTunnel) {
  Ground();
  Box("Wall", Vec3(2, 1, 0), Vec3(0.1f, 2, 40));
  CharacterController* cc = Player(Vec3(0, 0.02f, 0));
  auto* rec = cc->object().AddComponent<Recorder>();
  // A collider carried by the player never blocks its own controller.
  Box("Carried", Vec3(0.4f, 1, 0), Vec3(0.3f), 0, &cc->object());
  // 15 m/s into the wall at 30 frames a second, diagonally: x stops at the
  // wall, z keeps going.
  auto* w = cc->object().AddComponent<Walker>();
  w->walk = Vec3(15, 0, 15) * 0.70711f;
  RunFor(1.0f);
  Vec3 p = cc->transform().position();
  EXPECT_LT(p.x, 2.0f - 0.05f - 0.3f + 1e-3f);
  EXPECT_GT(p.x, 2.0f - 0.05f - 0.3f - 0.05f);
  EXPECT_GT(p.z, 8.0f);
  EXPECT_NE(cc->collisionFlags() & CollisionSides, 0);
  bool wallHit = false;
  for (const auto& h : rec->hits)
    if (h.other->name() == "Wall") {
      wallHit = true;
      EXPECT_NEAR(h.normal.x, -1.0f, 1e-2f);
      EXPECT_NEAR(h.point.x, 1.95f, 1e-2f);
    }
  EXPECT_TRUE(wallHit);
  // Head-on at 15 m/s: still stopped.
  w->walk = Vec3(15, 0, 0);
  RunFor(1.0f);
  EXPECT_LT(cc->transform().position().x, 1.65f + 1e-3f);
  // Straight at a thin wall in one long move: stopped too.
  EXPECT_NE(cc->Move(Vec3(30, 0, 0)) & CollisionSides, 0);
  EXPECT_LT(cc->transform().position().x, 1.65f + 1e-3f);
}

// Ground made of 1 m tiles (seams every metre) and a corner of two walls: the
// walk neither snags on seams nor creeps into the corner.
TEST_F(PhysicsTest, ControllerCrossesSeamsAndStopsInCorners) {
  for (int i = -2; i < 14; ++i)
    for (int j = -2; j < 14; ++j) Box("Tile", Vec3(i + 0.5f, -0.5f, j + 0.5f), Vec3(1.0f));
  Box("WallX", Vec3(10.05f, 1, 5), Vec3(0.1f, 2, 10));
  Box("WallZ", Vec3(5, 1, 10.05f), Vec3(10, 2, 0.1f));
  CharacterController* cc = Player(Vec3(1, 0.02f, 0.5f));
  auto* w = cc->object().AddComponent<Walker>();
  w->walk = Vec3(4, 0, 0);
  RunFor(1.5f);
  EXPECT_NEAR(cc->transform().position().x, 7.0f, 0.05f);
  EXPECT_NEAR(cc->transform().position().y, 0.02f, 0.005f);
  EXPECT_TRUE(cc->isGrounded());
  w->walk = Vec3(3, 0, 4);  // diagonally across seams into the corner
  RunFor(3.0f);
  Vec3 p = cc->transform().position();
  EXPECT_NEAR(p.x, 10.0f - 0.3f - 0.02f, 0.01f);
  EXPECT_NEAR(p.z, 10.0f - 0.3f - 0.02f, 0.01f);
  EXPECT_NEAR(p.y, 0.02f, 0.005f);
}

TEST_F(PhysicsTest, ControllerClimbsLowStepsAndGentleSlopesOnly) {
  struct Case {
    const char* name;
    float step;   // ledge height, or 0 for a slope
    float slope;  // slope angle, degrees
    bool climbs;
  } cases[] = {{"0.25 m step", 0.25f, 0, true},
               {"0.5 m step", 0.5f, 0, false},
               {"30 degree slope", 0, 30, true},
               {"60 degree slope", 0, 60, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScene(c.name, [](Scene&) {});
    Ground();
    if (c.step > 0) {
      Box("Step", Vec3(4, c.step * 0.5f, 0), Vec3(6, c.step, 6));
    } else {
      float a = glm::radians(c.slope);
      Vec3 n(-std::sin(a), std::cos(a), 0);  // rises towards +x from x = 1
      SceneObject* s = Box("Slope", Vec3(1, 0, 0) - n * 0.5f + Vec3(std::cos(a), std::sin(a), 0) * 10.0f,
                           Vec3(20, 1, 6));
      s->transform().SetRotation(FromToRotation(Vec3(0, 1, 0), n));
    }
    CharacterController* cc = Player(Vec3(-1, 0.02f, 0));
    cc->object().AddComponent<Walker>()->walk = Vec3(2, 0, 0);
    RunFor(2.5f);
    Vec3 p = cc->transform().position();
    if (c.climbs) {
      EXPECT_GT(p.x, 3.0f);
      float expectY = c.step > 0 ? c.step : (p.x - 1.0f) * std::tan(glm::radians(c.slope));
      EXPECT_NEAR(p.y, expectY, 0.1f);
      EXPECT_TRUE(cc->isGrounded());
    } else {
      EXPECT_LT(p.x, 1.0f);
      EXPECT_LT(p.y, 0.35f);
    }
  }
}

TEST_F(PhysicsTest, SwitchedOffControllerPassesThroughAndIsInvisible) {
  Ground();
  Box("Wall", Vec3(2, 1, 0), Vec3(0.1f, 2, 4));
  CharacterController* cc = Player(Vec3(0, 0.02f, 0));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 1, -5), Vec3(0, 0, 1), hit));
  EXPECT_EQ(hit.collider, cc);
  EXPECT_NEAR(hit.distance, 4.7f, 1e-3f);

  cc->SetEnabled(false);
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 1, -5), Vec3(0, 0, 1), hit, 10.0f));
  EXPECT_EQ(cc->Move(Vec3(4, 0, 0)), CollisionNone);
  EXPECT_NEAR(cc->transform().position().x, 4.0f, 1e-5f);
  cc->transform().SetPosition(Vec3(-3, 5, 0));
  EXPECT_EQ(cc->transform().position(), Vec3(-3, 5, 0));

  // On again, it is where the transform was put and collides.
  cc->SetEnabled(true);
  ASSERT_TRUE(Physics::Raycast(Vec3(-3, 10, 0), Vec3(0, -1, 0), hit));
  EXPECT_EQ(hit.collider, cc);
  EXPECT_NEAR(hit.point.y, 6.8f, 1e-3f);
  cc->transform().SetPosition(Vec3(0, 0.02f, 0));
  cc->Move(Vec3(4, 0, 0));
  EXPECT_LT(cc->transform().position().x, 1.7f);
}

TEST_F(PhysicsTest, TriggerReportsEachEntryOnce) {
  Ground();
  SceneObject* zone = Box("Zone", Vec3(3, 1, 0), Vec3(2, 2, 2));
  zone->GetComponent<Collider>()->SetTrigger(true);
  auto* rec = zone->AddComponent<Recorder>();
  // A wall overlapping the zone from the start never enters it.
  Box("Wall", Vec3(3.5f, 1, 0.8f), Vec3(2, 2, 0.1f));
  CharacterController* cc = Player(Vec3(0, 0.02f, 0));
  auto* w = cc->object().AddComponent<Walker>();
  w->walk = Vec3(1, 0, 0);
  RunFor(2.0f);  // at x = 2 the capsule's edge is inside
  ASSERT_EQ(rec->entered.size(), 1u);
  EXPECT_EQ(rec->entered[0], cc);
  RunFor(2.0f);  // still inside
  EXPECT_EQ(rec->entered.size(), 1u);
  w->walk = Vec3(-3, 0, 0);
  RunFor(2.0f);  // out again, then back in
  w->walk = Vec3(3, 0, 0);
  RunFor(1.5f);
  EXPECT_EQ(rec->entered.size(), 2u);
  // A moving collider enters too.
  SceneObject* crate = Box("Crate", Vec3(3, 1, 5), Vec3(0.5f));
  Step();
  crate->transform().SetPosition(Vec3(3, 1, 0.5f));
  Step();
  ASSERT_EQ(rec->entered.size(), 3u);
  EXPECT_EQ(rec->entered[2]->object().name(), "Crate");
}

TEST_F(PhysicsTest, NonFiniteInputIsRefusedWithOneLogLine) {
  const float nan = std::nanf("");
  Ground();
  Box("BadBox", Vec3(0, 1, 0), Vec3(1, nan, 1));
  CharacterController* cc = Player(Vec3(0, 0.02f, 0));
  RaycastHit hit;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Physics::Raycast(Vec3(nan, 0, 0), Vec3(0, -1, 0), hit));
    EXPECT_FALSE(Physics::SphereCast(Vec3(0, 5, 0), 0.2f, Vec3(0, nan, 0), hit));
    EXPECT_FALSE(Physics::CheckCapsule(Vec3(0, nan, 0), Vec3(0, 1, 0), 0.3f));
    cc->Move(Vec3(nan, 0, 0));
  }
  EXPECT_EQ(cc->transform().position(), Vec3(0, 0.02f, 0));
  // The bad box is left out; the ground and the controller still work.
  ASSERT_TRUE(Physics::Raycast(Vec3(3, 5, 0), Vec3(0, -1, 0), hit));
  EXPECT_EQ(hit.object()->name(), "Ground");
  EXPECT_NE(cc->Move(Vec3(0, -0.1f, 0)) & CollisionBelow, 0);
  EXPECT_EQ(Log::Count("BadBox: non-finite size"), 1);
  EXPECT_EQ(Log::Count("Raycast with a non-finite"), 1);
  EXPECT_EQ(Log::Count("Sweep with a non-finite"), 1);
  EXPECT_EQ(Log::Count("Overlap test with a non-finite"), 1);
  EXPECT_EQ(Log::Count("Move with a non-finite"), 1);
}

TEST_F(PhysicsTest, SceneChangeEmptiesTheWorld) {
  Ground();
  Player(Vec3(0, 0.02f, 0));
  EXPECT_EQ(Physics::colliderCount(), 2);
  SceneManager::Register("Other", [](Scene&) {});
  SceneManager::Load("Other");
  Step();
  EXPECT_EQ(Physics::colliderCount(), 0);
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0)));
}

}  // namespace
}  // namespace eng
