// The benchmarks' operator-new counter, in this test binary too (it replaces
// the global operator new, so exactly one translation unit includes it).
#include "common/alloc_counter.h"
