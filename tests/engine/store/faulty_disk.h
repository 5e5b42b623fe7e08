// A disk that refuses writes, for tests: an SQLite file system over the
// default one, installed as the default while it lives. ReadOnly behaves as
// a folder the game may not write (new files cannot be made, files open for
// reading only); Full as a disk with no space left (every write fails).
#pragma once
#include <sqlite3.h>

#include <cstring>

#include "vfs_shim.h"

namespace fixtures {

class FaultyDisk {
 public:
  enum class Mode { Fine, ReadOnly, Full };

  explicit FaultyDisk(Mode m = Mode::Fine) {
    mode_ = m;
    // Must run before the registration below: a lookup made afterwards would return vfs_ itself,
    // and each forwarded call would come back here without end.
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "faulty-disk";
    // SQLite allocates this many bytes for each file, so one block holds the wrapper followed by
    // the real file's own handle.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pNext = nullptr;
    vfs_.xOpen = Open;
    vfs_.xDelete = Delete;
    // The 1 makes it the default. Opening with the name "unix" still reaches the real disk.
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;
  void Set(Mode m) { mode_ = m; }

 private:
  friend struct PassThrough<FaultyDisk>;
  static constexpr bool kHoldsSizeHints = false;
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  static inline Mode mode_ = Mode::Fine;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};

  // The cast holds because base is the first member of File, so SQLite's pointer to it is also a
  // pointer to the File.
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    if (mode_ == Mode::ReadOnly && (flags & SQLITE_OPEN_READWRITE)) {
      if (!(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_CANTOPEN;
      int exists = 0;
      real_->xAccess(real_, name, SQLITE_ACCESS_EXISTS, &exists);
      if (!exists) return SQLITE_CANTOPEN;
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = real_->xOpen(real_, name, file->real, flags, out_flags);
    if (file->real->pMethods) file->base.pMethods = &PassThrough<FaultyDisk>::kMethods;
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int sync) {
    if (mode_ == Mode::ReadOnly) return SQLITE_IOERR_DELETE;
    return real_->xDelete(real_, name, sync);
  }

  static int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return R(f)->pMethods->xRead(R(f), p, n, at); }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (mode_ == Mode::Full) return SQLITE_FULL;
    if (mode_ == Mode::ReadOnly) return SQLITE_READONLY;
    return R(f)->pMethods->xWrite(R(f), p, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    if (mode_ == Mode::ReadOnly) return SQLITE_READONLY;
    return R(f)->pMethods->xTruncate(R(f), n);
  }
  static int Sync(sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
};

}  // namespace fixtures
