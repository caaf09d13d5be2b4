#pragma once
// A CPU particle system: emission at a rate from a cone or hemisphere, start
// speed, size and lifetime drawn from ranges, gravity, world- or local-space
// simulation, a particle cap, and camera-facing or velocity-stretched
// billboards drawn with the renderer's material. It simulates in every run
// mode (headless too); only drawing needs GL. Random draws use the engine's
// unseeded Random.
#include <vector>

#include "engine/render/renderer.h"

namespace eng {

// A value drawn uniformly in [min, max] per particle.
struct FloatRange {
  float min = 1.0f;  // lower end
  float max = 1.0f;  // upper end
};

enum class ParticleShape {
  Cone,        // from a disc of `radius` at the origin, directions within `angle` of +z (local)
  Hemisphere,  // from a hemisphere of `radius` around the origin, outwards on the +z side (local)
  Sphere,      // from a sphere of `radius`, outwards in every direction
};

enum class ParticleRenderMode {
  Billboard,         // square facing the camera
  StretchedBillboard,  // long along the velocity: length = size * lengthScale + speed * velocityScale
};

class ParticleSystem : public Renderer {
public:
  ParticleSystem() { shadowCasting = false; receiveShadows = false; }

  // --- main ---
  FloatRange startLifetime{5.0f, 5.0f};  // s
  FloatRange startSpeed{5.0f, 5.0f};     // m/s along the emission direction
  FloatRange startSize{1.0f, 1.0f};      // billboard width, m
  Color startColor{1.0f};                // sRGB tint (times the material colour)
  float gravityModifier = 0.0f;          // times 9.81 m/s^2 downwards
  bool worldSpace = false;               // true: particles stay where emitted when the object moves
  int maxParticles = 1000;               // live particles at most; emission waits below this
  bool looping = true;                   // keeps emitting; false stops after `duration`
  float duration = 5.0f;                 // s of emission per play when not looping
  bool playOnAwake = true;               // starts playing at its first frame unless Play/Stop was called before
  // --- emission and shape ---
  float emissionRate = 10.0f;            // particles per second while playing
  ParticleShape shape = ParticleShape::Cone;
  float angle = 25.0f;                   // cone half-angle, degrees
  float radius = 1.0f;                   // cone base / hemisphere / sphere radius, m
  // --- drawing ---
  ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
  float lengthScale = 2.0f;              // stretched: length per size
  float velocityScale = 0.0f;            // stretched: extra length per m/s
  // Size shrinks linearly to this fraction at the end of life (1: constant).
  float endSizeFactor = 1.0f;
  // Alpha fades to this fraction at the end of life (1: constant).
  float endAlphaFactor = 1.0f;

  void Play();
  // Stops emitting; live particles finish their lives (clear: removed now).
  void Stop(bool clear = false);
  void Clear();
  // Emits `count` particles now (within maxParticles).
  void Emit(int count);
  // Advances the simulation by dt seconds (the component's update does this each frame).
  void Simulate(float dt);
  bool isPlaying() const { return playing_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  bool IsAlive() const { return playing_ || !particles_.empty(); }

  struct Particle {
    Vec3 position;     // world (worldSpace) or local
    Vec3 velocity;     // m/s, same frame as position
    float size;        // m
    float age;         // s
    float lifetime;    // s
  };
  const std::vector<Particle>& particles() const { return particles_; }
  // A particle's world position.
  Vec3 WorldPosition(const Particle& p) const;

  Bounds worldBounds() const override;
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;

private:
  std::vector<Particle> particles_;
  bool playing_ = false;
  float emitAccumulator_ = 0.0f;
  float playTime_ = 0.0f;
  bool touched_ = false;
};

}  // namespace eng
