// The clock the game reads dates from.
#pragma once
#include "engine/platform/clock.h"

namespace ve {

class Engine;

// The clock set on the engine (the headless runner's virtual one, a test's),
// else the system's.
const Clock& WallClock(const Engine& e);

}  // namespace ve
