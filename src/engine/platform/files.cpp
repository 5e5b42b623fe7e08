/*
 * Reads, writes and removes files by path, and picks the folder the game keeps its data in. The
 * read functions share one loop, ReadInto, while WriteAllAtomic fills a temporary file and renames
 * it over the target. Delete, Rename and WriteAllAtomic pass their success through Changed, so
 * SavedFolderChanged hears of it. File system failures come back as false, -1, nullopt or an empty
 * string, not as exceptions.
 */
#include "engine/platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/store/saved_folder.h"

namespace stdfs = std::filesystem;

namespace ve::fs {

namespace {
// Hands the result back unchanged, so it can wrap a return value; a failed operation announces
// nothing.
bool Changed(bool ok) {
  if (ok) SavedFolderChanged();
  return ok;
}
}  // namespace

bool Exists(const std::string& path) {
  std::error_code ec;
  // An error while looking counts as absent. Links are followed, so one whose target is gone does
  // not exist here.
  return !path.empty() && stdfs::exists(path, ec);
}

bool Delete(const std::string& path) {
  std::error_code ec;
  // Looks at a link itself, not its target, so deleting a link leaves the target alone, even when
  // that is a folder.
  const auto st = stdfs::symlink_status(path, ec);
  // A file that is already gone counts as deleted, but no change is announced.
  if (ec || st.type() == stdfs::file_type::not_found) return true;
  if (st.type() == stdfs::file_type::directory) return false;
  return Changed(stdfs::remove(path, ec) && !ec);
}

int64_t Length(const std::string& path) {
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return -1;
  const auto n = stdfs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Widened before multiplying, since the product needs 64 bits: 12 s and 500'000'000 ns give
  // 12'500'000'000.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  stdfs::create_directories(path, ec);
  // create_directories returns false for a folder that already exists, so the answer comes from
  // looking at the result.
  return stdfs::is_directory(path, ec);
}

namespace {
// Reads at most `limit` bytes; a file that grows while it is read is read on
// up to the limit.
template <class Buf>
std::optional<Buf> ReadInto(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the check and the reads concern the same file.
  // Folders and devices are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Buf buf;
  buf.resize(std::min(limit, static_cast<size_t>(st.st_size)));
  size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end of the file. For 100 bytes without a limit, the first
    // read fills it, it grows to 4196, the next read returns 0 and the final resize cuts it back
    // to 100. A limit of 0 stops at once with an empty buffer.
    if (got == buf.size()) {
      if (got >= limit) break;
      buf.resize(std::min(limit, buf.size() + 4096));  // the file grew
    }
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  return buf;
}
constexpr size_t kWhole = std::numeric_limits<size_t>::max();
}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
  return ReadInto<std::vector<uint8_t>>(path, kWhole);
}
std::optional<std::string> ReadAllText(const std::string& path) { return ReadInto<std::string>(path, kWhole); }

// A file shorter than max_bytes comes back whole; that is no error.
std::optional<std::vector<uint8_t>> ReadHead(const std::string& path, size_t max_bytes) {
  return ReadInto<std::vector<uint8_t>>(path, max_bytes);
}

bool Rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  // POSIX rename replaces an existing file at the target and fails between file systems.
  return Changed(::rename(from.c_str(), to.c_str()) == 0);
}

bool WriteAllAtomic(const std::string& path, const void* data, size_t size) {
  if (path.empty()) return false;
  // Kept beside the target because a rename is atomic only within one file system. Until that
  // rename, readers still see the old content.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    // write may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Without the sync a power cut after the rename can leave an empty file
  // under the real name.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Runs after a failure too, so the descriptor is not leaked; close can itself report a late
  // write error.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::string dir = stdfs::path(path).parent_path().string();
  // A bare file name has no parent part and lies in the current folder. Syncing the folder makes
  // the rename itself last through a power cut; the new file is in place by then, so a failure
  // here is not reported.
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Changed(true);
}

}  // namespace ve::fs

namespace ve {

// An override is used as given; otherwise "vellora" is placed under XDG_DATA_HOME or the home
// folder's .local/share. With no home known, dir stays empty and the temporary folder is used.
std::string DataFolder(const std::string& override_path) {
  std::string dir;
  if (!override_path.empty()) {
    dir = override_path;
  } else {
    // Relative XDG paths are invalid by the XDG rules and are ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
      dir = std::string(xdg) + "/vellora";
    } else {
      const char* home = std::getenv("HOME");
      std::string h = home && home[0] ? home : "";
      if (h.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
      }
      if (!h.empty()) dir = h + "/.local/share/vellora";
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!dir.empty() && fs::CreateFolder(dir)) return dir;
  // Still give callers a real folder: the game runs, but its values will not
  // outlive the machine's temporary files.
  const std::string tmp = "/tmp/vellora-" + std::to_string(getuid());
  std::fprintf(stderr, "[error] data folder '%s' cannot be created; using %s\n", dir.c_str(), tmp.c_str());
  // Empty when even the temporary folder cannot be made, so callers have to expect that.
  return fs::CreateFolder(tmp) ? tmp : std::string();
}

}  // namespace ve
