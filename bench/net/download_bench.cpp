// A song download from the local content server, as the game does it (Net,
// pumped once per 1/120 s frame, the file synced and renamed into place),
// side by side with the fair peer: libcurl in this process writing
// <name>.part, fsync, rename, as fast as it can go; and `curl -o` + fsync
// for reference (it pays a process start). Alternating in one run so all
// see the same machine load. Prints the medians and ratios; exits 1 when
// the game's download takes more than two frames (16.7 ms) over the fair
// peer, or a frame pays more than 1 ms for it.
//
// Usage: bench_download [ROUNDS] (build/content-server and build/served are
// used from the build folder).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "engine/core/log.h"
#include "engine/net/http.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Server {
  pid_t pid = 0;
  int port = 0;
  bool Start(const std::string& exe, const std::string& root) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {exe.c_str(), "--root", root.c_str(), "--port", "0", nullptr};
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid = 0;
      return false;
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    return std::sscanf(line.c_str(), "listening on %d", &port) == 1;
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The song nearest 1.6 MB, as served.
std::string PickSong(const std::string& served, int64_t& size) {
  std::string best;
  int64_t best_gap = -1;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(served, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".mp3") continue;
    const int64_t s = static_cast<int64_t>(e.file_size());
    const int64_t gap = std::llabs(s - 1'600'000);
    if (best_gap < 0 || gap < best_gap) {
      best_gap = gap;
      best = fs::relative(e.path(), served).string();
      size = s;
    }
  }
  return best;
}

struct EngineRun {
  double ms = 0;        // from the request to the frame that sees it done
  double max_pump = 0;  // the longest Pump(): what a frame pays
  int frames = 0;
  bool ok = false;
};

EngineRun EngineDownload(ve::Net& net, const std::string& url, const std::string& path) {
  EngineRun r;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 120));
  const auto t0 = Clock::now();
  auto next = t0;
  auto req = net.GetFile(url, path);
  while (!req.IsDone()) {
    next += frame;
    std::this_thread::sleep_until(next);
    const auto p0 = Clock::now();
    net.Pump();
    r.max_pump = std::max(r.max_pump, Ms(Clock::now() - p0));
    ++r.frames;
  }
  r.ms = Ms(Clock::now() - t0);
  r.ok = req.Succeeded();
  return r;
}

double CurlDownload(const std::string& url, const std::string& path, bool& ok) {
  const auto t0 = Clock::now();
  const char* argv[] = {"curl", "-s", "-o", path.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  ok = false;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ok = ::fsync(fd) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::close(fd);
  }
  return Ms(Clock::now() - t0);
}

// The fair peer: what the game's download does, without the frames.
double LibcurlDownload(CURL* h, const std::string& url, const std::string& path, bool& ok) {
  const auto t0 = Clock::now();
  ok = false;
  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return 0;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t n, size_t k, void* u) {
    return std::fwrite(p, n, k, static_cast<FILE*>(u)) * n;
  });
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const bool flushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  std::fclose(f);
  ok = rc == CURLE_OK && status == 200 && flushed && std::rename(part.c_str(), path.c_str()) == 0;
  return Ms(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string build = VELLORA_BUILD_DIR;
  const std::string served = build + "/served";
  int64_t size = 0;
  const std::string song = PickSong(served, size);
  if (song.empty()) {
    std::fprintf(stderr, "no songs under %s: build the content first\n", served.c_str());
    return 1;
  }
  Server server;
  if (!server.Start(build + "/content-server", served)) {
    std::fprintf(stderr, "cannot start %s/content-server\n", build.c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/" + song;
  // On the build's disk, not a tmpfs, so the syncs cost what they cost.
  const std::string dir = build + "/bench-download";
  fs::create_directories(dir);

  ve::Log log;
  log.SetQuiet(true);
  ve::Net net({}, &log);
  bool ok = false;
  CurlDownload(url, dir + "/warm.mp3", ok);  // page cache and server warm
  if (!ok) {
    std::fprintf(stderr, "curl cannot fetch %s\n", url.c_str());
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::vector<double> engine_ms, curl_ms, lib_ms;
  double max_pump = 0;
  int frames = 0;
  for (int i = 0; i < rounds; ++i) {
    const EngineRun e = EngineDownload(net, url, dir + "/engine.mp3");
    bool lib_ok = false;
    const double l = LibcurlDownload(easy, url, dir + "/lib.mp3", lib_ok);
    const double c = CurlDownload(url, dir + "/curl.mp3", ok);
    if (!e.ok || !ok || !lib_ok || fs::file_size(dir + "/engine.mp3") != static_cast<uint64_t>(size) ||
        fs::file_size(dir + "/lib.mp3") != static_cast<uint64_t>(size)) {
      std::fprintf(stderr, "a download failed\n");
      return 1;
    }
    engine_ms.push_back(e.ms);
    lib_ms.push_back(l);
    curl_ms.push_back(c);
    max_pump = std::max(max_pump, e.max_pump);
    frames += e.frames;
  }
  fs::remove_all(dir);
  curl_easy_cleanup(easy);

  const double em = Median(engine_ms), cm = Median(curl_ms), lm = Median(lib_ms);
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("song %s, %.2f MB, %d rounds each, alternating (machine under load)\n", song.c_str(), mb, rounds);
  std::printf("%-34s median %7.2f ms  %7.1f MB/s  longest Pump %.3f ms, %.1f frames per download\n",
              "engine, one Pump per 1/120 s frame", em, mb / (em / 1000), max_pump,
              static_cast<double>(frames) / rounds);
  std::printf("%-34s median %7.2f ms  %7.1f MB/s\n", "libcurl in process, fsync, rename", lm, mb / (lm / 1000));
  std::printf("%-34s median %7.2f ms  %7.1f MB/s\n", "curl -o, then fsync (process start)", cm, mb / (cm / 1000));
  // The game sees a finished download on the next frame boundary: up to two
  // frames after the bytes are on disk, whatever the disk.
  constexpr double kFrames = 2 * 1000.0 / 120;
  const bool time_ok = em <= lm + kFrames, pump_ok = max_pump <= 1.0;
  std::printf("throughput ratio engine/libcurl: %.2fx; engine - libcurl %.1f ms (goal <= %.1f ms: two frames)%s\n", lm / em,
              em - lm, kFrames, time_ok ? "" : "  MISSED");
  std::printf("longest Pump %.3f ms (goal <= 1 ms)%s; engine/curl -o %.2fx\n", max_pump, pump_ok ? "" : "  MISSED",
              cm / em);
  std::printf("goals %s\n", time_ok && pump_ok ? "met" : "MISSED");
  return time_ok && pump_ok ? 0 : 1;
}
