// The browser's forms of what differs by platform. There is no writer
// thread: Save is Flush, written at once, and the folder is copied on to
// IndexedDB after each commit (SavedFolderChanged).
#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/store/store.h"
#include "engine/store/store_internal.h"

namespace ve {

namespace store_detail {

// The browser's file system has no shared memory for a WAL index; the
// rollback journal is as safe there (one page, one writer).
const Journal& FileJournal() {
  static constexpr const char* kSetup[] = {"PRAGMA synchronous=FULL"};
  static const Journal journal{"PRAGMA journal_mode=DELETE", nullptr, nullptr, kSetup};
  return journal;
}

// The browser's C++ library has no file_clock::to_sys; its file clock counts
// from the Unix epoch, as the system clock does.
int64_t FileSeconds(const std::string& file) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace store_detail

void Store::StartWriter() {}
void Store::StopWriter() {}
// Each commit is synchronous=FULL; IndexedDB gets its copy after it.
bool Store::SyncInline(std::unique_lock<std::mutex>&, uint64_t) { return true; }
void Store::WatchLog() {}
// The entries come from the heap here.
void Store::WarmEntries(size_t) {}

}  // namespace ve
