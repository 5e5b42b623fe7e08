// The benchmarks' counters in this test binary: operator new (it replaces
// the global operator new, so exactly one translation unit includes it) and,
// outside the sanitizers (they bring their own malloc), malloc per thread.
#include "common/alloc_counter.h"
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include "common/malloc_counter.h"
long long ThreadMallocs() { return bench::ThreadAllocations(); }
#else
long long ThreadMallocs() { return -1; }
#endif
