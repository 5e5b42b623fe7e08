#include "engine/seq/seq.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/time/time.h"

namespace ve {

std::coroutine_handle<> Seq::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  SeqEntry* e = p.entry;
  if (p.continuation && e && !e->killed) {
    e->leaf = p.continuation;
    return p.continuation;
  }
  if (e && !p.continuation) e->done = true;
  return std::noop_coroutine();
}

std::coroutine_handle<> ChildAwaiter::await_suspend(Seq::Handle parent) noexcept {
  auto& cp = child.handle().promise();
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
    throw;
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  if (entry) {
    entry->killed = true;
    if (entry->scheduler) entry->scheduler->log().Error("sequence '" + entry->name + "' stopped: " + what);
  }
}

void Wait::await_suspend(Seq::Handle h) {
  auto* e = h.promise().entry;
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

Scheduler::~Scheduler() {
  for (auto& e : entries_)
    if (e->root) e->root.destroy();
}

uint32_t Scheduler::Start(Seq seq, ObjectHandle owner, Component* component, std::string name) {
  Seq::Handle h = seq.Release();
  if (!h) return 0;
  auto entry = std::make_unique<SeqEntry>();
  entry->root = h;
  entry->leaf = h;
  entry->owner = owner;
  entry->component = component;
  entry->name = std::move(name);
  entry->id = next_id_++;
  entry->scheduler = this;
  h.promise().entry = entry.get();
  SeqEntry& e = *entry;
  entries_.push_back(std::move(entry));
  Resume(e);
  if (e.done || e.killed) {
    dirty_ = true;
    return 0;
  }
  return e.id;
}

void Scheduler::SetWait(SeqEntry* e, SeqWait kind, double until) {
  e->wait = kind;
  e->until = until;
  e->set_frame = time_.frameCount();
  e->set_epoch = eof_epoch_;
}

void Scheduler::Resume(SeqEntry& e) {
  e.wait = SeqWait::None;
  e.running = true;
  e.leaf.resume();
  e.running = false;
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
  if (e.running) return;  // destroyed when its current step returns
  if (e.root) {
    e.root.destroy();
    e.root = {};
  }
  e.done = true;
}

void Scheduler::StopByName(const Component* c, std::string_view name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto& e = *entries_[i];
    if (e.component == c && e.name == name) Kill(e);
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
    if (e->component == c && e->name == name && !e->done && !e->killed) return true;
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
  Sweep();
}

void Scheduler::ResumeEndOfFrame() {
  const uint64_t epoch = eof_epoch_++;
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    SeqEntry& e = *entries_[i];
    if (e.done || e.killed || e.running) continue;
    if (e.wait == SeqWait::EndOfFrame && e.set_epoch <= epoch) Resume(e);
  }
  Sweep();
}

void Scheduler::Sweep() {
  if (!dirty_) return;
  dirty_ = false;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const std::unique_ptr<SeqEntry>& e) { return e->done && !e->running; }),
                 entries_.end());
}

}  // namespace ve
