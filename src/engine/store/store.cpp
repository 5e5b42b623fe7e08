#include "engine/store/store.h"

#ifdef __EMSCRIPTEN__
#include "engine/store/web_sync.h"
#endif

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"

namespace ve {
namespace {

// `sum` is the row's checksum (RowSum); rows written before it existed have
// none and get one at their next write.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS saved_values("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value, sum INTEGER) WITHOUT ROWID";
// Room kept free inside the database (pages on its free list), so that a
// checkpoint on a full disk has somewhere to put new rows.
[[maybe_unused]] constexpr const char* kRoomSchema = "CREATE TABLE IF NOT EXISTS room(fill BLOB)";
[[maybe_unused]] constexpr int kRoomBytes = 64 << 10;

// FNV-1a over the key, a type mark and the value: catches a changed byte in
// a row, which SQLite's own checks (of its pages' structure) do not.
uint64_t Fnv(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}
int64_t RowSum(std::string_view key, bool is_text, int32_t num, std::string_view text) {
  uint64_t h = Fnv(14695981039346656037ull, key.data(), key.size());
  const unsigned char mark = is_text ? 'T' : 'I';
  h = Fnv(h, &mark, 1);
  if (is_text) {
    h = Fnv(h, text.data(), text.size());
  } else {
    const unsigned char le[4] = {static_cast<unsigned char>(num), static_cast<unsigned char>(num >> 8),
                                 static_cast<unsigned char>(num >> 16), static_cast<unsigned char>(num >> 24)};
    h = Fnv(h, le, 4);
  }
  return static_cast<int64_t>(h >> 1);  // positive: stays a plain integer in the file
}

// Keys the engine writes for itself (the steady clock's record,
// SteadyClock::kRecordKey): a store holding only these holds none of the
// player's progress, and copies are compared without them.
bool IsHousekeeping(std::string_view key) { return key == "ClockRecord"; }
template <class M>
int CountValues(const M& rows) {
  int n = 0;
  for (const auto& kv : rows)
    if (!IsHousekeeping(kv.first)) ++n;
  return n;
}

// The log is checkpointed into the database by the syncer once it holds this
// many pages. Saves without a pause keep adding pages while it does, and the
// log can start over only once a checkpoint has caught up: past
// kLogHardFrames the writer checkpoints itself between two commits. The file
// is cut back to 1 MB (journal_size_limit) when it starts over, so it stays small on a small
// disk (and keeps that much room of its own).
constexpr int kCheckpointFrames = 64;
constexpr int kLogHardFrames = 256;
// A failed write is tried again this often, with or without new saves.
constexpr auto kRetryEvery = std::chrono::milliseconds(250);

// Errors that mean the file's content is not a usable store of ours. Anything
// else (busy, permissions, disk full) leaves the file alone: it may be fine.
bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR ||
         primary == SQLITE_FORMAT || primary == SQLITE_SCHEMA || primary == SQLITE_MISMATCH;
}

// Backups are taken after a clean open when the last one is older than this.
constexpr auto kBackupEvery = std::chrono::hours(20);

// Hand-over slots made ready at Open: more values than a game changes at once.
constexpr size_t kBatchSlots = 64;
// A saved list (the last scores) grows a few characters at each game over:
// text values and the hand-over slots start with room for that.
constexpr size_t kTextRoom = 256;

// Set on a writer thread: its errors wait for the main thread's log.
thread_local bool t_on_writer = false;

namespace fs = std::filesystem;

}  // namespace

Store::Store(Log* log) : log_(log) {}

Store::~Store() { Close(); }

void Store::Error(const std::string& msg) const {
  if (quiet_) return;
  if (t_on_writer) {
    std::lock_guard<std::mutex> lock(mu_);
    messages_.push_back(msg);
    return;
  }
  Emit(msg);
}

void Store::Emit(const std::string& msg) const {
  if (log_) {
    log_->Error(msg);
  } else {
    std::fprintf(stderr, "[error] %s\n", msg.c_str());
  }
}

void Store::DeliverLog() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (messages_.empty()) return;
    delivering_.swap(messages_);
  }
  for (const std::string& m : delivering_) Emit(m);
  delivering_.clear();
}

std::optional<Store::Notice> Store::TakeNotice() {
  DeliverLog();
  std::lock_guard<std::mutex> lock(mu_);
  if (notices_.empty()) return std::nullopt;
  Notice n = notices_.front();
  notices_.erase(notices_.begin());
  return n;
}

void Store::CannotSave() {
  std::lock_guard<std::mutex> lock(mu_);
  write_failed_.store(true, std::memory_order_release);
  if (told_cannot_save_) return;
  told_cannot_save_ = true;
  notices_.push_back({NoticeKind::CannotSave});
}

bool Store::Open(const std::string& path) {
  Close();
  const bool ok = OpenAndLoad(path);
  PrepareEntries();
  PrepareBatches();
  StartWriter();
  if (!dirty_.empty()) Flush();  // rows given their checksum, or taken from the copy
  return ok;
}

bool Store::OpenAndLoad(const std::string& path) {
  path_ = path;
  recovered_ = false;
  write_failed_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    told_cannot_save_ = false;
    notices_.clear();
  }
  std::error_code ec;
  const auto parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  bool corrupt = false;
  if (OpenDb(path, &corrupt) && LoadAll(&corrupt)) {
    // Emptied, cut short or deleted (a kill while the file was being made,
    // a cleaner, a failing card): none of the player's values, while a copy
    // holds some. That is damage too, not a new player.
    if (CountValues(values_) == 0) {
      Rows copy;
      if (ReadBackup(copy, nullptr, nullptr) > 0) {
        CloseDb();
        values_.clear();
        return Recover(path, true);
      }
    }
    std::vector<std::string> bad;
    bad.swap(bad_rows_);
    RepairRows(bad);
    // The file still holds the failing rows until the repair is written: no copy of it now.
    if (bad.empty()) BackUpIfDue();
    return true;
  }
  CloseDb();
  values_.clear();
  if (!corrupt) {
    // Nothing says the file is bad: the folder or the disk refuses writes.
    // Show what it holds and keep changes until writing works again.
    const bool read = LoadReadOnly(path);
    Error("store: cannot write " + path + (read ? "; values read, changes kept in memory" : "; values kept in memory only"));
    CannotSave();
    return read;
  }
  return Recover(path, false);
}

namespace {

// Every row of a store file that can still be read, into `out` (later rows
// of a key win). Reading stops at the first damaged page. Number of rows.
// One row as read: nullopt when its checksum fails (a row without one, from
// before checksums, is taken as it is).
std::optional<std::variant<int32_t, std::string>> ReadRow(sqlite3_stmt* st, bool has_sum, std::string_view key) {
  std::optional<std::variant<int32_t, std::string>> v;
  const bool checked = has_sum && sqlite3_column_type(st, 2) == SQLITE_INTEGER;
  const sqlite3_int64 sum = checked ? sqlite3_column_int64(st, 2) : 0;
  if (sqlite3_column_type(st, 1) == SQLITE_INTEGER) {
    const sqlite3_int64 n = sqlite3_column_int64(st, 1);
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    if (checked && sum != RowSum(key, false, static_cast<int32_t>(n), {})) return std::nullopt;
    v = static_cast<int32_t>(n);
  } else if (sqlite3_column_type(st, 1) == SQLITE_TEXT) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    std::string_view text(t, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    if (checked && sum != RowSum(key, true, 0, text)) return std::nullopt;
    v = std::string(text);
  }
  return v;
}

bool HasSumColumn(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  const bool ok = sqlite3_prepare_v2(db, "SELECT sum FROM saved_values LIMIT 0", -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  return ok;
}

int ReadRowsInOrder(sqlite3* db, bool desc, std::unordered_map<std::string, std::variant<int32_t, std::string>>& out) {
  const bool has_sum = HasSumColumn(db);
  std::string sql = has_sum ? "SELECT key, value, sum FROM saved_values ORDER BY key"
                            : "SELECT key, value FROM saved_values ORDER BY key";
  if (desc) sql += " DESC";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!k) continue;
    std::string key(k, sqlite3_column_bytes(st, 0));
    auto v = ReadRow(st, has_sum, key);
    if (!v) continue;
    out[std::move(key)] = std::move(*v);
    ++n;
  }
  sqlite3_finalize(st);
  return n;
}

// From both ends of the key order: a damaged page in the middle stops each
// scan, but not before the rows on its side are in.
int ReadRows(sqlite3* db, std::unordered_map<std::string, std::variant<int32_t, std::string>>& out) {
  const int n = ReadRowsInOrder(db, false, out);
  return std::max(n, ReadRowsInOrder(db, true, out));
}

// Opens a store file only to read it. `immutable`: no locks, no log, for a
// folder where not even those can be made.
sqlite3* OpenToRead(const std::string& path, bool immutable) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      uri += esc;
    } else {
      uri += static_cast<char>(c);
    }
  }
  if (immutable) uri += "?immutable=1";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

bool PassesCheck(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

bool Store::LoadReadOnly(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // With its log the file reads as it was last saved; without locks or log
  // (a folder where those cannot be made) it reads as of the last checkpoint.
  for (bool immutable : {false, true}) {
    sqlite3* db = OpenToRead(path, immutable);
    if (!db) continue;
    std::unordered_map<std::string, std::variant<int32_t, std::string>> rows;
    sqlite3_stmt* st = nullptr;
    const bool readable = sqlite3_prepare_v2(db, "SELECT count(*) FROM saved_values", -1, &st, nullptr) == SQLITE_OK &&
                          sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    if (readable) ReadRows(db, rows);
    sqlite3_close(db);
    if (!readable) continue;
    if (immutable && fs::exists(path + "-wal", ec) && fs::file_size(path + "-wal", ec) > 0)
      Error("store: " + path + " read without its log; the latest changes may be missing");
    for (auto& [k, v] : rows) values_.emplace(k, Entry{std::move(v), false});
    return true;
  }
  return false;
}

namespace {

std::string Generation(const std::string& path, int g) {
  return g == 0 ? path + ".backup" : path + ".backup." + std::to_string(g);
}
constexpr int kGenerations = 2;

int64_t FileSeconds(const std::string& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  if (ec) return 0;
#ifdef __EMSCRIPTEN__
  // The browser's C++ library has no file_clock::to_sys; its file
  // clock counts from the Unix epoch, as the system clock does.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
#else
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
      .count();
#endif
}

// The rows of one copy, or -1 when it is missing or fails SQLite's check.
int ReadCopy(const std::string& file, std::unordered_map<std::string, std::variant<int32_t, std::string>>* out) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return -1;
  sqlite3* db = OpenToRead(file, true);
  if (!db) return -1;
  int n = -1;
  if (PassesCheck(db)) {
    std::unordered_map<std::string, std::variant<int32_t, std::string>> rows;
    ReadRows(db, rows);
    n = CountValues(rows);
    if (out) *out = std::move(rows);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace

// The newest copy that passes its check and holds values; the number of
// values it holds (0 when there is none).
int Store::ReadBackup(Rows& out, int64_t* copy_time, int* generation) const {
  for (int g = 0; g < kGenerations; ++g) {
    Rows rows;
    const std::string file = Generation(path_, g);
    if (ReadCopy(file, &rows) > 0) {
      if (copy_time) *copy_time = FileSeconds(file);
      if (generation) *generation = g;
      out = std::move(rows);
      return CountValues(out);
    }
  }
  return 0;
}

bool Store::Recover(const std::string& path, bool emptied) {
  MoveAside(path);
  recovered_ = true;
  // What the damaged file still gives, over the last good copy.
  Rows copy, salvaged;
  int64_t copy_time = 0;
  ReadBackup(copy, &copy_time, nullptr);
  std::error_code ec;
  if (sqlite3* db = OpenToRead(path + ".corrupt", false)) {
    ReadRows(db, salvaged);
    sqlite3_close(db);
  }
  fs::remove(path + ".corrupt-shm", ec);
  Error("store: " + path + (emptied ? " has lost its values" : " is damaged") + "; moved to " + path +
        ".corrupt; " + std::to_string(copy.size()) + " values from the last good copy, " +
        std::to_string(salvaged.size()) + " read from the damaged file");

  bool corrupt = false;
  const bool opened = OpenDb(path, &corrupt) && LoadAll(&corrupt);
  if (!opened) {
    CloseDb();
    values_.clear();
    dirty_.clear();
  }
  bad_rows_.clear();
  for (Rows* rows : {&copy, &salvaged})
    for (auto& [k, v] : *rows) {
      auto& kv = Slot(k);
      kv.second.value = std::move(v);
      MarkDirty(kv);
    }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!copy.empty())
      notices_.push_back({NoticeKind::Restored, static_cast<int>(values_.size()), copy_time});
    else if (!salvaged.empty())
      notices_.push_back({NoticeKind::Salvaged, static_cast<int>(values_.size())});
    else
      notices_.push_back({NoticeKind::StartedOver});
  }
  if (!opened) {
    Error("store: cannot create " + path + "; saved values are kept in memory only");
    CannotSave();
    return false;
  }
  Flush();
  return true;
}

// Rows whose checksum failed: the last good copy's value where it has one
// (written back at once), else the row goes. The player hears of it.
void Store::RepairRows(const std::vector<std::string>& bad) {
  if (bad.empty()) return;
  Rows copy;
  int64_t copy_time = 0;
  ReadBackup(copy, &copy_time, nullptr);
  int restored = 0;
  for (const std::string& k : bad) {
    auto it = copy.find(k);
    if (it != copy.end()) {
      auto& kv = Slot(k);
      kv.second.value = std::move(it->second);
      MarkDirty(kv);
      ++restored;
    } else if (db_) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db_, "DELETE FROM saved_values WHERE key = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
      }
      sqlite3_finalize(st);
    }
  }
  Error("store: " + std::to_string(bad.size()) + " values failed their check; " + std::to_string(restored) +
        " taken from the last good copy");
  recovered_ = true;
  std::lock_guard<std::mutex> lock(mu_);
  if (restored > 0)
    notices_.push_back({NoticeKind::Restored, restored, copy_time});
  else
    notices_.push_back({NoticeKind::Salvaged, static_cast<int>(values_.size())});
}

void Store::BackUpIfDue() {
  const int have = CountValues(values_);
  if (!db_ || have == 0) return;  // an empty store never replaces a copy
  const std::string backup = path_ + ".backup";
  std::error_code ec;
  if (fs::is_regular_file(backup, ec)) {
    const auto t = fs::last_write_time(backup, ec);
    if (!ec && fs::file_time_type::clock::now() - t < kBackupEvery) return;
  }
  // A copy is never replaced by one holding fewer values: a store that lost
  // some leaves the copies as they are.
  const int newest = ReadCopy(backup, nullptr);
  if (newest > have) {
    Error("store: " + path_ + " holds fewer values (" + std::to_string(have) + ") than its copy (" +
          std::to_string(newest) + "); the copy is kept");
    return;
  }
  // Written beside, then renamed: a cut backup never replaces a good one.
  const std::string tmp = backup + ".tmp";
  fs::remove(tmp, ec);
  sqlite3* dst = nullptr;
  bool ok = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_exec(dst, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", db_, "main");
    ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
    ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
  }
  sqlite3_close(dst);
  if (ok) {
    // The one before moves down a generation, unless the older one holds more.
    if (newest > 0 && newest >= ReadCopy(Generation(path_, 1), nullptr)) fs::rename(backup, Generation(path_, 1), ec);
    fs::rename(tmp, backup, ec);
    ok = !ec;
  }
  if (!ok) {
    Error("store: could not copy " + path_ + " to " + backup);
    fs::remove(tmp, ec);
  }
  fs::remove(tmp + "-journal", ec);
}

bool Store::Reopen(bool quiet) {
  if (path_.empty()) return false;
  std::error_code ec;
  const auto parent = fs::path(path_).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  bool corrupt = false;
  quiet_ = quiet;
  const bool ok = OpenDb(path_, &corrupt);
  quiet_ = false;
  if (ok) return true;
  CloseDb();
  return false;
}

bool Store::OpenDb(const std::string& path, bool* corrupt) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    Error("store: open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
    *corrupt = IsDamage(rc) && (rc & 0xff) != SQLITE_ERROR;
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another copy of the game holding the lock briefly should not fail a flush.
  sqlite3_busy_timeout(db_, 200);

  // The first statement reads the header, so a file that is not a database
  // fails here.
  sqlite3_stmt* st = nullptr;
#ifdef __EMSCRIPTEN__
  // The browser's file system has no shared memory for a WAL index; the
  // rollback journal is as safe there (one page, one writer).
  rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=DELETE", -1, &st, nullptr);
#else
  rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
#endif
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  const bool wal = rc == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                   std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "wal";
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) {
    Error(std::string("store: ") + sqlite3_errmsg(db_));
    *corrupt = IsDamage(rc);
    return false;
  }
#ifndef __EMSCRIPTEN__
  if (!wal) Error("store: WAL journal unavailable; using the rollback journal");
#else
  (void)wal;
#endif

#ifdef __EMSCRIPTEN__
  const char* setup[] = {"PRAGMA synchronous=FULL", kSchema};
#else
  // A commit reaches the operating system and returns: this connection never
  // fsyncs, not even the log's header when the log starts over, so a save
  // never waits for the disk. The syncer's connection (synchronous=NORMAL)
  // fsyncs the log right after each commit, and checkpoints it: the log is
  // synced before its pages go into the database, and the database before
  // the log may start over.
  const char* setup[] = {"PRAGMA synchronous=OFF", "PRAGMA wal_autocheckpoint=0",
                         "PRAGMA journal_size_limit=1048576", kSchema};
#endif
  for (const char* sql : setup) {
    char* err = nullptr;
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      Error(std::string("store: ") + (err ? err : sqlite3_errstr(rc)));
      sqlite3_free(err);
      *corrupt = IsDamage(rc);
      return false;
    }
  }

  // Damage inside pages only shows when they are read; check them all now
  // rather than losing values half-way through a game.
  rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  std::string check = rc == SQLITE_ROW && sqlite3_column_text(st, 0)
                          ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                          : sqlite3_errmsg(db_);
  sqlite3_finalize(st);
  if (check != "ok") {
    Error("store: integrity check failed: " + check);
    *corrupt = rc == SQLITE_ROW || IsDamage(rc);
    return false;
  }

  // A file from before checksums: the column is added, its rows keep their
  // values and get a checksum at their next write.
  if (!HasSumColumn(db_)) {
    rc = sqlite3_exec(db_, "ALTER TABLE saved_values ADD COLUMN sum INTEGER", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      Error(std::string("store: adding checksums: ") + sqlite3_errmsg(db_));
      *corrupt = IsDamage(rc) && (rc & 0xff) != SQLITE_ERROR;
      return false;
    }
  }
#ifndef __EMSCRIPTEN__
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<Store*>(self)->wal_frames_.store(frames, std::memory_order_release);
        return SQLITE_OK;
      },
      this);
#endif

  struct {
    sqlite3_stmt** st;
    const char* sql;
  } stmts[] = {
      {&upsert_,
       "INSERT INTO saved_values(key, value, sum) VALUES(?1, ?2, ?3)"
       " ON CONFLICT(key) DO UPDATE SET value = excluded.value, sum = excluded.sum"},
      {&erase_, "DELETE FROM saved_values WHERE key = ?1"},
      {&begin_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
  };
  for (auto& s : stmts) {
    rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.st, nullptr);
    if (rc != SQLITE_OK) {
      Error(std::string("store: prepare: ") + sqlite3_errmsg(db_));
      *corrupt = IsDamage(rc);
      return false;
    }
  }
  open_.store(true, std::memory_order_release);
  return true;
}

bool Store::LoadAll(bool* corrupt) {
  values_.clear();
  dirty_.clear();
  sqlite3_stmt* st = nullptr;
  bad_rows_.clear();
  int rc = sqlite3_prepare_v2(db_, "SELECT key, value, sum FROM saved_values", -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    Error(std::string("store: ") + sqlite3_errmsg(db_));
    *corrupt = IsDamage(rc);
    return false;
  }
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!k) continue;
    std::string key(k, sqlite3_column_bytes(st, 0));
    const int type = sqlite3_column_type(st, 1);
    if (type != SQLITE_INTEGER && type != SQLITE_TEXT) {
      Error("store: value of '" + key + "' has an unknown type; ignored");
      continue;
    }
    auto v = ReadRow(st, true, key);
    if (!v) {
      Error("store: value of '" + key + "' fails its check");
      bad_rows_.push_back(std::move(key));
      continue;
    }
    const bool unsummed = sqlite3_column_type(st, 2) != SQLITE_INTEGER;
    auto& kv = *values_.emplace(std::move(key), Entry{std::move(*v), false}).first;
    if (unsummed) MarkDirty(kv);  // written again with its checksum
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    Error(std::string("store: reading values: ") + sqlite3_errmsg(db_));
    *corrupt = IsDamage(rc);
    values_.clear();
    return false;
  }
  return true;
}

void Store::CloseDb() {
  for (sqlite3_stmt** st : {&upsert_, &erase_, &begin_, &commit_, &rollback_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  if (db_) {
    // Closing checkpoints when this is the last connection: with the fsyncs.
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  db_ = nullptr;
  open_.store(false, std::memory_order_release);
}

void Store::MoveAside(const std::string& path) {
  std::error_code ec;
  fs::rename(path, path + ".corrupt", ec);
  if (ec) {
    Error("store: cannot move " + path + " aside: " + ec.message() + "; removing it");
    fs::remove(path, ec);
  }
  // A stale log next to a fresh database would be replayed into it.
  if (fs::exists(path + "-wal", ec)) {
    fs::rename(path + "-wal", path + ".corrupt-wal", ec);
    if (ec) fs::remove(path + "-wal", ec);
  }
  fs::remove(path + "-shm", ec);
}

void Store::Close() {
  // A last try for values kept in memory.
  if (IsOpen() || HasPendingChanges()) Flush();
  StopWriter();
  CloseDb();
  values_.clear();
  dirty_.clear();
  removed_.clear();
  unwritten_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.used = 0;
  }
  batch_.used = 0;
  DeliverLog();
}

bool Store::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

int32_t Store::GetInt(std::string_view key, int32_t def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  const int32_t* v = std::get_if<int32_t>(&it->second.value);
  return v ? *v : def;
}

std::string Store::GetString(std::string_view key, const std::string& def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  const std::string* v = std::get_if<std::string>(&it->second.value);
  return v ? *v : def;
}

Store::Map::value_type& Store::Slot(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) it = values_.emplace(key, Entry{}).first;
  return *it;
}

// Map nodes stay where they are while the map grows, so the list can point
// at them.
void Store::MarkDirty(Map::value_type& kv) {
  if (kv.second.dirty) return;
  kv.second.dirty = true;
  dirty_.push_back(&kv);
}

void Store::SetInt(std::string_view key, int32_t v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    const int32_t* cur = std::get_if<int32_t>(&it->second.value);
    if (cur && *cur == v) return;  // unchanged: nothing to write
  }
  auto& kv = it != values_.end() ? *it : Slot(key);
  kv.second.value = v;
  MarkDirty(kv);
}

void Store::SetString(std::string_view key, std::string_view v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    std::string* cur = std::get_if<std::string>(&it->second.value);
    if (cur && *cur == v) return;
    if (cur) {
      if (cur->capacity() < v.size()) cur->reserve(std::max(v.size(), kTextRoom));
      cur->assign(v);  // in its own buffer: a value rewritten during play allocates nothing
      MarkDirty(*it);
      return;
    }
  }
  auto& kv = it != values_.end() ? *it : Slot(key);
  std::string text;
  // A short value stays in the string itself (no allocation); a longer
  // one gets the room a growing list needs, from the spare buffers while
  // they last.
  if (v.size() > text.capacity() && v.size() <= kTextRoom && !spare_texts_.empty()) {
    text = std::move(spare_texts_.back());
    spare_texts_.pop_back();
  }
  if (v.size() > text.capacity()) text.reserve(std::max(v.size(), kTextRoom));
  text.assign(v);
  kv.second.value = std::move(text);
  MarkDirty(kv);
}

void Store::Remove(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;
  if (it->second.dirty) std::erase(dirty_, &*it);
  removed_.emplace_back(key);
  values_.erase(it);
}

std::vector<std::string> Store::KeysWithPrefix(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& [k, e] : values_)
    if (std::string_view(k).substr(0, prefix.size()) == prefix) out.emplace_back(k);
  return out;
}

// ----------------------------------------------------------- hand-over

Store::Item& Store::Batch::Next() {
  if (used == items.size()) items.emplace_back();
  return items[used++];
}

void Store::Batch::Prepare(size_t slots, size_t key_cap, size_t text_cap) {
  if (items.size() < slots) items.resize(slots);
  for (Item& it : items) {
    it.key.reserve(key_cap);
    it.text.reserve(text_cap);
  }
}

// Both batches take turns as the hand-over, so both get strings as long as
// the longest key and text the store holds now (within reason).
void Store::PrepareBatches() {
  size_t key_cap = 32, text_cap = kTextRoom;
  for (auto& [k, e] : values_) {
    key_cap = std::max(key_cap, k.size());
    if (std::string* t = std::get_if<std::string>(&e.value)) {
      text_cap = std::max(text_cap, t->size());
      t->reserve(kTextRoom);
    }
  }
  key_cap = std::min<size_t>(key_cap, 256);
  text_cap = std::min<size_t>(text_cap, 4096);
  std::lock_guard<std::mutex> lock(mu_);
  queue_.Prepare(kBatchSlots, key_cap, text_cap);
  batch_.Prepare(kBatchSlots, key_cap, text_cap);
  dirty_.reserve(kBatchSlots);
}

// Room for the keys a session adds: buckets that need no rehash, and entries
// with keys of a usual length made once and given back to the pool.
void Store::PrepareEntries() {
  constexpr size_t kNewKeys = 128;
  constexpr size_t kSpareTexts = 16;
  values_.reserve(values_.size() + kNewKeys);
  spare_texts_.reserve(kSpareTexts);
  while (spare_texts_.size() < kSpareTexts) spare_texts_.emplace_back().reserve(kTextRoom);
#ifndef __EMSCRIPTEN__
  Map warm(&entry_pool_);
  warm.reserve(kNewKeys);
  char key[48];
  for (size_t i = 0; i < kNewKeys; ++i) {
    const int width = 16 + static_cast<int>(i % 4) * 8;  // the usual key lengths, 16 to 40
    const int n = std::snprintf(key, sizeof key, "%0*zu", width, i);
    warm.emplace(std::string_view(key, static_cast<size_t>(n)), Entry{});
  }
#endif
}

void Store::HandOver() {
  // Removals first: a key removed and then written again is written.
  for (const std::string& key : removed_) {
    Item& it = queue_.Next();
    it.key.assign(key);
    it.erase = true;
  }
  removed_.clear();
  for (Map::value_type* kv : dirty_) {
    Item& it = queue_.Next();
    it.key.assign(kv->first);
    it.erase = false;
    if (const int32_t* i = std::get_if<int32_t>(&kv->second.value)) {
      it.is_text = false;
      it.num = *i;
    } else {
      it.is_text = true;
      it.text.assign(std::get<std::string>(kv->second.value));
    }
    kv->second.dirty = false;
  }
  dirty_.clear();
  ++requested_;
}

// Takes what was handed over, after anything an earlier failed write left,
// and writes it. The lock is let go while writing. `upto`: the hand-overs
// that are committed when it works.
bool Store::WriteHandedOver(std::unique_lock<std::mutex>& lock, uint64_t upto) {
  if (batch_.used == 0) {
    std::swap(batch_, queue_);
  } else {
    // Kept from a failed write: newer values of the same keys replace theirs.
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < batch_.used; ++i) at[batch_.items[i].key] = i;
    for (size_t i = 0; i < queue_.used; ++i) {
      const Item& src = queue_.items[i];
      auto found = at.find(src.key);
      Item& dst = found != at.end() ? batch_.items[found->second] : batch_.Next();
      if (found == at.end()) at.emplace(src.key, batch_.used - 1);
      dst.key.assign(src.key);
      dst.text.assign(src.text);
      dst.num = src.num;
      dst.is_text = src.is_text;
      dst.erase = src.erase;
    }
  }
  queue_.used = 0;
  const bool quiet = told_cannot_save_;
  lock.unlock();
  const WriteResult r = batch_.used == 0 ? WriteResult::Ok : WriteBatch(quiet);
  if (r == WriteResult::Failed) CannotSave();
  lock.lock();
  if (r == WriteResult::Ok) {
    batch_.used = 0;
    write_failed_.store(false, std::memory_order_release);
    told_cannot_save_ = false;
    if (upto > committed_.load(std::memory_order_relaxed)) committed_.store(upto, std::memory_order_release);
  } else {
    checkpoint_wanted_ = true;  // the log may be what fills the disk
  }
  unwritten_.store(batch_.used > 0, std::memory_order_release);
  sync_wake_.notify_one();
  return r == WriteResult::Ok;
}

// Free pages kept inside the database for a checkpoint on a full disk: a
// blob written (real pages, not a hole) and deleted leaves them on its free
// list, which new rows take before the file grows.
void Store::TopUpRoom() {
#ifndef __EMSCRIPTEN__
  auto pragma = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  };
  const int64_t page = pragma("PRAGMA page_size");
  const int64_t free_pages = pragma("PRAGMA freelist_count");
  if (page <= 0 || free_pages < 0 || free_pages * page >= kRoomBytes / 2) return;
  char sql[96];
  std::snprintf(sql, sizeof sql, "INSERT INTO room VALUES(zeroblob(%d))", kRoomBytes);
  for (const char* step : {kRoomSchema, static_cast<const char*>(sql), "DELETE FROM room"})
    if (sqlite3_exec(db_, step, nullptr, nullptr, nullptr) != SQLITE_OK) return;  // no room now: later
#endif
}

Store::WriteResult Store::WriteBatch(bool quiet) {
  // Opened only to read (or not at all): try the file again, the folder may
  // be writable by now.
  if (!db_ && !Reopen(quiet)) return WriteResult::Failed;
  auto fail = [&](const char* what) {
    if (!quiet) Error(std::string("store: flush ") + what + ": " + sqlite3_errmsg(db_));
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    if (!sqlite3_get_autocommit(db_)) {
      sqlite3_step(rollback_);
      sqlite3_reset(rollback_);
    }
    // A full disk or a folder turned read-only: the values stay in memory,
    // and the next write opens the file afresh (a handle opened read-only
    // never becomes writable).
    const int primary = sqlite3_errcode(db_) & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return WriteResult::Busy;
    CloseDb();
    return WriteResult::Failed;
  };

  int rc = sqlite3_step(begin_);
  sqlite3_reset(begin_);
  if (rc != SQLITE_DONE) return fail("begin");
  for (size_t i = 0; i < batch_.used; ++i) {
    const Item& it = batch_.items[i];
    if (it.erase) {
      sqlite3_bind_text(erase_, 1, it.key.data(), static_cast<int>(it.key.size()), SQLITE_STATIC);
      rc = sqlite3_step(erase_);
      sqlite3_reset(erase_);
      sqlite3_clear_bindings(erase_);
      if (rc != SQLITE_DONE) return fail("remove");
      continue;
    }
    sqlite3_bind_text(upsert_, 1, it.key.data(), static_cast<int>(it.key.size()), SQLITE_STATIC);
    if (it.is_text)
      sqlite3_bind_text(upsert_, 2, it.text.data(), static_cast<int>(it.text.size()), SQLITE_STATIC);
    else
      sqlite3_bind_int(upsert_, 2, it.num);
    sqlite3_bind_int64(upsert_, 3, RowSum(it.key, it.is_text, it.num, it.text));
    rc = sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    if (rc != SQLITE_DONE) return fail("write");
  }
  sqlite3_clear_bindings(upsert_);
  rc = sqlite3_step(commit_);
  sqlite3_reset(commit_);
  if (rc != SQLITE_DONE) return fail("commit");
#ifdef __EMSCRIPTEN__
  WebSync::Get().Request();  // on to IndexedDB
#endif
  return WriteResult::Ok;
}

void Store::WriterLoop() {
  t_on_writer = true;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    const auto handed = [this] { return stop_ || requested_ > written_; };
    if (batch_.used > 0) {
      // Kept after a failed write: tried again every moment, saves or not,
      // so that values reach the file as soon as there is room.
      if (!wake_.wait_for(lock, kRetryEvery, handed)) {
        const uint64_t upto = written_;
        last_ok_ = WriteHandedOver(lock, upto);
        done_.notify_all();
        continue;
      }
    } else {
      wake_.wait(lock, handed);
    }
    if (requested_ > written_) {  // everything handed over is written before the stop
      const uint64_t upto = requested_;
      last_ok_ = WriteHandedOver(lock, upto);
      written_ = upto;
      done_.notify_all();
      // After the waiting caller has its commit.
      if (last_ok_ && db_ && commits_since_room_++ % 16 == 0) {
        lock.unlock();
        TopUpRoom();
        lock.lock();
      }
      if (last_ok_ && db_ && wal_frames_.load(std::memory_order_acquire) >= kLogHardFrames) {
        lock.unlock();
        // With the fsyncs: the database is synced before the log may start over.
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        Checkpoint(db_);
        sqlite3_exec(db_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        lock.lock();
      }
      continue;
    }
    return;
  }
}

// ----------------------------------------------------------- the syncer

bool Store::OpenSyncDb() {
  if (sync_db_) return true;
  if (path_.empty()) return false;
  if (sqlite3_open_v2(path_.c_str(), &sync_db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(sync_db_);
    sync_db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(sync_db_, 200);
  sqlite3_exec(sync_db_, "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=1048576", nullptr, nullptr, nullptr);
  return true;
}

// fsyncs the log as this connection sees it: the whole file, whichever
// connection wrote it.
bool Store::SyncLog(sqlite3* db) {
  // A read opens the log if it is not open yet.
  sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
    return Checkpoint(db);  // no log file of its own: a checkpoint syncs what there is
  return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

bool Store::Checkpoint(sqlite3* db) {
  int log = 0, done = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &done);
  if (rc == SQLITE_OK && done >= log) wal_frames_.store(0, std::memory_order_release);
  return rc == SQLITE_OK;
}

void Store::SyncLoop() {
  t_on_writer = true;
  std::unique_lock<std::mutex> lock(mu_);
  bool stuck = false;  // the last checkpoint could not free the log: wait a moment
  for (;;) {
    const auto to_sync = [this] { return committed_.load(std::memory_order_acquire) > sync_tried_; };
    const auto to_free = [this] {
      const int frames = wal_frames_.load(std::memory_order_acquire);
      return (checkpoint_wanted_ && frames > 0) || frames >= kCheckpointFrames;
    };
    if (stuck) {
      if (!sync_wake_.wait_for(lock, kRetryEvery, [&] { return stop_ || to_sync(); })) stuck = false;
      if (stop_ && !to_sync()) return;  // closing on a full disk: the log keeps what it has
    } else {
      sync_wake_.wait(lock, [&] { return stop_ || to_sync() || to_free(); });
      if (stop_ && !to_sync()) return;
    }
    const uint64_t upto = committed_.load(std::memory_order_acquire);
    const bool sync = upto > sync_tried_;
    const bool ckpt = !stuck && to_free();
    lock.unlock();
    bool ok = true;
    if (sync) {
      ok = OpenSyncDb() && SyncLog(sync_db_);
      if (ok && upto > synced_.load(std::memory_order_relaxed)) synced_.store(upto, std::memory_order_release);
    }
    bool freed = true;
    if (ckpt) freed = OpenSyncDb() && Checkpoint(sync_db_);
    if (!ok || !freed) {
      // A handle that failed may hold a stale view; the next try opens afresh.
      sqlite3_close(sync_db_);
      sync_db_ = nullptr;
    }
    lock.lock();
    if (sync) {
      sync_tried_ = upto;
      sync_ok_ = ok;
      done_.notify_all();
    }
    if (ckpt) {
      if (freed && wal_frames_.load(std::memory_order_acquire) == 0) checkpoint_wanted_ = false;
      stuck = !freed || to_free();
    }
  }
}

void Store::StartWriter() {
#ifndef __EMSCRIPTEN__
  if (writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }
  writer_ = std::thread([this] { WriterLoop(); });
  syncer_ = std::thread([this] { SyncLoop(); });
#endif
}

void Store::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  sync_wake_.notify_one();
  syncer_.join();
  if (sync_db_) sqlite3_close(sync_db_);
  sync_db_ = nullptr;
}

uint64_t Store::HandOvers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requested_;
}

void Store::Save() {
  if (!writer_.joinable()) {  // the browser, or a store never opened
    Flush();
    return;
  }
  if (dirty_.empty() && removed_.empty() && !unwritten_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    HandOver();
  }
  wake_.notify_one();
  DeliverLog();
}

bool Store::Commit() {
  if (!writer_.joinable()) return Flush();
  if (dirty_.empty() && removed_.empty()) return !unwritten_.load(std::memory_order_acquire);
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    HandOver();
    const uint64_t upto = requested_;
    wake_.notify_one();
    const auto until = std::chrono::steady_clock::now() + commit_wait_;
    const bool in_time = done_.wait_until(lock, until, [&] { return written_ >= upto; });
    if (!in_time) ++late_commits_;
    ok = committed_.load(std::memory_order_acquire) >= upto;
  }
  DeliverLog();
  return ok;
}

bool Store::Flush() {
  DeliverLog();
  bool ok = true;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (dirty_.empty() && removed_.empty() && queue_.used == 0 && requested_ == written_ && batch_.used == 0 &&
        sync_tried_ >= committed_.load(std::memory_order_acquire) && sync_ok_)
      return true;
    HandOver();
    const uint64_t upto = requested_;
    if (writer_.joinable()) {
      wake_.notify_one();
      done_.wait(lock, [&] { return written_ >= upto; });
      ok = last_ok_;
      if (ok) {
        sync_wake_.notify_one();
        done_.wait(lock, [&] { return sync_tried_ >= upto; });
        ok = sync_ok_ && synced_.load(std::memory_order_acquire) >= upto;
      }
    } else {
      ok = last_ok_ = WriteHandedOver(lock, upto);
      written_ = upto;
#ifndef __EMSCRIPTEN__
      if (ok && db_) {
        lock.unlock();
        ok = SyncLog(db_);
        if (ok) synced_.store(upto, std::memory_order_release);
        lock.lock();
        sync_tried_ = upto;
        sync_ok_ = ok;
      }
#endif
    }
  }
  DeliverLog();
  return ok;
}

}  // namespace ve
