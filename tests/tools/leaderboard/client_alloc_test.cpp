// The game's leaderboard client may send (and retry while offline) in the
// middle of a round: once warm, neither allocates on the game thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/headless/test_app.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/store/store.h"

long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {

TEST(LeaderboardClient, SendingAndRetryingAllocateNothingOnceWarm) {
  if (ThreadMallocs() < 0) GTEST_SKIP() << "mallocs are not counted under the sanitizers";
  vellora::LocalLeaderboardServer server(false, {"--rate-player", "0"});  // chosen, not started yet
  ve::Log quiet;
  quiet.SetQuiet(true);
  ve::Store store(&quiet);
  ASSERT_TRUE(store.Open(server.dataDir() + "/saved.db"));
  ve::Net net({}, &quiet);
  ve::LeaderboardClient client(store, &net, server.url(), &quiet);
  client.Init();
  double now = 0;
  // One attempt, to its answer; then past the longest wait.
  auto attempt = [&] {
    client.Pump(now);
    for (int i = 0; i < 20000 && net.ActiveCount() > 0; ++i) {
      net.Pump();
      usleep(200);
    }
    client.Pump(now);
    now += 2 * ve::LeaderboardClient::kLongestRetrySec;
  };

  client.Queue(3, 20);
  attempt();
  attempt();
  long long before = ThreadMallocs();
  for (int i = 0; i < 5; ++i) attempt();
  EXPECT_EQ(ThreadMallocs(), before) << "retrying while the service is away";
  EXPECT_EQ(client.pending(), 1u);

  ASSERT_TRUE(server.Start());
  for (int i = 0; i < 4 && client.acknowledged() == 0; ++i) attempt();  // hello, then the report
  ASSERT_EQ(client.acknowledged(), 1);
  int score = 20;
  for (int warm = 0; warm < 3; ++warm) {
    client.Queue(3, ++score);
    attempt();
  }
  before = ThreadMallocs();
  for (int i = 0; i < 5; ++i) {
    client.Queue(3, ++score);
    attempt();
  }
  EXPECT_EQ(ThreadMallocs(), before) << "reports taken by the service";
  EXPECT_EQ(client.acknowledged(), 9);
}

}  // namespace
