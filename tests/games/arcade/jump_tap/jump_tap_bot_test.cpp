// Bots play Jump Tap end to end: one taps when it has dropped to the height
// it wants, on the side of the next gap; a lazy one taps once and stops, and
// a spammer taps one side every few frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "games/game_test.h"

namespace {
using vellora::JTControl;
using vellora::JTGroup;
using vellora::JTState;
using vellora::TestApp;

enum class Policy { Honest, TapOnce, SpamRight };

struct Outcome {
  int height = 0;
  bool over = false;
};

// 0: no tap this frame; otherwise the side to tap.
int Honest(JTControl& c) {
  const ve::Vec3 p = c._TheChibi->transform().position();
  const ve::Vec2 v = c._TheChibi->GetComponent<ve::Rigidbody2D>()->velocity();
  // The lowest bar still above the character's feet.
  const JTGroup* next = nullptr;
  for (ve::GameObject* g : c._Spawnner->_Pool) {
    const float gy = g->transform().position().y;
    if (gy > p.y - 0.4f && (!next || gy < next->transform().position().y)) next = g->GetComponent<JTGroup>();
  }
  float target = 0;
  if (next) {
    target = next->transform().position().x;
    // The little block below the gap: go round it first.
    const ve::Vec3 b = next->_Bottom->transform().position();
    if (p.y < b.y + 0.5f && std::fabs(target - b.x) < 0.8f) target = b.x + (target >= b.x ? 0.8f : -0.8f);
    // Right under the bar and not lined up with the gap: wait.
    if (p.y > next->transform().position().y - 1.6f && std::fabs(p.x - target) > 0.35f && v.y < -0.5f) {
      if (p.y > next->transform().position().y - 0.9f) return 0;
    }
  }
  if (v.y > -0.5f) return 0;  // still rising
  return p.x < target ? 1 : -1;
}

Outcome Play(Policy policy, double seconds, uint64_t seed) {
  TestApp app(vellora::NoPixels(seed));
  auto* c = vellora::OpenGame<JTControl>(app, "GM2", 0);
  vellora::WaitForTheCard(app, *c);
  app.TapAt({500, 900});
  vellora::PlayBot(app, seconds, [c] { return c->currentState == JTState::Playing; },
                   [&](int f) -> std::optional<ve::Vec2> {
                     int side = 0;
                     if (policy == Policy::Honest) side = Honest(*c);
                     else if (policy == Policy::SpamRight && f % 12 == 0) side = 1;
                     if (side == 0) return std::nullopt;
                     return ve::Vec2{side > 0 ? 620.0f : 100.0f, 900};
                   });
  app.Advance(1.0);
  return {c->theScore, c->currentState == JTState::Over};
}

TEST(JumpTapBots, TappingAtTheRightHeightClimbsAndLazyTappingDoesNot) {
  int honest = 0, lazy = 0, spam = 0;
  for (uint64_t seed : {3u, 4u, 5u}) {
    const Outcome h = Play(Policy::Honest, 60, seed);
    const Outcome l = Play(Policy::TapOnce, 10, seed);
    const Outcome s = Play(Policy::SpamRight, 30, seed);
    std::printf("jump_tap seed=%llu honest=%d%s once=%d spam=%d\n", static_cast<unsigned long long>(seed), h.height,
                h.over ? "" : "(alive)", l.height, s.height);
    honest += std::max(0, h.height);
    lazy += std::max(0, l.height);
    spam += std::max(0, s.height);
  }
  EXPECT_GE(honest, 3 * 8);
  EXPECT_LE(lazy, 3);
  EXPECT_LE(spam, 3 * 8);
}

}  // namespace
