// The decode worker on the desktop: one background thread.
#include <chrono>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/audio/decode_pool.h"

namespace ve {

// One background thread for every streaming clip of the process; clips are
// decoded in turns of a chunk so two songs started together both progress.
// Clips held compressed that have their blocks wait aside until a voice
// wakes the worker (entering a new block) or a short poll comes round.
class DecodePool {
 public:
  static DecodePool& Get() {
    static DecodePool pool;
    return pool;
  }
  // Done, and the worker holds the clip no more: a caller that then lets go
  // of it knows it is freed.
  static void WaitDone(const AudioClip& c) {
    while (!c.done_.load(std::memory_order_acquire)) c.done_.wait(false, std::memory_order_acquire);
    DecodePool& pool = Get();
    for (const AudioClip* w = pool.working_.load(std::memory_order_acquire); w == &c;
         w = pool.working_.load(std::memory_order_acquire))
      pool.working_.wait(w, std::memory_order_acquire);
  }
  void Submit(std::weak_ptr<AudioClip> clip) {
    {
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(clip));
    }
    Wake();
  }
  void Hold(bool hold) {
    {
      std::lock_guard lk(mu_);
      held_ = hold;
    }
    Wake();
  }
  // Lock-free: the mixer's thread calls it.
  void Wake() {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) wake_.release();
  }

 private:
  DecodePool() : thread_([this] { Run(); }) {}
  ~DecodePool() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    wake_.release();
    thread_.join();
  }
  void TakeWake() {
    pending_.store(false, std::memory_order_release);
    std::lock_guard lk(mu_);
    for (auto& j : waiting_) jobs_.push_back(std::move(j));
    waiting_.clear();
  }
  void Run() {
    constexpr int64_t kChunkFrames = 16384;
    for (;;) {
      std::weak_ptr<AudioClip> job;
      bool have = false, any_waiting = false;
      {
        std::lock_guard lk(mu_);
        if (quit_) return;
        if (!held_ && !jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
          have = true;
        }
        any_waiting = !waiting_.empty();
      }
      if (!have) {
        if (any_waiting) wake_.try_acquire_for(std::chrono::milliseconds(40));
        else wake_.acquire();
        TakeWake();
        continue;
      }
      if (wake_.try_acquire()) TakeWake();
      // A clip nobody holds any more is dropped with its decoder.
      if (auto clip = job.lock()) {
        working_.store(clip.get(), std::memory_order_release);
        const AudioClip::Step st = clip->Work(kChunkFrames);
        if (st != AudioClip::Step::Done) {
          std::lock_guard lk(mu_);
          (st == AudioClip::Step::More ? jobs_ : waiting_).push_back(std::move(job));
        }
      }
      working_.store(nullptr, std::memory_order_release);
      working_.notify_all();
    }
  }
  std::mutex mu_;
  std::deque<std::weak_ptr<AudioClip>> jobs_, waiting_;
  std::counting_semaphore<(1 << 30)> wake_{0};  // over-counting only costs a turn
  std::atomic<bool> pending_{false};
  std::atomic<const AudioClip*> working_{nullptr};  // the clip a turn holds, until it lets go
  bool quit_ = false;
  bool held_ = false;
  std::thread thread_;
};

namespace decode_pool {
void Start() { DecodePool::Get(); }
void Submit(std::weak_ptr<AudioClip> clip) { DecodePool::Get().Submit(std::move(clip)); }
void Hold(bool hold) { DecodePool::Get().Hold(hold); }
void Wake() { DecodePool::Get().Wake(); }
void WaitDone(const AudioClip& clip) { DecodePool::WaitDone(clip); }
}  // namespace decode_pool

}  // namespace ve
