// Whole builds of the village and the gallery: the placement log line, the
// markers, links and walls of each mode, and the same seed giving the same
// scene.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/render/mesh_renderer.h"
#include "game/map/MapSystem.h"
#include "game/dev/SceneDump.h"
#include "tests/game/village/village_fixture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

class VillageSceneTest : public eng::test::EngineTest {
protected:
  std::string Build(bool gallery, int seed = 20261207) {
    LoadScene(gallery ? "Gallery" : "Kirnauli", [&](eng::Scene&) {
      MakeVillage<KirnauliVillage>([&](KirnauliVillage& v) {
        v.gallery = gallery;
        v.seed = seed;
      });
    });
    return SceneDump::Write(eng::SceneManager::Current());
  }
  KirnauliVillage* Builder() { return eng::SceneManager::Current().FindObjectOfType<KirnauliVillage>(); }
};

TEST_F(VillageSceneTest, VillageBuildsTheWholePlan) {
  eng::Log::SetEcho(false);
  const std::string dump = Build(false);
  KirnauliVillage* v = Builder();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->staticRoot, nullptr);
  EXPECT_EQ(eng::Log::Count("[Village] houses placed"), 1);
  EXPECT_EQ(eng::Log::Count("no material set"), 0);
  EXPECT_GT(v->placed, 50);
  EXPECT_EQ(v->roads.size(), 13u);
  // Sixteen landmark frames, in both roots.
  EXPECT_EQ(CountNamed(v->staticRoot, "Placed"), 16);
  EXPECT_EQ(CountNamed(v->liveRoot, "PlacedLive"), 16);
  EXPECT_EQ(static_cast<int>(MapMarker::All.size()), 11);
  eng::SceneObject* live = v->liveRoot;
  EXPECT_NE(live->Find("SceneLink_SirsautBazaar"), nullptr);
  EXPECT_NE(live->Find("Arrival_fromBazaar"), nullptr);
  EXPECT_NE(live->Find("MapBounds"), nullptr);
  EXPECT_EQ(CountNamed(v->staticRoot, "HighwaySign"), 2);
  // The houses' rows stand only along the five lanes.
  for (const Road& r : v->roads) EXPECT_EQ(v->staticRoot->Find(r.name + " houses") != nullptr, r.houses) << r.name;
  // The tank marker stands 3.6 m north of the tank's plan point.
  EXPECT_NE(live->Find("Marker Paani tanki"), nullptr);
  EXPECT_EQ(live->Find("Marker Paani tanki")->transform().localPosition(), eng::Vec3(-43.0f, 0.0f, 161.5f));
}

TEST_F(VillageSceneTest, SameSeedSameVillageOtherSeedOtherVillage) {
  eng::Log::SetEcho(false);
  const std::string a = Build(false);
  const std::string b = Build(false);
  EXPECT_EQ(a, b);
  const std::string c = Build(false, 7);
  EXPECT_NE(a, c);
}

TEST_F(VillageSceneTest, GalleryBuildsNothingOfTheVillagePlan) {
  eng::Log::SetEcho(false);
  const std::string a = Build(true);
  KirnauliVillage* v = Builder();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(eng::Log::Count("[Gallery] built"), 1);
  EXPECT_EQ(eng::Log::Count("[Village]"), 0);
  EXPECT_TRUE(v->roads.empty());
  for (const char* name : {"Highway", "DatePalm", "Field", "Pole", "HighwaySign", "Infill house", "LaneHouse houses"})
    EXPECT_EQ(CountNamed(v->staticRoot, name), 0) << name;
  EXPECT_EQ(CountNamed(v->staticRoot, "Tree"), 2);  // the neem's and the khaat tree's
  EXPECT_EQ(CountNamed(v->staticRoot, "Wire"), 1);  // the Pradhan's clothes line
  EXPECT_EQ(v->liveRoot->Find("SceneLink_SirsautBazaar"), nullptr);
  EXPECT_NE(v->liveRoot->Find("MapBounds"), nullptr);
  EXPECT_EQ(CountNamed(v->staticRoot, "Placed"), 15);  // every item but the lane-house row
  EXPECT_EQ(v->footprints.size(), 15u);
  EXPECT_EQ(static_cast<int>(MapMarker::All.size()), 16);
  // The bus stop's marker stands on the plan point, 0.8 m north of the shelter's own origin.
  EXPECT_EQ(v->liveRoot->Find("Marker Bus stop")->transform().localPosition(), eng::Vec3(108.0f, 0.0f, 12.0f));
  EXPECT_EQ(Build(true), a);
}

TEST_F(VillageSceneTest, SparseMaterialSetFallsBackEverywhere) {
  // Only the few slots nothing falls back from; every list empty (so the pump
  // has neither pumpMetal nor a fourth goods entry), no props.
  eng::Log::SetEcho(false);
  LoadScene("Kirnauli", [](eng::Scene&) {
    MakeVillage<KirnauliVillage>([](KirnauliVillage& v) {
      auto m = std::make_shared<TavroMaterials>();
      m->ground = eng::Material::Create("ground");
      m->concrete = eng::Material::Create("concrete");
      m->metal = eng::Material::Create("metal");
      m->white = eng::Material::Create("white");
      m->bark = eng::Material::Create("bark");
      m->wood = eng::Material::Create("wood");
      v.mats = m;
    });
  });
  KirnauliVillage* v = Builder();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(eng::Log::Count("[Village] houses placed"), 1);
  // The lanes fall back to concrete.
  eng::SceneObject* lane = v->staticRoot->Find("Main lane");
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane->GetComponent<eng::Renderer>()->material()->name, "concrete");
}

}  // namespace
}  // namespace tavro::test
