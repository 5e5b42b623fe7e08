// Damage and copies: a file that cannot be written read as it is, a damaged
// one moved aside and rebuilt from the last good copy and what it still
// gives, rows failing their checksum repaired, the copies taken and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "engine/store/store_internal.h"

namespace ve {

using namespace store_detail;
namespace fs = std::filesystem;

namespace {

// Backups are taken after a clean open when the last one is older than this.
constexpr auto kBackupEvery = std::chrono::hours(20);

std::string Generation(const std::string& path, int g) {
  return g == 0 ? path + ".backup" : path + ".backup." + std::to_string(g);
}
constexpr int kGenerations = 2;

// The rows of one copy, or -1 when it is missing or fails SQLite's check.
int ReadCopy(const std::string& file, Rows* out) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return -1;
  sqlite3* db = OpenToRead(file, true);
  if (!db) return -1;
  int n = -1;
  if (PassesCheck(db)) {
    Rows rows;
    ReadRows(db, rows);
    n = CountValues(rows);
    if (out) *out = std::move(rows);
  }
  sqlite3_close(db);
  return n;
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
    Rows rows;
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

}  // namespace ve
