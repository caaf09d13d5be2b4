/*
 * Passes a component's requests on to the scene of its object, which does the work. The routine
 * calls, Destroy and transform() follow object_ unchecked, so they need an attached component;
 * SetEnabled and isActiveAndEnabled also work without one.
 */
#include "engine/core/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace eng {

Component::~Component() = default;

Transform& Component::transform() const { return object_->transform(); }

bool Component::isActiveAndEnabled() const { return enabled_ && object_ && object_->activeInHierarchy(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  // Stored before the scene is told, so isActiveAndEnabled already gives the new answer during
  // that call.
  enabled_ = enabled;
  if (object_) object_->scene().ComponentEnabledChanged(this, enabled);
}

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // The demangler allocates with malloc, and freeing null is allowed.
  std::free(demangled);
  // Drop namespaces but keep template arguments intact.
  size_t angle = name.find('<');
  // Searching back from the first '<' turns "eng::Pool<eng::Item>" into "Pool<eng::Item>".
  size_t cut = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

RoutineHandle Component::StartRoutine(Routine routine) { return object_->scene().StartRoutine(this, std::move(routine)); }
void Component::StopRoutine(const RoutineHandle& handle) { object_->scene().StopRoutine(handle); }
void Component::StopAllRoutines() { object_->scene().StopRoutinesOf(this); }
void Component::Destroy() { object_->scene().RequestDestroy(this); }

}  // namespace eng
