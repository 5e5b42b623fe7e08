// Random bytes from the system's source, for ids and keys.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ve {

// False when there is no source (the caller falls back to a seeded generator).
bool FillRandomBytes(uint8_t* p, size_t n);

}  // namespace ve
