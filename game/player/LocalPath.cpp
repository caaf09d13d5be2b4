#include "game/player/LocalPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>

#include "engine/physics/physics.h"

namespace tavro {

using eng::Vec3;

namespace {

using eng::kUp;
constexpr int kWindow = 5;  // cells either side of a blocked goal searched for a substitute

enum class CellState : uint8_t { Untested, Clear, Blocked };

// The per-call search grid.
struct Grid {
  float minX = 0.0f, minZ = 0.0f, y = 0.0f;
  int nx = 0, nz = 0;
  float radius = 0.0f, height = 0.0f;
  std::vector<CellState> state;
  std::vector<float> g;
  std::vector<int> parent;
  std::vector<uint8_t> closed;
  std::vector<uint8_t> open;

  int Index(int i, int k) const { return k * nx + i; }
  bool Inside(int i, int k) const { return i >= 0 && k >= 0 && i < nx && k < nz; }
  Vec3 Point(int i, int k) const { return Vec3(minX + LocalPath::Cell * i, y, minZ + LocalPath::Cell * k); }

  // The cell of p: nearest cell centre (halves to even), clamped into the grid.
  void CellOf(Vec3 p, int& i, int& k) const {
    i = std::clamp(static_cast<int>(std::nearbyint((p.x - minX) * 4.0f)), 0, nx - 1);
    k = std::clamp(static_cast<int>(std::nearbyint((p.z - minZ) * 4.0f)), 0, nz - 1);
  }

  // Tested on first use, remembered after.
  bool Blocked(int i, int k) {
    CellState& s = state[Index(i, k)];
    if (s == CellState::Untested)
      s = LocalPath::Clear(Point(i, k), radius, height) ? CellState::Clear : CellState::Blocked;
    return s == CellState::Blocked;
  }
};

int Side(float from, float to) {
  const float n = std::ceil((std::fabs(to - from) + 2.0f * LocalPath::Margin) / LocalPath::Cell) + 1.0f;
  return static_cast<int>(std::min(n, static_cast<float>(LocalPath::MaxSide)));
}

float SqrDistance(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The two capsule centres of the capsule standing at `feet`.
void Capsule(Vec3 feet, float r, float h, Vec3& p1, Vec3& p2) {
  p1 = feet + kUp * (r + LocalPath::StepIgnore);
  p2 = feet + kUp * (h - r);
}

}  // namespace

bool LocalPath::Clear(Vec3 feet, float r, float h) {
  Vec3 p1, p2;
  Capsule(feet, r, h, p1, p2);
  return !eng::Physics::CheckCapsule(p1, p2, 1.08f * r, Mask);
}

bool LocalPath::Walkable(Vec3 a, Vec3 b, float r, float h) {
  Vec3 d = b - a;
  d.y = 0.0f;
  const float dist = eng::Length(d);
  if (dist < 0.001f) return true;
  Vec3 p1, p2;
  Capsule(a, r, h, p1, p2);
  eng::RaycastHit hit;
  return !eng::Physics::CapsuleCast(p1, p2, 1.08f * r, d / dist, hit, dist, Mask);
}

bool LocalPath::LineClear(Vec3 a, Vec3 b) { return !eng::Physics::Linecast(a, b, tavro::Mask::World); }

std::optional<std::vector<Vec3>> LocalPath::Find(Vec3 from, Vec3 to, float radius, float height, bool& reachedGoal) {
  reachedGoal = false;
  Grid grid;
  grid.minX = std::min(from.x, to.x) - Margin;
  grid.minZ = std::min(from.z, to.z) - Margin;
  grid.y = std::max(from.y, to.y);
  grid.nx = Side(from.x, to.x);
  grid.nz = Side(from.z, to.z);
  grid.radius = radius;
  grid.height = height;
  const size_t cells = static_cast<size_t>(grid.nx) * static_cast<size_t>(grid.nz);
  grid.state.assign(cells, CellState::Untested);

  int si, sk, gi, gk;
  grid.CellOf(from, si, sk);
  grid.CellOf(to, gi, gk);
  grid.state[grid.Index(si, sk)] = CellState::Clear;  // a start inside an obstacle still works

  // A blocked goal gives way to the cheapest clear cell near it, slightly
  // preferring cells towards the start.
  if (!grid.Blocked(gi, gk)) {
    reachedGoal = true;
  } else {
    int bestI = -1, bestK = -1;
    float best = std::numeric_limits<float>::max();
    for (int i = std::max(gi - kWindow, 0); i <= std::min(gi + kWindow, grid.nx - 1); ++i) {
      for (int k = std::max(gk - kWindow, 0); k <= std::min(gk + kWindow, grid.nz - 1); ++k) {
        if (grid.Blocked(i, k)) continue;
        const Vec3 p = grid.Point(i, k);
        const float cost = SqrDistance(p, to) + 0.05f * SqrDistance(p, from);
        if (cost < best) {
          best = cost;
          bestI = i;
          bestK = k;
        }
      }
    }
    if (bestI < 0) return std::nullopt;
    gi = bestI;
    gk = bestK;
  }

  // A*. The open list is ordered by g + H, ties going to the entry that joined
  // it first; an entry improved while open keeps its place in that order (its
  // stale copies in the queue are skipped).
  grid.g.assign(cells, std::numeric_limits<float>::max());
  grid.parent.assign(cells, -1);
  grid.closed.assign(cells, 0);
  grid.open.assign(cells, 0);
  std::vector<uint32_t> joined(cells, 0);
  struct Entry {
    float f;
    uint32_t order;
    int cell;
  };
  auto later = [](const Entry& a, const Entry& b) { return a.f > b.f || (a.f == b.f && a.order > b.order); };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> open(later);
  auto h = [&](int i, int k) {
    const float di = static_cast<float>(i - gi), dk = static_cast<float>(k - gk);
    return std::sqrt(di * di + dk * dk);
  };
  uint32_t order = 0;
  const int start = grid.Index(si, sk), goal = grid.Index(gi, gk);
  grid.g[start] = 0.0f;
  grid.open[start] = 1;
  open.push({h(si, sk), order++, start});

  bool found = false;
  while (!open.empty()) {
    const Entry e = open.top();
    open.pop();
    if (!grid.open[e.cell] || e.f != grid.g[e.cell] + h(e.cell % grid.nx, e.cell / grid.nx)) continue;  // stale
    grid.open[e.cell] = 0;
    if (e.cell == goal) {
      found = true;
      break;
    }
    grid.closed[e.cell] = 1;
    const int ci = e.cell % grid.nx, ck = e.cell / grid.nx;
    for (int di = -1; di <= 1; ++di) {
      for (int dk = -1; dk <= 1; ++dk) {
        if (di == 0 && dk == 0) continue;
        const int ni = ci + di, nk = ck + dk;
        if (!grid.Inside(ni, nk)) continue;
        const int n = grid.Index(ni, nk);
        if (grid.closed[n] || grid.Blocked(ni, nk)) continue;
        const bool diagonal = di != 0 && dk != 0;
        if (diagonal && (grid.Blocked(ci + di, ck) || grid.Blocked(ci, ck + dk))) continue;  // no corner cutting
        const float g = grid.g[e.cell] + (diagonal ? 1.414f : 1.0f);
        if (g < grid.g[n]) {
          grid.g[n] = g;
          grid.parent[n] = e.cell;
          if (!grid.open[n]) {
            grid.open[n] = 1;
            joined[n] = order++;
          }
          open.push({g + h(ni, nk), joined[n], n});
        }
      }
    }
  }
  if (!found) return std::nullopt;

  // The cells of the route in walking order, start left out.
  std::vector<int> route;
  for (int c = goal; c != start; c = grid.parent[c]) route.push_back(c);
  std::reverse(route.begin(), route.end());

  // Pull the string: keep a cell only where the capsule cannot go straight on
  // from the last kept point to the next cell. A sweep that starts inside an
  // obstacle does not see it, so a start pressed into furniture keeps its
  // first cell: the player steps out before any straight leg is trusted.
  std::vector<Vec3> points;
  Vec3 anchor = from;
  const bool startFree = Clear(from, radius, height);
  for (size_t j = 0; j < route.size(); ++j) {
    const Vec3 here = grid.Point(route[j] % grid.nx, route[j] / grid.nx);
    const bool last = j + 1 == route.size();
    const bool keep = last || (j == 0 && !startFree) ||
                      !Walkable(anchor, grid.Point(route[j + 1] % grid.nx, route[j + 1] / grid.nx), radius, height);
    if (keep) {
      points.push_back(here);
      anchor = here;
    }
  }
  if (reachedGoal && !points.empty()) points.back() = Vec3(to.x, grid.y, to.z);
  return points;
}

}  // namespace tavro
