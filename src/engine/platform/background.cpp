#include "engine/platform/background.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ve {

// One thread, started on first use: the jobs are rare and short, so they
// queue rather than take cores from the frame. The queue keeps its room, so
// a post allocates nothing once the thread runs.
class BackgroundThread {
 public:
  static BackgroundThread& Get() {
    static BackgroundThread t;
    return t;
  }
  void Post(BackgroundJobPtr job) {
    {
      std::lock_guard lock(mu_);
      if (!thread_.joinable()) {
        queue_.reserve(kRoom);
        taken_.reserve(kRoom);
        thread_ = std::thread([this] { Loop(); });
      }
      queue_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  ~BackgroundThread() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr size_t kRoom = 64;
  void Loop() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing is left to do
        taken_.swap(queue_);
      }
      for (BackgroundJobPtr& job : taken_) job->Run();
      taken_.clear();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<BackgroundJobPtr> queue_;  // handed over, under mu_
  std::vector<BackgroundJobPtr> taken_;  // being run, by the thread only
  std::thread thread_;
  bool stop_ = false;
};

bool Post(const BackgroundJobPtr& job) {
  if (!job || !job->IsDone()) return false;
  job->done_.store(false, std::memory_order_relaxed);
  BackgroundThread::Get().Post(job);
  return true;
}

}  // namespace ve
