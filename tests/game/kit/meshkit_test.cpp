// The construction kit: box meshes (rounding, sharing, face layout, texture
// extents), the part makers, and the prop-set placement operations.
#include <gtest/gtest.h>

#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/kit/MeshKit.h"
#include "game/kit/PropSet.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec3;

// Builds box meshes, single parts and a small two-part chair through MeshKit and PropSet, then
// measures the results against sizes worked out by hand. The two box tests need only the mesh
// data, while the others place objects under the fixture's Root in an empty scene and read back
// transforms, bounds and colliders. ChairModel supplies the same model to the Place and FaceSeat
// tests, so its dimensions are the source of the numbers they expect.
constexpr float kEps = 1e-4f;

// The tolerance applies to each axis on its own, not to the distance between the points, and a
// failure names the axis that is off.
void ExpectNear(Vec3 a, Vec3 b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

class MeshKitTest : public eng::test::EngineTest {
protected:
  // The base fixture goes first and the scene is loaded before Root is made. GoogleTest builds a
  // new fixture for each test, so parts hung under Root by one test are not children of the next
  // test's Root.
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("kit", [](eng::Scene&) {});
    root = eng::SceneObject::Create("Root");
    mat = eng::Material::Create("plaster test");
  }
  eng::SceneObject* root = nullptr;
  eng::MaterialPtr mat;
};

TEST(MeshKitBox, RoundsToWholeCentimetresWithHalvesToEven) {
  // Ties show the rule: 0.025 is 2.5 cm and goes down to the even 2, while 0.035 is 3.5 cm and
  // goes up to the even 4. The negative tie mirrors the positive one.
  struct Case {
    float in, out;
  } cases[] = {{0.604f, 0.60f}, {0.596f, 0.60f}, {0.025f, 0.02f}, {0.035f, 0.04f},
               {-0.025f, -0.02f}, {1.0f, 1.0f},  {8.5f, 8.5f}};
  // Equality is exact here, so the rounded value has to be the very float that the literal gives.
  // Only x varies.
  for (const Case& c : cases) EXPECT_EQ(MeshKit::RoundSize(Vec3(c.in, 1, 1)).x, c.out) << c.in;

  eng::MeshPtr a = MeshKit::Box(Vec3(0.604f, 1, 1));
  eng::MeshPtr b = MeshKit::Box(Vec3(0.596f, 1, 1));
  // Both widths round to 60 cm. The handles are compared, not the vertices, so two separate meshes
  // of equal shape would fail.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->name, "box (0.60, 1.00, 1.00)");
  ExpectNear(a->bounds.extents, Vec3(0.3f, 0.5f, 0.5f), 1e-6f);
  EXPECT_NE(MeshKit::Box(Vec3(0.61f, 1, 1)), a);
  EXPECT_EQ(MeshKit::Cylinder(), MeshKit::Cylinder());
  EXPECT_EQ(MeshKit::Sphere(), MeshKit::Sphere());
}

TEST(MeshKitBox, FacesAreOutwardWithTextureExtentsInMetres) {
  const Vec3 size(2, 1, 3);
  eng::MeshPtr m = MeshKit::Box(size);
  // Six faces with four vertices each make 24. A corner is not shared between faces, because each
  // face needs its own normal and texture coordinates there. Two triangles per face give the 36
  // indices.
  ASSERT_EQ(m->vertices.size(), 24u);
  ASSERT_EQ(m->normals.size(), 24u);
  ASSERT_EQ(m->uvs.size(), 24u);
  ASSERT_EQ(m->indices.size(), 36u);

  // Face order +Z, -Z, +X, -X, +Y, -Y with their texture extents (su, sw).
  const Vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  // For the 2 x 1 x 3 box, the Z faces span x by y (2, 1), the X faces span z by y (3, 1) and the
  // Y faces span x by z (2, 3).
  const eng::Vec2 extents[6] = {{2, 1}, {2, 1}, {3, 1}, {3, 1}, {2, 3}, {2, 3}};
  for (int f = 0; f < 6; ++f) {
    const Vec3 n = normals[f];
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(m->normals[f * 4 + k], n);
      // Every vertex lies on the face's plane at half the size.
      EXPECT_FLOAT_EQ(glm::dot(m->vertices[f * 4 + k], n), glm::dot(size / 2.0f, glm::abs(n)));
    }
    // Vertex 2 is the corner opposite vertex 0, so it carries the full extent in metres. A 2 m
    // wide face ends at u = 2, not at 1.
    EXPECT_EQ(m->uvs[f * 4 + 2], extents[f]) << "face " << f;
    EXPECT_EQ(m->uvs[f * 4 + 0], eng::Vec2(0, 0));
    // Both triangles are clockwise seen from outside (in this left-handed
    // frame the numeric cross (b - a) x (c - a) then points along n).
    for (int t = 0; t < 2; ++t) {
      // Six indices per face and three per triangle: the second triangle of face 2 starts at 2 * 6
      // + 3 = 15.
      const uint32_t* tri = &m->indices[f * 6 + t * 3];
      const Vec3 a = m->vertices[tri[0]], b = m->vertices[tri[1]], c = m->vertices[tri[2]];
      EXPECT_GT(glm::dot(glm::cross(b - a, c - a), n), 0.0f) << "face " << f;
    }
  }
}

TEST_F(MeshKitTest, BlockColliderMatchesTheBoxOnlyWhenAsked) {
  // The position is the block's centre, so a wall 3 m high needs y = 1.5 to stand on the ground.
  eng::SceneObject* solid = MeshKit::Block(root, "Wall", Vec3(2, 3, 0.2f), Vec3(1, 1.5f, 0), mat, {.collide = true});
  eng::SceneObject* plain = MeshKit::Block(root, "Trim", Vec3(2, 0.1f, 0.2f), Vec3(1, 3, 0), mat);
  auto* box = solid->GetComponent<eng::BoxCollider>();
  ASSERT_NE(box, nullptr);
  ExpectNear(box->size(), Vec3(2, 3, 0.2f));
  ExpectNear(box->center(), Vec3(0));
  // Asking for the base class means that a collider of any shape fails the check, not just a box.
  EXPECT_EQ(plain->GetComponent<eng::Collider>(), nullptr);
  EXPECT_EQ(solid->GetComponent<eng::MeshRenderer>()->material(), mat);
  EXPECT_EQ(solid->transform().localPosition(), Vec3(1, 1.5f, 0));
}

TEST_F(MeshKitTest, StrutSpansItsEndPoints) {
  eng::SceneObject* up = MeshKit::Strut(root, "Rod", Vec3(0), Vec3(0, 2, 0), 0.1f, mat);
  ExpectNear(up->transform().localPosition(), Vec3(0, 1, 0));
  // The cylinder mesh runs from y = -1 to 1, so the y scale is half the length: 2 m gives 1.
  // Across, the scale is the diameter, 0.2 for a radius of 0.1.
  ExpectNear(up->transform().localScale(), Vec3(0.2f, 1, 0.2f));
  EXPECT_NEAR(eng::Angle(up->transform().localRotation(), eng::Identity()), 0.0f, 1e-3f);
  EXPECT_EQ(up->GetComponent<eng::Collider>(), nullptr);

  // A slanted strut: the unit cylinder's ends land on a and b.
  const Vec3 a(1, 0.5f, -2), b(3, 4, 1);
  eng::SceneObject* slant = MeshKit::Strut(root, "Brace", a, b, 0.05f, mat);
  // The order of the end points counts: the cylinder's top goes to b and its bottom to a. Mapping
  // the ends through the transform checks position, turn and length together.
  ExpectNear(slant->transform().TransformPoint(Vec3(0, 1, 0)), b, 1e-4f);
  ExpectNear(slant->transform().TransformPoint(Vec3(0, -1, 0)), a, 1e-4f);
}

TEST_F(MeshKitTest, CylStandsOnItsBaseWithACapsuleOfItsRadius) {
  eng::SceneObject* pole = MeshKit::Cyl(root, "Pole", 0.12f, 8.5f, Vec3(4, 0, -3), mat, {.collide = true});
  const eng::Bounds b = pole->GetComponent<eng::MeshRenderer>()->worldBounds();
  EXPECT_NEAR(b.center.y - b.extents.y, 0.0f, 1e-4f);
  EXPECT_NEAR(b.center.y + b.extents.y, 8.5f, 1e-4f);
  EXPECT_NEAR(b.extents.x, 0.12f, 1e-4f);
  auto* cap = pole->GetComponent<eng::CapsuleCollider>();
  ASSERT_NE(cap, nullptr);
  Vec3 p1, p2;
  float r = 0;
  cap->WorldSegment(p1, p2, r);
  EXPECT_NEAR(r, 0.12f, 1e-4f);
  // The segment joins the centres of the capsule's round ends, so it must stop one radius short of
  // each end of the pole, at about 0.12 and 8.38. Taking min and max leaves the order of p1 and p2
  // open.
  EXPECT_NEAR(std::min(p1.y, p2.y) - r, 0.0f, 1e-3f);
  EXPECT_NEAR(std::max(p1.y, p2.y) + r, 8.5f, 1e-3f);
  EXPECT_EQ(MeshKit::Cyl(root, "Post", 0.1f, 1, Vec3(0), mat)->GetComponent<eng::Collider>(), nullptr);
}

// A chair model: a seat box 0.45 m up and a backrest at local -z, 0.91 m tall
// overall, two meshes.
PropSet::ModelPtr ChairModel() {
  auto model = std::make_shared<eng::Model>();
  model->name = "Chair";
  eng::ModelNode seat;
  seat.name = "Seat";
  // Half of the 0.45 m box height, which puts the seat's underside at y = 0. The backrest does the
  // same with 0.455 for 0.91, so both parts share one base.
  seat.position = Vec3(0, 0.225f, 0);
  seat.mesh = 0;
  eng::ModelNode back;
  back.name = "Back";
  back.position = Vec3(0, 0.455f, -0.22f);
  back.mesh = 1;
  model->nodes = {seat, back};
  // The nodes refer to meshes by index, so these must be added in the order seat (0), back (1).
  model->meshes.push_back({MeshKit::Box(Vec3(0.44f, 0.45f, 0.44f)), {}, {}});
  model->meshes.push_back({MeshKit::Box(Vec3(0.44f, 0.91f, 0.04f)), {}, {}});
  return model;
}

TEST_F(MeshKitTest, PlaceScalesToHeightAndRestsOnThePoint) {
  eng::SceneObject* raised = eng::SceneObject::Create("Raised", root);
  raised->transform().SetLocalPosition(Vec3(0, 2, 0));

  EXPECT_EQ(PropSet::Place(nullptr, raised, Vec3(0), 0), nullptr);

  // No height is passed, so the chair keeps the model's own 0.91 m. The point is local to the
  // parent: 0.3 above an object raised by 2 puts the base at 2.3 in the world.
  eng::SceneObject* kept = PropSet::Place(ChairModel(), raised, Vec3(1, 0.3f, 0), 0);
  ASSERT_NE(kept, nullptr);
  eng::Bounds b = PropSet::Bounds(kept);
  EXPECT_NEAR(2 * b.extents.y, 0.91f, 1e-4f);
  EXPECT_NEAR(b.center.y - b.extents.y, 2.3f, 1e-4f);
  EXPECT_EQ(kept->GetComponent<Furniture>(), nullptr);

  // A target height of 0.82 scales the 0.91 m model by about 0.9, which brings the backrest's
  // offset from 0.22 to about 0.2 m.
  eng::SceneObject* chair = PropSet::Place(ChairModel(), raised, Vec3(-1, 0.3f, 0), 90, 0.82f, {.collide = true});
  b = PropSet::Bounds(chair);
  EXPECT_NEAR(2 * b.extents.y, 0.82f, 1e-4f);
  EXPECT_NEAR(b.center.y - b.extents.y, 2.3f, 1e-4f);
  // Turned 90 degrees: the backrest (model -z) now points to world -x.
  const Vec3 back = chair->Find("Back")->transform().position() - chair->transform().position();
  EXPECT_LT(back.x, -0.1f);
  EXPECT_NEAR(back.z, 0.0f, 1e-4f);
  // Solidified: a marker and one blocker mesh collider per mesh.
  EXPECT_NE(chair->GetComponent<Furniture>(), nullptr);
  for (const char* part : {"Seat", "Back"}) {
    eng::SceneObject* c = chair->Find(std::string(part) + "/Collider");
    ASSERT_NE(c, nullptr) << part;
    EXPECT_EQ(c->layer(), PropSet::BlockerLayer);
    auto* mc = c->GetComponent<eng::MeshCollider>();
    ASSERT_NE(mc, nullptr);
    // The collider uses the very mesh that its part draws, so the two shapes cannot differ.
    EXPECT_EQ(mc->mesh(), chair->Find(part)->GetComponent<eng::MeshFilter>()->mesh);
  }
  for (auto* r : chair->GetComponentsInChildren<eng::Renderer>()) EXPECT_TRUE(r->shadowCasting);
}

TEST_F(MeshKitTest, FurnitureBoxAddsOneMarkerAndACollidersPerCall) {
  eng::SceneObject* stall = eng::SceneObject::Create("Stall", root);
  PropSet::FurnitureBox(stall, Vec3(0, 0.5f, 0), Vec3(2, 1, 1));
  PropSet::FurnitureBox(stall, Vec3(1, 0.5f, 0), Vec3(1, 1, 1));
  // The second call must find the marker left by the first instead of adding another, while each
  // call still adds its own collider child.
  EXPECT_EQ(stall->GetComponents<Furniture>().size(), 1u);
  ASSERT_EQ(stall->childCount(), 2);
  for (eng::SceneObject* c : stall->children()) {
    EXPECT_EQ(c->name(), "Collider");
    EXPECT_EQ(c->layer(), PropSet::BlockerLayer);
    EXPECT_NE(c->GetComponent<eng::BoxCollider>(), nullptr);
  }
  ExpectNear(stall->child(0)->GetComponent<eng::BoxCollider>()->size(), Vec3(2, 1, 1));
  eng::SceneObject* plain = eng::SceneObject::Create("Plain", root);
  // With the option off the collider goes in without marking the parent. This matters to
  // SolidByDefault::Apply, which leaves meshes below a Furniture marker alone.
  PropSet::FurnitureBox(plain, Vec3(0), Vec3(1), {.parentIsFurniture = false});
  EXPECT_EQ(plain->GetComponent<Furniture>(), nullptr);
}

TEST_F(MeshKitTest, FaceSeatPutsTheBackrestBehindTheSitter) {
  struct Case {
    float placedYaw;
    Vec3 forward;
  } cases[] = {
      {0, {0, 0, 1}},     // backrest already behind a sitter facing +z: no turn, only a slide
      {0, {1, 0, 0}},     // quarter turn
      {0, {0, 0, -1}},    // half turn
      {37, {-1, 0.5f, 1}}, // vertical part of the direction ignored
  };
  for (const Case& c : cases) {
    // A new chair for each case, set down well away from the seat so that FaceSeat has to move it
    // as well as turn it.
    eng::SceneObject* chair = PropSet::Place(ChairModel(), root, Vec3(5, 0, 5), c.placedYaw);
    const eng::Quat before = chair->transform().rotation();
    const Vec3 seat(2, 0.45f, -1);
    PropSet::FaceSeat(chair, seat, c.forward);
    // The same flattening that FaceSeat is expected to do: (-1, 0.5, 1) becomes about (-0.71, 0,
    // 0.71).
    Vec3 f = c.forward;
    f.y = 0;
    f = eng::Normalized(f);
    const Vec3 back = chair->Find("Back")->transform().position() - PropSet::Bounds(chair).center;
    EXPECT_NEAR(glm::dot(eng::Normalized(Vec3(back.x, 0, back.z)), -f), 1.0f, 1e-4f);
    const eng::Bounds b = PropSet::Bounds(chair);
    // The chair's centre ends 6 cm behind the seat point, against the sitter's direction. Facing
    // +x from x = 2, it comes to 1.94.
    EXPECT_NEAR(b.center.x, seat.x - 0.06f * f.x, 1e-4f);
    EXPECT_NEAR(b.center.z, seat.z - 0.06f * f.z, 1e-4f);
    EXPECT_NEAR(b.center.y - b.extents.y, 0.0f, 1e-4f);  // height untouched
    if (c.forward == Vec3(0, 0, 1)) {
      EXPECT_NEAR(eng::Angle(before, chair->transform().rotation()), 0.0f, 1e-2f);
    }
  }
  PropSet::FaceSeat(nullptr, Vec3(0), Vec3(0, 0, 1));  // a missing chair is ignored
}

}  // namespace
}  // namespace tavro
