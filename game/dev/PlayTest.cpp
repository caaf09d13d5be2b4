#include "game/dev/PlayTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "engine/ui/text.h"
#include "game/dev/DevRun.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/kit/GridSearch.h"
#include "game/kit/Layers.h"
#include "game/kit/VectorText.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/play/Ladder.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/LocalPath.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/travel/SceneLink.h"

namespace tavro::PlayTest {

namespace {

using eng::Input;
using eng::Vec2;
using eng::Vec3;

// ---- the long-range route ----

struct RouteRules {
  static constexpr float RayAbove = 0.6f;     // the floor ray starts this far above the previous cell's floor, m
  static constexpr float StepUp = 0.42f;      // highest rise from one cell to the next, m
  static constexpr float StepDown = 1.0f;     // deepest drop from one cell to the next, m
  static constexpr float Lift = 0.5f;         // what is lower than this above a cell's floor does not block it, m
  static constexpr float LinkMargin = 2.0f;   // cells this near a scene link's volume are avoided, m
  static constexpr float ReachSlack = 0.25f;  // a goal cell lies this far inside the spot's reach, m
  static constexpr float MaxRise = 1.3f;      // height difference from a goal cell to the spot, m
  static constexpr float FineWindow = 30.0f;  // the fine grid covers start and spot and this much round them, m
};

// The two grids: a coarse one with a roomy capsule across the whole scene,
// and where that finds no way, a fine one with the player's own girth round
// start and goal (a 1 m stair, a gap between stalls).
struct GridKind {
  float cell;       // m
  float girth;      // the capsule tested is this much wider than the player's
  int maxExpanded;  // search budget, cells
  bool level;       // cells beside low furniture are blocked too (roomy, for the coarse grid)
};
constexpr GridKind kCoarse{.cell = 0.5f, .girth = 1.35f, .maxExpanded = 600000, .level = true};
constexpr GridKind kFine{.cell = 0.2f, .girth = 1.08f, .maxExpanded = 1500000, .level = false};

// An A* search over a square grid covering an area of the scene.
// A cell's floor is found by a ray down from just above the floor of the cell
// the search came from, so a route keeps to the level it started on (a
// rooftop is not mistaken for the lane under it) and rises only by steps.
class RoutePlanner {
public:
  RoutePlanner(DevRun::Area area, GridKind kind, float radius, float height)
      : area_(area), kind_(kind), radius_(radius), height_(height) {
    nx_ = static_cast<int>((area.maxX - area.minX) / kind.cell) + 1;
    nz_ = static_cast<int>((area.maxZ - area.minZ) / kind.cell) + 1;
    for (SceneLink* link : eng::SceneManager::Current().FindObjectsOfType<SceneLink>()) {
      auto* box = link->object().GetComponent<eng::BoxCollider>();
      const Vec3 c = link->transform().position() + (box ? box->center() : Vec3(0.0f));
      const Vec3 half = (box ? box->size() : Vec3(3.0f)) / 2.0f + Vec3(RouteRules::LinkMargin);
      links_.push_back({c - half, c + half});
    }
  }

  // Cell centres (on their floors) from `from` to a walkable cell within
  // `reach` less the slack of `spot` horizontally and near its height, not
  // one that `avoid` refuses; none (and why) when there is no such route.
  std::optional<std::vector<Vec3>> Find(Vec3 from, Vec3 spot, float reach, const std::function<bool(Vec3)>& avoid,
                                        std::string& why) {
    const size_t n = static_cast<size_t>(nx_) * static_cast<size_t>(nz_);
    nodes_.clear();
    head_.assign(n, -1);
    state_.assign(n, kUntested);
    testedFrom_.assign(n, 0.0f);
    floorOf_.assign(n, 0.0f);
    const int startCell = Index(from);
    if (startCell < 0) {
      why = "the player is outside the map";
      return std::nullopt;
    }
    const float goalReach = std::max(0.3f, reach - RouteRules::ReachSlack);
    auto h = [&](int cell) {
      const Vec3 p = Centre(cell, 0.0f);
      return std::max(0.0f, std::hypot(p.x - spot.x, p.z - spot.z) - goalReach);
    };
    const int start = NodeAt(startCell, from.y);
    bool nearAny = false;
    // A* (kit/GridSearch.h) over the nodes: a cell on each level it is reached on.
    auto goal = [&](int k) {
      const Vec3 p = Centre(nodes_[k].cell, nodes_[k].y);
      if (std::hypot(p.x - spot.x, p.z - spot.z) > goalReach) return false;
      nearAny = true;
      return std::fabs(p.y - spot.y) <= RouteRules::MaxRise && !avoid(p);
    };
    auto expand = [&](int k, auto&& relax) {
      const Node node = nodes_[k];
      ForEachNeighbour(
          node.cell % nx_, node.cell / nx_, NeighbourOrder::ZThenX, [&](int x, int z) { return Open(Neighbour(x, z), node.y); },
          [&](int x, int z, bool diagonal) {
            const int j = Neighbour(x, z);
            float floor = 0.0f;
            Open(j, node.y, floor);  // known by now: its floor
            relax(NodeAt(j, floor), (diagonal ? 1.41421356f : 1.0f) * kind_.cell);
          });
    };
    GridSearch search;
    const GridSearch::Settings settings{
        .budget = static_cast<size_t>(kind_.maxExpanded), .reopen = true, .lowerNodeFirst = true};
    if (auto end = search.Run(start, [&](int k) { return h(nodes_[k].cell); }, goal, expand, settings))
      return Trace(search, *end);
    const size_t expanded = search.expanded();
    why = expanded >= static_cast<size_t>(kind_.maxExpanded) ? "the route search ran out of its budget"
          : nearAny                          ? "no free floor within its reach at its height"
                                             : "no walkable way to it from the rest of the scene (walled in)";
    return std::nullopt;
  }

private:
  static constexpr uint8_t kUntested = 0, kOpen = 1, kBlocked = 2;

  int Index(Vec3 p) const {
    return Neighbour(static_cast<int>(std::floor((p.x - area_.minX) / kind_.cell)),
                     static_cast<int>(std::floor((p.z - area_.minZ) / kind_.cell)));
  }
  int Neighbour(int cx, int cz) const { return cx < 0 || cz < 0 || cx >= nx_ || cz >= nz_ ? -1 : cz * nx_ + cx; }
  Vec3 Centre(int i, float y) const {
    return Vec3(area_.minX + (static_cast<float>(i % nx_) + 0.5f) * kind_.cell, y,
                area_.minZ + (static_cast<float>(i / nx_) + 0.5f) * kind_.cell);
  }

  // Tests cell j coming from a floor at `fromY`: its floor (into `floor`),
  // the step to it, the scene links and the capsule standing there. The
  // answer is kept for that height: a stair's cell tested from the ground
  // beside the stair is tested again when the search comes up the steps.
  bool Open(int j, float fromY, float& floor) {
    if (j < 0) return false;
    if (state_[j] != kUntested && std::fabs(testedFrom_[j] - fromY) < 0.2f) {
      floor = floorOf_[j];
      return state_[j] == kOpen;
    }
    const Vec3 c = Centre(j, fromY);
    floor = PlayerController::FloorAt(c, RouteRules::RayAbove, -1e9f);
    bool ok = floor > fromY - RouteRules::StepDown && floor < fromY + RouteRules::StepUp;
    const Vec3 feet(c.x, floor, c.z);
    for (const auto& [lo, hi] : links_)
      if (feet.x > lo.x && feet.x < hi.x && feet.z > lo.z && feet.z < hi.z) ok = false;
    if (ok) ok = Clear(feet) && (!kind_.level || Level(feet));
    state_[j] = ok ? kOpen : kBlocked;
    testedFrom_[j] = fromY;
    floorOf_[j] = floor;
    return ok;
  }
  // The capsule standing at `feet` overlaps nothing solid above the lowest
  // RouteRules::Lift metres: up a stair the next two steps do not block it.
  bool Clear(Vec3 feet) const {
    const float r = radius_ * kind_.girth;
    const Vec3 low = feet + Vec3(0.0f, RouteRules::Lift + r, 0.0f);
    const Vec3 high = feet + Vec3(0.0f, std::max(RouteRules::Lift + r, height_ - r), 0.0f);
    return !eng::Physics::CheckCapsule(low, high, r, Mask::Solid);
  }
  // Nothing under the capsule's lift stands higher than a stair's two steps
  // round the feet: furniture that the lifted capsule clears (a charpai, a
  // platform) still blocks the cells beside it.
  bool Level(Vec3 feet) const {
    const float r = radius_ * kind_.girth;
    for (int k = 0; k < 8; ++k) {
      const float a = static_cast<float>(k) * 0.785398f;
      const Vec3 p = feet + Vec3(std::cos(a) * r, 0.0f, std::sin(a) * r);
      // Blockers count here, which the floor probe of the player leaves out.
      eng::RaycastHit hit;
      if (eng::Physics::Raycast(p + Vec3(0.0f, RouteRules::RayAbove, 0.0f), Vec3(0.0f, -1.0f, 0.0f), hit,
                                RouteRules::RayAbove - RouteRules::Lift, Mask::Solid))
        return false;
    }
    return true;
  }
  bool Open(int j, float fromY) {
    float floor = 0.0f;
    return Open(j, fromY, floor);
  }

  // The search's node for standing in `cell` on a floor at `y`: a cell has one
  // node for each level it is reached on (the ground under a stair, the step
  // above it).
  int NodeAt(int cell, float y) {
    for (int k = head_[cell]; k >= 0; k = nodes_[k].next)
      if (std::fabs(nodes_[k].y - y) < 0.3f) return k;
    nodes_.push_back(Node{.cell = cell, .y = y, .next = head_[cell]});
    head_[cell] = static_cast<int>(nodes_.size()) - 1;
    return head_[cell];
  }

  std::vector<Vec3> Trace(const GridSearch& search, int k) const {
    std::vector<Vec3> cells;
    for (int at = k; at >= 0; at = search.parent(at)) cells.push_back(Centre(nodes_[at].cell, nodes_[at].y));
    std::reverse(cells.begin(), cells.end());
    return cells;
  }

  DevRun::Area area_;
  GridKind kind_;
  float radius_, height_;
  int nx_ = 0, nz_ = 0;
  std::vector<std::pair<Vec3, Vec3>> links_;
  struct Node {
    int cell = 0;
    float y = 0.0f;     // floor height, m
    int next = -1;      // the cell's next node (another level)
  };
  std::vector<Node> nodes_;
  std::vector<int> head_;                    // each cell's first node
  std::vector<float> testedFrom_, floorOf_;  // the cell test's starting height and the floor it found
  std::vector<uint8_t> state_;
};

// ---- one spot ----

enum class Outcome { Reached, Failed, OutOfReach };

struct SpotResult {
  std::string name;
  Outcome outcome = Outcome::Failed;
  std::string detail;  // the failure, or why it is out of reach
  int32_t moneyBefore = 0, moneyAfter = 0;
  int32_t toppedUp = 0;  // rupees added before the use
  std::vector<std::string> toasts;
  float seconds = 0.0f;  // game time from setting off to the end of the use
};

std::string ToastNow() {
  Hud* hud = Hud::instance.get();
  eng::Text* t = hud ? hud->toast.get() : nullptr;
  return t ? t->text : "";
}

float RadiusOf(PlayerController& p) {
  auto* cc = p.object().GetComponent<eng::CharacterController>();
  return cc ? cc->radius() : 0.3f;
}
float HeightOf(PlayerController& p) {
  auto* cc = p.object().GetComponent<eng::CharacterController>();
  return cc ? cc->height() : 1.7f;
}

class Walker {
public:
  Walker(PlayerController& p, PlayerInteractor& hand, DevRun::Area area)
      : p_(p), hand_(hand), area_(area), coarse_(area, kCoarse, RadiusOf(p), HeightOf(p)) {}

  Vec3 Feet() const { return p_.transform().position(); }

  // A route to where `it` can be offered; none (and why) when there is none.
  // Places near `tried` are not goals.
  std::optional<std::vector<Vec3>> RouteTo(Interactable& it, std::string& why, const std::vector<Vec3>& tried = {}) {
    auto avoid = [&](Vec3 c) {
      for (const Vec3& t : tried)
        if (std::hypot(c.x - t.x, c.z - t.z) < 0.9f) return true;
      return false;
    };
    return Plan(it.transform().position(), it.radius, avoid, why);
  }

  // The coarse grid first, then the fine one round start and goal.
  std::optional<std::vector<Vec3>> Plan(Vec3 goal, float reach, const std::function<bool(Vec3)>& avoid,
                                        std::string& why) {
    const Vec3 from = Feet();
    if (auto route = coarse_.Find(from, goal, reach, avoid, why)) return route;
    const float m = RouteRules::FineWindow;
    const DevRun::Area window{
        std::max(area_.minX, std::min(from.x, goal.x) - m), std::max(area_.minZ, std::min(from.z, goal.z) - m),
        std::min(area_.maxX, std::max(from.x, goal.x) + m), std::min(area_.maxZ, std::max(from.z, goal.z) + m)};
    RoutePlanner fine(window, kFine, RadiusOf(p_), HeightOf(p_));
    return fine.Find(from, goal, reach, avoid, why);
  }

  // Uses `it`: along `route`, the last steps until it is offered, the use
  // input, and the wait for the use to end.
  void Use(Interactable& it, std::vector<Vec3> route, SpotResult& r) {
    const float t0 = eng::Time::time();
    std::vector<Vec3> tried;
    for (int attempt = 0;; ++attempt) {
      if (!Follow(route)) {
        r.detail = "stuck on the way at " + VectorText(Feet());
        break;
      }
      if (LastSteps(it)) {
        PressUse(it, r);
        break;
      }
      // In reach but not offered from here (the line of sight is blocked,
      // say): try another place round it.
      tried.push_back(Feet());
      std::string why;
      std::optional<std::vector<Vec3>> again = attempt < 3 ? RouteTo(it, why, tried) : std::nullopt;
      if (!again) {
        r.detail = "never offered within its reach";
        break;
      }
      route = std::move(*again);
    }
    LetGo();
    r.seconds = eng::Time::time() - t0;
  }

private:
  void Frame() {
    DevRun::Step();
    const std::string t = ToastNow();
    if (!t.empty() && t != lastToast_ && toasts_) toasts_->push_back(t);
    lastToast_ = t;
  }

  void LetGo() {
    Input::SetStick(false, Vec2(0.0f));
    Input::SetKey(eng::Key::LeftShift, false);
  }

  // Steers along the cells, running on long straight stretches; false when
  // the player stopped getting anywhere even after planning again.
  bool Follow(std::vector<Vec3> route) {
    const float r = RadiusOf(p_), h = HeightOf(p_);
    size_t next = 0;
    float lastProgress = eng::Time::time();
    Vec3 progressAt = Feet();
    int replans = 0;
    float length = 0.0f;
    for (size_t k = 1; k < route.size(); ++k) length += glm::length(route[k] - route[k - 1]);
    // Walking pace with room for detours; past it the walk gives up (a player
    // pushed back and forth short of a cell would otherwise walk for ever).
    const float deadline = eng::Time::time() + 20.0f + 2.0f * length / p_.settings.walkSpeed;
    auto nearEnd = [&](float within) {
      const Vec3 d = route.back() - Feet();
      return std::hypot(d.x, d.z) < within;
    };
    while (next < route.size()) {
      if (eng::Time::time() > deadline) return nearEnd(1.5f);
      const Vec3 feet = Feet();
      // The furthest of the next cells that lies in a straight, sweepable line.
      if (eng::Time::frameCount() % 4 == 0) {
        for (size_t k = std::min(route.size() - 1, next + 16); k > next; --k)
          if (std::fabs(route[k].y - feet.y) < 0.3f && LocalPath::Walkable(feet + Vec3(0.0f, 0.05f, 0.0f), route[k], r, h)) {
            next = k;
            break;
          }
      }
      const Vec3 target = route[next];
      const float d = std::hypot(target.x - feet.x, target.z - feet.z);
      if (d < (next + 1 == route.size() ? 0.25f : 0.45f)) {
        ++next;
        continue;
      }
      float left = d;
      for (size_t k = next + 1; k < route.size(); ++k)
        left += std::hypot(route[k].x - route[k - 1].x, route[k].z - route[k - 1].z);
      const bool run = d > 5.0f && left > 8.0f;
      Vec2 stick = DevRun::StickFor(p_, target - feet);
      if (!run && left < 1.0f) stick *= std::max(0.35f, left);  // ease into the last cell
      Input::SetStick(false, stick);
      Input::SetKey(eng::Key::LeftShift, run);
      Frame();
      if (glm::length(Feet() - progressAt) > 0.3f) {
        progressAt = Feet();
        lastProgress = eng::Time::time();
      } else if (eng::Time::time() - lastProgress > 3.0f) {
        // Caught on something the grid missed: close enough for the last
        // steps, or plan again from here.
        if (nearEnd(1.0f)) break;
        if (++replans > 3) return false;
        std::string why;
        std::optional<std::vector<Vec3>> again = Plan(route.back(), 0.6f, [](Vec3) { return false; }, why);
        if (!again) return false;
        route = std::move(*again);
        next = 0;
        lastProgress = eng::Time::time();
      }
    }
    LetGo();
    for (int i = 0; i < 10; ++i) Frame();  // come to rest
    return true;
  }

  // Small steps towards the spot until the interactor offers it; false when
  // it is not offered within 5 s.
  bool LastSteps(Interactable& it) {
    const float until = eng::Time::time() + 5.0f;
    while (eng::Time::time() < until) {
      if (hand_.focus.get() == &it) {
        LetGo();
        return true;
      }
      // Just past the stick's dead zone: the player turns to the spot while
      // creeping, and does not lean on what stands in between.
      const Vec3 to = it.transform().position() - Feet();
      const Vec2 dir = DevRun::StickFor(p_, to);
      const float len = glm::length(dir);
      Input::SetStick(false, len > 1e-4f ? dir / len * 0.3f : Vec2(0.0f));
      Frame();
    }
    return false;
  }

  // The use input, then the wait for the use to end; a seat is left by moving
  // after a second on it.
  void PressUse(Interactable& it, SpotResult& r) {
    if (it.cost > GameState::Money) {
      r.toppedUp = it.cost - GameState::Money;
      GameState::Earn(r.toppedUp);
    }
    r.moneyBefore = GameState::Money;
    toasts_ = &r.toasts;
    lastToast_ = ToastNow();  // one still showing from the spot before is not this one's
    eng::Log::Clear();
    Input::SetKey(eng::Key::E, true);
    Frame();
    Input::SetKey(eng::Key::E, false);

    HandPumpStation* pump = it.object().GetComponentInParent<HandPumpStation>();
    Ladder* ladder = it.object().GetComponent<Ladder>();
    auto running = [&] {
      return p_.Busy() || it.occupied || (pump && pump->stage() != HandPumpStation::Stage::Idle) ||
             (ladder && ladder->stage() != Ladder::Stage::Idle);
    };
    bool reached = false;
    const float until = eng::Time::time() + 60.0f;
    int idleFrames = 0;
    while (eng::Time::time() < until && idleFrames < 3) {
      Frame();
      reached = reached || p_.Arrived() || (ladder && ladder->stage() == Ladder::Stage::Warp);
      const bool getUp = p_.CanLeave() && p_.Arrived() && eng::Time::time() > p_.performance->start + 1.0f;
      Input::SetKey(eng::Key::W, getUp);
      idleFrames = running() ? 0 : idleFrames + 1;
    }
    Input::SetKey(eng::Key::W, false);
    for (int i = 0; i < 15; ++i) Frame();  // the closing toast shows
    toasts_ = nullptr;
    r.moneyAfter = GameState::Money;

    std::string cantReach;
    bool otherSpot = false;
    const std::string mine = "[Interact] " + it.object().name() + " anchor ";
    for (const auto& e : eng::Log::Entries()) {
      if (e.text.rfind("[CantReach]", 0) == 0 && cantReach.empty()) cantReach = e.text;
      if (e.text.rfind("[Interact] ", 0) == 0 && e.text.find(" anchor ") != std::string::npos &&
          e.text.rfind(mine, 0) != 0)
        otherSpot = true;
    }
    if (!cantReach.empty()) {
      // "[CantReach] line 538 pos ..." is reported as "[CantReach] 538".
      std::string code = cantReach.substr(std::string("[CantReach] ").size());
      if (code.rfind("line ", 0) == 0) code = code.substr(5);
      const size_t blank = code.find(' ');
      r.detail = "[CantReach] " + code.substr(0, blank) + (blank == std::string::npos ? "" : " (" + code.substr(blank + 1) + ")");
    } else if (otherSpot) {
      r.detail = "another spot was used";
    } else if (running()) {
      r.detail = "the use had not ended after 60 s";
    } else if (!reached) {
      r.detail = "never arrived";
    } else {
      r.outcome = Outcome::Reached;
    }
  }

  PlayerController& p_;
  PlayerInteractor& hand_;
  DevRun::Area area_;
  RoutePlanner coarse_;
  std::vector<std::string>* toasts_ = nullptr;
  std::string lastToast_;
};

std::string SceneName(const std::string& asked) {
  if (asked == "bazaar") return "SirsautBazaar";
  if (asked == "village") return "Kirnauli";
  if (asked == "gallery") return "Gallery";
  return asked;
}

// A spot's object name and where it is: several share a name.
std::string Named(const Interactable& it) {
  const Vec3 p = it.transform().position();
  char at[48];
  std::snprintf(at, sizeof at, " (%.0f, %.0f)", p.x, p.z);
  return it.object().name() + at;
}

// What stands round an out-of-reach spot: the objects whose colliders come
// within 1.5 m of it, by path, the nearest few.
std::string Surroundings(const Interactable& it) {
  const Vec3 at = it.transform().position() + Vec3(0.0f, 0.8f, 0.0f);
  std::vector<std::string> names;
  for (eng::Collider* c : eng::Physics::OverlapSphere(at, 1.5f, Mask::Solid)) {
    if (c->isTrigger()) continue;
    const std::string path = c->attachedObject().Path();
    if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(path);
  }
  std::string text;
  for (size_t i = 0; i < names.size() && i < 4; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > 4) text += " and " + std::to_string(names.size() - 4) + " more";
  return text.empty() ? "nothing solid within 1.5 m" : "near " + text;
}

std::string Rupees(int32_t n) { return "\u20B9" + std::to_string(n); }

void Print(const SpotResult& r) {
  std::string toasts;
  for (const std::string& t : r.toasts) toasts += (toasts.empty() ? "toast \"" : " / \"") + t + "\"";
  const char* what = r.outcome == Outcome::Reached ? "reached" : r.outcome == Outcome::Failed ? "FAILED" : "out of reach";
  const std::string topUp = r.toppedUp ? " (topped up by " + Rupees(r.toppedUp) + ")" : "";
  std::printf("[PlayTest] %-34s %-12s %4s -> %-4s%s %6.1f s  %s%s%s\n", r.name.c_str(), what,
              Rupees(r.moneyBefore).c_str(), Rupees(r.moneyAfter).c_str(), topUp.c_str(),
              static_cast<double>(r.seconds), r.detail.c_str(), r.detail.empty() ? "" : "  ", toasts.c_str());
  std::fflush(stdout);
}

}  // namespace

int Run(const std::string& asked, int maxSpots, std::optional<int32_t> seed) {
  const std::string scene = SceneName(asked);
  if (!eng::SceneManager::Has(scene)) {
    std::printf("[PlayTest] no scene '%s' (SirsautBazaar, Kirnauli, Gallery; or bazaar, village, gallery)\n",
                asked.c_str());
    return 2;
  }
  eng::Log::SetEcho(false);
  const std::optional<int32_t> savedSeed = TavroStreet::SeedOverride;
  TavroStreet::SeedOverride = seed;
  const bool begun = DevRun::Begin(scene, 1);
  TavroStreet::SeedOverride = savedSeed;
  if (!begun) return 2;
  Input::Reset();
  Input::SetKeyboardPresent(true);
  Input::SetGamepad(true);
  for (int i = 0; i < 30; ++i) DevRun::Step();  // the body is scaled and the HUD built
  PlayerController* player = DevRun::Player();
  PlayerInteractor* hand = DevRun::Interactor();
  const std::optional<DevRun::Area> area = DevRun::MapArea();
  if (!player || !hand || !area) {
    std::printf("[PlayTest] %s has no player, interactor or map edge\n", scene.c_str());
    DevRun::End();
    return 2;
  }
  Walker walker(*player, *hand, *area);
  std::vector<eng::Ref<Interactable>> left;
  // Spots with a use of their own (greeting a passer-by) are people, not
  // places to walk to and use.
  for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
    if (!it->onUse) left.emplace_back(it);
  const TavroStreet* builder = eng::SceneManager::Current().FindObjectOfType<TavroStreet>();
  const std::string built = builder ? " seed " + std::to_string(builder->seed) : "";
  std::printf(
      "[PlayTest] %s%s: %zu use points, starting at %s; the wallet is topped up to a spot's price when short\n",
      scene.c_str(), built.c_str(), left.size(), VectorText(walker.Feet()).c_str());
  std::vector<SpotResult> results;
  // Nearest first, but the raised spots (the tank's) after all on the ground
  // and a ladder down last of all; a spot with no route from here is tried
  // again after the player has moved, and is out of reach when no route ever
  // leads to it.
  std::vector<std::pair<eng::Ref<Interactable>, std::string>> noRoute;
  while (!left.empty()) {
    auto key = [&](const eng::Ref<Interactable>& s) {
      if (!s.get()) return 1e9f;
      const bool down = s->object().name().find("LadderDown") != std::string::npos;
      const bool raised = s->transform().position().y > 3.0f;
      return (down ? 1e6f : 0.0f) + (raised ? 1e5f : 0.0f) + glm::length(s->transform().position() - walker.Feet());
    };
    std::sort(left.begin(), left.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    bool used = false;
    for (size_t k = 0; k < left.size() && !used; ++k) {
      Interactable* it = left[k].get();
      if (!it) continue;
      std::string why;
      std::optional<std::vector<Vec3>> route = walker.RouteTo(*it, why);
      if (!route) {
        auto known = std::find_if(noRoute.begin(), noRoute.end(), [&](auto& e) { return e.first.get() == it; });
        if (known == noRoute.end()) noRoute.emplace_back(eng::Ref<Interactable>(it), why);
        continue;
      }
      SpotResult r;
      r.name = Named(*it);
      r.moneyBefore = r.moneyAfter = GameState::Money;
      walker.Use(*it, std::move(*route), r);
      Print(r);
      results.push_back(r);
      left.erase(left.begin() + static_cast<long>(k));
      std::erase_if(noRoute, [&](auto& e) { return e.first.get() == it; });
      used = true;
    }
    if (!used) break;  // nothing left has a route from here
    if (maxSpots > 0 && static_cast<int>(results.size()) >= maxSpots) {
      std::printf("[PlayTest] stopping after %d spots (--spots); %zu not visited\n", maxSpots, left.size());
      left.clear();
      noRoute.clear();
    }
  }
  for (auto& [spot, why] : noRoute) {
    if (!spot.get()) continue;
    SpotResult r;
    r.name = Named(*spot);
    r.outcome = Outcome::OutOfReach;
    r.detail = why + ", at " + VectorText(spot->transform().position()) + "; " + Surroundings(*spot);
    r.moneyBefore = r.moneyAfter = GameState::Money;
    Print(r);
    results.push_back(r);
  }

  int reached = 0, failed = 0, out = 0;
  int32_t added = 0;
  for (const SpotResult& r : results) {
    reached += r.outcome == Outcome::Reached;
    failed += r.outcome == Outcome::Failed;
    out += r.outcome == Outcome::OutOfReach;
    added += r.toppedUp;
  }
  std::printf("[PlayTest] %s: %zu spots, %d reached, %d failed, %d out of reach; %s added to the wallet; %.0f s of play; %s\n",
              scene.c_str(), results.size(), reached, failed, out, Rupees(added).c_str(),
              static_cast<double>(eng::Time::time()), failed ? "FAIL" : "PASS");
  DevRun::End();
  Input::Reset();
  return failed ? 1 : 0;
}

}  // namespace tavro::PlayTest
