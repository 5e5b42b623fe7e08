// Saved values: the cost of flushing one changed value (the game flushes on
// every integer or string write) and of a read.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

void BM_StoreGetInt(benchmark::State& state) {
  TempStore t;
  for (auto _ : state) benchmark::DoNotOptimize(t.store.GetInt("Key150", 0));
}
BENCHMARK(BM_StoreGetInt);

}  // namespace
