// Saved values: 32-bit integers and strings by key, kept in memory and
// written to SQLite by a writer thread of the store's own.
//
// Reads come from the in-memory copy loaded at Open and never touch the
// database. Save hands the keys changed since the last hand-over to the
// writer and returns at once. Commit hands them over and waits (a bounded
// moment, tens of microseconds as a rule) until their transaction has reached
// the operating system: from then on killing the process cannot lose them.
// The writer never waits for the disk; a second thread fsyncs the log (WAL)
// right after each commit and checkpoints it into the database, so a power
// cut loses at most the commits of the last moments (one fsync). Flush waits
// for that fsync. A kill at any moment leaves either the old or the new set of
// values on disk, and values handed over later never land before earlier ones.
// Every row carries a checksum of its key and value; a row that fails it is
// taken from the last good copy. A damaged database, or one that has lost
// every value the game wrote while a copy still holds some (an emptied,
// cut or deleted file), is moved aside to "<path>.corrupt"; the store starts
// from the last good copy ("<path>.backup", and the one before it,
// "<path>.backup.1"; a copy is never replaced by one holding fewer values)
// with every row still readable in the damaged file laid over it. A folder
// that cannot be written (read-only, disk full) still gives the values it
// holds; changes stay in memory and the writer tries again every moment until
// they reach the file. What the player should hear about comes out of
// TakeNotice, once each. Close (and the destructor) write everything before
// they return.
//
// In the browser there is no writer thread: Save is Flush, written at once.
//
// The methods are for the main thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

// The map of values in memory, in the platform's form (store_entries.h, or
// store_entries_web.h in the browser): the build names the header.
#include VE_STORE_ENTRIES_H

struct sqlite3;
struct sqlite3_stmt;

namespace ve {

class Log;

class Store {
 public:
  explicit Store(Log* log = nullptr);
  ~Store();  // flushes
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (or creates) the database file and loads every value. Returns false
  // when no database could be opened at all, not even to read; the store then
  // still works in memory and Flush reports false until the file can be made.
  bool Open(const std::string& path);
  void Close();  // flushes, then closes
  bool IsOpen() const { return open_.load(std::memory_order_acquire); }
  // False while changes cannot be written (they are kept in memory).
  bool CanSave() const { return IsOpen() && !write_failed_.load(std::memory_order_acquire); }
  // True when Open found a damaged file and moved it aside.
  bool RecoveredFromCorruption() const { return recovered_; }

  enum class NoticeKind : uint8_t {
    CannotSave,   // the folder cannot be written now; values kept in memory
    Restored,     // damaged: values from the last good copy (and what was readable)
    Salvaged,     // damaged, no copy: the readable values were kept
    StartedOver,  // damaged, nothing could be read back
  };
  struct Notice {
    NoticeKind kind;
    int values = 0;          // values brought back
    int64_t copy_time = 0;   // Restored: when the copy was taken (Unix seconds)
  };
  // The next thing to tell the player, once; nullopt when there is none.
  // CannotSave comes again only after saving has worked in between.
  std::optional<Notice> TakeNotice();

  bool HasKey(std::string_view key) const;
  // A key holding the other type reads as the default.
  int32_t GetInt(std::string_view key, int32_t def) const;
  std::string GetString(std::string_view key, const std::string& def) const;
  void SetInt(std::string_view key, int32_t v);
  void SetString(std::string_view key, std::string_view v);
  // The key goes, as if never written: reads give the default again. Written
  // with the next Save, like a change.
  void Remove(std::string_view key);
  std::vector<std::string> KeysWithPrefix(std::string_view prefix) const;

  // Hands the changed keys to the writer, which writes them in one
  // transaction; returns without waiting and, once warm, without allocating.
  // After a failed write it also starts another try.
  void Save();
  // Save, then waits until the writer has committed what was handed over
  // (at most commit_wait; the writer goes on if it takes longer). What the
  // save helpers call: once it returns true, a kill cannot lose the values.
  bool Commit();
  // Save, then waits for the writer and the fsync of the log. True when
  // nothing was pending or everything pending reached the disk.
  bool Flush();
  // The longest a Commit holds the caller (about a frame).
  void SetCommitWait(std::chrono::microseconds w) { commit_wait_ = w; }

  // Progress of the hand-overs, for tests and benchmarks: made so far,
  // committed to the log (safe from a kill), fsynced (safe from a power cut).
  uint64_t HandOvers() const;
  uint64_t Committed() const { return committed_.load(std::memory_order_acquire); }
  uint64_t Synced() const { return synced_.load(std::memory_order_acquire); }
  // Commits that took longer than commit_wait (the caller went on without them).
  uint64_t LateCommits() const { return late_commits_; }
  // Changes not handed to the writer yet, or kept after a write that failed.
  bool HasPendingChanges() const {
    return !dirty_.empty() || !removed_.empty() || unwritten_.load(std::memory_order_acquire);
  }

 private:
  struct Entry {
    std::variant<int32_t, std::string> value;
    bool dirty = false;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Entries = store_detail::Entries<Entry, Hash>;
  using Map = Entries::Map;
  // A changed value on its way to the file, in strings kept from earlier
  // hand-overs, so that handing over allocates nothing once they are warm.
  struct Item {
    std::string key;
    std::string text;
    int32_t num = 0;
    bool is_text = false;
    bool erase = false;  // the key was removed
  };
  using Value = std::variant<int32_t, std::string>;
  using Rows = std::unordered_map<std::string, Value>;
  struct Batch {
    std::vector<Item> items;
    size_t used = 0;
    Item& Next();  // grows only when every slot is taken
    void Prepare(size_t slots, size_t key_cap, size_t text_cap);
  };
  enum class WriteResult : uint8_t { Ok, Busy, Failed };

  bool OpenDb(const std::string& path, bool* corrupt);
  bool LoadAll(bool* corrupt);
  void CloseDb();
  void MoveAside(const std::string& path);
  bool LoadReadOnly(const std::string& path);
  bool Recover(const std::string& path, bool emptied);
  void BackUpIfDue();
  int ReadBackup(Rows& out, int64_t* copy_time, int* generation) const;
  void RepairRows(const std::vector<std::string>& bad);
  bool OpenAndLoad(const std::string& path);
  bool Reopen(bool quiet);
  void CannotSave();
  Map::value_type& Slot(std::string_view key);
  void MarkDirty(Map::value_type& kv);
  void Error(const std::string& msg) const;
  void Emit(const std::string& msg) const;
  void PrepareEntries();
  void WarmEntries(size_t keys);  // entries made and given back to the pool
  void PrepareBatches();

  // The hand-over and the writer. HandOver and WriteHandedOver run with mu_
  // held; WriteBatch runs on the writer (or inline where there is none).
  void HandOver();
  bool WriteHandedOver(std::unique_lock<std::mutex>& lock, uint64_t upto);
  WriteResult WriteBatch(bool quiet);
  void WriterLoop();
  void StartWriter();
  void StopWriter();
  // Flush without a writer running: the log synced at once where there is one.
  bool SyncInline(std::unique_lock<std::mutex>& lock, uint64_t upto);
  void WatchLog();  // commits count the log's frames, for the checkpoints
  // The syncer: fsyncs the log after commits and checkpoints it, on a
  // connection of its own so that commits never wait behind an fsync.
  void SyncLoop();
  bool SyncLog(sqlite3* db);
  bool Checkpoint(sqlite3* db);
  bool OpenSyncDb();
  void TopUpRoom();
  void DeliverLog();  // the writer's messages, to the log on the main thread

  Log* log_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3* sync_db_ = nullptr;  // the syncer's own

  Entries entries_;
  Map& values_ = entries_.map;
  std::vector<Map::value_type*> dirty_;  // changed since the last hand-over
  std::vector<std::string> removed_;     // removed since the last hand-over
  // Text buffers with room, made at Open: a long text saved under a new
  // key during play takes one instead of allocating.
  std::vector<std::string> spare_texts_;
  std::vector<std::string> bad_rows_;  // keys whose checksum failed at Open
  bool recovered_ = false;
  bool quiet_ = false;  // retries of a failing folder: logged once
  std::chrono::microseconds commit_wait_{8000};
  uint64_t late_commits_ = 0;

  // Shared with the writer, under mu_.
  mutable std::mutex mu_;
  std::condition_variable wake_;   // a hand-over or the stop
  std::condition_variable done_;   // a write finished
  Batch queue_;                    // handed over, not taken yet
  uint64_t requested_ = 0;         // hand-overs so far
  uint64_t written_ = 0;           // hand-overs the writer has finished with
  uint64_t sync_tried_ = 0;        // hand-overs the syncer has finished with
  bool last_ok_ = true;
  bool sync_ok_ = true;
  bool checkpoint_wanted_ = false;  // a write ran out of room: free the log
  std::atomic<uint64_t> committed_{0};
  std::atomic<uint64_t> synced_{0};
  std::atomic<int> wal_frames_{0};  // frames in the log after the last commit
  int commits_since_room_ = 0;
  bool stop_ = false;
  bool told_cannot_save_ = false;
  std::vector<Notice> notices_;
  mutable std::vector<std::string> messages_;
  std::vector<std::string> delivering_;
  std::atomic<bool> open_{false};
  std::atomic<bool> write_failed_{false};  // the last write did not reach the file
  std::atomic<bool> unwritten_{false};     // values kept after a failed write

  // The writer's own: what it is writing, or kept after a failed write.
  Batch batch_;
  std::thread writer_;
  std::thread syncer_;
  std::condition_variable sync_wake_;
};

}  // namespace ve
