// Objects of a scene: name, active flag, parent and children, transform and
// components. Objects are created and destroyed through the Engine; a
// destroyed object is removed at the end of the frame.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/msg/message.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"
#include "engine/scene/transform.h"

namespace ve {

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  Engine& engine() const { return *engine_; }
  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }

  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const { return active_in_hierarchy_; }
  void SetActive(bool on);

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  // keep_world: keep the world position instead of the local one.
  void SetParent(GameObject* p, bool keep_world = false);
  // Draw order among siblings: later siblings draw (and take taps) above.
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  // Direct child by name, or a path "a/b/c" below this object.
  GameObject* FindChild(std::string_view path) const;
  // First object with this name anywhere below (inactive ones too).
  GameObject* FindDescendant(std::string_view name) const;

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool include_inactive = false) const {
    if (auto* t = GetComponent<T>()) return t;
    for (auto* ch : children_) {
      if (!include_inactive && !ch->activeSelf()) continue;
      if (auto* t = ch->GetComponentInChildren<T>(include_inactive)) return t;
    }
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Delivered at once to every component that answers the name; ignored
  // when none does.
  void SendMessage(std::string_view name, const MsgArg& arg = {});

  ObjectHandle handle() const { return handle_; }
  bool persistent() const { return persistent_; }
  bool destroyPending() const { return destroy_pending_; }

 private:
  friend class Engine;
  GameObject(Engine* e, std::string name, ObjectHandle h) : engine_(e), name_(std::move(name)), transform_(this), handle_(h) {}
  void Attach(std::unique_ptr<Component> c);
  void RefreshActive(bool parent_active);

  Engine* engine_;
  std::string name_;
  Transform transform_;
  ObjectHandle handle_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_self_ = true;
  bool active_in_hierarchy_ = true;
  bool persistent_ = false;
  bool destroy_pending_ = false;
};

template <class T>
Ref<T>::Ref(T* c) : obj_(c ? c->gameObject().handle() : ObjectHandle{}), ptr_(c) {}

}  // namespace ve
