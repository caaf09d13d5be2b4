#pragma once
// The player's hand on the world: each frame it picks the best usable spot in
// reach, shows its prompt on the HUD and, on the use input (E, the pad's west
// button, the touch Use button), pays for it and hands the action to the
// player's perform machinery. Hand pumps and ladders run their own sequences
// instead. At start it reads the unattended-run switches ("-spawn",
// "-autointeract", "-autointeractat") and places a player arriving from
// another scene. Sits on the player object beside the PlayerController.
//
// Units: metres, seconds, degrees; "now" is the game clock.
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace tavro {

class HandPumpStation;
class Hud;
class Interactable;
class Ladder;
class PlayerController;

// Game sounds made in code.
class Sfx {
public:
  Sfx() = delete;
  // The coin sound: two bell-like notes, 0.5 s, made on first use and kept
  // for the rest of the process.
  static inline eng::AudioClipPtr coin;

  // The coin clip, synthesised on the first call.
  static const eng::AudioClipPtr& CoinClip();
  // Plays the coin sound 1 m above `at` (world).
  static void Coin(eng::Vec3 at);
};

// A "-spawn" value: where the player starts in the start scene.
struct SpawnPoint {
  float x = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;  // degrees about the vertical
  float y = 0.1f;    // feet height
};

// How the focus choice weighs a spot.
struct FocusRules {
  static constexpr float MaxRise = 1.4f;        // largest height difference to a spot, m
  static constexpr float FacedWithin = 0.4f;    // nearer than this a spot counts as faced, m
  static constexpr float MinFacing = -0.2f;     // spots this far behind are never offered
  static constexpr float FacingWeight = 0.8f;   // score = distance - weight x facing
  static constexpr float EyeHeight = 1.2f;      // the line of sight starts this high above the feet, m
  static constexpr float LowSight = 0.9f;       // first target height above the anchor, m
  static constexpr float HighSight = 1.4f;      // second target height above the anchor, m
  static constexpr float GroundedWithin = 0.15f;  // in the air for longer: nothing is offered, s
  static constexpr float RescanEvery = 2.0f;    // how often the list of spots is refreshed, s
};

class PlayerInteractor : public eng::Component {
public:
  eng::Ref<PlayerController> player;                // the controller on this object, found at start
  eng::Ref<Interactable> focus;                     // the spot currently offered
  std::optional<std::vector<eng::Ref<Interactable>>> all;  // every spot of the scene; none before the first scan
  float rescanAt = 0.0f;                            // game-clock time `all` is next refreshed
  std::optional<std::string> autoInteract;          // "-autointeract": part of a spot's object name, pending
  float autoAt = 1.5f;                              // "-autointeractat": scene time the automatic use may fire
  static inline bool spawnUsed = false;             // "-spawn" has had its one chance, in the start scene
  static inline bool autoAtRefused = false;         // a bad "-autointeractat" has been reported (once per process)

  // The line of sight from the player's eyes to the spot, at two heights
  // above its anchor: clear, or first stopped by the spot itself or one of
  // its children.
  bool InReach(const Interactable& it) const;
  // The best free spot in reach for where the player stands and faces now
  // (nullptr when none). Reads `all` as it is.
  Interactable* ChooseFocus() const;
  // The use sequence: a pump or ladder takes over; otherwise pay, mark the spot
  // in use and have the player perform its action there.
  void Use(Interactable* it);

  // Reads a "-spawn" value "x,z[,yaw[,y]]"; none when it is not two to four numbers.
  static std::optional<SpawnPoint> ParseSpawn(const std::string& text);
  // The scene "-spawn" applies to: the one the run started in, or "Kirnauli".
  static std::string StartScene();

  void OnStart() override;
  void OnUpdate() override;

private:
  // ---- at start ----
  void ReadSwitches();
  void ApplySpawn(const SpawnPoint& at);
  // Why "-spawn" at `at` is refused ("is outside the scene's map edge", "has
  // nothing under it"); empty when it is fine.
  std::string SpawnRefusal(const SpawnPoint& at);

  // ---- each frame ----
  void Rescan();
  // The prompt while the player is busy with an action.
  static std::string BusyPrompt(const PlayerController& p);
  // E, the pad's west button or the touch Use button went down this frame.
  static bool UsePressed();
  // The nearest live spot whose object name contains `part`, ignoring
  // occupancy, facing and reach.
  Interactable* NearestNamed(const std::string& part) const;

  // ---- hand-overs to scripted sequences ----
  void HandToPump(HandPumpStation& pump, Interactable& it);
  void HandToLadder(Ladder& ladder, Interactable& it);

  bool warnedNoPlayer_ = false;
  std::vector<Interactable*> found_;  // the last scan's spots, kept for its capacity
};

}  // namespace tavro
