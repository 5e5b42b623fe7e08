// Power cuts at random moments while a store saves (Commit, as the save
// helpers do, and now and then Flush): each cut drops every write not yet
// fsynced, in a child process that then dies. Afterwards the store must open
// clean and hold a whole prefix of the saves that reaches at least the last
// one known synced at the cut; what it lost beyond that is the window.
// Shared by the tests (a few cuts) and bench/store (many).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "power_cut_disk.h"

namespace powercut {

struct Result {
  int cuts = 0;
  int64_t steps = 0;          // saves returned from, all cuts together
  int64_t lost_synced = 0;    // saves known synced at the cut, then missing: never allowed
  int64_t lost_unsynced = 0;  // saves returned from but not synced yet: the window
  int64_t worst_unsynced = 0;
  int holes = 0;              // a step's values not all there, or later steps without earlier ones
  int unclean = 0;            // the store did not open clean
};

struct Report {
  int32_t durable = -1;  // last step synced at the cut
  int32_t returned = -1; // last step whose Commit had returned
};

[[noreturn]] inline void Child(const std::string& path, int fd, int cut_after_us) {
  ve::Log quiet;
  quiet.SetQuiet(true);
  fixtures::PowerCutDisk disk;
  static ve::Store s(&quiet);  // never destroyed: the process dies at the cut
  if (!s.Open(path)) _exit(2);
  const int32_t first = s.GetInt("Seq", -1) + 1;
  static std::vector<uint64_t> handover(1 << 20);
  static std::atomic<int32_t> returned{-1};
  returned = first - 1;
  std::thread cutter([fd, first, cut_after_us] {
    std::this_thread::sleep_for(std::chrono::microseconds(cut_after_us));
    fixtures::PowerCutDisk::Cut([&] {
      Report r;
      r.returned = returned.load();
      const uint64_t synced = s.Synced();
      r.durable = first - 1;
      for (int32_t i = r.returned; i >= first; --i)
        if (handover[static_cast<size_t>(i - first)] <= synced) {
          r.durable = i;
          break;
        }
      if (write(fd, &r, sizeof r) != sizeof r) _exit(5);
    });
    _exit(0);
  });
  cutter.detach();
  std::string text;
  for (int32_t i = first; i - first < static_cast<int32_t>(handover.size()); ++i) {
    text = "20270103|5,7,9|" + std::to_string(i);
    s.SetString("DailyMissions", text);
    s.SetInt("Leaderboard" + std::to_string(i % 10), i);
    s.SetInt("Step" + std::to_string(i), i);  // rows on ever more pages, most never written again
    s.SetInt("Seq", i);
    if (i % 25 == 24)
      s.Flush();
    else
      s.Commit();
    handover[static_cast<size_t>(i - first)] = s.HandOvers();
    returned.store(i);
  }
  pause();
  _exit(3);
}

inline Result Run(const std::string& path, int cuts, uint32_t seed, int max_us = 30000) {
  Result res;
  std::mt19937 rng(seed);
  int32_t prev = -1;
  for (int c = 0; c < cuts; ++c) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const int at = std::uniform_int_distribution<int>(0, max_us)(rng);
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(fds[0]);
      Child(path, fds[1], at);
    }
    close(fds[1]);
    Report r;
    const bool got = read(fds[0], &r, sizeof r) == sizeof r;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got) {
      ++res.unclean;
      continue;
    }
    ++res.cuts;
    ve::Log quiet;
    quiet.SetQuiet(true);
    ve::Store s(&quiet);
    if (!s.Open(path) || s.RecoveredFromCorruption()) ++res.unclean;
    const int32_t seq = s.GetInt("Seq", -1);
    if (seq < r.durable) res.lost_synced += r.durable - seq;
    if (seq < r.returned) {
      const int64_t window = r.returned - std::max(seq, r.durable);
      res.lost_unsynced += window;
      res.worst_unsynced = std::max(res.worst_unsynced, window);
    }
    if (seq > r.returned + 1) ++res.holes;  // nothing beyond what was being saved
    // One step is one transaction: its values land together or not at all.
    if (seq >= 0 && (s.GetString("DailyMissions", "") != "20270103|5,7,9|" + std::to_string(seq) ||
                     s.GetInt("Leaderboard" + std::to_string(seq % 10), -1) != seq))
      ++res.holes;
    for (int32_t j = 0; j <= seq; ++j)
      if (s.GetInt("Step" + std::to_string(j), -1) != j) {
        ++res.holes;
        break;
      }
    if (r.returned > prev) res.steps += r.returned - prev;
    prev = seq;
  }
  return res;
}

}  // namespace powercut
