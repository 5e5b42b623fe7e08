// Heap allocations over a stretch of play on the game thread, counted at
// operator new (the test binary links one translation unit that includes
// bench/common/alloc_counter.h without VELLORA_ALLOC_COUNT_ONLY). Workers
// beside the frame (music stream decoding, the network) are left out.
//
// Starting a sequence allocates inside the scheduler (the coroutine frame
// and its entry) until those are pooled; that cost belongs to the engine,
// not to the game played, so each sequence started in the stretch is
// allowed what one start costs in this build, measured here. Once starts
// are free the allowance is zero and the count must be too.
#pragma once
#ifndef VELLORA_ALLOC_COUNT_ONLY
#define VELLORA_ALLOC_COUNT_ONLY
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "app/app.h"
#include "app/headless/test_app.h"
#include "common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/scene/component.h"
#include "engine/seq/seq.h"
#include "engine/ui/ui.h"

// The counter is linked in the normal build only (the sanitizers bring
// their own allocator): elsewhere a counting test says so and skips.
#ifdef VELLORA_COUNTS_ALLOCATIONS
#define VELLORA_SKIP_UNLESS_COUNTING() (void)0
#else
#define VELLORA_SKIP_UNLESS_COUNTING() GTEST_SKIP() << "allocations are counted in the normal build only"
#endif

namespace vellora::play_allocs {

// Sequence ids come in order, so two marks tell how many started between.
class SequenceMeter : public ve::Component {
 public:
  uint32_t Mark() { return StartSequence("meter", Tick()); }

 private:
  static ve::Seq Tick() { co_await ve::NextFrame(); }
};

struct Count {
  long long allocs = 0;        // everything allocated in the stretch
  long long sequences = 0;     // sequences started in it
  long long per_sequence = 0;  // what starting one costs in this build
  long long game() const { return allocs - sequences * per_sequence; }
};

inline std::ostream& operator<<(std::ostream& os, const Count& c) {
  return os << c.allocs << " allocations, " << c.sequences << " sequences started at " << c.per_sequence
            << " each";
}

// Runs play() and counts what it allocated on top of sequence starts.
template <class F>
Count During(TestApp& app, F&& play) {
  // What the scene's first load left to be made over its first frames.
  app.app().ui().FinishPreparing();
  auto& meter = app.engine().CreateObject("SequenceMeter").AddComponent<SequenceMeter>();
  meter.Mark();  // the first start grows what later ones reuse
  app.Frames(1);
  Count c;
  const long long m0 = bench::AllocationsOnThisThread();
  const uint32_t first = meter.Mark();
  c.per_sequence = bench::AllocationsOnThisThread() - m0;
  const long long a0 = bench::AllocationsOnThisThread();
  play();
  c.allocs = bench::AllocationsOnThisThread() - a0;
  c.sequences = static_cast<long long>(meter.Mark() - first) - 1;
  return c;
}

}  // namespace vellora::play_allocs
