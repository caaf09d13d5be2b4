/*
 * Finds the spot the player can use, shows its prompt and carries out the use. Start-up reads the
 * command-line switches, which can move the player once and queue one automatic use. Each frame
 * then refreshes the list of spots when it is due, stops early while the player is busy or off the
 * ground, picks a focus, and on a press or the queued use hands it to Use. Use passes pumps,
 * ladders and spots with their own callback to their own code; other spots are paid for, marked
 * occupied and performed, and a completion callback frees them again.
 */
#include "game/play/PlayerInteractor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/kit/Layers.h"
#include "game/kit/VectorText.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/play/Ladder.h"
#include "game/play/Npc.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/touch/TouchInput.h"
#include "game/travel/AutoCapture.h"
#include "game/travel/SceneLink.h"

namespace tavro {

namespace {

constexpr float kToastSeconds = 2.8f;
constexpr float kServeSeconds = 3.0f;  // the vendor turns to the player and talks this long
constexpr char kMoveToGetUp[] = "Move to get up";
constexpr float kSpawnLookAbove = 2.0f;    // a spawn's floor is looked for from this high above it, m
constexpr float kSpawnLookBelow = 200.0f;  // and this far below it, m

// The coin: a G and, 90 ms later, the C above it, each dying away.
constexpr int kCoinRate = 44100;
constexpr int kCoinSamples = 22050;  // 0.5 s
constexpr double kCoinFirst = 1568.0, kCoinSecond = 2093.0;  // Hz
constexpr double kCoinSecondAt = 0.09;                       // s
constexpr double kCoinGain = 0.35;
constexpr float kCoinVolume = 0.8f;
constexpr float kCoinLift = 1.0f;  // m above the given point

// %g drops trailing zeros, so 3.0 reads "3 s" and 2.5 reads "2.5 s".
std::string Seconds(float s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", s);
  return buf;
}

// Empty items are kept: "5,,90" gives three items, the middle one empty, so callers can trust the
// count and reject the gap themselves. Text without a comma comes back as one item.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

}  // namespace

// ---- the coin sound ----

const eng::AudioClipPtr& Sfx::CoinClip() {
  // Synthesised on the first request and kept in coin, so later calls skip the sample loop.
  if (!coin) {
    std::vector<float> samples(kCoinSamples);
    for (int i = 0; i < kCoinSamples; ++i) {
      const double t = static_cast<double>(i) / kCoinRate;
      const double first = std::sin(2.0 * M_PI * kCoinFirst * t) * std::exp(-14.0 * t);
      // Only the decay is counted from the second note's onset; the sine runs from t = 0. The note
      // enters at about sample 3969 (0.09 * 44100).
      const double second =
          t > kCoinSecondAt ? std::sin(2.0 * M_PI * kCoinSecond * t) * std::exp(-9.0 * (t - kCoinSecondAt)) : 0.0;
      // Each note stays within -1 to 1, so the sum times 0.35 can't pass 0.7 and the samples never
      // clip.
      samples[i] = static_cast<float>((first + second) * kCoinGain);
    }
    coin = eng::AudioClip::Create("coin", std::move(samples), kCoinRate);
  }
  return coin;
}

void Sfx::Coin(eng::Vec3 at) { eng::Audio::PlayClipAtPoint(CoinClip(), at + eng::Vec3(0.0f, kCoinLift, 0.0f), kCoinVolume); }

// ---- switches ----

std::optional<SpawnPoint> PlayerInteractor::ParseSpawn(const std::string& text) {
  const std::vector<std::string> items = SplitCommas(text);
  if (items.size() < 2 || items.size() > 4) return std::nullopt;
  // Slots follow the order of the text, x, z, yaw, y, and hold the defaults for what is left out:
  // "12,-5,90" gives x 12, z -5, yaw 90 and y 0.1.
  float v[4] = {0.0f, 0.0f, 0.0f, 0.1f};
  for (size_t i = 0; i < items.size(); ++i) {
    const std::optional<float> n = eng::Args::ParseFloat(items[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return SpawnPoint{.x = v[0], .z = v[1], .yaw = v[2], .y = v[3]};
}

std::string PlayerInteractor::StartScene() { return AutoCapture::StartMap().value_or("Kirnauli"); }

void PlayerInteractor::OnStart() {
  player = object().GetComponent<PlayerController>();
  Hud::Get();  // the HUD exists from the first frame
  ReadSwitches();
  // Must follow ReadSwitches, which honours -spawn only while this is false. It is set even when
  // no -spawn was given or it was refused.
  if (eng::SceneManager::ActiveName() == StartScene()) spawnUsed = true;
  // A player arriving through a scene link is put at its arrival point here,
  // after "-spawn", so the arrival wins.
  SceneLink::PlaceArrivingPlayer(player.get());
}

void PlayerInteractor::ReadSwitches() {
  const std::vector<std::string>& args = eng::Args::All();
  const bool spawnHere = !spawnUsed && eng::SceneManager::ActiveName() == StartScene();
  // The last argument is never a switch: it has no value.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    // Switches are handled in order, so when one is repeated the last accepted value stands.
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "-autointeract") {
      autoInteract = value;
    } else if (name == "-autointeractat") {
      if (std::optional<float> n = eng::Args::ParseFloat(value))
        autoAt = *n;
      else if (!autoAtRefused) {
        // Limits the warning to one for as long as the flag stays set; the refused value leaves
        // autoAt as it was.
        autoAtRefused = true;
        eng::Log::Warning("[Interact] -autointeractat '" + value + "' is not a number of seconds; keeping " +
                          Seconds(autoAt));
      }
    } else if (name == "-spawn" && spawnHere) {
      if (std::optional<SpawnPoint> at = ParseSpawn(value)) {
        if (std::string why = SpawnRefusal(*at); why.empty())
          ApplySpawn(*at);
        else
          eng::Log::Warning("[Interact] -spawn '" + value + "' " + why + "; the normal start is used");
      } else {
        eng::Log::Warning("[Interact] -spawn '" + value + "' is not x,z[,yaw[,y]] in numbers; ignored");
      }
    }
  }
}

// Returns the reason as the tail of the caller's warning sentence; an empty string means the spawn
// is accepted.
std::string PlayerInteractor::SpawnRefusal(const SpawnPoint& at) {
  // A scene without a map area skips this test. Points exactly on the border are accepted.
  if (std::optional<MapEdge::Area> a = MapEdge::Find(object().scene()))
    if (at.x < a->x || at.x > a->x + a->width || at.z < a->z || at.z > a->z + a->depth)
      return "is outside the scene's map edge";
  // Starting above the requested height still finds a floor slightly higher than it. For y = 0.1
  // the ray runs from 2.1 down to -199.9.
  const eng::Vec3 above(at.x, at.y + kSpawnLookAbove, at.z);
  if (!eng::Physics::Raycast(above, eng::Vec3(0.0f, -1.0f, 0.0f), kSpawnLookAbove + kSpawnLookBelow, Mask::World))
    return "has nothing under it";
  return "";
}

void PlayerInteractor::ApplySpawn(const SpawnPoint& at) {
  eng::CharacterController* cc = object().GetComponent<eng::CharacterController>();
  // The controller is off while the transform is written directly, and is enabled afterwards
  // whatever its state was before.
  if (cc) cc->SetEnabled(false);
  transform().SetPositionAndRotation(eng::Vec3(at.x, at.y, at.z), eng::Euler(0.0f, at.yaw, 0.0f));
  if (cc) cc->SetEnabled(true);
  if (FollowCamera* cam = object().scene().FindObjectOfType<FollowCamera>()) cam->yaw = at.yaw;
}

// ---- each frame ----

void PlayerInteractor::Rescan() {
  Interactable::InSceneOrder(object().scene(), found_);
  // An unset list means no scan has been made yet, which is different from a scan that found
  // nothing; OnUpdate tests for it.
  if (!all) all.emplace();
  all->clear();
  // found_ holds raw pointers that are good only right after the scan. The list kept between scans
  // holds Refs, which readers must check for null because a spot may be destroyed before the next
  // scan.
  for (Interactable* it : found_) all->emplace_back(it);
  rescanAt = eng::Time::time() + FocusRules::RescanEvery;
}

std::string PlayerInteractor::BusyPrompt(const PlayerController& p) {
  if (p.Arrived() && p.CanLeave()) return kMoveToGetUp;
  return "";
}

bool PlayerInteractor::UsePressed() {
  return eng::Input::GetKeyDown(eng::Key::E) || eng::Input::GetPadButtonDown(eng::PadButton::West) ||
         TouchInput::Use;
}

// Sight is tested from the eye to two heights above the anchor, and one clear line is enough, so a
// low obstacle need not hide the spot.
bool PlayerInteractor::InReach(const Interactable& it) const {
  const eng::Vec3 eye = transform().position() + eng::Vec3(0.0f, FocusRules::EyeHeight, 0.0f);
  const eng::Vec3 base = it.AnchorOrSelf()->transform().position();
  const eng::SceneObject& spot = it.object();
  for (float lift : {FocusRules::LowSight, FocusRules::HighSight}) {
    eng::RaycastHit hit;
    if (!eng::Physics::Linecast(eye, base + eng::Vec3(0.0f, lift, 0.0f), hit, Mask::World)) return true;
    const eng::SceneObject* first = hit.object();
    // Being stopped by the spot's own object or one of its children counts as seeing it.
    if (first && (first == &spot || first->IsChildOf(&spot))) return true;
  }
  return false;
}

Interactable* PlayerInteractor::ChooseFocus() const {
  if (!all) return nullptr;
  const eng::Vec3 feet = transform().position();
  const eng::Vec3 fwd = transform().forward();
  // Places first: a spot with a use of its own (a passer-by to greet) is
  // offered only when no place is, so people standing by a stall or walking
  // past a bench never take its prompt.
  Interactable* chosen = nullptr;
  float best = std::numeric_limits<float>::max();
  // The first pass takes spots without onUse, the second those with it, and the second runs only
  // when the first chose nothing.
  for (int people = 0; people < 2 && !chosen; ++people) {
    for (const eng::Ref<Interactable>& ref : *all) {
      Interactable* it = ref.get();
      if (!it || it->occupied || static_cast<bool>(it->onUse) != (people == 1)) continue;
      const eng::Vec3 d = it->transform().position() - feet;
      if (std::fabs(d.y) > FocusRules::MaxRise) continue;
      const float h = std::sqrt(d.x * d.x + d.z * d.z);
      if (h > it->radius) continue;
      // Cosine of the horizontal angle to the spot: 1 straight ahead, 0 to the side, -1 behind.
      // Very close spots count as faced, since their direction swings wildly with small steps.
      const float facing = h < FocusRules::FacedWithin ? 1.0f : (d.x * fwd.x + d.z * fwd.z) / h;
      if (!(facing > FocusRules::MinFacing)) continue;
      // Lower is better. If the weight were 1, a spot 1.5 m straight ahead would score 0.5 and
      // beat one at 1.2 m with facing 0.5, which scores 0.7.
      const float score = h - FocusRules::FacingWeight * facing;
      // The strict comparison lets the earlier spot in scene order win a tie. The sight test comes
      // last so that rays are cast only for spots that would take the lead.
      if (score < best && InReach(*it)) {
        chosen = it;
        best = score;
      }
    }
  }
  return chosen;
}

// Matches any part of the object's name, case-sensitively, and measures in 3D. Radius, facing,
// sight and occupied play no part, so the automatic use can pick a distant spot.
Interactable* PlayerInteractor::NearestNamed(const std::string& part) const {
  if (!all) return nullptr;
  const eng::Vec3 feet = transform().position();
  Interactable* nearest = nullptr;
  float best = std::numeric_limits<float>::max();
  for (const eng::Ref<Interactable>& ref : *all) {
    Interactable* it = ref.get();
    if (!it || it->object().name().find(part) == std::string::npos) continue;
    const float dist = glm::length(it->transform().position() - feet);
    if (dist < best) {
      nearest = it;
      best = dist;
    }
  }
  return nearest;
}

void PlayerInteractor::OnUpdate() {
  PlayerController* p = player.get();
  if (!p) {
    if (!warnedNoPlayer_) eng::Log::Warning("[Interact] no PlayerController beside the interactor; nothing can be used");
    warnedNoPlayer_ = true;
    return;
  }
  const float now = eng::Time::time();
  if (!all || now > rescanAt) Rescan();
  Hud* hud = Hud::Get();

  if (p->Busy()) {
    hud->ShowPrompt(BusyPrompt(*p));
    return;
  }
  // Cleared before the ground test so that a player in the air keeps no focus from an earlier
  // frame.
  focus = nullptr;
  // A short grace after the last ground contact keeps the prompt from flickering on steps and
  // bumps.
  const std::optional<float> grounded = p->locomotion.lastGrounded;
  if (!grounded || now - *grounded >= FocusRules::GroundedWithin) {
    hud->ShowPrompt("");
    return;
  }
  focus = ChooseFocus();
  hud->ShowPrompt(focus ? focus->Prompt() : "");

  const bool pressed = UsePressed();
  // Reached only when the player is idle and grounded, so the automatic use may happen later than
  // autoAt.
  if (autoInteract && eng::Time::timeSinceLevelLoad() > autoAt) {
    // Copied first, because the reset destroys the string that the search and the warning still
    // need.
    const std::string part = *autoInteract;
    autoInteract.reset();  // once per scene load
    Interactable* named = NearestNamed(part);
    if (!named) {
      eng::Log::Warning("[Interact] -autointeract '" + part + "' matches no usable spot here");
      return;
    }
    focus = named;
  } else if (!pressed) {
    return;
  }
  if (Interactable* it = focus.get()) Use(it);
}

// ---- the use sequence ----

void PlayerInteractor::Use(Interactable* it) {
  PlayerController* p = player.get();
  if (!it || !p) return;
  Hud* hud = Hud::Get();

  // Scripted sequences ignore the spot's price, action and messages.
  if (HandPumpStation* pump = it->object().GetComponentInParent<HandPumpStation>()) {
    // The pump marks the spot occupied and frees it itself, as the ladder does, so both return
    // before the code below.
    HandToPump(*pump, *it);
    return;
  }
  if (Ladder* ladder = it->object().GetComponent<Ladder>()) {
    HandToLadder(*ladder, *it);
    return;
  }
  if (it->onUse) {
    it->onUse(object());
    return;
  }

  if (it->cost > 0) {
    // Payment comes before anything else changes, so a refused purchase leaves the spot free and
    // the vendor idle.
    if (!GameState::Spend(it->cost)) {
      hud->Toast("Paise kam hain! Need \u20B9" + std::to_string(it->cost), kToastSeconds);
      return;
    }
    Sfx::Coin(transform().position());
  }
  it->occupied = true;

  eng::SceneObject* anchor = it->AnchorOrSelf();
  eng::Log::Info("[Interact] " + it->object().name() + " anchor " + VectorText(anchor->transform().position()) + " fwd " +
                 VectorText(anchor->transform().forward()) + " player " + VectorText(transform().position()));

  if (eng::SceneObject* show = it->showWhileUsing.get()) show->SetActive(true);
  // An open-ended action shows its message now; a timed one, say 4 s, shows it from the completion
  // callback instead.
  if (it->duration <= 0.0f && !it->doneMessage.empty()) hud->Toast(it->doneMessage, kToastSeconds);
  if (Npc* vendor = it->vendor.get()) vendor->Serve(&object(), kServeSeconds);

  // Runs when the action has ended, also when the spot proved unreachable.
  eng::Ref<Interactable> spot(it);
  // The callback keeps Refs rather than pointers, as the spot or the HUD may be gone by the time
  // the action ends.
  eng::Ref<Hud> toastOn(hud);
  auto done = [spot, toastOn] {
    Interactable* s = spot.get();
    if (!s) return;
    s->occupied = false;
    if (eng::SceneObject* show = s->showWhileUsing.get()) show->SetActive(false);
    if (s->duration > 0.0f && !s->doneMessage.empty())
      if (Hud* h = toastOn.get()) h->Toast(s->doneMessage, kToastSeconds);
  };
  // Comes after occupied and showWhileUsing are set, because done undoes both; a completion that
  // ran earlier would leave the spot marked in use.
  p->Perform(static_cast<Action>(it->actionId), anchor, it->duration, it->handProp, it->handPropHeight, done);
}

void PlayerInteractor::HandToPump(HandPumpStation& pump, Interactable& it) { pump.Use(player.get(), &it); }

void PlayerInteractor::HandToLadder(Ladder& ladder, Interactable& it) { ladder.Use(player.get(), &it); }

}  // namespace tavro
