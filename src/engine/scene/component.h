// Components give objects behaviour through lifecycle hooks:
// Awake (once, when the object is first active), OnEnable, Start (before the
// first Update), Update, FixedUpdate, LateUpdate, OnDisable, OnDestroy.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/msg/message.h"
#include "engine/scene/handle.h"
#include "engine/seq/seq.h"

namespace ve {

class Engine;
class GameObject;
class Transform;

class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *object_; }
  Transform& transform() const;
  Engine& engine() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  // Lifecycle.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Contacts, delivered after each physics step to both objects.
  virtual void OnCollisionEnter(GameObject& /*other*/) {}
  virtual void OnTriggerEnter(GameObject& /*other*/) {}
  virtual void OnTriggerExit(GameObject& /*other*/) {}

  // Sequences run as long as the object exists, hidden or not.
  uint32_t StartSequence(Seq seq);
  uint32_t StartSequence(std::string_view name, Seq seq);
  void StopSequence(std::string_view name);
  void StopSequence(uint32_t id);
  void StopAllSequences();
  bool IsSequenceRunning(std::string_view name) const;

  // Named messages this component answers.
  void OnMessage(std::string name, std::function<void()> fn);
  template <class A>
  void OnMessage(std::string name, std::function<void(A)> fn) {
    handlers_.push_back({std::move(name), [fn = std::move(fn), this](const MsgArg& arg) {
                           A v{};
                           if (ConvertMsgArg(arg, v)) fn(v);
                           else LogBadArg();
                         }});
  }
  const std::vector<MsgHandler>& messageHandlers() const { return handlers_; }

 private:
  friend class Engine;
  friend class GameObject;
  void LogBadArg() const;

  GameObject* object_ = nullptr;
  std::vector<MsgHandler> handlers_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enable_called_ = false;  // OnEnable delivered, OnDisable owed
  bool destroyed_ = false;
};

}  // namespace ve
