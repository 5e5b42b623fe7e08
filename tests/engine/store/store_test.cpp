/*
 * Runs ve::Store against real files in a temporary folder and checks what comes back after a
 * reopen, a removal, damage, a refused write or a killed process. A typical test ends one store's
 * scope, so its destructor has run, and opens a second on the same path, whose values can then
 * only come from disk. RawValue looks at the file beside a live store, to tell what was written
 * from what is merely in memory. Between two stores, WriteBytes or plain SQLite calls spoil the
 * file; FaultyDisk makes writes fail, and KillWhileWriting ends a child in mid-stream. Notices and
 * the .backup and .corrupt files next to the database show which way a recovery went.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "faulty_disk.h"
#include "store_fixture.h"

namespace fs = std::filesystem;

namespace {

class StoreTest : public StoreFixture {};

TEST_F(StoreTest, ValuesSurviveReopenWithTheirTypes) {
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("Leaderboard5", 42);
    s.SetInt("Zero", 0);
    s.SetInt("Min", INT32_MIN);
    // The three escaped bytes are one UTF-8 character, so the text has to come back byte for byte,
    // not only its ASCII part.
    s.SetString("Name", "Vellora \xE2\x99\xAA");
    s.SetString("Empty", "");
    ASSERT_TRUE(s.Flush());
    s.SetInt("Unflushed", 7);  // the destructor flushes this one
  }
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_EQ(s.GetInt("Leaderboard5", -1), 42);
  EXPECT_EQ(s.GetInt("Zero", 99), 0);
  EXPECT_EQ(s.GetInt("Min", 0), INT32_MIN);
  EXPECT_EQ(s.GetString("Name", "x"), "Vellora \xE2\x99\xAA");
  // A stored empty string is a value: HasKey finds it and the default "x" must not replace it.
  EXPECT_TRUE(s.HasKey("Empty"));
  EXPECT_EQ(s.GetString("Empty", "x"), "");
  EXPECT_EQ(s.GetInt("Unflushed", 0), 7);
  // The other type reads as the default.
  EXPECT_EQ(s.GetString("Leaderboard5", "def"), "def");
  // A type mismatch hides the value from this getter only; the key still counts as present on the
  // next line.
  EXPECT_EQ(s.GetInt("Name", -3), -3);
  EXPECT_TRUE(s.HasKey("Name"));
}

TEST_F(StoreTest, ReadsNeverWriteAndTypeCanChange) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_EQ(s.GetInt("Missing", 5), 5);
  EXPECT_EQ(s.GetString("Missing", "d"), "d");
  EXPECT_FALSE(s.HasKey("Missing"));
  // A getter that stored its default would leave a pending change here, and the flush below would
  // put "Missing" in the file.
  EXPECT_FALSE(s.HasPendingChanges());

  s.SetInt("K", 3);
  // One key holds one value, whatever its type: the text replaces the 3, so GetInt falls back to
  // -1 and the file ends with the text alone.
  s.SetString("K", "now text");
  EXPECT_EQ(s.GetInt("K", -1), -1);
  EXPECT_EQ(s.GetString("K", ""), "now text");
  ASSERT_TRUE(s.Flush());
  EXPECT_EQ(RawValue("K"), "now text");
  EXPECT_EQ(RawValue("Missing"), "<absent>");
}

TEST_F(StoreTest, RemovedKeysLeaveTheFileAndReadAsNeverWritten) {
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    for (const char* k : {"Gone", "GoneText", "Back", "NeverFlushed", "Kept"}) s.SetInt(k, 5);
    // GoneText goes from number to text before it is flushed, so a removal is tried on both kinds
    // of value.
    s.SetString("GoneText", "4,20");
    ASSERT_TRUE(s.Flush());

    s.Remove("Gone");
    s.Remove("GoneText");
    s.Remove("Back");
    // The last call before the flush decides: Back ends as 9 although its removal was pending, and
    // NeverFlushed ends absent although its 6 was.
    s.SetInt("Back", 9);         // removed, then written again: written
    s.SetInt("NeverFlushed", 6);  // changed, then removed: removed
    s.Remove("NeverFlushed");
    s.Remove("Absent");           // nothing to do
    EXPECT_FALSE(s.HasKey("Gone"));
    // The removal shows in memory at once, before any flush has touched the file.
    EXPECT_EQ(s.GetInt("Gone", -1), -1);
    EXPECT_EQ(s.GetString("GoneText", "def"), "def");
    EXPECT_TRUE(s.HasPendingChanges());
    ASSERT_TRUE(s.Flush());
    EXPECT_EQ(RawValue("Gone"), "<absent>");
    EXPECT_EQ(RawValue("GoneText"), "<absent>");
    EXPECT_EQ(RawValue("NeverFlushed"), "<absent>");
    EXPECT_EQ(RawValue("Back"), "9");
    // A removal with nothing else pending still reaches the file through Save.
    s.Remove("Kept");
    s.Save();
  }
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  for (const char* k : {"Gone", "GoneText", "NeverFlushed", "Kept"}) EXPECT_FALSE(s.HasKey(k)) << k;
  EXPECT_EQ(s.GetInt("Back", 0), 9);
}

TEST_F(StoreTest, FlushWritesOnlyChangedKeys) {
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  s.SetInt("A", 1);
  s.SetInt("B", 2);
  ASSERT_TRUE(s.Flush());
  // Change A behind the store's back; a flush that rewrote every key would
  // put 1 back.
  {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // The store's syncing thread may be checkpointing just now.
    sqlite3_busy_timeout(db, 10000);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE saved_values SET value = 100 WHERE key = 'A'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  s.SetInt("B", 3);
  // The store compares with its own cached 1, not with the 100 now in the file, so A stays
  // unmarked and B is the one pending change. Were A marked, the flush would write 1 over the 100
  // checked below.
  s.SetInt("A", 1);  // same value as cached: not a change
  EXPECT_TRUE(s.HasPendingChanges());
  ASSERT_TRUE(s.Flush());
  EXPECT_FALSE(s.HasPendingChanges());
  EXPECT_EQ(RawValue("A"), "100");
  EXPECT_EQ(RawValue("B"), "3");
}

TEST_F(StoreTest, KeysAndValuesAreDataNotSql) {
  const std::vector<std::string> keys = {"'); DROP TABLE saved_values; --", "a'b\"c", "%_*", "line\nbreak",
                                         std::string("nul\0inside", 10)};
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    for (size_t i = 0; i < keys.size(); ++i) {
      s.SetInt(keys[i], static_cast<int32_t>(i) + 10);
      s.SetString(keys[i] + "#s", keys[i]);
    }
    ASSERT_TRUE(s.Flush());
  }
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_FALSE(s.RecoveredFromCorruption());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(s.GetInt(keys[i], -1), static_cast<int32_t>(i) + 10) << i;
    EXPECT_EQ(s.GetString(keys[i] + "#s", ""), keys[i]) << i;
  }
  // A key cut at its zero byte on the way to the file or back would turn up here as "nul".
  EXPECT_FALSE(s.HasKey("nul"));
  // The two are a'b"c and its "#s" companion; the quote in the prefix has to be matched as plain
  // text.
  EXPECT_EQ(s.KeysWithPrefix("a'b").size(), 2u);
}

// Overwrites bytes in place from `at`, or from the start when it is negative, and leaves the rest
// of an existing file as it was. Opening for both reading and writing fails on a missing file, so
// the second open creates one.
void WriteBytes(const std::string& path, const std::string& bytes, std::streamoff at = -1) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) f.open(path, std::ios::out | std::ios::binary);
  if (at >= 0) f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
  // `damage` gets the path of a file that does not exist yet and must leave a spoiled one there,
  // with no connection to it still open.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const std::string& p) { WriteBytes(p, "this is not sqlite at all, just text\n"); }},
      {"damaged pages",
       [this](const std::string& p) {
         {
           ve::Store s(&log_);
           ASSERT_TRUE(s.Open(p));
           // 3000 values of 40 characters are 120000 bytes of text alone, so the range overwritten
           // below lies well inside the file.
           for (int i = 0; i < 3000; ++i) s.SetString("key" + std::to_string(i), std::string(40, 'v'));
           ASSERT_TRUE(s.Flush());
         }
         // Pages still waiting in the log would be read in place of those in the main file and
         // hide the damage, so the log must be gone or empty first.
         ASSERT_FALSE(fs::exists(p + "-wal") && fs::file_size(p + "-wal") > 0);
         // Spoils bytes 8192 to 24575. The start of the file, with the SQLite header, stays
         // intact, so the file still looks like a database until its later pages are read.
         WriteBytes(p, std::string(4096 * 4, '\xff'), 4096 * 2);
       }},
      {"foreign schema",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // A sound SQLite file with a table of the expected name but without the key and value
         // columns: the contents are at fault here, not the bytes.
         sqlite3_exec(db, "CREATE TABLE saved_values(a INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    fs::remove(path_ + ".corrupt");
    c.damage(path_);
    // Taken before the store opens, because Open moves this file away; the same size on the
    // .corrupt file shows it was kept whole.
    const auto damaged_size = fs::file_size(path_);
    lines_.clear();
    {
      ve::Store s(&log_);
      ASSERT_TRUE(s.Open(path_));
      EXPECT_TRUE(s.RecoveredFromCorruption());
      EXPECT_FALSE(s.HasKey("key1"));
      EXPECT_FALSE(lines_.empty());
      s.SetInt("After", 1);
      ASSERT_TRUE(s.Flush());
    }
    ASSERT_TRUE(fs::exists(path_ + ".corrupt"));
    EXPECT_EQ(fs::file_size(path_ + ".corrupt"), damaged_size);
    // The second open finds the file the recovery made, which must pass as undamaged and hold what
    // was saved after it.
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_FALSE(s.RecoveredFromCorruption());
    EXPECT_EQ(s.GetInt("After", 0), 1);
  }
}

TEST_F(StoreTest, UnopenableLocationKeepsValuesInMemory) {
  WriteBytes(dir_ + "/plainfile", "x");
  ve::Store s(&log_);
  // The parent of this path is a regular file, not a folder, so no database can be made there.
  EXPECT_FALSE(s.Open(dir_ + "/plainfile/values.db"));
  s.SetInt("A", 4);
  EXPECT_EQ(s.GetInt("A", 0), 4);
  EXPECT_FALSE(s.Flush());  // never reported as saved
  EXPECT_TRUE(s.HasPendingChanges());
  EXPECT_TRUE(fs::exists(dir_ + "/plainfile"));
}

// A child process flushes a stream of values and reports each one through a
// pipe once Flush has returned; it is killed at an arbitrary point. Every
// reported value must be in the store afterwards, and the file must open clean.
TEST_F(StoreTest, KillDuringFlushesLosesNothingFlushed) {
  for (int kill_after : {25, 160, 411}) {
    SCOPED_TRACE(kill_after);
    // Each step adds a new k row, rewrites n, and reuses one of 64 s keys with a length from 200
    // to 499, so kills can fall among inserts and updates of changing size. A failed flush exits
    // with 3, which the fixture reports as an early exit.
    const int32_t last = KillWhileWriting(kill_after, [](ve::Store& s, int32_t i) {
      s.SetInt("n", i);
      s.SetInt("k" + std::to_string(i), i);
      s.SetString("s" + std::to_string(i % 64), std::string(200 + i % 300, static_cast<char>('a' + i % 26)));
      if (!s.Flush()) _exit(3);
      return true;
    });
    // Steps count from 0, so 25 reports mean at least step 24; the last may be later, as reports
    // still in the pipe after the kill are read too.
    ASSERT_GE(last, kill_after - 1);

    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_FALSE(s.RecoveredFromCorruption());
    // At least, not equal: the child may die after a flush finished but before it reported the
    // step.
    EXPECT_GE(s.GetInt("n", -1), last);
    for (int32_t i = 0; i <= last; ++i) ASSERT_EQ(s.GetInt("k" + std::to_string(i), -1), i) << "lost k" << i;
  }
}

// A folder that refuses writes (read-only, or a full disk) still shows what
// it holds; the player hears once that saving is off; the changes are kept
// and reach the file when writing works again.
TEST_F(StoreTest, UnwritableFolderShowsItsValuesAndSavesLater) {
  for (auto mode : {fixtures::FaultyDisk::Mode::ReadOnly, fixtures::FaultyDisk::Mode::Full}) {
    SCOPED_TRACE(mode == fixtures::FaultyDisk::Mode::ReadOnly ? "read-only" : "full");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      ve::Store s(&log_);
      ASSERT_TRUE(s.Open(path_));
      s.SetInt("Stars", 7);
      s.SetString("Name", "Ada");
      ASSERT_TRUE(s.Flush());
    }
    // Installed after the first store has closed, so the next one opens its files through it.
    // Declared before that store, it is also destroyed after it, and outlives the files opened
    // through it.
    fixtures::FaultyDisk disk(mode);
    ve::Store s(&log_);
    // Open succeeds when the values can be read, even if none can be written; the trouble shows
    // first in Flush and CanSave.
    EXPECT_TRUE(s.Open(path_));
    EXPECT_EQ(s.GetInt("Stars", 0), 7);
    EXPECT_EQ(s.GetString("Name", ""), "Ada");
    s.SetInt("Stars", 8);
    EXPECT_FALSE(s.Flush());
    EXPECT_FALSE(s.CanSave());
    s.SetInt("Coins", 3);
    // A second failure in a row, so that the single notice taken below proves the repeat added
    // none.
    EXPECT_FALSE(s.Flush());
    auto n = s.TakeNotice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, ve::Store::NoticeKind::CannotSave);
    EXPECT_FALSE(s.TakeNotice()) << "told once, not at every save";
    EXPECT_EQ(s.GetInt("Stars", 0), 8);
    EXPECT_EQ(RawValue("Stars"), "7");

    disk.Set(fixtures::FaultyDisk::Mode::Fine);
    // Nothing is set again before this flush: the 8 and the 3 come from the changes kept through
    // the failures.
    EXPECT_TRUE(s.Flush());
    EXPECT_TRUE(s.CanSave());
    EXPECT_EQ(RawValue("Stars"), "8");
    EXPECT_EQ(RawValue("Coins"), "3");
    EXPECT_FALSE(s.TakeNotice());

    // Failing again after it worked: told again.
    disk.Set(mode);
    s.SetInt("Coins", 4);
    EXPECT_FALSE(s.Flush());
    n = s.TakeNotice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, ve::Store::NoticeKind::CannotSave);
    disk.Set(fixtures::FaultyDisk::Mode::Fine);
  }
}

// A damaged file comes back from the last good copy, with what the damaged
// file still holds laid over it; the player is told; the damaged file is kept.
TEST_F(StoreTest, DamagedFileIsRestoredFromTheLastGoodCopy) {
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("Stars", 5);
    s.SetString("Name", "Ada");
    ASSERT_TRUE(s.Flush());
  }
  {
    ve::Store s(&log_);  // a clean open takes the copy
    // The copy is made from the file as this open finds it, with Stars at 5; the 9 reaches the
    // main file only.
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("Stars", 9);  // newer than the copy
    ASSERT_TRUE(s.Flush());
  }
  ASSERT_TRUE(fs::exists(path_ + ".backup"));
  const auto copy_size = fs::file_size(path_ + ".backup");

  // Replaces just the first 37 bytes, which include the SQLite signature, so the whole file no
  // longer reads as a database.
  WriteBytes(path_, "this is not sqlite at all, just text\n");
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_TRUE(s.RecoveredFromCorruption());
    EXPECT_EQ(s.GetInt("Stars", 0), 5) << "from the copy; the damaged file gave nothing";
    EXPECT_EQ(s.GetString("Name", ""), "Ada");
    auto n = s.TakeNotice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, ve::Store::NoticeKind::Restored);
    EXPECT_EQ(n->values, 2);
    EXPECT_GT(n->copy_time, 1700000000);
    EXPECT_FALSE(s.TakeNotice());
    EXPECT_TRUE(s.CanSave());
  }
  EXPECT_TRUE(fs::exists(path_ + ".corrupt"));
  EXPECT_EQ(RawValue("Stars"), "5") << "the restored values are written back";
  // Recovering must leave the copy it drew from in place, for the next time.
  EXPECT_EQ(fs::file_size(path_ + ".backup"), copy_size);

  // Damage that leaves rows readable: the copy for the rest, the damaged
  // file's own rows where they can be read.
  fs::remove(path_ + ".corrupt");
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    for (int i = 0; i < 3000; ++i) s.SetString("key" + std::to_string(i), std::string(40, 'v'));
    s.SetInt("Stars", 11);
    ASSERT_TRUE(s.Flush());
  }
  WriteBytes(path_, std::string(4096 * 4, '\xff'), 4096 * 2);
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_TRUE(s.RecoveredFromCorruption());
  EXPECT_EQ(s.GetString("Name", ""), "Ada");
  // Which rows survive depends on how they fell on the pages, so no exact number is expected, only
  // that some did and that each one found is whole.
  int kept = 0;
  for (int i = 0; i < 3000; ++i)
    if (s.HasKey("key" + std::to_string(i))) {
      EXPECT_EQ(s.GetString("key" + std::to_string(i), ""), std::string(40, 'v'));
      ++kept;
    }
  EXPECT_GT(kept, 0) << "rows on the pages that were still readable";
  auto n = s.TakeNotice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind, ve::Store::NoticeKind::Restored);
  // The restored values include the surviving key rows and at least Name besides them.
  EXPECT_GE(n->values, kept + 1);
}

TEST_F(StoreTest, NoCopyTellsWhatWasSalvagedOrThatNothingWas) {
  // No store has opened this path before, so there is no copy to fall back on, and the text holds
  // no rows to salvage.
  WriteBytes(path_, "this is not sqlite at all, just text\n");
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  auto n = s.TakeNotice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind, ve::Store::NoticeKind::StartedOver);
}

TEST_F(StoreTest, TheCopyIsTakenAtMostAboutOnceADay) {
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_FALSE(fs::exists(path_ + ".backup")) << "an empty store makes no copy";
    s.SetInt("Stars", 1);
    ASSERT_TRUE(s.Flush());
  }
  const auto read_copy = [&] {
    sqlite3* db = nullptr;
    // With immutable=1 SQLite takes no locks and ignores any log, so looking at the copy does not
    // disturb it or leave files beside it.
    sqlite3_open_v2(("file:" + path_ + ".backup?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                    nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM saved_values WHERE key = 'Stars'", -1, &st, nullptr);
    const int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  };
  // The second open finds 1, copies it, then saves 2; the third finds 2 but a fresh copy, makes
  // none, and saves 3.
  for (int stars : {2, 3}) {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("Stars", stars);
    ASSERT_TRUE(s.Flush());
  }
  EXPECT_EQ(read_copy(), 1) << "taken at the second open, as it found the file; not again at the third";
  // Ages the copy by setting its modification time back 25 hours, just past a day, instead of
  // waiting.
  fs::last_write_time(path_ + ".backup", fs::last_write_time(path_ + ".backup") - std::chrono::hours(25));
  {
    ve::Store s(&log_);
    // Nothing is set in this store: the open alone has to replace the copy, with the 3 left by the
    // third.
    ASSERT_TRUE(s.Open(path_));
  }
  EXPECT_EQ(read_copy(), 3) << "a day old: taken again";
}

}  // namespace
