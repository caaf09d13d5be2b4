// glTF writing and reading: a small hand-made model survives the round trip,
// the generated characters load, and bad files fail with one log line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "engine/anim/gltf_read.h"
#include "engine/anim/model.h"
#include "tests/anim/anim_fixtures.h"
#include "tests/support/test_support.h"

namespace eng::test {

namespace {

std::string TempPath(const char* name) {
  return (ProcessTempDir() / name).string();
}

// Two bones and one skinned triangle, a clip and a controller.
Model MakeTiny() {
  Model m;
  m.name = "Tiny";
  // The second field is the parent's index, with -1 for a root, so a parent has to be added before
  // its index is used. The last field is the mesh index: only "Skin" carries mesh 0.
  m.nodes.push_back({"Hips", -1, Vec3(0.1f, 1.0f, 0.2f), AngleAxis(30.0f, Normalized(Vec3(1, 2, 3))), Vec3(1.0f), -1});
  m.nodes.push_back({"Spine", 0, Vec3(0, 0.2f, 0.05f), AngleAxis(-20.0f, Vec3(1, 0, 0)), Vec3(1, 1.5f, 1), -1});
  m.nodes.push_back({"Skin", -1, Vec3(0), Identity(), Vec3(1.0f), 0});
  auto mesh = std::make_shared<Mesh>("Tri");
  mesh->vertices = {Vec3(0, 0, 0), Vec3(0.3f, 1, 0), Vec3(1, 0, 0.2f)};
  mesh->uvs = {Vec2(0, 0), Vec2(0.5f, 1), Vec2(1, 0.25f)};
  mesh->indices = {0, 1, 2};
  // The flat normal comes from the same winding as the indices 0, 1, 2, so the stored normals and
  // the front face agree. The round trip test relies on that when it compares the two.
  mesh->normals.assign(3, Normalized(glm::cross(mesh->vertices[1] - mesh->vertices[0], mesh->vertices[2] - mesh->vertices[0])));
  // Each vertex exercises a different binding: the first follows bone 0, the second is split 0.25
  // to 0.75 over bones 0 and 1, and the third follows bone 1 alone. The weights of each vertex add
  // up to 1.
  mesh->boneIndices = {glm::u16vec4(0, 0, 0, 0), glm::u16vec4(0, 1, 0, 0), glm::u16vec4(1, 0, 0, 0)};
  mesh->boneWeights = {Vec4(1, 0, 0, 0), Vec4(0.25f, 0.75f, 0, 0), Vec4(1, 0, 0, 0)};
  // A bind pose is the inverse of the bone's rest matrix, so the two cancel and the skin is
  // undeformed at rest. The nodes must have their final poses before this runs.
  mesh->bindPoses = {glm::inverse(m.NodeMatrix(0)), glm::inverse(m.NodeMatrix(1))};
  m.meshes.push_back({mesh, {0}, {0, 1}});
  ModelMaterial mat;
  mat.name = "vest_top";
  mat.baseColor = Color(0.5f, 0.25f, 0.125f, 1.0f);
  m.materialData.push_back(mat);
  m.clips.push_back(YawClip("Turn", "Spine", 70.0f, 0.8f, true));
  auto c = std::make_shared<AnimatorController>();
  c->parameters = {{"Talk", AnimatorParameterType::Bool}};
  c->states = {{"Idle", "Turn", "", {}, 1.0f}};
  // The controller gets the model's own clip list, so its "Idle" state can find "Turn" by name.
  c->clips = m.clips;
  m.controller = c;
  m.MapHumanoid();
  return m;
}

}  // namespace

TEST(Model, RoundTripKeepsPosesMeshSkinClipsAndController) {
  Log::SetEcho(false);
  Model a = MakeTiny();
  // The same model goes through the text and the binary container, and both have to give the same
  // result.
  for (const char* file : {"tiny.gltf", "tiny.glb"}) {
    const std::string path = TempPath(file);
    ASSERT_TRUE(a.Save(path)) << file;
    auto b = Model::Load(path);
    ASSERT_TRUE(b) << file;
    ASSERT_EQ(b->nodes.size(), a.nodes.size());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
      // Nodes are matched by name, because their order in the loaded model need not be the saved
      // one.
      const int j = b->FindNode(a.nodes[i].name);
      ASSERT_GE(j, 0);
      EXPECT_LT(Length(b->nodes[j].position - a.nodes[i].position), 1e-5f);
      EXPECT_LT(Angle(b->nodes[j].rotation, a.nodes[i].rotation), 0.01f);
      EXPECT_LT(Length(b->nodes[j].scale - a.nodes[i].scale), 1e-5f);
    }
    ASSERT_EQ(b->meshes.size(), 1u);
    const Mesh& m = *b->meshes[0].mesh;
    ASSERT_EQ(m.vertices.size(), 3u);
    // The front face still faces the same way after the handedness conversions.
    const Vec3 n0 = glm::cross(m.vertices[m.indices[1]] - m.vertices[m.indices[0]],
                               m.vertices[m.indices[2]] - m.vertices[m.indices[0]]);
    // A conversion that mirrors the positions without reversing the winding would turn this dot
    // product to about -1. The stored normals are checked separately, since they could be wrong
    // while the winding is right.
    EXPECT_GT(glm::dot(Normalized(n0), a.meshes[0].mesh->normals[0]), 0.999f);
    EXPECT_GT(glm::dot(m.normals[0], a.meshes[0].mesh->normals[0]), 0.999f);
    for (int v = 0; v < 3; ++v) {
      // The loader may reorder vertices, so each one is found by its exact position and its other
      // attributes are compared at that index. If none matches, w is 3, the size, and the
      // assertion stops the test before the arrays are read out of range.
      const int w = static_cast<int>(std::find(m.vertices.begin(), m.vertices.end(), a.meshes[0].mesh->vertices[v]) -
                                     m.vertices.begin());
      ASSERT_LT(w, 3) << "vertex " << v << " moved";
      EXPECT_NEAR(glm::length(m.uvs[w] - a.meshes[0].mesh->uvs[v]), 0.0f, 1e-6f);
      EXPECT_EQ(m.boneIndices[w], a.meshes[0].mesh->boneIndices[v]);
      EXPECT_NEAR(Length(m.boneWeights[w] - a.meshes[0].mesh->boneWeights[v]), 0.0f, 1e-6f);
    }
    ASSERT_EQ(m.bindPoses.size(), 2u);
    // glm matrices are indexed by column, so this compares the four columns of each bind pose.
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 4; ++c)
        EXPECT_LT(glm::length(m.bindPoses[k][c] - a.meshes[0].mesh->bindPoses[k][c]), 1e-5f);
    EXPECT_EQ(b->materialData[0].name, "vest_top");
    EXPECT_NEAR(b->materialData[0].baseColor.g, 0.25f, 1e-6f);
    ASSERT_TRUE(b->FindClip("Turn"));
    EXPECT_TRUE(b->FindClip("Turn")->loop);
    EXPECT_NEAR(b->FindClip("Turn")->length, 0.8f, 1e-6f);
    const BoneCurve* k = b->FindClip("Turn")->Curve("Spine");
    ASSERT_TRUE(k);
    // The last rotation key must hold the clip's full 70 degree yaw about the y axis.
    EXPECT_LT(Angle(k->rotations.back(), AngleAxis(70.0f, Vec3(0, 1, 0))), 0.01f);
    ASSERT_TRUE(b->controller);
    EXPECT_EQ(b->controller->FindParameter("Talk"), 0);
    // This compares what the two lookups return, so the controller must refer to the model's clip
    // itself and not to a second one loaded with equal contents.
    EXPECT_EQ(b->controller->FindClip("Turn"), b->FindClip("Turn"));
    EXPECT_EQ(b->humanBones[static_cast<int>(HumanBone::Spine)], b->FindNode("Spine"));
    std::filesystem::remove(path);
  }
  Log::SetEcho(true);
}

// A .gltf's embedded buffer is decoded ahead of the parser; the model must be
// the one the parser's own decoding gives. The same file is read as written,
// with its base64 written with escaped slashes (left to the parser), and with
// a byte length that does not match its data (refused either way).
TEST(Model, EmbeddedBuffersReadAsTheParserReadsThem) {
  Log::SetEcho(false);
  const std::string path = TempPath("embedded.gltf");
  ASSERT_TRUE(MakeTiny().Save(path));
  nlohmann::json j;
  std::ifstream(path) >> j;
  const std::string uri = j["buffers"][0]["uri"];
  ASSERT_EQ(uri.rfind("data:application/octet-stream;base64,", 0), 0u);
  ASSERT_NE(uri.find('/', 20), std::string::npos) << "the fixture's base64 should have a slash to escape";
  auto plain = Model::Load(path);
  ASSERT_TRUE(plain);
  // nlohmann writes '/' as is; "\/" is the same JSON string.
  std::string escaped = j.dump(), slashed;
  for (char c : uri) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
  const size_t at = escaped.find(uri);
  ASSERT_NE(at, std::string::npos);
  escaped.replace(at, uri.size(), slashed);
  std::ofstream(path, std::ios::trunc) << escaped;
  auto parsed = Model::Load(path);
  ASSERT_TRUE(parsed);
  const Mesh &a = *plain->meshes[0].mesh, &b = *parsed->meshes[0].mesh;
  EXPECT_EQ(a.vertices, b.vertices);
  EXPECT_EQ(a.normals, b.normals);
  EXPECT_EQ(a.uvs, b.uvs);
  EXPECT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.boneIndices, b.boneIndices);
  EXPECT_EQ(a.boneWeights, b.boneWeights);
  EXPECT_EQ(plain->clips.size(), parsed->clips.size());
  j["buffers"][0]["byteLength"] = j["buffers"][0]["byteLength"].get<int>() + 3;
  std::ofstream(path, std::ios::trunc) << j.dump();
  Log::Clear();
  EXPECT_FALSE(Model::Load(path));
  EXPECT_EQ(Log::Count("[Content] cannot"), 1);
  std::filesystem::remove(path);
  Log::SetEcho(true);
}

// Our one-pass reader must give exactly the library's model for every file
// it takes, and leave every other file to the library: so for each file the
// model Model::Load parses (Reader::Any) equals the library's own. The files
// are the generated characters, the small model as .gltf and .glb, and that
// model edited into shapes our reader takes (it is written in more ways than
// our writer uses) and shapes it must leave alone.
TEST(Model, OurGltfReaderGivesTheLibrarysModelOrLeavesTheFileToIt) {
  Log::SetEcho(false);
  // The library's legacy copies of the material values, which ours leaves empty.
  auto withoutLegacy = [](tinygltf::Model g) {
    for (auto& m : g.materials) m.values.clear(), m.additionalValues.clear();
    return g;
  };
  auto check = [&](const std::string& path, bool oursTakesIt, const std::string& what) {
    tinygltf::Model library, any, ours;
    std::string libraryErr, anyErr, oursErr;
    const bool libraryOk = gltf::ReadFile(path, library, libraryErr, gltf::Reader::Library);
    const bool anyOk = gltf::ReadFile(path, any, anyErr, gltf::Reader::Any);
    EXPECT_EQ(gltf::ReadFile(path, ours, oursErr, gltf::Reader::Ours), oursTakesIt) << what << ": " << oursErr;
    EXPECT_EQ(anyOk, libraryOk) << what << ": " << anyErr << " / " << libraryErr;
    EXPECT_TRUE(withoutLegacy(library) == withoutLegacy(any)) << what;
    if (oursTakesIt) {
      EXPECT_TRUE(withoutLegacy(library) == ours) << what;
    }
    if (!libraryOk) {
      EXPECT_EQ(anyErr, libraryErr) << what;
    }
  };
  for (const char* name : {"player.gltf", "people.gltf", "vendor.gltf"}) {
    tinygltf::Model g;
    std::string err;
    ASSERT_TRUE(gltf::ReadFile(CharactersDir() + "/" + name, g, err, gltf::Reader::Ours)) << name;
    EXPECT_FALSE(g.accessors.empty() || g.animations.empty() || g.buffers[0].data.empty()) << name;
    check(CharactersDir() + "/" + name, true, name);
  }
  const std::string glb = TempPath("readers.glb");
  ASSERT_TRUE(MakeTiny().Save(glb));
  check(glb, true, "tiny.glb");

  const std::string path = TempPath("readers.gltf");
  ASSERT_TRUE(MakeTiny().Save(path));
  nlohmann::json tiny;
  std::ifstream(path) >> tiny;
  using Edit = std::function<void(nlohmann::json&)>;
  const struct {
    const char* what;
    Edit edit;
    bool oursTakesIt;
  } cases[] = {
      {"as written", [](nlohmann::json&) {}, true},
      {"a matrix beside TRS, stride, extras of every kind",
       [](nlohmann::json& j) {
         j["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 2.25, -1e-3, 1};
         j["bufferViews"][0]["byteStride"] = 12;
         j["nodes"][1]["extras"] = {{"n", nullptr}, {"list", {1, 2.5, "x", true, nullptr}}, {"none", nlohmann::json::array()},
                                    {"deep", {{"k", -7}}}};
         j["extras"] = "top";
       },
       true},
      {"a material's other members",
       [](nlohmann::json& j) {
         j["materials"][0]["emissiveFactor"] = {0.25, 0.5, 1};
         j["materials"][0]["alphaMode"] = "MASK";
         j["materials"][0]["alphaCutoff"] = 0.3;
         j["materials"][0]["name"] = "tab\tand \"quote\"";
       },
       true},
      {"a view no primitive reads keeps no target", [](nlohmann::json& j) { j["bufferViews"][0]["target"] = 7; }, true},
      {"an extension", [](nlohmann::json& j) { j["extensionsUsed"] = {"KHR_materials_unlit"}; }, false},
      {"an image", [](nlohmann::json& j) { j["images"] = {{{"uri", "missing.png"}}}; }, false},
      {"a name that is a number", [](nlohmann::json& j) { j["nodes"][0]["name"] = 5; }, false},
      {"a count written as a real", [](nlohmann::json& j) { j["accessors"][0]["count"] = 3.0; }, false},
      {"a negative offset", [](nlohmann::json& j) { j["bufferViews"][0]["byteOffset"] = -4; }, false},
      {"a name beyond ASCII", [](nlohmann::json& j) { j["nodes"][0]["name"] = "H\xc3\xbc" "fte"; }, false},
      {"a sparse accessor",
       [](nlohmann::json& j) {
         j["accessors"][0]["sparse"] = {{"count", 1},
                                        {"indices", {{"bufferView", 0}, {"componentType", 5125}}},
                                        {"values", {{"bufferView", 0}}}};
       },
       false},
      {"an external buffer", [](nlohmann::json& j) { j["buffers"][0]["uri"] = "missing.bin"; }, false},
      {"a buffer shorter than it says",
       [](nlohmann::json& j) { j["buffers"][0]["byteLength"] = j["buffers"][0]["byteLength"].get<int>() + 3; }, false},
      // The library takes a vertex accessor past the views (Model::Load refuses it later), not an index one.
      {"a vertex accessor past the views", [](nlohmann::json& j) { j["accessors"][0]["bufferView"] = 99; }, true},
      {"an index accessor past the views",
       [](nlohmann::json& j) { j["accessors"][j["meshes"][0]["primitives"][0]["indices"].get<int>()]["bufferView"] = 99; },
       false},
      {"a skin without bind matrices", [](nlohmann::json& j) { j["skins"][0].erase("inverseBindMatrices"); }, false},
      {"no asset", [](nlohmann::json& j) { j.erase("asset"); }, false},
      {"extras nested forty deep",
       [](nlohmann::json& j) {
         nlohmann::json deep = 1;
         for (int i = 0; i < 40; ++i) deep = nlohmann::json::array({deep});
         j["extras"] = deep;
       },
       false},
  };
  for (const auto& c : cases) {
    nlohmann::json j = tiny;
    c.edit(j);
    std::ofstream(path, std::ios::trunc) << j.dump(1);
    check(path, c.oursTakesIt, c.what);
  }
  // Text no JSON library builds a tree from alike: a key given twice, a
  // trailing comma, and a file cut short.
  const std::string text = tiny.dump();
  for (const std::string& broken :
       {text.substr(0, text.size() - 1) + ",\"scene\":0}", text.substr(0, text.size() - 1) + ",}", text.substr(0, text.size() / 2)}) {
    std::ofstream(path, std::ios::trunc) << broken;
    check(path, false, broken.substr(broken.size() - 12));
  }
  std::filesystem::remove(path);
  std::filesystem::remove(glb);
  Log::SetEcho(true);
}

TEST(Model, FileWithoutNormalsGetsOutwardOnes) {
  Model a = MakeTiny();
  // This is a copy, taken before the normals are cleared, and is the reference for those the
  // loader has to derive from the triangle.
  const Vec3 outward = a.meshes[0].mesh->normals[0];
  a.meshes[0].mesh->normals.clear();
  const std::string path = TempPath("no_normals.gltf");
  ASSERT_TRUE(a.Save(path));
  auto b = Model::Load(path);
  ASSERT_TRUE(b);
  for (const Vec3& n : b->meshes[0].mesh->normals) EXPECT_GT(glm::dot(n, outward), 0.999f);
  std::filesystem::remove(path);
}

TEST(Model, MissingOrMalformedFilesGiveNullAndOneLine) {
  Log::SetEcho(false);
  const std::string bad = TempPath("bad.gltf");
  const std::string badIndex = TempPath("bad_index.gltf");
  std::ofstream(bad) << "{ this is not json";
  // Valid JSON whose node names a mesh that does not exist.
  std::ofstream(badIndex) << R"({"asset":{"version":"2.0"},"nodes":[{"mesh":3}],"scenes":[{"nodes":[0]}]})";
  for (const std::string& path : {TempPath("missing.gltf"), bad, badIndex}) {
    Log::Clear();
    EXPECT_FALSE(Model::Load(path)) << path;
    EXPECT_EQ(Log::Count("[Content] cannot"), 1) << path;
    EXPECT_FALSE(AnimatorController::Load(path));
  }
  std::filesystem::remove(bad);
  std::filesystem::remove(badIndex);
  Log::SetEcho(true);
}

// Indices and lengths in a file are outside input: one that points past what
// the file holds gives null and one line, never a read outside the file's data.
TEST(Model, ReferencesPastTheFileGiveNullAndOneLine) {
  Log::SetEcho(false);
  const std::string text = TempPath("refs.gltf");
  ASSERT_TRUE(MakeTiny().Save(text));
  nlohmann::json good;
  std::ifstream(text) >> good;
  // A glTF whose accessor names a view, or whose view names a buffer, that is not there.
  const char* pointers[] = {"/accessors/0/bufferView", "/bufferViews/0/buffer"};
  for (const char* pointer : pointers) {
    nlohmann::json j = good;
    j[nlohmann::json::json_pointer(pointer)] = 99;
    std::ofstream(text, std::ios::trunc) << j.dump();
    Log::Clear();
    EXPECT_FALSE(Model::Load(text)) << pointer;
    EXPECT_EQ(Log::Count("[Content] cannot"), 1) << pointer;
  }
  // A binary glTF whose BIN chunk claims eight bytes more than the file has.
  const std::string glb = TempPath("refs.glb");
  ASSERT_TRUE(MakeTiny().Save(glb));
  std::string bytes;
  {
    std::ifstream in(glb, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 28u);
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, bytes.data() + 12, 4);
  uint32_t binLength = 0;
  std::memcpy(&binLength, bytes.data() + 20 + jsonLength, 4);
  binLength += 8;
  std::memcpy(bytes.data() + 20 + jsonLength, &binLength, 4);
  std::ofstream(glb, std::ios::binary | std::ios::trunc) << bytes;
  Log::Clear();
  EXPECT_FALSE(Model::Load(glb));
  EXPECT_EQ(Log::Count("[Content] cannot"), 1);
  std::filesystem::remove(text);
  std::filesystem::remove(glb);
  Log::SetEcho(true);
}

TEST(Model, GeneratedCharactersLoadAsHumanoidsWithTheirControllers) {
  auto player = Model::Load(CharactersDir() + "/player.gltf");
  auto vendor = Model::Load(CharactersDir() + "/vendor.gltf");
  ASSERT_TRUE(player);
  ASSERT_TRUE(vendor);
  for (const auto& m : {player, vendor}) {
    // A negative entry means that no node was found for the role, so every humanoid role has to be
    // mapped.
    for (int r = 0; r < kHumanBoneCount; ++r) EXPECT_GE(m->humanBones[r], 0) << HumanBoneName(static_cast<HumanBone>(r));
    const int head = m->humanBones[static_cast<int>(HumanBone::Head)];
    // Column 3 of the matrix is the head joint's position. With 0.11 added for the part above the
    // joint, the limits below put the joint itself between 1.56 and 1.62 high.
    const float top = Vec3(m->NodeMatrix(head)[3]).y + 0.11f;
    EXPECT_NEAR(top, 1.7f, 0.03f);
    const Bounds b = m->RestBounds();
    EXPECT_NEAR(b.max().y, 1.72f, 0.04f);
    // The feet have to rest on the ground, within a centimetre of height 0.
    EXPECT_NEAR(b.min().y, 0.0f, 0.01f);
    ASSERT_EQ(m->meshes.size(), 1u);
    EXPECT_TRUE(m->meshes[0].skinned());
    EXPECT_LE(m->meshes[0].mesh->bindPoses.size(), 128u);
    ASSERT_TRUE(m->controller);
  }
  const auto& pc = *player->controller;
  for (const char* p : {"Speed", "Grounded", "Sneak", "Action"}) EXPECT_GE(pc.FindParameter(p), 0) << p;
  for (const char* clip : {"Stand To Sit", "Sit To Stand"}) EXPECT_TRUE(pc.FindClip(clip)) << clip;
  EXPECT_EQ(pc.states[pc.FindState("SitDown")].clip, "Stand To Sit");
  EXPECT_EQ(pc.states[pc.FindState("StandUp")].clip, "Sit To Stand");
  EXPECT_GE(vendor->controller->FindParameter("Talk"), 0);
  // The stand-in re-tint finds the vendor's top, bottom, hair and skin by name.
  for (const char* part : {"top", "bottom", "hair", "body"}) {
    bool found = false;
    // Any name that contains the part will do, as "vest_top" does for "top".
    for (const auto& mat : vendor->materialData) found = found || mat.name.find(part) != std::string::npos;
    EXPECT_TRUE(found) << part;
  }
}

}  // namespace eng::test
