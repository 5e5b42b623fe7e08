// The save helpers against kills: a process saving through UpdateSaveInt and
// UpdateSaveString is killed at random moments; every value a helper had
// returned from is there afterwards and the store opens clean. The long form
// (1,000 kills) is build/bench/bench_save_kills.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/kill_loop.h"

namespace {

TEST(SaveHelpers, AKillNeverLosesAValueAHelperReturnedFrom) {
  char tmpl[] = "/tmp/ve_save_kill_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The frame-long bound on the wait is the benchmark's to measure; here the
  // wait is long enough that only the order of things decides.
  const killloop::Result r = killloop::Run(dir + "/saved.db", 50, 7, std::chrono::seconds(5));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.kills, 50);
  EXPECT_GT(r.saved, 50) << "the child saved between kills";
  EXPECT_EQ(r.values_lost, 0) << r.runs_with_loss << " kills lost values, at most " << r.worst << " at once";
  EXPECT_EQ(r.failed_opens, 0);
}

}  // namespace
