// Saved values: the cost of flushing one changed value and waiting for it,
// of handing one over to the writer (what the game does on every integer or
// string write), and of a read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/store/store.h"

namespace {

struct TempStore {
  TempStore() {
    char tmpl[] = "/tmp/ve_store_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    store.Open(dir + "/values.db");
    // A realistic store: the game keeps a few hundred keys.
    for (int i = 0; i < 300; ++i) store.SetInt("Key" + std::to_string(i), i);
    store.Flush();
  }
  ~TempStore() {
    store.Close();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  ve::Store store;
};

void BM_StoreFlushOneChangedValue(benchmark::State& state) {
  TempStore t;
  int32_t v = 0;
  for (auto _ : state) {
    t.store.SetInt("Leaderboard5", ++v);
    if (!t.store.Flush()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_StoreFlushOneChangedValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreFlushOneChangedString(benchmark::State& state) {
  TempStore t;
  int v = 0;
  for (auto _ : state) {
    t.store.SetString("KeyLastTimeLostLife", "-858" + std::to_string(++v));
    if (!t.store.Flush()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_StoreFlushOneChangedString)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a game over costs the frame: the values are handed to the writer
// thread, which does the transaction and its fsync. The writer is let finish
// outside the timing, as it would between two game overs.
void BM_StoreSaveOneChangedValue(benchmark::State& state) {
  TempStore t;
  int32_t v = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    t.store.SetInt("Leaderboard5", ++v);
    t.store.SetInt("BestStarOfTheGame5", v % 4);
    t.store.Save();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!t.store.Flush()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_StoreSaveOneChangedValue)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_StoreGetInt(benchmark::State& state) {
  TempStore t;
  for (auto _ : state) benchmark::DoNotOptimize(t.store.GetInt("Key150", 0));
}
BENCHMARK(BM_StoreGetInt);

}  // namespace
