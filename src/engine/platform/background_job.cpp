/*
 * Runs the work before the release store, publishing its results to IsDone.
 */
#include "engine/platform/background.h"

namespace ve {

void BackgroundJob::Run() {
  if (work_) work_();
  done_.store(true, std::memory_order_release);
}

}  // namespace ve
