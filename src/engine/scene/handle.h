// Handles carry a generation, so a handle to a destroyed object is detected
// instead of followed.
#pragma once
#include <cstdint>

namespace ve {

class Engine;
class GameObject;

struct ObjectHandle {
  Engine* engine = nullptr;
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: never points anywhere

  bool operator==(const ObjectHandle& o) const {
    return engine == o.engine && index == o.index && generation == o.generation;
  }
  // The object, or nullptr once it has been destroyed.
  GameObject* Get() const;
  bool Alive() const { return Get() != nullptr; }
  explicit operator bool() const { return Alive(); }
};

// A component pointer that knows when its object is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c);  // defined in component.h
  T* Get() const { return obj_.Alive() ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  ObjectHandle object() const { return obj_; }

 private:
  ObjectHandle obj_;
  T* ptr_ = nullptr;
};

}  // namespace ve
