#pragma once
// A* over a square grid of cells with eight neighbours and no corner
// cutting, shared by the player's local path finder and the play-through's
// route planner. The caller owns the grid: what a node is (a cell, or a cell
// on one of its levels), which cells are open, what a step costs, the
// estimate and the goal; the search keeps the open list and the best route.
//
// The open list is ordered by g + estimate, ties going to the node that
// joined it first (a node improved while open keeps its place in that
// order) or to the lower node number; stale copies in the list are skipped.
// Nodes are numbered from 0 and may be made while searching.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <queue>
#include <vector>

namespace tavro {

// The order neighbours are visited in: x outer and z inner, or z outer and
// x inner, each from -1 to 1 (it decides between routes of equal length).
enum class NeighbourOrder { XThenZ, ZThenX };

// Calls `step(ni, nk, diagonal)` for each of the eight neighbours of cell
// (ci, ck) that `open(i, k)` accepts; a diagonal one only when both cells
// beside the diagonal are open too.
template <class Open, class Step>
void ForEachNeighbour(int ci, int ck, NeighbourOrder order, Open&& open, Step&& step) {
  for (int outer = -1; outer <= 1; ++outer)
    for (int inner = -1; inner <= 1; ++inner) {
      const int di = order == NeighbourOrder::XThenZ ? outer : inner;
      const int dk = order == NeighbourOrder::XThenZ ? inner : outer;
      if (di == 0 && dk == 0) continue;
      if (!open(ci + di, ck + dk)) continue;
      const bool diagonal = di != 0 && dk != 0;
      if (diagonal && (!open(ci + di, ck) || !open(ci, ck + dk))) continue;
      step(ci + di, ck + dk, diagonal);
    }
}

// How a GridSearch runs (outside the class: the browser build's compiler
// cannot take a nested struct's member defaults as a default argument of the
// class's own functions).
struct GridSearchSettings {
  size_t budget = std::numeric_limits<size_t>::max();  // most expansions before giving up
  bool reopen = false;  // a node already expanded is opened again when a shorter way to it turns up
  bool lowerNodeFirst = false;  // equal estimates: the lower node number first, not the first opened
};

class GridSearch {
public:
  static constexpr float kUnreached = std::numeric_limits<float>::max();

  using Settings = GridSearchSettings;

  // Searches from `start`. `estimate(node)` is the heuristic, `goal(node)`
  // accepts an end, `expand(node, relax)` calls relax(neighbour, stepCost)
  // for each way on. Returns the goal node reached, or none.
  template <class Estimate, class Goal, class Expand>
  std::optional<int> Run(int start, Estimate&& estimate, Goal&& goal, Expand&& expand, Settings settings = {}) {
    g_.clear();
    parent_.clear();
    state_.clear();
    joined_.clear();
    expanded_ = 0;
    Grow(start);
    uint32_t order = 0;
    std::priority_queue<Entry, std::vector<Entry>, Later> open(Later{settings.lowerNodeFirst});
    g_[start] = 0.0f;
    state_[start] = kOpen;
    joined_[start] = order++;
    open.push({estimate(start), joined_[start], start, 0.0f});
    while (!open.empty() && expanded_ < settings.budget) {
      const Entry e = open.top();
      open.pop();
      if (state_[e.node] != kOpen || e.g != g_[e.node]) continue;  // stale
      state_[e.node] = kClosed;
      ++expanded_;
      if (goal(e.node)) return e.node;
      expand(e.node, [&](int n, float stepCost) {
        Grow(n);
        if (state_[n] == kClosed && !settings.reopen) return;
        const float g = g_[e.node] + stepCost;
        if (!(g < g_[n])) return;
        g_[n] = g;
        parent_[n] = e.node;
        if (state_[n] != kOpen) {
          state_[n] = kOpen;
          joined_[n] = order++;
        }
        open.push({g + estimate(n), joined_[n], n, g});
      });
    }
    return std::nullopt;
  }

  // The route's length to `node` so far.
  float g(int node) const { return g_[node]; }
  // The node before `node` on its best route (-1 at the start).
  int parent(int node) const { return parent_[node]; }
  // Nodes expanded by the last run.
  size_t expanded() const { return expanded_; }

private:
  static constexpr uint8_t kNew = 0, kOpen = 1, kClosed = 2;
  struct Entry {
    float f;
    uint32_t order;
    int node;
    float g;  // g when pushed: an entry whose node has improved since is stale
  };
  struct Later {
    bool byNode;
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.f != b.f) return a.f > b.f;
      return byNode ? a.node > b.node : a.order > b.order;
    }
  };
  void Grow(int n) {
    const size_t need = static_cast<size_t>(n) + 1;
    if (g_.size() >= need) return;
    g_.resize(need, kUnreached);
    parent_.resize(need, -1);
    state_.resize(need, kNew);
    joined_.resize(need, 0);
  }

  std::vector<float> g_;
  std::vector<int> parent_;
  std::vector<uint8_t> state_;
  std::vector<uint32_t> joined_;
  size_t expanded_ = 0;
};

}  // namespace tavro
