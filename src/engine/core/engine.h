// The engine: objects, scenes, clock, sequences and the frame order.
// One Engine per app; nothing here is global, so two headless apps can run
// side by side in one test process. Subsystems (renderer, audio, physics,
// input, store, network, services) register themselves as services and hook
// into the frame's phases.
//
// Frame order:
//   Input hooks -> fixed steps (FixedUpdate, then FixedStep hooks: physics
//   and its contacts) -> PreUpdate hooks (network) -> Update -> timed
//   sequences -> Tween hooks -> LateUpdate -> Draw hooks -> end-of-frame
//   sequences -> deferred destruction and scene load -> EndFrame hooks.
// SceneLoaded hooks run at the end of each load, once the new scene's
// objects exist (caches are warmed there, not in play).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/game_object.h"
#include "engine/seq/seq.h"
#include "engine/time/time.h"

namespace ve {

enum class Phase : uint8_t { Input, FixedStep, PreUpdate, Tween, PostLate, Draw, EndFrame, SceneLoaded, kCount };

enum class PlatformId : uint8_t { Android, Other, Editor };

using SceneBuilder = std::function<void(Engine&)>;
// A template builds an object (and its children) and returns it.
using Template = std::function<GameObject&(Engine&)>;

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- the frame ----
  void Frame(double real_dt_sec);
  // Game code that has no object at hand (static helpers) reaches the
  // engine that is running the current frame.
  static Engine* Current();
  void MakeCurrent();

  // Returns an id for RemoveHook (services that go before the engine).
  int AddHook(Phase phase, std::function<void()> fn);
  void RemoveHook(int id);

  // ---- objects ----
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // Builds an object from a template; Awake runs once the template is done.
  GameObject& Instantiate(const Template& tmpl, GameObject* parent = nullptr);
  // Destroyed at the end of the frame (children with it).
  void Destroy(GameObject& obj);
  void DontDestroyOnLoad(GameObject& obj);
  // Every object, persistent ones too (shutdown: the services stay usable
  // while objects release into them).
  void DestroyAllObjects();
  GameObject* Resolve(ObjectHandle h) const;
  // First active object with the name (persistent ones included).
  GameObject* Find(std::string_view name) const;
  // The same, inactive objects included.
  GameObject* FindAny(std::string_view name) const;
  template <class T>
  T* FindComponent(bool include_inactive = false) const;
  template <class F>
  void ForEachObject(F&& f) const {
    for (auto& s : slots_)
      if (s.obj && !s.obj->destroy_pending_) f(*s.obj);
  }
  size_t ObjectCount() const { return live_objects_; }

  // Several components added in one go get Awake after all are attached.
  void BeginBatch() { ++batch_depth_; }
  void EndBatch();

  // ---- scenes ----
  // A name registered again gets the new builder and index.
  void RegisterScene(std::string name, int index, SceneBuilder builder);
  // Takes effect at the end of the frame. Unknown names log and are ignored.
  void LoadScene(std::string_view name);
  void LoadScene(int index);
  // Loads at once (start-up, tests between frames).
  bool LoadSceneNow(std::string_view name);
  const std::string& activeSceneName() const { return active_scene_; }
  int activeSceneIndex() const { return active_index_; }
  bool HasScene(std::string_view name) const;
  std::optional<std::string> SceneNameAt(int index) const;
  std::vector<std::string> SceneNames() const;
  // Called after each load to release resources that nothing uses.
  void AddUnloadUnusedHook(std::function<void()> fn) { unload_hooks_.push_back(std::move(fn)); }
  uint64_t sceneLoadCount() const { return load_count_; }

  // ---- subsystems ----
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Scheduler& sequences() { return scheduler_; }
  Random& random() { return random_; }
  Log& log() { return log_; }
  PlatformId platform() const { return platform_; }
  void SetPlatform(PlatformId p) { platform_ = p; }

  // Typed service registry: engine.Set<Audio>(&audio); engine.Get<Audio>().
  template <class T>
  void Set(T* service) { Slot<T>() = service; }
  template <class T>
  T* Get() const { return static_cast<T*>(const_cast<Engine*>(this)->Slot<T>()); }

  // Quit request (window close, tests).
  void RequestQuit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

 private:
  friend class GameObject;
  friend class Component;

  struct ObjSlot {
    std::unique_ptr<GameObject> obj;
    uint32_t generation = 0;
  };
  struct SceneEntry {
    std::string name;
    int index;
    SceneBuilder builder;
  };

  static uint32_t NextServiceId() { static uint32_t n = 0; return n++; }
  template <class T>
  static uint32_t ServiceId() { static const uint32_t id = NextServiceId(); return id; }
  template <class T>
  void*& Slot() {
    const uint32_t id = ServiceId<T>();
    if (id >= services_.size()) services_.resize(id + 1, nullptr);
    return services_[id];
  }

  void RegisterComponent(Component* c);
  void Activate(Component* c);  // Awake/OnEnable as the object's state says
  void ComponentEnabledChanged(Component* c);
  void ObjectActiveChanged(GameObject& o, bool was, bool now);
  void RunPhase(Phase p);
  void ProcessDestroys();
  void DestroyNow(GameObject& o);
  void DoLoad(const SceneEntry& s);
  const SceneEntry* FindScene(std::string_view name) const;

  Time time_;
  Log log_;
  Random random_;
  Scheduler scheduler_;
  PlatformId platform_ = PlatformId::Other;

  std::vector<ObjSlot> slots_;
  std::vector<uint32_t> free_slots_;
  size_t live_objects_ = 0;
  std::vector<Component*> components_;  // creation order; nullptr once gone
  bool components_dirty_ = false;
  std::vector<GameObject*> destroy_queue_;
  // ProcessDestroys' lists, one per nesting level, kept between frames.
  std::vector<std::vector<ObjectHandle>> destroying_;
  size_t destroy_depth_ = 0;
  std::vector<Component*> batch_;
  int batch_depth_ = 0;

  std::vector<SceneEntry> scenes_;
  std::string active_scene_;
  int active_index_ = -1;
  const SceneEntry* pending_load_ = nullptr;
  uint64_t load_count_ = 0;
  std::vector<std::function<void()>> unload_hooks_;

  struct Hook {
    int id;
    std::function<void()> fn;
  };
  std::array<std::vector<Hook>, static_cast<size_t>(Phase::kCount)> hooks_;
  int next_hook_id_ = 1;
  std::vector<void*> services_;
  bool quit_ = false;
};

template <class T>
T* Engine::FindComponent(bool include_inactive) const {
  for (auto& s : slots_) {
    if (!s.obj || s.obj->destroy_pending_) continue;
    if (!include_inactive && !s.obj->activeInHierarchy()) continue;
    if (auto* t = s.obj->GetComponent<T>()) return t;
  }
  return nullptr;
}

// Pools: copies of a template made once per scene, handed out again and
// again; a pool never grows during play.
class ObjectPool {
 public:
  ObjectPool() = default;
  void Fill(Engine& e, const Template& tmpl, int count, GameObject* parent = nullptr);
  // Next inactive copy, or nullptr when all are in use.
  GameObject* Take();
  // Next copy in turn, whether in use or not (effect pools).
  GameObject* Next();
  void Return(GameObject& o) { o.SetActive(false); }
  const std::vector<ObjectHandle>& items() const { return items_; }
  size_t size() const { return items_.size(); }

 private:
  std::vector<ObjectHandle> items_;
  size_t cursor_ = 0;
};

}  // namespace ve
