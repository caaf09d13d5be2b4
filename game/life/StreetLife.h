#pragma once
// The life of a street: passers-by, people standing at the stalls and
// shopfronts and in twos and threes, and animals, in the bazaar and the
// village. It is no part of any builder: the builder builds the place, then
// this component, on its own object after the builder's, reads the built
// place (its lines to walk, its stalls and spots) and peoples it from a
// random stream of its own, seeded from the builder's seed mixed with a
// fixed word, so the builder draws exactly what it draws without it and the
// same seed always gives the same people at the same places at the same
// time (stepped with the same frame times).
//
// Everyone is steered here each frame on the ground plane: walking their
// own pace along the lines, stopping, standing, stepping aside for the
// player and never into a wall, a stall, an animal or another person (a
// walkable grid of the built world says where a body fits). People carry a
// spot offering "Namaste" (offered only when no place's spot is): greeted,
// they turn to the player, answer and go on. Cows and the buffalo carry a
// capsule the player walks round; people and the small animals make way
// instead of being solid. All the figures draw as one
// skinned mesh; animation runs every frame near the camera and less often
// further away.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/life/Figures.h"
#include "game/life/Walkable.h"

namespace eng {
class Animator;
class AudioClip;
class AudioSource;
class SkinnedMeshRenderer;
}  // namespace eng

namespace tavro {

// A line people walk along: a centre line (x, z) and how far either side of
// it they spread, m.
struct WalkLine {
  std::vector<eng::Vec2> pts;
  float half = 1.0f;
};

// Where a few people gather: around `at`, between `inner` and `outer` m from it.
struct Gathering {
  eng::Vec2 at{0.0f};
  float inner = 1.0f, outer = 2.5f;
  int people = 2;
  bool women = false;   // women (the hand pump), else mostly men
  bool talk = true;     // they face each other and talk, else face `at`
};

// An animal and what it does.
struct AnimalPlace {
  enum class Mode { Lying, Amble, Wander };
  Species species = Species::Cow;
  Mode mode = Mode::Lying;
  eng::Vec2 at{0.0f};   // where it lies, wanders round, or starts on its line
  int line = -1;        // the line it ambles along (Amble)
  float range = 4.0f;   // how far it wanders from `at`, m (Wander)
};

// What a scene's life is made of.
struct LifePlan {
  std::vector<WalkLine> lines;       // walked by the passers-by (the first the busiest)
  std::vector<Gathering> gatherings; // standing groups
  std::vector<eng::Vec3> shopfronts; // browsing spots: (x, z) and the yaw facing the shop
  int walkers = 0;                   // passers-by on the lines
  int browsers = 0;                  // people standing at shopfronts
  int sitters = 0;                   // people sitting on free seats (they get up for the player)
  std::vector<AnimalPlace> animals;
  // Bicycles: (x, z) near which one stands, its yaw and its lean (degrees,
  // rolled towards the wall it leans on; 0 on its stand).
  std::vector<eng::Vec4> bicycles;
  std::vector<eng::Vec3> parkedRickshaws;  // (x, z) near which one waits, and its yaw
  int rickshawLine = -1;                   // the line a rickshaw is pedalled along (-1: none)
};

class StreetLife : public eng::Component {
public:
  // The seed's mix: the life's stream is seeded with builder seed ^ SeedWord.
  static constexpr int32_t SeedWord = 0x6C696665;

  // Whether the playable scenes get their life (tools measuring the bare
  // places switch it off); process-wide.
  static inline bool Enabled = true;

  int32_t seed = 20261207;  // the builder's seed (set before the object activates)
  LifePlan plan;            // set before the object activates

  // One figure of the street.
  struct Agent {
    enum class Task { Walk, Stand, Greet, Lie, Sit };
    std::string name;               // its object's name
    bool animal = false;            // not a person: an animal, or the rickshaw
    bool vehicle = false;           // the rickshaw
    RickshawRig cart;               // the rickshaw's wheels
    float bellAt = 0.0f;            // the rickshaw's last bell, life seconds
    eng::AudioSource* voice = nullptr;  // its calls or bell (on its object)
    Kind kind = Kind::Man;
    AnimalRig rig;                  // animals
    eng::SceneObject* object = nullptr;
    eng::Animator* animator = nullptr;  // people
    eng::Vec2 pos{0.0f};            // feet (x, z)
    float y = 0.0f;                 // feet height
    float yaw = 0.0f;               // heading, degrees
    float faceYaw = 0.0f;           // heading while standing
    float radius = 0.25f;           // kept clear round it, m
    float pace = 1.2f;              // walking speed, m/s
    float speed = 0.0f;             // current speed, m/s
    Task task = Task::Walk;
    Task resume = Task::Walk;       // after a greeting
    float until = 0.0f;             // end of the current stop, scene seconds
    eng::Vec2 target{0.0f};         // where it walks to
    eng::Vec2 home{0.0f};           // its standing place (standing people, wandering animals)
    int line = -1, seg = 0, dir = 1;  // walkers: the line, segment and direction
    float lane = 0.0f;              // walkers: offset across the line, m
    float stuck = 0.0f;             // seconds without getting on
    int group = -1;                 // gathering it talks in
    int seat = -1;                  // the seat it sits on or has just left (-1: none)
    eng::Vec2 seatAt{0.0f};         // that seat's place
    uint32_t dice = 1;              // its own generator for later choices
    float clock = 0.0f;             // its animation clock, s
    float pending = 0.0f;           // animation time not yet applied (far away), s
    float gait = 0.0f, lying = 0.0f, graze = 0.0f;  // animals' pose
    int mode = 0;                   // people's "Mode": 0 on foot, 1 talking
    AnimalPlace::Mode animalMode = AnimalPlace::Mode::Lying;
    float range = 4.0f;
  };

  const std::vector<Agent>& agents() const { return agents_; }
  int people() const;
  int vehicles() const;  // rickshaws on the move
  Walkable& walkable() { return walkable_; }
  // The crowd's one renderer (null before building or without figures).
  eng::SkinnedMeshRenderer* crowd() const { return crowd_; }
  // Frames of the life steered so far and the time the last one took, ms.
  long steps() const { return steps_; }
  // Leaves out of the crowd's drawn triangles the figures the main camera
  // cannot see, nor see the shadows of (every frame; call it after moving
  // the camera without running a frame).
  void ShowSeen();
  // The crowd's figures, and which of them are drawn now (one flag each).
  const CrowdMesh& figures() const { return mesh_; }
  const std::vector<bool>& shown() const { return shown_; }

  // How long, without a break, someone has stood touching the player's
  // front (the player held up by the crowd), s; and the longest such spell so far.
  float holdSeconds() const { return hold_; }
  float longestHold() const { return longestHold_; }
  // What is wrong with the life now, "" when nothing: someone standing in a
  // wall, a stall or another figure, or holding the player up for over 2 s.
  std::string Check();

  // Things said back to a greeting.
  static const std::vector<std::string>& Replies();

  // The plan of the bazaar and of the village, from what their builders made.
  static LifePlan BazaarPlan(const class TavroStreet& street);
  static LifePlan VillagePlan(const class KirnauliVillage& village);

  void OnCreate() override;
  void OnUpdate() override;

private:
  void Populate();
  // False when the person could not be made (no people model).
  bool AddPerson(class SeededRandom& rng, Kind kind, eng::Vec2 at, float yaw, Agent::Task task, int line);
  void AddAnimalAgent(class SeededRandom& rng, const AnimalPlace& p);
  void AddVehicles(class SeededRandom& rng);
  bool FindSpot(class SeededRandom& rng, eng::Vec2 c, float inner, float outer, float clearance, eng::Vec2& out);
  bool Crowded(eng::Vec2 p, float clearance, const Agent* self) const;
  void Greet(Agent& a, eng::SceneObject& player);
  void Steer(Agent& a, float dt, eng::Vec2 playerPos, eng::Vec2 playerVel);
  void NextTarget(Agent& a);
  bool TryMove(Agent& a, eng::Vec2 step, eng::Vec2 playerPos, bool yielding);
  void Animate(Agent& a, float dt, eng::Vec3 cam, size_t index);
  void Sound(Agent& a, float dt, eng::Vec3 listener);
  void Call(Agent& a);  // plays its voice (made on first use) unless it is playing
  float NextUnit(Agent& a);

  std::vector<Agent> agents_;
  std::vector<eng::Vec2> spots_;      // the scene's use spots, kept clear of standing people
  Walkable walkable_;
  CrowdMesh mesh_;
  std::vector<bool> keep_;  // ShowSeen's scratch
  eng::SkinnedMeshRenderer* crowd_ = nullptr;
  std::vector<bool> shown_;  // per figure of the crowd's mesh: drawn this frame
  eng::Ref<class PlayerController> player_;
  eng::Vec2 lastPlayer_{0.0f};
  eng::Vec2 playerFacing_{0.0f, 1.0f};
  float hold_ = 0.0f, longestHold_ = 0.0f;
  std::string holder_;  // who touched the player's front last
  bool havePlayer_ = false;
  long steps_ = 0;
  // The life's own clock, s: the sum of its frame steps, the same in every
  // run with the same steps (time since the load is a difference of two
  // game clocks, whose rounding depends on when the scene was loaded).
  float now_ = 0.0f;
};

}  // namespace tavro
