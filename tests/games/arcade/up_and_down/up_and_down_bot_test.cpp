// Bots play Up and Down end to end: one crosses when the lane is clear and
// turns for the other coin, a lazy one never taps after the start, and one
// takes the first coin and then parks at the end of the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "games/arcade/up_and_down/up_and_down.h"
#include "games/game_test.h"

namespace {
using vellora::TestApp;
using vellora::UDControl;
using vellora::UDEnm;
using vellora::UDState;

struct Outcome {
  int score = 0;
  bool over = false;
};

// Would the character, going this way, meet a monster within `ahead` seconds?
bool Danger(UDControl& c, bool up, float ahead) {
  const float y0 = c._Character->transform().position().y;
  std::vector<UDEnm*> all = c._Spawnner->mtPool;
  if (c._Sweeper) all.push_back(c._Sweeper);
  for (UDEnm* m : all) {
    if (!m->gameObject().activeSelf() || !m->movingE) continue;
    const ve::Vec3 p = m->transform().position();
    const float v = m->toLeft ? -m->mSpeed : m->mSpeed;
    for (float t = 0; t <= ahead; t += 0.02f) {
      float y = y0 + (up ? 6 : -6) * t;
      y = std::fmin(std::fmax(y, c.bottomLimit), c.topLimit);
      if (std::fabs(y - p.y) < 0.68f && std::fabs(p.x + v * t) < 0.75f) return true;
    }
  }
  return false;
}

enum class Policy { Honest, NeverTap, ParkAfterFirstCoin };

Outcome Play(Policy policy, double seconds, uint64_t seed) {
  TestApp app(vellora::NoPixels(seed));
  auto* c = vellora::OpenGame<UDControl>(app, "GM3");
  app.TapAt({360, 1100});
  int last_score = 0;
  vellora::PlayBot(app, seconds, [c] { return c->currentState != UDState::Over; }, [&](int) -> std::optional<ve::Vec2> {
    bool tap = false;
    if (policy == Policy::ParkAfterFirstCoin) {
      tap = c->theScore == 0 && Danger(*c, c->goingUp, 0.3f) && !Danger(*c, !c->goingUp, 0.3f);
    } else if (policy == Policy::Honest) {
      const float y = c->_Character->transform().position().y;
      const bool at_end = (c->goingUp && y >= c->topLimit) || (!c->goingUp && y <= c->bottomLimit);
      if (c->theScore != last_score || at_end) tap = true;  // off to the other coin
      else if (Danger(*c, c->goingUp, 0.3f) && !Danger(*c, !c->goingUp, 0.3f)) tap = true;
      if (tap && !at_end && c->theScore == last_score && Danger(*c, !c->goingUp, 0.3f)) tap = false;
      last_score = c->theScore;
    }
    if (!tap) return std::nullopt;
    return ve::Vec2{360, 1100};
  });
  return {c->theScore, c->currentState == UDState::Over};
}

TEST(UpAndDownBots, CrossingWhenClearScoresAndParkingDoesNot) {
  int honest = 0, lazy = 0, park = 0;
  bool lazy_alive = false, park_alive = false;
  for (uint64_t seed : {5u, 6u, 7u}) {
    const Outcome h = Play(Policy::Honest, 60, seed);
    const Outcome n = Play(Policy::NeverTap, 60, seed);
    const Outcome p = Play(Policy::ParkAfterFirstCoin, 60, seed);
    std::printf("up_and_down seed=%llu honest=%d%s never=%d%s park=%d%s\n", static_cast<unsigned long long>(seed),
                h.score, h.over ? "" : "(alive)", n.score, n.over ? "" : "(alive)", p.score, p.over ? "" : "(alive)");
    honest += h.score;
    lazy += n.score;
    park += p.score;
    lazy_alive |= !n.over;
    park_alive |= !p.over;
  }
  EXPECT_GE(honest, 3 * 8);
  EXPECT_LE(lazy + park, 6);
  // Neither waits out the minute somewhere safe.
  EXPECT_FALSE(lazy_alive);
  EXPECT_FALSE(park_alive);
}

}  // namespace
