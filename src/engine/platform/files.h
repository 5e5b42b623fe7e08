// Files and the app's private data folder. Every call reports failure through
// its result (never throws), so a missing or unreadable file is just a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ve::fs {

bool Exists(const std::string& path);  // file or folder
// Removes a file. True when no file is left at the path (also when there was
// none); a folder is never removed.
bool Delete(const std::string& path);
// Size of a regular file in bytes; -1 when there is none.
int64_t Length(const std::string& path);
// Last change of a regular file, in nanoseconds of the file system's clock;
// -1 when there is none. Only for telling whether a file changed.
int64_t ModifiedNs(const std::string& path);
// Creates the folder and its missing parents. True when it exists afterwards.
bool CreateFolder(const std::string& path);
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path);
std::optional<std::string> ReadAllText(const std::string& path);
// At most the first max_bytes of a file (the head of a long download).
std::optional<std::vector<uint8_t>> ReadHead(const std::string& path, size_t max_bytes);
// Moves a file over another (atomic on one file system). False when it did not move.
bool Rename(const std::string& from, const std::string& to);
// Writes to "<path>.tmp", syncs it and renames it over the path, so readers
// (and a later run after a crash) see the old content or the new, never half.
bool WriteAllAtomic(const std::string& path, const void* data, size_t size);
inline bool WriteAllAtomic(const std::string& path, const std::vector<uint8_t>& data) {
  return WriteAllAtomic(path, data.data(), data.size());
}
inline bool WriteAllAtomic(const std::string& path, std::string_view data) {
  return WriteAllAtomic(path, data.data(), data.size());
}

}  // namespace ve::fs

namespace ve {

// The private data folder, created if missing: the override when non-empty,
// else $XDG_DATA_HOME/vellora, else ~/.local/share/vellora. No trailing slash.
// When that folder cannot be made, logs and falls back to /tmp/vellora-<uid>.
std::string DataFolder(const std::string& override_path);

}  // namespace ve
