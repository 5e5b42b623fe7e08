// Power cuts at random moments during saves and flushes, on a disk that
// drops every write not yet fsynced: the store opens clean with a whole
// prefix of the saves, nothing synced is lost, and what is lost is only the
// last moments before the cut (bench/store measures that window).
#include <gtest/gtest.h>

#include "power_cut_loop.h"
#include "store_fixture.h"

namespace {

class StorePowerCutTest : public StoreFixture {};

TEST_F(StorePowerCutTest, ACutLosesNothingSyncedAndLeavesAWholePrefix) {
  const powercut::Result r = powercut::Run(path_, 25, 11);
  EXPECT_EQ(r.cuts, 25);
  EXPECT_GT(r.steps, 25);
  EXPECT_EQ(r.unclean, 0);
  EXPECT_EQ(r.lost_synced, 0) << "a value known synced at the cut was lost";
  EXPECT_EQ(r.holes, 0);
  RecordProperty("lost_unsynced", static_cast<int>(r.lost_unsynced));
  RecordProperty("worst_unsynced", static_cast<int>(r.worst_unsynced));
}

// Without the fsync the same disk loses what a kill would not: the shim
// does drop writes (a check of the test itself).
TEST_F(StorePowerCutTest, TheDiskDropsWhatWasNotSynced) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fixtures::PowerCutDisk disk;
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(x);"
                 "INSERT INTO t VALUES(1); PRAGMA synchronous=OFF; INSERT INTO t VALUES(2);",
                 nullptr, nullptr, nullptr);
    fixtures::PowerCutDisk::Cut(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  sqlite3* db = nullptr;
  sqlite3_open(path_.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT group_concat(x) FROM t", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "1");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
