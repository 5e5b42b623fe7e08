// Work that must not hold up a frame (checking files on disk, a folder's
// scan) runs on one background thread, in the order it was handed over.
// A job is made once and posted again each time its work is wanted, so
// handing it over allocates nothing. The game thread polls IsDone() (a
// sequence can co_await the job) and reads what the work wrote only once it
// is done; it leaves that storage alone while the job runs. In a browser
// build without threads the work runs at once, inside Post.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

namespace ve {

class BackgroundJob {
 public:
  // The work must not touch objects of a scene (the scene may end first):
  // it reads and writes storage that its capture keeps alive.
  explicit BackgroundJob(std::function<void()> work) : work_(std::move(work)) {}
  // Done since it was last posted (also before the first post).
  bool IsDone() const { return done_.load(std::memory_order_acquire); }

 private:
  friend class BackgroundThread;
  friend bool Post(const std::shared_ptr<BackgroundJob>& job);
  void Run();
  std::function<void()> work_;
  std::atomic<bool> done_{true};
};
using BackgroundJobPtr = std::shared_ptr<BackgroundJob>;

// Hands the job over; false (and nothing happens) while it is still queued
// or running from the last post.
bool Post(const BackgroundJobPtr& job);

}  // namespace ve
