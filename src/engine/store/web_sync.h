// The browser keeps the saved folder in memory and copies it to IndexedDB
// (FS.syncfs) on request. WebSync runs one copy at a time and coalesces
// requests made meanwhile into one more copy, so every change made before a
// request is in IndexedDB once that request's callback reports success.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace ve {

class Store;

class WebSync {
 public:
  using DoneFn = std::function<void(bool ok)>;
  static WebSync& Get();

  // Copies the saved folder to IndexedDB soon; done (optional) runs once
  // that copy, started after this call, has finished.
  void Request(DoneFn done = nullptr);
  // Flushes the store, then copies: done(true) only once the values are in
  // IndexedDB (done(false) when either step failed).
  void FlushDurably(Store& store, DoneFn done = nullptr);

  uint64_t requested() const { return requested_; }
  uint64_t persisted() const { return persisted_; }  // last request known durable
  bool lastFailed() const { return last_failed_; }

  // Called from the page when a copy ends.
  void OnSynced(uint64_t gen, bool ok);

 private:
  void StartCopy();
  struct Waiter {
    uint64_t gen;
    DoneFn done;
  };
  uint64_t requested_ = 0;
  uint64_t persisted_ = 0;
  uint64_t in_flight_ = 0;  // generation covered by the copy running, 0: none
  bool last_failed_ = false;
  bool retried_ = false;  // the copy running repeats one that failed
  std::vector<Waiter> waiters_;
};

}  // namespace ve
