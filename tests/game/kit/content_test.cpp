// The generated material set and prop set: every slot filled with what the
// builders rely on (names, list sizes, surfaces), the prop models authored the
// way placement expects, and a missing or broken file tolerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/anim/model.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "game/kit/ContentLoader.h"

namespace fs = std::filesystem;
using eng::MaterialPtr;
using tavro::Content;
using tavro::ContentLoader;
using tavro::TavroMaterials;

namespace {

bool Passable(const MaterialPtr& m) {
  std::string n = m->name;
  std::transform(n.begin(), n.end(), n.begin(), ::tolower);
  for (const char* w : {"leaf", "grass", "foliage", "water"})
    if (n.find(w) != std::string::npos) return true;
  return m->GetFloat("_Surface") > 0.5f;
}

bool AnyNameContains(const std::vector<MaterialPtr>& list, const std::string& key) {
  return std::any_of(list.begin(), list.end(), [&](const MaterialPtr& m) { return m && m->name.find(key) != std::string::npos; });
}

const Content& Generated() {
  const Content& c = ContentLoader::Shared();
  if (!c.materials) ADD_FAILURE() << "no generated material set found; build the tavro_content target";
  return c;
}

// Mean absolute difference between two pixel columns (or rows) of a texture.
double LineDiff(const eng::Texture& t, bool columns, int a, int b) {
  const auto& px = t.pixels();
  int n = columns ? t.height() : t.width();
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    int ia = columns ? (i * t.width() + a) : (a * t.width() + i);
    int ib = columns ? (i * t.width() + b) : (b * t.width() + i);
    for (int c = 0; c < 3; ++c) sum += std::abs(int(px[ia * 4 + c]) - int(px[ib * 4 + c]));
  }
  return sum / (3.0 * n);
}

}  // namespace

TEST(ContentSet, EverySlotIsFilledAndListsAreLongEnough) {
  const Content& c = Generated();
  ASSERT_TRUE(c.materials);
  const TavroMaterials& m = *c.materials;
  const MaterialPtr singles[] = {
      m.plasterRaw, m.brick, m.road, m.ground, m.concrete, m.darkConcrete, m.shutter, m.glass, m.metal, m.wood,
      m.tank, m.tarpBlue, m.tarpOrange, m.interior, m.rebar, m.white, m.bark, m.wire, m.led, m.tubeLight,
      m.coals, m.water, m.pumpMetal, m.waterParticle, m.steel, m.panchayatWall, m.maroonTrim, m.tankConcrete,
      m.whitewash, m.cropGreen, m.cropGold, m.mud, m.palmFrond, m.villageGround, m.clayTiles, m.thatch,
      m.mudWall, m.mortarBrick, m.tinSheet, m.limewash, m.blueWash, m.pinkWash, m.laneCement, m.charpaiWeave,
      m.dungCake, m.gravel, m.highway, m.templeRed, m.mustardWall, m.orangeTrim, m.doorFrame, m.purple};
  for (const MaterialPtr& s : singles) {
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->baseMap) << s->name << " has no texture";
  }
  EXPECT_GE(m.plaster.size(), 4u);
  EXPECT_GE(m.goods.size(), 8u);  // builders index goods[2] and goods[3]
  EXPECT_GE(m.leaves.size(), 2u); // builders fall back to leaves[1]
  EXPECT_GE(m.signs.size(), 12u);
  EXPECT_GE(m.packets.size(), 2u);
  // Every material has a unique name: lookups by name must find one thing.
  EXPECT_EQ(c.byName.size(), c.all.size());
}

TEST(ContentSet, SignNamesCarryTheKeysTheBuildersLookFor) {
  const Content& c = Generated();
  ASSERT_TRUE(c.materials);
  const TavroMaterials& m = *c.materials;
  for (const char* key : {"durga", "mishra", "litti"}) EXPECT_TRUE(AnyNameContains(m.signs, key)) << key;
  for (const char* key : {"panchayat_main", "panchayat_notice", "panchayat_registrar", "panchayat_slogan",
                          "panchayat_swachhta", "panchayat_jansunwai", "panchayat_info", "village_welcome",
                          "highway_kirnauli", "highway_sirsaut"})
    EXPECT_TRUE(AnyNameContains(m.villageSigns, key)) << key;
  // Not every board gets LEDs: only the durga and mishra ones.
  int led = 0;
  for (const MaterialPtr& s : m.signs)
    led += s->name.find("durga") != std::string::npos || s->name.find("mishra") != std::string::npos;
  EXPECT_EQ(led, 2);
}

TEST(ContentSet, SurfacesArePassableOnlyWhereMeant) {
  const Content& c = Generated();
  ASSERT_TRUE(c.materials);
  const TavroMaterials& m = *c.materials;
  std::vector<MaterialPtr> passable = {m.glass, m.water, m.waterParticle, m.palmFrond};
  passable.insert(passable.end(), m.leaves.begin(), m.leaves.end());
  passable.insert(passable.end(), c.props->leafCards.begin(), c.props->leafCards.end());
  for (const MaterialPtr& p : passable) EXPECT_TRUE(Passable(p)) << p->name;
  // Everything else is solid: a ground named "...grass..." would let the player fall through.
  for (const MaterialPtr& x : c.all) {
    if (std::find(passable.begin(), passable.end(), x) == passable.end()) {
      EXPECT_FALSE(Passable(x)) << x->name;
    }
  }
  EXPECT_TRUE(m.glass->transparent());
  EXPECT_TRUE(m.water->transparent());
  for (const MaterialPtr& glow : {m.led, m.tubeLight, m.coals})
    EXPECT_GT(glow->emissionColor.r + glow->emissionColor.g + glow->emissionColor.b, 1.0f) << glow->name;
  for (const MaterialPtr& cut : c.props->leafCards) EXPECT_TRUE(cut->alphaClip) << cut->name;
}

// Surfaces repeat seamlessly: the seam between the last and the first column
// (or row) must be no harsher than the roughest step inside the texture.
TEST(ContentSet, SurfaceTexturesTileWithoutSeams) {
  const Content& c = Generated();
  ASSERT_TRUE(c.materials);
  for (size_t i = 0; i < c.all.size(); ++i) {
    const MaterialPtr& m = c.all[i];
    const std::string& slot = c.slots[i];
    // Signs, packet strips and cut-out cards are single pictures, not repeating surfaces.
    if (slot == "signs" || slot == "villageSigns" || m->alphaClip) continue;
    ASSERT_TRUE(m->baseMap) << m->name;
    const eng::Texture& t = *m->baseMap;
    EXPECT_GE(std::min(t.width(), t.height()), 64) << m->name;
    for (bool columns : {true, false}) {
      int n = columns ? t.width() : t.height();
      double roughest = 0;
      for (int k = 1; k < n; ++k) roughest = std::max(roughest, LineDiff(t, columns, k - 1, k));
      EXPECT_LE(LineDiff(t, columns, n - 1, 0), roughest * 1.25 + 1.0) << m->name << (columns ? " left/right" : " top/bottom");
    }
  }
}

// The surfaces seen most (walls, brick, ground) repeat at two metres or more
// with no fewer than 128 texels a metre, and flat ground layers lying in one
// plane have a clear order: markings over paving over gravel over dirt.
TEST(ContentSet, BigSurfacesRepeatRarelyAndGroundLayersStackInOrder) {
  const Content& c = Generated();
  ASSERT_TRUE(c.materials);
  const TavroMaterials& m = *c.materials;
  std::vector<MaterialPtr> big = {m.brick, m.mortarBrick, m.road, m.ground, m.villageGround, m.highway, m.mud,
                                  m.gravel, m.laneCement, m.whitewash, m.limewash, m.mudWall, m.panchayatWall};
  big.insert(big.end(), m.plaster.begin(), m.plaster.end());
  for (const MaterialPtr& s : big) {
    ASSERT_TRUE(s && s->baseMap);
    EXPECT_LE(s->textureScale.x, 0.5f) << s->name;
    EXPECT_EQ(s->textureScale.x, s->textureScale.y) << s->name;
    EXPECT_GE(s->baseMap->width() * s->textureScale.x, 128.0f) << s->name << " texels per metre";
  }
  EXPECT_EQ(m.wire->textureScale.x, 1.0f);  // the rest keep one repeat a metre
  const MaterialPtr stack[] = {m.mud, m.gravel, m.laneCement, m.white};
  for (size_t i = 0; i < std::size(stack); ++i) {
    EXPECT_GT(stack[i]->groundOrder, 0) << stack[i]->name;
    if (i) {
      EXPECT_GT(stack[i]->groundOrder, stack[i - 1]->groundOrder) << stack[i]->name;
    }
  }
  EXPECT_EQ(m.brick->groundOrder, 0);
}

TEST(PropSetContent, ModelsStandOnTheirOriginWithReadableMeshes) {
  const Content& c = Generated();
  ASSERT_TRUE(c.props);
  const tavro::PropSet& p = *c.props;
  struct Row { const char* name; const tavro::PropSet::ModelPtr& model; float minH, maxH; };
  const Row rows[] = {{"monoblocChair", p.monoblocChair, 0.90f, 0.915f}, {"bench", p.bench, 0.4f, 0.6f},
                      {"lpgTank", p.lpgTank, 0.55f, 0.75f},         {"enamelPot", p.enamelPot, 0.1f, 0.25f},
                      {"brassPot", p.brassPot, 0.15f, 0.3f},         {"clayPot", p.clayPot, 0.08f, 0.1f},
                      {"plasticCrate", p.plasticCrate, 0.25f, 0.35f}, {"woodenCrate", p.woodenCrate, 0.25f, 0.4f},
                      {"jerrycan", p.jerrycan, 0.3f, 0.5f},          {"basket", p.basket, 0.12f, 0.25f},
                      {"stool", p.stool, 0.3f, 0.4f}};
  for (const Row& r : rows) {
    ASSERT_TRUE(r.model) << r.name;
    eng::Bounds b = r.model->RestBounds();
    EXPECT_NEAR(b.min().y, 0.0f, 0.002f) << r.name << " should rest on its origin";
    EXPECT_NEAR(b.center.x, 0.0f, 0.01f) << r.name;
    EXPECT_NEAR(b.center.z, 0.0f, 0.01f) << r.name;
    EXPECT_GE(b.size().y, r.minH) << r.name;
    EXPECT_LE(b.size().y, r.maxH) << r.name;
    size_t verts = 0;
    for (const auto& mm : r.model->meshes) verts += mm.mesh ? mm.mesh->vertices.size() : 0;
    EXPECT_GT(verts, 0u) << r.name;
    for (const auto& md : r.model->materialData) EXPECT_EQ(md.name.find("grass"), std::string::npos) << r.name;
  }
  ASSERT_GE(p.shrubs.size(), 2u);
  ASSERT_GE(p.grassClumps.size(), 2u);
  for (const auto* list : {&p.shrubs, &p.grassClumps})
    for (const auto& m : *list) {
      ASSERT_TRUE(m);
      EXPECT_NEAR(m->RestBounds().min().y, 0.0f, 0.002f);
      for (const auto& md : m->materialData)
        EXPECT_TRUE(md.name.find("foliage") != std::string::npos || md.name.find("grass") != std::string::npos)
            << md.name << " should be passable";
    }
  EXPECT_TRUE(p.planks);
  EXPECT_TRUE(p.treeBark);
  EXPECT_GE(p.leafCards.size(), 2u);
}

// FaceSeat finds the backrest as the top 28 % of the chair's vertices: on the
// authored chair they sit behind the seat (towards -z, away from the sitter).
TEST(PropSetContent, ChairBackrestIsTheTopOfTheModelAndSitsBehind) {
  const Content& c = Generated();
  ASSERT_TRUE(c.props && c.props->monoblocChair);
  const eng::Model& chair = *c.props->monoblocChair;
  eng::Bounds b = chair.RestBounds();
  eng::Vec3 sum(0.0f);
  int n = 0;
  for (size_t i = 0; i < chair.nodes.size(); ++i) {
    if (chair.nodes[i].mesh < 0) continue;
    eng::Mat4 m = chair.NodeMatrix(int(i));
    for (const eng::Vec3& v : chair.meshes[chair.nodes[i].mesh].mesh->vertices) {
      eng::Vec3 w = eng::Vec3(m * eng::Vec4(v, 1.0f));
      if (w.y > b.min().y + 0.72f * b.size().y) { sum += w; ++n; }
    }
  }
  ASSERT_GT(n, 0);
  eng::Vec3 back = sum / float(n) - b.center;
  EXPECT_LT(back.z, -0.1f);
  EXPECT_NEAR(back.x, 0.0f, 0.02f);
}

TEST(PropSetContent, VendorComesWithControllerAndStandInTextures) {
  const Content& c = Generated();
  ASSERT_TRUE(c.props);
  ASSERT_TRUE(c.props->chaiwalaModel) << "the characters target makes the vendor model";
  EXPECT_TRUE(c.props->npcController);
  if (c.props->chaiwalaIsStandIn) {
    EXPECT_TRUE(c.props->standInTop);
    EXPECT_TRUE(c.props->standInBottom);
    EXPECT_TRUE(c.props->standInBody);
  }
}

// A small set written on the spot: what the loader does with missing and broken pieces.
class ContentLoaderFaults : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavro_content_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    eng::Log::Clear();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& file, const std::string& text) { std::ofstream(dir_ / file) << text; }
  int ContentLines() const { return eng::Log::Count("[Content]"); }
  fs::path dir_;
};

TEST_F(ContentLoaderFaults, EmptyFolderGivesNoSetsAndOneLineEach) {
  Content c = ContentLoader::Load(dir_.string());
  EXPECT_FALSE(c.materials);
  EXPECT_FALSE(c.props);
  EXPECT_EQ(eng::Log::Count("no material set"), 1);
  EXPECT_EQ(eng::Log::Count("no prop set"), 1);
  EXPECT_EQ(ContentLines(), 2);
}

TEST_F(ContentLoaderFaults, BrokenJsonIsReportedNotThrown) {
  Write("materials.json", "{ \"materials\": [ {\"name\": ");
  Write("props.json", "[1, 2, 3]");
  Content c;
  EXPECT_NO_THROW(c = ContentLoader::Load(dir_.string()));
  EXPECT_FALSE(c.materials);
  EXPECT_FALSE(c.props);
  EXPECT_EQ(ContentLines(), 2);  // one line per file, saying what is wrong
  EXPECT_EQ(eng::Log::Count("not valid JSON"), 1);
}

// Files that are no regular files (a FIFO would wait for a writer for ever)
// and files of foreign bytes: each gets one [Content] or [Render] line, cut to
// a readable length and with its bytes escaped, and loading goes on.
TEST_F(ContentLoaderFaults, FifosAndForeignBytesGiveOneReadableLineEach) {
  fs::create_directories(dir_ / "props");
  fs::create_directories(dir_ / "textures");
  ASSERT_EQ(mkfifo((dir_ / "textures" / "fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "props" / "fifo.glb").c_str(), 0600), 0);
  // A glTF cut inside a long buffer string: its parser quotes the whole string.
  Write("props/cut.gltf", R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "data:application/octet-stream;base64,)" +
                              std::string(50000, 'A'));
  Write("props/garbage.glb", std::string("glTF\x02\x00\x00\x00\xff\x01\x00\x00\x1b[31m\x07", 17));
  Write("materials.json", R"({"materials": [
    {"name": "plaster_fifo", "slot": "plaster", "color": [1, 1, 1, 1], "texture": "textures/fifo.png"},
    {"name": "odd\u0007\u001b[2J", "slot": "no\u0001Slot"}
  ]})");
  Write("props.json", R"({"bench": "props/fifo.glb", "monoblocChair": "props/cut.gltf", "jerrycan": "props/garbage.glb",
                          "\u0000\u0001\u00ff": 3})");
  Content c = ContentLoader::Load(dir_.string());
  ASSERT_TRUE(c.materials);
  ASSERT_TRUE(c.props);
  EXPECT_FALSE(c.props->bench);
  EXPECT_FALSE(c.props->monoblocChair);
  ASSERT_EQ(c.materials->plaster.size(), 1u);
  EXPECT_FALSE(c.materials->plaster[0]->baseMap);
  EXPECT_EQ(eng::Log::Count("not a regular file (a FIFO)"), 2);
  EXPECT_EQ(eng::Log::Count("[Content] cannot load model"), 2);
  EXPECT_EQ(eng::Log::Count("Model:"), 0);
  for (const auto& e : eng::Log::Entries()) {
    EXPECT_TRUE(e.text.rfind("[Content] ", 0) == 0 || e.text.rfind("[Render] ", 0) == 0) << e.text;
    EXPECT_LT(e.text.size(), 800u) << e.text.substr(0, 200);
    for (char ch : e.text) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << e.text;
  }
}

TEST_F(ContentLoaderFaults, MissingEntriesLeaveSlotsEmptyAndKeepTheRest) {
  // A plaster whose texture file is gone, a brick with no texture at all, an
  // entry with no name, an unknown slot; props pointing at a missing model and
  // at a material that is not in the set.
  Write("materials.json", R"({"materials": [
    {"name": "plaster_gone", "slot": "plaster", "color": [1, 1, 1, 1], "average": [0.8, 0.6, 0.6, 1], "texture": "textures/nothere.png"},
    {"name": "brick_plain", "slot": "brick", "color": [0.7, 0.3, 0.2, 1]},
    {"slot": "road", "color": [0, 0, 0, 1]},
    {"name": "odd", "slot": "noSuchSlot"},
    {"name": "bark_ok", "slot": "props.treeBark"}
  ]})");
  Write("props.json", R"({"monoblocChair": "props/missing.glb", "treeBark": "bark_ok", "planks": "not_in_set",
                          "shrubs": ["props/missing.glb"], "chaiwalaIsStandIn": true})");
  Content c = ContentLoader::Load(dir_.string());
  ASSERT_TRUE(c.materials);
  ASSERT_EQ(c.materials->plaster.size(), 1u);
  EXPECT_FALSE(c.materials->plaster[0]->baseMap);
  EXPECT_NEAR(c.materials->plaster[0]->baseColor.g, 0.6f, 1e-6f);  // the surface keeps its overall colour
  EXPECT_TRUE(c.materials->brick);
  EXPECT_FALSE(c.materials->road);  // the nameless entry is skipped
  EXPECT_FALSE(c.materials->ground);
  EXPECT_TRUE(c.materials->goods.empty());
  ASSERT_TRUE(c.props);
  EXPECT_FALSE(c.props->monoblocChair);
  EXPECT_TRUE(c.props->shrubs.empty());
  EXPECT_FALSE(c.props->planks);
  ASSERT_TRUE(c.props->treeBark);
  EXPECT_EQ(c.props->treeBark->name, "bark_ok");
  EXPECT_TRUE(c.props->chaiwalaIsStandIn);
  EXPECT_FALSE(c.props->chaiwalaModel);
  EXPECT_EQ(eng::Log::Count("nothere.png"), 1);
  EXPECT_EQ(eng::Log::Count("noSuchSlot"), 1);
  EXPECT_EQ(eng::Log::Count("not_in_set"), 1);
}

TEST_F(ContentLoaderFaults, WrongTypesGiveOneLinePerEntryAndTheRestLoads) {
  // Fields of the wrong JSON type keep their defaults; an entry that cannot be
  // a material is skipped; every malformed entry gets one line naming the file
  // and the entry, however many fields are wrong in it.
  Write("materials.json", R"({"materials": [
    {"name": "plaster_a", "slot": "plaster", "texture": 5},
    {"name": "goods_a", "slot": "goods", "color": "red", "surface": "opaque", "cutoff": [1], "smoothness": 0.7},
    {"name": 12, "slot": "leaves"},
    "signs",
    {"name": "wood_a", "slot": "wood", "color": [0.4, 0.3, 0.2]}
  ]})");
  Write("props.json", R"({"bench": 3, "shrubs": "props/shrub_0.glb", "leafCards": [1, "wood_a"],
                          "chaiwalaIsStandIn": "yes", "treeBark": "wood_a"})");
  Content c;
  ASSERT_NO_THROW(c = ContentLoader::Load(dir_.string()));
  ASSERT_TRUE(c.materials);
  const TavroMaterials& m = *c.materials;
  ASSERT_EQ(m.plaster.size(), 1u);
  EXPECT_FALSE(m.plaster[0]->baseMap);
  ASSERT_EQ(m.goods.size(), 1u);
  EXPECT_EQ(m.goods[0]->baseColor.r, 1.0f);       // the colour's default
  EXPECT_EQ(m.goods[0]->alphaCutoff, 0.5f);       // the cutoff's default
  EXPECT_NEAR(m.goods[0]->smoothness, 0.7f, 1e-6f);  // the well-typed field still loads
  EXPECT_TRUE(m.leaves.empty());
  EXPECT_TRUE(m.signs.empty());
  ASSERT_TRUE(m.wood);
  EXPECT_NEAR(m.wood->baseColor.g, 0.3f, 1e-6f);
  for (const char* entry : {"materials.json entry 0 \"plaster_a\"", "materials.json entry 1 \"goods_a\"",
                            "materials.json entry 2:", "materials.json entry 3:"})
    EXPECT_EQ(eng::Log::Count(entry), 1) << entry;
  EXPECT_EQ(eng::Log::Count("materials.json entry"), 4);

  ASSERT_TRUE(c.props);
  EXPECT_FALSE(c.props->bench);
  EXPECT_TRUE(c.props->shrubs.empty());
  ASSERT_EQ(c.props->leafCards.size(), 1u);
  EXPECT_EQ(c.props->leafCards[0], m.wood);
  EXPECT_FALSE(c.props->chaiwalaIsStandIn);
  EXPECT_EQ(c.props->treeBark, m.wood);
  for (const char* entry : {"\"bench\"", "\"shrubs\"", "\"leafCards\"", "\"chaiwalaIsStandIn\""})
    EXPECT_EQ(eng::Log::Count(std::string("props.json entry ") + entry), 1) << entry;
}

TEST_F(ContentLoaderFaults, TextureScaleAndGroundOrderAreReadOrFallBackWithALine) {
  Write("materials.json", R"({"materials": [
    {"name": "a", "slot": "goods", "textureScale": 0.5, "groundOrder": 2},
    {"name": "b", "slot": "goods", "textureScale": [0.25, 0.5]},
    {"name": "c", "slot": "goods", "textureScale": -1, "groundOrder": -3},
    {"name": "d", "slot": "goods", "textureScale": [1], "groundOrder": "top"},
    {"name": "e", "slot": "goods", "textureScale": "big"}
  ]})");
  Content c = ContentLoader::Load(dir_.string());
  ASSERT_TRUE(c.materials);
  const auto& g = c.materials->goods;
  ASSERT_EQ(g.size(), 5u);
  const struct {
    float u, v;
    int order;
  } want[] = {{0.5f, 0.5f, 2}, {0.25f, 0.5f, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i]->textureScale, eng::Vec2(want[i].u, want[i].v)) << g[i]->name;
    EXPECT_EQ(g[i]->groundOrder, want[i].order) << g[i]->name;
  }
  EXPECT_EQ(eng::Log::Count("materials.json entry"), 3);  // one line for each of c, d and e
  EXPECT_EQ(eng::Log::Count("textureScale"), 3);
}

TEST_F(ContentLoaderFaults, AMaterialListThatIsEmptyOrNoListGivesAnEmptySet) {
  for (const char* text : {R"({"materials": []})", R"({"materials": {"name": "x"}})", R"({"other": 1})"}) {
    eng::Log::Clear();
    Write("materials.json", text);
    Content c = ContentLoader::Load(dir_.string());
    ASSERT_TRUE(c.materials) << text;  // a set, so the builders run on their fallbacks
    EXPECT_TRUE(c.all.empty()) << text;
    EXPECT_EQ(eng::Log::Count("[Content] materials.json"), 1) << text;
  }
}
