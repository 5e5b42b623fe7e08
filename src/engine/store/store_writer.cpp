// The writer and the syncer (the desktop's threads): the writer commits each
// hand-over without waiting for the disk; the syncer fsyncs the log after
// the commits and checkpoints it into the database.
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

namespace {

// Room kept free inside the database (pages on its free list), so that a
// checkpoint on a full disk has somewhere to put new rows.
constexpr const char* kRoomSchema = "CREATE TABLE IF NOT EXISTS room(fill BLOB)";
constexpr int kRoomBytes = 64 << 10;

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

}  // namespace

// Free pages kept inside the database for a checkpoint on a full disk: a
// blob written (real pages, not a hole) and deleted leaves them on its free
// list, which new rows take before the file grows.
void Store::TopUpRoom() {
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
  if (writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }
  writer_ = std::thread([this] { WriterLoop(); });
  syncer_ = std::thread([this] { SyncLoop(); });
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

// Without a writer running (a recovery at Open): the log synced at once.
bool Store::SyncInline(std::unique_lock<std::mutex>& lock, uint64_t upto) {
  lock.unlock();
  const bool ok = SyncLog(db_);
  if (ok) synced_.store(upto, std::memory_order_release);
  lock.lock();
  sync_tried_ = upto;
  sync_ok_ = ok;
  return ok;
}

// Commits count the frames in the log, for the checkpoints.
void Store::WatchLog() {
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<Store*>(self)->wal_frames_.store(frames, std::memory_order_release);
        return SQLITE_OK;
      },
      this);
}

}  // namespace ve
