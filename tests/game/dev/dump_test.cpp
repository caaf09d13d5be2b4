// The scene dump: its line format, its order, and that builds repeat exactly.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/kit/PropSet.h"
#include "game/dev/SceneDump.h"
#include "game/street/TavroStreet.h"
#include "tests/game/street/street_fixture.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec3;

// getline yields nothing after a final newline, so a dump that ends in one gives no empty last
// entry. The tests rely on that when they take the header off the line count to get the number of
// objects.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The tab is part of the match, so "Root/Hum" cannot pick up "Root/Hummer" or a child such as
// "Root/Hum/X". When a path occurs twice the first line wins, and a path that is absent gives "",
// which fails the caller's comparison.
std::string LineOf(const std::vector<std::string>& lines, const std::string& path) {
  for (const std::string& l : lines)
    if (l.rfind(path + "\t", 0) == 0) return l;
  return "";
}

// Registers a scene that holds just one street builder on an object named "Street", so every path
// in its dump begins there.
class DumpTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    eng::SceneManager::Register("TestStreet", [](eng::Scene&) {
      eng::SceneObject* go = eng::SceneObject::Create("Street");
      // The object is inactive while the builder is added and handed its materials; activating it
      // first would let the builder start with mats unset.
      go->SetActive(false);
      go->AddComponent<TavroStreet>()->mats = test::FullMaterialSet();
      go->SetActive(true);
    });
  }
};

TEST_F(DumpTest, StreetDumpRepeatsAndNamesEveryObjectOnce) {
  std::string first, second, reseeded;
  ASSERT_TRUE(SceneDump::Build("TestStreet", std::nullopt, first));
  // The second build runs in the same process, so state carried over from the first would show up
  // as a difference in the text.
  ASSERT_TRUE(SceneDump::Build("TestStreet", std::nullopt, second));
  EXPECT_EQ(first, second);

  const auto lines = Lines(first);
  ASSERT_GT(lines.size(), 10u);
  // No seed was passed, so the header shows the builder's own one.
  EXPECT_EQ(lines[0], "# scene TestStreet seed 20261207 objects " + std::to_string(lines.size() - 1));
  EXPECT_EQ(eng::SceneManager::Current().objectCount(), lines.size() - 1);

  // Parents come before their children, and paths start at the builder's object.
  std::set<std::string> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string path = lines[i].substr(0, lines[i].find('\t'));
    // Nine tabs make ten columns: path, position, rotation, scale, mesh, material, colliders,
    // layer, active flag and components.
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 9) << lines[i];
    const size_t slash = path.rfind('/');
    // A root has no slash and needs no parent. For "Street/Static/Ground" the prefix
    // "Street/Static" must already be in the set, which is why a path is inserted only after its
    // own check.
    if (slash != std::string::npos) {
      EXPECT_TRUE(seen.count(path.substr(0, slash))) << path;
    }
    seen.insert(path);
  }
  EXPECT_EQ(lines[1].substr(0, 7), "Street\t");

  EXPECT_EQ(LineOf(lines, "Street/Static/Ground"),
            "Street/Static/Ground\t0.0000,-0.1000,0.0000\t0.0000,0.0000,0.0000,1.0000\t1.0000,1.0000,1.0000\t"
            "box (600.00, 0.20, 400.00)\tground\tbox\t0\t1\t-");
  EXPECT_EQ(LineOf(lines, "Street/Live/SceneLink_Kirnauli"),
            "Street/Live/SceneLink_Kirnauli\t-94.0000,1.0000,0.0000\t0.0000,0.0000,0.0000,1.0000\t"
            "1.0000,1.0000,1.0000\t-\t-\ttrigger-box\t0\t1\tSceneLink");
  // The quaternion (0, 0.7071, 0, 0.7071) is a quarter turn about Y, and the point lies 6 m along
  // x from the link at -94.
  EXPECT_EQ(LineOf(lines, "Street/Live/Arrival_fromKirnauli"),
            "Street/Live/Arrival_fromKirnauli\t-88.0000,0.1000,0.0000\t0.0000,0.7071,0.0000,0.7071\t"
            "1.0000,1.0000,1.0000\t-\t-\t-\t0\t1\t-");

  ASSERT_TRUE(SceneDump::Build("TestStreet", 5, reseeded));
  // Thirty characters stop inside the word "objects", leaving out the count, which may differ from
  // seed to seed.
  EXPECT_EQ(Lines(reseeded)[0].substr(0, 30), "# scene TestStreet seed 5 obje");
  // Another seed builds another street, not just another header.
  EXPECT_NE(first.substr(first.find('\n')), reseeded.substr(reseeded.find('\n')));
  EXPECT_FALSE(TavroStreet::SeedOverride.has_value());  // the override ends with the dump
}

TEST_F(DumpTest, ColumnsDescribeCollidersComponentsAndState) {
  eng::SceneManager::Register("Fixture", [](eng::Scene&) {
    auto mat = eng::Material::Create("brass");
    eng::SceneObject* root = eng::SceneObject::Create("Root");
    // The collide option supplies the "box" in the expected "box+capsule"; the capsule added
    // afterwards is listed second.
    eng::SceneObject* turned = MeshKit::Block(root, "Turned", {1, 1, 1}, {1, 2, 3}, mat, {.collide = true});
    // A rotation stored with negative w is written as its positive twin.
    turned->transform().SetLocalRotation(-eng::AngleAxis(-90, Vec3(0, 1, 0)));
    turned->AddComponent<eng::CapsuleCollider>();
    turned->AddComponent<Furniture>();
    // Two colliders on one inactive object show that a convex mesh reads "convex", that a trigger
    // gets its prefix, and that inactive objects still have a line, with 0 as the active flag.
    eng::SceneObject* hull = eng::SceneObject::Create("Hull", root);
    hull->SetLayer(PropSet::BlockerLayer);
    auto* mc = hull->AddComponent<eng::MeshCollider>();
    mc->SetMesh(MeshKit::Box({1, 1, 1}));
    mc->SetConvex(true);
    hull->AddComponent<eng::BoxCollider>()->SetTrigger(true);
    hull->SetActive(false);
    auto* zone = eng::SceneObject::Create("Hum", root)->AddComponent<SoundZone>();
    zone->kind = SoundZone::Kind::Radio;
    zone->radius = 9;
    zone->volume = 0.35f;
    zone->playOnStart = false;
  });
  std::string text;
  ASSERT_TRUE(SceneDump::Build("Fixture", std::nullopt, text));
  const auto lines = Lines(text);
  // With no street builder in the scene the seed is written as "-". The four objects are Root,
  // Turned, Hull and Hum, so the inactive one counts too.
  EXPECT_EQ(lines[0], "# scene Fixture seed - objects 4");
  // A turn of -90 degrees about Y is (0, -0.7071, 0, 0.7071). The fixture stores its negation,
  // with w at -0.7071, and the dump flips all four signs back, so equal rotations give equal text.
  EXPECT_EQ(LineOf(lines, "Root/Turned"),
            "Root/Turned\t1.0000,2.0000,3.0000\t0.0000,-0.7071,0.0000,0.7071\t1.0000,1.0000,1.0000\t"
            "box (1.00, 1.00, 1.00)\tbrass\tbox+capsule\t0\t1\tFurniture");
  EXPECT_EQ(LineOf(lines, "Root/Hull"),
            "Root/Hull\t0.0000,0.0000,0.0000\t0.0000,0.0000,0.0000,1.0000\t1.0000,1.0000,1.0000\t-\t-\t"
            "convex+trigger-box\t6\t0\t-");
  const std::string hum = LineOf(lines, "Root/Hum");
  // The braces hold the zone's kind as a number, then radius, volume and playOnStart, in that
  // order.
  EXPECT_NE(hum.find("\tSoundZone{4|9.0000|0.3500|0}"), std::string::npos) << hum;
}

TEST_F(DumpTest, UnknownSceneFailsWithOneLine) {
  // Clearing the log first makes the count of one entry refer to the failed build alone.
  eng::Log::Clear();
  std::string text = "untouched";
  EXPECT_FALSE(SceneDump::Build("Nowhere", std::nullopt, text));
  EXPECT_EQ(text, "untouched");
  ASSERT_EQ(eng::Log::Entries().size(), 1u);
  EXPECT_EQ(eng::Log::Entries()[0].level, eng::LogLevel::Error);
}

}  // namespace
}  // namespace tavro
