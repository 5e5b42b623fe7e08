// The SQLite file: opening and checking it, loading every row, writing a
// batch of changes in one transaction; each row with its checksum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "engine/store/store_internal.h"
#include "engine/store/saved_folder.h"

namespace ve {

using namespace store_detail;
namespace fs = std::filesystem;

namespace {

// `sum` is the row's checksum (RowSum); rows written before it existed have
// none and get one at their next write.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS saved_values("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value, sum INTEGER) WITHOUT ROWID";

}  // namespace

namespace store_detail {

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

// Errors that mean the file's content is not a usable store of ours. Anything
// else (busy, permissions, disk full) leaves the file alone: it may be fine.
bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR ||
         primary == SQLITE_FORMAT || primary == SQLITE_SCHEMA || primary == SQLITE_MISMATCH;
}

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

namespace {
int ReadRowsInOrder(sqlite3* db, bool desc, Rows& out) {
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

}  // namespace

// From both ends of the key order: a damaged page in the middle stops each
// scan, but not before the rows on its side are in.
int ReadRows(sqlite3* db, Rows& out) {
  const int n = ReadRowsInOrder(db, false, out);
  return std::max(n, ReadRowsInOrder(db, true, out));
}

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

}  // namespace store_detail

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
  const Journal& journal = FileJournal();
  rc = sqlite3_prepare_v2(db_, journal.mode_sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  const bool as_wanted = !journal.wanted || (rc == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                                             std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(
                                                 st, 0))) == journal.wanted);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) {
    Error(std::string("store: ") + sqlite3_errmsg(db_));
    *corrupt = IsDamage(rc);
    return false;
  }
  if (!as_wanted) Error(std::string("store: ") + journal.refused);

  // The platform's settings, then our table.
  const char* const schema[] = {kSchema};
  for (std::span<const char* const> list : {journal.setup, std::span<const char* const>(schema)}) {
    for (const char* sql : list) {
      char* err = nullptr;
      rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
      if (rc != SQLITE_OK) {
        Error(std::string("store: ") + (err ? err : sqlite3_errstr(rc)));
        sqlite3_free(err);
        *corrupt = IsDamage(rc);
        return false;
      }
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
  WatchLog();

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
  SavedFolderChanged();
  return WriteResult::Ok;
}

}  // namespace ve
