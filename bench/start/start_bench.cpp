// Cold start under Xvfb: the game (Home, --exit-after-first-frame) against
// a bare SDL2 window that presents once (bench/bare_window), alternating in
// one run on one X server. Each time is process start to exit. Prints the
// medians and the ratio game / bare window.
//
// Then the game's window at 1080x1920 on the same server for a few seconds:
// the frame rate it holds (its --dev report) and its peak memory.
//
// Usage: bench_start [ROUNDS] [WIDTH HEIGHT]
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

struct Xvfb {
  pid_t pid = 0;
  std::string display;
  // -displayfd lets Xvfb pick a free display and write its number, then a newline, once it accepts
  // connections. Reading that line is therefore also the wait for readiness.
  bool Start(int w, int h) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must go before the read loop: if Xvfb dies early, the read then sees
    // end of file instead of blocking forever.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      // Zero tells the destructor there is no process to signal.
      pid = 0;
      return false;
    }
    std::string n;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') n.push_back(c);
    close(fds[0]);
    display = ":" + n;
    // An empty line means Xvfb ended without a display. pid stays set, so the destructor still
    // reaps it.
    return !n.empty();
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Runs argv to completion with the given environment; milliseconds, or -1.
double TimeRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // These arrays only point into args and env, which must stay alive until the spawn returns. Both
  // need the closing null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Taken before the spawn, so creating the process and loading it are part of the figure.
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // A crash or a nonzero exit gives -1, so a failed run cannot pass for a fast one.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Runs argv for `seconds`, then asks it to quit (SIGTERM: SDL makes it a
// quit event). Returns its stderr; peak_kb gets its peak resident memory.
std::string RunFor(const std::vector<std::string>& args, const std::vector<std::string>& env, double seconds,
                   long& peak_kb) {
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
  // With this copy closed, the read below meets end of file when the child exits.
  close(err[1]);
  std::string out;
  if (rc != 0) {
    close(err[0]);
    return out;
  }
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  bool asked = false;
  char buf[4096];
  // Draining the pipe throughout keeps the child from blocking on a full one. The loop ends at end
  // of file, or after a second of silence once SIGTERM is sent.
  for (;;) {
    const auto now = Clock::now();
    if (!asked && now >= end) {
      kill(pid, SIGTERM);
      asked = true;
    }
    pollfd p{err[0], POLLIN, 0};
    // Rounded up, so poll does not wake just short of the deadline and spin: 250.4 ms left waits
    // 251.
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
  // wait4 reports the usage of this child alone, where getrusage would mix in the earlier runs.
  // Linux gives ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &ru);
  peak_kb = ru.ru_maxrss;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // The size counts only as a pair: a width without a height leaves 450 x 800.
  const int w = argc > 3 ? std::atoi(argv[2]) : 450, h = argc > 3 ? std::atoi(argv[3]) : 800;
  const std::string build = VELLORA_BUILD_DIR;
  Xvfb x;
  // The screen is at least 1080 x 1920, so the large window at the end fits on the same server.
  if (!x.Start(std::max(w, 1080), std::max(h, 1920))) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  char tmpl[] = "/tmp/ve_start_XXXXXX";
  const std::string data = mkdtemp(tmpl);
  // The children get this list in place of the caller's environment. Beyond these three, only the
  // four variables named below pass through, if set.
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
  const std::vector<std::string> bare = {build + "/bench/bare_window", std::to_string(w), std::to_string(h)};
  std::vector<std::string> native = bare;
  native.push_back("native");
  // Warm the page cache and make the profile (a returning player's start).
  if (TimeRun(game, env) < 0 || TimeRun(bare, env) < 0) {
    std::fprintf(stderr, "a run failed (build vellora and bench/bare_window)\n");
    std::filesystem::remove_all(data);
    return 1;
  }
  std::vector<double> g, b, n;
  for (int i = 0; i < rounds; ++i) {
    // One run of each per round, so a drift in machine load touches all three series alike.
    const double gm = TimeRun(game, env), bm = TimeRun(bare, env), nm = TimeRun(native, env);
    if (gm < 0 || bm < 0 || nm < 0) {
      std::fprintf(stderr, "a run failed\n");
      std::filesystem::remove_all(data);
      return 1;
    }
    g.push_back(gm);
    b.push_back(bm);
    n.push_back(nm);
  }
  const double gm = Median(g), bm = Median(b), nm = Median(n);
  std::printf("cold start to the first presented frame and exit, %dx%d under Xvfb, %d rounds each (machine under load)\n",
              w, h, rounds);
  // rounds is at least 1, so min_element has an element to point at.
  std::printf("%-28s median %7.1f ms  best %7.1f ms\n", "game (Home)", gm, *std::min_element(g.begin(), g.end()));
  std::printf("%-28s median %7.1f ms  best %7.1f ms\n", "bare SDL2 window", bm, *std::min_element(b.begin(), b.end()));
  std::printf("%-28s median %7.1f ms  best %7.1f ms\n", "bare, native framebuffer", nm,
              *std::min_element(n.begin(), n.end()));
  std::printf("ratio game/bare: %.2fx (goal <= 1.3x); game/bare with native framebuffer: %.2fx\n", gm / bm, gm / nm);

  // The big window: Home left running (its animations play), --dev reports
  // the frame rate every 5 s.
  std::vector<std::string> big = {build + "/vellora", "--mute", "--dev", "--data-dir", data, "--width", "1080",
                                  "--height", "1920", "--content-url", "http://127.0.0.1:9"};
  long peak_kb = 0;
  // 11.5 s leaves room for the reports at 5 s and 10 s, with some slack for the start.
  const std::string log = RunFor(big, env, 11.5, peak_kb);
  std::filesystem::remove_all(data);
  std::printf("window 1080x1920 under Xvfb, Home for 11 s (goal 120 fps, peak memory <= 150 MB):\n");
  for (size_t at = log.find(" fps,"); at != std::string::npos; at = log.find(" fps,", at + 1)) {
    // Prints from two characters past the nearest ']' before the match to the end of the line,
    // dropping the log prefix. Without a ']' it starts at the beginning of the log.
    const size_t b0 = log.rfind(']', at), e = log.find('\n', at);
    std::printf("  %s\n", log.substr(b0 == std::string::npos ? 0 : b0 + 2, e - (b0 == std::string::npos ? 0 : b0 + 2)).c_str());
  }
  // Kilobytes to megabytes: 153600 prints as 150.0.
  std::printf("  peak memory %.1f MB\n", peak_kb / 1024.0);
  return 0;
}
