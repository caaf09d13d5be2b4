// glTF 2.0 reading and writing. glTF is right-handed with front faces counter-
// clockwise; the engine is left-handed with front faces clockwise. Both
// directions mirror x: positions (x, y, z) <-> (-x, y, z), rotations
// (w, x, y, z) <-> (w, x, -y, -z), matrices M <-> S M S with S = diag(-1, 1, 1),
// and the triangle winding is reversed, so files open the right way round in
// any glTF viewer and round-trip exactly.
// The library's own code is compiled in gltf_library.cpp; files are parsed
// in gltf_read.cpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "engine/anim/model.h"

#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <array>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "engine/anim/gltf_read.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace eng {

namespace {

// Its own inverse, so reading and writing share it. Scales do not go through it: S D S = D for a
// diagonal matrix D.
Vec3 MirrorV(Vec3 v) { return Vec3(-v.x, v.y, v.z); }
// A mirror in x keeps turns about x and reverses those about y and z. A quarter turn about y,
// (0.707, 0, 0.707, 0) in w, x, y, z, becomes (0.707, 0, -0.707, 0).
Quat MirrorQ(Quat q) { return Quat(q.w, q.x, -q.y, -q.z); }
Mat4 MirrorM(const Mat4& m) {
  // s is its own inverse, so mirroring twice gives m back. The product negates the elements with x
  // as either row or column but not both, so the determinant keeps its sign.
  const Mat4 s = glm::scale(Mat4(1.0f), Vec3(-1, 1, 1));
  return s * m * s;
}

// Reads an accessor as floats (normalised integers are scaled), `comps` per element.
// Where an accessor's elements of `elementSize` bytes start and how far apart
// they lie. False when the accessor names a view or buffer the file does not
// have, or when any element would reach past its view or its buffer (sums are
// checked so that no size in the file can wrap them).
bool AccessorSpan(const tinygltf::Model& g, const tinygltf::Accessor& a, size_t elementSize,
                  const unsigned char*& first, size_t& stride) {
  if (elementSize == 0 || a.bufferView < 0 || a.bufferView >= static_cast<int>(g.bufferViews.size())) return false;
  const auto& bv = g.bufferViews[a.bufferView];
  if (bv.buffer < 0 || bv.buffer >= static_cast<int>(g.buffers.size())) return false;
  const auto& buf = g.buffers[bv.buffer];
  // A byteStride of zero is glTF's way of saying that the elements are packed.
  stride = bv.byteStride ? bv.byteStride : elementSize;
  if (stride < elementSize) return false;
  const size_t size = buf.data.size();
  // The order matters with unsigned sizes: byteOffset is known to be within the buffer before it
  // is subtracted, and the accessor's offset is checked against the view before the next line
  // subtracts it.
  if (bv.byteOffset > size || bv.byteLength > size - bv.byteOffset || a.byteOffset > bv.byteLength) return false;
  const size_t room = bv.byteLength - a.byteOffset;  // from the first element to the view's end
  // The last element needs its own bytes but not a full stride. With room 44, elements of 12 and
  // stride 16, (44 - 12) / 16 = 2, so a count of 3 fits: the elements start at 0, 16 and 32, and
  // the last ends at 44.
  if (a.count > 0 && (room < elementSize || a.count - 1 > (room - elementSize) / stride)) return false;
  first = buf.data.data() + bv.byteOffset + a.byteOffset;
  return true;
}

// A mismatch in type or range returns false before `out` is touched; a component type the switch
// does not know is found after the resize. Callers treat false as an absent or unreadable
// attribute.
bool ReadFloats(const tinygltf::Model& g, int accessor, int comps, std::vector<float>& out) {
  if (accessor < 0 || accessor >= static_cast<int>(g.accessors.size())) return false;
  const auto& a = g.accessors[accessor];
  const int n = tinygltf::GetNumComponentsInType(a.type);
  // The count must match exactly, with no padding or cutting. AppendPrimitive relies on this when
  // it asks for COLOR_0 with four components and then with three.
  if (n != comps) return false;
  const int csize = tinygltf::GetComponentSizeInBytes(a.componentType);
  if (csize <= 0) return false;
  const unsigned char* first = nullptr;
  size_t stride = 0;
  if (!AccessorSpan(g, a, static_cast<size_t>(csize * n), first, stride)) return false;
  out.resize(a.count * n);
  if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == static_cast<size_t>(4 * n)) {
    // An accessor with no elements may have a null `first`, which memcpy must not be given even
    // for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), first, out.size() * 4);  // packed floats: as they are
    return true;
  }
  // Interleaved or integer data is converted one component at a time. The multi-byte values are
  // copied out with memcpy because a file's offsets need not suit the type's alignment.
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = first + stride * i;
    for (int k = 0; k < n; ++k) {
      const unsigned char* q = p + k * csize;
      float v = 0.0f;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, q, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = a.normalized ? *q / 255.0f : *q; break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          // Signed bytes reach -128, and -128 / 127 is about -1.008, so the normalised value is
          // held at -1. Shorts are treated the same way below.
          int8_t b; std::memcpy(&b, q, 1); v = a.normalized ? std::max(b / 127.0f, -1.0f) : b; break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          uint16_t s; std::memcpy(&s, q, 2); v = a.normalized ? s / 65535.0f : s; break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          int16_t s; std::memcpy(&s, q, 2); v = a.normalized ? std::max(s / 32767.0f, -1.0f) : s; break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          // A float holds whole numbers exactly up to 2^24; larger values are rounded here.
          // ReadIndices keeps integers for this reason.
          uint32_t s; std::memcpy(&s, q, 4); v = static_cast<float>(s); break;
        }
        default: return false;
      }
      out[i * n + k] = v;
    }
  }
  return true;
}

// Widens the three unsigned index types to 32 bits. The values are not compared with a vertex
// count here; AppendPrimitive does that, since it knows how many vertices the primitive has.
bool ReadIndices(const tinygltf::Model& g, int accessor, std::vector<uint32_t>& out) {
  if (accessor < 0 || accessor >= static_cast<int>(g.accessors.size())) return false;
  const auto& a = g.accessors[accessor];
  if (a.type != TINYGLTF_TYPE_SCALAR) return false;
  const int csize = tinygltf::GetComponentSizeInBytes(a.componentType);
  if (csize <= 0) return false;
  const unsigned char* first = nullptr;
  size_t stride = 0;
  if (!AccessorSpan(g, a, static_cast<size_t>(csize), first, stride)) return false;
  out.resize(a.count);
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = first + stride * i;
    switch (a.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = *p; break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t s; std::memcpy(&s, p, 2); out[i] = s; break; }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t s; std::memcpy(&s, p, 4); out[i] = s; break; }
      default: return false;
    }
  }
  return true;
}

// Area-weighted vertex normals for a file that has none. Front faces are
// clockwise seen from outside, so in our left-handed frame the outward normal
// of (a, b, c) is (b - a) x (c - a).
void SmoothNormals(Mesh& m) {
  m.normals.assign(m.vertices.size(), Vec3(0.0f));
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
    // The cross product is left unnormalised because its length is twice the triangle's area,
    // which is what gives the weighting. A right triangle with legs 2 and 3 adds a vector of
    // length 6, one with legs 1 and 1 adds length 1.
    const Vec3 n = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    m.normals[a] += n;
    m.normals[b] += n;
    m.normals[c] += n;
  }
  for (Vec3& n : m.normals) n = Normalized(n);
}

// Thrown by the loading steps and caught in Model::Load, which logs the text after the path and
// returns null, so a half-filled model does not reach the caller.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Fills the node's local transform from either form glTF allows. Parts the file leaves out keep
// the values `out` came with.
void LoadNodeTRS(const tinygltf::Node& n, ModelNode& out) {
  if (n.matrix.size() == 16) {
    Mat4 m;
    // Both glTF and glm store matrices by column, so the sixteen numbers are copied in order
    // without a transpose.
    for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = static_cast<float>(n.matrix[i]);
    // Mirrored before it is taken apart, so that position, rotation and scale come out in the
    // engine's frame and need no mirroring of their own.
    m = MirrorM(m);
    Vec3 skew;
    Vec4 persp;
    // Skew and perspective are dropped, as the node takes position, rotation and scale alone.
    glm::decompose(m, out.scale, out.rotation, out.position, skew, persp);
    out.rotation = glm::normalize(out.rotation);
    return;
  }
  if (n.translation.size() == 3)
    out.position = MirrorV(Vec3(n.translation[0], n.translation[1], n.translation[2]));
  // glTF stores x, y, z, w while the Quat constructor takes w first, hence index 3 in front.
  if (n.rotation.size() == 4)
    out.rotation = glm::normalize(MirrorQ(Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                               static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]))));
  if (n.scale.size() == 3) out.scale = Vec3(n.scale[0], n.scale[1], n.scale[2]);
}

}  // namespace

Model::Model() { humanBones.fill(-1); }

// With duplicate names the lowest index wins. WriteClip finds a curve's node through this, so a
// curve of a repeated name goes to the first such node.
int Model::FindNode(const std::string& nodeName) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == nodeName) return static_cast<int>(i);
  return -1;
}

// The pointer is borrowed from the clip's shared pointer and must not outlive it.
const AnimationClip* Model::FindClip(const std::string& clipName) const {
  for (const auto& c : clips)
    if (c && c->name == clipName) return c.get();
  return nullptr;
}

// Clears the map first, so it can be run again after the nodes change. When several names stand
// for one role the lowest index keeps it: "Spine1" and "Chest" both mean Chest. LoadNodes orders
// nodes by depth, so in a loaded model the one nearer the root wins.
void Model::MapHumanoid() {
  humanBones.fill(-1);
  for (size_t i = 0; i < nodes.size(); ++i)
    if (auto role = HumanBoneFromName(nodes[i].name)) {
      int r = static_cast<int>(*role);
      if (humanBones[r] < 0) humanBones[r] = static_cast<int>(i);
    }
}

Mat4 Model::NodeMatrix(int node) const {
  Mat4 m(1.0f);
  // Climbs from the node to its root, putting each parent's matrix on the left, so the result
  // takes node space to model space. A child at x = 1 under an unturned, unscaled parent at x = 2
  // ends at 3. An index of -1 gives the identity. The parent links must not form a loop, or this
  // would not end.
  for (int i = node; i >= 0 && i < static_cast<int>(nodes.size()); i = nodes[i].parent)
    m = TRS(nodes[i].position, nodes[i].rotation, nodes[i].scale) * m;
  return m;
}

Bounds Model::RestBounds() const {
  Bounds b;
  bool any = false;
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].mesh < 0) continue;
    const ModelMesh& mm = meshes[nodes[n].mesh];
    if (!mm.mesh) continue;
    // A skinned mesh is placed by its bones and not by the node that carries it, so its vertices
    // are taken as they are.
    const Mat4 m = mm.skinned() ? Mat4(1.0f) : NodeMatrix(static_cast<int>(n));
    for (const Vec3& v : mm.mesh->vertices) {
      Vec3 p = Vec3(m * Vec4(v, 1.0f));
      // The first point replaces the default box. Growing the default instead would pull it into
      // the result even for a model lying far from it. With no vertices the default is returned.
      if (!any) b = Bounds{p, Vec3(0.0f)}, any = true;
      else b.Encapsulate(p);
    }
  }
  return b;
}

namespace {

// ---- reading, step by step ----

// Images: decoded RGBA8, top row first.
void LoadImages(const tinygltf::Model& g, const std::string& path, Model& model) {
  for (const auto& im : g.images) {
    ModelImage out;
    out.name = im.name.empty() ? im.uri : im.name;
    // The pixel data must really cover width x height x component before it is read. The cast
    // comes first so that the product is worked out in size_t; large dimensions could overflow an
    // int.
    if (im.width > 0 && im.height > 0 && im.bits == 8 && im.component >= 1 && im.component <= 4 &&
        im.image.size() >= static_cast<size_t>(im.width) * im.height * im.component) {
      out.width = im.width;
      out.height = im.height;
      out.rgba.resize(static_cast<size_t>(im.width) * im.height * 4);
      for (size_t p = 0; p < static_cast<size_t>(im.width) * im.height; ++p) {
        const unsigned char* s = im.image.data() + p * im.component;
        unsigned char* d = out.rgba.data() + p * 4;
        // One and two components are grey and grey with alpha: the pixel (200, 128) becomes (200,
        // 200, 200, 128). Without an alpha component the pixel is opaque.
        if (im.component >= 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        else d[0] = d[1] = d[2] = s[0];
        d[3] = im.component == 4 ? s[3] : im.component == 2 ? s[1] : 255;
      }
    } else {
      Log::Warning("[Content] model '" + path + "': image '" + Log::Readable(out.name) + "' is not 8-bit; ignored");
    }
    // An ignored image is still added, with empty pixels, so that the file's image indices stay
    // valid for the model. LoadMaterials tests for the empty pixels.
    model.images.push_back(std::move(out));
  }
}

// Materials, after the images their base colour may use.
void LoadMaterials(const tinygltf::Model& g, Model& model) {
  for (const auto& m : g.materials) {
    ModelMaterial out;
    out.name = m.name;
    const auto& pbr = m.pbrMetallicRoughness;
    if (pbr.baseColorFactor.size() == 4)
      out.baseColor = Color(pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2],
                            pbr.baseColorFactor[3]);
    out.metallic = static_cast<float>(pbr.metallicFactor);
    out.roughness = static_cast<float>(pbr.roughnessFactor);
    if (m.emissiveFactor.size() == 3)
      out.emission = Color(m.emissiveFactor[0], m.emissiveFactor[1], m.emissiveFactor[2], 1.0f);
    out.doubleSided = m.doubleSided;
    out.alphaBlend = m.alphaMode == "BLEND";
    // -1 stands for no alpha test, and WriteMaterials takes a value from 0 up as a cutoff to
    // write.
    out.alphaCutoff = m.alphaMode == "MASK" ? static_cast<float>(m.alphaCutoff) : -1.0f;
    int tex = pbr.baseColorTexture.index;
    // The material names a texture and the texture names an image. A broken link at either step
    // leaves the material without an image and does not fail the load.
    if (tex >= 0 && tex < static_cast<int>(g.textures.size())) {
      int src = g.textures[tex].source;
      if (src >= 0 && src < static_cast<int>(model.images.size()) && !model.images[src].rgba.empty())
        out.baseColorImage = src;
    }
    // One entry per file material, in order, so a primitive's material index can be used
    // unchanged.
    model.materialData.push_back(out);
  }
}

// Nodes of the default scene (or every root), parents before children.
// Returns, for each node of the file, its index among the model's nodes (-1
// for one outside the scene).
std::vector<int> LoadNodes(const tinygltf::Model& g, Model& model) {
  std::vector<int> parentOf(g.nodes.size(), -1);
  for (size_t i = 0; i < g.nodes.size(); ++i)
    for (int ch : g.nodes[i].children) {
      // Refusing a second parent leaves each node with at most one, which the walk below depends
      // on when it looks up the parent's new index.
      if (ch < 0 || ch >= static_cast<int>(g.nodes.size()) || parentOf[ch] >= 0)
        throw LoadError("node hierarchy is malformed");
      parentOf[ch] = static_cast<int>(i);
    }
  std::vector<int> roots;
  // Without a default scene the first one is used. With no scenes at all, or an index past the
  // end, the nodes without a parent become the roots.
  int sceneIndex = g.defaultScene >= 0 ? g.defaultScene : (g.scenes.empty() ? -1 : 0);
  if (sceneIndex >= 0 && sceneIndex < static_cast<int>(g.scenes.size())) roots = g.scenes[sceneIndex].nodes;
  else
    for (size_t i = 0; i < g.nodes.size(); ++i)
      if (parentOf[i] < 0) roots.push_back(static_cast<int>(i));
  std::vector<int> ours(g.nodes.size(), -1);
  std::vector<int> queue;
  for (int r : roots) {
    // A scene root that has a parent is refused, since that parent might not be loaded before it.
    if (r < 0 || r >= static_cast<int>(g.nodes.size()) || parentOf[r] >= 0) throw LoadError("scene root is malformed");
    queue.push_back(r);
  }
  // Breadth first over a queue that grows as it is read. Children are queued once their parent has
  // its index in `ours`, so a parent's index is lower than its children's, the order WriteNodes
  // demands.
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    int gi = queue[qi];
    // A root that the scene lists twice is stopped here as well.
    if (ours[gi] >= 0) throw LoadError("node hierarchy has a cycle");
    ModelNode n;
    // Curves and humanoid roles find nodes by name, so an unnamed one gets a name from its file
    // index, such as "Node7".
    n.name = g.nodes[gi].name.empty() ? "Node" + std::to_string(gi) : g.nodes[gi].name;
    n.parent = parentOf[gi] >= 0 ? ours[parentOf[gi]] : -1;
    LoadNodeTRS(g.nodes[gi], n);
    ours[gi] = static_cast<int>(model.nodes.size());
    model.nodes.push_back(n);
    for (int ch : g.nodes[gi].children) queue.push_back(ch);
  }
  return ours;
}

// Vertex sets already read for a mesh, by their attributes: primitives often
// share one set of vertex arrays, read once.
using SharedVertices = std::map<std::map<std::string, int>, uint32_t>;

// Appends one triangle primitive to `mesh` as a sub-mesh (its vertices unless
// an earlier primitive had the same ones) and its material to `materials`.
void AppendPrimitive(const tinygltf::Model& g, const tinygltf::Primitive& prim, const tinygltf::Skin* skin,
                     const Model& model, Mesh& mesh, SharedVertices& sharedVertices, std::vector<int>& materials) {
  // A missing attribute gives -1, which ReadFloats refuses, so absent and unreadable attributes
  // take the same path.
  auto attr = [&](const char* name) {
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? -1 : it->second;
  };
  std::vector<float> pos, nrm, uv, col, joints, weights;
  // Read even when the vertices are shared, because the index check below needs their count.
  if (!ReadFloats(g, attr("POSITION"), 3, pos)) throw LoadError("mesh '" + mesh.name + "' has no readable positions");
  const size_t n = pos.size() / 3;
  // The key is the whole map of attribute names to accessors, so vertices are shared when two
  // primitives name exactly the same accessors. The stored value is where those vertices start in
  // `mesh`.
  const auto shared = sharedVertices.find(prim.attributes);
  const bool reuse = shared != sharedVertices.end();
  const uint32_t first = reuse ? shared->second : static_cast<uint32_t>(mesh.vertices.size());
  if (!reuse) sharedVertices.emplace(prim.attributes, first);
  // The other arrays only for vertices not read before.
  bool hasN = !reuse && ReadFloats(g, attr("NORMAL"), 3, nrm) && nrm.size() == n * 3;
  bool hasUV = !reuse && ReadFloats(g, attr("TEXCOORD_0"), 2, uv) && uv.size() == n * 2;
  bool hasC = !reuse && (ReadFloats(g, attr("COLOR_0"), 4, col) && col.size() == n * 4);
  // Colours without alpha are widened to four components, with alpha 1.
  if (!reuse && !hasC && ReadFloats(g, attr("COLOR_0"), 3, col) && col.size() == n * 3) {
    std::vector<float> c4(n * 4);
    for (size_t i = 0; i < n; ++i) c4[i * 4] = col[i * 3], c4[i * 4 + 1] = col[i * 3 + 1], c4[i * 4 + 2] = col[i * 3 + 2], c4[i * 4 + 3] = 1.0f;
    col = std::move(c4);
    hasC = true;
  }
  // Joints and weights count only as a pair and only when the node has a skin; with one of them
  // missing the vertices are left unskinned.
  bool hasSkin = !reuse && skin && ReadFloats(g, attr("JOINTS_0"), 4, joints) && joints.size() == n * 4 &&
                 ReadFloats(g, attr("WEIGHTS_0"), 4, weights) && weights.size() == n * 4;
  if (!reuse) {
    const size_t total = mesh.vertices.size() + n;
    mesh.vertices.reserve(total);
    if (hasN) mesh.normals.reserve(total);
    if (hasUV) mesh.uvs.reserve(total);
    if (hasC) mesh.colors.reserve(total);
    if (hasSkin) mesh.boneIndices.reserve(total), mesh.boneWeights.reserve(total);
  }
  for (size_t i = 0; i < n && !reuse; ++i) {
    mesh.vertices.push_back(MirrorV(Vec3(pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2])));
    if (hasN) mesh.normals.push_back(MirrorV(Vec3(nrm[i * 3], nrm[i * 3 + 1], nrm[i * 3 + 2])));
    // v is measured from the opposite edge of the image, so 0.25 becomes 0.75. WriteMesh does the
    // same sum to undo it.
    if (hasUV) mesh.uvs.push_back(Vec2(uv[i * 2], 1.0f - uv[i * 2 + 1]));
    if (hasC) mesh.colors.push_back(Vec4(col[i * 4], col[i * 4 + 1], col[i * 4 + 2], col[i * 4 + 3]));
    if (hasSkin) {
      glm::u16vec4 j(static_cast<uint16_t>(joints[i * 4]), static_cast<uint16_t>(joints[i * 4 + 1]),
                     static_cast<uint16_t>(joints[i * 4 + 2]), static_cast<uint16_t>(joints[i * 4 + 3]));
      // All four indices must lie within the skin, including those whose weight is zero.
      for (int k = 0; k < 4; ++k)
        if (j[k] >= skin->joints.size()) throw LoadError("mesh '" + mesh.name + "' names a bone outside its skin");
      Vec4 w(weights[i * 4], weights[i * 4 + 1], weights[i * 4 + 2], weights[i * 4 + 3]);
      float sum = w.x + w.y + w.z + w.w;
      mesh.boneIndices.push_back(j);
      // Weights are scaled to add up to 1: (2, 1, 1, 0) becomes (0.5, 0.25, 0.25, 0). When the sum
      // is not positive the vertex follows its first joint fully, which avoids a division by zero.
      mesh.boneWeights.push_back(sum > 0.0f ? w / sum : Vec4(1, 0, 0, 0));
    }
  }
  // Attribute sets must agree across primitives; pad what is missing.
  auto pad = [&](auto& v, auto value) {
    if (!v.empty()) v.resize(mesh.vertices.size(), value);
  };
  pad(mesh.normals, Vec3(0, 1, 0));
  pad(mesh.uvs, Vec2(0.0f));
  pad(mesh.colors, Vec4(1.0f));
  pad(mesh.boneIndices, glm::u16vec4(0));
  pad(mesh.boneWeights, Vec4(1, 0, 0, 0));
  std::vector<uint32_t> idx;
  if (prim.indices >= 0) {
    if (!ReadIndices(g, prim.indices, idx)) throw LoadError("mesh '" + mesh.name + "' has unreadable indices");
  } else {
    // A primitive without indices uses its vertices in order, three to a triangle.
    idx.resize(n);
    for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  }
  SubMesh sm;
  sm.indexStart = static_cast<uint32_t>(mesh.indices.size());
  // One or two indices left over after the last full triangle are dropped.
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    // Compared with the primitive's own count before `first` is added; afterwards a bad index
    // could land on another primitive's vertex unnoticed. With first = 100 the triangle 0, 1, 2 is
    // stored as 100, 102, 101.
    if (idx[t] >= n || idx[t + 1] >= n || idx[t + 2] >= n) throw LoadError("mesh '" + mesh.name + "' index out of range");
    // Reverse the winding (see the top of this file).
    mesh.indices.push_back(first + idx[t]);
    mesh.indices.push_back(first + idx[t + 2]);
    mesh.indices.push_back(first + idx[t + 1]);
  }
  sm.indexCount = static_cast<uint32_t>(mesh.indices.size()) - sm.indexStart;
  mesh.subMeshes.push_back(sm);
  // Added together with the sub-mesh, so entry i belongs to sub-mesh i; -1 means no material.
  materials.push_back(prim.material >= 0 && prim.material < static_cast<int>(model.materialData.size()) ? prim.material : -1);
}

// The skin's bones (as model nodes) and their bind poses: the file's inverse
// bind matrices, or the inverse of each bone's rest pose when it has none.
void LoadSkin(const tinygltf::Model& g, const tinygltf::Skin& skin, const std::vector<int>& ours, const Model& model,
              Mesh& mesh, ModelMesh& mm) {
  std::vector<float> ibm;
  const bool hasIbm = skin.inverseBindMatrices >= 0 && ReadFloats(g, skin.inverseBindMatrices, 16, ibm) &&
                      ibm.size() == skin.joints.size() * 16;
  // Joints and bind poses are added in the skin's order, because the bone indices in the vertices
  // count along that list.
  for (size_t j = 0; j < skin.joints.size(); ++j) {
    int gj = skin.joints[j];
    if (gj < 0 || gj >= static_cast<int>(ours.size()) || ours[gj] < 0) throw LoadError("skin names a missing bone");
    mm.joints.push_back(ours[gj]);
    Mat4 m(1.0f);
    if (hasIbm) {
      for (int k = 0; k < 16; ++k) glm::value_ptr(m)[k] = ibm[j * 16 + k];
      m = MirrorM(m);
    } else {
      // NodeMatrix works on nodes already mirrored, so this inverse needs no MirrorM. Bone matrix
      // times bind pose is then the identity at rest, and the mesh stands as it was stored.
      m = glm::inverse(model.NodeMatrix(ours[gj]));
    }
    mesh.bindPoses.push_back(m);
  }
}

// Meshes: one engine mesh per (glTF mesh, skin) use, primitives as sub-meshes.
void LoadMeshes(const tinygltf::Model& g, const std::vector<int>& ours, Model& model) {
  // A mesh used by two nodes is read once for each of them, as they may carry different skins.
  for (size_t gi = 0; gi < g.nodes.size(); ++gi) {
    const auto& gn = g.nodes[gi];
    if (gn.mesh < 0 || ours[gi] < 0) continue;
    if (gn.mesh >= static_cast<int>(g.meshes.size())) throw LoadError("node mesh index out of range");
    const auto& gm = g.meshes[gn.mesh];
    ModelMesh mm;
    auto mesh = std::make_shared<Mesh>(gm.name.empty() ? g.nodes[gi].name : gm.name);
    const tinygltf::Skin* skin = nullptr;
    // A skin index past the end leaves the mesh unskinned, whereas a mesh index past the end fails
    // the load.
    if (gn.skin >= 0 && gn.skin < static_cast<int>(g.skins.size())) skin = &g.skins[gn.skin];
    // Holds offsets into this one mesh, so it starts empty for each.
    SharedVertices sharedVertices;
    for (const auto& prim : gm.primitives) {
      // Points, lines, strips and fans are skipped. A mode of -1 is the library's unset value,
      // which glTF reads as triangles.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      AppendPrimitive(g, prim, skin, model, *mesh, sharedVertices, mm.materials);
    }
    if (skin && !mesh->boneIndices.empty()) LoadSkin(g, *skin, ours, model, *mesh, mm);
    // Normals are worked out after the primitives are in, since triangles of different sub-meshes
    // may share vertices.
    if (mesh->normals.empty()) SmoothNormals(*mesh);
    mesh->RecalculateBounds();
    mm.mesh = mesh;
    // The size before the push is the index the new mesh will get, so this line must come first.
    model.nodes[ours[gi]].mesh = static_cast<int>(model.meshes.size());
    model.meshes.push_back(std::move(mm));
  }
}

// One channel of a clip: the node's translation, rotation or scale keys.
void LoadChannel(const tinygltf::Model& g, const tinygltf::Animation& ga, const tinygltf::AnimationChannel& ch,
                 const std::vector<int>& ours, const Model& model, AnimationClip& clip) {
  // Channels for nodes outside the loaded scene are skipped quietly, while a bad sampler or
  // unreadable keys fail the load.
  if (ch.target_node < 0 || ch.target_node >= static_cast<int>(ours.size()) || ours[ch.target_node] < 0) return;
  if (ch.sampler < 0 || ch.sampler >= static_cast<int>(ga.samplers.size())) throw LoadError("clip '" + clip.name + "' has a bad sampler");
  const auto& s = ga.samplers[ch.sampler];
  const bool cubic = s.interpolation == "CUBICSPLINE";
  std::vector<float> times, values;
  if (!ReadFloats(g, s.input, 1, times)) throw LoadError("clip '" + clip.name + "' has unreadable key times");
  BoneCurve& curve = clip.AddCurve(model.nodes[ours[ch.target_node]].name);
  const size_t keys = times.size();
  // For the y of key 2 in a vec3 track (k = 2, comps = 3, c = 1) the index is 2 * 3 + 1 = 7, or (2
  // * 3 + 1) * 3 + 1 = 22 for a cubic spline.
  auto value = [&](size_t k, int comps, int c) {
    // Cubic splines store in-tangent, value, out-tangent per key: take the value.
    return cubic ? values[(k * 3 + 1) * comps + c] : values[k * comps + c];
  };
  if (ch.target_path == "translation" || ch.target_path == "scale") {
    // There must be a value for every key, three times as many for cubic splines, or the lambda
    // would read past the array. Surplus values are ignored.
    if (!ReadFloats(g, s.output, 3, values) || values.size() < keys * 3 * (cubic ? 3 : 1))
      throw LoadError("clip '" + clip.name + "' has unreadable values");
    auto& ts = ch.target_path == "translation" ? curve.positionTimes : curve.scaleTimes;
    auto& vs = ch.target_path == "translation" ? curve.positions : curve.scales;
    ts = times;
    vs.clear();
    for (size_t k = 0; k < keys; ++k) {
      Vec3 v(value(k, 3, 0), value(k, 3, 1), value(k, 3, 2));
      vs.push_back(ch.target_path == "translation" ? MirrorV(v) : v);
    }
  } else if (ch.target_path == "rotation") {
    if (!ReadFloats(g, s.output, 4, values) || values.size() < keys * 4 * (cubic ? 3 : 1))
      throw LoadError("clip '" + clip.name + "' has unreadable values");
    curve.rotationTimes = times;
    curve.rotations.clear();
    for (size_t k = 0; k < keys; ++k)
      curve.rotations.push_back(glm::normalize(MirrorQ(Quat(value(k, 4, 3), value(k, 4, 0), value(k, 4, 1), value(k, 4, 2)))));
  }
}

// Clips, by node name.
void LoadClips(const tinygltf::Model& g, const std::vector<int>& ours, Model& model) {
  for (size_t ai = 0; ai < g.animations.size(); ++ai) {
    const auto& ga = g.animations[ai];
    auto clip = std::make_shared<AnimationClip>();
    clip->name = ga.name.empty() ? "Clip" + std::to_string(ai) : ga.name;
    // The flag WriteClip stores. A clip without it, or with one that is not a boolean, keeps the
    // default of AnimationClip.
    if (ga.extras.IsObject() && ga.extras.Has("loop") && ga.extras.Get("loop").IsBool())
      clip->loop = ga.extras.Get("loop").Get<bool>();
    for (const auto& ch : ga.channels) LoadChannel(g, ga, ch, ours, model, *clip);
    // Done after the channels, when the curves hold their keys.
    clip->RecalculateLength();
    clip->Prepare();
    model.clips.push_back(clip);
  }
}

// The controller, when the file carries one.
void LoadController(const tinygltf::Model& g, Model& model) {
  for (const auto& sc : g.scenes)
    if (sc.extras.IsObject() && sc.extras.Has("animatorController") &&
        sc.extras.Get("animatorController").IsString()) {
      // Given the clips already loaded, so this step must follow LoadClips. The first scene with a
      // controller string is used and later ones are not looked at.
      model.controller = AnimatorController::FromJson(sc.extras.Get("animatorController").Get<std::string>(), model.clips);
      if (!model.controller) throw LoadError("its animator controller is malformed");
      if (model.controller->name.empty()) model.controller->name = model.name;
      break;
    }
}

}  // namespace

std::shared_ptr<Model> Model::Load(const std::string& path) {
  // Asked before anything is opened, so a path that is not a regular file gets its own reason in
  // the log.
  if (std::string why = Files::NotRegular(path); !why.empty()) {
    Log::Error("[Content] cannot read model '" + path + "' (" + why + ")");
    return nullptr;
  }
  tinygltf::Model g;
  std::string err;
  if (!gltf::ReadFile(path, g, err)) {
    if (err.empty()) err = "unknown error";
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    Log::Error("[Content] cannot load model '" + path + "': " + Log::Readable(err));
    return nullptr;
  }

  auto model = std::make_shared<Model>();
  model->path = path;
  model->name = std::filesystem::path(path).stem().string();
  // The order is fixed by what each step looks up: materials test the images, meshes test material
  // indices and need the node map, clips need the node names, and the controller needs the clips.
  try {
    LoadImages(g, path, *model);
    LoadMaterials(g, *model);
    const std::vector<int> ours = LoadNodes(g, *model);
    LoadMeshes(g, ours, *model);
    LoadClips(g, ours, *model);
    LoadController(g, *model);
  } catch (const LoadError& e) {
    Log::Error("[Content] cannot load model '" + path + "': " + Log::Readable(e.what()));
    return nullptr;
  } catch (const std::exception& e) {  // sizes in the file that no memory can hold, say
    Log::Error("[Content] cannot load model '" + path + "': " + Log::Readable(e.what()));
    return nullptr;
  }
  // Needs node names alone. A model without humanoid names still loads, with its roles left at -1.
  model->MapHumanoid();
  return model;
}

// ---- writing ----

namespace {

// Gathers the output file. The binary data goes into one buffer: View appends bytes and describes
// them, and Accessor adds float data through View. Both return the index by which other parts of
// the file refer to the new entry.
struct Writer {
  tinygltf::Model g;
  std::vector<unsigned char>& data() { return g.buffers[0].data; }

  Writer() { g.buffers.resize(1); }

  // The buffer is first padded to a multiple of 4, so 6 bytes become 8 before the offset is taken.
  // glTF wants data aligned to its component size, and 4 bytes is the largest written here. A
  // target of 0 leaves the field unset, as for key times and matrices.
  int View(const void* bytes, size_t size, int target) {
    auto& d = data();
    while (d.size() % 4) d.push_back(0);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    bv.byteOffset = d.size();
    bv.byteLength = size;
    if (target) bv.target = target;
    const auto* b = static_cast<const unsigned char*>(bytes);
    d.insert(d.end(), b, b + size);
    g.bufferViews.push_back(bv);
    return static_cast<int>(g.bufferViews.size()) - 1;
  }

  // `comps` must agree with `type`, as the element count is worked out from it: 12 floats at 3 per
  // element are 4 elements.
  int Accessor(const std::vector<float>& v, int type, int comps, int target, bool minmax = false) {
    tinygltf::Accessor a;
    a.bufferView = View(v.data(), v.size() * 4, target);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = v.size() / comps;
    a.type = type;
    // glTF requires the smallest and largest values for positions and for key times, and the
    // callers that write those ask for them.
    if (minmax && a.count > 0) {
      a.minValues.assign(comps, 1e30);
      a.maxValues.assign(comps, -1e30);
      for (size_t i = 0; i < a.count; ++i)
        for (int k = 0; k < comps; ++k) {
          a.minValues[k] = std::min<double>(a.minValues[k], v[i * comps + k]);
          a.maxValues[k] = std::max<double>(a.maxValues[k], v[i * comps + k]);
        }
    }
    g.accessors.push_back(a);
    return static_cast<int>(g.accessors.size()) - 1;
  }
};

}  // namespace

namespace {

// The model's images, each with a texture of its own (in the same order).
void WriteImages(Writer& w, const std::vector<ModelImage>& images) {
  for (const auto& im : images) {
    tinygltf::Image gi;
    gi.name = im.name;
    gi.width = im.width;
    gi.height = im.height;
    // Matches the RGBA pixels LoadImages produces, whatever the component count of the file they
    // came from.
    gi.component = 4;
    gi.bits = 8;
    gi.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    gi.mimeType = "image/png";
    gi.image = im.rgba;
    w.g.images.push_back(gi);
    tinygltf::Texture t;
    // Texture i points at image i, which lets WriteMaterials use an image index as a texture
    // index.
    t.source = static_cast<int>(w.g.images.size()) - 1;
    w.g.textures.push_back(t);
  }
}

void WriteMaterials(Writer& w, const std::vector<ModelMaterial>& materialData, size_t imageCount) {
  for (const auto& m : materialData) {
    tinygltf::Material gm;
    gm.name = m.name;
    gm.pbrMetallicRoughness.baseColorFactor = {m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a};
    gm.pbrMetallicRoughness.metallicFactor = m.metallic;
    gm.pbrMetallicRoughness.roughnessFactor = m.roughness;
    gm.emissiveFactor = {m.emission.r, m.emission.g, m.emission.b};
    gm.doubleSided = m.doubleSided;
    // Blending takes precedence over the alpha test: a material with both is written as BLEND, and
    // LoadMaterials then gives it a cutoff of -1.
    gm.alphaMode = m.alphaBlend ? "BLEND" : (m.alphaCutoff >= 0.0f ? "MASK" : "OPAQUE");
    if (m.alphaCutoff >= 0.0f) gm.alphaCutoff = m.alphaCutoff;
    if (m.baseColorImage >= 0 && m.baseColorImage < static_cast<int>(imageCount))
      gm.pbrMetallicRoughness.baseColorTexture.index = m.baseColorImage;
    w.g.materials.push_back(gm);
  }
}

// Nodes keep their indices; the roots go into `scene`. False (with the log
// line) when a node comes before its parent.
bool WriteNodes(Writer& w, const std::vector<ModelNode>& nodes, const std::string& path, tinygltf::Scene& scene) {
  for (const auto& n : nodes) {
    tinygltf::Node gn;
    gn.name = n.name;
    Vec3 p = MirrorV(n.position);
    Quat r = MirrorQ(n.rotation);
    // Parts at their default are left out, which glTF reads as no movement, no turn and a scale of
    // 1.
    if (p != Vec3(0.0f)) gn.translation = {p.x, p.y, p.z};
    if (r != Quat(1, 0, 0, 0)) gn.rotation = {r.x, r.y, r.z, r.w};
    if (n.scale != Vec3(1.0f)) gn.scale = {n.scale.x, n.scale.y, n.scale.z};
    w.g.nodes.push_back(gn);
  }
  // A second pass, because children are attached to nodes that must already exist in the file
  // model.
  for (size_t i = 0; i < nodes.size(); ++i) {
    int p = nodes[i].parent;
    // Also refuses a node that is its own parent. Nodes in the order LoadNodes makes pass this
    // test.
    if (p >= static_cast<int>(i)) {
      Log::Error("[Content] cannot save model '" + path + "': node '" + nodes[i].name + "' comes before its parent");
      return false;
    }
    if (p < 0) scene.nodes.push_back(static_cast<int>(i));
    else w.g.nodes[p].children.push_back(static_cast<int>(i));
  }
  return true;
}

// The mesh on node `ni` (when it has one): its vertex attributes, one
// primitive per sub-mesh, and its skin.
void WriteMesh(Writer& w, const std::vector<ModelNode>& nodes, const std::vector<ModelMesh>& meshes,
               size_t materialCount, size_t ni) {
  if (nodes[ni].mesh < 0) return;
  // An index past the end throws std::out_of_range here and does not return false.
  const ModelMesh& mm = meshes.at(nodes[ni].mesh);
  if (!mm.mesh) return;
  const Mesh& m = *mm.mesh;
  tinygltf::Mesh gm;
  gm.name = m.name;
  std::vector<float> pos, nrm, uv, col, wts;
  for (const Vec3& v : m.vertices) {
    Vec3 q = MirrorV(v);
    pos.insert(pos.end(), {q.x, q.y, q.z});
  }
  // An attribute is written when it has one entry per vertex and left out otherwise, since glTF
  // wants the attributes of a primitive to be equally long. UVs, colours and skinning follow the
  // same rule.
  const bool hasN = m.normals.size() == m.vertices.size();
  for (size_t i = 0; hasN && i < m.normals.size(); ++i) {
    Vec3 q = MirrorV(m.normals[i]);
    nrm.insert(nrm.end(), {q.x, q.y, q.z});
  }
  const bool hasUV = m.uvs.size() == m.vertices.size();
  for (size_t i = 0; hasUV && i < m.uvs.size(); ++i) uv.insert(uv.end(), {m.uvs[i].x, 1.0f - m.uvs[i].y});
  const bool hasC = m.colors.size() == m.vertices.size();
  for (size_t i = 0; hasC && i < m.colors.size(); ++i)
    col.insert(col.end(), {m.colors[i].r, m.colors[i].g, m.colors[i].b, m.colors[i].a});
  const bool skinned = mm.skinned() && m.boneIndices.size() == m.vertices.size() && m.boneWeights.size() == m.vertices.size();
  std::map<std::string, int> attrs;
  // The attributes are stored once and named by every sub-mesh's primitive. LoadMeshes recognises
  // the repeated set and reads the vertices once.
  attrs["POSITION"] = w.Accessor(pos, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
  if (hasN) attrs["NORMAL"] = w.Accessor(nrm, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (hasUV) attrs["TEXCOORD_0"] = w.Accessor(uv, TINYGLTF_TYPE_VEC2, 2, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (hasC) attrs["COLOR_0"] = w.Accessor(col, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (skinned) {
    // Built by hand because Writer::Accessor takes floats, while glTF wants joint indices as
    // unsigned integers.
    std::vector<uint16_t> j;
    for (const auto& b : m.boneIndices) j.insert(j.end(), {b.x, b.y, b.z, b.w});
    tinygltf::Accessor a;
    a.bufferView = w.View(j.data(), j.size() * 2, TINYGLTF_TARGET_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    a.count = m.boneIndices.size();
    a.type = TINYGLTF_TYPE_VEC4;
    w.g.accessors.push_back(a);
    attrs["JOINTS_0"] = static_cast<int>(w.g.accessors.size()) - 1;
    for (const auto& b : m.boneWeights) wts.insert(wts.end(), {b.x, b.y, b.z, b.w});
    attrs["WEIGHTS_0"] = w.Accessor(wts, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  for (int s = 0; s < m.subMeshCount(); ++s) {
    SubMesh sm = m.subMesh(s);
    std::vector<uint32_t> idx;
    for (uint32_t t = 0; t + 2 < sm.indexCount; t += 3) {
      // Reverse the winding (see the top of this file).
      idx.push_back(m.indices[sm.indexStart + t]);
      // Swapping the last two corners undoes the swap made on reading: a, b, c becomes a, c, b and
      // then a, b, c again. The indices count from the start of the whole mesh, which suits the
      // shared attributes.
      idx.push_back(m.indices[sm.indexStart + t + 2]);
      idx.push_back(m.indices[sm.indexStart + t + 1]);
    }
    tinygltf::Accessor a;
    a.bufferView = w.View(idx.data(), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    a.count = idx.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    w.g.accessors.push_back(a);
    tinygltf::Primitive prim;
    prim.attributes = attrs;
    prim.indices = static_cast<int>(w.g.accessors.size()) - 1;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    // Sub-meshes beyond the material list take its last entry: with materials 2 and 5, three
    // sub-meshes get 2, 5 and 5.
    int mat = s < static_cast<int>(mm.materials.size()) ? mm.materials[s] : (mm.materials.empty() ? -1 : mm.materials.back());
    prim.material = mat >= 0 && mat < static_cast<int>(materialCount) ? mat : -1;
    gm.primitives.push_back(prim);
  }
  w.g.meshes.push_back(gm);
  w.g.nodes[ni].mesh = static_cast<int>(w.g.meshes.size()) - 1;
  if (skinned) {
    tinygltf::Skin skin;
    // Used unchanged, because WriteNodes keeps the node indices.
    skin.joints = mm.joints;
    std::vector<float> ibm;
    for (size_t j = 0; j < mm.joints.size(); ++j) {
      // A joint without a bind pose gets the identity, so there is one matrix per joint as glTF
      // requires.
      Mat4 b = j < m.bindPoses.size() ? MirrorM(m.bindPoses[j]) : Mat4(1.0f);
      const float* f = glm::value_ptr(b);
      ibm.insert(ibm.end(), f, f + 16);
    }
    skin.inverseBindMatrices = w.Accessor(ibm, TINYGLTF_TYPE_MAT4, 16, 0);
    w.g.skins.push_back(skin);
    w.g.nodes[ni].skin = static_cast<int>(w.g.skins.size()) - 1;
  }
}

// One clip: a sampler and a channel for each curve of a bone the model has.
void WriteClip(Writer& w, const Model& model, const AnimationClip& clip) {
  tinygltf::Animation ga;
  ga.name = clip.name;
  tinygltf::Value::Object extras;
  extras["loop"] = tinygltf::Value(clip.loop);
  ga.extras = tinygltf::Value(extras);
  for (const BoneCurve& c : clip.curves) {
    // Curves for bones the model lacks are left out, as a channel has to name a node.
    int node = model.FindNode(c.bone);
    if (node < 0) continue;
    auto channel = [&](const std::vector<float>& times, const std::vector<float>& values, int type, int comps,
                       const char* pathName) {
      if (times.empty()) return;
      tinygltf::AnimationSampler s;
      s.input = w.Accessor(times, TINYGLTF_TYPE_SCALAR, 1, 0, true);
      s.output = w.Accessor(values, type, comps, 0);
      s.interpolation = "LINEAR";
      ga.samplers.push_back(s);
      tinygltf::AnimationChannel ch;
      ch.sampler = static_cast<int>(ga.samplers.size()) - 1;
      ch.target_node = node;
      ch.target_path = pathName;
      ga.channels.push_back(ch);
    };
    std::vector<float> v;
    for (const Vec3& p : c.positions) {
      Vec3 q = MirrorV(p);
      v.insert(v.end(), {q.x, q.y, q.z});
    }
    // Keys are written when times and values pair up one to one; otherwise this track is skipped
    // and the others still go out.
    if (c.positions.size() == c.positionTimes.size()) channel(c.positionTimes, v, TINYGLTF_TYPE_VEC3, 3, "translation");
    v.clear();
    for (const Quat& r : c.rotations) {
      Quat q = MirrorQ(r);
      v.insert(v.end(), {q.x, q.y, q.z, q.w});
    }
    if (c.rotations.size() == c.rotationTimes.size()) channel(c.rotationTimes, v, TINYGLTF_TYPE_VEC4, 4, "rotation");
    v.clear();
    for (const Vec3& s : c.scales) v.insert(v.end(), {s.x, s.y, s.z});
    if (c.scales.size() == c.scaleTimes.size()) channel(c.scaleTimes, v, TINYGLTF_TYPE_VEC3, 3, "scale");
  }
  // glTF does not allow an animation without channels, so a clip with nothing to write is missing
  // from the file.
  if (!ga.channels.empty()) w.g.animations.push_back(ga);
}

}  // namespace

bool Model::Save(const std::string& path) const {
  Writer w;
  w.g.asset.version = "2.0";
  w.g.asset.generator = "Tavro";
  WriteImages(w, images);
  WriteMaterials(w, materialData, images.size());
  tinygltf::Scene scene;
  scene.name = name;
  // Must come before the meshes, which set their index on the nodes made here. A failure at this
  // point leaves the disk untouched.
  if (!WriteNodes(w, nodes, path, scene)) return false;
  for (size_t ni = 0; ni < nodes.size(); ++ni) WriteMesh(w, nodes, meshes, materialData.size(), ni);
  for (const auto& clip : clips)
    if (clip) WriteClip(w, *this, *clip);

  if (controller) {
    tinygltf::Value::Object extras;
    // Stored as JSON text inside a string, the form LoadController looks for in the scene's
    // extras.
    extras["animatorController"] = tinygltf::Value(controller->ToJson());
    scene.extras = tinygltf::Value(extras);
  }
  w.g.scenes.push_back(scene);
  w.g.defaultScene = 0;
  // A model without meshes or keys leaves the buffer empty, and glTF requires at least one byte.
  if (w.data().empty()) w.data().push_back(0);

  std::error_code ec;
  auto dir = std::filesystem::path(path).parent_path();
  // The error code is not examined; if the directory could not be made, writing the file fails
  // below and is logged there.
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  tinygltf::TinyGLTF writer;
  const bool binary = std::filesystem::path(path).extension() == ".glb";
  // Images and buffers are embedded, so the model is a single file. The extension picks the form:
  // exactly ".glb" gives the binary container, anything else gives JSON text.
  if (!writer.WriteGltfSceneToFile(&w.g, path, true, true, false, binary)) {
    Log::Error("[Content] cannot write model '" + path + "'");
    return false;
  }
  return true;
}

}  // namespace eng
