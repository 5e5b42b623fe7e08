// A small disk, for tests: an SQLite file system over the default one that
// counts the bytes its files take against a capacity and fails a write that
// would grow past it (SQLITE_FULL), as a full phone does. Other apps filling
// and freeing space are Fill and Free. Installed as the default while it lives.
#pragma once
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vfs_shim.h"

namespace fixtures {

class SmallDisk {
 public:
  explicit SmallDisk(int64_t capacity) {
    capacity_ = capacity;
    others_ = 0;
    sizes_.clear();
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "small-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pNext = nullptr;
    vfs_.xOpen = Open;
    vfs_.xDelete = Delete;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SmallDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  static int64_t Used() {
    std::lock_guard<std::mutex> lock(mu_);
    return UsedLocked();
  }
  static int64_t FreeSpace() {
    std::lock_guard<std::mutex> lock(mu_);
    return capacity_ - UsedLocked();
  }
  // Other apps take what is free but `leave` bytes, or give `bytes` back.
  static void FillLeaving(int64_t leave) {
    std::lock_guard<std::mutex> lock(mu_);
    others_ += capacity_ - UsedLocked() - leave;
  }
  static void Free(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    others_ -= std::min(bytes, others_);
  }
  // Bytes of one file as this disk counts them (0 when it has none).
  static int64_t SizeOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sizes_.find(path);
    return it == sizes_.end() ? 0 : it->second;
  }

 private:
  friend struct PassThrough<SmallDisk>;
  static constexpr bool kHoldsSizeHints = true;
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // valid until the file is closed
  };
  static inline std::mutex mu_;
  static inline std::map<std::string, int64_t> sizes_;
  static inline int64_t capacity_ = 0, others_ = 0;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};

  static int64_t UsedLocked() {
    int64_t n = others_;
    for (const auto& [p, s] : sizes_) n += s;
    return n;
  }
  static File* F(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* R(sqlite3_file* f) { return F(f)->real; }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    File* file = F(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->name = name;
    const int rc = real_->xOpen(real_, name, file->real, flags, out_flags);
    if (!file->real->pMethods) return rc;
    file->base.pMethods = &PassThrough<SmallDisk>::kMethods;
    if (rc == SQLITE_OK && name) {
      sqlite3_int64 n = 0;
      file->real->pMethods->xFileSize(file->real, &n);
      std::lock_guard<std::mutex> lock(mu_);
      sizes_[name] = n;
    }
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int sync) {
    const int rc = real_->xDelete(real_, name, sync);
    std::lock_guard<std::mutex> lock(mu_);
    if (rc == SQLITE_OK) sizes_.erase(name);
    return rc;
  }

  // Growing a file takes room; writing inside it does not.
  static int Grow(sqlite3_file* f, int64_t end) {
    if (!F(f)->name) return SQLITE_OK;
    std::lock_guard<std::mutex> lock(mu_);
    int64_t& size = sizes_[F(f)->name];
    if (end <= size) return SQLITE_OK;
    if (UsedLocked() + (end - size) > capacity_) return SQLITE_FULL;
    size = end;
    return SQLITE_OK;
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (const int rc = Grow(f, at + n); rc != SQLITE_OK) return rc;
    return R(f)->pMethods->xWrite(R(f), p, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    if (const int rc = Grow(f, n); rc != SQLITE_OK) return rc;
    const int rc = R(f)->pMethods->xTruncate(R(f), n);
    if (rc == SQLITE_OK && F(f)->name) {
      std::lock_guard<std::mutex> lock(mu_);
      sizes_[F(f)->name] = n;
    }
    return rc;
  }
  static int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return R(f)->pMethods->xRead(R(f), p, n, at); }
  static int Sync(sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }

};

}  // namespace fixtures
