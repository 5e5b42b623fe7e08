// The store's writer thread: Save hands values over and returns, the writer
// puts them in transactions in the order they were handed over, a kill loses
// at most the last moments and never leaves a half-written set, a failing
// disk keeps every value for a later try, and closing writes everything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/store/store.h"
#include "faulty_disk.h"
#include "store_fixture.h"

namespace fs = std::filesystem;
using fixtures::FaultyDisk;

long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {

class StoreWriterTest : public StoreFixture {
 protected:
  // Until the file holds `want` for `key`; a generous bound so that a stuck
  // writer fails the test rather than hanging it.
  bool EventuallyOnDisk(const std::string& key, const std::string& want) {
    for (int i = 0; i < 1000; ++i) {
      if (RawValue(key) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(StoreWriterTest, SavedValuesReachTheFileWithoutAFlushAndReadsSeeThemAtOnce) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  s.SetInt("Leaderboard5", 40);
  s.SetString("DailyMissions", "20261225|5,7,9");
  s.Save();
  EXPECT_FALSE(s.HasPendingChanges()) << "handed over";
  EXPECT_EQ(s.GetInt("Leaderboard5", 0), 40);
  s.SetInt("Leaderboard5", 41);  // while the writer may still be at the first
  EXPECT_EQ(s.GetInt("Leaderboard5", 0), 41);
  s.Save();
  EXPECT_TRUE(EventuallyOnDisk("Leaderboard5", "41"));
  EXPECT_EQ(RawValue("DailyMissions"), "20261225|5,7,9");
  EXPECT_TRUE(s.CanSave());
}

// Many hand-overs while the writer is busy: the last value of each key wins,
// whatever the writer took together.
TEST_F(StoreWriterTest, LaterValuesNeverLandBeforeEarlierOnes) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  for (int i = 0; i < 500; ++i) {
    s.SetInt("Counter", i);
    s.SetString("Text" + std::to_string(i % 7), "v" + std::to_string(i));
    if (i % 3 == 0) s.SetInt("Counter", -i);  // set twice before one hand-over
    s.Save();
  }
  ASSERT_TRUE(s.Flush());
  EXPECT_EQ(RawValue("Counter"), "499");
  for (int k = 0; k < 7; ++k) {
    const int last = 499 - ((499 - k) % 7);
    EXPECT_EQ(RawValue("Text" + std::to_string(k)), "v" + std::to_string(last)) << k;
  }
}

// A child saves a stream of values without waiting and is killed at an
// arbitrary point. The file opens clean and holds a whole prefix of the
// stream: every value handed over before the last one that landed, and at
// least everything before the child's last Flush.
TEST_F(StoreWriterTest, KillDuringSavesKeepsAWholePrefix) {
  for (int kill_after : {3, 20, 60}) {
    SCOPED_TRACE(kill_after);
    const int32_t flushed = KillWhileWriting(kill_after, [](ve::Store& s, int32_t i) {
      s.SetInt("k" + std::to_string(i), i);
      s.SetString("s" + std::to_string(i % 16), std::string(100 + i % 200, static_cast<char>('a' + i % 26)));
      s.SetInt("n", i);
      if (i % 16 != 15) {
        s.Save();
        return false;
      }
      if (!s.Flush()) _exit(3);
      return true;
    });

    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_FALSE(s.RecoveredFromCorruption());
    const int32_t n = s.GetInt("n", -1);
    EXPECT_GE(n, flushed) << "a flushed value was lost";
    for (int32_t i = 0; i <= n; ++i) ASSERT_EQ(s.GetInt("k" + std::to_string(i), -1), i) << "hole at k" << i;
    EXPECT_FALSE(s.HasKey("k" + std::to_string(n + 1))) << "values ahead of n landed without it";
  }
}

TEST_F(StoreWriterTest, ClosingWritesEverythingBeforeItReturns) {
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    for (int i = 0; i < 200; ++i) {
      s.SetInt("Saved" + std::to_string(i), i);
      s.Save();
    }
    s.SetInt("NeverSaved", 9);  // not handed over: the destructor writes it too
  }
  EXPECT_EQ(RawValue("Saved199"), "199");
  EXPECT_EQ(RawValue("NeverSaved"), "9");
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(s.GetInt("Saved" + std::to_string(i), -1), i);
  }

  // Close, then open again in the same object: a new writer, the same file.
  s.SetInt("Again", 1);
  s.Save();
  s.Close();
  EXPECT_EQ(RawValue("Again"), "1");
  ASSERT_TRUE(s.Open(path_));
  s.SetInt("Again", 2);
  s.Save();
  s.Close();
  EXPECT_EQ(RawValue("Again"), "2");
}

// Saves on a full or read-only disk: told once, every value kept (the newest
// of each key), and written by the first save after the disk recovers.
TEST_F(StoreWriterTest, SavesOnAFailingDiskAreKeptAndWrittenLater) {
  for (auto mode : {FaultyDisk::Mode::Full, FaultyDisk::Mode::ReadOnly}) {
    SCOPED_TRACE(mode == FaultyDisk::Mode::ReadOnly ? "read-only" : "full");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    FaultyDisk disk;
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("Stars", 1);
    ASSERT_TRUE(s.Flush());

    disk.Set(mode);
    for (int i = 2; i <= 20; ++i) {
      s.SetInt("Stars", i);
      s.SetInt("Only" + std::to_string(i), i);
      s.Save();
    }
    EXPECT_FALSE(s.Flush()) << "waits for the writer: the last try failed";
    EXPECT_FALSE(s.CanSave());
    EXPECT_TRUE(s.HasPendingChanges());
    auto n = s.TakeNotice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, ve::Store::NoticeKind::CannotSave);
    EXPECT_FALSE(s.TakeNotice()) << "told once";
    EXPECT_EQ(s.GetInt("Stars", 0), 20);
    EXPECT_EQ(RawValue("Stars"), "1");

    disk.Set(FaultyDisk::Mode::Fine);
    s.SetInt("After", 1);
    s.Save();
    ASSERT_TRUE(s.Flush());
    EXPECT_TRUE(s.CanSave());
    EXPECT_FALSE(s.HasPendingChanges());
    EXPECT_EQ(RawValue("Stars"), "20");
    for (int i = 2; i <= 20; ++i) EXPECT_EQ(RawValue("Only" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(RawValue("After"), "1");
    EXPECT_FALSE(s.TakeNotice());
  }
}

// The writer's errors reach the log on the main thread (the log is not
// shared between threads).
TEST_F(StoreWriterTest, WriterErrorsReachTheLog) {
  FaultyDisk disk;
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  lines_.clear();
  disk.Set(FaultyDisk::Mode::Full);
  s.SetInt("A", 1);
  EXPECT_FALSE(s.Flush());
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.front().find("store:"), std::string::npos) << lines_.front();
  disk.Set(FaultyDisk::Mode::Fine);
  EXPECT_TRUE(s.Flush());
}

// A game over writes a few values: once the hand-over strings are warm, the
// main thread's side of a save allocates nothing, SQLite's work included
// (it runs on the writer), nor does a key saved for the first time, with a
// number or with a long text.
TEST_F(StoreWriterTest, SavingKnownKeysAllocatesNothing) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  s.SetString("DailyMissions", std::string(300, 'm'));
  s.SetInt("Leaderboard5", -1);  // a key's first write makes its entry
  s.SetInt("BestStarOfTheGame5", -1);
  ASSERT_TRUE(s.Flush());
  for (int round = 0; round < 50; ++round) {
    const long long before = bench::Allocations(), mallocs = ThreadMallocs();
    s.SetInt("Leaderboard5", round);
    s.SetInt("BestStarOfTheGame5", round % 4);
    s.SetString("DailyMissions", std::string_view("20261225|5,7,9|done").substr(0, 10 + round % 10));
    char fresh[48];
    const int n = std::snprintf(fresh, sizeof fresh, "BestStarOfTheGameInRound%d", round);
    s.SetInt(std::string_view(fresh, static_cast<size_t>(n)), round);
    if (round < 10) {  // a long text under a new key (the time a life was lost)
      fresh[0] = 'L';
      s.SetString(std::string_view(fresh, static_cast<size_t>(n)), "2026-12-25 10:44:26.123456");
    }
    s.Save();
    (void)s.TakeNotice();
    EXPECT_EQ(bench::Allocations(), before) << "round " << round;
    EXPECT_EQ(ThreadMallocs(), mallocs) << "round " << round;
    if (round % 10 == 9) {
      ASSERT_TRUE(s.Flush());
    }
  }
  ASSERT_TRUE(s.Flush());
  EXPECT_EQ(RawValue("Leaderboard5"), "49");
  EXPECT_EQ(RawValue("BestStarOfTheGameInRound49"), "49");
}

// The save helpers' Commit waits for the writer's transaction: the waiting
// allocates nothing either, and each value is in the file when it returns.
TEST_F(StoreWriterTest, CommittingAllocatesNothingAndLandsBeforeItReturns) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  s.SetString("DailyMissions", std::string(300, 'm'));
  s.SetInt("Leaderboard5", -1);
  ASSERT_TRUE(s.Flush());
  s.SetCommitWait(std::chrono::seconds(5));  // a loaded machine: the check below is about the order, not the time
  for (int round = 0; round < 30; ++round) {
    const long long before = bench::Allocations(), mallocs = ThreadMallocs();
    s.SetInt("Leaderboard5", round);
    s.SetString("DailyMissions", std::string_view("20261225|5,7,9|done").substr(0, 10 + round % 10));
    EXPECT_TRUE(s.Commit());
    EXPECT_EQ(bench::Allocations(), before) << "round " << round;
    EXPECT_EQ(ThreadMallocs(), mallocs) << "round " << round;
    EXPECT_GE(s.Committed(), s.HandOvers());
    if (round % 10 == 0) EXPECT_EQ(RawValue("Leaderboard5"), std::to_string(round));
  }
  EXPECT_EQ(s.LateCommits(), 0u);
}

}  // namespace
