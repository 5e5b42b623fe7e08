// What the test disks share: each is an SQLite file system over the default
// one, whose files hold the real file after their own header. The method
// table sends writes, truncation, syncs, reads and closing to the disk's
// own functions and passes everything else straight on.
#pragma once
#include <sqlite3.h>

namespace fixtures {

// The head every disk's file starts with.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
};

// Disk provides static Close, Read, Write, Truncate and Sync, and
// kHoldsSizeHints: true when every byte must come through Write (the real
// file system would otherwise grow a file on a size hint by itself).
template <class Disk>
struct PassThrough {
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }
  static int FileSize(sqlite3_file* f, sqlite3_int64* n) { return R(f)->pMethods->xFileSize(R(f), n); }
  static int Lock(sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); }
  static int CheckLock(sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
  static int Control(sqlite3_file* f, int op, void* arg) {
    if (Disk::kHoldsSizeHints && (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE)) return SQLITE_OK;
    return R(f)->pMethods->xFileControl(R(f), op, arg);
  }
  static int Sector(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
  static int Device(sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
  static int ShmMap(sqlite3_file* f, int pg, int sz, int extend, void volatile** p) {
    return R(f)->pMethods->xShmMap(R(f), pg, sz, extend, p);
  }
  static int ShmLock(sqlite3_file* f, int off, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), off, n, flags); }
  static void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
  static int ShmUnmap(sqlite3_file* f, int del) { return R(f)->pMethods->xShmUnmap(R(f), del); }
  // No memory-mapped reads: every read goes through Read.
  static int Fetch(sqlite3_file*, sqlite3_int64, int, void** p) {
    *p = nullptr;
    return SQLITE_OK;
  }
  static int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

  static inline const sqlite3_io_methods kMethods = {
      3,         Disk::Close, Disk::Read, Disk::Write, Disk::Truncate, Disk::Sync, FileSize, Lock,    Unlock,
      CheckLock, Control,     Sector,     Device,      ShmMap,         ShmLock,    ShmBarrier, ShmUnmap, Fetch, Unfetch};
};

}  // namespace fixtures
