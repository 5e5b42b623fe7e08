// The desktop's forms of what differs by platform: the log (WAL) journal,
// file times, and the pool the entries come from.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/store/store.h"
#include "engine/store/store_internal.h"

namespace ve {

namespace store_detail {

// A commit reaches the operating system and returns: this connection never
// fsyncs, not even the log's header when the log starts over, so a save
// never waits for the disk. The syncer's connection (synchronous=NORMAL)
// fsyncs the log right after each commit, and checkpoints it: the log is
// synced before its pages go into the database, and the database before
// the log may start over.
const Journal& FileJournal() {
  static constexpr const char* kSetup[] = {"PRAGMA synchronous=OFF", "PRAGMA wal_autocheckpoint=0",
                                           "PRAGMA journal_size_limit=1048576"};
  static const Journal journal{"PRAGMA journal_mode=WAL", "wal",
                                "WAL journal unavailable; using the rollback journal", kSetup};
  return journal;
}

int64_t FileSeconds(const std::string& file) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
      .count();
}

}  // namespace store_detail

// Entries with keys of the usual lengths, made once and given back to the
// pool: the first keys a session adds take those.
void Store::WarmEntries(size_t keys) {
  Map warm(&entries_.pool);
  warm.reserve(keys);
  char key[48];
  for (size_t i = 0; i < keys; ++i) {
    const int width = 16 + static_cast<int>(i % 4) * 8;  // the usual key lengths, 16 to 40
    const int n = std::snprintf(key, sizeof key, "%0*zu", width, i);
    warm.emplace(std::string_view(key, static_cast<size_t>(n)), Entry{});
  }
}

}  // namespace ve
