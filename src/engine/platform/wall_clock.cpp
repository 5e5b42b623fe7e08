/*
 * Asks the engine for its clock on each call, with one static fallback.
 */
#include "engine/platform/wall_clock.h"

#include "engine/core/engine.h"

namespace ve {

const Clock& WallClock(const Engine& e) {
  static const SystemClock system;
  const Clock* c = e.Get<Clock>();
  return c ? *c : system;
}

}  // namespace ve
