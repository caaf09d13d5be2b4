#pragma once
// Mesh data as CPU arrays, shared by builders, physics (colliders) and the
// renderer (which uploads lazily, so headless runs build the same meshes with no
// GL context), and the MeshFilter component that puts a mesh on an object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace eng {

// An axis-aligned box given by centre and half extents.
struct Bounds {
  Vec3 center{0.0f};
  Vec3 extents{0.0f};

  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  Vec3 size() const { return extents * 2.0f; }
  static Bounds FromMinMax(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
  void Encapsulate(Vec3 p);
  void Encapsulate(const Bounds& b);
  bool Contains(Vec3 p) const;
  bool Intersects(const Bounds& b) const;
  // The world-space box around this local box seen through `m`.
  Bounds Transformed(const Mat4& m) const;
};

// A contiguous run of triangle indices drawn with one material.
struct SubMesh {
  uint32_t indexStart = 0;
  uint32_t indexCount = 0;
};

// The renderer's GPU copy of one mesh, held by the mesh. A copied mesh starts
// without one and gets its own upload when first drawn, so changing a copy
// never writes into the buffers the original draws from (nor can the two end
// up at the same version sharing one upload). Moving a mesh hands its buffers
// over with it.
class GpuHandle {
public:
  GpuHandle() = default;
  GpuHandle(const GpuHandle&) noexcept {}
  GpuHandle& operator=(const GpuHandle&) noexcept {
    ptr_.reset();
    return *this;
  }
  GpuHandle(GpuHandle&&) noexcept = default;
  GpuHandle& operator=(GpuHandle&&) noexcept = default;
  GpuHandle& operator=(std::shared_ptr<void> p) noexcept {
    ptr_ = std::move(p);
    return *this;
  }

  void* get() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }
  explicit operator bool() const { return ptr_ != nullptr; }
  friend bool operator==(const GpuHandle& h, std::nullptr_t) { return h.ptr_ == nullptr; }

private:
  std::shared_ptr<void> ptr_;
};

class Mesh {
public:
  Mesh() = default;
  explicit Mesh(std::string name) : name(std::move(name)) {}

  std::string name;                 // shown by scene dumps; shared meshes keep one name
  std::vector<Vec3> vertices;       // local positions, m
  std::vector<Vec3> normals;        // one per vertex (empty: computed on upload)
  std::vector<Vec2> uvs;            // one per vertex (empty: zero)
  std::vector<Vec4> colors;         // optional per-vertex colour (empty: white)
  std::vector<uint32_t> indices;    // triangles, three per face, front faces clockwise seen from outside
  std::vector<SubMesh> subMeshes;   // empty: one sub-mesh with every index
  // Skinning (empty for rigid meshes): up to four bones per vertex.
  std::vector<glm::u16vec4> boneIndices;
  std::vector<Vec4> boneWeights;
  std::vector<Mat4> bindPoses;      // per bone: world-to-bone at bind time

  Bounds bounds;                    // local bounds of vertices (RecalculateBounds)

  void RecalculateBounds();
  void RecalculateNormals();
  int subMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
  SubMesh subMesh(int i) const;
  size_t triangleCount() const { return indices.size() / 3; }

  // Call after changing the arrays of a mesh that may already be on the GPU.
  void MarkChanged() { ++version_; }
  uint64_t version() const { return version_; }
  // Call after changing only `indices` (the vertices as they were): the
  // renderer sends the new triangle list and keeps the vertices it holds.
  void MarkIndicesChanged() { ++indexVersion_; }
  uint64_t indexVersion() const { return indexVersion_; }

  // Owned by the renderer: its GPU copy (opaque here; a copy of the mesh starts without).
  GpuHandle gpu;

private:
  uint64_t version_ = 1;
  uint64_t indexVersion_ = 1;
};

using MeshPtr = std::shared_ptr<Mesh>;

// Puts a mesh on an object. The mesh is shared: several filters may hold it.
class MeshFilter : public Component {
public:
  MeshFilter() = default;
  explicit MeshFilter(MeshPtr m) : mesh(std::move(m)) {}
  MeshPtr mesh;  // the shape drawn and fitted by colliders; may be null
};

}  // namespace eng
