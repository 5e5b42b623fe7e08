/*
 * Splits a job of numbered tasks between the calling thread and sleeping workers. Run publishes
 * the job under the mutex with a new generation, wakes workers, claims tasks itself as lane 0 and
 * then waits for the finished count to reach the total. There is room for one job only, so Run
 * must not overlap another Run or be called from a task. ChooseLanes and Measured form a separate
 * loop: the caller asks for a lane count, times the job and reports back.
 */
#include "engine/render/raster_workers.h"

#include <algorithm>
#include <cstdlib>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define VE_RASTER_NO_THREADS 1
#endif

namespace ve {

int RasterWorkers::DefaultLanes() {
#ifdef VE_RASTER_NO_THREADS
  return 1;
#else
  // Text that is not a number reads as 0 and so gives one lane; 20 is cut to 8.
  if (const char* v = std::getenv("VE_RENDER_THREADS"); v && *v) return std::clamp(std::atoi(v), 1, kMaxWorkers + 1);
  // One core is left to the game thread's neighbours (audio, network).
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one lane.
  return std::clamp(cores - 1, 1, kMaxWorkers + 1);
#endif
}

RasterWorkers::RasterWorkers(int workers) {
  if (workers < 0) workers = DefaultLanes() - 1;
#ifdef VE_RASTER_NO_THREADS
  workers = 0;
#endif
  workers = std::clamp(workers, 0, kMaxWorkers);
  threads_.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Loop(i + 1); });
  // With 6 lanes the choices become 1, 2, 4 and 6: the doubling ends at the first value that
  // reaches lanes().
  for (int n = 1; choice_count_ < kMaxChoices; n *= 2) {
    choices_[choice_count_++].lanes = std::min(n, lanes());
    if (n >= lanes()) break;
  }
}

int RasterWorkers::ChooseLanes() {
  if (choice_count_ <= 1) return 1;
  ++jobs_;
  // Each choice a few times first, then one in 64 jobs tries the next
  // choice again (the machine's load changes); else the cheapest.
  constexpr int kFirst = 4;
  for (int i = 0; i < choice_count_; ++i)
    if (choices_[i].samples < kFirst) return last_choice_ = i, choices_[i].lanes;
  // With four choices, job 64 retries choice 1, job 128 choice 2 and job 256 choice 0.
  if (jobs_ % 64 == 0) {
    last_choice_ = static_cast<int>((jobs_ / 64) % static_cast<uint32_t>(choice_count_));
    return choices_[last_choice_].lanes;
  }
  int best = 0;
  for (int i = 1; i < choice_count_; ++i)
    if (choices_[i].cost < choices_[best].cost) best = i;
  last_choice_ = best;
  return choices_[best].lanes;
}

void RasterWorkers::Measured(int lanes, double seconds, int64_t units) {
  if (units <= 0 || seconds < 0) return;
  for (int i = 0; i < choice_count_; ++i) {
    Choice& c = choices_[i];
    if (c.lanes != lanes) continue;
    const double per = seconds / static_cast<double>(units);
    // A retry after a while is a fresh look at the machine, not one more sample.
    const bool fresh = c.samples == 0 || jobs_ - c.used > 1;
    // A fifth of the difference is taken over: a cost of 10 followed by a sample of 20 gives 12.
    c.cost = fresh ? per : c.cost + (per - c.cost) * 0.2;
    c.used = jobs_;
    ++c.samples;
    return;
  }
}

RasterWorkers::~RasterWorkers() {
  {
    // Set under the lock, so a worker between its check and its sleep cannot miss the wake-up.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int RasterWorkers::Claim(uint32_t gen, int tasks) {
  uint64_t s = next_.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(s >> 32) != gen) return -1;
    const int t = static_cast<int>(s & 0xFFFFFFFFu);
    if (t >= tasks) return -1;
    // A failed exchange reloads s, so generation and range are checked again before the next try.
    if (next_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) return t;
  }
}

void RasterWorkers::Work(uint32_t gen, int tasks, TaskFn fn, void* ctx, int lane) {
  for (int t; (t = Claim(gen, tasks)) >= 0;) {
    fn(ctx, lane, t);
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) done_.notify_one();
  }
}

void RasterWorkers::Run(int tasks, TaskFn fn, void* ctx, int use) {
  if (tasks <= 0) return;
  if (use <= 0 || use > lanes()) use = lanes();
  if (threads_.empty() || tasks == 1 || use == 1) {
    for (int t = 0; t < tasks; ++t) fn(ctx, 0, t);
    return;
  }
  uint32_t gen;
  {
    std::lock_guard lock(mu_);
    gen = ++gen_;
    tasks_ = tasks;
    fn_ = fn;
    ctx_ = ctx;
    done_.store(0, std::memory_order_relaxed);
    joined_.store(0, std::memory_order_relaxed);
    use_ = use;
    next_.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);
  }
  if (use == lanes()) {
    wake_.notify_all();
  } else {
    // If fewer workers come, lane 0 claims what is left and the job still ends.
    for (int i = 1; i < use; ++i) wake_.notify_one();
  }
  Work(gen, tasks, fn, ctx, 0);
  // Tasks still running on workers finish; none is left unclaimed.
  for (int d; (d = done_.load(std::memory_order_acquire)) != tasks;) done_.wait(d, std::memory_order_acquire);
}

void RasterWorkers::Loop(int lane) {
  uint32_t seen = 0;
  for (;;) {
    uint32_t gen;
    int tasks;
    TaskFn fn;
    void* ctx;
    int use;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stop_ || gen_ != seen; });
      if (stop_) return;
      // A worker arriving after the job is done claims nothing, so it never uses a ctx that may be
      // gone.
      seen = gen = gen_;
      tasks = tasks_;
      fn = fn_;
      ctx = ctx_;
      use = use_;
    }
    // A job for fewer threads: the first to come take part.
    if (joined_.fetch_add(1, std::memory_order_acq_rel) + 1 < use) Work(gen, tasks, fn, ctx, lane);
  }
}

}  // namespace ve
