// Saved values: 32-bit integers and strings by key, kept in memory and
// written to SQLite on Flush.
//
// Reads come from the in-memory copy loaded at Open and never touch the
// database. Flush writes only the keys changed since the last flush, in one
// transaction, so a kill at any moment leaves either the old or the new set of
// values on disk (WAL, synchronous=FULL: a flushed value survives a power cut).
// A damaged database is moved aside to "<path>.corrupt"; the store starts
// from the last good copy ("<path>.backup", taken after a clean open at most
// about once a day) with every row still readable in the damaged file laid
// over it. A folder that cannot be written (read-only, disk full) still
// gives the values it holds; changes stay in memory and reach the file at a
// later Flush once writing works again. What the player should hear about
// comes out of TakeNotice, once each.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  bool IsOpen() const { return db_ != nullptr; }
  // False while changes cannot be written (they are kept in memory).
  bool CanSave() const { return db_ != nullptr && !write_failed_; }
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
  std::vector<std::string> KeysWithPrefix(std::string_view prefix) const;

  // Writes the changed keys in one transaction. True when nothing was pending
  // or everything pending reached the database.
  bool Flush();
  bool HasPendingChanges() const { return dirty_count_ > 0; }

 private:
  struct Entry {
    std::variant<int32_t, std::string> value;
    bool dirty = false;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

  bool OpenDb(const std::string& path, bool* corrupt);
  bool LoadAll(bool* corrupt);
  void CloseDb();
  void MoveAside(const std::string& path);
  bool LoadReadOnly(const std::string& path);
  bool Recover(const std::string& path);
  void BackUpIfDue();
  bool Reopen();
  void CannotSave();
  Entry& Slot(std::string_view key);
  void Error(const std::string& msg) const;

  Log* log_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  Map values_;
  size_t dirty_count_ = 0;
  bool recovered_ = false;
  bool write_failed_ = false;   // the last write did not reach the file
  bool told_cannot_save_ = false;
  bool quiet_ = false;          // retries of a failing folder: logged once
  std::vector<Notice> notices_;
};

}  // namespace ve
