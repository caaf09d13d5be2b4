/*
 * Draws random looks for people, loads their shared model, and merges bodies, bicycles, rickshaws
 * and animals into one skinned mesh. The Add methods create bones with their bind poses and queue
 * a source and a piece; Finish then turns the queue into vertices and indices, and Show picks
 * which pieces' triangles are drawn. Pieces, sources and indices keep the same order, because a
 * piece is just a range in the full index list. PoseAnimal and PoseRider move the bones
 * afterwards; FitRider sets the saddle to the rider's leg length before the riding starts.
 */
#include "game/life/Figures.h"

#include <algorithm>
#include <filesystem>

#include "engine/anim/animator.h"
#include "engine/anim/humanoid.h"
#include "engine/anim/ik.h"
#include "engine/anim/model.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "game/kit/ContentLoader.h"
#include "game/kit/SeededRandom.h"

namespace tavro {

using eng::Color;
using eng::Vec3;

namespace {

Color C(float r, float g, float b) { return Color(r, g, b, 1.0f); }

// One of the list, one draw.
template <size_t N>
Color PickColour(SeededRandom& rng, const Color (&list)[N]) {
  return list[static_cast<size_t>(rng.NextBelow(static_cast<int32_t>(N)))];
}
// Takes one draw. The cast to float can round a unit just below 1 up to 1, so the result can equal
// b.
float Range(SeededRandom& rng, float a, float b) { return a + (b - a) * static_cast<float>(rng.NextUnit()); }

const Color kSkin[] = {C(0.74f, 0.55f, 0.42f), C(0.66f, 0.47f, 0.35f), C(0.58f, 0.41f, 0.30f),
                       C(0.50f, 0.35f, 0.25f), C(0.42f, 0.29f, 0.21f)};
// The near-black entry stands twice, so it comes up two times in five. DrawLook also refers to
// entries 0, 3 and 4 by index, so reordering this list changes who counts as grey-haired.
const Color kHair[] = {C(0.06f, 0.05f, 0.05f), C(0.06f, 0.05f, 0.05f), C(0.13f, 0.10f, 0.08f), C(0.45f, 0.44f, 0.42f),
                       C(0.78f, 0.77f, 0.74f)};
const Color kShirt[] = {C(0.93f, 0.93f, 0.90f), C(0.88f, 0.85f, 0.74f), C(0.58f, 0.72f, 0.86f), C(0.90f, 0.84f, 0.55f),
                        C(0.60f, 0.62f, 0.64f), C(0.55f, 0.18f, 0.18f), C(0.45f, 0.52f, 0.32f), C(0.22f, 0.28f, 0.45f)};
const Color kKurta[] = {C(0.95f, 0.94f, 0.90f), C(0.90f, 0.86f, 0.72f), C(0.76f, 0.80f, 0.84f), C(0.62f, 0.48f, 0.30f)};
const Color kTrousers[] = {C(0.20f, 0.20f, 0.22f), C(0.16f, 0.19f, 0.30f), C(0.38f, 0.28f, 0.20f), C(0.60f, 0.55f, 0.42f),
                           C(0.45f, 0.45f, 0.47f)};
const Color kLungi[] = {C(0.20f, 0.36f, 0.52f), C(0.50f, 0.16f, 0.18f), C(0.20f, 0.42f, 0.30f), C(0.85f, 0.85f, 0.82f)};
const Color kSari[] = {C(0.78f, 0.10f, 0.14f), C(0.92f, 0.46f, 0.10f), C(0.76f, 0.16f, 0.46f), C(0.10f, 0.50f, 0.32f),
                       C(0.92f, 0.76f, 0.16f), C(0.16f, 0.30f, 0.72f), C(0.48f, 0.12f, 0.40f)};
const Color kPastel[] = {C(0.92f, 0.66f, 0.72f), C(0.66f, 0.84f, 0.68f), C(0.94f, 0.86f, 0.56f), C(0.66f, 0.78f, 0.92f),
                         C(0.86f, 0.70f, 0.90f)};
const Color kWrap[] = {C(0.78f, 0.20f, 0.18f), C(0.94f, 0.92f, 0.88f), C(0.24f, 0.48f, 0.62f), C(0.90f, 0.60f, 0.15f)};
const Color kBag[] = {C(0.70f, 0.14f, 0.14f), C(0.16f, 0.30f, 0.62f), C(0.20f, 0.45f, 0.25f)};
const Color kSandal[] = {C(0.30f, 0.19f, 0.11f), C(0.12f, 0.11f, 0.10f), C(0.55f, 0.40f, 0.25f)};

}  // namespace

// Makes its 13 draws before looking at `kind`, and throws away those the kind does not use. The
// generator therefore stands at the same place after a man, a woman or a child, and changing one
// person's kind leaves the looks drawn after it alone. A new draw added inside a case would break
// that.
Look DrawLook(SeededRandom& rng, Kind kind) {
  Look l;
  l.kind = kind;
  const int32_t style = rng.NextBelow(10);
  const Color skin = PickColour(rng, kSkin);
  Color hair = PickColour(rng, kHair);
  const Color a = PickColour(rng, kShirt), b = PickColour(rng, kTrousers), c = PickColour(rng, kSari);
  const Color d = PickColour(rng, kPastel), e = PickColour(rng, kWrap);
  const bool moustache = rng.NextUnit() < 0.6;
  const float h = Range(rng, 0.0f, 1.0f), w = Range(rng, 0.0f, 1.0f), p = Range(rng, 0.0f, 1.0f);
  const Color sandal = PickColour(rng, kSandal);
  // Every slot starts as skin, so a slot that the cases below do not set shows as bare skin.
  l.colour.fill(skin);
  l.colour[kEyesSlot] = C(0.05f, 0.04f, 0.04f);
  l.colour[kSandalSlot] = sandal;
  l.colour[kLipsSlot] = Color(skin.r * 0.72f, skin.g * 0.52f, skin.b * 0.50f, 1.0f);
  switch (kind) {
    case Kind::Man: {
      // Of the ten styles, 0 to 3 give a shirt, 4 and 5 a kurta, 6 a kurta with cap and 7 to 9 a
      // lungi. The string is the node name that AddPerson looks up in the people model, so it must
      // match the model exactly.
      l.body = style < 4 ? "Shirt" : style < 6 ? "Kurta" : style < 7 ? "KurtaCap" : "Lungi";
      // Kurta and lungi colours come from `style` again instead of a fresh draw, which keeps the
      // draw count fixed: style 5 takes kurta colour 1, style 8 takes lungi colour 0.
      l.colour[kTopSlot] = l.body == "Shirt" || l.body == "Lungi" ? a : kKurta[static_cast<size_t>(style) % 4];
      l.colour[kBottomSlot] = l.body == "Lungi" ? kLungi[static_cast<size_t>(style) % 4]
                              : l.body == "Shirt" ? b
                                                  : C(0.92f, 0.91f, 0.87f);  // pyjama
      l.colour[kExtraSlot] = l.body == "KurtaCap" ? C(0.95f, 0.95f, 0.93f) : e;
      l.colour[kHairSlot] = hair;
      // The moustache is part of the body's mesh; a man without one has it painted in his skin
      // colour.
      l.colour[kMoustacheSlot] = moustache ? hair : skin;
      l.height = 1.58f + 0.22f * h;
      l.build = 0.92f + 0.22f * w;
      // The two grey hair colours mark older men: their pace runs from 0.85 to 1.25, the others'
      // from 1.05 to 1.45.
      l.pace = (hair == kHair[3] || hair == kHair[4] ? 0.85f : 1.05f) + 0.4f * p;
      break;
    }
    case Kind::Woman: {
      l.body = style < 6 ? "Sari" : "Salwar";
      // The blouse is the sari's own colour at 70 per cent brightness, so the two go together
      // without another draw.
      l.colour[kTopSlot] = l.body == "Sari" ? Color(c.r * 0.7f, c.g * 0.7f, c.b * 0.7f, 1.0f) : d;
      l.colour[kBottomSlot] = l.body == "Sari" ? c : Color(d.r * 0.85f, d.g * 0.85f, d.b * 0.85f, 1.0f);
      l.colour[kExtraSlot] = l.body == "Sari" ? c : e;
      // The palest hair is replaced by the darker grey for women, so entry 3 comes up for them two
      // times in five.
      l.colour[kHairSlot] = hair == kHair[4] ? kHair[3] : hair;
      l.colour[kMoustacheSlot] = skin;
      l.colour[kLipsSlot] = Color(skin.r * 0.78f, skin.g * 0.42f, skin.b * 0.42f, 1.0f);
      l.height = 1.48f + 0.17f * h;
      l.build = 0.9f + 0.2f * w;
      l.pace = 0.9f + 0.35f * p;
      break;
    }
    case Kind::Child: {
      l.body = "Uniform";
      l.colour[kTopSlot] = C(0.94f, 0.94f, 0.92f);
      l.colour[kBottomSlot] = C(0.14f, 0.18f, 0.34f);
      // The bag colour reuses `style`: 0 to 9 modulo 3 gives the first bag four chances in ten and
      // the other two three each.
      l.colour[kExtraSlot] = kBag[static_cast<size_t>(style) % 3];
      l.colour[kHairSlot] = kHair[0];
      l.colour[kMoustacheSlot] = skin;
      l.height = 1.15f + 0.25f * h;
      l.build = 0.9f + 0.1f * w;
      l.pace = 1.15f + 0.35f * p;
      break;
    }
  }
  return l;
}

// Loads the model on the first call and hands out the same pointer after that. The result is null
// when the file is missing, so callers have to check it before use.
const std::shared_ptr<eng::Model>& PeopleModel() {
  static std::shared_ptr<eng::Model> model;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed load is not repeated and its warning appears once
    // instead of at each call.
    tried = true;
    const std::string root = ContentLoader::AssetsRoot();
    const std::string path = root.empty() ? "" : (std::filesystem::path(root) / "characters" / "people.gltf").string();
    std::error_code ec;
    // The overload with an error code reports a file system failure as "not there" instead of
    // throwing.
    if (path.empty() || !std::filesystem::exists(path, ec))
      eng::Log::Warning("[Life] people model 'characters/people.gltf' is missing; the streets stay without passers-by");
    else
      model = eng::Model::Load(path);  // logs its own line when the file is broken
  }
  return model;
}

// Creates one object per model node that carries no mesh. `bones` keeps the model's numbering,
// with null at the mesh nodes, because AddPerson looks joints up in it by node index. The Animator
// goes on `parent` at the end, when the objects it is to move exist.
void PersonSkeleton(const eng::Model& model, eng::SceneObject* parent, std::vector<eng::SceneObject*>& bones) {
  bones.assign(model.nodes.size(), nullptr);
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    const eng::ModelNode& n = model.nodes[i];
    if (n.mesh >= 0) continue;
    // A node can hang only from an object already made, so its parent must come earlier in the
    // list and be a bone itself. Otherwise it goes directly under `parent`.
    eng::SceneObject* p = n.parent >= 0 && n.parent < static_cast<int>(i) && bones[n.parent] ? bones[n.parent] : parent;
    eng::SceneObject* o = eng::SceneObject::Create(n.name, p);
    o->transform().SetLocalPositionAndRotation(n.position, n.rotation);
    o->transform().SetLocalScale(n.scale);
    bones[i] = o;
  }
  if (model.controller) parent->AddComponent<eng::Animator>(model.controller);
}

// ---- The merged mesh ----

CrowdMesh::CrowdMesh() : mesh(std::make_shared<eng::Mesh>("Crowd")) {}

// Queues one body and registers its bones; the vertices are copied later by Finish. The checks
// come before the first change, so a false return leaves the crowd as it was. The queued source
// points into `model`, which therefore has to stay alive until Finish has run.
bool CrowdMesh::AddPerson(const eng::Model& model, const Look& look, const std::vector<eng::SceneObject*>& nodeBones) {
  const int node = model.FindNode(look.body);
  if (node < 0 || model.nodes[node].mesh < 0) return false;
  const eng::ModelMesh& mm = model.meshes[model.nodes[node].mesh];
  if (!mm.mesh || !mm.skinned()) return false;
  const eng::Mesh& src = *mm.mesh;
  Source from;
  from.body = &mm;
  // Points at the buffer of a cached slot list. Moving a list does not move its buffer, so the
  // pointer stays good while BodySlots adds more bodies.
  from.slots = BodySlots(mm).data();
  from.colour = look.colour;
  // Taken before the joints are appended, so joint 0 of this body lands at boneBase. Bone numbers
  // are stored in 16 bits, which limits one crowd mesh to 65536 bones.
  from.boneBase = static_cast<uint16_t>(bones.size());
  // A joint with no matching node still takes a place, as null, so the joints after it keep their
  // numbers.
  for (int j : mm.joints) bones.emplace_back(j >= 0 && j < static_cast<int>(nodeBones.size()) ? nodeBones[j] : nullptr);
  // bones[i] and bindPoses[i] describe the same bone, so the two lists have to grow together, here
  // as in AddBone.
  mesh->bindPoses.insert(mesh->bindPoses.end(), src.bindPoses.begin(), src.bindPoses.end());
  eng::SceneObject* root = nullptr;  // the skeleton's first bone, at the hips
  for (eng::SceneObject* o : nodeBones) root = root ? root : o;
  Piece p;
  p.at = root;
  // Pieces lie end to end in the full index list: counts of 300 and 36 give starts 0 and 300, and
  // the next piece starts at 336. This holds because Finish writes the sources in the order they
  // were queued.
  p.start = pieces.empty() ? 0u : pieces.back().start + pieces.back().count;
  p.count = static_cast<uint32_t>(src.indices.size());
  p.reach = 1.3f;
  pieces.push_back(p);
  sources_.push_back(from);
  return true;
}

// Gives each vertex of a body the colour slot of the sub-mesh that uses it, by walking the
// sub-meshes' index ranges. The result is kept per body, found by address, so a hundred people
// with the same body cost one walk. Vertices that no triangle uses stay at -1.
const std::vector<int8_t>& CrowdMesh::BodySlots(const eng::ModelMesh& mm) {
  for (const auto& [body, slots] : bodySlots_)
    if (body == &mm) return slots;
  const eng::Mesh& src = *mm.mesh;
  std::vector<int8_t> slots(src.vertices.size(), int8_t{-1});
  for (int s = 0; s < src.subMeshCount(); ++s) {
    // A sub-mesh beyond the material list falls back to slot 0; a slot number outside the people's
    // range becomes -1, which Finish paints with Color(1.0f) instead of a look's colour.
    const int slot = s < static_cast<int>(mm.materials.size()) ? mm.materials[s] : 0;
    const int8_t put = slot >= 0 && slot < kPeopleSlotCount ? static_cast<int8_t>(slot) : int8_t{-1};
    const eng::SubMesh sm = src.subMesh(s);
    for (uint32_t k = sm.indexStart; k < sm.indexStart + sm.indexCount; ++k) slots[src.indices[k]] = put;
  }
  bodySlots_.emplace_back(&mm, std::move(slots));
  return bodySlots_.back().second;
}

// Closes the shapes queued since `from` into one source and one piece. An Add method notes
// shapes_.size() before its first shape and calls this after its last; shapes left outside such a
// run would never be built.
void CrowdMesh::EndShapes(eng::SceneObject* at, size_t from, float reach) {
  Source s;
  s.shapeFrom = static_cast<uint32_t>(from);
  s.shapeCount = static_cast<uint32_t>(shapes_.size() - from);
  for (size_t k = from; k < shapes_.size(); ++k) {
    // These counts are worked out before the geometry exists. The index count in particular has to
    // equal what Make will append, since the next piece's start is reckoned from it.
    s.vertexCount += shapes_[k].vertices();
    s.indexCount += shapes_[k].indices();
  }
  Piece p;
  p.at = at;
  p.start = pieces.empty() ? 0u : pieces.back().start + pieces.back().count;
  p.count = s.indexCount;
  p.reach = reach;
  pieces.push_back(p);
  sources_.push_back(s);
}

// Builds the geometry of everything queued since the last call and appends it to the mesh. Earlier
// figures keep their vertices and index ranges, so more can be added and finished later. All
// pieces are visible afterwards; a choice made with Show has to be made again.
void CrowdMesh::Finish() {
  eng::Mesh& m = *mesh;
  size_t vertices = m.vertices.size(), indices = all.size();
  for (const Source& s : sources_) vertices += s.body ? s.body->mesh->vertices.size() : s.vertexCount;
  // Pieces before firstPending_ already have their indices in `all`, so counting them again would
  // reserve too much.
  for (size_t i = firstPending_; i < pieces.size(); ++i) indices += pieces[i].count;
  m.vertices.reserve(vertices);
  m.normals.reserve(vertices);
  m.colors.reserve(vertices);
  m.boneIndices.reserve(vertices);
  m.boneWeights.reserve(vertices);
  all.reserve(indices);
  for (const Source& s : sources_) {
    if (s.body) {
      const auto base = static_cast<uint32_t>(m.vertices.size());
      // The body's lists appended whole, its colour per vertex from its
      // sub-mesh's slot and its bones after those of the figures before it.
      const eng::Mesh& src = *s.body->mesh;
      // A body may bring fewer normals than vertices; the gap is filled with straight-up normals
      // so the lists stay equally long. Bone weights and bone indices get no such filling: the
      // source must have one of each per vertex.
      const size_t count = src.vertices.size(), normals = std::min(count, src.normals.size());
      m.vertices.insert(m.vertices.end(), src.vertices.begin(), src.vertices.end());
      m.normals.insert(m.normals.end(), src.normals.begin(), src.normals.begin() + static_cast<std::ptrdiff_t>(normals));
      m.normals.resize(m.normals.size() + (count - normals), Vec3(0, 1, 0));
      const int8_t* slots = s.slots;
      for (size_t v = 0; v < count; ++v) m.colors.push_back(slots[v] < 0 ? Color(1.0f) : s.colour[static_cast<size_t>(slots[v])]);
      m.boneWeights.insert(m.boneWeights.end(), src.boneWeights.begin(),
                           src.boneWeights.begin() + static_cast<std::ptrdiff_t>(count));
      for (size_t v = 0; v < count; ++v) {
        glm::u16vec4 bi = src.boneIndices[v];
        const eng::Vec4 bw = src.boneWeights[v];
        // Moves the body's joint numbers to its place in the shared bone list: with boneBase 40,
        // joint 3 of weight 0.6 becomes bone 43. An influence of zero weight is pointed at bone
        // 40, so whatever number it held cannot refer past the list.
        for (int k = 0; k < 4; ++k) bi[k] = static_cast<uint16_t>(bw[k] > 0.0f ? bi[k] + s.boneBase : s.boneBase);
        m.boneIndices.push_back(bi);
      }
      // Source indices count from the body's own first vertex, so they are shifted by the vertices
      // already in the mesh.
      for (uint32_t i : src.indices) all.push_back(base + i);
    } else {
      for (uint32_t k = s.shapeFrom; k < s.shapeFrom + s.shapeCount; ++k) Make(shapes_[k], m, all);
    }
  }
  // `all` stays as the full list, from which Show copies; the mesh gets a copy that may shrink
  // later.
  m.indices = all;
  // The queued body and slot pointers go here, so they are not followed after this point.
  sources_.clear();
  shapes_.clear();
  firstPending_ = pieces.size();
}

// Rebuilds the visible index list from the ranges of the kept pieces, leaving the vertices alone.
// An empty `keep` shows all of them; a list shorter than `pieces` hides the ones past its end.
// Call it after Finish, since a piece still waiting there has a range that `all` does not hold
// yet.
void CrowdMesh::Show(const std::vector<bool>& keep) {
  mesh->indices.clear();
  for (size_t i = 0; i < pieces.size(); ++i)
    if (keep.empty() || (i < keep.size() && keep[i]))
      mesh->indices.insert(mesh->indices.end(), all.begin() + pieces[i].start,
                           all.begin() + pieces[i].start + pieces[i].count);
  mesh->MarkIndicesChanged();
}

// `restInAnimal` is the bone's rest place in the frame the shapes are written in. Its inverse
// takes a vertex from that frame into the bone's own, so shapes can be given in whole-figure
// coordinates and still turn about their bone. The returned index is what Box, Rod and the other
// shape calls expect.
int CrowdMesh::AddBone(eng::SceneObject* o, const eng::Mat4& restInAnimal) {
  bones.emplace_back(o);
  mesh->bindPoses.push_back(glm::inverse(restInAnimal));
  return static_cast<int>(bones.size()) - 1;
}

namespace {
// Makes room for `count` more vertices at the end of each of the mesh's
// vertex lists but the texture coordinates (the crowd has none): one growth
// per list for a whole shape rather than five push_backs per vertex. The
// room is then filled by PutVertex.
void GrowVertices(eng::Mesh& m, size_t count) {
  m.vertices.resize(m.vertices.size() + count);
  m.normals.resize(m.normals.size() + count);
  m.colors.resize(m.colors.size() + count);
  m.boneIndices.resize(m.boneIndices.size() + count);
  m.boneWeights.resize(m.boneWeights.size() + count);
}
// Fills the vertex `back` places from the end of the lists (1: the last),
// in room made by GrowVertices.
void PutVertex(eng::Mesh& m, size_t back, Vec3 p, Vec3 n, Color c, int bone) {
  m.vertices[m.vertices.size() - back] = p;
  m.normals[m.normals.size() - back] = n;
  m.colors[m.colors.size() - back] = c;
  // One bone with full weight: a shape moves rigidly and does not bend between bones.
  m.boneIndices[m.boneIndices.size() - back] = glm::u16vec4(static_cast<uint16_t>(bone), 0, 0, 0);
  m.boneWeights[m.boneWeights.size() - back] = eng::Vec4(1.0f, 0.0f, 0.0f, 0.0f);
}
// Adds triangle (a, b, c) facing away from `inside`: front faces are
// clockwise seen from outside, so (b - a) x (c - a) points outwards.
// Its corners are the mesh's vertices; the triangle goes onto `out`.
void Tri(const eng::Mesh& m, std::vector<uint32_t>& out, uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
  const Vec3 n = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
  // The last two corners are swapped when the face looks the wrong way, so callers need not care
  // about the order they pass. A triangle of no area keeps the order given.
  if (glm::dot(n, outward) >= 0.0f) out.insert(out.end(), {a, b, c});
  else out.insert(out.end(), {a, c, b});
}
}  // namespace

// A blob has rows + 1 rings of `cols` vertices, with the rings at the poles collapsed to a point:
// 6 rows by 10 columns make 70. A box has four corners on each of six faces, unshared so that each
// face keeps its flat normal. Make has to fill exactly this many.
size_t CrowdMesh::Shape::vertices() const {
  return form == Form::Blob ? static_cast<size_t>(rows + 1) * static_cast<size_t>(cols) : 24u;
}

// For 6 rows and 10 columns: four full bands of 60 indices and two end bands of 30 make 300, which
// is 6 * 10 * 5.
size_t CrowdMesh::Shape::indices() const {
  // A blob's bands but the first and the last have two triangles a step
  // round, those two one; a box has two a face.
  return form == Form::Blob ? 6u * static_cast<size_t>(cols) * static_cast<size_t>(std::max(rows - 1, 0)) : 36u;
}

// Queues a box aligned to the figure's axes. `h` holds half sizes, so 0.04 makes a box 8 cm
// across.
void CrowdMesh::Box(int bone, Vec3 c, Vec3 h, Color col) {
  shapes_.push_back(Shape{.form = Shape::Form::Box, .bone = bone, .c = c, .h = h, .col = col});
}

// Queues a box along three axes of its own. They should be perpendicular and close to unit length,
// because they serve both as directions for the half sizes and, unchanged, as the face normals.
void CrowdMesh::Turned(int bone, Vec3 c, Vec3 x, Vec3 y, Vec3 z, Vec3 h, Color col) {
  shapes_.push_back(Shape{.form = Shape::Form::Turned, .bone = bone, .c = c, .h = h, .x = x, .y = y, .z = z, .col = col});
}

// Queues an ellipsoid; the radii travel in the shape's `h` field. None may be zero, since Make
// divides by them for the normals.
void CrowdMesh::Blob(int bone, Vec3 c, Vec3 r, Color col, int rows, int cols) {
  shapes_.push_back(Shape{.form = Shape::Form::Blob, .bone = bone, .rows = rows, .cols = cols, .c = c, .h = r, .col = col});
}

// Appends one queued shape's vertices to `m` and its triangles to `out`. Room for all the vertices
// is made first, and `back` counts down from the end of that room, so a case must write as many
// vertices as it reserved.
void CrowdMesh::Make(const Shape& shape, eng::Mesh& m, std::vector<uint32_t>& out) {
  const int bone = shape.bone;
  const Vec3 c = shape.c, h = shape.h;
  const Color col = shape.col;
  switch (shape.form) {
    case Shape::Form::Box: {
      static const Vec3 kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
      GrowVertices(m, 24);
      size_t back = 24;
      for (const Vec3& n : kNormals) {
        // Picks an axis that lies in the face: x for the top and bottom, y for the four sides. The
        // cross product then gives the other one.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        const Vec3 v = glm::cross(n, u);
        const auto base = static_cast<uint32_t>(m.vertices.size() - back);
        for (int k = 0; k < 4; ++k) {
          // The corners run round the face as (-,-), (+,-), (+,+), (-,+), so 0-1-2 and 0-2-3 split
          // it along one diagonal.
          const float su = (k == 0 || k == 3) ? -1.0f : 1.0f, sv = k < 2 ? -1.0f : 1.0f;
          PutVertex(m, back--, c + (n + u * su + v * sv) * h, n, col, bone);
        }
        Tri(m, out, base, base + 1, base + 2, n);
        Tri(m, out, base, base + 2, base + 3, n);
      }
      break;
    }
    case Shape::Form::Turned: {
      const Vec3 axes[3] = {shape.x, shape.y, shape.z};
      GrowVertices(m, 24);
      size_t back = 24;
      for (int k = 0; k < 3; ++k)
        for (float sgn : {1.0f, -1.0f}) {
          // The face's other two axes are the next ones in turn, and the half sizes below follow
          // the same order: for y (k = 1) they are z and x.
          const Vec3 n = axes[k] * sgn, u = axes[(k + 1) % 3], v = axes[(k + 2) % 3];
          const float hn = h[k], hu = h[(k + 1) % 3], hv = h[(k + 2) % 3];
          const auto base = static_cast<uint32_t>(m.vertices.size() - back);
          for (int q = 0; q < 4; ++q) {
            const float su = (q == 0 || q == 3) ? -1.0f : 1.0f, sv = q < 2 ? -1.0f : 1.0f;
            PutVertex(m, back--, c + n * hn + u * (su * hu) + v * (sv * hv), n, col, bone);
          }
          Tri(m, out, base, base + 1, base + 2, n);
          Tri(m, out, base, base + 2, base + 3, n);
        }
      break;
    }
    case Shape::Form::Blob: {
      const int rows = shape.rows, cols = shape.cols;
      const Vec3 r = h;
      const auto base = static_cast<uint32_t>(m.vertices.size());
      size_t back = static_cast<size_t>(rows + 1) * static_cast<size_t>(cols);
      GrowVertices(m, back);
      for (int i = 0; i <= rows; ++i) {
        // The angle runs from the top pole (0) to the bottom pole (pi), the rings between them
        // evenly spaced.
        const float th = eng::kPi * static_cast<float>(i) / static_cast<float>(rows);
        for (int j = 0; j < cols; ++j) {
          const float ph = 2.0f * eng::kPi * static_cast<float>(j) / static_cast<float>(cols);
          const Vec3 u(eng::fm::Sin(th) * eng::fm::Cos(ph), eng::fm::Cos(th), eng::fm::Sin(th) * eng::fm::Sin(ph));
          // On an ellipsoid the normal is not the direction from the centre. Dividing the sphere
          // direction by the radii tilts it towards the flatter sides.
          PutVertex(m, back--, c + u * r, eng::Normalized(u / r), col, bone);
        }
      }
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
          // The modulo joins the last column to the first: with 10 columns, column 9 pairs with
          // column 0, so the seam needs no doubled vertices.
          const uint32_t a = base + static_cast<uint32_t>(i * cols + j), b = base + static_cast<uint32_t>(i * cols + (j + 1) % cols);
          const uint32_t d = a + static_cast<uint32_t>(cols), e = b + static_cast<uint32_t>(cols);
          // The middle of the quad's diagonal, seen from the centre, tells Tri which side is
          // outside.
          const Vec3 out2 = (m.vertices[a] + m.vertices[e]) * 0.5f - c;
          // In the first band a and b are the same pole point, and in the last band d and e are,
          // so one triangle of each pair would have no area and is left out. Shape::indices counts
          // on this.
          if (i > 0) Tri(m, out, a, b, e, out2);
          if (i < rows - 1) Tri(m, out, a, e, d, out2);
        }
      break;
    }
  }
}

// Makes a square bar of thickness `t` from a to b, as a turned box whose z axis runs along it.
void CrowdMesh::Rod(int bone, Vec3 a, Vec3 b, float t, Color col) {
  const Vec3 d = b - a;
  const float len = eng::Length(d);
  // Ends that nearly meet give no usable direction and would divide by about zero, so nothing is
  // queued.
  if (len < 1e-4f) return;
  const Vec3 z = d / len;
  // The helper axis must not run along the rod, or the cross product below vanishes; near-vertical
  // rods use x instead of y.
  const Vec3 up = std::fabs(z.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  const Vec3 x = eng::Normalized(glm::cross(up, z)), y = glm::cross(z, x);
  Turned(bone, (a + b) * 0.5f, x, y, z, Vec3(t * 0.5f, t * 0.5f, len * 0.5f), col);
}

// The wheel lies in the y-z plane and so rolls along z, turning about x. The tyre is a ring of 12
// straight rods: at a radius of 0.33 each is about 0.17 long. `c` is given in the figure's frame,
// not the bone's.
void CrowdMesh::Wheel(int bone, Vec3 c, float r, Color tyre, Color metal) {
  constexpr int kSegments = 12;
  for (int i = 0; i < kSegments; ++i) {
    const float a0 = 2.0f * eng::kPi * static_cast<float>(i) / kSegments, a1 = 2.0f * eng::kPi * static_cast<float>(i + 1) / kSegments;
    Rod(bone, c + Vec3(0, eng::fm::Sin(a0), eng::fm::Cos(a0)) * r, c + Vec3(0, eng::fm::Sin(a1), eng::fm::Cos(a1)) * r, 0.04f, tyre);
  }
  for (int i = 0; i < 3; ++i) {  // six spokes as three rods through the hub
    const float a = eng::kPi * static_cast<float>(i) / 3.0f;
    Rod(bone, c + Vec3(0, eng::fm::Sin(a), eng::fm::Cos(a)) * r, c - Vec3(0, eng::fm::Sin(a), eng::fm::Cos(a)) * r, 0.008f, metal);
  }
  Box(bone, c, Vec3(0.04f, 0.03f, 0.03f), metal);
}

// Queues a bicycle as one rigid piece on a single bone. The bone sits at `parent` itself, hence
// the identity rest matrix, and none of the parts turn on their own. Takes one draw, for the frame
// colour.
void CrowdMesh::AddBicycle(eng::SceneObject* parent, SeededRandom& rng) {
  static const Color kFrames[] = {C(0.06f, 0.06f, 0.06f), C(0.06f, 0.06f, 0.06f), C(0.40f, 0.08f, 0.08f), C(0.10f, 0.30f, 0.18f),
                                  C(0.15f, 0.22f, 0.45f)};
  const Color frame = PickColour(rng, kFrames), tyre = C(0.08f, 0.08f, 0.08f), metal = C(0.70f, 0.70f, 0.68f);
  const size_t from = shapes_.size();
  const int b = AddBone(parent, eng::Mat4(1.0f));
  const float r = 0.33f;
  // Forward is +z and the hubs stand one wheel radius above y = 0, so the wheels' circles touch
  // the parent's ground plane.
  const Vec3 rear(0, r, -0.52f), front(0, r, 0.52f), crank(0, 0.32f, -0.02f), seat(0, 0.86f, -0.2f), head(0, 0.86f, 0.36f);
  Wheel(b, rear, r, tyre, metal);
  Wheel(b, front, r, tyre, metal);
  Rod(b, seat, head, 0.035f, frame);                         // top tube
  Rod(b, head + Vec3(0, -0.05f, 0), crank, 0.04f, frame);    // down tube
  Rod(b, crank, seat, 0.035f, frame);                        // seat tube
  for (float s : {-1.0f, 1.0f}) {
    Rod(b, crank + Vec3(s * 0.04f, 0, 0), rear + Vec3(s * 0.05f, 0, 0), 0.02f, frame);  // chain stays
    Rod(b, seat + Vec3(s * 0.03f, -0.04f, 0), rear + Vec3(s * 0.05f, 0, 0), 0.02f, frame);
    Rod(b, head + Vec3(s * 0.03f, 0.04f, 0.02f), front + Vec3(s * 0.05f, 0, 0), 0.025f, metal);  // fork
  }
  Rod(b, head + Vec3(0, 0.02f, 0), head + Vec3(0, 0.16f, 0.03f), 0.03f, metal);  // stem
  Rod(b, head + Vec3(-0.28f, 0.16f, 0.0f), head + Vec3(0.28f, 0.16f, 0.0f), 0.025f, metal);  // handlebar
  Box(b, seat + Vec3(0, 0.07f, 0.0f), Vec3(0.08f, 0.03f, 0.13f), C(0.12f, 0.09f, 0.07f));     // saddle
  Box(b, rear + Vec3(0, 0.40f, 0.02f), Vec3(0.09f, 0.012f, 0.2f), metal);                     // carrier
  Box(b, crank, Vec3(0.06f, 0.06f, 0.06f), C(0.2f, 0.2f, 0.2f));                               // chain wheel
  EndShapes(parent, from, 1.2f);
}

// Queues a cycle rickshaw as one piece on several bones: the frame on `parent`, and the three
// wheels, the cranks and the saddle each on an object of its own. The returned rig holds those
// objects, for turning the wheels and cranks and for FitRider and PoseRider. Positions are in the
// parent's frame, forward being +z. Takes one draw, for the hood.
RickshawRig CrowdMesh::AddRickshaw(eng::SceneObject* parent, SeededRandom& rng) {
  static const Color kHoods[] = {C(0.10f, 0.30f, 0.62f), C(0.12f, 0.42f, 0.24f), C(0.62f, 0.12f, 0.14f), C(0.85f, 0.55f, 0.12f)};
  const Color hood = PickColour(rng, kHoods), frame = C(0.10f, 0.12f, 0.10f), tyre = C(0.08f, 0.08f, 0.08f),
              metal = C(0.65f, 0.65f, 0.62f), seat = C(0.55f, 0.10f, 0.10f), wood = C(0.42f, 0.30f, 0.20f);
  const size_t from = shapes_.size();
  RickshawRig rig;
  rig.root = parent;
  const float r = rig.wheelRadius;
  const int b = AddBone(parent, eng::Mat4(1.0f));
  const Vec3 frontHub(0, r, 1.0f), rearL(-0.5f, r, -0.55f), rearR(0.5f, r, -0.55f);
  const Vec3 saddle(0, 0.95f, 0.18f), head(0, 0.98f, 0.82f), crank(0, 0.36f, 0.35f);
  const Vec3 hubs[3] = {frontHub, rearL, rearR};
  static const char* kNames[3] = {"WheelFront", "WheelRearLeft", "WheelRearRight"};
  for (int w = 0; w < 3; ++w) {
    eng::SceneObject* o = eng::SceneObject::Create(kNames[w], parent);
    o->transform().SetLocalPosition(hubs[w]);
    rig.wheels[static_cast<size_t>(w)] = o;
    // The rest matrix repeats the object's local position. At rest the two cancel and the wheel
    // appears where it was drawn; when the object turns, the wheel spins about its hub.
    const int wb = AddBone(o, glm::translate(eng::Mat4(1.0f), hubs[w]));
    Wheel(wb, hubs[w], r, tyre, metal);
  }
  // The rider's bicycle half. The seat tube stops short of the saddle: the
  // saddle's post slides in it, so the saddle can be set down for a shorter rider.
  const Vec3 tubeTop = crank + (saddle - crank) * 0.82f;
  // The tube ends about 0.11 m short of the saddle point, 18 per cent of the way from saddle to
  // crank.
  Rod(b, tubeTop, head, 0.04f, frame);
  Rod(b, head, crank, 0.045f, frame);
  Rod(b, crank, tubeTop, 0.04f, frame);
  Rod(b, head, frontHub + Vec3(0.05f, 0, 0), 0.03f, metal);
  Rod(b, head, frontHub - Vec3(0.05f, 0, 0), 0.03f, metal);
  // The stem and a handlebar swept back to the rider, the grips at its ends.
  const Vec3 stem = head + Vec3(0, 0.19f, -0.03f);
  Rod(b, head, stem, 0.03f, metal);
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;  // left is -x
    const Vec3 grip = stem + Vec3(x * RickshawRig::kGripSide, 0.02f, -0.15f);
    Rod(b, stem, stem + Vec3(x * 0.17f, 0.01f, -0.02f), 0.028f, metal);
    Rod(b, stem + Vec3(x * 0.17f, 0.01f, -0.02f), grip, 0.028f, metal);
    Rod(b, grip + Vec3(x * -0.05f, 0, 0.02f), grip + Vec3(x * 0.05f, 0, -0.02f), 0.04f, C(0.1f, 0.08f, 0.06f));
    // Kept in the rickshaw's own frame; PoseRider takes them to world space through rig.root.
    rig.grips[static_cast<size_t>(side)] = grip;
  }
  Rod(b, crank, Vec3(0, 0.34f, -0.45f), 0.05f, frame);  // to the rear axle
  Rod(b, rearL + Vec3(0.05f, 0, 0), rearR - Vec3(0.05f, 0, 0), 0.05f, frame);  // axle
  // The cranks turn on a bone of their own: the chain wheel, two arms half a
  // turn apart and a pedal at the end of each.
  {
    eng::SceneObject* o = eng::SceneObject::Create("Cranks", parent);
    o->transform().SetLocalPosition(crank);
    rig.cranks = o;
    const int cb = AddBone(o, glm::translate(eng::Mat4(1.0f), crank));
    Box(cb, crank, Vec3(0.03f, 0.09f, 0.09f), C(0.2f, 0.2f, 0.2f));
    for (int side = 0; side < 2; ++side) {
      // PedalOffset is also what FitRider's pedal and PoseRider's feet go by, so the drawn pedals
      // and the feet stay together.
      const Vec3 pedal = crank + RickshawRig::PedalOffset(side);
      const float x = pedal.x > 0.0f ? 1.0f : -1.0f;
      // The arm stays in a plane 5 cm beside the chain wheel; the next rod runs sideways from its
      // end to the pedal.
      Rod(cb, crank + Vec3(x * 0.05f, 0, 0), Vec3(x * 0.05f, pedal.y, pedal.z), 0.025f, metal);
      Rod(cb, Vec3(x * 0.05f, pedal.y, pedal.z), pedal + Vec3(x * 0.05f, 0, 0), 0.015f, metal);
      Box(cb, pedal + Vec3(x * 0.02f, 0, 0), Vec3(0.045f, 0.012f, 0.035f), C(0.15f, 0.15f, 0.15f));
    }
  }
  // The saddle on its post, on a bone of its own (the Saddle object, at its top).
  eng::SceneObject* top = eng::SceneObject::Create("Saddle", parent);
  // The object marks the top face of the saddle: the cushion below is centred at +0.05 with a half
  // height of 0.03, which gives 0.08. FitRider and PoseRider seat the hips from this point.
  top->transform().SetLocalPosition(saddle + Vec3(0, 0.08f, 0));
  rig.saddle = top;
  // The unit direction up the seat tube, along which FitRider slides the saddle so the post stays
  // in line with the tube.
  rig.seatPost = eng::Normalized(saddle - crank);
  const int sb = AddBone(top, glm::translate(eng::Mat4(1.0f), saddle + Vec3(0, 0.08f, 0)));
  Box(sb, saddle + Vec3(0, 0.05f, 0), Vec3(0.09f, 0.03f, 0.13f), C(0.12f, 0.09f, 0.07f));
  // The post reaches 0.3 m below the saddle point, so about 0.19 m of it sits inside the tube and
  // no gap opens when the saddle is raised a little.
  Rod(sb, saddle + Vec3(0, 0.03f, 0), saddle - rig.seatPost * 0.3f, 0.03f, metal);
  // The passenger's half: footboard, seat, backrest, the hood over them.
  Box(b, Vec3(0, 0.46f, -0.12f), Vec3(0.4f, 0.02f, 0.2f), wood);
  Box(b, Vec3(0, 0.78f, -0.55f), Vec3(0.52f, 0.09f, 0.3f), seat);
  Box(b, Vec3(0, 1.05f, -0.84f), Vec3(0.52f, 0.22f, 0.05f), seat);
  Box(b, Vec3(0, 0.58f, -0.55f), Vec3(0.5f, 0.12f, 0.28f), wood);
  // The roof and the back panel are tilted by giving their axes directly; (0, 0.98, 0.2) has a
  // length within a thousandth of 1, as Turned needs.
  Turned(b, Vec3(0, 1.62f, -0.62f), Vec3(1, 0, 0), Vec3(0, 0.98f, 0.2f), Vec3(0, -0.2f, 0.98f), Vec3(0.56f, 0.02f, 0.36f), hood);
  Turned(b, Vec3(0, 1.35f, -0.95f), Vec3(1, 0, 0), Vec3(0, 0.2f, -0.98f), Vec3(0, 0.98f, 0.2f), Vec3(0.56f, 0.02f, 0.3f), hood);
  for (float s : {-1.0f, 1.0f}) Rod(b, Vec3(s * 0.54f, 0.86f, -0.3f), Vec3(s * 0.54f, 1.62f, -0.28f), 0.02f, metal);  // hood struts
  EndShapes(parent, from, 2.2f);
  return rig;
}

// Queues an animal as one piece: a table row of sizes per species, then bones for body, head, tail
// and legs with simple shapes on them. Head, tail and upper legs hang from the body and the shins
// from the upper legs, so moving the body carries the rest. PoseAnimal moves these same bones
// through the returned rig.
AnimalRig CrowdMesh::AddAnimal(Species s, eng::SceneObject* parent, SeededRandom& rng) {
  const size_t from = shapes_.size();
  // Sizes: hip height, body half width / height / length, leg lengths, head.
  struct Shape {
    float hip, bw, bh, bl, upper, lower, legX, legZ, headR;
  };
  Shape sh{};
  Color coat, dark;
  // Both draws are made for each species, though a buffalo ignores `tone`, so the species does not
  // shift later draws.
  const int32_t tone = rng.NextBelow(3);
  const float shade = 0.9f + 0.2f * static_cast<float>(rng.NextUnit());
  auto tint = [&](Color c) { return Color(c.r * shade, c.g * shade, c.b * shade, 1.0f); };
  switch (s) {
    case Species::Cow:
      // The values follow the order of the Shape fields above: hip, body half width, half height
      // and half length, upper and lower leg, the legs' side and fore-aft offsets, head radius.
      sh = {1.0f, 0.30f, 0.33f, 0.80f, 0.45f, 0.45f, 0.18f, 0.58f, 0.14f};
      coat = tint(tone == 0 ? C(0.86f, 0.84f, 0.79f) : tone == 1 ? C(0.72f, 0.56f, 0.40f) : C(0.55f, 0.42f, 0.32f));
      dark = C(0.20f, 0.17f, 0.15f);
      break;
    case Species::Buffalo:
      sh = {0.95f, 0.34f, 0.35f, 0.85f, 0.42f, 0.42f, 0.2f, 0.6f, 0.16f};
      coat = tint(C(0.16f, 0.15f, 0.15f));
      dark = C(0.32f, 0.30f, 0.28f);
      break;
    case Species::Dog:
      sh = {0.44f, 0.11f, 0.13f, 0.33f, 0.21f, 0.21f, 0.07f, 0.24f, 0.085f};
      coat = tint(tone == 0 ? C(0.74f, 0.56f, 0.36f) : tone == 1 ? C(0.86f, 0.78f, 0.62f) : C(0.24f, 0.19f, 0.15f));
      dark = C(0.10f, 0.08f, 0.07f);
      break;
    case Species::Goat:
      sh = {0.55f, 0.14f, 0.17f, 0.36f, 0.27f, 0.26f, 0.09f, 0.27f, 0.09f};
      coat = tint(tone == 0 ? C(0.12f, 0.11f, 0.10f) : tone == 1 ? C(0.50f, 0.36f, 0.22f) : C(0.88f, 0.86f, 0.80f));
      dark = C(0.35f, 0.30f, 0.25f);
      break;
    case Species::Hen:
      // A fore-aft offset of 0 puts the hen's two legs side by side under the middle of the body.
      sh = {0.17f, 0.09f, 0.10f, 0.13f, 0.08f, 0.08f, 0.04f, 0.0f, 0.045f};
      coat = tint(tone == 0 ? C(0.58f, 0.32f, 0.16f) : tone == 1 ? C(0.92f, 0.90f, 0.85f) : C(0.16f, 0.14f, 0.13f));
      dark = C(0.86f, 0.62f, 0.20f);  // beak and legs
      break;
  }
  AnimalRig rig;
  rig.species = s;
  rig.root = parent;
  rig.hipHeight = sh.hip;
  // Full body length plus three head radii: for a cow 1.6 + 0.42 = 2.02.
  rig.length = sh.bl * 2.0f + sh.headR * 3.0f;
  rig.radius = std::max(sh.bw, 0.12f);
  // A hen fills the first two leg entries of the rig; loops over the legs have to stop at this
  // count.
  rig.legs = s == Species::Hen ? 2 : 4;
  // Makes an object and its bone together. `local` is the offset from the parent object and
  // `restWorld` the same spot in the animal's frame; the two must agree or the shape shifts at
  // rest. The rest pose has no rotations, so offsets simply add up, as in neck - hip under the
  // body.
  auto bone = [&](const char* name, eng::SceneObject* p, Vec3 local, Vec3 restWorld) {
    eng::SceneObject* o = eng::SceneObject::Create(name, p);
    o->transform().SetLocalPosition(local);
    return std::make_pair(o, AddBone(o, glm::translate(eng::Mat4(1.0f), restWorld)));
  };
  const Vec3 hip(0.0f, sh.hip, 0.0f);
  auto [body, bBody] = bone("Body", parent, hip, hip);
  rig.body = body;
  Blob(bBody, hip + Vec3(0, sh.bh * 0.15f, 0), Vec3(sh.bw, sh.bh, sh.bl), coat, 6, 10);
  const Vec3 neck = hip + Vec3(0, sh.bh * 0.5f, sh.bl * 0.85f);
  auto [head, bHead] = bone("Head", body, neck - hip, neck);
  rig.head = head;
  const float r = sh.headR;
  if (s == Species::Hen) {
    Blob(bHead, neck + Vec3(0, r * 1.2f, r * 0.3f), Vec3(r * 0.8f, r, r), coat, 4, 6);
    Box(bHead, neck + Vec3(0, r * 1.1f, r * 1.5f), Vec3(r * 0.2f, r * 0.15f, r * 0.4f), dark);
    Box(bHead, neck + Vec3(0, r * 2.2f, r * 0.4f), Vec3(r * 0.12f, r * 0.35f, r * 0.45f), C(0.80f, 0.10f, 0.10f));
  } else {
    Blob(bHead, neck + Vec3(0, r * 0.6f, r * 0.8f), Vec3(r * 0.8f, r * 0.95f, r * 1.2f), coat, 4, 8);   // neck
    Blob(bHead, neck + Vec3(0, r * 1.1f, r * 2.2f), Vec3(r * 0.75f, r * 0.8f, r * 1.3f), coat, 4, 8);   // head
    Box(bHead, neck + Vec3(0, r * 0.8f, r * 3.3f), Vec3(r * 0.5f, r * 0.42f, r * 0.3f), dark);          // muzzle
    Box(bHead, neck + Vec3(-r * 0.38f, r * 1.35f, r * 3.0f), Vec3(r * 0.09f, r * 0.09f, r * 0.05f), dark);  // eyes
    Box(bHead, neck + Vec3(r * 0.38f, r * 1.35f, r * 3.0f), Vec3(r * 0.09f, r * 0.09f, r * 0.05f), dark);
    for (float side : {-1.0f, 1.0f}) {
      Box(bHead, neck + Vec3(side * r * 0.95f, r * 1.6f, r * 1.9f), Vec3(r * 0.45f, r * 0.12f, r * 0.25f), coat);  // ears
      if (s == Species::Cow || s == Species::Buffalo || s == Species::Goat)
        Box(bHead, neck + Vec3(side * r * 0.5f, r * 2.0f, r * 1.8f), Vec3(r * 0.12f, r * 0.5f, r * 0.12f),
            s == Species::Buffalo ? C(0.25f, 0.23f, 0.2f) : C(0.80f, 0.74f, 0.62f));  // horns
    }
  }
  const Vec3 rump = hip + Vec3(0, sh.bh * 0.45f, -sh.bl * 0.95f);
  auto [tail, bTail] = bone("Tail", body, rump - hip, rump);
  rig.tail = tail;
  // A hen's tail and a dog's stand up from the rump; the others' hang down.
  if (s == Species::Hen)
    Box(bTail, rump + Vec3(0, r * 0.8f, -r * 0.3f), Vec3(r * 0.25f, r * 1.0f, r * 0.6f), coat);
  else if (s == Species::Dog)
    Box(bTail, rump + Vec3(0, sh.upper * 0.4f, -0.03f), Vec3(0.025f, sh.upper * 0.45f, 0.025f), coat);
  else
    Box(bTail, rump + Vec3(0, -sh.upper * 0.6f, -0.02f), Vec3(0.025f, sh.upper * 0.65f, 0.025f), coat);
  static const char* kUpper[4] = {"LegFL", "LegFR", "LegHL", "LegHR"};
  static const char* kLower[4] = {"ShinFL", "ShinFR", "ShinHL", "ShinHR"};
  for (int k = 0; k < rig.legs; ++k) {
    // Even legs are on the left (-x) and the first two in front (+z), giving the order front left,
    // front right, hind left, hind right that the names and PoseAnimal's phases use.
    const float x = (k % 2 == 0 ? -1.0f : 1.0f) * sh.legX, z = (k < 2 ? 1.0f : -1.0f) * sh.legZ;
    const Vec3 top = Vec3(x, sh.hip, z), knee = top - Vec3(0, sh.upper, 0);
    auto [up, bUp] = bone(kUpper[k], body, top - hip, top);
    auto [lo, bLo] = bone(kLower[k], up, knee - top, knee);
    rig.upper[static_cast<size_t>(k)] = up;
    rig.lower[static_cast<size_t>(k)] = lo;
    const float w = s == Species::Hen ? 0.008f : sh.bw * 0.24f;
    Box(bUp, top - Vec3(0, sh.upper * 0.5f, 0), Vec3(w * 1.2f, sh.upper * 0.55f, w * 1.3f), s == Species::Hen ? dark : coat);
    Box(bLo, knee - Vec3(0, sh.lower * 0.5f, 0), Vec3(w, sh.lower * 0.5f, w), s == Species::Hen ? dark : coat);
    // The hoof or paw is a slightly wider box round the last tenth of the shin, set a little
    // forward.
    if (s != Species::Hen) Box(bLo, knee - Vec3(0, sh.lower * 0.96f, -w * 0.2f), Vec3(w * 1.1f, sh.lower * 0.05f, w * 1.3f), dark);
  }
  EndShapes(parent, from, rig.length + 0.5f);
  return rig;
}

// Sets the whole pose from its arguments and keeps no state, so frames may be skipped and a pose
// repeated. `t` is in seconds; gait, lying and graze are blends, meant to run from 0 to 1. Body
// position and joint rotations are overwritten, while rig.root is left for the caller to move.
void PoseAnimal(const AnimalRig& rig, float t, float gait, float lying, float graze) {
  const float stride = rig.species == Species::Hen ? 2.4f : rig.species == Species::Dog ? 2.2f : 1.1f;  // cycles/s at full gait
  const float q = 2.0f * eng::kPi * stride * t;
  // The body rises and falls twice per stride, once for each diagonal pair of legs; a cow with
  // hips at 1.0 moves 2 cm either way.
  const float bob = 0.02f * rig.hipHeight * gait * eng::fm::Sin(2.0f * q);
  // A cow lying fully drops by 0.58 m, so its body bone ends 0.42 m above the root.
  const float drop = lying * rig.hipHeight * 0.58f;
  rig.body->transform().SetLocalPosition(Vec3(0.0f, rig.hipHeight - drop + bob, 0.0f));
  static const float kPhase[4] = {0.0f, eng::kPi, eng::kPi, 0.0f};  // diagonal pairs together
  for (int k = 0; k < rig.legs; ++k) {
    const bool front = k < 2;
    const float phase = rig.legs == 2 ? (k == 0 ? 0.0f : eng::kPi) : kPhase[k];
    const float swing = 24.0f * gait * eng::fm::Sin(q + phase);
    // The shin bends during half of the cycle and stays straight for the rest, since negative
    // values are cut to 0. The 1.2 radians make the bend run ahead of the leg's swing. Front and
    // hind shins bend in opposite directions, by the sign chosen below.
    const float bend = gait * 18.0f * std::max(0.0f, eng::fm::Sin(q + phase + 1.2f));
    // Lying, the legs fold under the body: the front ones back, the hind ones forward.
    const float foldUp = front ? 80.0f : -75.0f, foldLo = front ? -150.0f : 140.0f;
    rig.upper[static_cast<size_t>(k)]->transform().SetLocalRotation(eng::Euler(eng::Lerp(swing, foldUp, lying), 0.0f, 0.0f));
    rig.lower[static_cast<size_t>(k)]->transform().SetLocalRotation(
        eng::Euler(eng::Lerp(front ? -bend : bend, foldLo, lying), 0.0f, 0.0f));
  }
  // Walking, the head nods twice per stride. Standing, the factor 0.23 slows it: for a cow 1.1 *
  // 0.23 is about one nod in four seconds.
  const float nod = 4.0f * eng::fm::Sin(q * (gait > 0.05f ? 2.0f : 0.23f));
  // Looking about fades out as the gait grows. The hip height shifts the wave, so different
  // species side by side do not turn their heads in step.
  const float look = (1.0f - gait) * 14.0f * eng::fm::Sin(0.31f * t + rig.hipHeight * 7.0f);
  rig.head->transform().SetLocalRotation(eng::Euler(nod + graze * 55.0f - lying * 8.0f, look, 0.0f));
  rig.tail->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, 14.0f * eng::fm::Sin(1.7f * t + rig.length)));
}

// ---- The rickshaw's rider ----

namespace {

using eng::HumanBone;

constexpr float kLegStretch = 0.94f;  // hip to ankle over the leg's length at the lowest pedal
constexpr float kArmStretch = 0.88f;  // shoulder to wrist over the arm's length at the grips
constexpr float kMaxLean = 50.0f;     // the most the rider bends forward, degrees
constexpr float kToeDown = 12.0f;     // the feet tip toes down on the pedals, degrees
constexpr float kPedalTop = 0.02f;    // the pedal's top over its spindle, m

eng::Transform* Bone(const eng::Animator& an, HumanBone b) { return an.GetBoneTransform(b); }

// The scale the figure's bones carry (its body's height scale).
float FigureScale(const eng::SceneObject* body) { return body->transform().localScale().y; }

// The hips' place for the saddle's top `seat` (world), the rickshaw turned `cart`.
Vec3 HipsOnSeat(Vec3 seat, eng::Quat cart, float scale) {
  // The offset was set for a figure of scale 1, so it grows with the figure, then turns with the
  // rickshaw.
  return seat + cart * Vec3(0.0f, kRiderHipsUp * scale, kRiderHipsAhead * scale);
}

}  // namespace

// Fits the rickshaw to its rider by sliding the saddle along its post until the leg is nearly
// straight at the lowest pedal. Call it while the figure is in its rest pose, because the left leg
// is measured from the bones as they stand, and before PoseRider, which reads the saddle. A body
// without a humanoid animator, or a rig without saddle or cranks, is left unchanged.
void FitRider(RickshawRig& rig, eng::SceneObject* body) {
  eng::Animator* an = body ? body->GetComponent<eng::Animator>() : nullptr;
  if (!an || !an->isHuman() || !rig.root || !rig.saddle || !rig.cranks) return;
  eng::Transform* hips = Bone(*an, HumanBone::Hips);
  eng::Transform* thigh = Bone(*an, HumanBone::LeftUpperLeg);
  eng::Transform* knee = Bone(*an, HumanBone::LeftLowerLeg);
  eng::Transform* foot = Bone(*an, HumanBone::LeftFoot);
  if (!hips || !thigh || !knee || !foot) return;
  const float scale = FigureScale(body);
  // The figure's hips at their place over the saddle's top.
  const Vec3 hipsRest = hips->localPosition() * body->transform().localScale();
  // The place is measured from the saddle's top with no saddle position in it, so it holds for a
  // body that is a child of the saddle object. Moving the saddle below then takes the rider along.
  // Subtracting the hips' rest offset puts the hips there and not the feet.
  body->transform().SetLocalPosition(Vec3(0.0f, kRiderHipsUp * scale, kRiderHipsAhead * scale) - hipsRest);
  // The rest pose's leg, in the rickshaw's frame.
  const eng::Transform& root = rig.root->transform();
  // The sum of thigh and shin: the length of the leg when straight, whatever the knee's bend now.
  const float leg = eng::Length(knee->position() - thigh->position()) + eng::Length(foot->position() - knee->position());
  const Vec3 hipJoint = root.InverseTransformDirection(thigh->position() - hips->position());
  eng::Transform* toes = Bone(*an, HumanBone::LeftToes);
  // Without a toe bone the offset is zero and the ankle itself goes to the pedal.
  const Vec3 ball = toes ? root.InverseTransformDirection(toes->position() - foot->position()) : Vec3(0.0f);
  // The ankle with the ball of the foot on the lowest pedal.
  const Vec3 lowest = rig.cranks->transform().localPosition() + Vec3(-RickshawRig::kPedalSide, -RickshawRig::kCrankArm, 0.0f);
  // Works back from the pedal: its top face, less the ankle-to-ball offset once the foot is tipped
  // toes down.
  const Vec3 ankle = lowest + Vec3(0.0f, kPedalTop, 0.0f) - eng::AngleAxis(kToeDown, Vec3(1, 0, 0)) * ball;
  // Down (or up) the post until the hip reaches it at the stretch wanted:
  // the reach grows as the saddle rises, so halve the range.
  const Vec3 top = rig.saddle->transform().localPosition();
  // Hip-to-ankle distance with the saddle moved by `t` along the post. The sum is done in the
  // rickshaw's frame, hence the identity turn.
  auto reach = [&](float t) {
    const Vec3 seat = top + rig.seatPost * t;
    return eng::Length(HipsOnSeat(seat, eng::Quat(1, 0, 0, 0), scale) + hipJoint - ankle);
  };
  // The saddle may go 25 cm down or 5 cm up from where it stands. A leg too short or too long for
  // that range ends at the nearer limit.
  float lo = -0.25f, hi = 0.05f;
  // The first middle is -0.10: if the reach there is too short, the lower limit moves up to it,
  // otherwise the upper one moves down. Sixteen halvings of 0.30 m leave less than a hundredth of
  // a millimetre.
  for (int i = 0; i < 16; ++i) {
    const float mid = 0.5f * (lo + hi);
    (reach(mid) < kLegStretch * leg ? lo : hi) = mid;
  }
  rig.saddle->transform().SetLocalPosition(top + rig.seatPost * (0.5f * (lo + hi)));
}

// Seats the rider, leans him to the handlebar and puts feet and hands on pedals and grips. Call it
// each frame after the animator has written its pose and the cranks have been turned: it starts
// from the bones' current rotations, so running it on its own result would add the lean again. The
// order inside matters too, since moving the hips carries all four limbs. The neck and toe bones
// may be missing; the other bones used must exist.
void PoseRider(const RickshawRig& rig, eng::SceneObject* body) {
  eng::Animator* an = body ? body->GetComponent<eng::Animator>() : nullptr;
  if (!an || !an->isHuman() || !rig.root || !rig.saddle || !rig.cranks) return;
  eng::Transform* hips = Bone(*an, HumanBone::Hips);
  const eng::Quat cart = body->transform().rotation();
  const Vec3 across = cart * Vec3(1, 0, 0), up = cart * Vec3(0, 1, 0), ahead = cart * Vec3(0, 0, 1);
  const float scale = FigureScale(body);
  const eng::Transform& root = rig.root->transform();
  struct Limb {
    HumanBone root, mid, end;
  };
  static constexpr Limb kLegs[2] = {{HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, HumanBone::LeftFoot},
                                    {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, HumanBone::RightFoot}};
  static constexpr Limb kArms[2] = {{HumanBone::LeftUpperArm, HumanBone::LeftLowerArm, HumanBone::LeftHand},
                                    {HumanBone::RightUpperArm, HumanBone::RightLowerArm, HumanBone::RightHand}};
  // The feet's and hands' turn from the clip, in the body's frame, kept through the lean.
  eng::Quat feet[2], hands[2];
  // Read before the hips move, because their lean would turn the hands and feet with them.
  for (int side = 0; side < 2; ++side) {
    feet[side] = eng::Inverse(cart) * Bone(*an, kLegs[side].end)->rotation();
    hands[side] = eng::Inverse(cart) * Bone(*an, kArms[side].end)->rotation();
  }

  // The hips on the saddle, upright; then bent forward about them until the
  // shoulders are the wanted reach from the grips (the reach shrinks as he bends).
  const eng::Quat hipsTurn = eng::Inverse(cart) * hips->rotation();
  // Moves the hips but keeps the clip's turn, so the shoulders can be measured before any lean.
  hips->SetPositionAndRotation(HipsOnSeat(rig.saddle->transform().position(), cart, scale), hips->rotation());
  const Vec3 hipsAt = hips->position();
  eng::Transform* shoulderL = Bone(*an, HumanBone::LeftUpperArm);
  eng::Transform* shoulderR = Bone(*an, HumanBone::RightUpperArm);
  // The midpoint between the shoulders in the hips' own frame. With it the search below can try a
  // lean by arithmetic alone, without moving bones.
  const Vec3 shoulders = eng::Inverse(hips->rotation()) * ((shoulderL->position() + shoulderR->position()) * 0.5f - hipsAt);
  const float arm = eng::Length(Bone(*an, HumanBone::LeftLowerArm)->position() - shoulderL->position()) +
                    eng::Length(Bone(*an, HumanBone::LeftHand)->position() - Bone(*an, HumanBone::LeftLowerArm)->position());
  // How much farther out each grip is than its shoulder. The arm spans this sideways as well as
  // the distance ahead.
  const float wide = RickshawRig::kGripSide - 0.5f * eng::Length(shoulderL->position() - shoulderR->position());
  const Vec3 grips = root.TransformPoint((rig.grips[0] + rig.grips[1]) * 0.5f);
  // Shoulder-to-grip distance at a given lean, from the distance between the midpoints and the
  // sideways gap: 0.5 ahead and 0.1 sideways make about 0.51.
  auto reach = [&](float lean) {
    const Vec3 s = hipsAt + cart * (eng::AngleAxis(lean, Vec3(1, 0, 0)) * hipsTurn) * shoulders;
    return eng::fm::Sqrt(glm::dot(s - grips, s - grips) + wide * wide);
  };
  // A rider already close enough stays near 0 degrees, and one who cannot reach stops near
  // kMaxLean. Twelve halvings of 50 degrees leave about 0.01.
  float lo = 0.0f, hi = kMaxLean;
  for (int i = 0; i < 12; ++i) {
    const float mid = 0.5f * (lo + hi);
    (reach(mid) > kArmStretch * arm ? lo : hi) = mid;
  }
  const float lean = 0.5f * (lo + hi);
  // The lean is applied between the rickshaw's turn and the clip's, so it bends about the
  // rickshaw's sideways axis and not about one of the hips' own.
  hips->SetRotation(cart * eng::AngleAxis(lean, Vec3(1, 0, 0)) * hipsTurn);
  // The head comes most of the way back up to look ahead.
  if (eng::Transform* neck = Bone(*an, HumanBone::Neck)) eng::RotateWorld(*neck, eng::AngleAxis(-0.7f * lean, across));

  // Each foot with its ball on its pedal, the knee ahead.
  for (int side = 0; side < 2; ++side) {
    eng::Transform* t = Bone(*an, kLegs[side].root);
    eng::Transform* k = Bone(*an, kLegs[side].mid);
    eng::Transform* f = Bone(*an, kLegs[side].end);
    eng::Transform* toes = Bone(*an, side == 0 ? HumanBone::LeftToes : HumanBone::RightToes);
    // The clip's foot turn with the toes tipped down, in the same frame FitRider assumed when it
    // set the saddle.
    const eng::Quat footTurn = cart * eng::AngleAxis(kToeDown, Vec3(1, 0, 0)) * feet[side];
    // The ankle-to-ball offset, taken out of the foot's present rotation and put into the one it
    // will have.
    const Vec3 ball = toes ? footTurn * (eng::Inverse(f->rotation()) * (toes->position() - f->position())) : Vec3(0.0f);
    // Goes through the cranks' transform, so the target follows the pedal round as the cranks
    // turn.
    const Vec3 pedal = rig.cranks->transform().TransformPoint(RickshawRig::PedalOffset(side));
    const Vec3 ankle = pedal + up * kPedalTop - ball;
    // The knee is steered towards a point ahead of the hip and a little above it, so it bends
    // forwards.
    eng::SolveTwoBoneIK(*t, *k, *f, ankle, t->position() + ahead + up * 0.2f, ahead);
    // Set after the solve, since turning the thigh and shin also turns the foot.
    f->SetRotation(footTurn);
  }
  // Each hand's wrist just behind and over its grip, the elbow out and down.
  for (int side = 0; side < 2; ++side) {
    eng::Transform* s = Bone(*an, kArms[side].root);
    eng::Transform* e = Bone(*an, kArms[side].mid);
    eng::Transform* h = Bone(*an, kArms[side].end);
    const float out = side == 0 ? -1.0f : 1.0f;
    const Vec3 grip = root.TransformPoint(rig.grips[static_cast<size_t>(side)]);
    // The wrist sits 3 cm above and 5 cm behind the grip, scaled with the figure, leaving room for
    // the hand to close on it.
    const Vec3 wrist = grip + (up * 0.03f - ahead * 0.05f) * scale;
    // The hint point lies outwards, below and slightly behind the shoulder, which keeps the elbows
    // from crossing the body.
    eng::SolveTwoBoneIK(*s, *e, *h, wrist, s->position() + across * (out * 0.25f) - up * 0.4f - ahead * 0.1f, -up);
    // Gives the hand back the turn it had in the clip, relative to the rickshaw, undoing what the
    // lean and the arm solve did to it.
    h->SetRotation(cart * hands[side]);
  }
}

}  // namespace tavro
