// Saved values: 32-bit integers and strings by key, kept in memory and
// written to SQLite by a writer thread of the store's own.
//
// Reads come from the in-memory copy loaded at Open and never touch the
// database. Save hands the keys changed since the last hand-over to the
// writer and returns at once; the writer puts them in one transaction within
// moments (the time of one write and its fsync). Flush does the same and waits
// for that transaction. A kill at any moment leaves either the old or the new
// set of values on disk (WAL, synchronous=FULL: a written value survives a
// power cut), and values handed over later never land before earlier ones.
// A damaged database is moved aside to "<path>.corrupt"; the store starts
// from the last good copy ("<path>.backup", taken after a clean open at most
// about once a day) with every row still readable in the damaged file laid
// over it. A folder that cannot be written (read-only, disk full) still
// gives the values it holds; changes stay in memory and reach the file at a
// later Save or Flush once writing works again. What the player should hear
// about comes out of TakeNotice, once each. Close (and the destructor) write
// everything before they return.
//
// In the browser there is no writer thread: Save is Flush, written at once.
//
// The methods are for the main thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#ifndef __EMSCRIPTEN__
#include <memory_resource>
#endif
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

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
  // Save, then waits for the writer. True when nothing was pending or
  // everything pending reached the database.
  bool Flush();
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
#ifndef __EMSCRIPTEN__
  // Entries and their keys come from a pool inside the store, made ready at
  // Open with room for more: a key saved for the first time during play
  // allocates nothing.
  using Map = std::pmr::unordered_map<std::pmr::string, Entry, Hash, std::equal_to<>>;
#else
  // The browser's C++ library has no memory resources: entries from the heap.
  using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
#endif
  // A changed value on its way to the file, in strings kept from earlier
  // hand-overs, so that handing over allocates nothing once they are warm.
  struct Item {
    std::string key;
    std::string text;
    int32_t num = 0;
    bool is_text = false;
    bool erase = false;  // the key was removed
  };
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
  bool Recover(const std::string& path);
  void BackUpIfDue();
  bool OpenAndLoad(const std::string& path);
  bool Reopen(bool quiet);
  void CannotSave();
  Map::value_type& Slot(std::string_view key);
  void MarkDirty(Map::value_type& kv);
  void Error(const std::string& msg) const;
  void Emit(const std::string& msg) const;
  void PrepareEntries();
  void PrepareBatches();

  // The hand-over and the writer. HandOver and WriteHandedOver run with mu_
  // held; WriteBatch runs on the writer (or inline where there is none).
  void HandOver();
  bool WriteHandedOver(std::unique_lock<std::mutex>& lock);
  WriteResult WriteBatch(bool quiet);
  void WriterLoop();
  void StartWriter();
  void StopWriter();
  void DeliverLog();  // the writer's messages, to the log on the main thread

  Log* log_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;

#ifndef __EMSCRIPTEN__
  std::pmr::monotonic_buffer_resource entry_arena_{48 << 10};  // its first block at the first entry
  std::pmr::unsynchronized_pool_resource entry_pool_{&entry_arena_};
  Map values_{&entry_pool_};
#else
  Map values_;
#endif
  std::vector<Map::value_type*> dirty_;  // changed since the last hand-over
  std::vector<std::string> removed_;     // removed since the last hand-over
  // Text buffers with room, made at Open: a long text saved under a new
  // key during play takes one instead of allocating.
  std::vector<std::string> spare_texts_;
  bool recovered_ = false;
  bool quiet_ = false;  // retries of a failing folder: logged once

  // Shared with the writer, under mu_.
  mutable std::mutex mu_;
  std::condition_variable wake_;   // a hand-over or the stop
  std::condition_variable done_;   // a write finished
  Batch queue_;                    // handed over, not taken yet
  uint64_t requested_ = 0;         // hand-overs so far
  uint64_t written_ = 0;           // hand-overs the writer has finished with
  bool last_ok_ = true;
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
};

}  // namespace ve
