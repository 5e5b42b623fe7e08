// Counts heap allocations at the malloc level (malloc, calloc, realloc and
// the aligned forms), whoever calls them: operator new, the C libraries,
// SDL. The definitions here interpose glibc's for the whole process; the
// counts are per thread, so a frame's figure leaves out the network and
// decoding threads. Include in exactly one translation unit of a benchmark
// binary (not under the sanitizers, which bring their own malloc).
#pragma once
#include <execinfo.h>
#include <unistd.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace bench {
// Initial-exec TLS: no allocation on first touch, safe inside malloc.
inline __thread long long t_allocs __attribute__((tls_model("initial-exec"))) = 0;
inline __thread int t_trace_depth __attribute__((tls_model("initial-exec"))) = 0;
// When positive, that many more allocations print a backtrace to stderr
// (from the thread that set it).
inline __thread int t_trace_left __attribute__((tls_model("initial-exec"))) = 0;

inline long long ThreadAllocations() { return t_allocs; }
inline void TraceNext(int n) { t_trace_left = n; }

inline void Count() {
  ++t_allocs;
  if (t_trace_left > 0 && t_trace_depth == 0) {
    ++t_trace_depth;
    --t_trace_left;
    void* frames[24];
    const int n = backtrace(frames, 24);
    static const char kSep[] = "---- allocation\n";
    (void)!write(2, kSep, sizeof kSep - 1);
    backtrace_symbols_fd(frames + 1, n - 1, 2);
    --t_trace_depth;
  }
}
}  // namespace bench

extern "C" {
void* malloc(size_t n) {
  bench::Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  bench::Count();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  bench::Count();
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  bench::Count();
  return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
  bench::Count();
  return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  bench::Count();
  void* p = __libc_memalign(a, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
