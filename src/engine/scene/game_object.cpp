/*
 * Keeps the object tree consistent while objects are switched on and off, moved between parents
 * and reordered, and passes messages to their components. Each object caches whether it is active
 * in the hierarchy, and RefreshActive pushes a change down from the object where it began. Parent
 * and children point at each other with plain pointers, so both sides must change together.
 */
#include "engine/scene/game_object.h"

#include <algorithm>

#include "engine/core/engine.h"

namespace ve {

GameObject::~GameObject() = default;

void GameObject::SetActive(bool on) {
  if (active_self_ == on) return;
  active_self_ = on;
  RefreshActive(parent_ ? parent_->active_in_hierarchy_ : true);
}

void GameObject::RefreshActive(bool parent_active) {
  const bool was = active_in_hierarchy_;
  const bool now = parent_active && active_self_;
  // Children depend on this object's cached value alone, so an unchanged value means the subtree
  // below needs no visit.
  if (was == now) return;
  active_in_hierarchy_ = now;
  // Parents are enabled before their children and disabled after them.
  if (now) engine_->ObjectActiveChanged(*this, was, now);
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->RefreshActive(now);
  if (!now) engine_->ObjectActiveChanged(*this, was, now);
}

void GameObject::SetParent(GameObject* p, bool keep_world) {
  if (p == parent_ || p == this) return;
  for (GameObject* a = p; a; a = a->parent_)
    if (a == this) return;  // would make a cycle
  // The world pose is worked out through the parent chain, so it must be read before parent_
  // changes.
  Vec3 world = transform_.position();
  float world_rot = transform_.rotationZ();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = p;
  if (p) {
    p->children_.push_back(this);
    persistent_ = false;  // persistence belongs to roots
  }
  if (keep_world) {
    transform_.SetPosition(world);
    transform_.SetRotationZ(world_rot);
  }
  // This comes last, so the engine hears of an active change when the links and the position are
  // already final.
  RefreshActive(p ? p->active_in_hierarchy_ : true);
}

int GameObject::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void GameObject::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  // Taking the object out first makes index count the other siblings. With three siblings n is 2,
  // so SetAsLastSibling's huge index is clamped to 2, the end.
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  const int n = static_cast<int>(sib.size());
  if (index < 0) index = 0;
  if (index > n) index = n;
  sib.insert(sib.begin() + index, this);
}

GameObject* GameObject::FindChild(std::string_view path) const {
  const GameObject* cur = this;
  // Each round matches one part among direct children and steps down. An empty path leaves cur at
  // this object, which gives nullptr, and "a/" gives the same child as "a".
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (auto* c : cur->children_)
      if (c->name_ == part) { next = c; break; }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return cur == this ? nullptr : const_cast<GameObject*>(cur);
}

GameObject* GameObject::FindDescendant(std::string_view name) const {
  // Searches depth first: a child's whole subtree comes before its next sibling, so a deep match
  // can win over a later direct child.
  for (auto* c : children_) {
    if (c->name_ == name) return c;
    if (auto* d = c->FindDescendant(name)) return d;
  }
  return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  // The owner must be set before the engine gets the raw pointer. That pointer survives growth of
  // components_, since the vector moves the unique_ptrs and not the components.
  c->object_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  engine_->RegisterComponent(raw);
}

void GameObject::SendMessage(std::string_view name, const MsgArg& arg) {
  // Handlers may add components; walk by index over what exists now.
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i].get();
    if (c->destroyed_) continue;
    for (size_t h = 0; h < c->handlers_.size(); ++h)
      if (c->handlers_[h].name == name) c->handlers_[h].fn(arg);
  }
}

}  // namespace ve
