// Bots play Razi zivu dad oraru end to end: one tilts toward the next block
// the way a player would, a lazy one holds a side forever. Out of the box
// every block touched scores, so lazy play scores a little but always far
// less than playing; with smooth controls (only landings score) it scores
// almost nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "games/arcade/razi/razi.h"
#include "games/game_test.h"

namespace {
using vellora::DownControl;
using vellora::DownState;
using vellora::TestApp;

struct Outcome {
  int score = 0;
  bool over = false;
};

// hold: -1 left half, +1 right half, 0 lifted. The policy sees the control.
template <class Policy>
Outcome Play(double seconds, double frame_sec, Policy policy, uint64_t seed, bool smooth) {
  TestApp::Options o = vellora::NoPixels(seed);
  o.frame_sec = frame_sec;
  TestApp app(o);
  vellora::SetChoice(app.store(), vellora::Choice::SmoothControls, smooth);
  auto* ctrl = vellora::OpenGame<DownControl>(app, "GM0", 0);
  vellora::WaitForTheCard(app, *ctrl);
  app.Advance(0.6);  // the ball settles on the first block
  int held = 0;
  const int frames = static_cast<int>(seconds / frame_sec);
  // A player looks and decides about ten times a second, not every frame.
  const int decide_every = std::max(1, static_cast<int>(0.1 / frame_sec + 0.5));
  int want = 0;
  for (int f = 0; f < frames && ctrl->currentState != DownState::Over; ++f) {
    if (f % decide_every == 0) want = policy(*ctrl);
    if (want != held) {
      if (held != 0) app.PointerUp({held < 0 ? 100.0f : 620.0f, 900});
      if (want != 0) app.PointerDown({want < 0 ? 100.0f : 620.0f, 900});
      held = want;
    }
    app.Frames(1);
  }
  return {ctrl->theScore, ctrl->currentState == DownState::Over};
}

// Tilts toward the next block below and levels out above it.
int TowardNextBlock(DownControl& c) {
  const ve::Vec3 ball = c._TheCharacter->transform().position();
  const ve::GameObject* next = nullptr;
  for (ve::GameObject* b : c._BlockPool) {
    const ve::Vec3 p = b->transform().position();
    if (p.y < ball.y - 0.7f && (!next || p.y > next->transform().position().y)) next = b;
  }
  if (!next) return 0;
  const float dx = next->transform().position().x - ball.x;
  const float vx = c._TheCharacter->GetComponent<ve::Rigidbody2D>()->velocity().x;
  // Toward the block, easing off as the ball picks up speed its way.
  const float desired = -std::fmax(-20.0f, std::fmin(20.0f, 14 * dx - 9 * vx));
  const float tol = 4.0f;
  if (c._TheAngle < desired - tol) return -1;  // counter-clockwise: the left end drops
  if (c._TheAngle > desired + tol) return 1;
  return 0;
}

TEST(RaziBots, AnHonestPlayerScoresAndHoldingForeverDoesNot) {
  for (bool smooth : {false, true})
    for (double fs : {1.0 / 120, 1.0 / 60}) {
      int honest_total = 0, lazy_total = 0, upright_total = 0;
      for (uint64_t seed : {11u, 22u, 33u}) {
        const Outcome h = Play(40, fs, TowardNextBlock, seed, smooth);
        const Outcome l = Play(40, fs, [](DownControl&) { return 1; }, seed, smooth);
        // Stands the blocks on end and lets the ball drop down the shaft.
        const Outcome v = Play(40, fs, [](DownControl& c) { return c._TheAngle > -90 ? 1 : 0; }, seed, smooth);
        std::printf("razi smooth=%d fps=%.0f seed=%llu honest=%d%s lazy=%d%s upright=%d%s\n", smooth, 1 / fs,
                    static_cast<unsigned long long>(seed), h.score, h.over ? "" : "(alive)", l.score,
                    l.over ? "" : "(alive)", v.score, v.over ? "" : "(alive)");
        honest_total += h.score;
        lazy_total += l.score;
        upright_total += v.score;
      }
      SCOPED_TRACE(std::string(smooth ? "smooth" : "default") + " fps " + std::to_string(1 / fs));
      EXPECT_GE(honest_total, 3 * 15);
      EXPECT_LE(lazy_total, 3 * 3);
      EXPECT_LT(upright_total * 2, honest_total);
      if (smooth) {
        EXPECT_LE(upright_total, 3 * 2);
      }
    }
}

// Tilting part of the way, either way, and waiting is no way to score either.
TEST(RaziBots, TiltingAndWaitingScoresAlmostNothing) {
  for (bool smooth : {false, true})
    for (double fs : {1.0 / 120, 1.0 / 60}) {
      const int honest = [&] {
        int t = 0;
        for (uint64_t seed : {11u, 22u, 33u}) t += Play(40, fs, TowardNextBlock, seed, smooth).score;
        return t;
      }();
      for (float target : {-45.0f, -70.0f, 60.0f, 90.0f}) {
        int total = 0;
        for (uint64_t seed : {11u, 22u, 33u}) {
          const Outcome o = Play(40, fs,
                                 [target](DownControl& c) {
                                   if (target < 0) return c._TheAngle > target ? 1 : 0;
                                   return c._TheAngle < target ? -1 : 0;
                                 },
                                 seed, smooth);
          std::printf("razi smooth=%d fps=%.0f tilt=%.0f seed=%llu score=%d%s\n", smooth, 1 / fs, target,
                      static_cast<unsigned long long>(seed), o.score, o.over ? "" : "(alive)");
          total += o.score;
        }
        SCOPED_TRACE(std::string(smooth ? "smooth" : "default") + " fps " + std::to_string(1 / fs) + " tilt " +
                     std::to_string(target));
        if (smooth) {
          EXPECT_LE(total, 3 * 3);
        } else {
          EXPECT_LT(total * 3, honest * 2) << "honest " << honest;  // well below playing
        }
      }
    }
}

}  // namespace
