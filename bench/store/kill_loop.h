// Kills a process that saves through the game's own helpers
// (MyUtils::UpdateSaveInt / UpdateSaveString) at random moments, and counts
// the values lost that a helper had already returned from. Shared by the
// short form in the tests and the long one in bench/store.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/store/store.h"

namespace killloop {

struct Result {
  int kills = 0;
  int runs_with_loss = 0;   // kills after which a returned value was missing
  int64_t values_lost = 0;  // returned values missing, all kills together
  int64_t worst = 0;        // most lost at one kill
  int64_t saved = 0;        // values returned from, all kills together
  int failed_opens = 0;     // the store did not open clean afterwards
};

inline std::string Key(const char* word, int64_t i) { return word + std::to_string(i); }

// A round of a game: the end panel's best, the missions' text, a counter the
// check reads back.
inline void SaveStep(int32_t i) {
  using vellora::MyUtils;
  MyUtils::UpdateSaveInt(Key("Leaderboard", i % 10), i);
  MyUtils::UpdateSaveString("DailyMissions", "20270103|5,7,9|" + std::to_string(i));
  MyUtils::UpdateSaveInt("Seq", i);
}

// The child: opens the store as the game does and saves until killed; each
// step is reported once its helpers have returned.
[[noreturn]] inline void Child(const std::string& path, int fd, std::chrono::microseconds commit_wait) {
  ve::Log quiet;
  quiet.SetQuiet(true);
  ve::Engine e;
  ve::Store s(&quiet);
  if (!s.Open(path)) _exit(2);
  if (commit_wait.count() > 0) s.SetCommitWait(commit_wait);
  e.Set<ve::Store>(&s);
  for (int32_t i = s.GetInt("Seq", -1) + 1;; ++i) {
    SaveStep(i);
    if (write(fd, &i, sizeof i) != sizeof i) _exit(4);
  }
}

// `kills` kills of the saving child on one store file, each after a random
// number of reported steps and a random few hundred microseconds more.
// `commit_wait`: how long a save may wait for its commit (0: the store's own,
// a frame; the tests give it longer, so that a loaded machine cannot decide).
inline Result Run(const std::string& path, int kills, uint32_t seed,
                  std::chrono::microseconds commit_wait = std::chrono::microseconds(0)) {
  Result r;
  std::mt19937 rng(seed);
  int32_t prev = -1;
  for (int k = 0; k < kills; ++k) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(fds[0]);
      Child(path, fds[1], commit_wait);
    }
    close(fds[1]);
    const int want = std::uniform_int_distribution<int>(1, 40)(rng);
    int32_t last = -1, v = 0;
    for (int got = 0; got < want && read(fds[0], &v, sizeof v) == sizeof v; ++got) last = v;
    const int extra_us = std::uniform_int_distribution<int>(0, 400)(rng);
    if (extra_us > 0) usleep(static_cast<useconds_t>(extra_us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    while (read(fds[0], &v, sizeof v) == sizeof v) last = v;
    close(fds[0]);
    ++r.kills;

    ve::Log quiet;
    quiet.SetQuiet(true);
    ve::Store s(&quiet);
    if (!s.Open(path) || s.RecoveredFromCorruption()) ++r.failed_opens;
    const int32_t seq = s.GetInt("Seq", -1);
    int64_t lost = last > seq ? last - seq : 0;
    // The step's other values too: each one returned before the report.
    if (last >= 0 && seq >= last) {
      if (s.GetInt(Key("Leaderboard", last % 10), -1) != last) ++lost;
      // Steps after it, cut short by the kill or not reported yet, may have
      // written their own text: any step from it on to the one after seq.
      const std::string text = s.GetString("DailyMissions", "");
      const std::string prefix = "20270103|5,7,9|";
      const long step = text.rfind(prefix, 0) == 0 ? std::strtol(text.c_str() + prefix.size(), nullptr, 10) : -1;
      if (step < last || step > static_cast<long>(seq) + 1) ++lost;
    }
    if (last > prev) r.saved += last - prev;
    prev = seq;
    r.values_lost += lost;
    if (lost > 0) ++r.runs_with_loss;
    if (lost > r.worst) r.worst = lost;
  }
  return r;
}

}  // namespace killloop
