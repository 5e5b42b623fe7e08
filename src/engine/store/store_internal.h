// What the store's files share (store.cpp and store_*.cpp): row reading,
// counts, and the pieces each platform gives in its own form
// (store_desktop.cpp and store_writer.cpp, or store_web.cpp).
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace ve::store_detail {

using Rows = std::unordered_map<std::string, std::variant<int32_t, std::string>>;

// Keys the engine writes for itself (the steady clock's record,
// SteadyClock::kRecordKey): a store holding only these holds none of the
// player's progress, and copies are compared without them.
inline bool IsHousekeeping(std::string_view key) { return key == "ClockRecord"; }
template <class M>
int CountValues(const M& rows) {
  int n = 0;
  for (const auto& kv : rows)
    if (!IsHousekeeping(kv.first)) ++n;
  return n;
}

// Hand-over slots made ready at Open: more values than a game changes at once.
constexpr size_t kBatchSlots = 64;
// A saved list (the last scores) grows a few characters at each game over:
// text values and the hand-over slots start with room for that.
constexpr size_t kTextRoom = 256;

// Set on a writer thread: its errors wait for the main thread's log.
extern thread_local bool t_on_writer;

// Errors that mean the file's content is not a usable store of ours.
bool IsDamage(int rc);
// The checksum of one row.
int64_t RowSum(std::string_view key, bool is_text, int32_t num, std::string_view text);
// One row as read (columns key, value[, sum]): nullopt when its checksum
// fails (a row without one, from before checksums, is taken as it is).
std::optional<std::variant<int32_t, std::string>> ReadRow(sqlite3_stmt* st, bool has_sum, std::string_view key);
bool HasSumColumn(sqlite3* db);
// Every row of a store file that can still be read, into `out` (later rows
// of a key win). Reading stops at the first damaged page. Number of rows.
int ReadRows(sqlite3* db, Rows& out);
// Opens a store file only to read it. `immutable`: no locks, no log, for a
// folder where not even those can be made.
sqlite3* OpenToRead(const std::string& path, bool immutable);
bool PassesCheck(sqlite3* db);

// ---- in each platform's form

// How the file is journaled: the statement that sets the mode, the mode its
// answer should name (nullptr: any) and what the log says when it names
// another, and the statements run after it.
struct Journal {
  const char* mode_sql;
  const char* wanted;
  const char* refused;
  std::span<const char* const> setup;
};
const Journal& FileJournal();
// A file's last change, Unix seconds (0 when unknown).
int64_t FileSeconds(const std::string& file);

}  // namespace ve::store_detail
