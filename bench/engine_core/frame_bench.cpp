// Frame-loop overhead and sequence cost, with heap allocations per frame.
#include <benchmark/benchmark.h>

#include "../common/alloc_counter.h"
#include "engine/core/engine.h"

namespace {

struct Trivial : ve::Component {
  int n = 0;
  void Update() override { ++n; }
};

struct Waiter : ve::Component {
  ve::Seq Loop() {
    // The loop has no exit, so each sequence is waiting again after every resume and the amount of
    // work stays the same from iteration to iteration.
    for (;;) co_await ve::NextFrame();
  }
};

// `before` must be read after setup and warm-up, and this called once the timed loop has ended.
// The count covers the whole process, not only the calling thread.
void ReportAllocs(benchmark::State& state, long long before) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(bench::Allocations() - before) / state.iterations());
}

void BM_EmptyFrame(benchmark::State& state) {
  ve::Engine e;
  // Warm-up frames run before the count is read, which keeps allocations made only in the first
  // frames out of the per-frame figure.
  for (int i = 0; i < 100; ++i) e.Frame(1.0 / 120);
  const long long before = bench::Allocations();
  for (auto _ : state) e.Frame(1.0 / 120);
  ReportAllocs(state, before);
}
BENCHMARK(BM_EmptyFrame);

void BM_ThousandObjectsTrivialUpdate(benchmark::State& state) {
  ve::Engine e;
  for (int i = 0; i < 1000; ++i) e.CreateObject("o").AddComponent<Trivial>();
  for (int i = 0; i < 100; ++i) e.Frame(1.0 / 120);
  const long long before = bench::Allocations();
  for (auto _ : state) e.Frame(1.0 / 120);
  ReportAllocs(state, before);
}
BENCHMARK(BM_ThousandObjectsTrivialUpdate);

// Per-resume cost: 1,000 sequences waiting a frame, resumed once a frame.
void BM_SequenceResumeFrames(benchmark::State& state) {
  ve::Engine e;
  auto& host = e.CreateObject("host");
  for (int i = 0; i < 1000; ++i) {
    auto& w = host.AddComponent<Waiter>();
    w.StartSequence(w.Loop());
  }
  for (int i = 0; i < 10; ++i) e.Frame(1.0 / 120);
  const long long before = bench::Allocations();
  for (auto _ : state) {
    // Drives the clock and the timed sequences directly rather than through Frame(), so the rest
    // of a frame's work stays out of the time.
    e.time().BeginFrame(1.0 / 120);
    e.sequences().ResumeTimed();
  }
  ReportAllocs(state, before);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SequenceResumeFrames);

}  // namespace

BENCHMARK_MAIN();
