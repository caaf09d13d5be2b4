#pragma once
// Analytic IK helpers used by the animator's IK pass (public for tests and tools).
#include "engine/core/math.h"

namespace eng {

class Transform;

// Two-bone IK on a chain root -> mid -> end (upper arm, forearm, hand): turns the
// root and the mid bone so that the end bone's origin reaches `target`, bending
// the mid joint towards `pole` (a world point; the bend plane holds root, target
// and pole). `fallbackPole` is a world direction used when the pole lies on the
// root-target line. A target out of reach leaves the chain straight, pointing at it.
void SolveTwoBoneIK(Transform& root, Transform& mid, Transform& end, Vec3 target, Vec3 pole,
                    Vec3 fallbackPole);

// Turns a world rotation's frame by `q` and writes it back to `t` (t's world
// rotation becomes q * rotation).
void RotateWorld(Transform& t, Quat q);

}  // namespace eng
