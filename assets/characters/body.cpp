/*
 * Collects skinned geometry and hands it to the model as one mesh. The shape methods push vertices
 * through Add into one shared list and triangles through Tri into one index list per material,
 * each vertex naming the model nodes of up to two bones. Finish then turns node numbers into joint
 * numbers, joins the index lists into sub-meshes and appends the mesh and its node to the model.
 * The skeleton must be in the model before the first shape is added, because bones are looked up
 * at once.
 */
#include "assets/characters/body.h"

namespace tavro::characters {

using namespace eng;

BodyBuilder::BodyBuilder(Model& model, int materialCount) : model_(model), tris_(materialCount) {}

// Gives a node index, which Finish later maps to a joint index. Count means no bone and becomes
// -1, which callers test to drop the second weight.
int BodyBuilder::Node(HumanBone b) const {
  if (b == HumanBone::Count) return -1;
  return model_.humanBones[static_cast<int>(b)];
}

int BodyBuilder::Add(const V& v) {
  verts_.push_back(v);
  return static_cast<int>(verts_.size()) - 1;
}

// Only the sign of the dot product counts, so outward may be a rough direction. For a (0,0,0), b
// (1,0,0), c (0,1,0) the normal is (0,0,1); with outward (0,0,-1) the dot is -1 and a, c, b is
// stored.
void BodyBuilder::Tri(int material, int a, int b, int c, Vec3 outward) {
  // Front faces are clockwise seen from outside, which in our left-handed
  // frame makes (b - a) x (c - a) the outward normal; flip the order when it
  // points inwards.
  const Vec3 n = glm::cross(verts_[b].p - verts_[a].p, verts_[c].p - verts_[a].p);
  auto& t = tris_[material];
  if (glm::dot(n, outward) >= 0.0f) t.insert(t.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
  else t.insert(t.end(), {uint32_t(a), uint32_t(c), uint32_t(b)});
}

// Needs at least two rings: v divides by n - 1 and the caps read the neighbour of each end ring.
void BodyBuilder::Tube(int material, const std::vector<Ring>& rings, int sides) {
  const int n = static_cast<int>(rings.size());
  std::vector<std::vector<int>> ids(n);
  for (int i = 0; i < n; ++i) {
    const Ring& r = rings[i];
    // The ring's plane is across the tube's direction at this ring.
    Vec3 dir = rings[std::min(i + 1, n - 1)].c - rings[std::max(i - 1, 0)].c;
    dir = Normalized(dir);
    // Front starts from +z unless the tube runs nearly along z, where the cross product would
    // shrink towards zero. The sign flips below keep side on +x and front on +z for a vertical
    // tube, up or down, so rx stays the width and vertex k lines up between rings.
    Vec3 front = std::fabs(dir.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Vec3 side = Normalized(glm::cross(dir, front));
    if (glm::dot(side, Vec3(1, 0, 0)) < 0.0f && std::fabs(dir.z) < 0.9f) side = -side;
    front = Normalized(glm::cross(side, dir));
    if (std::fabs(dir.z) < 0.9f && glm::dot(front, Vec3(0, 0, 1)) < 0.0f) front = -front;
    for (int k = 0; k < sides; ++k) {
      const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
      const float ca = fm::Cos(a), sa = fm::Sin(a);
      V v;
      v.p = r.c + side * (ca * r.rx) + front * (sa * r.rz);
      // Dividing by the half widths gives the ellipse's own normal; the floor of 1e-4 lets a ring
      // close to a point.
      v.n = Normalized(side * (ca / std::max(r.rx, 1e-4f)) + front * (sa / std::max(r.rz, 1e-4f)));
      v.uv = Vec2(static_cast<float>(k) / static_cast<float>(sides), static_cast<float>(i) / static_cast<float>(n - 1));
      v.b0 = Node(r.a);
      v.b1 = Node(r.b);
      v.w1 = v.b1 >= 0 ? r.wb : 0.0f;
      ids[i].push_back(Add(v));
    }
  }
  for (int i = 0; i + 1 < n; ++i)
    for (int k = 0; k < sides; ++k) {
      const int k1 = (k + 1) % sides;
      const int a = ids[i][k], b = ids[i][k1], c = ids[i + 1][k], d = ids[i + 1][k1];
      const Vec3 mid = (rings[i].c + rings[i + 1].c) * 0.5f;
      const Vec3 out = (verts_[a].p + verts_[b].p + verts_[c].p + verts_[d].p) * 0.25f - mid;
      Tri(material, a, b, c, out);
      Tri(material, b, d, c, out);
    }
  // Caps.
  for (int end = 0; end < 2; ++end) {
    const int i = end == 0 ? 0 : n - 1;
    const Ring& r = rings[i];
    if (r.rx < 1e-4f) continue;
    const Vec3 outward = Normalized(end == 0 ? rings[0].c - rings[1].c : rings[n - 1].c - rings[n - 2].c);
    V v;
    v.p = r.c;
    v.n = outward;
    v.uv = Vec2(0.5f, end == 0 ? 0.0f : 1.0f);
    v.b0 = Node(r.a);
    v.b1 = Node(r.b);
    v.w1 = v.b1 >= 0 ? r.wb : 0.0f;
    const int c = Add(v);
    for (int k = 0; k < sides; ++k) Tri(material, c, ids[i][k], ids[i][(k + 1) % sides], outward);
  }
}

void BodyBuilder::Ellipsoid(int material, Vec3 c, Vec3 r, HumanBone bone, int rows, int cols, float cutY,
                            HumanBone lower, float lowerWeight) {
  std::vector<std::vector<int>> ids;
  std::vector<float> ys;
  for (int i = 0; i <= rows; ++i) {
    const float th = kPi * static_cast<float>(i) / static_cast<float>(rows);  // 0 top .. pi bottom
    float y = fm::Cos(th);
    float ring = fm::Sin(th);
    // With centre 1.648, half height 0.09 and cut 1.57, the bottom row's y goes from -1 to -0.867
    // and its ring from 0 to 0.5, the ellipsoid's width at the cut.
    if (c.y + y * r.y < cutY) {
      // Cut flat: this and every lower row sit on the cut line.
      y = (cutY - c.y) / r.y;
      ring = fm::Sqrt(std::max(0.0f, 1.0f - y * y));
    }
    ids.emplace_back();
    ys.push_back(y);
    for (int k = 0; k < cols; ++k) {
      const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(cols);
      const Vec3 unit(fm::Cos(a) * ring, y, fm::Sin(a) * ring);
      V v;
      v.p = c + unit * r;
      v.n = Normalized(unit / r);
      v.uv = Vec2(static_cast<float>(k) / static_cast<float>(cols), static_cast<float>(i) / static_cast<float>(rows));
      v.b0 = Node(bone);
      v.b1 = Node(lower);
      // y runs from 1 at the top to -1 at the bottom, so the lower bone's share grows from 0 to
      // lowerWeight: with 0.8 it is 0.4 halfway down.
      v.w1 = v.b1 >= 0 ? lowerWeight * (1.0f - y) * 0.5f : 0.0f;
      ids.back().push_back(Add(v));
    }
  }
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < cols; ++k) {
      const int k1 = (k + 1) % cols;
      const int a = ids[i][k], b = ids[i][k1], d = ids[i + 1][k], e = ids[i + 1][k1];
      const Vec3 mid = c + Vec3(0, (ys[i] + ys[i + 1]) * 0.5f * r.y, 0);
      const Vec3 out = (verts_[a].p + verts_[b].p + verts_[d].p + verts_[e].p) * 0.25f - mid;
      if (i > 0) Tri(material, a, b, d, out);
      if (i + 1 < rows) Tri(material, b, e, d, out);
    }
  if (cutY > -1e8f && c.y - r.y < cutY) {
    V v;
    v.p = Vec3(c.x, cutY, c.z);
    v.n = Vec3(0, -1, 0);
    v.uv = Vec2(0.5f);
    v.b0 = Node(bone);
    v.b1 = Node(lower);
    v.w1 = v.b1 >= 0 ? lowerWeight : 0.0f;
    const int m = Add(v);
    for (int k = 0; k < cols; ++k) Tri(material, m, ids[rows][k], ids[rows][(k + 1) % cols], Vec3(0, -1, 0));
  }
}

void BodyBuilder::Box(int material, Vec3 c, Vec3 h, HumanBone bone, HumanBone front, float taper) {
  // Six faces with their own vertices (flat shading).
  static const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 w = glm::cross(n, u);
    int ids[4];
    for (int k = 0; k < 4; ++k) {
      const float su = (k == 0 || k == 3) ? -1.0f : 1.0f;
      const float sw = (k < 2) ? -1.0f : 1.0f;
      // Each component of unit is 1 or -1, so it names a box corner. Tapering by the sign of its y
      // moves a shared corner alike on every face, which keeps the faces joined.
      Vec3 unit = n + u * su + w * sw;
      Vec3 p = c + unit * h;
      if (unit.y < 0.0f) p.x = c.x + (p.x - c.x) * taper, p.z = c.z + (p.z - c.z) * taper;
      V v;
      v.p = p;
      v.n = n;
      v.uv = Vec2(su * 0.5f + 0.5f, sw * 0.5f + 0.5f);
      v.b0 = Node(bone);
      v.b1 = unit.z > 0.0f ? Node(front) : -1;
      v.w1 = v.b1 >= 0 ? 0.7f : 0.0f;
      ids[k] = Add(v);
    }
    Tri(material, ids[0], ids[1], ids[2], n);
    Tri(material, ids[0], ids[2], ids[3], n);
  }
}

void BodyBuilder::Finish(const std::string& meshName) {
  auto mesh = std::make_shared<Mesh>(meshName);
  ModelMesh mm;
  // Joints: every humanoid bone in node order; bone index = position in this list.
  std::vector<int> jointOf(model_.nodes.size(), -1);
  for (size_t n = 0; n < model_.nodes.size(); ++n) {
    if (!HumanBoneFromName(model_.nodes[n].name)) continue;
    jointOf[n] = static_cast<int>(mm.joints.size());
    mm.joints.push_back(static_cast<int>(n));
    // Pushed in step with joints so both share one index. The node's matrix is read now, so the
    // skeleton must stand in the pose the shapes were built around.
    mesh->bindPoses.push_back(glm::inverse(model_.NodeMatrix(static_cast<int>(n))));
  }
  for (const V& v : verts_) {
    mesh->vertices.push_back(v.p);
    mesh->normals.push_back(v.n);
    mesh->uvs.push_back(v.uv);
    // A bone that carries no weight is written as joint 0: readers treat a
    // non-zero joint under a zero weight as a fault.
    const float w0 = 1.0f - v.w1;
    const int j0 = v.b0 >= 0 && w0 != 0.0f ? jointOf[v.b0] : 0;
    const int j1 = v.b1 >= 0 && v.w1 != 0.0f ? jointOf[v.b1] : 0;
    // A bone whose node is not a joint still holds -1 here; raising it to 0 keeps the cast from
    // wrapping to 65535.
    mesh->boneIndices.push_back(glm::u16vec4(static_cast<uint16_t>(std::max(j0, 0)), static_cast<uint16_t>(std::max(j1, 0)), 0, 0));
    mesh->boneWeights.push_back(Vec4(w0, v.w1, 0, 0));
  }
  // Unused slots get no sub-mesh, so materials records the slot of each one: with only slots 0 and
  // 2 filled, sub-meshes 0 and 1 carry materials 0 and 2.
  for (size_t m = 0; m < tris_.size(); ++m) {
    if (tris_[m].empty()) continue;
    SubMesh sm;
    sm.indexStart = static_cast<uint32_t>(mesh->indices.size());
    sm.indexCount = static_cast<uint32_t>(tris_[m].size());
    mesh->indices.insert(mesh->indices.end(), tris_[m].begin(), tris_[m].end());
    mesh->subMeshes.push_back(sm);
    mm.materials.push_back(static_cast<int>(m));
  }
  mesh->RecalculateBounds();
  mm.mesh = mesh;
  ModelNode node;
  node.name = meshName;
  // Taken before the push_back below, so it is the index the new mesh will get.
  node.mesh = static_cast<int>(model_.meshes.size());
  model_.meshes.push_back(std::move(mm));
  model_.nodes.push_back(node);
}

}  // namespace tavro::characters
