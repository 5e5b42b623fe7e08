/*
 * Runs the game frame by frame and owns the objects, components and scenes in it. Objects sit in
 * numbered slots and are reached through handles that carry the slot's generation, so a handle to
 * a destroyed object resolves to null even when its slot is in use again. Frame walks one flat
 * component list by index; destruction blanks entries there, and the list is compacted after the
 * walks. Destroy and LoadScene leave requests that the end of Frame carries out. Awake and
 * OnEnable go through Activate, either at once or, inside a batch, when the outermost EndBatch
 * runs.
 */
#include "engine/core/engine.h"

#include <algorithm>

namespace ve {

namespace {
thread_local Engine* g_current = nullptr;
}

// time_ and log_ are declared before scheduler_ in the class, so they exist when the scheduler is
// built from them; keep that order.
Engine::Engine() : scheduler_(time_, log_) {
  slots_.reserve(1024);
  free_slots_.reserve(1024);
  components_.reserve(2048);
  // Objects destroyed in one frame of play (a dropdown's rows, a round's
  // pieces); the lists grow past this only when a frame destroys more.
  destroy_queue_.reserve(256);
  destroying_.resize(2);
  destroying_[0].reserve(256);
  destroying_[1].reserve(32);
  scenes_.reserve(64);  // a pending load points into this list
  MakeCurrent();
}

Engine::~Engine() {
  // Done in the body, while the engine's members still exist for the OnDisable and OnDestroy
  // handlers this runs.
  DestroyAllObjects();
  if (g_current == this) g_current = nullptr;
}

void Engine::DestroyAllObjects() {
  // Tear down like a scene unload: every object, persistent ones too.
  for (auto& s : slots_)
    if (s.obj && !s.obj->parent_) DestroyNow(*s.obj);
  destroy_queue_.clear();
  components_.clear();
  components_dirty_ = false;
}

Engine* Engine::Current() { return g_current; }
void Engine::MakeCurrent() { g_current = this; }

int Engine::AddHook(Phase phase, std::function<void()> fn) {
  // Ids count across all phases, so RemoveHook needs no phase.
  const int id = next_hook_id_++;
  hooks_[static_cast<size_t>(phase)].push_back({id, std::move(fn)});
  return id;
}

void Engine::RemoveHook(int id) {
  // Cleared in place, not erased: a hook may remove another while its phase runs.
  for (auto& list : hooks_)
    for (auto& h : list)
      if (h.id == id) h.fn = nullptr;
}

void Engine::RunPhase(Phase p) {
  auto& list = hooks_[static_cast<size_t>(p)];
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].fn) list[i].fn();
}

void Engine::Frame(double real_dt_sec) {
  MakeCurrent();
  const int steps = time_.BeginFrame(real_dt_sec);
  RunPhase(Phase::Input);

  for (int s = 0; s < steps; ++s) {
    time_.SetInFixedStep(true);
    // The count is taken up front, so components added during the pass wait for a later one.
    // Indexing keeps the loop valid when an addition reallocates the list.
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      // Start comes later in the frame, so a new component gets its first FixedUpdate in a frame
      // after the one that started it.
      if (!c || !c->started_ || !c->isActiveAndEnabled()) continue;
      c->FixedUpdate();
    }
    RunPhase(Phase::FixedStep);
    time_.SetInFixedStep(false);
  }

  RunPhase(Phase::PreUpdate);

  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (!c || !c->isActiveAndEnabled()) continue;
      if (!c->started_) {
        c->started_ = true;
        c->Start();
        // Start may have disabled the component or its object; it must then get no Update.
        if (!c->isActiveAndEnabled()) continue;
      }
      c->Update();
    }
  }

  scheduler_.ResumeTimed();
  RunPhase(Phase::Tween);

  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (!c || !c->started_ || !c->isActiveAndEnabled()) continue;
      c->LateUpdate();
    }
  }
  RunPhase(Phase::PostLate);
  RunPhase(Phase::Draw);
  scheduler_.ResumeEndOfFrame();

  ProcessDestroys();
  if (pending_load_) {
    const SceneEntry* s = pending_load_;
    // Cleared before the load, so a LoadScene called while the new scene wakes up is kept for the
    // end of the next frame.
    pending_load_ = nullptr;
    DoLoad(*s);
  }
  if (components_dirty_) {
    components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
    components_dirty_ = false;
  }
  RunPhase(Phase::EndFrame);
}

// ---- objects ----

GameObject& Engine::CreateObject(std::string name, GameObject* parent) {
  uint32_t index;
  if (!free_slots_.empty()) {
    index = free_slots_.back();
    free_slots_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
  }
  auto& slot = slots_[index];
  // Each use of a slot gets a new generation: the first object in slot 5 has 1, the next has 2,
  // and the handle {5, 1} stops resolving. Zero is skipped on wrap-around because Resolve rejects
  // it.
  ++slot.generation;
  if (slot.generation == 0) slot.generation = 1;
  slot.obj.reset(new GameObject(this, std::move(name), ObjectHandle{this, index, slot.generation}));
  ++live_objects_;
  GameObject& o = *slot.obj;
  if (parent) o.SetParent(parent);
  return o;
}

GameObject& Engine::Instantiate(const Template& tmpl, GameObject* parent) {
  // The batch holds Awake back until the template has attached everything and the parent is set.
  BeginBatch();
  GameObject& o = tmpl(*this);
  if (parent) o.SetParent(parent, false);
  EndBatch();
  return o;
}

void Engine::EndBatch() {
  if (--batch_depth_ > 0) return;
  batch_depth_ = 0;
  // Activation may attach more components; those run at once.
  std::vector<Component*> list;
  // Swapped out because an Awake may open a batch of its own, which would add to batch_ during the
  // loop.
  list.swap(batch_);
  for (Component* c : list)
    if (!c->destroyed_) Activate(c);
}

GameObject* Engine::Resolve(ObjectHandle h) const {
  if (h.engine != this || h.generation == 0 || h.index >= slots_.size()) return nullptr;
  const auto& s = slots_[h.index];
  return (s.generation == h.generation && s.obj) ? s.obj.get() : nullptr;
}

GameObject* ObjectHandle::Get() const { return engine ? engine->Resolve(*this) : nullptr; }

GameObject* Engine::Find(std::string_view name) const {
  // First means lowest slot, which is not always the oldest object, since freed slots are reused.
  // Objects queued for destruction still exist but are not found.
  for (auto& s : slots_)
    if (s.obj && !s.obj->destroy_pending_ && s.obj->activeInHierarchy() && s.obj->name() == name) return s.obj.get();
  return nullptr;
}

GameObject* Engine::FindAny(std::string_view name) const {
  for (auto& s : slots_)
    if (s.obj && !s.obj->destroy_pending_ && s.obj->name() == name) return s.obj.get();
  return nullptr;
}

void Engine::Destroy(GameObject& obj) {
  if (obj.destroy_pending_) return;
  // The flag keeps an object from being queued twice. DestroyNow takes an object out of the queue
  // if it goes earlier, so the raw pointer does not outlive it.
  obj.destroy_pending_ = true;
  destroy_queue_.push_back(&obj);
}

void Engine::DontDestroyOnLoad(GameObject& obj) {
  // DoLoad looks at the flag on roots alone, so marking a child keeps its whole tree.
  GameObject* root = &obj;
  while (root->parent_) root = root->parent_;
  root->persistent_ = true;
}

void Engine::ProcessDestroys() {
  // An OnDestroy may get here again: each level has its own list, reached by
  // index since a deeper level may move the lists.
  const size_t d = destroy_depth_++;
  if (d == destroying_.size()) destroying_.emplace_back();
  // Destroying may queue more; handles keep stale pointers from being followed.
  while (!destroy_queue_.empty()) {
    destroying_[d].clear();
    // With a parent and its child both queued, destroying the parent takes the child along; the
    // child's handle then resolves to null and is skipped.
    for (auto* o : destroy_queue_) destroying_[d].push_back(o->handle());
    destroy_queue_.clear();
    for (size_t i = 0; i < destroying_[d].size(); ++i)
      if (GameObject* o = Resolve(destroying_[d][i])) DestroyNow(*o);
  }
  destroying_[d].clear();
  --destroy_depth_;
}

void Engine::DestroyNow(GameObject& o) {
  // Children first, so a parent outlives what hangs below it.
  while (!o.children_.empty()) DestroyNow(*o.children_.back());
  for (auto& c : o.components_) {
    if (c->destroyed_) continue;
    // OnDisable answers an earlier OnEnable, and OnDestroy an earlier Awake; a component that was
    // never activated gets neither. The flag is cleared first so that a handler disabling its own
    // component causes no second OnDisable.
    if (c->enable_called_) {
      c->enable_called_ = false;
      c->OnDisable();
    }
    if (c->awoken_) c->OnDestroy();
    c->destroyed_ = true;
    scheduler_.StopAll(c.get());
  }
  scheduler_.KillOwnedBy(o.handle());
  for (auto& c : o.components_) {
    // Blanked, not erased: a pass in Frame may be walking this list, and a shift would make it
    // skip a component.
    auto it = std::find(components_.begin(), components_.end(), c.get());
    if (it != components_.end()) {
      *it = nullptr;
      components_dirty_ = true;
    }
    auto bt = std::find(batch_.begin(), batch_.end(), c.get());
    if (bt != batch_.end()) batch_.erase(bt);
  }
  if (o.parent_) {
    auto& sib = o.parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), &o), sib.end());
    o.parent_ = nullptr;
  }
  auto q = std::find(destroy_queue_.begin(), destroy_queue_.end(), &o);
  if (q != destroy_queue_.end()) destroy_queue_.erase(q);
  const uint32_t index = o.handle().index;
  // Looked up after the handlers have run, since one that creates objects can move slots_.
  auto& slot = slots_[index];
  slot.obj.reset();
  free_slots_.push_back(index);
  --live_objects_;
}

// ---- components ----

void Engine::RegisterComponent(Component* c) {
  components_.push_back(c);
  if (batch_depth_ > 0) batch_.push_back(c);
  else Activate(c);
}

void Engine::Activate(Component* c) {
  if (c->destroyed_ || !c->gameObject().activeInHierarchy()) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    if (c->destroyed_) return;
  }
  // Checked again because Awake may have disabled the component or switched its object off. A
  // disabled component on an active object gets Awake but no OnEnable yet.
  if (c->enabled_ && !c->enable_called_ && c->gameObject().activeInHierarchy()) {
    c->enable_called_ = true;
    c->OnEnable();
  }
}

void Engine::ComponentEnabledChanged(Component* c) {
  if (c->destroyed_ || !c->awoken_) return;
  if (c->enabled_) Activate(c);
  else if (c->enable_called_) {
    c->enable_called_ = false;
    c->OnDisable();
  }
}

void Engine::ObjectActiveChanged(GameObject& o, bool was, bool now) {
  if (was == now) return;
  for (auto& c : o.components_) {
    if (now) {
      // Still waiting in the batch: EndBatch will activate it, and doing so now could run Awake on
      // a half-built object.
      if (batch_depth_ > 0 && std::find(batch_.begin(), batch_.end(), c.get()) != batch_.end()) continue;
      Activate(c.get());
    } else if (c->enable_called_) {
      c->enable_called_ = false;
      c->OnDisable();
    }
  }
}

// ---- scenes ----

void Engine::RegisterScene(std::string name, int index, SceneBuilder builder) {
  // The same name again replaces the builder (a test or tool stands in for a scene).
  for (auto& s : scenes_)
    if (s.name == name) {
      s.index = index;
      s.builder = std::move(builder);
      return;
    }
  scenes_.push_back({std::move(name), index, std::move(builder)});
}

const Engine::SceneEntry* Engine::FindScene(std::string_view name) const {
  for (auto& s : scenes_)
    if (s.name == name) return &s;
  return nullptr;
}

bool Engine::HasScene(std::string_view name) const { return FindScene(name) != nullptr; }

std::optional<std::string> Engine::SceneNameAt(int index) const {
  for (auto& s : scenes_)
    if (s.index == index) return s.name;
  return std::nullopt;
}

std::vector<std::string> Engine::SceneNames() const {
  std::vector<std::string> out;
  for (auto& s : scenes_) out.push_back(s.name);
  return out;
}

void Engine::LoadScene(std::string_view name) {
  const SceneEntry* s = FindScene(name);
  if (!s) {
    log_.Error("scene '" + std::string(name) + "' is not registered; staying in '" + active_scene_ + "'");
    return;
  }
  // The last valid request in a frame wins; an unknown name leaves an earlier request standing.
  pending_load_ = s;
}

void Engine::LoadScene(int index) {
  for (auto& s : scenes_)
    if (s.index == index) {
      pending_load_ = &s;
      return;
    }
  log_.Error("no scene has index " + std::to_string(index) + "; staying in '" + active_scene_ + "'");
}

bool Engine::LoadSceneNow(std::string_view name) {
  const SceneEntry* s = FindScene(name);
  if (!s) {
    log_.Error("scene '" + std::string(name) + "' is not registered");
    return false;
  }
  MakeCurrent();
  DoLoad(*s);
  return true;
}

void Engine::DoLoad(const SceneEntry& s) {
  // Old scene: every root that is not persistent goes, with its children.
  std::vector<ObjectHandle> doomed;
  // Gathered as handles first, since the handlers run by one root's destruction can change slots_
  // or remove another root.
  for (auto& slot : slots_)
    if (slot.obj && !slot.obj->parent_ && !slot.obj->persistent_) doomed.push_back(slot.obj->handle());
  for (auto h : doomed)
    if (GameObject* o = Resolve(h)) DestroyNow(*o);
  ProcessDestroys();
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  components_dirty_ = false;

  // Set before the hooks and the builder, so both see the new scene as the active one.
  active_scene_ = s.name;
  active_index_ = s.index;
  ++load_count_;
  for (auto& h : unload_hooks_) h();
  // One batch for the whole scene, so an Awake can find objects the builder made after its own.
  BeginBatch();
  s.builder(*this);
  EndBatch();
  RunPhase(Phase::SceneLoaded);
}

// ---- pools ----

void ObjectPool::Fill(Engine& e, const Template& tmpl, int count, GameObject* parent) {
  items_.reserve(items_.size() + count);
  for (int i = 0; i < count; ++i) {
    GameObject& o = e.Instantiate(tmpl, parent);
    // Inside a scene builder's batch the copy is already inactive when EndBatch comes, so its
    // Awake waits until it is first activated.
    o.SetActive(false);
    items_.push_back(o.handle());
  }
}

GameObject* ObjectPool::Take() {
  for (size_t k = 0; k < items_.size(); ++k) {
    // Searches once round from the cursor: with 4 items, cursor 3 and item 3 in use, the next
    // index is (3 + 1) % 4 = 0. The copy is returned still inactive; the caller switches it on.
    size_t i = (cursor_ + k) % items_.size();
    GameObject* o = items_[i].Get();
    if (o && !o->activeSelf()) {
      cursor_ = (i + 1) % items_.size();
      return o;
    }
  }
  return nullptr;
}

GameObject* ObjectPool::Next() {
  for (size_t k = 0; k < items_.size(); ++k) {
    // Copies that have been destroyed are passed over; an empty pool skips the loop and so never
    // divides by zero.
    GameObject* o = items_[cursor_].Get();
    cursor_ = (cursor_ + 1) % items_.size();
    if (o) return o;
  }
  return nullptr;
}

}  // namespace ve
