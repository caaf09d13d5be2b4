#include "engine/anim/ik.h"

#include <algorithm>

#include "engine/core/transform.h"

namespace eng {

void RotateWorld(Transform& t, Quat q) { t.SetRotation(glm::normalize(q * t.rotation())); }

void SolveTwoBoneIK(Transform& root, Transform& mid, Transform& end, Vec3 target, Vec3 pole,
                    Vec3 fallbackPole) {
  const Vec3 a = root.position();
  const Vec3 b = mid.position();
  const Vec3 c = end.position();
  const float lab = Length(b - a);
  const float lbc = Length(c - b);
  if (lab < 1e-6f || lbc < 1e-6f) return;

  Vec3 toTarget = target - a;
  float dist = Length(toTarget);
  if (dist < 1e-6f) return;
  const Vec3 d = toTarget / dist;
  // Never fully straight (keeps the bend plane defined) and never folded flat.
  const float maxReach = (lab + lbc) * 0.99999f;
  const float minReach = std::fabs(lab - lbc) + 1e-4f;
  dist = Clamp(dist, minReach, maxReach);

  // The bend direction: the pole's offset from the root-target line.
  Vec3 p = pole - a;
  p -= d * glm::dot(p, d);
  if (glm::dot(p, p) < 1e-10f) {
    p = fallbackPole - d * glm::dot(fallbackPole, d);
    if (glm::dot(p, p) < 1e-10f) {
      // Last resort: any direction perpendicular to d.
      p = std::fabs(d.y) < 0.9f ? glm::cross(d, Vec3(0, 1, 0)) : glm::cross(d, Vec3(1, 0, 0));
    }
  }
  p = Normalized(p);

  // Law of cosines for the angle at the root.
  float cosA = (lab * lab + dist * dist - lbc * lbc) / (2.0f * lab * dist);
  cosA = Clamp(cosA, -1.0f, 1.0f);
  const float sinA = fm::Sqrt(std::max(0.0f, 1.0f - cosA * cosA));
  const Vec3 newB = a + (d * cosA + p * sinA) * lab;
  const Vec3 newC = a + d * dist;

  RotateWorld(root, FromToRotation(b - a, newB - a));
  // The root turn moved the mid and end bones; turn the mid bone onto the target.
  const Vec3 b2 = mid.position();
  const Vec3 c2 = end.position();
  RotateWorld(mid, FromToRotation(c2 - b2, newC - b2));
}

}  // namespace eng
