// Saved values: 32-bit integers and strings by key, kept in memory and
// written to SQLite on Flush.
//
// Reads come from the in-memory copy loaded at Open and never touch the
// database. Flush writes only the keys changed since the last flush, in one
// transaction, so a kill at any moment leaves either the old or the new set of
// values on disk (WAL, synchronous=FULL: a flushed value survives a power cut).
// A database that cannot be read is moved aside to "<path>.corrupt" and the
// store starts empty, so a damaged file never stops the game.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <functional>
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
  // when no database could be opened at all; the store then still works in
  // memory and Flush reports false.
  bool Open(const std::string& path);
  void Close();  // flushes, then closes
  bool IsOpen() const { return db_ != nullptr; }
  // True when Open found a damaged file and moved it aside.
  bool RecoveredFromCorruption() const { return recovered_; }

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
};

}  // namespace ve
