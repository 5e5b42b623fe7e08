// Work handed to the background thread: it runs off the caller's thread, in
// order, and a job is posted again only once its last run is done.
#include "engine/platform/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

bool WaitDone(const ve::BackgroundJob& job) {
  for (int i = 0; i < 20000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return job.IsDone();
}

TEST(Background, JobsRunOffTheCallerInOrderAndRepostOnlyWhenDone) {
  std::atomic<bool> release{false};
  std::vector<int> order;  // written by the background thread only
  std::thread::id ran_on;
  auto slow = std::make_shared<ve::BackgroundJob>([&] {
    ran_on = std::this_thread::get_id();
    while (!release.load()) std::this_thread::yield();
    order.push_back(1);
  });
  auto next = std::make_shared<ve::BackgroundJob>([&] { order.push_back(2); });
  EXPECT_TRUE(slow->IsDone());  // never posted: nothing to wait for
  ASSERT_TRUE(ve::Post(slow));
  ASSERT_TRUE(ve::Post(next));
  EXPECT_FALSE(slow->IsDone());
  EXPECT_FALSE(ve::Post(slow)) << "still running: not queued twice";
  release = true;
  ASSERT_TRUE(WaitDone(*slow));
  ASSERT_TRUE(WaitDone(*next));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Done, so it runs again; the job outlives the caller's own reference.
  ASSERT_TRUE(ve::Post(next));
  auto keep = next;
  next.reset();
  ASSERT_TRUE(WaitDone(*keep));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

}  // namespace
