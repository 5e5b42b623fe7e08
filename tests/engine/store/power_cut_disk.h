// A disk that loses power, for tests: an SQLite file system over the default
// one that remembers, per file, what every write since the file's last fsync
// replaced. Cut() puts all of that back (the files as they were at their
// last fsync, every later write dropped) and never lets another write
// through; the caller then ends the process, as the power would.
//
// Writes are taken whole (a torn sector is not modelled), an fsync through
// any handle makes the whole file durable (as on Linux), and deleting or
// renaming counts as durable at once. The shared-memory index is not a file
// here: SQLite rebuilds it from the log on the next open.
#pragma once
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vfs_shim.h"

namespace fixtures {

class PowerCutDisk {
 public:
  PowerCutDisk() {
    files_.clear();
    cut_ = false;
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "power-cut-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pNext = nullptr;
    vfs_.xOpen = Open;
    vfs_.xDelete = Delete;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~PowerCutDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  // Drops every write not yet fsynced. `at_cut` runs at the moment of the
  // cut, with every file operation held (what was known durable then).
  // Nothing reaches the files after it.
  static void Cut(const std::function<void()>& at_cut) {
    mu_.lock();  // kept: the power is off
    cut_ = true;
    if (at_cut) at_cut();
    for (auto& [name, st] : files_) {
      if (!st.dirty) continue;
      const int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0) continue;
      for (auto it = st.undo.rbegin(); it != st.undo.rend(); ++it)
        if (!it->old.empty() && ::pwrite(fd, it->old.data(), it->old.size(), it->at) < 0) break;
      if (::ftruncate(fd, st.size_at_sync) != 0) {
      }
      ::close(fd);
    }
  }

 private:
  friend struct PassThrough<PowerCutDisk>;
  static constexpr bool kHoldsSizeHints = true;
  struct Undo {
    int64_t at;
    std::string old;  // what was there (only the part inside the file then)
  };
  struct State {
    bool dirty = false;
    int64_t size_at_sync = 0;
    std::vector<Undo> undo;
  };
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;
  };
  static inline std::mutex mu_;
  static inline std::map<std::string, State> files_;
  static inline bool cut_ = false;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};

  static File* F(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* R(sqlite3_file* f) { return F(f)->real; }

  // The state of the file, noting its size at the first change since its fsync.
  static State* Changing(sqlite3_file* f, int64_t* size) {
    if (!F(f)->name) return nullptr;
    sqlite3_int64 n = 0;
    R(f)->pMethods->xFileSize(R(f), &n);
    *size = n;
    State& st = files_[F(f)->name];
    if (!st.dirty) {
      st.dirty = true;
      st.size_at_sync = n;
      st.undo.clear();
    }
    return &st;
  }
  static void Remember(sqlite3_file* f, State* st, int64_t size, int64_t at, int64_t n) {
    const int64_t end = std::min(size, at + n);
    Undo u{at, {}};
    if (end > at) {
      u.old.resize(static_cast<size_t>(end - at));
      R(f)->pMethods->xRead(R(f), u.old.data(), static_cast<int>(u.old.size()), at);
    }
    st->undo.push_back(std::move(u));
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    File* file = F(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->name = name;
    std::lock_guard<std::mutex> lock(mu_);
    int exists = 0;
    if (name) real_->xAccess(real_, name, SQLITE_ACCESS_EXISTS, &exists);
    const int rc = real_->xOpen(real_, name, file->real, flags, out_flags);
    if (file->real->pMethods) file->base.pMethods = &PassThrough<PowerCutDisk>::kMethods;
    if (rc == SQLITE_OK && name && !exists) {
      State& st = files_[name];  // new: empty at the cut unless synced
      st.dirty = true;
      st.size_at_sync = 0;
      st.undo.clear();
    }
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int sync) {
    std::lock_guard<std::mutex> lock(mu_);
    const int rc = real_->xDelete(real_, name, sync);
    files_.erase(name);
    return rc;
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    std::lock_guard<std::mutex> lock(mu_);
    int64_t size = 0;
    if (State* st = Changing(f, &size)) Remember(f, st, size, at, n);
    return R(f)->pMethods->xWrite(R(f), p, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    std::lock_guard<std::mutex> lock(mu_);
    int64_t size = 0;
    if (State* st = Changing(f, &size); st && n < size) Remember(f, st, size, n, size - n);
    return R(f)->pMethods->xTruncate(R(f), n);
  }
  static int Sync(sqlite3_file* f, int flags) {
    std::lock_guard<std::mutex> lock(mu_);
    const int rc = R(f)->pMethods->xSync(R(f), flags);
    if (rc == SQLITE_OK && F(f)->name) {
      State& st = files_[F(f)->name];
      st.dirty = false;
      st.undo.clear();
    }
    return rc;
  }
  static int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return R(f)->pMethods->xRead(R(f), p, n, at); }

};

}  // namespace fixtures
