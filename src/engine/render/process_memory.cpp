/*
 * Gathers the process's memory figures from Linux's status file and from glibc's allocator
 * counters, leaving at 0 whatever the platform cannot supply.
 */
#include "engine/render/process_memory.h"

#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ve {

ProcessMemory ReadProcessMemory() {
  ProcessMemory m;
#if defined(__linux__)
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long kb = 0;
      if (std::sscanf(line, "VmRSS: %lu kB", &kb) == 1) m.resident = kb * 1024;
      else if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) m.peak = kb * 1024;
    }
    std::fclose(f);
  }
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 mi = mallinfo2();
  // Blocks malloc maps directly are counted in hblkhd, not in uordblks, so the total needs both.
  m.heap = mi.uordblks + mi.hblkhd;
#endif
  return m;
}

}  // namespace ve
