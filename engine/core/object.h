#pragma once
// Lifetime of engine objects: scene objects and components share a life token
// so that a Ref<T> held anywhere reads as absent once its target is destroyed.
#include <cstddef>
#include <memory>

namespace eng {

class Object {
public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { *alive_ = false; }

  // False once the object has been destroyed (at the end of the frame in which
  // Destroy was called).
  bool alive() const { return *alive_; }
  // True from the moment Destroy was called.
  bool destroyRequested() const { return destroyRequested_; }
  const std::shared_ptr<bool>& lifeToken() const { return alive_; }

protected:
  friend class Scene;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool destroyRequested_ = false;
};

// A weak reference to a scene object or component. Compares equal to nullptr
// once the target has been destroyed.
template <class T>
class Ref {
public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p), token_(p ? p->lifeToken() : nullptr) {}
  template <class U>
  Ref(const Ref<U>& o) : ptr_(o.get()), token_(o.get() ? o.get()->lifeToken() : nullptr) {}

  T* get() const { return token_ && *token_ ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

private:
  T* ptr_ = nullptr;
  std::shared_ptr<bool> token_;
};

}  // namespace eng
