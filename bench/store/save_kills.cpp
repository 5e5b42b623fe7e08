// Saved values against a player's phone:
//  1. kills at random moments, 1,000 by default: saves go through the game's
//     own helpers, and every value a helper had returned from must be there;
//  2. what a save costs the frame, and the power-cut window: how long after
//     a save returns its value is fsynced, saves spaced as in play and back
//     to back;
//  3. power cuts at random moments on a disk that drops unsynced writes:
//     nothing synced may be lost, and the loss is only the window.
// Exits non-zero on any loss that is not allowed.
//
//   build/bench/bench_save_kills [kills] [cuts] [seed]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "power_cut_loop.h"
#include "store/kill_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TempDir() {
  char tmpl[] = "/tmp/ve_save_kills_XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};
Spread Of(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.p50 = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  s.max = v.back();
  return s;
}

// Commits `n` saves of a game over (three values), `gap` apart; for each,
// how long the Commit held the caller and how long until its fsync.
void Window(const char* name, int n, std::chrono::microseconds gap) {
  const std::string dir = TempDir();
  ve::Log quiet;
  quiet.SetQuiet(true);
  std::vector<double> hold, window;
  uint64_t late = 0;
  {
    ve::Store s(&quiet);
    s.Open(dir + "/saved.db");
    for (int i = 0; i < 300; ++i) s.SetInt("Key" + std::to_string(i), i);
    s.Flush();
    for (int i = 0; i < n; ++i) {
      s.SetInt("Leaderboard" + std::to_string(i % 10), i);
      s.SetInt("BestStarOfTheGame" + std::to_string(i % 10), i % 4);
      s.SetString("DailyMissions", "20270103|5,7,9|" + std::to_string(i));
      const auto t0 = Clock::now();
      s.Commit();
      const auto t1 = Clock::now();
      const uint64_t mine = s.HandOvers();
      while (s.Synced() < mine) std::this_thread::yield();
      const auto t2 = Clock::now();
      hold.push_back(Ms(t1 - t0));
      window.push_back(Ms(t2 - t1));
      if (gap.count() > 0) std::this_thread::sleep_until(t1 + gap);
    }
    late = s.LateCommits();
  }
  std::filesystem::remove_all(dir);
  const Spread h = Of(hold), w = Of(window);
  std::printf("%-22s save holds the frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms; past the frame budget: %llu of %d\n",
              name, h.p50, h.p99, h.max, static_cast<unsigned long long>(late), n);
  std::printf("%-22s power-cut window (save returned -> fsynced): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", name,
              w.p50, w.p99, w.max);
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int cuts = argc > 2 ? std::atoi(argv[2]) : 200;
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 20270103u;
  bool ok = true;

  std::string dir = TempDir();
  auto t0 = Clock::now();
  const killloop::Result r = killloop::Run(dir + "/saved.db", kills, seed);
  std::filesystem::remove_all(dir);
  std::printf("kills: %d in %.1f s, values returned from: %lld\n", r.kills, Ms(Clock::now() - t0) / 1000,
              static_cast<long long>(r.saved));
  std::printf("kills that lost a returned value: %d; returned values lost: %lld (most at one kill: %lld); "
              "opens not clean: %d\n",
              r.runs_with_loss, static_cast<long long>(r.values_lost), static_cast<long long>(r.worst),
              r.failed_opens);
  ok &= r.kills == kills && r.values_lost == 0 && r.failed_opens == 0;

  Window("spaced (5 ms apart)", 400, std::chrono::microseconds(5000));
  Window("back to back", 2000, std::chrono::microseconds(0));

  dir = TempDir();
  t0 = Clock::now();
  const powercut::Result p = powercut::Run(dir + "/saved.db", cuts, seed);
  std::filesystem::remove_all(dir);
  std::printf("power cuts: %d in %.1f s, saves returned from: %lld\n", p.cuts, Ms(Clock::now() - t0) / 1000,
              static_cast<long long>(p.steps));
  std::printf("lost though synced: %lld; lost within the window: %lld (most at one cut: %lld); holes: %d; "
              "opens not clean: %d\n",
              static_cast<long long>(p.lost_synced), static_cast<long long>(p.lost_unsynced),
              static_cast<long long>(p.worst_unsynced), p.holes, p.unclean);
  ok &= p.cuts == cuts && p.lost_synced == 0 && p.holes == 0 && p.unclean == 0;

  std::printf("%s\n", ok ? "PASS: nothing returned was lost to a kill, nothing synced to a power cut" : "FAIL");
  return ok ? 0 : 1;
}
