// Puzzle level rows: parsed or refused, never read past the row.
#include <cstdint>
#include <string>

#include "content/puzzle_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the row, so reading past it is caught.
  const std::string row(reinterpret_cast<const char*>(data), size);
  (void)content::ParsePuzzleLevel(row);
  return 0;
}
