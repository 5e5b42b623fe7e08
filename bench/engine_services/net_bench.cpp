// A 5 MB download over loopback through Net (pumped in a tight loop, and
// pumped once per 120 fps frame) against the curl command line fetching the
// same file. Compare the real times.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/net/http.h"
#include "test_server.h"

extern char** environ;

namespace {

constexpr size_t kSize = 5 * 1024 * 1024;

struct Fixture {
  Fixture() {
    body.resize(kSize);
    // Deterministic bytes whose pattern shifts every seven positions: i = 6 gives 786 & 0xff = 18,
    // i = 7 gives (917 + 1) & 0xff = 150.
    for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    // The handler reads `body` without a lock. That holds because it is filled before Start() and
    // not written afterwards.
    server.server().Get("/five", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(body, "application/octet-stream");
    });
    server.Start();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ve_net_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    log.SetQuiet(true);
  }
  ~Fixture() {
    server.Stop();
    std::filesystem::remove_all(dir);
  }
  std::string body;
  ve::test::LocalServer server;
  std::string dir;
  ve::Log log;
};

// Built on first use and shared by the download benchmarks. They call it ahead of their timed
// loops, so filling the body and starting the server are not measured.
Fixture& F() {
  static Fixture f;
  return f;
}

// max_pump_ms is the longest single Pump(): the hitch a frame would see.
void Download(benchmark::State& state, double pump_every_sec, bool sync) {
  Fixture& f = F();
  ve::NetSettings settings;
  settings.sync_files = sync;
  ve::Net net(settings, &f.log);
  const std::string path = f.dir + "/net.bin";
  double max_pump = 0;
  for (auto _ : state) {
    auto req = net.GetFile(f.server.Url("/five"), path);
    while (!req.IsDone()) {
      const auto t0 = std::chrono::steady_clock::now();
      net.Pump();
      // Only Pump() lies between the two clock reads, so the sleep below never counts as a hitch.
      max_pump = std::max(max_pump, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      // The sleep also follows the pump that completes the request. A download done on its fifth
      // pump therefore includes five sleeps of at least 8.3 ms at 120 per second.
      if (pump_every_sec > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pump_every_sec));
    }
    if (!req.Succeeded() || std::filesystem::file_size(path) != kSize) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.counters["max_pump_ms"] = max_pump;
}

void BM_Net5MB_TightPump(benchmark::State& state) { Download(state, 0, true); }
void BM_Net5MB_TightPump_NoSync(benchmark::State& state) { Download(state, 0, false); }
void BM_Net5MB_FramePump120(benchmark::State& state) { Download(state, 1.0 / 120, true); }

void BM_CurlCli5MB(benchmark::State& state) {
  Fixture& f = F();
  const std::string path = f.dir + "/cli.bin";
  const std::string url = f.server.Url("/five");
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", path.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("curl not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The order matters: the exit status means something only after a normal exit, and file_size
    // throws if curl left no file.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::filesystem::file_size(path) != kSize)
      state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Real time is needed here, since CPU time would miss the sleeps and the work done in the curl
// process.
BENCHMARK(BM_Net5MB_TightPump)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Net5MB_TightPump_NoSync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Net5MB_FramePump120)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlCli5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Pump with nothing to do: the per-frame cost when idle.
void BM_NetIdlePump(benchmark::State& state) {
  ve::Net net;
  for (auto _ : state) net.Pump();
}
BENCHMARK(BM_NetIdlePump);

}  // namespace
BENCHMARK_MAIN();
