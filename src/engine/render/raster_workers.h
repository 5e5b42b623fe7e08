// Helper threads that share a software frame between them: Run hands out
// numbered tasks (bands of rows) to the workers and the calling thread, and
// returns when every task is done. Nothing is allocated after construction,
// so a frame can use it. A task may only write pixels of its own band.
//
// Without threads (a browser build without them) or with zero workers,
// Run does every task on the calling thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ve {

class RasterWorkers {
 public:
  using TaskFn = void (*)(void* ctx, int lane, int task);

  // workers < 0: one per spare core, at most kMaxWorkers (VE_RENDER_THREADS
  // sets the total number of lanes, calling thread included).
  explicit RasterWorkers(int workers = -1);
  ~RasterWorkers();
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;

  // Lanes that may run tasks at once: the workers plus the calling thread
  // (lane 0). A task's lane picks its scratch state.
  int lanes() const { return static_cast<int>(threads_.size()) + 1; }
  // Runs fn(ctx, lane, t) for t in [0, tasks); returns when all are done.
  // With `use` lanes (0: all) only that many threads take part, the
  // calling thread included.
  void Run(int tasks, TaskFn fn, void* ctx, int use = 0);

  // How many lanes a job should use, from what the jobs so far measured:
  // each choice (1, 2, 4, ... lanes()) is tried a few times and now and
  // then again, and the one with the least time per unit of work is used,
  // so on a loaded machine the workers stand aside (never worse than one
  // thread). Measured reports a job's lanes, wall seconds and units.
  int ChooseLanes();
  void Measured(int lanes, double seconds, int64_t units);

  static constexpr int kMaxWorkers = 7;
  static int DefaultLanes();

 private:
  void Loop(int lane);
  // Claims the next task of generation gen; -1 when none is left.
  int Claim(uint32_t gen, int tasks);
  void Work(uint32_t gen, int tasks, TaskFn fn, void* ctx, int lane);

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  // The job, read under mu_ when a worker wakes.
  uint32_t gen_ = 0;
  int tasks_ = 0;
  TaskFn fn_ = nullptr;
  void* ctx_ = nullptr;
  // Generation in the high half, next task in the low: a worker that wakes
  // late for an old job cannot claim a task of the new one.
  std::atomic<uint64_t> next_{0};
  std::atomic<int> done_{0};
  int use_ = 0;                  // threads the job may have, read under mu_
  std::atomic<int> joined_{0};   // workers that took part in the job

  static constexpr int kMaxChoices = 5;  // 1, 2, 4, 8 and all
  struct Choice {
    int lanes = 1;
    double cost = 0;  // seconds per unit, moving average
    int samples = 0;
    uint32_t used = 0;  // the job that last measured it
  };
  Choice choices_[kMaxChoices];
  int choice_count_ = 0;
  int last_choice_ = 0;
  uint32_t jobs_ = 0;
};

}  // namespace ve
