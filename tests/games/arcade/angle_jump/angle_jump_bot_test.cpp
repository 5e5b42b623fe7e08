// Bots play Angle Jump end to end: one taps when the ball is aimed at a
// planet that is safe to land on, a lazy one taps on a steady beat wherever
// the ball points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "games/arcade/angle_jump/angle_jump.h"
#include "games/game_test.h"

namespace {
using vellora::AG_Ball;
using vellora::AG_Control;
using vellora::AG_Planet;
using vellora::AGState;
using vellora::TestApp;

// The first planet the launch line meets, or nullptr.
const AG_Planet* Aimed(const AG_Control& c, float margin) {
  const ve::Transform& bt = c._TheBall->transform();
  const ve::Vec3 p = bt.position();
  const float a = bt.rotationZ() * 3.14159265f / 180.0f;
  // At rotation 0 the ball launches straight up, and positive angles turn it left: 90 degrees
  // gives (-1, 0).
  const ve::Vec2 d{-std::sin(a), std::cos(a)};
  const ve::GameObject* home = c._TheBall->parent();
  const AG_Planet* best = nullptr;
  float best_t = 1e9f;
  for (ve::GameObject* pl : c._Spawnner->_AllPlanet) {
    // The planet holding the ball is skipped, as a launch leaves it rather than lands on it.
    if (pl == home || !pl->activeInHierarchy()) continue;
    const ve::Vec3 q = pl->transform().position();
    // A margin below 1 shrinks the target, so grazing lines don't count: scale 0.5 at margin 0.8
    // gives radius 0.4.
    const float r = pl->transform().localScale.x * margin;
    // Since d has unit length, t is the distance along the line to the point closest to the
    // planet's centre; zero or less means it isn't ahead.
    const float t = (q.x - p.x) * d.x + (q.y - p.y) * d.y;
    if (t <= 0) continue;
    const float cx = p.x + d.x * t - q.x, cy = p.y + d.y * t - q.y;
    if (cx * cx + cy * cy < r * r && t < best_t) {
      best_t = t;
      best = pl->GetComponent<AG_Planet>();
    }
  }
  return best;
}

enum class Policy { Honest, Beat };

int Play(Policy policy, double seconds, uint64_t seed) {
  TestApp app(vellora::NoPixels(seed));
  auto* c = vellora::OpenGame<AG_Control>(app, "GM4", 0);
  vellora::WaitForTheCard(app, *c);
  auto* ball = c->_TheBall->GetComponent<AG_Ball>();
  vellora::PlayBot(app, seconds, [c] { return c->currentState != AGState::Over; }, [&](int f) -> std::optional<ve::Vec2> {
    bool tap = false;
    if (ball->canJump) {
      if (policy == Policy::Beat) {
        // Beats that fall while the ball can't jump are skipped, not saved up.
        tap = f % 96 == 0;
      } else {
        // The first launch needs no aim. After that the nearest planet on the line decides, so a
        // deadly one in front of a safe one holds the tap back.
        const AG_Planet* pl = c->currentState == AGState::Ready ? nullptr : Aimed(*c, 0.8f);
        tap = c->currentState == AGState::Ready || (pl && !pl->deadZone);
      }
    }
    if (!tap) return std::nullopt;
    return ve::Vec2{360, 900};
  });
  return c->theScore;
}

TEST(AngleJumpBots, TappingWhenAimedScoresAndTappingOnABeatDoesNot) {
  int honest = 0, beat = 0;
  for (uint64_t seed : {8u, 9u, 10u}) {
    const int h = Play(Policy::Honest, 60, seed);
    const int b = Play(Policy::Beat, 60, seed);
    std::printf("angle_jump seed=%llu honest=%d beat=%d\n", static_cast<unsigned long long>(seed), h, b);
    honest += h;
    beat += b;
  }
  // Scores count planets, so this asks for an average above ten a round over the three seeds.
  EXPECT_GT(honest, 3 * 10);
  EXPECT_LT(beat * 3, honest);
}

}  // namespace
