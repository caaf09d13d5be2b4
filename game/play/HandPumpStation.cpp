#include "game/play/HandPumpStation.h"

#include "engine/core/math.h"

namespace tavro {

void HandPumpStation::SetWater(bool on) {
  if (eng::SceneObject* w = water.get())
    if (w->activeSelf() != on) w->SetActive(on);
  if (eng::AudioSource* s = waterSound.get()) {
    if (on) {
      if (!s->isPlaying()) s->Play();
    } else {
      s->Stop();
    }
  }
}

void HandPumpStation::Apply() {
  if (eng::SceneObject* p = handlePivot.get()) p->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, angle));
}

void HandPumpStation::OnStart() {
  angle = upAngle;
  Apply();
}

}  // namespace tavro
