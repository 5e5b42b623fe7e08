/*
 * Passes a component's calls on to the object it is attached to and, through that object, to the
 * engine and its scheduler. Apart from OnMessage, these methods follow object_, which stays null
 * until GameObject::Attach sets it, so a component's constructor must not call them.
 */
#include "engine/scene/component.h"

#include "engine/core/engine.h"

namespace ve {

Transform& Component::transform() const { return object_->transform(); }
Engine& Component::engine() const { return object_->engine(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  // The flag changes before the engine is told, so isActiveAndEnabled already gives the new answer
  // during that call.
  enabled_ = on;
  object_->engine().ComponentEnabledChanged(this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && object_->activeInHierarchy();
}

uint32_t Component::StartSequence(Seq seq) { return StartSequence(std::string_view(), std::move(seq)); }

uint32_t Component::StartSequence(std::string_view name, Seq seq) {
  if (destroyed_) return 0;
  return engine().sequences().Start(std::move(seq), object_->handle(), this, name);
}

void Component::StopSequence(std::string_view name) { engine().sequences().StopByName(this, name); }
void Component::StopSequence(uint32_t id) { engine().sequences().Stop(id); }
void Component::StopAllSequences() { engine().sequences().StopAll(this); }
bool Component::IsSequenceRunning(std::string_view name) const {
  return engine().sequences().IsRunning(this, name);
}

void Component::OnMessage(std::string name, std::function<void()> fn) {
  // The wrapper drops the argument, so a handler without parameters runs whatever was sent.
  handlers_.push_back({std::move(name), [fn = std::move(fn)](const MsgArg&) { fn(); }});
}

void Component::LogBadArg() const {
  engine().log().Warn("message to '" + object_->name() + "' had an argument of the wrong type");
}

}  // namespace ve
