// Cold start under Xvfb: the game (Home, --exit-after-first-frame) against
// a bare SDL2 window that presents once (bench/bare_window), alternating in
// one run on one X server. Each time is process start to exit. Prints the
// medians and the ratio game / bare window.
//
// The peer takes the game's own video path (SDL's native framebuffer, no
// GL probe) and presents one cleared frame; times are wall and CPU of all
// threads. Then the game's window at 1080x1920 for a few seconds (the frame
// rate of its --dev report, its peak memory and where the memory goes) and
// a still Home (CPU share of a core). Exits 1 when a figure misses its goal, 77 without Xvfb.
//
// Usage: bench_start [--short] [ROUNDS] [WIDTH HEIGHT]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/xvfb.h"

// Times child processes against a private X server and prints what they cost. main starts Xvfb,
// builds one environment that points at its display, and passes it to TimeRun for the short runs
// and then to RunFor for the long one. The runs of the game share one temporary data directory,
// made before the first and removed after the last. The server has to outlive every child, so it
// is a local of main and stops when main returns.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy, so the caller's order survives. An even count gives the upper of the two middle
// values: of 4 samples, the third.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using bench::Xvfb;

double CpuMs(const rusage& ru) {
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct Run {
  double ms = -1;   // wall, process start to exit
  double cpu = 0;   // CPU of all its threads, user and system
};

// Runs argv to completion with the given environment; ms -1 when it failed.
Run TimeRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {ms, CpuMs(ru)};
}

// Runs argv for `seconds`, then asks it to quit (SIGTERM: SDL makes it a
// quit event). Returns its stderr; peak_kb gets its peak resident memory,
// cpu_ms the CPU of all its threads.
std::string RunFor(const std::vector<std::string>& args, const std::vector<std::string>& env, double seconds,
                   long& peak_kb, double& cpu_ms) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(err[1]);
  std::string out;
  if (rc != 0) {
    close(err[0]);
    return out;
  }
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  bool asked = false;
  char buf[4096];
  for (;;) {
    const auto now = Clock::now();
    if (!asked && now >= end) {
      kill(pid, SIGTERM);
      asked = true;
    }
    pollfd p{err[0], POLLIN, 0};
    const int ms = asked ? 1000 : static_cast<int>(std::chrono::duration<double, std::milli>(end - now).count()) + 1;
    if (poll(&p, 1, ms) > 0) {
      const ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    } else if (asked) {
      break;
    }
  }
  close(err[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  peak_kb = ru.ru_maxrss;
  cpu_ms = CpuMs(ru);
  return out;
}

}  // namespace

struct Goals {
  double ratio = 1.3;      // game / bare window on the same video path
  double memory_mb = 80;   // peak at 1080x1920
  double idle_pct = 2;     // a still Home, CPU of all threads, share of one core
  double fps = 118;        // held at 1080x1920
};

int main(int argc, char** argv) {
  // bench_start [--short] [ROUNDS] [WIDTH HEIGHT]: --short is the test
  // command's form, few rounds and goals loose enough for a loaded 2-core
  // machine; the full goals are the defaults.
  bool short_form = false;
  std::vector<const char*> pos;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--short")) short_form = true;
    else pos.push_back(argv[i]);
  }
  Goals goal;
  if (short_form) goal = {6.0, 160, 25, 30};
  const int rounds = !pos.empty() ? std::max(1, std::atoi(pos[0])) : short_form ? 5 : 15;
  const int w = pos.size() > 2 ? std::atoi(pos[1]) : 450, h = pos.size() > 2 ? std::atoi(pos[2]) : 800;
  const double window_sec = short_form ? 6.5 : 11.5;  // the --dev report comes every 5 s
  const std::string build = VELLORA_BUILD_DIR;
  Xvfb x;
  if (!x.Start(std::max(w, 1080), std::max(h, 1920))) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 77;  // no display server here: nothing measured
  }
  char tmpl[] = "/tmp/ve_start_XXXXXX";
  const std::string data = mkdtemp(tmpl);
  std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"};
  for (const char* keep : {"PATH", "HOME", "XDG_RUNTIME_DIR", "LANG"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  // Nothing listens on the content address: the start must not depend on it.
  const std::vector<std::string> game = {build + "/vellora",      "--mute",
                                         "--data-dir",            data,
                                         "--width",               std::to_string(w),
                                         "--height",              std::to_string(h),
                                         "--content-url",         "http://127.0.0.1:9",
                                         "--exit-after-first-frame"};
  // The fair peer takes the game's video path (SDL's native framebuffer, no
  // GL probe) and presents one cleared frame; SDL's default path, which
  // probes GL first, is shown beside it.
  const std::vector<std::string> probing = {build + "/bench/bare_window", std::to_string(w), std::to_string(h)};
  std::vector<std::string> bare = probing;
  bare.push_back("native");
  // Warm the page cache and make the profile (a returning player's start).
  if (TimeRun(game, env).ms < 0 || TimeRun(bare, env).ms < 0) {
    std::fprintf(stderr, "a run failed (build vellora and bench/bare_window)\n");
    std::filesystem::remove_all(data);
    return 1;
  }
  std::vector<double> g, b, n, gc, bc;
  for (int i = 0; i < rounds; ++i) {
    const Run gm = TimeRun(game, env), bm = TimeRun(bare, env), nm = TimeRun(probing, env);
    if (gm.ms < 0 || bm.ms < 0 || nm.ms < 0) {
      std::fprintf(stderr, "a run failed\n");
      std::filesystem::remove_all(data);
      return 1;
    }
    g.push_back(gm.ms);
    b.push_back(bm.ms);
    n.push_back(nm.ms);
    gc.push_back(gm.cpu);
    bc.push_back(bm.cpu);
  }
  const double gm = Median(g), bm = Median(b), nm = Median(n);
  bool ok = true;
  std::printf("cold start to the first presented frame and exit, %dx%d under Xvfb, %d rounds each (machine under load)%s\n",
              w, h, rounds, short_form ? ", short form" : "");
  std::printf("%-34s median %7.1f ms  best %7.1f ms  CPU %6.1f ms\n", "game (Home)", gm,
              *std::min_element(g.begin(), g.end()), Median(gc));
  std::printf("%-34s median %7.1f ms  best %7.1f ms  CPU %6.1f ms\n", "bare SDL2 window, same video path", bm,
              *std::min_element(b.begin(), b.end()), Median(bc));
  std::printf("%-34s median %7.1f ms  best %7.1f ms\n", "bare SDL2 window, GL probe first", nm,
              *std::min_element(n.begin(), n.end()));
  const double ratio = gm / bm;
  std::printf("ratio game/bare window: %.2fx (goal <= %.2fx)%s; CPU %.2fx; game/GL-probing window %.2fx\n", ratio,
              goal.ratio, ratio > goal.ratio ? "  MISSED" : "", Median(gc) / std::max(0.1, Median(bc)), gm / nm);
  ok = ok && ratio <= goal.ratio;

  // The big window: Home left running, --dev reports the frame rate every
  // 5 s. Then Home still in the small window: what a screen nobody touches costs.
  std::vector<std::string> big = {build + "/vellora", "--mute", "--dev", "--data-dir", data, "--width", "1080",
                                  "--height", "1920", "--content-url", "http://127.0.0.1:9"};
  long peak_kb = 0;
  double cpu_ms = 0;
  const std::string log = RunFor(big, env, window_sec, peak_kb, cpu_ms);
  std::printf("window 1080x1920 under Xvfb, Home for %.0f s:\n", window_sec);
  double worst_fps = 1e9;
  for (size_t at = log.find(" fps,"); at != std::string::npos; at = log.find(" fps,", at + 1)) {
    const size_t b0 = log.rfind(']', at), e = log.find('\n', at);
    const std::string line = log.substr(b0 == std::string::npos ? 0 : b0 + 2, e - (b0 == std::string::npos ? 0 : b0 + 2));
    worst_fps = std::min(worst_fps, std::atof(line.c_str()));
    std::printf("  %s\n", line.c_str());
  }
  if (worst_fps == 1e9) worst_fps = 0;
  const double peak_mb = peak_kb / 1024.0;
  std::printf("  frame rate %.0f fps (goal >= %.0f)%s\n", worst_fps, goal.fps, worst_fps < goal.fps ? "  MISSED" : "");
  std::printf("  peak memory %.1f MB (goal <= %.0f MB)%s\n", peak_mb, goal.memory_mb,
              peak_mb > goal.memory_mb ? "  MISSED" : "");
  // Where it goes: the game's last memory line (--dev).
  if (const size_t at = log.rfind("] memory "); at != std::string::npos) {
    const size_t e = log.find('\n', at);
    std::printf("  where: %s\n", log.substr(at + 2, e == std::string::npos ? std::string::npos : e - at - 2).c_str());
  } else {
    std::printf("  where: the game printed no memory line\n");
  }
  ok = ok && worst_fps >= goal.fps && peak_mb <= goal.memory_mb;

  std::vector<std::string> still = {build + "/vellora", "--mute", "--data-dir", data, "--width", std::to_string(w),
                                    "--height", std::to_string(h), "--content-url", "http://127.0.0.1:9"};
  long still_kb = 0;
  double still_cpu = 0;
  RunFor(still, env, window_sec, still_kb, still_cpu);
  std::filesystem::remove_all(data);
  // The start's own CPU is taken off: what is left is the still screen.
  const double idle_pct = 100 * std::max(0.0, still_cpu - Median(gc)) / (window_sec * 1000);
  std::printf("still Home %dx%d for %.0f s: %.1f %% of a core, all threads, start taken off (goal <= %.0f %%)%s\n", w, h,
              window_sec, idle_pct, goal.idle_pct, idle_pct > goal.idle_pct ? "  MISSED" : "");
  ok = ok && idle_pct <= goal.idle_pct;
  std::printf("goals %s\n", ok ? "met" : "MISSED");
  return ok ? 0 : 1;
}
