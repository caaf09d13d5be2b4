#include "game/dev/Soak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/heap.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/life/LifeSounds.h"
#include "game/life/StreetLife.h"
#include "game/dev/DevRun.h"
#include "game/hud/GameState.h"
#include "game/kit/Layers.h"
#include "game/kit/VectorText.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/play/Ladder.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/travel/SceneLink.h"

namespace tavro::Soak {

namespace {

using eng::Input;
using eng::Key;
using eng::Vec2;
using eng::Vec3;

const char* const kScenes[] = {"Kirnauli", "SirsautBazaar", "Gallery"};

// Counts scene replacements (every load, by key, link or driver).
struct LoadCounter : eng::FrameHooks {
  int loads = 0;
  void OnSceneChanged() override { ++loads; }
};

// True while a scripted sequence (the pump, a ladder) has the player.
bool SequenceRuns(const eng::Scene& scene) {
  for (HandPumpStation* p : scene.FindObjectsOfType<HandPumpStation>())
    if (p->stage() != HandPumpStation::Stage::Idle) return true;
  for (Ladder* l : scene.FindObjectsOfType<Ladder>())
    if (l->stage() != Ladder::Stage::Idle) return true;
  return false;
}

// The random player. Every choice comes from `rng_`, in frame order.
class Monkey {
public:
  explicit Monkey(uint32_t seed) : rng_(seed) {}

  // Sets this frame's injected input.
  void Frame(PlayerController* player) {
    ReleaseTaps();
    if (eng::Time::time() >= segmentEnd_) NextSegment(player);
    Hold(player);
    Taps();
  }

  // Lets go of everything (also at the start of each scene).
  void LetGo() {
    for (Key k : held_) Input::SetKey(k, false);
    held_.clear();
    if (finger_) Input::TouchUp(1, fingerAt_);
    finger_ = false;
    Input::SetStick(false, Vec2(0.0f));
    Input::SetStick(true, Vec2(0.0f));
    Input::SetTrigger(true, 0.0f);
  }
  void EndSegment() { segmentEnd_ = 0.0f; }

  int linkWalks = 0;  // segments that walked into a scene link
  int spotSeeks = 0;  // segments that headed for a use point

private:
  enum class Kind { Keys, Pad, Touch, Idle, SeekSpot, WalkIntoLink };

  float Uniform() { return static_cast<float>(rng_() >> 8) * (1.0f / 16777216.0f); }
  float Range(float a, float b) { return a + (b - a) * Uniform(); }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(float p) { return Uniform() < p; }

  void Press(Key k) {
    Input::SetKey(k, true);
    taps_.push_back(k);
  }

  void ReleaseTaps() {
    for (Key k : taps_)
      if (std::find(held_.begin(), held_.end(), k) == held_.end()) Input::SetKey(k, false);
    taps_.clear();
    for (eng::PadButton b : padTaps_) Input::SetPadButton(b, false);
    padTaps_.clear();
    if (tapFinger_) Input::TouchUp(2, tapAt_);
    tapFinger_ = false;
  }

  void NextSegment(PlayerController* player) {
    LetGo();
    const float roll = Uniform();
    kind_ = roll < 0.25f   ? Kind::Keys
            : roll < 0.43f ? Kind::Pad
            : roll < 0.60f ? Kind::Touch
            : roll < 0.72f ? Kind::Idle
            : roll < 0.97f ? Kind::SeekSpot
                           : Kind::WalkIntoLink;
    segmentEnd_ = eng::Time::time() + Range(0.4f, 3.5f);
    switch (kind_) {
      case Kind::Keys: {
        const Key moves[] = {Key::W, Key::A, Key::S, Key::D, Key::Up, Key::Left};
        const int n = 1 + Pick(2);
        for (int i = 0; i < n; ++i) held_.push_back(moves[Pick(6)]);
        if (Chance(0.3f)) held_.push_back(Key::LeftShift);
        for (Key k : held_) Input::SetKey(k, true);
        break;
      }
      case Kind::Pad:
        Input::SetGamepad(true);
        stick_ = Vec2(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        Input::SetStick(false, stick_);
        Input::SetStick(true, Vec2(Range(-1.0f, 1.0f), Range(-0.3f, 0.3f)));
        Input::SetTrigger(true, Chance(0.3f) ? 1.0f : 0.0f);
        break;
      case Kind::Touch: {
        const Vec2 screen = Input::screenSize();
        fingerAt_ = Vec2(Range(0.05f, 0.4f) * screen.x, Range(0.1f, 0.6f) * screen.y);
        stick_ = Vec2(Range(-6.0f, 6.0f), Range(-6.0f, 6.0f));
        Input::TouchDown(1, fingerAt_);
        finger_ = true;
        break;
      }
      case Kind::Idle:
        segmentEnd_ = eng::Time::time() + Range(1.0f, 8.0f);
        break;
      case Kind::SeekSpot:
        ++spotSeeks;
        segmentEnd_ = eng::Time::time() + Range(3.0f, 10.0f);
        ChooseSpot(player);
        break;
      case Kind::WalkIntoLink:
        if (player && WarpBeforeLink(*player)) {
          ++linkWalks;
          held_.push_back(Key::LeftShift);
          Input::SetKey(Key::LeftShift, true);
        } else {
          kind_ = Kind::Idle;
        }
        segmentEnd_ = eng::Time::time() + 4.0f;
        break;
    }
  }

  // Puts the player 5 m before one of the scene's links, facing it; not
  // while an action runs (a warp drops it with its completion unrun, which
  // would leave its spot occupied).
  bool WarpBeforeLink(PlayerController& player) {
    if (player.Busy()) return false;
    std::vector<SceneLink*> links = eng::SceneManager::Current().FindObjectsOfType<SceneLink>();
    if (links.empty()) return false;
    const Vec3 at = links[Pick(static_cast<int>(links.size()))]->transform().position();
    linkAt_ = at;
    const std::optional<DevRun::Area> area = DevRun::MapArea();
    // A link lies at an end of the playable area: approach it from inside,
    // along the axis it is furthest out on.
    Vec3 inward(1.0f, 0.0f, 0.0f);
    if (area) inward = Vec3((area->minX + area->maxX) / 2.0f - at.x, 0.0f, (area->minZ + area->maxZ) / 2.0f - at.z);
    inward = std::fabs(inward.x) > std::fabs(inward.z) ? Vec3(std::copysign(1.0f, inward.x), 0.0f, 0.0f)
                                                       : Vec3(0.0f, 0.0f, std::copysign(1.0f, inward.z));
    Vec3 feet = at + inward * 5.0f;
    feet.y = PlayerController::FloorAt(feet, 3.0f, 0.0f) + 0.05f;
    player.Warp(feet, glm::degrees(std::atan2(-inward.x, -inward.z)));
    return true;
  }

  void Hold(PlayerController* player) {
    switch (kind_) {
      case Kind::Pad:
        stick_ += Vec2(Range(-0.05f, 0.05f), Range(-0.05f, 0.05f));
        stick_ = glm::clamp(stick_, Vec2(-1.0f), Vec2(1.0f));
        Input::SetStick(false, stick_);
        break;
      case Kind::Touch:
        fingerAt_ += stick_;
        Input::TouchMove(1, fingerAt_);
        break;
      case Kind::SeekSpot:
        if (player) SeekSpot(*player);
        break;
      case Kind::WalkIntoLink:
        // Towards the link whichever way the camera looks.
        if (player) {
          Input::SetGamepad(true);
          Input::SetStick(false, DevRun::StickFor(*player, linkAt_ - player->transform().position()));
        }
        break;
      default:
        break;
    }
    if (Chance(0.3f)) Input::AddMouseDelta(Vec2(Range(-20.0f, 20.0f), Range(-6.0f, 6.0f)));
    if (Chance(0.01f)) Input::AddMouseScroll(Chance(0.5f) ? 120.0f : -120.0f);
  }

  // Half the seeks go for a paid spot the wallet can pay for, anywhere in the
  // scene (the nearest spot is nearly always a free seat, so a walk alone
  // never bought anything): a far one is reached by putting the player a few
  // metres behind its anchor. The others head for the nearest free spot.
  void ChooseSpot(PlayerController* player) {
    target_ = nullptr;
    // A player in the middle of a use or a scripted sequence is never moved
    // by hand: that would leave the spot taken with nobody at it.
    if (!player || player->Busy() || SequenceRuns(eng::SceneManager::Current())) return;
    std::vector<Interactable*> paid;
    for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
      if (!it->occupied && it->cost > 0 && it->cost <= GameState::Money) paid.push_back(it);
    if (paid.empty() || !Chance(0.5f)) return;
    Interactable* spot = paid[static_cast<size_t>(Pick(static_cast<int>(paid.size())))];
    target_ = spot;
    const Vec3 feet = player->transform().position();
    if (glm::length(spot->transform().position() - feet) < 12.0f || player->Busy()) return;  // (a warp would drop the action)
    const eng::Transform& anchor = spot->AnchorOrSelf()->transform();
    Vec3 back = anchor.forward();
    back.y = 0.0f;
    back = glm::length(back) > 1e-3f ? glm::normalize(back) : Vec3(0.0f, 0.0f, 1.0f);
    Vec3 at = anchor.position() - back * 2.5f;
    at.y = PlayerController::FloorAt(at, 3.0f, anchor.position().y) + 0.05f;
    player->Warp(at, glm::degrees(std::atan2(back.x, back.z)));
  }

  // Heads for the chosen spot (or the nearest free one) and presses E once one
  // is offered.
  void SeekSpot(PlayerController& player) {
    if (player.Busy()) {
      Input::SetStick(false, Vec2(0.0f));
      return;
    }
    PlayerInteractor* hand = DevRun::Interactor();
    if (hand && hand->focus.get() && Chance(0.2f)) {
      Press(Key::E);
      return;
    }
    const Vec3 feet = player.transform().position();
    Interactable* nearest = target_.get();
    if (nearest && nearest->occupied) nearest = nullptr;
    float best = 40.0f;
    if (!nearest) {
      for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>()) {
        const float d = glm::length(it->transform().position() - feet);
        if (!it->occupied && d < best) {
          best = d;
          nearest = it;
        }
      }
    }
    if (!nearest) return;
    Input::SetGamepad(true);
    Input::SetStick(false, DevRun::StickFor(player, nearest->transform().position() - feet));
  }

  void Taps() {
    struct Tap {
      Key key;
      float chance;  // per frame
    };
    // F5 and F6 each come up about once in a minute and a half.
    static const Tap kTaps[] = {
        {Key::E, 0.02f},       {Key::Space, 0.012f},  {Key::C, 0.004f},     {Key::M, 0.003f},
        {Key::Escape, 0.001f}, {Key::F5, 0.00037f},   {Key::F6, 0.00037f},
    };
    for (const Tap& t : kTaps)
      if (Chance(t.chance)) Press(t.key);
    if (Chance(0.006f)) Press(static_cast<Key>(static_cast<int>(Key::Alpha1) + Pick(8)));
    if (Chance(0.004f)) {
      const eng::PadButton b = Chance(0.5f) ? eng::PadButton::West : eng::PadButton::South;
      Input::SetGamepad(true);
      Input::SetPadButton(b, true);
      padTaps_.push_back(b);
    }
    // A tap on the right of the screen: the look area or one of the buttons there.
    if (Chance(0.01f)) {
      const Vec2 screen = Input::screenSize();
      tapAt_ = Vec2(Range(0.6f, 1.0f) * screen.x, Range(0.0f, 1.0f) * screen.y);
      Input::TouchDown(2, tapAt_);
      tapFinger_ = true;
    }
  }

  std::mt19937 rng_;
  eng::Ref<Interactable> target_;  // the spot this seek heads for; none: the nearest free one
  Kind kind_ = Kind::Idle;
  float segmentEnd_ = 0.0f;
  std::vector<Key> held_;
  std::vector<Key> taps_;
  std::vector<eng::PadButton> padTaps_;
  Vec2 stick_{0.0f};
  Vec3 linkAt_{0.0f};
  Vec2 fingerAt_{0.0f};
  bool finger_ = false;
  Vec2 tapAt_{0.0f};
  bool tapFinger_ = false;
};


// What the checks keep between frames; the per-scene part starts afresh at each load.
struct Watch {
  int seenLoads = -1;
  std::optional<DevRun::Area> area;
  size_t baseObjects = 0, baseColliders = 0;
  bool baseline = false;
  float unusedSince = -1.0f;  // since when a spot has been occupied with nobody at it; -1: none is
  double frameMax = 0.0;             // longest frame since the last report line, s
  double frameMaxAll = 0.0;
  int32_t lowestMoney = 50;
};

size_t Allowed(size_t base) { return base + GrowthSlack + static_cast<size_t>(static_cast<float>(base) * GrowthShare); }

// The checks made every CheckEvery seconds; "" when all hold.
std::string CheckScene(const Watch& w, const PlayerController* player) {
  if (!player) return "the scene has no player";
  const Vec3 feet = player->transform().position();
  if (feet.y < -1.0f ||
      !eng::Physics::Raycast(feet + Vec3(0.0f, 0.5f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), 200.0f, Mask::World))
    return "the player at " + VectorText(feet) + " has no ground under the feet";
  if (w.area && !w.area->Contains(feet, 0.5f)) return "the player at " + VectorText(feet) + " is outside the map edge";
  const size_t objects = eng::SceneManager::Current().objectCount();
  const size_t colliders = static_cast<size_t>(eng::Physics::colliderCount());
  if (w.baseline && objects > Allowed(w.baseObjects))
    return "the scene holds " + std::to_string(objects) + " objects, " + std::to_string(w.baseObjects) +
           " when it had settled";
  if (w.baseline && colliders > Allowed(w.baseColliders))
    return "the world holds " + std::to_string(colliders) + " colliders, " + std::to_string(w.baseColliders) +
           " when the scene had settled";
  if (auto* life = eng::SceneManager::Current().FindObjectOfType<StreetLife>())
    if (std::string wrong = life->Check(); !wrong.empty()) return "the street's life: " + wrong;
  return "";
}

}  // namespace

int Run(float seconds, uint32_t seed) {
  using Clock = std::chrono::steady_clock;
  eng::Log::SetEcho(false);  // the report lines are the run's output; errors in the log are reported by them
  const std::string first = kScenes[seed % 3];
  if (!DevRun::Begin(first, seed)) {
    std::printf("[Soak] the start scene %s cannot be loaded\n", first.c_str());
    return 2;
  }
  LoadCounter counter;
  eng::Engine::AddHooks(&counter);
  Input::Reset();
  Input::SetKeyboardPresent(true);
  Input::SetMousePresent(true);
  Monkey monkey(seed);
  Watch w;
  int visits[3] = {0, 0, 0};
  int errors = 0, checks = 0, uses = 0, cantReach = 0;
  std::string violation;
  float nextCheck = CheckEvery;
  const size_t rssStart = DevRun::ResidentKb();
  std::printf("[Soak] seed %u, %g s of play from %s\n", seed, static_cast<double>(seconds), first.c_str());
  auto countVisit = [&] {
    for (int i = 0; i < 3; ++i)
      if (eng::SceneManager::ActiveName() == kScenes[i]) ++visits[i];
  };
  countVisit();

  while (eng::Time::time() < seconds && violation.empty() && !eng::Engine::quitRequested()) {
    monkey.Frame(DevRun::Player());
    const auto start = Clock::now();
    DevRun::Step();
    const double frame = std::chrono::duration<double>(Clock::now() - start).count();
    const float now = eng::Time::time();
    if (counter.loads != w.seenLoads) {
      // A new scene: the loading frame is not timed and its baselines start afresh.
      if (w.seenLoads >= 0) countVisit();
      w.seenLoads = counter.loads;
      w.area = DevRun::MapArea();
      w.baseline = false;
      w.unusedSince = -1.0f;
      monkey.LetGo();
      monkey.EndSegment();
      continue;
    }
    eng::Scene& scene = eng::SceneManager::Current();
    PlayerController* player = DevRun::Player();
    w.frameMax = std::max(w.frameMax, frame);
    w.frameMaxAll = std::max(w.frameMaxAll, frame);
    w.lowestMoney = std::min(w.lowestMoney, GameState::Money);
    if (GameState::Money < 0) violation = "the wallet holds " + std::to_string(GameState::Money) + " rupees";
    if (frame > FrameBound) violation = "a frame took " + std::to_string(frame * 1000.0) + " ms";

    if (eng::Time::frameCount() % 10 == 0 && player && violation.empty()) {
      std::string occupied;
      if (!player->Busy() && !SequenceRuns(scene))
        for (Interactable* it : scene.FindObjectsOfType<Interactable>())
          if (it->occupied) occupied += (occupied.empty() ? "" : ", ") + it->object().name();
      if (occupied.empty()) w.unusedSince = -1.0f;
      else if (w.unusedSince < 0.0f) w.unusedSince = now;
      else if (now - w.unusedSince > UnusedGrace)
        violation = "spot " + occupied + " occupied with nobody at it since " + std::to_string(w.unusedSince) + " s";
    }
    if (!w.baseline && eng::Time::timeSinceLevelLoad() > SettleAfterLoad) {
      w.baseline = true;
      w.baseObjects = scene.objectCount();
      w.baseColliders = static_cast<size_t>(eng::Physics::colliderCount());
    }

    if (now < nextCheck || !violation.empty()) continue;
    nextCheck += CheckEvery;
    ++checks;
    for (const auto& e : eng::Log::Entries()) {
      if (e.text.rfind("[Interact] ", 0) == 0 && e.text.find(" anchor ") != std::string::npos) ++uses;
      if (e.text.rfind("[CantReach]", 0) == 0) ++cantReach;
      if (e.level == eng::LogLevel::Error) {
        ++errors;
        std::printf("[Soak] log error: %s\n", e.text.c_str());
      }
    }
    eng::Log::Clear();  // the log would otherwise grow with the run
    violation = CheckScene(w, player);
    const Vec3 feet = player ? player->transform().position() : Vec3(0.0f);
    const size_t objects = scene.objectCount();
    const size_t colliders = static_cast<size_t>(eng::Physics::colliderCount());
    auto change = [&](size_t now, size_t base) { return w.baseline ? static_cast<long>(now) - static_cast<long>(base) : 0L; };
    std::printf("[Soak] t %7.1f s  %-13s pos %-24s money %4d  objects %5zu (%+ld)  colliders %5zu (%+ld)  "
                "frame max %6.1f ms  rss %zu MB  %s\n",
                static_cast<double>(now), eng::SceneManager::ActiveName().c_str(), VectorText(feet).c_str(), GameState::Money,
                objects, change(objects, w.baseObjects), colliders, change(colliders, w.baseColliders),
                w.frameMax * 1000.0, DevRun::ResidentKb() / 1024, violation.empty() ? "ok" : "VIOLATION");
    std::fflush(stdout);
    w.frameMax = 0.0;
  }

  const float end = eng::Time::time();
  const long frames = eng::Time::frameCount();
  eng::Engine::RemoveHooks(&counter);
  DevRun::End();
  Input::Reset();
  if (!violation.empty()) {
    std::printf("[Soak] VIOLATION at %.2f s of play (frame %ld): %s\n[Soak] replay: tavro --soak %.0f --seed %u\n",
                static_cast<double>(end), frames, violation.c_str(), std::ceil(end) + 1.0, seed);
    return 1;
  }
  std::printf("[Soak] seed %u: %.0f s of play in %ld frames, %d checks, no violation; scenes entered: Kirnauli %d, "
              "SirsautBazaar %d, Gallery %d (%d loads, %d walks into a link); %d spot seeks, %d uses, %d unreachable; lowest balance %d; "
              "longest frame %.1f ms; %d log errors; rss %zu MB at the start, %zu MB at the end\n",
              seed, static_cast<double>(end), frames, checks, visits[0], visits[1], visits[2], counter.loads,
              monkey.linkWalks, monkey.spotSeeks, uses, cantReach, w.lowestMoney, w.frameMaxAll * 1000.0, errors, rssStart / 1024,
              DevRun::ResidentKb() / 1024);
  return 0;
}

double GrowthPerLoad(const std::vector<std::pair<int, size_t>>& samples) {
  // The median of the slopes between every two samples (Theil and Sen): a
  // few samples taken while a cache filled or a block was briefly held move
  // it little, where they would tilt a straight fit.
  std::vector<double> slopes;
  for (size_t i = 0; i < samples.size(); ++i)
    for (size_t j = i + 1; j < samples.size(); ++j)
      if (samples[j].first != samples[i].first)
        slopes.push_back((static_cast<double>(samples[j].second) - static_cast<double>(samples[i].second)) /
                         (samples[j].first - samples[i].first));
  if (slopes.empty()) return 0.0;
  const auto mid = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  std::nth_element(slopes.begin(), mid, slopes.end());
  return *mid;
}

int Loads(int loads) {
  eng::Log::SetEcho(false);
  if (loads < MinLoads) {
    std::printf("[Soak] --soak-loads %d: too few loads to measure (at least %d)\n", loads, MinLoads);
    return 2;
  }
  if (!DevRun::Begin(kScenes[0], 1)) return 2;
  // The first line also makes the output's buffer (4 kB), which would
  // otherwise come with the first progress line, among the samples.
  std::printf("[Soak] %d scene loads (%s, %s, %s in turn); the heap is measured after each load of %s from load %d\n",
              loads, kScenes[0], kScenes[1], kScenes[2], kScenes[0], WarmLoads + 1);
  std::fflush(stdout);
  // The animals' calls and the rickshaw's bell are made the first time one of
  // their kind is heard, which the few frames of a load do late and at random
  // (the dog's call, 86 kB, first at the twentieth load of the village): made
  // now, every sample holds them.
  for (Species s : {Species::Cow, Species::Buffalo, Species::Dog, Species::Goat, Species::Hen}) LifeSounds::Clip(s);
  LifeSounds::BellClip();
  // The heap after each load of the village, once the first rounds have
  // filled what lives for the process (fonts, generated assets, sounds, the
  // capacity of registries). The list of samples is made whole first: grown
  // as it fills, it was the one thing that grew with the loads.
  std::vector<std::pair<int, size_t>> samples;
  samples.reserve(static_cast<size_t>(loads / 3 + 1));
  size_t last = 0, peak = 0, warmRss = 0;
  for (int i = 0; i < loads; ++i) {
    if (!eng::SceneManager::LoadNow(kScenes[i % 3])) {
      std::printf("[Soak] load %d (%s) failed\n", i + 1, kScenes[i % 3]);
      DevRun::End();
      return 2;
    }
    for (int f = 0; f < 5; ++f) DevRun::Step();
    for (const auto& e : eng::Log::Entries())
      if (e.level == eng::LogLevel::Error) std::printf("[Soak] load %d: %s\n", i + 1, e.text.c_str());
    eng::Log::Clear();
    last = DevRun::ResidentKb();
    peak = std::max(peak, last);
    if (i + 1 == WarmLoads) warmRss = last;
    if (i >= WarmLoads && i % 3 == 0) samples.emplace_back(i, eng::HeapBytesInUse());
    if ((i + 1) % 50 == 0 || i + 1 == loads) {
      std::printf("[Soak] %4d loads  rss %zu kB  heap %zu kB\n", i + 1, last, eng::HeapBytesInUse() / 1024);
      std::fflush(stdout);
    }
  }
  DevRun::End();
  if (samples.size() < 2 || samples.front().second == 0) {
    std::printf("[Soak] the heap cannot be measured here\n");
    return 2;
  }
  const double growth = GrowthPerLoad(samples);
  const bool leaks = growth > LeakBytesPerLoad;
  std::printf("[Soak] %d scene loads: heap after the village %zu kB at load %d, %zu kB at load %d: %+.0f bytes a load "
              "(limit %.0f): %s; rss %zu kB after %d loads, %zu kB at the end, peak %zu kB\n",
              loads, samples.front().second / 1024, samples.front().first + 1, samples.back().second / 1024,
              samples.back().first + 1, growth, static_cast<double>(LeakBytesPerLoad),
              leaks ? "LEAK" : "no leak", warmRss, WarmLoads, last, peak);
  return leaks ? 1 : 0;
}

}  // namespace tavro::Soak
