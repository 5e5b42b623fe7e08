/*
 * Runs coroutines as sequences that advance a step at a time. Start gives a coroutine an entry and
 * runs it to its first wait; the awaiters record in that entry what it waits for, and ResumeTimed
 * or ResumeEndOfFrame resumes it when that is due. An entry's root is the outermost coroutine, the
 * one to destroy, and its leaf is the innermost, the one to resume. Finished entries stay in the
 * list until Sweep moves them to the spares. Coroutine frames come from a pool with a lock, while
 * the scheduler's own lists have none.
 */
#include "engine/seq/seq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VE_POISON(p, n) ((void)(p), (void)(n))
#define VE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "engine/core/log.h"
#include "engine/time/time.h"

namespace ve {

// ---- frame pool ----
namespace {

// The games' frames take 56 to about 270 bytes; a frame holding big locals
// can take the larger classes. About 90 KB in all.
constexpr std::size_t kClassSize[] = {64, 128, 256, 512, 1024, 4096};
// Blocks made ahead for the class at the same index in kClassSize: 364 blocks, 94,208 bytes
// together.
constexpr int kClassFill[] = {64, 128, 128, 32, 8, 4};
constexpr int kClasses = static_cast<int>(sizeof kClassSize / sizeof kClassSize[0]);

// The link lives in the first bytes of the free block itself, so the lists need no memory of their
// own.
struct FreeBlock {
  FreeBlock* next;
};

class FramePool {
 public:
  void Prepare() {
    std::lock_guard<std::mutex> lock(mu_);
    // Each Scheduler calls Prepare on the one shared pool; without this check a second scheduler
    // would fill it again.
    if (prepared_) return;
    prepared_ = true;
    for (int c = 0; c < kClasses; ++c)
      for (int i = 0; i < kClassFill[c]; ++i) PushLocked(c, NewBlock(c));
  }
  void* Get(std::size_t size) {
    const int c = ClassOf(size);
    // Sizes above the largest class bypass the pool. Put makes the same choice from the size it is
    // given, so that must be the size asked for here.
    if (c < 0) return ::operator new(size);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (FreeBlock* b = head_[c]) {
        VE_UNPOISON(b, kClassSize[c]);
        head_[c] = b->next;
        --count_[c];
        return b;
      }
    }
    // The lock is already released, so other threads do not wait for this allocation. The block
    // joins the free list when it is put back.
    return NewBlock(c);  // the class ran out: it grows by one
  }
  void Put(void* p, std::size_t size) noexcept {
    if (!p) return;
    const int c = ClassOf(size);
    if (c < 0) {
      ::operator delete(p);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    PushLocked(c, p);
  }
  std::size_t FreeBlocks() {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t n = 0;
    for (int c = 0; c < kClasses; ++c) n += count_[c];
    return n;
  }

 private:
  static int ClassOf(std::size_t size) {
    // Picks the smallest class that fits: 200 bytes take a 256 block, 4097 bytes give -1.
    for (int c = 0; c < kClasses; ++c)
      if (size <= kClassSize[c]) return c;
    return -1;
  }
  static void* NewBlock(int c) {
    void* p = std::malloc(kClassSize[c]);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void PushLocked(int c, void* p) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = head_[c];
    head_[c] = b;
    ++count_[c];
    // A frame used after it was given back is caught under the sanitizer.
    VE_POISON(reinterpret_cast<char*>(p) + sizeof(FreeBlock), kClassSize[c] - sizeof(FreeBlock));
  }

  std::mutex mu_;
  FreeBlock* head_[kClasses] = {};
  std::size_t count_[kClasses] = {};
  bool prepared_ = false;
};

// Never destroyed: frames may be given back during static destruction.
FramePool& Pool() {
  static FramePool* pool = new FramePool;
  return *pool;
}

}  // namespace

void SeqFrames::Prepare() { Pool().Prepare(); }
void* SeqFrames::Get(std::size_t size) { return Pool().Get(size); }
void SeqFrames::Put(void* p, std::size_t size) noexcept { Pool().Put(p, size); }
std::size_t SeqFrames::FreeBlocks() { return Pool().FreeBlocks(); }

// Declared on the promise type, these two make the language take the whole coroutine frame from
// the pool and hand it back with its size.
void* Seq::promise_type::operator new(std::size_t size) { return SeqFrames::Get(size); }
void Seq::promise_type::operator delete(void* p, std::size_t size) noexcept { SeqFrames::Put(p, size); }

void SeqEntry::SetName(std::string_view n) {
  // A name that fits the buffer needs no allocation; otherwise name_len holds kLongName to mark
  // that the text is in long_name.
  if (n.size() <= sizeof name_buf) {
    if (!n.empty()) std::memcpy(name_buf, n.data(), n.size());
    name_len = static_cast<uint8_t>(n.size());
    long_name.clear();
  } else {
    long_name.assign(n);
    name_len = kLongName;
  }
}

std::coroutine_handle<> Seq::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  SeqEntry* e = p.entry;
  // When a child ends, its parent becomes the leaf again and goes on within the same step. After a
  // kill the parent must not run on, so control returns to Resume, which destroys the root.
  if (p.continuation && e && !e->killed) {
    e->leaf = p.continuation;
    return p.continuation;
  }
  if (e && !p.continuation) e->done = true;
  return std::noop_coroutine();
}

std::coroutine_handle<> ChildAwaiter::await_suspend(Seq::Handle parent) noexcept {
  auto& cp = child.handle().promise();
  // The child shares its parent's entry, so a wait inside it suspends the whole chain and the
  // scheduler resumes the child directly. It starts at once, without costing a frame.
  cp.entry = parent.promise().entry;
  cp.continuation = parent;
  if (cp.entry) {
    cp.entry->leaf = child.handle();
    cp.entry->wait = SeqWait::None;
  }
  return child.handle();
}

void Seq::promise_type::unhandled_exception() {
  std::string what = "unknown exception";
  try {
    // Throwing again is how the current exception's text is reached.
    throw;
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  if (entry) {
    // The mark keeps FinalAwaiter from continuing the parent, so an exception in a child ends the
    // whole sequence and does not reach the parent's code.
    entry->killed = true;
    if (entry->scheduler)
      entry->scheduler->log().Error("sequence '" + std::string(entry->name()) + "' stopped: " + what);
  }
}

void Wait::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
  // The deadline is absolute: waiting 0.5 at time 10 stores 10.5.
  e->scheduler->SetWait(e, SeqWait::GameTime, e->scheduler->time().time() + sec);
}
void WaitRealtime::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
  e->scheduler->SetWait(e, SeqWait::RealTime, e->scheduler->time().realtime() + sec);
}
void NextFrame::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
  e->scheduler->SetWait(e, SeqWait::NextFrame);
}
void EndOfFrame::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
  e->scheduler->SetWait(e, SeqWait::EndOfFrame);
}
void PollAwaiter::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
  e->poll_obj = obj;
  e->poll = poll;
  e->scheduler->SetWait(e, SeqWait::Poll);
}

// Room for the sequences a busy scene runs at once; both lists grow only
// past that.
constexpr size_t kEntries = 256;
constexpr size_t kSpareAtStart = 64;

Scheduler::Scheduler(Time& time, Log& log) : time_(time), log_(log) {
  SeqFrames::Prepare();
  entries_.reserve(kEntries);
  spare_.reserve(kEntries);
  for (size_t i = 0; i < kSpareAtStart; ++i) spare_.push_back(std::make_unique<SeqEntry>());
}

Scheduler::~Scheduler() {
  // A coroutine handle does not free its frame, so roots still suspended are destroyed by hand.
  for (auto& e : entries_)
    if (e->root) e->root.destroy();
}

uint32_t Scheduler::Start(Seq seq, ObjectHandle owner, Component* component, std::string_view name) {
  Seq::Handle h = seq.Release();
  if (!h) return 0;
  std::unique_ptr<SeqEntry> entry;
  if (!spare_.empty()) {
    entry = std::move(spare_.back());
    spare_.pop_back();
  } else {
    entry = std::make_unique<SeqEntry>();
  }
  // A spare still carries values from its last run, so all of these are set anew.
  entry->root = h;
  entry->leaf = h;
  entry->owner = owner;
  entry->component = component;
  entry->SetName(name);
  entry->id = next_id_++;
  entry->wait = SeqWait::None;
  entry->until = 0;
  entry->set_frame = 0;
  entry->set_epoch = 0;
  entry->poll_obj = nullptr;
  entry->poll = nullptr;
  entry->running = entry->killed = entry->done = false;
  entry->scheduler = this;
  // The awaiters find the entry through the promise, so this must be set before the first Resume.
  h.promise().entry = entry.get();
  // The reference stays good if the first step starts further sequences and entries_ grows,
  // because the entries themselves do not move.
  SeqEntry& e = *entry;
  entries_.push_back(std::move(entry));
  Resume(e);
  // The first step has already run; a sequence that ended in it has nothing left to stop, and 0
  // says so.
  if (e.done || e.killed) {
    dirty_ = true;
    return 0;
  }
  return e.id;
}

void Scheduler::SetWait(SeqEntry* e, SeqWait kind, double until) {
  e->wait = kind;
  e->until = until;
  // The stamps keep a wait from being met in the pass that set it: ResumeTimed needs a later
  // frame, ResumeEndOfFrame a later epoch.
  e->set_frame = time_.frameCount();
  e->set_epoch = eof_epoch_;
}

void Scheduler::Resume(SeqEntry& e) {
  e.wait = SeqWait::None;
  e.running = true;
  e.leaf.resume();
  e.running = false;
  // Also catches a sequence that was stopped during its own step, which Kill could just mark.
  if (e.done || e.killed) {
    if (e.root) {
      e.root.destroy();
      e.root = {};
    }
    e.done = true;
    dirty_ = true;
  }
}

void Scheduler::Kill(SeqEntry& e) {
  if (e.done) return;
  e.killed = true;
  dirty_ = true;
  // Destroying a coroutine while it executes is undefined behaviour, so Resume finishes the job.
  if (e.running) return;  // destroyed when its current step returns
  if (e.root) {
    e.root.destroy();
    e.root = {};
  }
  e.done = true;
}

void Scheduler::StopByName(const Component* c, std::string_view name) {
  // Destroying a frame runs the destructors of its locals, which may start sequences and grow
  // entries_; an index survives that where an iterator would not.
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto& e = *entries_[i];
    if (e.component == c && e.name() == name) Kill(e);
  }
}
void Scheduler::StopAll(const Component* c) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->component == c) Kill(*entries_[i]);
}
void Scheduler::Stop(uint32_t id) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->id == id) Kill(*entries_[i]);
}
void Scheduler::KillOwnedBy(ObjectHandle owner) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->owner == owner) Kill(*entries_[i]);
}
bool Scheduler::IsRunning(const Component* c, std::string_view name) const {
  for (auto& e : entries_)
    if (e->component == c && e->name() == name && !e->done && !e->killed) return true;
  return false;
}
bool Scheduler::IsRunning(uint32_t id) const {
  for (auto& e : entries_)
    if (e->id == id) return !e->done && !e->killed;
  return false;
}
size_t Scheduler::Count() const {
  size_t n = 0;
  for (auto& e : entries_) n += !e->done && !e->killed;
  return n;
}

void Scheduler::ResumeTimed() {
  const uint64_t frame = time_.frameCount();
  const double now = time_.time();
  const double real = time_.realtime();
  // Entries started during this pass are not visited: they have just run.
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    SeqEntry& e = *entries_[i];
    if (e.done || e.killed || e.running || e.set_frame >= frame) continue;
    bool ready = false;
    switch (e.wait) {
      // A microsecond of slack: delays written as floats (0.2f is a hair
      // over 0.2) must not cost a whole extra frame.
      case SeqWait::GameTime: ready = now + 1e-6 >= e.until; break;
      case SeqWait::RealTime: ready = real + 1e-6 >= e.until; break;
      case SeqWait::NextFrame: ready = true; break;
      case SeqWait::Poll: ready = e.poll(e.poll_obj); break;
      default: break;
    }
    if (ready) Resume(e);
  }
  // Entries are removed after the loop, so the indexes hold while sequences run.
  Sweep();
}

void Scheduler::ResumeEndOfFrame() {
  // With the counter at 5, waits stamped 5 are resumed and the counter becomes 6. A sequence that
  // waits again during this pass is stamped 6 and stays until the next one.
  const uint64_t epoch = eof_epoch_++;
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    SeqEntry& e = *entries_[i];
    if (e.done || e.killed || e.running) continue;
    if (e.wait == SeqWait::EndOfFrame && e.set_epoch <= epoch) Resume(e);
  }
  Sweep();
}

// Finished entries go to the spares, in order for the rest.
void Scheduler::Sweep() {
  if (!dirty_) return;
  dirty_ = false;
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // An entry killed in the middle of its step is not done yet and is kept; Resume sets dirty_
    // again once it has ended.
    if (entries_[i]->done && !entries_[i]->running) {
      entries_[i]->owner = {};
      entries_[i]->component = nullptr;
      spare_.push_back(std::move(entries_[i]));
    } else {
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
  }
  // The slots past kept have been moved from, so this drops empty pointers: A done, B, C done, D
  // becomes B, D.
  entries_.resize(kept);
}

}  // namespace ve
