#include "game/player/LocalPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/physics/physics.h"
#include "game/kit/GridSearch.h"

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

  // A* (kit/GridSearch.h): the grid's cells are its nodes.
  const int start = grid.Index(si, sk), goal = grid.Index(gi, gk);
  auto h = [&](int cell) {
    const float di = static_cast<float>(cell % grid.nx - gi), dk = static_cast<float>(cell / grid.nx - gk);
    return std::sqrt(di * di + dk * dk);
  };
  auto isGoal = [&](int cell) { return cell == goal; };
  auto expand = [&](int cell, auto&& relax) {
    auto open = [&](int i, int k) { return grid.Inside(i, k) && !grid.Blocked(i, k); };
    ForEachNeighbour(cell % grid.nx, cell / grid.nx, NeighbourOrder::XThenZ, open,
                     [&](int i, int k, bool diagonal) { relax(grid.Index(i, k), diagonal ? 1.414f : 1.0f); });
  };
  GridSearch search;
  const bool found = search.Run(start, h, isGoal, expand).has_value();
  if (!found) return std::nullopt;

  // The cells of the route in walking order, start left out.
  std::vector<int> route;
  for (int c = goal; c != start; c = search.parent(c)) route.push_back(c);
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
