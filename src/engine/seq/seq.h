// Timed sequences: C++20 coroutines owned by the object whose component
// started them.
//
//   Seq Blink(float every) {
//     for (;;) { co_await Wait(every); Toggle(); }
//   }
//   StartSequence("Blink", Blink(0.5f));     // first step runs at once
//   StopSequence("Blink");
//
// Awaitables: Wait (game time), WaitRealtime, NextFrame, EndOfFrame,
// WaitUntil(pred), another Seq (runs as a child), and any object with
// `bool IsDone() const` (an HTTP request), by reference or shared_ptr.
// Cleanup that must run when a sequence is killed goes in a ScopeGuard:
// a killed sequence's frame is destroyed, which runs local destructors.
//
// Coroutine frames come from a pool of size classes (made ready with the
// first scheduler, grown only when a class runs out) and names are kept in
// the entry, so starting and finishing a sequence allocates nothing.
#pragma once
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scene/handle.h"

namespace ve {

class Time;
class Log;
class Component;
struct SeqEntry;

template <class T>
concept Pollable = requires(const T& t) {
  { t.IsDone() } -> std::convertible_to<bool>;
};

struct ChildAwaiter;

class [[nodiscard]] Seq {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    SeqEntry* entry = nullptr;
    std::coroutine_handle<> continuation;

    // Frames from the pool (SeqFrames).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    Seq get_return_object() { return Seq(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Requests and other pollables wait until IsDone(); Seq runs as a child.
    ChildAwaiter await_transform(Seq&& child);
    template <class A>
    decltype(auto) await_transform(A&& a);
  };

  Seq() = default;
  explicit Seq(Handle h) : h_(h) {}
  Seq(Seq&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Seq& operator=(Seq&& o) noexcept {
    if (this != &o) { Reset(); h_ = std::exchange(o.h_, {}); }
    return *this;
  }
  Seq(const Seq&) = delete;
  Seq& operator=(const Seq&) = delete;
  ~Seq() { Reset(); }

  Handle handle() const { return h_; }
  Handle Release() { return std::exchange(h_, {}); }

 private:
  void Reset() {
    if (h_) { h_.destroy(); h_ = {}; }
  }
  Handle h_;
};

struct ChildAwaiter {
  Seq child;
  bool await_ready() noexcept { return !child.handle() || child.handle().done(); }
  std::coroutine_handle<> await_suspend(Seq::Handle parent) noexcept;
  void await_resume() noexcept {}
};
inline ChildAwaiter Seq::promise_type::await_transform(Seq&& child) { return ChildAwaiter{std::move(child)}; }

enum class SeqWait : uint8_t { None, GameTime, RealTime, NextFrame, EndOfFrame, Poll };

// The coroutine frame pool: blocks of a few size classes on free lists.
// Frames larger than the largest class come from the heap.
struct SeqFrames {
  static void Prepare();  // fills every class once; later calls do nothing
  static void* Get(std::size_t size);
  static void Put(void* p, std::size_t size) noexcept;
  static std::size_t FreeBlocks();  // for tests: blocks waiting on the lists
};

// One running sequence tree (a root and the child it is waiting in).
struct SeqEntry {
  Seq::Handle root;
  std::coroutine_handle<> leaf;
  ObjectHandle owner;
  Component* component = nullptr;
  // The name in place; a name too long for it (none is) goes to long_name.
  static constexpr uint8_t kLongName = 0xff;
  char name_buf[48] = {};
  uint8_t name_len = 0;
  std::string long_name;
  std::string_view name() const {
    return name_len == kLongName ? std::string_view(long_name) : std::string_view(name_buf, name_len);
  }
  void SetName(std::string_view n);
  uint32_t id = 0;
  SeqWait wait = SeqWait::None;
  double until = 0;
  uint64_t set_frame = 0;     // frame in which the current wait began
  uint64_t set_epoch = 0;     // end-of-frame epoch in which it began
  const void* poll_obj = nullptr;
  bool (*poll)(const void*) = nullptr;
  bool running = false;
  bool killed = false;
  bool done = false;
  class Scheduler* scheduler = nullptr;
};

// Runs every sequence of one engine.
class Scheduler {
 public:
  Scheduler(Time& time, Log& log);
  ~Scheduler();

  // Starts a sequence and runs it up to its first wait. Returns its id
  // (0 when it finished at once).
  uint32_t Start(Seq seq, ObjectHandle owner, Component* component, std::string_view name);
  void StopByName(const Component* component, std::string_view name);
  void StopAll(const Component* component);
  void Stop(uint32_t id);
  void KillOwnedBy(ObjectHandle owner);
  bool IsRunning(const Component* component, std::string_view name) const;
  bool IsRunning(uint32_t id) const;
  size_t Count() const;

  // Frame loop: resume waits for time, frames and requests; then, at the
  // end of the frame, waits for the end of the frame.
  void ResumeTimed();
  void ResumeEndOfFrame();

  // Used by the awaiters.
  void SetWait(SeqEntry* e, SeqWait kind, double until = 0);
  const Time& time() const { return time_; }
  Log& log() { return log_; }

 private:
  void Resume(SeqEntry& e);
  void Kill(SeqEntry& e);
  void Sweep();

  Time& time_;
  Log& log_;
  std::vector<std::unique_ptr<SeqEntry>> entries_;
  std::vector<std::unique_ptr<SeqEntry>> spare_;  // finished entries, for the next starts
  uint32_t next_id_ = 1;
  uint64_t eof_epoch_ = 1;
  bool dirty_ = false;
};

// ---- awaitables ----
struct WaitBase {
  bool await_ready() const noexcept { return false; }
  void await_resume() const noexcept {}
};

struct Wait : WaitBase {
  explicit Wait(double seconds) : sec(seconds) {}
  double sec;
  void await_suspend(Seq::Handle h);
};
struct WaitRealtime : WaitBase {
  explicit WaitRealtime(double seconds) : sec(seconds) {}
  double sec;
  void await_suspend(Seq::Handle h);
};
struct NextFrame : WaitBase {
  void await_suspend(Seq::Handle h);
};
struct EndOfFrame : WaitBase {
  void await_suspend(Seq::Handle h);
};

struct PollAwaiter {
  const void* obj;
  bool (*poll)(const void*);
  bool await_ready() const { return poll(obj); }
  void await_suspend(Seq::Handle h);
  void await_resume() const noexcept {}
};

// Waits until pred() is true, checked once a frame.
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
  std::function<bool()> pred;
  bool IsDone() const { return pred(); }
};

template <class T>
struct PollRef {
  const T* obj;
  bool await_ready() const { return obj->IsDone(); }
  void await_suspend(Seq::Handle h) {
    PollAwaiter{obj, [](const void* p) -> bool { return static_cast<const T*>(p)->IsDone(); }}.await_suspend(h);
  }
  void await_resume() const noexcept {}
};
template <class T>
struct PollOwned {
  T value;
  bool await_ready() const { return value.IsDone(); }
  void await_suspend(Seq::Handle h) {
    PollAwaiter{&value, [](const void* p) -> bool { return static_cast<const T*>(p)->IsDone(); }}.await_suspend(h);
  }
  void await_resume() const noexcept {}
};
template <class T>
struct PollShared {
  std::shared_ptr<T> keep;
  bool await_ready() const { return !keep || keep->IsDone(); }
  void await_suspend(Seq::Handle h) {
    PollAwaiter{keep.get(), [](const void* p) -> bool { return static_cast<const T*>(p)->IsDone(); }}.await_suspend(h);
  }
  void await_resume() const noexcept {}
};

template <class X>
struct IsSharedPtr : std::false_type {};
template <class X>
struct IsSharedPtr<std::shared_ptr<X>> : std::true_type {};

template <class A>
decltype(auto) Seq::promise_type::await_transform(A&& a) {
  using T = std::remove_cvref_t<A>;
  if constexpr (IsSharedPtr<T>::value) {
    static_assert(Pollable<typename T::element_type>, "co_await on a shared_ptr needs IsDone()");
    return PollShared<typename T::element_type>{a};
  } else if constexpr (Pollable<T> && std::is_lvalue_reference_v<A>) {
    return PollRef<T>{&a};
  } else if constexpr (Pollable<T>) {
    return PollOwned<T>{std::move(a)};
  } else {
    return std::forward<A>(a);
  }
}

// Runs a callable when it goes out of scope, also when the sequence holding
// it is killed.
template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { if (armed_) f_(); }
  void Dismiss() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace ve
