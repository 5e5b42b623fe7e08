// Heap allocations seen by the replaced global operator new (alloc_hook.cpp).
#pragma once
#include <cstdint>

namespace test_alloc {
int64_t Count();
}  // namespace test_alloc
