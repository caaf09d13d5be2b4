#include "game/play/Interactable.h"

namespace tavro {

std::string Interactable::Prompt() const {
  if (cost <= 0) return "[E]  " + verb;
  return "[E]  " + verb + "  \u2014  \u20B9" + std::to_string(cost);
}

eng::SceneObject* Interactable::AnchorOrSelf() const {
  if (eng::SceneObject* a = anchor.get()) return a;
  return &object();
}

void Interactable::Reset() { anchor = &object(); }

}  // namespace tavro
