/*
 * Simulates particles on the CPU in one vector, in world or local space as worldSpace says. Each
 * frame OnUpdate calls Simulate, which ages and moves the live particles, drops the expired ones,
 * and then emits through Emit while playing. Expiry comes first, so the room it frees can be
 * refilled in the same step, and new particles first move in the next one.
 */
#include "engine/render/particles.h"

#include <algorithm>

#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace eng {

void ParticleSystem::OnCreate() {}

void ParticleSystem::OnStart() {
  // Settings made right after adding the component (playOnAwake off, an
  // explicit Stop or Play) are honoured: only an untouched system starts itself.
  if (playOnAwake && !touched_) Play();
}

void ParticleSystem::OnUpdate() { Simulate(Time::deltaTime()); }

void ParticleSystem::Play() {
  touched_ = true;
  // Calling this while already playing does not restart the duration clock.
  if (!playing_) playTime_ = 0.0f;
  playing_ = true;
}

void ParticleSystem::Stop(bool clear) {
  touched_ = true;
  playing_ = false;
  emitAccumulator_ = 0.0f;
  if (clear) Clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

Vec3 ParticleSystem::WorldPosition(const Particle& p) const {
  return worldSpace ? p.position : transform().TransformPoint(p.position);
}

void ParticleSystem::Emit(int count) {
  const Mat4& m = transform().localToWorld();
  Quat rot = transform().rotation();
  // The size is checked on every pass, so emission ends at the cap; a negative count or cap emits
  // nothing.
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < std::max(maxParticles, 0); ++i) {
    Vec3 pos(0.0f), dir(0.0f, 0.0f, 1.0f);
    switch (shape) {
      case ParticleShape::Cone: {
        // A point in the base disc; its direction leans outwards in proportion
        // to how far out it starts, up to the cone's half-angle at the rim.
        float a = Random::Range(0.0f, 2.0f * kPi);
        // The square root spreads points evenly over the disc's area: a draw of 0.25 gives half
        // the radius, which encloses a quarter of the area.
        float t = fm::Sqrt(Random::Value());
        Vec2 d(fm::Cos(a), fm::Sin(a));
        pos = Vec3(d * (t * radius), 0.0f);
        float lean = (radius > 0.0f ? t : Random::Value()) * angle * kDeg2Rad;
        dir = Vec3(d * fm::Sin(lean), fm::Cos(lean));
        break;
      }
      case ParticleShape::Hemisphere:
      case ParticleShape::Sphere: {
        Vec3 v;
        do {
          v = Vec3(Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f));
        } while (glm::dot(v, v) > 1.0f || glm::dot(v, v) < 1e-6f);
        dir = Normalized(v);
        if (shape == ParticleShape::Hemisphere && dir.z < 0.0f) dir.z = -dir.z;
        // The cube root fills the volume evenly: a draw of 0.125 gives half the radius.
        pos = dir * (radius * fm::Pow(Random::Value(), 1.0f / 3.0f));
        break;
      }
    }
    Particle p;
    float speed = Random::Range(startSpeed.min, startSpeed.max);
    p.size = Random::Range(startSize.min, startSize.max);
    p.lifetime = std::max(Random::Range(startLifetime.min, startLifetime.max), 1e-3f);
    p.age = 0.0f;
    if (worldSpace) {
      p.position = Vec3(m * Vec4(pos, 1.0f));
      // Only the rotation is applied, so the object's scale moves the start point but leaves the
      // speed alone.
      p.velocity = rot * dir * speed;
    } else {
      p.position = pos;
      p.velocity = dir * speed;
    }
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0.0f) return;
  // Age and move.
  Vec3 g(0.0f, -9.81f * gravityModifier, 0.0f);
  // Local particles need world down expressed in the object's frame, or gravity would turn with
  // the object.
  if (!worldSpace) g = transform().InverseTransformDirection(g);
  // Survivors are packed towards the front in order; w never passes i, so no unread particle is
  // overwritten.
  size_t w = 0;
  for (size_t i = 0; i < particles_.size(); ++i) {
    Particle p = particles_[i];
    p.age += dt;
    if (p.age >= p.lifetime) continue;
    p.velocity += g * dt;
    p.position += p.velocity * dt;
    particles_[w++] = p;
  }
  particles_.resize(w);
  // Emit.
  if (playing_) {
    playTime_ += dt;
    if (!looping && playTime_ > duration) {
      playing_ = false;
    } else {
      // Fractions carry over between steps: at 10 per second and steps of 0.04 s the sum runs 0.4,
      // 0.8, 1.2, so the third step emits one and keeps 0.2.
      emitAccumulator_ += emissionRate * dt;
      int n = static_cast<int>(emitAccumulator_);
      if (n > 0) {
        emitAccumulator_ -= static_cast<float>(n);
        // Negative when the cap was lowered below the live count; Emit then adds nothing.
        int room = std::max(maxParticles, 0) - static_cast<int>(particles_.size());
        Emit(std::min(n, room));
      }
      // A full system does not bank emissions for later.
      if (static_cast<int>(particles_.size()) >= maxParticles) emitAccumulator_ = 0.0f;
    }
  }
}

Bounds ParticleSystem::worldBounds() const {
  if (particles_.empty()) return Bounds{transform().position(), Vec3(0.0f)};
  Bounds b{WorldPosition(particles_[0]), Vec3(0.0f)};
  float maxSize = 0.0f;
  for (const Particle& p : particles_) {
    b.Encapsulate(WorldPosition(p));
    maxSize = std::max(maxSize, p.size);
  }
  float len = renderMode == ParticleRenderMode::StretchedBillboard ? std::max(lengthScale, 1.0f) : 1.0f;
  // The box so far holds only particle centres, so it grows by the largest billboard size on every
  // side.
  b.extents += Vec3(maxSize * len);
  return b;
}

}  // namespace eng
