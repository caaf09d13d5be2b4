#include "game/player/FollowCamera.h"

#include <algorithm>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "engine/render/screen.h"
#include "game/player/PlayerController.h"
#include "game/touch/TouchControls.h"
#include "game/touch/TouchInput.h"

namespace tavro {

using eng::Input;
using eng::Vec3;

bool FollowCamera::TouchWanted() { return TouchControls::Wanted(); }

void FollowCamera::OnStart() {
  // Every "-camdist" in order: the distance, and a maximum that lets it be reached.
  for (const std::string& text : eng::Args::Values("-camdist")) {
    if (auto v = eng::Args::ParseFloat(text)) {
      distance = *v;
      maxDistance = std::max(maxDistance, distance);
    }
  }
  eng::Args::ReadFloat("-campitch", pitch);  // clamped only by the next look step
  currentDistance = distance;

  if (eng::SceneObject* t = target.get()) {
    player = t->GetComponent<PlayerController>();
    if (PlayerController* p = player.get(); p && p->camSideLocked) camSide = p->cameraSide;
    yaw = t->transform().eulerAngles().y;
  }
  if (eng::Engine::mode() != eng::RunMode::Headless && !TouchWanted()) {
    Input::SetCursorLocked(true);
    Input::SetCursorVisible(false);
  }
}

float FollowCamera::Room(Vec3 pivot, float atYaw, float want) const {
  const Vec3 back = eng::Euler(pitch, atYaw, 0.0f) * Vec3(0.0f, 0.0f, -1.0f);
  eng::RaycastHit hit;
  if (want > 0.0f && eng::Physics::SphereCast(pivot, 0.25f, back, hit, want, collisionMask))
    return std::max(hit.distance - 0.1f, 0.6f);
  return want;
}

void FollowCamera::OnAfterAnimation() {
  eng::SceneObject* t = target.get();
  if (!t) return;
  const float now = eng::Time::time();
  const float dt = eng::Time::deltaTime();

  // 1. Escape frees the cursor; a click takes it back (not under touch controls).
  if (Input::GetKeyDown(eng::Key::Escape)) {
    Input::SetCursorLocked(false);
    Input::SetCursorVisible(true);
  }
  if (Input::GetMouseButtonDown(eng::MouseButton::Left) && !TouchInput::Active) {
    Input::SetCursorLocked(true);
    Input::SetCursorVisible(false);
  }

  // 2. Touch look: a drag over the full screen height turns by 180 degrees.
  if (TouchInput::Active && (TouchInput::Look.x != 0.0f || TouchInput::Look.y != 0.0f)) {
    const float k = 180.0f / static_cast<float>(std::max(eng::Screen::height(), 1));
    yaw += k * TouchInput::Look.x;
    pitch = eng::Clamp(pitch - k * TouchInput::Look.y, MinPitch, MaxPitch);
    lastLook = now;
  }

  // 3. Mouse look and wheel zoom, while the cursor is captured.
  if (Input::mousePresent() && Input::cursorLocked()) {
    const eng::Vec2 d = Input::mouseDelta() * mouseSensitivity;
    if (d.x * d.x + d.y * d.y > 0.01f) {
      lastLook = now;
      yaw += d.x;
      pitch = eng::Clamp(pitch - d.y, MinPitch, MaxPitch);
    }
    distance = eng::Clamp(distance - 0.01f * Input::mouseScroll(), minDistance, maxDistance);
  }

  // 4. Right stick (does not count as a look for the front view).
  if (Input::gamepadPresent()) {
    const eng::Vec2 s = Input::rightStick();
    yaw += s.x * padSensitivity * dt;
    pitch = eng::Clamp(pitch - s.y * padSensitivity * dt, MinPitch, MaxPitch);
  }

  // 5-6. This frame's pivot height and distance; the front view of a seated player.
  float h = height;
  float want = distance;
  PlayerController* p = player.get();
  const bool frontView = p && p->Arrived() && now - lastLook > 1.0f;
  if (frontView) {
    want = std::min(distance, 2.8f);
    if (p->CanLeave()) h = height - 0.45f;
  }
  const Vec3 pivot = t->transform().position() + Vec3(0.0f, h, 0.0f);
  if (frontView) {
    const float side = p->camSideLocked ? camSide : p->cameraSide;
    const float goal = t->transform().eulerAngles().y + 180.0f + side * 35.0f;
    const float a = eng::Smooth(2.2f, dt);
    pitch += (8.0f - pitch) * a;
    // The swing goes on only where it keeps the camera out of the player's
    // face: past something close beside the player (the pump's head, say)
    // it would be pulled in through the head. It waits where it is instead.
    const float swung = yaw + a * eng::DeltaAngle(yaw, goal);
    const float room = Room(pivot, swung, want);
    if (room >= std::min(want, minDistance) || room >= Room(pivot, yaw, want)) yaw = swung;
  }

  // 7. The orbit.
  const eng::Quat orbit = eng::Euler(pitch, yaw, 0.0f);
  const Vec3 back = orbit * Vec3(0.0f, 0.0f, -1.0f);

  // 8. Clearance: never behind a wall.
  want = Room(pivot, yaw, want);

  // 9. In at once, out gently.
  if (want < currentDistance) currentDistance = want;
  else currentDistance += (want - currentDistance) * eng::Smooth(4.0f, dt);

  // 10. Place the camera.
  transform().SetPositionAndRotation(pivot + back * currentDistance, orbit);
}

}  // namespace tavro
