// The browser build has no threads: the work runs at once, inside Post.
#include "engine/platform/background.h"

namespace ve {

bool Post(const BackgroundJobPtr& job) {
  if (!job || !job->IsDone()) return false;
  job->done_.store(false, std::memory_order_relaxed);
  job->Run();
  return true;
}

}  // namespace ve
