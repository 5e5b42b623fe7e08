// Counts heap allocations through a replaced global operator new, so a
// benchmark or a test can report allocations per frame. Include in exactly
// one translation unit of a binary; other files of the same binary that only
// read the count define VELLORA_ALLOC_COUNT_ONLY before including it.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bench {
inline std::atomic<long long> g_allocs{0};
inline long long Allocations() { return g_allocs.load(std::memory_order_relaxed); }
// The calling thread's share, so a frame's figure leaves out the workers
// (stream decoding, the network) that run beside it.
inline thread_local long long t_new_calls = 0;
inline long long AllocationsOnThisThread() { return t_new_calls; }
}  // namespace bench

#ifndef VELLORA_ALLOC_COUNT_ONLY
void* operator new(std::size_t n) {
  bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++bench::t_new_calls;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++bench::t_new_calls;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow forms too (std::stable_sort's buffer takes them): left to the
// library they would hand the sanitizer's memory to this free.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++bench::t_new_calls;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++bench::t_new_calls;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif  // VELLORA_ALLOC_COUNT_ONLY
