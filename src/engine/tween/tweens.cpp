/*
 * Plays timed changes of values and transforms on game objects. The factory methods at the end
 * claim a slot from a pool sized in the constructor; Tick, hooked in by Attach, advances the slots
 * listed in active_ and calls their start and apply functions. A Tween handle is an index plus a
 * generation, and Resolve gives the slot back only while that same tween lives. Free marks a slot
 * dead at once but leaves its active_ entry for Compact, so callbacks may add or kill tweens
 * during a tick.
 */
#include "engine/tween/tweens.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"

namespace ve {

// ---- shake ----

namespace {
// Keeps no state: the same seed and k give the same number on every frame, so a shake's points are
// recomputed instead of stored.
uint32_t Hash(uint32_t seed, uint32_t k) {
  uint64_t z = (static_cast<uint64_t>(seed) << 32) ^ (k + 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}
float Unit(uint32_t seed, uint32_t k) { return (Hash(seed, k) >> 8) * (1.0f / 16777216.0f); }

// Both ends of the path are zero, so the object leaves from and returns to its own place. With
// fade_out and n = 10, point 3 swings with 0.7 of the strength.
Vec2 ShakePoint(const ShakeParams& p, int k, int n) {
  if (k <= 0 || k >= n) return {0, 0};
  // Each point swings to the opposite side, turned by up to +-randomness.
  const float rnd = std::clamp(p.randomness, 0.0f, 180.0f);
  const float base = Unit(p.seed, 0) * 360.0f;
  const float deg = base + 180.0f * k + (Unit(p.seed, static_cast<uint32_t>(k)) * 2.0f - 1.0f) * rnd;
  const float amp = p.fade_out ? 1.0f - static_cast<float>(k) / n : 1.0f;
  return {std::cos(deg * kDegToRad) * p.strength.x * amp, std::sin(deg * kDegToRad) * p.strength.y * amp};
}
}  // namespace

// Walks in straight lines between the points. Vibrato 10 over 0.5 s gives n = 5; at t = 0.5, f is
// 2.5, so the offset lies halfway between points 2 and 3.
Vec2 ShakeOffset(const ShakeParams& p, float duration_sec, float t) {
  if (!(t > 0.0f) || t >= 1.0f) return {0, 0};
  // At least 2, since with n = 1 both points would be the zero ends and nothing would move.
  const int n = std::max(2, static_cast<int>(std::lround(std::max(0.0f, p.vibrato) * std::max(0.0f, duration_sec))));
  const float f = t * n;
  // A t just under 1 can round up to f = n; the last segment still takes it.
  const int k = std::min(static_cast<int>(f), n - 1);
  Vec2 off = Lerp(ShakePoint(p, k, n), ShakePoint(p, k + 1, n), f - k);
  if (p.snapping) off = {std::round(off.x), std::round(off.y)};
  return off;
}

// ---- handle ----

TweenSlot* Tween::slot() const { return owner_ ? owner_->Resolve(index_, generation_) : nullptr; }
bool Tween::IsActive() const { return slot() != nullptr; }

Tween& Tween::SetEase(Ease e) {
  if (auto* s = slot()) s->ease = e;
  return *this;
}
Tween& Tween::SetDelay(float delay_sec) {
  if (auto* s = slot()) s->delay = std::max(0.0f, delay_sec);
  return *this;
}
Tween& Tween::SetLoops(int count, LoopType type) {
  if (auto* s = slot()) {
    // Any negative count becomes -1, endless; 0 becomes 1, a single play.
    s->loops = count < 0 ? -1 : std::max(1, count);
    s->loop_type = type;
  }
  return *this;
}
// Holds one function: a second call replaces the first. A handle from a full pool has no slot to
// keep it in, so the function runs right here.
Tween& Tween::OnComplete(std::function<void()> fn) {
  if (auto* s = slot()) s->on_complete = std::move(fn);
  else if (overflow_ && fn) fn();
  return *this;
}
Tween& Tween::SetUnscaled(bool on) {
  if (auto* s = slot()) s->unscaled = on;
  return *this;
}
Tween& Tween::SetId(int id) {
  if (auto* s = slot()) s->id = id;
  return *this;
}

// Without complete, the object stays as the last tick left it and the completion function is
// dropped unrun.
void Tween::Kill(bool complete) {
  if (!slot()) return;
  if (complete) owner_->Finish(index_, true);
  else owner_->Free(index_);
}

// ---- service ----

Tweens::Tweens(size_t capacity) : slots_(std::max<size_t>(1, capacity)) {
  free_.reserve(slots_.size());
  for (size_t i = slots_.size(); i-- > 0;) free_.push_back(static_cast<uint32_t>(i));
  // Dead entries wait for Compact at the end of a tick, so a tick may see up
  // to twice the capacity.
  active_.reserve(slots_.size() * 2);
}

Tweens::~Tweens() {
  if (engine_ && engine_->Get<Tweens>() == this) engine_->Set<Tweens>(nullptr);
}

void Tweens::Attach(Engine& e) {
  engine_ = &e;
  e.Set<Tweens>(this);
  e.AddHook(Phase::Tween, [this] { Tick(engine_->time().deltaTime(), engine_->time().unscaledDeltaTime()); });
}

// With an engine, each seed takes one draw from its generator, so a shake shifts the numbers drawn
// after it.
uint32_t Tweens::NextSeed() {
  if (engine_) return static_cast<uint32_t>(engine_->random().generator()());
  shake_seed_ = shake_seed_ * 1664525u + 1013904223u;
  return shake_seed_;
}

TweenSlot* Tweens::Resolve(uint32_t index, uint32_t generation) {
  if (index >= slots_.size()) return nullptr;
  TweenSlot& s = slots_[index];
  return (s.alive && s.generation == generation) ? &s : nullptr;
}

Tween Tweens::Add(ObjectHandle target, void* ptr, float duration_sec, TweenStartFn start, TweenApplyFn apply) {
  if (free_.empty()) {
    if (engine_) engine_->log().Warn("tweens: pool full, tween finished at once");
    return Tween(this, 0, 0, true);
  }
  if (!ticking_ && dead_in_active_ > 0) Compact();
  const uint32_t idx = free_.back();
  free_.pop_back();
  TweenSlot& s = slots_[idx];
  // Must outlive the reset below, or old handles could match the new tween.
  const uint32_t gen = s.generation;
  s = TweenSlot{};
  s.generation = gen;
  s.alive = true;
  s.target = target;
  s.ptr = ptr;
  s.on_start = start;
  s.apply = apply;
  // A negative, infinite or NaN duration becomes 0, and Tick finishes such a tween on the first
  // tick past its delay.
  s.duration = std::isfinite(duration_sec) ? std::max(0.0f, duration_sec) : 0.0f;
  // Made inside a tick (by a callback): it starts playing on the next one.
  s.born_tick = ticking_ ? tick_ : 0;
  active_.push_back({idx, gen});
  return Tween(this, idx, gen);
}

void Tweens::Free(uint32_t index) {
  TweenSlot& s = slots_[index];
  if (!s.alive) return;
  s.alive = false;
  // Skips 0 on wrap-around: Add puts that generation in overflow handles, which must not match a
  // reused slot.
  if (++s.generation == 0) s.generation = 1;
  s.setter = nullptr;
  s.setter2 = nullptr;
  s.setter_color = nullptr;
  s.on_complete = nullptr;
  free_.push_back(index);
  ++dead_in_active_;
}

void Tweens::Finish(uint32_t index, bool run_complete) {
  TweenSlot& s = slots_[index];
  if (!s.alive) return;
  if (s.target.Alive()) {
    // A tween completed during its delay has not read its start value yet, and a yoyo ending back
    // there needs it.
    if (!s.started) {
      s.started = true;
      if (s.on_start) s.on_start(s);
    }
    // The last play of a yoyo that runs an even number of times ends at the start.
    const bool ends_back = s.loop_type == LoopType::Yoyo && s.loops > 0 && (s.loops % 2) == 0;
    // Two yoyo plays go out and back, so t is 0; three end at the far side, t = 1. An endless yoyo
    // completed by a kill also goes to 1.
    const float t = ends_back ? 0.0f : 1.0f;
    if (s.apply) s.apply(s, Evaluate(s.ease, t), t);
  } else {
    run_complete = false;  // the target is gone; nobody is waiting on it
  }
  // Moved out first because Free clears it, and called last so that the callback finds the slot
  // already free and can start a new tween in it.
  std::function<void()> done = std::move(s.on_complete);
  Free(index);
  if (run_complete && done) done();
}

// Compares generations too, since a freed slot may already play another tween under a newer entry.
// The remaining entries keep their order.
void Tweens::Compact() {
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [this](const Live& l) {
                                 const TweenSlot& s = slots_[l.index];
                                 return !s.alive || s.generation != l.generation;
                               }),
                active_.end());
  dead_in_active_ = 0;
}

void Tweens::Tick(float dt_sec, float unscaled_dt_sec) {
  ++tick_;
  // While this is set, Add and the kill methods leave active_ uncompacted, so the index below
  // stays valid.
  ticking_ = true;
  const size_t n = active_.size();
  for (size_t i = 0; i < n; ++i) {
    const Live l = active_[i];
    TweenSlot& s = slots_[l.index];
    if (!s.alive || s.generation != l.generation || s.born_tick == tick_) continue;
    // Checked before any start or apply function, because the transform tweens go through the raw
    // pointer in ptr. No completion runs for a lost target.
    if (!s.target.Alive()) {
      Free(l.index);
      continue;
    }
    float d = s.unscaled ? unscaled_dt_sec : dt_sec;
    // The part of the frame past the delay counts as play time: a delay of 0.1 s and a frame of
    // 0.25 s leave d = 0.15.
    if (s.delay > 0) {
      s.delay -= d;
      if (s.delay > 0) continue;
      d = -s.delay;
      s.delay = 0;
    }
    // Start values are read here, not at creation, so a delayed move sets out from where the
    // object is when the delay ends.
    if (!s.started) {
      s.started = true;
      if (s.on_start) s.on_start(s);
    }
    s.elapsed += d;
    bool finished = s.duration <= 0;
    // A hair of slack: 60 frames of 1/120 s must finish a 0.5 s tween.
    while (!finished && s.elapsed >= s.duration - 1e-6) {
      if (s.loops >= 0 && s.loops_done + 1 >= s.loops) {
        finished = true;
        break;
      }
      // Carries the remainder into the next play: 1.2 s into a 0.5 s tween of 3 loops gives
      // loops_done = 2 and t = 0.4. The slack can make the difference slightly negative, hence the
      // max.
      s.elapsed = std::max(0.0, s.elapsed - s.duration);
      ++s.loops_done;
    }
    if (finished) {
      Finish(l.index, true);
      continue;
    }
    float t = static_cast<float>(s.elapsed / s.duration);
    // Turned before easing, so the way back retraces the same curve.
    if (s.loop_type == LoopType::Yoyo && (s.loops_done % 2) == 1) t = 1.0f - t;
    if (s.apply) s.apply(s, Evaluate(s.ease, t), t);
  }
  ticking_ = false;
  if (dead_in_active_ > 0) Compact();
}

int Tweens::KillTweensOf(const GameObject& target, bool complete) { return KillTweensOf(target.handle(), complete); }

int Tweens::KillTweensOf(ObjectHandle target, bool complete) {
  int count = 0;
  // Index loop: a completion callback may add tweens (appended, never moved).
  for (size_t i = 0; i < active_.size(); ++i) {
    const Live l = active_[i];
    TweenSlot& s = slots_[l.index];
    if (!s.alive || s.generation != l.generation || !(s.target == target)) continue;
    ++count;
    if (complete) Finish(l.index, true);
    else Free(l.index);
  }
  if (!ticking_ && dead_in_active_ > 0) Compact();
  return count;
}

int Tweens::KillById(int id, bool complete) {
  int count = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    const Live l = active_[i];
    TweenSlot& s = slots_[l.index];
    if (!s.alive || s.generation != l.generation || s.id != id) continue;
    ++count;
    if (complete) Finish(l.index, true);
    else Free(l.index);
  }
  if (!ticking_ && dead_in_active_ > 0) Compact();
  return count;
}

// Applies no end values and runs no completion functions.
void Tweens::KillAll() {
  for (const Live& l : active_)
    if (slots_[l.index].alive && slots_[l.index].generation == l.generation) Free(l.index);
  if (!ticking_) Compact();
}

// A tween still waiting out its delay counts too.
bool Tweens::IsTweening(const GameObject& target) const {
  const ObjectHandle h = target.handle();
  for (const Live& l : active_) {
    const TweenSlot& s = slots_[l.index];
    if (s.alive && s.generation == l.generation && s.target == h) return true;
  }
  return false;
}

// ---- value and transform tweens ----

namespace {
GameObject& Obj(TweenSlot& s) { return *static_cast<GameObject*>(s.ptr); }
Vec3 V3(const float* v) { return {v[0], v[1], v[2]}; }
void Put(float* d, Vec3 v) { d[0] = v.x; d[1] = v.y; d[2] = v.z; }
Vec3 Lerp3(const float* a, const float* b, float k) { return V3(a) + (V3(b) - V3(a)) * k; }
}  // namespace

// Needs no start function, as the caller gives both ends. k is the eased progress and can leave
// 0..1 with back or elastic curves: from 10 to 20 at k = 1.1 the setter gets 21.
Tween Tweens::Value(GameObject& target, float from, float to, float duration_sec, std::function<void(float)> set) {
  return Make(target.handle(), &target, duration_sec, nullptr,
              [](TweenSlot& s, float k, float) { if (s.setter) s.setter(s.a[0] + (s.b[0] - s.a[0]) * k); },
              [&](TweenSlot& s) { s.a[0] = from; s.b[0] = to; s.setter = std::move(set); });
}

Tween Tweens::Value(GameObject& target, Vec2 from, Vec2 to, float duration_sec, std::function<void(Vec2)> set) {
  return Make(target.handle(), &target, duration_sec, nullptr,
              [](TweenSlot& s, float k, float) {
                if (s.setter2) s.setter2(Lerp(Vec2{s.a[0], s.a[1]}, Vec2{s.b[0], s.b[1]}, k));
              },
              [&](TweenSlot& s) {
                s.a[0] = from.x; s.a[1] = from.y; s.b[0] = to.x; s.b[1] = to.y;
                s.setter2 = std::move(set);
              });
}

Tween Tweens::Value(GameObject& target, Color from, Color to, float duration_sec, std::function<void(Color)> set) {
  return Make(target.handle(), &target, duration_sec, nullptr,
              [](TweenSlot& s, float k, float) {
                if (s.setter_color)
                  s.setter_color(Lerp(Color{s.a[0], s.a[1], s.a[2], s.a[3]}, Color{s.b[0], s.b[1], s.b[2], s.b[3]}, k));
              },
              [&](TweenSlot& s) {
                s.a[0] = from.r; s.a[1] = from.g; s.a[2] = from.b; s.a[3] = from.a;
                s.b[0] = to.r; s.b[1] = to.g; s.b[2] = to.b; s.b[3] = to.a;
                s.setter_color = std::move(set);
              });
}

Tween Tweens::Move(GameObject& target, Vec3 world_to, float duration_sec) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { Put(s.a, Obj(s).transform().position()); },
              [](TweenSlot& s, float k, float) { Obj(s).transform().SetPosition(Lerp3(s.a, s.b, k)); },
              [&](TweenSlot& s) { Put(s.b, world_to); });
}

Tween Tweens::LocalMove(GameObject& target, Vec3 local_to, float duration_sec) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { Put(s.a, Obj(s).transform().localPosition); },
              [](TweenSlot& s, float k, float) { Obj(s).transform().localPosition = Lerp3(s.a, s.b, k); },
              [&](TweenSlot& s) { Put(s.b, local_to); });
}

Tween Tweens::Scale(GameObject& target, Vec3 to, float duration_sec) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { Put(s.a, Obj(s).transform().localScale); },
              [](TweenSlot& s, float k, float) { Obj(s).transform().localScale = Lerp3(s.a, s.b, k); },
              [&](TweenSlot& s) { Put(s.b, to); });
}

// Plain interpolation, not the shortest way round: from 350 to 10 the angle falls by 340 degrees.
// Only z is written, so x and y stay free for other code.
Tween Tweens::Rotate(GameObject& target, float z_deg_to, float duration_sec) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { s.a[0] = Obj(s).transform().localEulerAngles.z; },
              [](TweenSlot& s, float k, float) {
                Obj(s).transform().localEulerAngles.z = s.a[0] + (s.b[0] - s.a[0]) * k;
              },
              [&](TweenSlot& s) { s.b[0] = z_deg_to; });
}

Tween Tweens::LocalRotate(GameObject& target, Vec3 euler_to, float duration_sec) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { Put(s.a, Obj(s).transform().localEulerAngles); },
              [](TweenSlot& s, float k, float) { Obj(s).transform().localEulerAngles = Lerp3(s.a, s.b, k); },
              [&](TweenSlot& s) { Put(s.b, euler_to); });
}

// Uses the raw t, so SetEase has no effect. Each step is set from the stored start, not added to
// the last one: offsets do not accumulate, and position changes made elsewhere meanwhile are
// overwritten.
Tween Tweens::ShakePosition(GameObject& target, float duration_sec, Vec2 strength, float vibrato, float randomness,
                            bool snapping, bool fade_out) {
  return Make(target.handle(), &target, duration_sec,
              [](TweenSlot& s) { Put(s.a, Obj(s).transform().position()); },
              [](TweenSlot& s, float, float t) {
                const Vec2 off = ShakeOffset(s.shake, s.duration, t);
                Obj(s).transform().SetPosition(V3(s.a) + Vec3{off.x, off.y, 0});
              },
              [&](TweenSlot& s) {
                // One seed per tween, drawn at creation, so each loop repeats the same path.
                s.shake = ShakeParams{strength, vibrato, randomness, snapping, fade_out, NextSeed()};
              });
}

}  // namespace ve
