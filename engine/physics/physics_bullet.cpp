// The collision world: Bullet's btCollisionWorld with a dynamic-tree broadphase
// and no pair cache (nothing is simulated; only queries run against it). Each
// collider in the world owns one Body whose shape is rebuilt from the object's
// world matrix whenever its transform version or shape parameters change.
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/nested_scratch.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"

namespace eng {

namespace {
btVector3 Bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
// Components go over by name because the two orders differ: Bullet's constructor takes x, y, z, w,
// while Quat's takes w first, as in the identity Quat(1, 0, 0, 0).
btQuaternion Bt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }

// A mesh's triangles as a bounding-volume tree, shared by every collider on
// the same mesh (per-instance scale is applied by a scaled wrapper).
struct TriangleData {
  MeshPtr mesh;  // kept alive so its address is not reused while cached
  // Declared in order of dependence: `array` points into these two vectors and `shape` points to
  // `array`. Members are destroyed in reverse, so each user goes before what it reads.
  std::vector<float> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};
}  // namespace

namespace physics_detail {
// The Bullet side of one collider. Its address is held as the Bullet object's user pointer and in
// the world's lists, so a Body lives on the heap, is owned by its collider and must not be moved
// or copied. It exists from Add to Remove, even while `added` is false because no usable shape
// could be built.
struct Body {
  Collider* owner = nullptr;
  btCollisionObject object;
  std::unique_ptr<btCollisionShape> shape;
  std::shared_ptr<TriangleData> triangles;  // mesh colliders
  // The meaning depends on shapeKind: half extents for a box, (radius, half the distance between
  // cap centres, 0) for a capsule, (radius, 0, 0) for a sphere, the lossy scale for triangles, and
  // -1 for the two hull kinds. RayVisitor reads it as real dimensions, so a change of layout here
  // must be made there too.
  btVector3 shapeKey{-1, -1, -1};           // dimensions the shape was built for
  int shapeKind = -1;
  // Compared with the transform's current version in SyncBody; a difference means the object
  // moved, turned or was scaled since the last sync.
  uint64_t version = 0;        // transform version synced
  bool shapeDirty = true;
  bool added = false;          // in Bullet's world (has a valid shape)
  bool synced = false;         // synced at least once
  // Set when the version changes after the first sync and kept for the life of the body, so a
  // collider that has moved once goes on counting as a mover in UpdateTriggers.
  bool moved = false;          // has moved since it entered the world
  bool warned = false;         // logged a bad shape once
  Bounds bounds;
  // Must match the body's place in World::bodies. Remove relies on it to take an entry out without
  // searching.
  size_t index = 0;            // in the world's body list
};
}  // namespace physics_detail

using physics_detail::Body;

namespace physics_detail {
// Collider names this struct as a friend, which gives the free functions below access to the
// protected `body_` without exposing Bullet types in the header.
struct Access {
  static std::unique_ptr<Body>& body(Collider* c) { return c->body_; }
  static const std::unique_ptr<Body>& body(const Collider* c) { return c->body_; }
  static void SetTriggerFlag(Collider* c, bool t) { c->isTrigger_ = t; }
};
}  // namespace physics_detail
using physics_detail::Access;

namespace {

struct Hooks : FrameHooks {
  void OnLateFrame() override;
  void OnSceneChanged() override;
};

// Pools for contact manifolds and pair algorithms: the world answers queries
// (no pairs are cached), so only the few pairs of one query live at a time;
// the library's default of 4096 of each is 4 MiB touched up front. Past the
// pool, the dispatcher allocates from the heap.
btDefaultCollisionConstructionInfo PoolSizes() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 128;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 128;
  return info;
}

struct World {
  btDefaultCollisionConfiguration config{PoolSizes()};
  btCollisionDispatcher dispatcher{&config};
  btNullPairCache pairs;
  btDbvtBroadphase broadphase{&pairs};
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<Body*> bodies;
  std::vector<Body*> triggers;
  bool anyDirty = false;
  uint64_t syncedCounter = ~0ull;
  // (trigger, other) pairs overlapping at the last trigger update, sorted.
  std::vector<std::pair<Collider*, Collider*>> inside;
  // UpdateTriggers' lists, kept between frames so a steady update allocates
  // nothing once they have grown.
  struct TriggerLists {
    std::vector<std::pair<Collider*, Collider*>> now;
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> entered;
    std::vector<Body*> triggers;
    std::vector<physics_detail::Contact> contacts;
    std::vector<Collider*> unique;
    std::vector<Component*> comps;
  };
  NestedScratch<TriggerLists> triggerLists;  // a trigger hook updating triggers again gets its own
  std::unordered_map<const Mesh*, std::pair<uint64_t, std::weak_ptr<TriangleData>>> meshes;
  Hooks hooks;
  bool installed = false;

  // Leaves the search for overlapping pairs out of adding and moving objects. The pair cache
  // stores nothing, so that work would have no result.
  World() { broadphase.m_deferedcollide = true; }
};

World& W() {
  static World* w = new World();  // never destroyed: colliders may outlive static teardown
  return *w;
}

bool FiniteXf(const btTransform& xf) {
  const btMatrix3x3& b = xf.getBasis();
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(xf.getOrigin()[i]) || !std::isfinite(b[i].x()) || !std::isfinite(b[i].y()) ||
        !std::isfinite(b[i].z()))
      return false;
  return true;
}
bool FiniteV(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Non-finite query input: refused, with one log line per kind of query.
bool Refuse(const char* query) {
  static std::set<std::string> told;
  if (told.insert(query).second)
    Log::Warning(std::string("[Physics] ") + query + " with a non-finite position, direction or size ignored");
  // The fixed false lets a bool query refuse and return in one statement.
  return false;
}

// The unsigned cast avoids shifting a negative number, and `& 31` keeps the shift within the 32
// bits, so layer 32 reads bit 0. With mask -69, bits 2 and 6 are clear: layer 6 gives 0 and is
// left out, layer 3 gives 1 and is tested.
bool LayerIn(int layer, int mask) { return ((static_cast<unsigned>(mask) >> (layer & 31)) & 1u) != 0; }

Collider* OwnerOf(const btCollisionObject* o) {
  // The user pointer is set in Add. The temporary probe object in Contacts has none, so it yields
  // null, and callers must allow for that.
  auto* b = static_cast<Body*>(o->getUserPointer());
  return b ? b->owner : nullptr;
}

// A solid collider on the mask's layers. `ignore` (a moving controller) also
// leaves out every collider on its own object and below it, which move with it.
bool Solid(const btCollisionObject* o, int mask, const Collider* ignore) {
  Collider* c = OwnerOf(o);
  // The cheap tests come first; the walk up the hierarchy is left for last and happens only when
  // there is a collider to ignore.
  if (!c || c == ignore || c->isTrigger()) return false;
  if (!LayerIn(c->object().layer(), mask)) return false;
  return !(ignore && c->object().IsChildOf(&ignore->object()));
}

// ---- shapes ----

enum Kind { kBox = 0, kHull = 1, kCapsule = 2, kSphere = 3, kTriangles = 4, kConvex = 5 };

std::shared_ptr<TriangleData> TrianglesFor(const MeshPtr& mesh) {
  auto& cache = W().meshes;
  // A cached tree is used only if the mesh version still matches and some body still holds the
  // data. Otherwise a new one is built and the entry overwritten, while bodies on the old tree
  // keep it through their own shared pointer.
  auto it = cache.find(mesh.get());
  if (it != cache.end() && it->second.first == mesh->version())
    if (auto d = it->second.second.lock()) return d;
  // Integer division drops an incomplete last triangle: 7 indices give 2 triangles, and the loop
  // below reads 6 of them. Null is returned when no triangle is left, and BuildShape turns that
  // into a warning.
  size_t tris = mesh->indices.size() / 3;
  if (tris == 0 || mesh->vertices.empty()) return nullptr;
  auto d = std::make_shared<TriangleData>();
  d->mesh = mesh;
  d->vertices.reserve(mesh->vertices.size() * 3);
  for (Vec3 v : mesh->vertices) d->vertices.insert(d->vertices.end(), {v.x, v.y, v.z});
  d->indices.reserve(tris * 3);
  int n = static_cast<int>(mesh->vertices.size());
  for (size_t i = 0; i < tris * 3; i += 3) {
    int a = static_cast<int>(mesh->indices[i]), b = static_cast<int>(mesh->indices[i + 1]),
        c = static_cast<int>(mesh->indices[i + 2]);
    if (a >= n || b >= n || c >= n) continue;  // out-of-range index: drop the triangle
    d->indices.insert(d->indices.end(), {a, b, c});
  }
  if (d->indices.empty()) return nullptr;
  // Bullet keeps these pointers and does not copy the data, so both vectors must be complete by
  // now and stay unchanged as long as the tree lives. Strides are in bytes: three 4-byte values
  // make 12.
  btIndexedMesh im;
  im.m_numTriangles = static_cast<int>(d->indices.size() / 3);
  im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(d->indices.data());
  im.m_triangleIndexStride = 3 * sizeof(int);
  im.m_numVertices = n;
  im.m_vertexBase = reinterpret_cast<const unsigned char*>(d->vertices.data());
  im.m_vertexStride = 3 * sizeof(float);
  d->array = std::make_unique<btTriangleIndexVertexArray>();
  d->array->addIndexedMesh(im, PHY_INTEGER);
  // The two flags ask for compressed node boxes and for the tree to be built at once. That build
  // is the expensive step the cache saves for further colliders on the same mesh.
  d->shape = std::make_unique<btBvhTriangleMeshShape>(d->array.get(), true, true);
  cache[mesh.get()] = {mesh->version(), d};
  return d;
}

void Warn(Body& b, const char* what) {
  // The flag belongs to the Body, so a collider that leaves the world and enters it again gets a
  // new Body and may log once more.
  if (b.warned) return;
  b.warned = true;
  Log::Warning("[Physics] " + b.owner->object().Path() + ": " + what + "; no collision for it");
}

// What a collider's shape is this time: its kind and the size a kept shape
// is matched by, where it stands, and, for shapes that are never matched (a
// hull, a newly scaled triangle mesh), the shape already made.
struct ShapePlan {
  Kind kind = kBox;
  btVector3 key{0, 0, 0};
  btTransform xf = btTransform::getIdentity();
  std::unique_ptr<btCollisionShape> fresh;
};

// A capsule along `axisDir` (a sphere when it has no length) at `center`.
ShapePlan CapsulePlan(Vec3 center, Vec3 axisDir, float radius, float halfLen) {
  ShapePlan plan;
  plan.xf.setOrigin(Bt(center));
  if (halfLen <= 1e-5f) {
    plan.kind = kSphere;
    plan.key = btVector3(radius, 0, 0);
  } else {
    plan.kind = kCapsule;
    plan.key = btVector3(radius, halfLen, 0);
    Quat q = FromToRotation(Vec3(0, 1, 0), axisDir);
    plan.xf.setRotation(Bt(q));
  }
  return plan;
}

// A box collider under the world matrix `m`: an oriented box, or, skewed by a
// rotated non-uniform parent, the exact parallelepiped as a hull.
ShapePlan BoxPlan(const BoxCollider& box, const Mat4& m) {
  ShapePlan plan;
  Mat3 basis(m);
  Vec3 size = box.size();
  Vec3 center = Vec3(m * Vec4(box.center(), 1.0f));
  Vec3 axes[3];
  float len[3];
  for (int i = 0; i < 3; ++i) {
    axes[i] = basis[i] * size[i];
    len[i] = glm::length(axes[i]);
  }
  plan.xf.setOrigin(Bt(center));
  bool orthogonal = true;
  for (int i = 0; i < 3 && orthogonal; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (len[i] > 1e-6f && len[j] > 1e-6f && std::fabs(glm::dot(axes[i], axes[j])) > 1e-4f * len[i] * len[j])
        orthogonal = false;
  if (orthogonal) {
    // An oriented box: unit axes from the matrix, half extents from lengths.
    Vec3 u[3];
    for (int i = 0; i < 3; ++i) u[i] = len[i] > 1e-6f ? axes[i] / len[i] : Vec3(0.0f);
    // Degenerate axes (zero size or scale) get a perpendicular stand-in.
    for (int i = 0; i < 3; ++i)
      if (len[i] <= 1e-6f) {
        Vec3 a = u[(i + 1) % 3], bb = u[(i + 2) % 3];
        Vec3 cr = glm::cross(a, bb);
        if (glm::length(cr) < 0.5f) cr = Vec3(i == 0, i == 1, i == 2);
        u[i] = glm::normalize(cr);
      }
    if (glm::dot(glm::cross(u[0], u[1]), u[2]) < 0.0f) u[2] = -u[2];
    btMatrix3x3 rot(u[0].x, u[1].x, u[2].x, u[0].y, u[1].y, u[2].y, u[0].z, u[1].z, u[2].z);
    plan.xf.setBasis(rot);
    plan.kind = kBox;
    plan.key = btVector3(std::max(len[0] * 0.5f, 1e-4f), std::max(len[1] * 0.5f, 1e-4f),
                         std::max(len[2] * 0.5f, 1e-4f));
    return plan;
  }
  plan.kind = kHull;
  auto hull = std::make_unique<btConvexHullShape>();
  for (int k = 0; k < 8; ++k) {
    Vec3 p = (k & 1 ? 0.5f : -0.5f) * axes[0] + (k & 2 ? 0.5f : -0.5f) * axes[1] +
             (k & 4 ? 0.5f : -0.5f) * axes[2];
    hull->addPoint(Bt(p), false);
  }
  hull->recalcLocalAabb();
  hull->setMargin(0.001f);
  plan.fresh = std::move(hull);
  return plan;
}

// A mesh collider: the convex hull of its mesh (reduced to its corners when
// the mesh has many points), or its triangles, shared by every collider on
// the same mesh and scaled for this one. None (with the warning) when the
// mesh has nothing to collide with.
std::optional<ShapePlan> MeshPlan(Body& b, const MeshCollider& mc, const Transform& t) {
  MeshPtr mesh = mc.mesh();
  if (!mesh) {
    Warn(b, "mesh collider without a mesh");
    return std::nullopt;
  }
  ShapePlan plan;
  Vec3 s = t.lossyScale();
  plan.xf.setOrigin(Bt(t.position()));
  plan.xf.setRotation(Bt(t.rotation()));
  if (mc.convex()) {
    if (mesh->vertices.empty()) {
      Warn(b, "convex mesh collider on an empty mesh");
      return std::nullopt;
    }
    plan.kind = kConvex;
    auto hull = std::make_unique<btConvexHullShape>();
    for (Vec3 v : mesh->vertices) hull->addPoint(Bt(v), false);
    if (mesh->vertices.size() > 64) {
      // Many points make every support query slow: keep the hull's corners.
      hull->recalcLocalAabb();
      hull->setMargin(0.0f);  // the reduction samples the outer surface
      btShapeHull reduced(hull.get());
      if (reduced.buildHull(0.0f) && reduced.numVertices() >= 4) {
        auto small = std::make_unique<btConvexHullShape>();
        for (int i = 0; i < reduced.numVertices(); ++i) small->addPoint(reduced.getVertexPointer()[i], false);
        hull = std::move(small);
      }
    }
    hull->setLocalScaling(Bt(s));  // recalculates the local box
    hull->setMargin(0.001f);
    plan.fresh = std::move(hull);
    return plan;
  }
  auto tris = TrianglesFor(mesh);
  if (!tris) {
    Warn(b, "mesh collider on a mesh with no triangles");
    return std::nullopt;
  }
  plan.kind = kTriangles;
  plan.key = Bt(s);
  if (!(b.shapeKind == kTriangles && b.triangles == tris && b.shapeKey == Bt(s))) {
    b.triangles = tris;
    plan.fresh = std::make_unique<btScaledBvhTriangleMeshShape>(tris->shape.get(), Bt(s));
  }
  return plan;
}

// The shape a collider needs now, by its type; none when it has no usable one.
std::optional<ShapePlan> PlanFor(Body& b, Collider* c, const Transform& t, const Mat4& m) {
  if (auto* cc = dynamic_cast<CharacterController*>(c)) {
    Vec3 p1, p2;
    float r;
    cc->WorldSegment(p1, p2, r);
    if (!(r > 0.0f)) return std::nullopt;
    return CapsulePlan((p1 + p2) * 0.5f, Vec3(0, 1, 0), r, glm::length(p2 - p1) * 0.5f);
  }
  if (auto* cap = dynamic_cast<CapsuleCollider*>(c)) {
    Vec3 p1, p2;
    float r;
    cap->WorldSegment(p1, p2, r);
    if (!(r > 0.0f) || !std::isfinite(r)) {
      Warn(b, "capsule with no radius");
      return std::nullopt;
    }
    Vec3 d = p2 - p1;
    float len = glm::length(d);
    return CapsulePlan((p1 + p2) * 0.5f, len > 1e-6f ? d / len : Vec3(0, 1, 0), r, len * 0.5f);
  }
  if (auto* box = dynamic_cast<BoxCollider*>(c)) return BoxPlan(*box, m);
  if (auto* mc = dynamic_cast<MeshCollider*>(c)) return MeshPlan(b, *mc, t);
  return std::nullopt;
}

// A box, capsule or sphere shape for `plan`'s kind and size.
std::unique_ptr<btCollisionShape> PrimitiveShape(const ShapePlan& plan) {
  const btVector3& key = plan.key;
  if (plan.kind == kBox) {
    auto box = std::make_unique<btBoxShape>(key);
    float margin = std::min(0.01f, 0.5f * std::min({key.x(), key.y(), key.z()}));
    box->setMargin(margin);
    // setMargin keeps the outer size: re-set the dimensions with it.
    box->setImplicitShapeDimensions(key - btVector3(margin, margin, margin));
    return box;
  }
  if (plan.kind == kCapsule) return std::make_unique<btCapsuleShape>(key.x(), 2.0f * key.y());
  if (plan.kind == kSphere) return std::make_unique<btSphereShape>(key.x());
  return nullptr;
}

// Builds or reuses the body's shape for the current world matrix and sets its
// world transform. False when there is no usable shape.
bool BuildShape(Body& b) {
  Collider* c = b.owner;
  Transform& t = c->object().transform();
  const Mat4& m = t.localToWorld();
  for (int i = 0; i < 4; ++i)
    if (!FiniteV(Vec3(m[i])) || !std::isfinite(m[i].w)) {
      Warn(b, "non-finite transform");
      return false;
    }
  std::optional<ShapePlan> plan = PlanFor(b, c, t, m);
  if (!plan) return false;
  const btVector3& key = plan->key;
  if (!std::isfinite(key.x() + key.y() + key.z()) || !FiniteXf(plan->xf)) {
    Warn(b, "non-finite size");
    return false;
  }
  // A box, capsule or sphere of the same kind and size is kept.
  std::unique_ptr<btCollisionShape> fresh = std::move(plan->fresh);
  if (!fresh && (plan->kind != b.shapeKind || key != b.shapeKey || !b.shape)) fresh = PrimitiveShape(*plan);
  if (fresh) {
    b.shape = std::move(fresh);
    b.object.setCollisionShape(b.shape.get());
  }
  b.shapeKind = plan->kind;
  b.shapeKey = key;
  b.object.setWorldTransform(plan->xf);
  return b.shape != nullptr;
}

void RefreshBounds(Body& b) {
  btVector3 lo, hi;
  // Needs a built shape and the new world transform, so SyncBody calls this last and only after
  // BuildShape succeeded.
  b.shape->getAabb(b.object.getWorldTransform(), lo, hi);
  b.bounds = Bounds::FromMinMax(V(lo), V(hi));
}

// Brings one body up to date with its transform and shape parameters.
void SyncBody(Body& b) {
  World& w = W();
  uint64_t v = b.owner->object().transform().version();
  if (b.synced && v == b.version && !b.shapeDirty) return;
  // Must come before `version` is overwritten. The check on `synced` keeps the first placement of
  // a new collider from counting as movement.
  if (b.synced && v != b.version) b.moved = true;
  b.version = v;
  // Cleared before the build, whatever its result: a body with an unusable shape is not tried
  // again on every query but waits for its next transform or parameter change.
  b.shapeDirty = false;
  b.synced = true;
  bool ok = BuildShape(b);
  if (!ok) {
    if (b.added) {
      w.world.removeCollisionObject(&b.object);
      b.added = false;
    }
    // Gives a collider without a usable shape the same zero-sized box at the object's position
    // that WorldBounds returns for one that has no body.
    b.bounds = Bounds{b.owner->object().transform().position(), Vec3(0.0f)};
    return;
  }
  if (!b.added) {
    // BuildShape has already set shape and transform, from which Bullet takes the box it files in
    // the tree. Its own group filter is left open because layers and triggers are decided by the
    // callbacks at query time, so a changed layer needs no re-adding.
    w.world.addCollisionObject(&b.object, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    b.added = true;
  } else {
    // Moves the entry within the broadphase tree. Without it queries would go on looking for the
    // body at its old place.
    w.world.updateSingleAabb(&b.object);
  }
  RefreshBounds(b);
}

// Every body after a change of the body list or a shape; otherwise only the
// bodies on objects whose transforms were listed as moved (each collider's
// object is watched), so a frame where the player alone moves reads a few
// transforms, not every collider's.
void SyncAll() {
  World& w = W();
  uint64_t now = Transform::latestVersion();
  if (now == w.syncedCounter && !w.anyDirty) return;
  if (w.anyDirty) {
    Transform::ClearMoved();
    for (Body* b : w.bodies) SyncBody(*b);
  } else {
    // Syncing reads versions, which lists nothing new.
    for (Transform* t : Transform::Moved())
      for (const std::unique_ptr<Component>& c : t->object().components())
        if (auto* col = dynamic_cast<Collider*>(c.get()))
          if (const std::unique_ptr<Body>& b = Access::body(col)) SyncBody(*b);
    Transform::ClearMoved();
  }
  w.syncedCounter = now;
  w.anyDirty = false;
}

// ---- query callbacks ----

struct RayCallback : btCollisionWorld::RayResultCallback {
  int mask;
  bool all;
  btVector3 from, to;
  std::vector<RaycastHit>* out = nullptr;
  RaycastHit best;
  RayCallback(btVector3 f, btVector3 t, int m, bool everyHit) : mask(m), all(everyHit), from(f), to(t) {
    // Triangles are hit from their front side only, and convex shapes use Bullet's GJK-based ray
    // test.
    m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Solid(static_cast<btCollisionObject*>(proxy->m_clientObject), mask, nullptr);
  }
  // The returned fraction tells Bullet how much of the ray is still of interest. Handing back
  // m_closestHitFraction unchanged ignores the hit; returning the hit's own fraction cuts the
  // search off there.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = OwnerOf(r.m_collisionObject);
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // A ray starting inside a solid does not hit it from within.
    if (r.m_hitFraction <= 0.0f) return m_closestHitFraction;
    btVector3 dir = to - from;
    if (n.dot(dir) > 0.0f) n = -n;
    RaycastHit h;
    h.collider = c;
    h.point = V(from.lerp(to, r.m_hitFraction));
    float nl = n.length();
    h.normal = nl > 0 ? V(n / nl) : Vec3(0, 1, 0);
    h.distance = dir.length() * r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    if (all) {
      out->push_back(h);
      return m_closestHitFraction;
    }
    m_closestHitFraction = r.m_hitFraction;
    best = h;
    return r.m_hitFraction;
  }
};

// Where a ray from `o` along the unit `d` enters a box centred at `c` with
// axes `R` and half extents `half` (double precision): its `distance` and
// the face's outward normal. False when it misses, or starts inside or past it.
bool RayEntersBox(glm::dvec3 o, glm::dvec3 d, glm::dvec3 c, const btMatrix3x3& R, const btVector3& half,
                  double& distance, Vec3& normal) {
  glm::dvec3 axis[3];
  for (int i = 0; i < 3; ++i) axis[i] = glm::dvec3(R[0][i], R[1][i], R[2][i]);
  double tmin = -1e300, tmax = 1e300;
  int enterAxis = 0;
  double enterSign = 1.0;
  for (int i = 0; i < 3; ++i) {
    double h = half[i];
    double oi = glm::dot(o - c, axis[i]), di = glm::dot(d, axis[i]);
    if (std::fabs(di) < 1e-15) {
      if (oi < -h || oi > h) return false;
      continue;
    }
    double t1 = (-h - oi) / di, t2 = (h - oi) / di;
    double sign = -1.0;  // entering through the -h face
    if (t1 > t2) {
      std::swap(t1, t2);
      sign = 1.0;
    }
    if (t1 > tmin) {
      tmin = t1;
      enterAxis = i;
      enterSign = sign;
    }
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  if (tmin <= 0.0) return false;  // starts inside (or behind)
  distance = tmin;
  normal = Vec3(axis[enterAxis] * enterSign);
  return true;
}

// Where a ray from `o` along the unit `d` first meets a capsule round the
// segment of half length `half` along `up` through `c` with radius `r` (a
// sphere when half is 0): its `distance` and the surface's normal there.
// False when it misses or starts inside.
bool RayEntersCapsule(glm::dvec3 o, glm::dvec3 d, glm::dvec3 c, glm::dvec3 up, double r, double half,
                      double& distance, Vec3& normal) {
  glm::dvec3 a = c - up * half, e = c + up * half;
  auto closest = [&](glm::dvec3 p) {
    glm::dvec3 ab = e - a;
    double ll = glm::dot(ab, ab);
    double t = ll > 0.0 ? std::clamp(glm::dot(p - a, ab) / ll, 0.0, 1.0) : 0.0;
    return a + ab * t;
  };
  if (glm::length(o - closest(o)) < r) return false;  // starts inside
  double best = -1.0;
  auto sphere = [&](glm::dvec3 sc) {
    glm::dvec3 oc = o - sc;
    double bb = glm::dot(oc, d), cc = glm::dot(oc, oc) - r * r, h = bb * bb - cc;
    if (h < 0.0) return;
    double t = -bb - std::sqrt(h);
    if (t > 0.0 && (best < 0.0 || t < best)) best = t;
  };
  sphere(a);
  if (half > 0.0) {
    sphere(e);
    // The cylinder between the caps.
    glm::dvec3 ba = e - a, oa = o - a;
    double baba = glm::dot(ba, ba), bard = glm::dot(ba, d), baoa = glm::dot(ba, oa);
    double k2 = baba - bard * bard, k1 = baba * glm::dot(oa, d) - baoa * bard,
           k0 = baba * glm::dot(oa, oa) - baoa * baoa - r * r * baba;
    double h = k1 * k1 - k2 * k0;
    if (k2 > 1e-15 && h >= 0.0) {
      double t = (-k1 - std::sqrt(h)) / k2;
      double y = baoa + t * bard;
      if (t > 0.0 && y > 0.0 && y < baba && (best < 0.0 || t < best)) best = t;
    }
  }
  if (!(best > 0.0)) return false;
  glm::dvec3 p = o + d * best;
  glm::dvec3 n = p - closest(p);
  double nl = glm::length(n);
  distance = best;
  normal = nl > 0.0 ? Vec3(n / nl) : -Vec3(d);
  return true;
}

// Rays are the most common query: boxes, capsules and spheres are tested
// exactly here (in double precision); other shapes go through Bullet's ray test.
// A ray that starts inside a solid does not hit it.
struct RayVisitor : btBroadphaseRayCallback {
  btVector3 from, to;
  double length;
  Vec3 dir;
  int mask;
  bool all;
  std::vector<RaycastHit>* out = nullptr;
  RaycastHit best;
  double bestT = 0.0;
  bool found = false;

  RayVisitor(Vec3 origin, Vec3 unitDir, float len, int m, bool everyHit)
      : from(Bt(origin)), to(Bt(origin + unitDir * len)), length(len), dir(unitDir), mask(m), all(everyHit) {
    // The broadphase tree reads these fields to test its node boxes, so they must be filled before
    // rayTest. A zero component gets a huge inverse in place of a division by zero, and since the
    // direction has unit length, m_lambda_max is simply the ray's length.
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = unitDir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / unitDir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
    }
    m_lambda_max = len;
  }

  void Take(Collider* c, double t, Vec3 normal) {
    // Accepts distances above zero up to the ray's length; the negated form also drops NaN. The
    // tree delivers candidates in no order of distance, so the nearest is tracked here, and on a
    // tie the first one found stays.
    if (!(t > 0.0) || t > length) return;
    RaycastHit h;
    h.collider = c;
    h.distance = static_cast<float>(t);
    h.point = V(from) + dir * h.distance;
    h.normal = normal;
    if (all) {
      out->push_back(h);
    } else if (!found || t < bestT) {
      best = h;
      bestT = t;
      found = true;
    }
  }

  bool process(const btBroadphaseProxy* proxy) override {
    auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!Solid(obj, mask, nullptr)) return true;
    Body* b = static_cast<Body*>(obj->getUserPointer());
    const btTransform& xf = obj->getWorldTransform();
    glm::dvec3 o(from.x(), from.y(), from.z()), d(dir);
    glm::dvec3 c(xf.getOrigin().x(), xf.getOrigin().y(), xf.getOrigin().z());
    if (b->shapeKind == kBox) {
      double t = 0.0;
      Vec3 normal(0.0f);
      if (RayEntersBox(o, d, c, xf.getBasis(), b->shapeKey, t, normal)) Take(b->owner, t, normal);
      return true;
    }
    if (b->shapeKind == kCapsule || b->shapeKind == kSphere) {
      const btMatrix3x3& R = xf.getBasis();
      const double half = b->shapeKind == kCapsule ? b->shapeKey.y() : 0.0;
      double t = 0.0;
      Vec3 normal(0.0f);
      if (RayEntersCapsule(o, d, c, glm::dvec3(R[0][1], R[1][1], R[2][1]), b->shapeKey.x(), half, t, normal))
        Take(b->owner, t, normal);
      return true;
    }
    // Meshes and hulls: Bullet's own ray test on this one object.
    btTransform f, t;
    f.setIdentity();
    t.setIdentity();
    f.setOrigin(from);
    t.setOrigin(to);
    RayCallback single(from, to, mask, false);
    btCollisionWorld::rayTestSingle(f, t, obj, obj->getCollisionShape(), xf, single);
    if (single.best.collider) Take(single.best.collider, single.best.distance, single.best.normal);
    return true;
  }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  int mask;
  const Collider* ignore;
  bool skipInitial;
  btVector3 dir;
  float length;
  physics_detail::SweepHit best;
  bool found = false;
  SweepCallback(int m, const Collider* ig, bool skip, btVector3 d, float len)
      : mask(m), ignore(ig), skipInitial(skip), dir(d), length(len) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Solid(static_cast<btCollisionObject*>(proxy->m_clientObject), mask, ignore);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    float nl = n.length();
    // Without a usable normal there is no telling which way the surface faces, so the hit is
    // passed over and the search goes on unchanged.
    if (nl <= 1e-6f) return m_closestHitFraction;
    n /= nl;
    float travel = r.m_hitFraction * length;
    bool initial = travel <= 1e-5f;
    if (initial) {
      // Already touching at the start: skipped for queries; for a moving
      // capsule only surfaces it moves into stop it.
      if (skipInitial || n.dot(dir) >= -1e-3f) return m_closestHitFraction;
    } else if (n.dot(dir) > 0.0f) {
      n = -n;
    }
    // The first accepted hit is stored whatever its fraction; later ones must be strictly nearer.
    if (found && r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    found = true;
    m_closestHitFraction = r.m_hitFraction;
    best.collider = OwnerOf(r.m_hitCollisionObject);
    best.normal = V(n);
    // Despite the field's name, Bullet gives this point in world space for convex sweeps.
    best.point = V(r.m_hitPointLocal);
    best.distance = travel;
    return r.m_hitFraction;
  }
};

struct ContactCallback : btCollisionWorld::ContactResultCallback {
  int mask;
  const Collider* ignore;
  float tolerance;
  const btCollisionObject* self;
  std::vector<physics_detail::Contact>* out;
  bool triggersToo = false;
  ContactCallback(int m, const Collider* ig, float tol, const btCollisionObject* s,
                  std::vector<physics_detail::Contact>* o)
      : mask(m), ignore(ig), tolerance(tol), self(s), out(o) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    // A trigger's own object is in the world while it is being tested and would otherwise be
    // offered to itself.
    if (o == self) return false;
    if (triggersToo) {
      Collider* c = OwnerOf(o);
      return c && c != ignore;
    }
    return Solid(o, mask, ignore);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    float d = cp.getDistance();
    // Negative distances are penetration, positive ones a gap; gaps up to the tolerance still
    // count. A distance of -0.02 is stored as depth 0.02, and a small gap as a slightly negative
    // depth.
    if (d > tolerance) return 0;
    // Bullet may pass the tested object on either side of the pair, so normal and point are picked
    // by side.
    bool selfIsA = w0->getCollisionObject() == self;
    const btCollisionObject* other = selfIsA ? w1->getCollisionObject() : w0->getCollisionObject();
    // m_normalWorldOnB points from B towards A: the push for A.
    btVector3 n = selfIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    physics_detail::Contact c;
    c.collider = OwnerOf(other);
    c.normal = V(n);
    c.depth = -d;
    c.point = V(selfIsA ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA());
    out->push_back(c);
    return 0;
  }
};

// A shape placed in the world for an overlap test.
struct Probe {
  std::unique_ptr<btCollisionShape> shape;
  btCollisionObject object;
};

std::unique_ptr<btConvexShape> CapsuleBetween(Vec3 p1, Vec3 p2, float radius, btTransform& xf) {
  Vec3 d = p2 - p1;
  float len = glm::length(d);
  xf.setIdentity();
  xf.setOrigin(Bt((p1 + p2) * 0.5f));
  // Coinciding centres give no direction to turn to, so a sphere is used. Otherwise `len` can be
  // passed straight on, because Bullet measures a capsule between its cap centres.
  if (len <= 1e-6f) return std::make_unique<btSphereShape>(radius);
  xf.setRotation(Bt(FromToRotation(Vec3(0, 1, 0), d / len)));
  return std::make_unique<btCapsuleShape>(radius, len);
}

void Contacts(std::unique_ptr<btCollisionShape> shape, const btTransform& xf, int mask, const Collider* ignore,
              float tolerance, std::vector<physics_detail::Contact>& out, bool triggersToo = false) {
  btVector3 lo, hi;
  if (!FiniteXf(xf)) {
    Refuse("Overlap test");
    return;
  }
  // A bad radius or extent does not show in the transform but makes this box non-finite, so it is
  // caught here before Bullet's tree sees it.
  shape->getAabb(xf, lo, hi);
  if (!std::isfinite(lo.x() + lo.y() + lo.z() + hi.x() + hi.y() + hi.z())) {
    Refuse("Overlap test");
    return;
  }
  SyncAll();
  // The probe is not added to the world. It borrows the shape, which the parameter owns until the
  // test is over. Results are appended to `out`, one for each contact point, so a collider may
  // appear several times.
  btCollisionObject probe;
  probe.setCollisionShape(shape.get());
  probe.setWorldTransform(xf);
  ContactCallback cb(mask, ignore, tolerance, &probe, &out);
  cb.triggersToo = triggersToo;
  W().world.contactTest(&probe, cb);
}

// Reduces contact points to colliders, keeping the order in which they were first met.
std::vector<Collider*> Unique(const std::vector<physics_detail::Contact>& cs) {
  std::vector<Collider*> out;
  std::unordered_set<Collider*> seen;
  for (const auto& c : cs)
    if (c.collider && seen.insert(c.collider).second) out.push_back(c.collider);
  return out;
}

constexpr float kOverlapTolerance = 1e-4f;

bool Sweep(std::unique_ptr<btConvexShape> shape, const btTransform& start, Vec3 direction, float maxDistance,
           int mask, const Collider* ignore, bool skipInitial, physics_detail::SweepHit& out) {
  btVector3 lo, hi;
  if (!FiniteXf(start) || !FiniteV(direction)) return Refuse("Sweep");
  shape->getAabb(start, lo, hi);
  if (!std::isfinite(lo.x() + lo.y() + lo.z() + hi.x() + hi.y() + hi.z())) return Refuse("Sweep");
  SyncAll();
  float dl = glm::length(direction);
  // A direction of almost no length cannot be normalised. The negated tests also turn away a NaN
  // distance.
  if (!(dl > 1e-9f) || !(maxDistance > 0.0f)) return false;
  Vec3 dir = direction / dl;
  // Infinite casts are capped to a long but finite sweep.
  float dist = std::isfinite(maxDistance) ? maxDistance : 1e5f;
  btTransform end = start;
  end.setOrigin(start.getOrigin() + Bt(dir * dist));
  SweepCallback cb(mask, ignore, skipInitial, Bt(dir), dist);
  W().world.convexSweepTest(shape.get(), start, end, cb, 0.0f);
  // On a miss `out` is left as the caller passed it.
  if (!cb.found) return false;
  out = cb.best;
  return true;
}

void ClearWorld() {
  World& w = W();
  // The bodies stay with their colliders and in the list; they only leave Bullet's world and are
  // marked so that the next sync builds and adds them again. Resetting the counter below keeps
  // SyncAll from taking its shortcut.
  for (Body* b : w.bodies) {
    if (b->added) w.world.removeCollisionObject(&b->object);
    b->added = false;
    b->synced = false;
    b->shapeDirty = true;
  }
  w.inside.clear();
  w.meshes.clear();
  w.syncedCounter = ~0ull;
}

void Hooks::OnLateFrame() {
  // Colliders are placed first so that triggers are judged by this frame's final positions. The
  // sync inside UpdateTriggers then normally costs one comparison.
  Physics::SyncTransforms();
  Physics::UpdateTriggers();
}

void Hooks::OnSceneChanged() {
  // The old scene's colliders left with their objects; drop anything left over.
  ClearWorld();
  World& w = W();
  for (Body* b : w.bodies) b->shapeDirty = true;
  w.anyDirty = true;
}

}  // namespace

// ---- collider registration ----

namespace physics_detail {

void Add(Collider* c) {
  Physics::Install();
  World& w = W();
  if (Access::body(c)) return;
  Access::body(c) = std::make_unique<Body>();
  Body& b = *Access::body(c);
  b.owner = c;
  c->transform().Watch();
  b.object.setUserPointer(&b);
  b.object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  b.index = w.bodies.size();
  w.bodies.push_back(&b);
  if (c->isTrigger()) w.triggers.push_back(&b);
  w.anyDirty = true;
}

void Remove(Collider* c) {
  if (!Access::body(c)) return;
  World& w = W();
  Body& b = *Access::body(c);
  c->transform().Unwatch();
  if (b.added) w.world.removeCollisionObject(&b.object);
  // Swap-remove from the body list.
  Body* last = w.bodies.back();
  w.bodies[b.index] = last;
  last->index = b.index;
  w.bodies.pop_back();
  std::erase(w.triggers, &b);
  for (auto it = w.inside.begin(); it != w.inside.end();)
    it = (it->first == c || it->second == c) ? w.inside.erase(it) : std::next(it);
  Access::body(c).reset();
}

void MarkShapeDirty(Collider* c) {
  // Nothing to do without a body, since a new one starts out dirty.
  if (!Access::body(c)) return;
  Access::body(c)->shapeDirty = true;
  W().anyDirty = true;
}

void SyncOne(Collider* c) {
  if (Access::body(c)) SyncBody(*Access::body(c));
}

void SyncMoved(Collider* c, uint64_t versionBefore) {
  World& w = W();
  if (!Access::body(c)) return;
  bool current = versionBefore == w.syncedCounter && !w.anyDirty;
  if (c->object().childCount() == 0) {
    SyncBody(*Access::body(c));
  } else if (current) {
    // Only this subtree moved: its colliders are all that need a look (found
    // into a list kept between calls, as this runs every move).
    static std::vector<Collider*> kids;
    c->object().GetComponentsInChildren<Collider>(kids);
    for (Collider* k : kids)
      if (Access::body(k)) SyncBody(*Access::body(k));
    kids.clear();
  } else {
    SyncBody(*Access::body(c));
  }
  if (current) w.syncedCounter = Transform::latestVersion();
}

// Tells whether the collider is registered, which is also true for one whose shape could not be
// built.
bool InWorld(const Collider* c) { return Access::body(c) != nullptr; }

Bounds WorldBounds(const Collider* c) {
  if (!Access::body(c)) return Bounds{c->object().transform().position(), Vec3(0.0f)};
  // Syncs just this body, so asking for one collider's bounds does not bring the whole world up to
  // date.
  SyncBody(*Access::body(c));
  return Access::body(c)->bounds;
}

bool SweepCapsule(Vec3 p1, Vec3 p2, float radius, Vec3 dir, float distance, int mask, const Collider* ignore,
                  bool skipInitial, SweepHit& out) {
  btTransform xf;
  auto shape = CapsuleBetween(p1, p2, radius, xf);
  return Sweep(std::move(shape), xf, dir, distance, mask, ignore, skipInitial, out);
}

void CapsuleContacts(Vec3 p1, Vec3 p2, float radius, int mask, const Collider* ignore, float tolerance,
                     std::vector<Contact>& out) {
  btTransform xf;
  auto shape = CapsuleBetween(p1, p2, radius, xf);
  Contacts(std::move(shape), xf, mask, ignore, tolerance, out);
}

}  // namespace physics_detail

void Collider::SetTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  if (body_) {
    World& w = W();
    // Erasing before adding keeps the list free of duplicates. The body stays in Bullet's world,
    // since queries read the flag when they run. Pairs recorded under the old role are dropped, so
    // overlaps are judged afresh.
    std::erase(w.triggers, body_.get());
    if (trigger) w.triggers.push_back(body_.get());
    for (auto it = w.inside.begin(); it != w.inside.end();)
      it = (it->first == this || it->second == this) ? w.inside.erase(it) : std::next(it);
  }
}

// Defined here, where Body is a complete type, because the unique_ptr member needs that to destroy
// it.
Collider::Collider() = default;

Collider::~Collider() {
  // The derived part is already gone at this point, so Remove must use `c` only as an address and
  // to reach its body, with no virtual call or cast.
  if (body_) physics_detail::Remove(this);
}

// ---- queries ----

SceneObject* RaycastHit::object() const { return collider ? &collider->object() : nullptr; }

void Physics::Install() {
  World& w = W();
  if (w.installed) return;
  w.installed = true;
  Engine::AddHooks(&w.hooks, FrameOrder::Physics);
}

void Physics::Shutdown() {
  World& w = W();
  if (!w.installed) return;
  Engine::RemoveHooks(&w.hooks);
  w.installed = false;
  ClearWorld();
}

static bool RayImpl(Vec3 origin, Vec3 direction, float maxDistance, int mask, RaycastHit* hit,
                    std::vector<RaycastHit>* all) {
  // Serves all ray queries: `hit` receives the nearest result and may be null when only yes or no
  // is wanted, while a non-null `all` switches to collecting every hit.
  if (!FiniteV(origin) || !FiniteV(direction)) return Refuse("Raycast");
  SyncAll();
  float dl = glm::length(direction);
  if (!(dl > 1e-9f) || !(maxDistance > 0.0f)) return false;
  Vec3 dir = direction / dl;
  float dist = std::isfinite(maxDistance) ? maxDistance : 1e5f;
  RayVisitor v(origin, dir, dist, mask, all != nullptr);
  v.out = all;
  // Goes to the broadphase directly so that RayVisitor can do the exact tests itself. SyncAll must
  // have run first, or the tree would hold old boxes.
  W().broadphase.rayTest(v.from, v.to, v);
  if (all) {
    std::sort(all->begin(), all->end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return !all->empty();
  }
  if (!v.found) return false;
  // Written only on success, so a caller's `hit` is unchanged after a miss.
  if (hit) *hit = v.best;
  return true;
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask) {
  return RayImpl(origin, direction, maxDistance, layerMask, &hit, nullptr);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask) {
  return RayImpl(origin, direction, maxDistance, layerMask, nullptr, nullptr);
}

std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, int layerMask) {
  std::vector<RaycastHit> out;
  RayImpl(origin, direction, maxDistance, layerMask, nullptr, &out);
  return out;
}

bool Physics::Linecast(Vec3 from, Vec3 to, RaycastHit& hit, int layerMask) {
  Vec3 d = to - from;
  float len = glm::length(d);
  if (len <= 0.0f) return false;
  // `d` is passed at full length and normalised in RayImpl, with `len` as the limit: from (0, 0,
  // 0) to (0, 0, 4) the limit is 4 and hit distances are in metres. A NaN length gets past the
  // test above and is refused there.
  return RayImpl(from, d, len, layerMask, &hit, nullptr);
}

bool Physics::Linecast(Vec3 from, Vec3 to, int layerMask) {
  RaycastHit h;
  return Linecast(from, to, h, layerMask);
}

static void ToHit(const physics_detail::SweepHit& s, RaycastHit& hit) {
  hit.point = s.point;
  hit.normal = s.normal;
  hit.distance = s.distance;
  hit.collider = s.collider;
}

bool Physics::SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance,
                         int layerMask) {
  if (!std::isfinite(radius)) return Refuse("SphereCast");
  // A sphere of no size is a ray. NaN and infinity were refused before, so only zero and negative
  // radii come here.
  if (!(radius > 0.0f)) return Raycast(origin, direction, hit, maxDistance, layerMask);
  btTransform xf;
  xf.setIdentity();
  xf.setOrigin(Bt(origin));
  physics_detail::SweepHit s;
  if (!Sweep(std::make_unique<btSphereShape>(radius), xf, direction, maxDistance, layerMask, nullptr, true, s))
    return false;
  ToHit(s, hit);
  return true;
}

bool Physics::CapsuleCast(Vec3 p1, Vec3 p2, float radius, Vec3 direction, RaycastHit& hit, float maxDistance,
                          int layerMask) {
  if (!(radius > 0.0f)) return false;
  physics_detail::SweepHit s;
  if (!physics_detail::SweepCapsule(p1, p2, radius, direction, maxDistance, layerMask, nullptr, true, s))
    return false;
  ToHit(s, hit);
  return true;
}

bool Physics::CheckCapsule(Vec3 p1, Vec3 p2, float radius, int layerMask) {
  return !OverlapCapsule(p1, p2, radius, layerMask).empty();
}

bool Physics::CheckSphere(Vec3 center, float radius, int layerMask) {
  return !OverlapSphere(center, radius, layerMask).empty();
}

std::vector<Collider*> Physics::OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation, int layerMask) {
  // Negative half extents are read by their size, and flat sides get the same small thickness that
  // BuildShape gives to box colliders.
  btVector3 he(std::max(std::fabs(halfExtents.x), 1e-4f), std::max(std::fabs(halfExtents.y), 1e-4f),
               std::max(std::fabs(halfExtents.z), 1e-4f));
  auto box = std::make_unique<btBoxShape>(he);
  float margin = std::min(0.01f, 0.5f * std::min({he.x(), he.y(), he.z()}));
  box->setMargin(margin);
  box->setImplicitShapeDimensions(he - btVector3(margin, margin, margin));
  btTransform xf(Bt(glm::normalize(rotation)), Bt(center));
  std::vector<physics_detail::Contact> cs;
  Contacts(std::move(box), xf, layerMask, nullptr, kOverlapTolerance, cs);
  return Unique(cs);
}

std::vector<Collider*> Physics::OverlapCapsule(Vec3 p1, Vec3 p2, float radius, int layerMask) {
  if (!(radius > 0.0f)) return {};
  std::vector<physics_detail::Contact> cs;
  physics_detail::CapsuleContacts(p1, p2, radius, layerMask, nullptr, kOverlapTolerance, cs);
  return Unique(cs);
}

std::vector<Collider*> Physics::OverlapSphere(Vec3 center, float radius, int layerMask) {
  if (!(radius > 0.0f)) return {};
  btTransform xf;
  xf.setIdentity();
  xf.setOrigin(Bt(center));
  std::vector<physics_detail::Contact> cs;
  Contacts(std::make_unique<btSphereShape>(radius), xf, layerMask, nullptr, kOverlapTolerance, cs);
  return Unique(cs);
}

void Physics::SyncTransforms() { SyncAll(); }

int Physics::colliderCount() { return static_cast<int>(W().bodies.size()); }

namespace {
void UpdateTriggersWith(World::TriggerLists& lists) {
  World& w = W();
  SyncAll();
  auto& now = lists.now;
  auto& entered = lists.entered;
  now.clear();
  entered.clear();
  // Copy: a trigger's body may go while we look.
  std::vector<Body*>& triggers = lists.triggers;
  triggers.assign(w.triggers.begin(), w.triggers.end());
  for (Body* tb : triggers) {
    if (!tb->added) continue;
    std::vector<physics_detail::Contact>& cs = lists.contacts;
    cs.clear();
    ContactCallback cb(kAllLayers, tb->owner, kOverlapTolerance, &tb->object, &cs);
    w.world.contactTest(&tb->object, cb);
    // The colliders touched, each once, in the order first touched.
    std::vector<Collider*>& unique = lists.unique;
    unique.clear();
    for (const auto& c : cs)
      if (c.collider && std::find(unique.begin(), unique.end(), c.collider) == unique.end())
        unique.push_back(c.collider);
    for (Collider* other : unique) {
      if (&other->object() == &tb->owner->object()) continue;  // its own object's colliders
      Body* ob = Access::body(other).get();
      // Entries come from controllers and from colliders that move (or a moving
      // trigger); two things that never moved do not report each other.
      bool counts = dynamic_cast<CharacterController*>(other) || (ob && ob->moved) || tb->moved;
      if (!counts) continue;
      auto key = std::make_pair(tb->owner, other);
      now.push_back(key);
      if (!std::binary_search(w.inside.begin(), w.inside.end(), key)) entered.emplace_back(tb->owner, other);
    }
  }
  triggers.clear();
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  w.inside.swap(now);
  for (auto& [trig, other] : entered) {
    Collider* t = trig.get();
    Collider* o = other.get();
    if (!t || !o || !t->isActiveAndEnabled()) continue;
    // Copy the component list: a hook may add components.
    std::vector<Component*>& comps = lists.comps;
    comps.clear();
    for (const auto& c : t->object().components()) comps.push_back(c.get());
    Ref<Collider> keep(o);
    for (Component* c : comps) {
      if (!keep) break;
      if (!c->isActiveAndEnabled() || c->destroyRequested()) continue;
      Scene::Guard(c, "OnTriggerEntered", [&] { c->OnTriggerEntered(*keep.get()); });
    }
  }
  entered.clear();  // no life tokens held past the update
  lists.comps.clear();
}
}  // namespace

void Physics::UpdateTriggers() {
  NestedScratch<World::TriggerLists>::Lease lease(W().triggerLists);
  UpdateTriggersWith(*lease);
}

}  // namespace eng
