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

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS saved_values("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value) WITHOUT ROWID";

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
    BackUpIfDue();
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
  return Recover(path);
}

namespace {

// Every row of a store file that can still be read, into `out` (later rows
// of a key win). Reading stops at the first damaged page. Number of rows.
int ReadRowsInOrder(sqlite3* db, const char* sql,
                    std::unordered_map<std::string, std::variant<int32_t, std::string>>& out) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return 0;
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!k) continue;
    std::string key(k, sqlite3_column_bytes(st, 0));
    if (sqlite3_column_type(st, 1) == SQLITE_INTEGER) {
      const sqlite3_int64 v = sqlite3_column_int64(st, 1);
      if (v < INT32_MIN || v > INT32_MAX) continue;
      out[std::move(key)] = static_cast<int32_t>(v);
      ++n;
    } else if (sqlite3_column_type(st, 1) == SQLITE_TEXT) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      out[std::move(key)] = std::string(t, sqlite3_column_bytes(st, 1));
      ++n;
    }
  }
  sqlite3_finalize(st);
  return n;
}

// From both ends of the key order: a damaged page in the middle stops each
// scan, but not before the rows on its side are in.
int ReadRows(sqlite3* db, std::unordered_map<std::string, std::variant<int32_t, std::string>>& out) {
  const int n = ReadRowsInOrder(db, "SELECT key, value FROM saved_values ORDER BY key", out);
  return std::max(n, ReadRowsInOrder(db, "SELECT key, value FROM saved_values ORDER BY key DESC", out));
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

bool Store::Recover(const std::string& path) {
  MoveAside(path);
  recovered_ = true;
  using Rows = std::unordered_map<std::string, std::variant<int32_t, std::string>>;
  // What the damaged file still gives, over the last good copy.
  Rows copy, salvaged;
  int64_t copy_time = 0;
  const std::string backup = path + ".backup";
  std::error_code ec;
  if (fs::is_regular_file(backup, ec))
    if (sqlite3* db = OpenToRead(backup, true)) {
      if (PassesCheck(db)) {
        ReadRows(db, copy);
        const auto t = fs::last_write_time(backup, ec);
        if (!ec)
#ifdef __EMSCRIPTEN__
          // The browser's C++ library has no file_clock::to_sys; its file
          // clock counts from the Unix epoch, as the system clock does.
          copy_time = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
#else
          copy_time = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(t).time_since_epoch())
                          .count();
#endif
      }
      sqlite3_close(db);
    }
  if (sqlite3* db = OpenToRead(path + ".corrupt", false)) {
    ReadRows(db, salvaged);
    sqlite3_close(db);
  }
  fs::remove(path + ".corrupt-shm", ec);
  Error("store: " + path + " is damaged; moved to " + path + ".corrupt; " + std::to_string(copy.size()) +
        " values from the last good copy, " + std::to_string(salvaged.size()) + " read from the damaged file");

  bool corrupt = false;
  const bool opened = OpenDb(path, &corrupt) && LoadAll(&corrupt);
  if (!opened) {
    CloseDb();
    values_.clear();
    dirty_.clear();
  }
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

void Store::BackUpIfDue() {
  if (!db_ || values_.empty()) return;  // an empty store never replaces a copy
  const std::string backup = path_ + ".backup";
  std::error_code ec;
  if (fs::is_regular_file(backup, ec)) {
    const auto t = fs::last_write_time(backup, ec);
    if (!ec && fs::file_time_type::clock::now() - t < kBackupEvery) return;
  }
  // Written beside, then renamed: a cut backup never replaces a good one.
  const std::string tmp = backup + ".tmp";
  fs::remove(tmp, ec);
  sqlite3* dst = nullptr;
  bool ok = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", db_, "main");
    ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
    ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
  }
  sqlite3_close(dst);
  if (ok) {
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

  const char* setup[] = {"PRAGMA synchronous=FULL", kSchema};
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

  struct {
    sqlite3_stmt** st;
    const char* sql;
  } stmts[] = {
      {&upsert_,
       "INSERT INTO saved_values(key, value) VALUES(?1, ?2)"
       " ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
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
  int rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM saved_values", -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    Error(std::string("store: ") + sqlite3_errmsg(db_));
    *corrupt = IsDamage(rc);
    return false;
  }
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!k) continue;
    std::string key(k, sqlite3_column_bytes(st, 0));
    switch (sqlite3_column_type(st, 1)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(st, 1);
        if (v < INT32_MIN || v > INT32_MAX) {
          Error("store: value of '" + key + "' is out of range; ignored");
          break;
        }
        values_.emplace(std::move(key), Entry{static_cast<int32_t>(v), false});
        break;
      }
      case SQLITE_TEXT: {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        values_.emplace(std::move(key), Entry{std::string(t, sqlite3_column_bytes(st, 1)), false});
        break;
      }
      default:
        Error("store: value of '" + key + "' has an unknown type; ignored");
    }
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
  if (db_) sqlite3_close(db_);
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
// and writes it. The lock is let go while writing.
bool Store::WriteHandedOver(std::unique_lock<std::mutex>& lock) {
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
  }
  unwritten_.store(batch_.used > 0, std::memory_order_release);
  return r == WriteResult::Ok;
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
    wake_.wait(lock, [this] { return stop_ || requested_ > written_; });
    if (requested_ > written_) {  // everything handed over is written before the stop
      const uint64_t upto = requested_;
      last_ok_ = WriteHandedOver(lock);
      written_ = upto;
      done_.notify_all();
      continue;
    }
    return;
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

bool Store::Flush() {
  DeliverLog();
  bool ok = true;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (dirty_.empty() && removed_.empty() && queue_.used == 0 && requested_ == written_ && batch_.used == 0) return true;
    HandOver();
    const uint64_t upto = requested_;
    if (writer_.joinable()) {
      wake_.notify_one();
      done_.wait(lock, [&] { return written_ >= upto; });
      ok = last_ok_;
    } else {
      ok = last_ok_ = WriteHandedOver(lock);
      written_ = upto;
    }
  }
  DeliverLog();
  return ok;
}

}  // namespace ve
