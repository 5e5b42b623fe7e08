// Bots play Hearty end to end through the screen: one taps the hearts the
// sample shows at a player's pace, a lazy one never taps, and a spammer taps
// every spot in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "games/arcade/hearty/hearty.h"
#include "games/game_test.h"

namespace {
using vellora::HeartControl;
using vellora::HeartState;
using vellora::TestApp;

enum class Policy { Honest, Never, SpamAll };

int Play(Policy policy, uint64_t seed, bool* ended) {
  TestApp app(vellora::NoPixels(seed));
  auto* c = vellora::OpenGame<HeartControl>(app, "GM1", 0);
  app.Advance(0.5);
  int seen_round = -1, spam = 0;
  for (int step = 0; step < 400 && c->currentState != HeartState::Over; ++step) {
    if (policy == Policy::Never) {
      app.Advance(0.25);
    } else if (policy == Policy::SpamAll) {
      if (auto at = app.ScreenCenter("Spot" + std::to_string(spam++ % 9))) app.TapAt(*at);
      app.Advance(0.1);
    } else {
      if (c->roundCount == seen_round) {
        app.Frames(1);
        continue;
      }
      seen_round = c->roundCount;
      app.Advance(0.45);  // a look at the sample
      for (size_t i = 0; i < c->_ChosenHeart.size() && c->roundCount == seen_round; ++i) {
        if (!c->_ChosenHeart[i]) continue;
        if (auto at = app.ScreenCenter("Spot" + std::to_string(i))) app.TapAt(*at);
        app.Advance(0.3);
      }
    }
  }
  app.Advance(1.0);
  *ended = c->currentState == HeartState::Over;
  return c->theScore;
}

TEST(HeartyBots, TappingTheHeartsScoresAndSpammingDoesNotPay) {
  for (uint64_t seed : {1u, 2u}) {
    bool h_end = false, n_end = false, s_end = false;
    const int h = Play(Policy::Honest, seed, &h_end);
    const int n = Play(Policy::Never, seed, &n_end);
    const int s = Play(Policy::SpamAll, seed, &s_end);
    std::printf("hearty seed=%llu honest=%d never=%d spam=%d\n", static_cast<unsigned long long>(seed), h, n, s);
    EXPECT_TRUE(h_end);
    EXPECT_GE(h, 15);
    EXPECT_LE(h, 60);
    EXPECT_EQ(n, 0);
    // Integer division rounds the limit down: an honest 15 allows the spammer at most 7.
    EXPECT_LE(s, h / 2);
  }
}

}  // namespace
