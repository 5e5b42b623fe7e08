// How cost grows with the work: a frame (logic and software drawing at
// 720 x 1280) against live objects and against particles, and a flush of
// the saved values against how many there are. The counter "per_item"
// (time per object or particle) should stay about flat across a sweep;
// allocs/frame counts malloc-level allocations on the frame's thread.
// Frames are timed on the wall clock with the CPU of every thread (the
// raster workers draw too). Exits 1 when a frame of 10,000 sprites or
// 10,000 particles takes more than 8.3 ms (120 fps): see kGoals.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <string>

#include "../common/malloc_counter.h"
#include "engine/core/engine.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/render/video.h"
#include "engine/store/store.h"

namespace {

using namespace ve;

// Drifts in a small circle, so every object moves every frame.
struct Drift : Component {
  float phase = 0;
  Vec3 home;
  void Start() override { home = transform().localPosition; }
  void Update() override {
    phase += 0.05f;
    transform().localPosition = {home.x + 0.3f * std::cos(phase), home.y + 0.3f * std::sin(phase), 0};
  }
};

struct World {
  Video video;
  Engine e;
  TexturePtr tex;
  World() {
    video.Init({.mode = VideoMode::Software, .width = 720, .height = 1280});
    video.Attach(e);
    auto& cam = e.CreateObject("Main Camera").AddComponent<Camera>();
    cam.orthographicSize = 8;
    std::vector<uint8_t> px(32 * 32 * 4, 255);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = (i / 4) % 32 < 4 ? 0 : 255;
    tex = video.renderer().CreateTexture(32, 32, px.data());
  }
};

void Report(benchmark::State& state, long long allocs_before, double items) {
  state.counters["allocs/frame"] = static_cast<double>(bench::ThreadAllocations() - allocs_before) / state.iterations();
  state.counters["per_item"] =
      benchmark::Counter(items * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

// Moving sprites, 100 to 10,000, each its own object.
void BM_FrameVsObjects(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    GameObject& o = w.e.CreateObject("s");
    o.transform().localPosition = {-4.2f + 8.4f * ((i * 37) % 100) / 100.0f, -7.6f + 15.2f * ((i * 53) % 97) / 97.0f, 0};
    auto& sr = o.AddComponent<SpriteRenderer>(Sprite{w.tex, {}, {0.5f, 0.5f}, 100});
    sr.size = {0.2f, 0.2f};
    sr.sortingOrder = i % 3;
    o.AddComponent<Drift>();
  }
  for (int i = 0; i < 10; ++i) w.e.Frame(1.0 / 120);
  const long long a0 = bench::ThreadAllocations();
  for (auto _ : state) w.e.Frame(1.0 / 120);
  Report(state, a0, n);
}
BENCHMARK(BM_FrameVsObjects)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One system kept full: particles born and dying every frame.
void BM_FrameVsParticles(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  GameObject& o = w.e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(n);
  ps.loop = true;
  ps.startLifetime = 1.0f;
  ps.emissionRate = static_cast<float>(n);  // about n alive
  ps.burstCount = 0;
  ps.startSize = 0.15f;
  ps.startSpeedMin = 1;
  ps.startSpeedMax = 4;
  ps.Play();
  for (int i = 0; i < 240; ++i) w.e.Frame(1.0 / 120);
  const long long a0 = bench::ThreadAllocations();
  int alive = 0;
  for (auto _ : state) {
    w.e.Frame(1.0 / 120);
    alive = ps.particleCount();
  }
  state.counters["alive"] = alive;
  Report(state, a0, std::max(alive, 1));
}
BENCHMARK(BM_FrameVsParticles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One changed value flushed, with 10 to 10,000 values saved.
void BM_StoreFlushVsValues(benchmark::State& state) {
  char tmpl[] = "/tmp/ve_growth_store_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    Store store;
    store.Open(dir + "/values.db");
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) store.SetInt("Key" + std::to_string(i), i);
    store.Flush();
    int32_t v = 0;
    for (auto _ : state) {
      store.SetInt("Key0", ++v);
      if (!store.Flush()) state.SkipWithError("flush failed");
    }
    state.counters["values"] = n;
    store.Close();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StoreFlushVsValues)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames that must fit 120 fps, by benchmark name.
constexpr struct {
  const char* name;
  double max_ms;
} kGoals[] = {{"BM_FrameVsObjects/10000/", 8.3}, {"BM_FrameVsParticles/10000/", 8.3}};

// The console table, and a note of each frame that misses its goal.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  bool missed = false;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const std::string name = r.benchmark_name();
      const double wall_ms = r.real_accumulated_time * 1e3 / static_cast<double>(r.iterations);
      const double cpu_ms = r.cpu_accumulated_time * 1e3 / static_cast<double>(r.iterations);
      for (const auto& g : kGoals)
        if (name.rfind(g.name, 0) == 0) {
          const bool ok = wall_ms <= g.max_ms;
          missed = missed || !ok;
          std::printf("%s: %.2f ms a frame (goal <= %.1f ms), CPU of all threads %.2f ms%s\n", name.c_str(), wall_ms,
                      g.max_ms, cpu_ms, ok ? "" : "  MISSED");
        }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.missed ? 1 : 0;
}
