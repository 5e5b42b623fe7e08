// Tweens: a duration plus an update over t in 0..1 with an ease, bound to a
// target object. A tween dies with its target (the handle is checked every
// tick), can be killed by target, and may have a delay, loops (restart or
// yoyo) and a completion callback.
//
// Sections: Tween (the fluent handle) / TweenSlot (pooled state, used by
// extension modules such as the UI tweens) / Tweens (the service).
//
//   tweens.Move(obj, {3, 1, 0}, 0.4f).SetEase(Ease::OutBack).OnComplete([&] { ... });
//   tweens.KillTweensOf(obj);
//
// Tween state lives in a pool of fixed capacity made once, so running
// tweens never allocate. A callback given to Value()/OnComplete() is stored
// in a std::function when the tween is made (small captures stay inline).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/handle.h"
#include "engine/tween/easing.h"

namespace ve {

class Engine;
class GameObject;
class Tweens;
struct TweenSlot;

enum class LoopType : uint8_t { Restart, Yoyo };

// Runs when the tween starts playing (after its delay): captures start values.
using TweenStartFn = void (*)(TweenSlot& s);
// Writes the value at eased progress k (raw progress t, both 0..1).
using TweenApplyFn = void (*)(TweenSlot& s, float k, float t);

struct ShakeParams {
  Vec2 strength{1, 1};
  float vibrato = 10;      // direction changes per second
  float randomness = 90;   // degrees, 0..180
  bool snapping = false;   // whole units only
  bool fade_out = true;    // strength falls to 0 by the end
  uint32_t seed = 1;
};
// Offset of a shake at raw progress t of a shake lasting duration_sec;
// exactly zero at t = 0 and t = 1.
Vec2 ShakeOffset(const ShakeParams& p, float duration_sec, float t);

// Fluent handle to a pooled tween; harmless once the tween has ended.
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease e);
  Tween& SetDelay(float delay_sec);
  // count: total plays (-1: forever). Yoyo plays every other one backwards.
  Tween& SetLoops(int count, LoopType type = LoopType::Restart);
  Tween& OnComplete(std::function<void()> fn);
  // Runs on real time instead of game time (pauses with time scale 0 otherwise).
  Tween& SetUnscaled(bool on = true);
  Tween& SetId(int id);
  bool IsActive() const;
  // complete: jump to the end value and run OnComplete.
  void Kill(bool complete = false);
  TweenSlot* slot() const;

 private:
  friend class Tweens;
  Tween(Tweens* o, uint32_t i, uint32_t g, bool overflow = false)
      : owner_(o), index_(i), generation_(g), overflow_(overflow) {}
  Tweens* owner_ = nullptr;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
  // Made while the pool was full: the end value was applied at once, and a
  // completion callback runs at once too, so nothing waits forever.
  bool overflow_ = false;
};

struct TweenSlot {
  // What the tween writes; ptr stays valid while target is alive.
  ObjectHandle target;
  void* ptr = nullptr;
  TweenStartFn on_start = nullptr;
  TweenApplyFn apply = nullptr;
  float a[4] = {};  // from
  float b[4] = {};  // to
  int i0 = 0, i1 = 0;  // integer payload (text reveal)
  bool relative_from_start = false;  // b is an offset from the start value
  ShakeParams shake;
  std::function<void(float)> setter;  // Value() tweens
  std::function<void(Vec2)> setter2;
  std::function<void(Color)> setter_color;
  std::function<void()> on_complete;

  float duration = 0;
  float delay = 0;
  double elapsed = 0;
  Ease ease = kDefaultEase;
  int loops = 1;
  int loops_done = 0;
  LoopType loop_type = LoopType::Restart;
  bool unscaled = false;
  bool started = false;
  int id = 0;

  // Pool bookkeeping.
  uint32_t generation = 1;
  bool alive = false;
  uint64_t born_tick = 0;
};

class Tweens {
 public:
  static constexpr size_t kDefaultCapacity = 1024;
  explicit Tweens(size_t capacity = kDefaultCapacity);
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  // Registers the service and advances every tween in Phase::Tween.
  void Attach(Engine& e);
  // Advances by dt (game time) / unscaled_dt (real time).
  void Tick(float dt_sec, float unscaled_dt_sec);

  // ---- generic ----
  // A tween of duration on target; fill the slot's payload before the next
  // tick. Returns an inactive handle when the pool is full (logged).
  Tween Add(ObjectHandle target, void* ptr, float duration_sec, TweenStartFn start, TweenApplyFn apply);
  Tween Value(GameObject& target, float from, float to, float duration_sec, std::function<void(float)> set);
  Tween Value(GameObject& target, Vec2 from, Vec2 to, float duration_sec, std::function<void(Vec2)> set);
  Tween Value(GameObject& target, Color from, Color to, float duration_sec, std::function<void(Color)> set);

  // ---- transform ----
  Tween Move(GameObject& target, Vec3 world_to, float duration_sec);
  Tween LocalMove(GameObject& target, Vec3 local_to, float duration_sec);
  Tween Scale(GameObject& target, Vec3 to, float duration_sec);
  Tween Scale(GameObject& target, float to, float duration_sec) { return Scale(target, Vec3{to, to, to}, duration_sec); }
  // Local rotation about z in degrees (not wrapped: 0 -> 720 turns twice).
  Tween Rotate(GameObject& target, float z_deg_to, float duration_sec);
  // All three local Euler angles (a card turns about y).
  Tween LocalRotate(GameObject& target, Vec3 euler_to, float duration_sec);
  // Shakes the world position and returns exactly to it when done.
  Tween ShakePosition(GameObject& target, float duration_sec, Vec2 strength, float vibrato = 10,
                      float randomness = 90, bool snapping = false, bool fade_out = true);

  // ---- control ----
  int KillTweensOf(const GameObject& target, bool complete = false);
  int KillTweensOf(ObjectHandle target, bool complete = false);
  int KillById(int id, bool complete = false);
  void KillAll();
  bool IsTweening(const GameObject& target) const;
  size_t ActiveCount() const { return slots_.size() - free_.size(); }
  size_t capacity() const { return slots_.size(); }

  TweenSlot* Resolve(uint32_t index, uint32_t generation);
  Engine* engine() const { return engine_; }
  // A fresh shake seed from the engine's random source (tests seed it).
  uint32_t NextSeed();

  // For tween makers: a tween whose payload fill() writes. When the pool is
  // full the end value is applied at once and an overflow handle returned.
  template <class Fill>
  Tween Make(ObjectHandle target, void* ptr, float duration_sec, TweenStartFn start, TweenApplyFn apply, Fill&& fill) {
    Tween t = Add(target, ptr, duration_sec, start, apply);
    if (TweenSlot* s = t.slot()) {
      fill(*s);
      return t;
    }
    TweenSlot scratch;
    scratch.target = target;
    scratch.ptr = ptr;
    fill(scratch);
    if (target.Alive()) {
      if (start) start(scratch);
      if (apply) apply(scratch, 1.0f, 1.0f);
    }
    return t;
  }

 private:
  friend class Tween;
  void Finish(uint32_t index, bool run_complete);
  void Free(uint32_t index);
  void Compact();

  Engine* engine_ = nullptr;
  std::vector<TweenSlot> slots_;
  std::vector<uint32_t> free_;
  struct Live {
    uint32_t index, generation;
  };
  std::vector<Live> active_;  // play order; stale entries dropped by Compact
  size_t dead_in_active_ = 0;
  uint64_t tick_ = 0;
  bool ticking_ = false;
  uint32_t shake_seed_ = 0x9E3779B9u;
};

}  // namespace ve
