// What the process holds, for the memory report (--dev) and the benchmarks.
#pragma once
#include <cstddef>

namespace ve {

struct ProcessMemory {
  size_t resident = 0;  // bytes in memory now
  size_t peak = 0;      // the most it has held
  size_t heap = 0;      // allocated from the heap now (0 where unknown)
};
ProcessMemory ReadProcessMemory();

}  // namespace ve
