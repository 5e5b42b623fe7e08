// Damage the store's own checks cannot see: a file emptied, cut to a page or
// deleted while its copy holds the progress; a byte changed inside a value;
// a file from before checksums.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "store_fixture.h"

namespace fs = std::filesystem;

namespace {

class StoreDurabilityTest : public StoreFixture {
 protected:
  // What a player's store holds after a while: consent, unlock, bests.
  void Play(int rounds) {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("PolicyAccept", 1000);
    s.SetInt("GameIsUnlocked", 1);
    for (int g = 0; g < rounds; ++g) {
      s.SetInt("Leaderboard" + std::to_string(g), 40 + g);
      s.SetInt("BestStarOfTheGame" + std::to_string(g), g % 4);
    }
    s.SetString("ClockRecord", "1 2 3 4 id");
    ASSERT_TRUE(s.Flush());
  }
  // Rows of a copy other than the clock's, straight from the file; -1 when missing.
  int CopyValues(const std::string& file) {
    if (!fs::exists(file)) return -1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + file + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "unix");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM saved_values WHERE key <> 'ClockRecord'", -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }
  void AgeCopies() {
    for (const char* g : {".backup", ".backup.1"})
      if (fs::exists(path_ + g)) fs::last_write_time(path_ + g, fs::last_write_time(path_ + g) - std::chrono::hours(25));
  }
  static std::string Bytes(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static void Put(const std::string& file, const std::string& bytes) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// An emptied, cut or deleted file with a good copy beside it is damage: the
// progress comes back from the copy and the player is told; the launches
// after it (the clock's record written each time, the copy due again) never
// leave a copy holding fewer values than before.
TEST_F(StoreDurabilityTest, EmptiedCutOrDeletedStoreComesBackFromItsCopy) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"0 bytes", [](const std::string& p) { fs::resize_file(p, 0); }},
      {"one page", [](const std::string& p) { fs::resize_file(p, 4096); }},
      {"deleted", [](const std::string& p) { fs::remove(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Play(40);
    Play(40);  // the second open takes the copy
    const int in_copy = CopyValues(path_ + ".backup");
    ASSERT_EQ(in_copy, 82);
    ASSERT_FALSE(fs::exists(path_ + "-wal"));
    c.damage(path_);
    {
      ve::Store s(&log_);
      ASSERT_TRUE(s.Open(path_));
      EXPECT_TRUE(s.RecoveredFromCorruption());
      EXPECT_EQ(s.GetInt("PolicyAccept", 0), 1000);
      EXPECT_EQ(s.GetInt("Leaderboard39", 0), 79);
      auto n = s.TakeNotice();
      ASSERT_TRUE(n);
      EXPECT_EQ(n->kind, ve::Store::NoticeKind::Restored);
      EXPECT_GE(n->values, in_copy);
      s.SetString("ClockRecord", "1 5 6 7 id");
    }
    for (int launch = 0; launch < 2; ++launch) {
      AgeCopies();
      ve::Store s(&log_);
      ASSERT_TRUE(s.Open(path_));
      EXPECT_FALSE(s.TakeNotice()) << "restored once";
      EXPECT_EQ(s.GetInt("GameIsUnlocked", 0), 1);
      s.Close();
      EXPECT_GE(CopyValues(path_ + ".backup"), in_copy) << "launch " << launch;
    }
  }
}

// The store lost most of its values (a copy of a cut file written back by
// hand, say) and opens clean: the copies holding more stay as they are.
TEST_F(StoreDurabilityTest, ACopyIsNeverReplacedByOneHoldingFewerValues) {
  Play(40);
  Play(40);
  ASSERT_EQ(CopyValues(path_ + ".backup"), 82);
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
    sqlite3_exec(db, "DELETE FROM saved_values WHERE key LIKE 'Leaderboard%'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  AgeCopies();
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
  }
  EXPECT_EQ(CopyValues(path_ + ".backup"), 82);
  // A copy with as many values or more moves the last one down a generation.
  Play(41);
  AgeCopies();
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
  }
  EXPECT_EQ(CopyValues(path_ + ".backup"), 84);
  EXPECT_EQ(CopyValues(path_ + ".backup.1"), 82);

  // The newest copy damaged too: the one before it brings the values back.
  Put(path_ + ".backup", "not a database");
  Put(path_, "");
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_EQ(s.GetInt("Leaderboard39", 0), 79);
  auto n = s.TakeNotice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind, ve::Store::NoticeKind::Restored);
}

// One byte changed inside a value: SQLite's checks pass, the row's checksum
// does not. The copy's value comes back and the player hears of it; a
// changed row the copy lacks is dropped rather than believed.
TEST_F(StoreDurabilityTest, AChangedByteInAValueIsCaughtAndRestored) {
  Play(5);
  Play(5);  // the copy holds PolicyAccept = 1000
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    s.SetInt("OnlyInTheFile", 1000);
    ASSERT_TRUE(s.Flush());
  }
  ASSERT_FALSE(fs::exists(path_ + "-wal"));
  std::string bytes = Bytes(path_);
  int flipped = 0;
  for (const std::string key : {"PolicyAccept", "OnlyInTheFile"})
    for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
      const size_t v = at + key.size();
      if (v + 1 < bytes.size() && bytes[v] == '\x03' && bytes[v + 1] == '\xe8') {  // 1000, as SQLite stores it
        bytes[v] = '\x02';
        ++flipped;
      }
    }
  ASSERT_GE(flipped, 2);
  Put(path_, bytes);
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, "unix");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << "SQLite sees nothing wrong";
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_EQ(s.GetInt("PolicyAccept", 0), 1000);
    EXPECT_FALSE(s.HasKey("OnlyInTheFile")) << "744 would be a made-up value";
    EXPECT_EQ(s.GetInt("Leaderboard4", 0), 44);
    auto n = s.TakeNotice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, ve::Store::NoticeKind::Restored);
    EXPECT_EQ(n->values, 1);
    EXPECT_FALSE(s.TakeNotice());
  }
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  EXPECT_FALSE(s.TakeNotice()) << "mended in the file";
  EXPECT_EQ(s.GetInt("PolicyAccept", 0), 1000);
}

// A file written before rows had checksums: read as it is, no notice, and
// each row gets its checksum.
TEST_F(StoreDurabilityTest, AFileFromBeforeChecksumsStaysReadable) {
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix");
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE saved_values(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;"
                 "INSERT INTO saved_values VALUES('PolicyAccept', 1000), ('DailyMissions', '20270103|5,7,9');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_FALSE(s.RecoveredFromCorruption());
    EXPECT_FALSE(s.TakeNotice());
    EXPECT_EQ(s.GetInt("PolicyAccept", 0), 1000);
    EXPECT_EQ(s.GetString("DailyMissions", ""), "20270103|5,7,9");
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, "unix");
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM saved_values WHERE sum IS NOT NULL", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 2);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The restore itself killed at moments along the way (a slow disk, the
// player giving up): the next launch restores again or finds it done, and
// the copy is never the worse for it.
TEST_F(StoreDurabilityTest, AKillWhileRestoringNeverCostsTheProgressOrTheCopy) {
  Play(40);
  Play(40);
  ASSERT_EQ(CopyValues(path_ + ".backup"), 82);
  for (int attempt = 0; attempt < 16; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::resize_file(path_, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ve::Log quiet;
      quiet.SetQuiet(true);
      ve::Store s(&quiet);
      s.Open(path_);
      pause();  // killed
      _exit(0);
    }
    usleep(static_cast<useconds_t>(attempt * 400));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ve::Store s(&log_);
    ASSERT_TRUE(s.Open(path_));
    EXPECT_EQ(s.GetInt("PolicyAccept", 0), 1000);
    EXPECT_EQ(s.GetInt("Leaderboard39", 0), 79);
    s.Close();
    EXPECT_EQ(CopyValues(path_ + ".backup"), 82);
  }
}

}  // namespace
