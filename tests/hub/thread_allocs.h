// Heap allocations made by this thread, counted at the malloc level by the
// benchmarks' hook, for the hub, gallery and puzzle tests that check an
// action allocates nothing on the game thread once warm. Include in exactly
// one file of a test binary. The sanitizers bring their own malloc: there the
// count is not available and those checks skip.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VE_THREAD_ALLOCS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VE_THREAD_ALLOCS 0
#endif
#endif

#ifndef VE_THREAD_ALLOCS
#define VE_THREAD_ALLOCS 1
#include "common/malloc_counter.h"
#endif

namespace hubtest {
inline long long ThreadAllocs() {
#if VE_THREAD_ALLOCS
  return bench::ThreadAllocations();
#else
  return 0;
#endif
}
}  // namespace hubtest

#if VE_THREAD_ALLOCS
#define SKIP_WITHOUT_ALLOC_COUNT() (void)0
#else
#define SKIP_WITHOUT_ALLOC_COUNT() GTEST_SKIP() << "no malloc-level count under the sanitizers"
#endif
