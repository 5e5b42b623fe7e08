// A fresh folder for a store's file per test, the store's log lines kept,
// and the file read straight, bypassing the store.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/store.h"

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ve_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/values.db";
    log_.SetQuiet(true);
    log_.SetSink([this](ve::Log::Level, std::string_view m) { lines_.emplace_back(m); });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One value straight from the file; "<absent>" when it has none.
  std::string RawValue(const std::string& key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, "unix");  // the real disk, even under a FaultyDisk
    sqlite3_busy_timeout(db, 1000);  // the store's writer may be mid-transaction
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM saved_values WHERE key = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string out = "<absent>";
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // A child process writes to a fresh store file in steps: step(store, i)
  // for i = 0, 1, ..., returning true when the values of step i are to be
  // reported as written. The child is killed (SIGKILL) once kill_after steps
  // were reported; returns the last step reported, -1 on none.
  int32_t KillWhileWriting(int kill_after, const std::function<bool(ve::Store&, int32_t)>& step) {
    // A fresh start: with the copies gone too, or the child's store would
    // rightly take the file's absence for damage and restore the last run.
    for (const char* f : {"", "-wal", "-shm", ".backup", ".backup.1", ".corrupt"}) std::filesystem::remove(path_ + f);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      ve::Log quiet;
      quiet.SetQuiet(true);
      ve::Store s(&quiet);
      if (!s.Open(path_)) _exit(2);
      for (int32_t i = 0;; ++i)
        if (step(s, i) && write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
    }
    close(fds[1]);
    int32_t last = -1, v = 0;
    int received = 0;
    while (received < kill_after && read(fds[0], &v, sizeof v) == sizeof v) {
      last = v;
      ++received;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "child exited early with " << WEXITSTATUS(status);
    while (read(fds[0], &v, sizeof v) == sizeof v) last = v;
    close(fds[0]);
    return last;
  }

  std::string dir_, path_;
  ve::Log log_;
  std::vector<std::string> lines_;
};
