/*
 * Tests the tween system and its easing and shake functions by stepping an engine through frames
 * of fixed length, with no real waiting. Each fixture test starts tweens on an engine object,
 * advances simulated time with Run, then compares the transform, a captured value or a callback
 * flag with the expected result. Tweens advance inside the engine's Frame, so the pool has to be
 * attached to the engine before any time passes. The plain Easing and Shake tests call the pure
 * functions directly and need no engine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"

namespace ve {
namespace {

constexpr double kDt = 1.0 / 120;

struct TweenFixture : ::testing::Test {
  Engine e;
  // Declared after the engine, so it is destroyed first, while the engine it was attached to still
  // exists.
  Tweens tweens{64};
  void SetUp() override {
    e.log().SetQuiet(true);
    tweens.Attach(e);
  }
  // Turns seconds into whole frames: 0.25 gives 30 and 0.5 gives 60. Rounding matters because a
  // quotient that lands just under a whole number would lose a frame if it were truncated.
  void Run(double sec) {
    const int n = static_cast<int>(std::lround(sec / kDt));
    for (int i = 0; i < n; ++i) e.Frame(kDt);
  }
};

TEST(Easing, EndsArePinnedAndCurvesComeFromTweeny) {
  for (int i = 0; i < static_cast<int>(Ease::kCount); ++i) {
    const Ease ease = static_cast<Ease>(i);
    // The ends are compared exactly, since tweens must land on their target without a rounding
    // residue. Times outside 0 to 1 clamp to the nearer end.
    EXPECT_EQ(Evaluate(ease, 0.0f), 0.0f) << EaseName(ease);
    EXPECT_EQ(Evaluate(ease, 1.0f), 1.0f) << EaseName(ease);
    EXPECT_EQ(Evaluate(ease, -3.0f), 0.0f) << EaseName(ease);
    EXPECT_EQ(Evaluate(ease, 7.0f), 1.0f) << EaseName(ease);
  }
  // Expected values come from the closed formulas: InOutQuad at 0.25 is 2 * 0.25 * 0.25 = 0.125,
  // and OutCirc at 0.5 is the root of 1 - 0.25.
  struct Case { Ease ease; float t, want; };
  const Case cases[] = {
      {Ease::Linear, 0.25f, 0.25f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::InQuint, 0.5f, 0.03125f},
      {Ease::InSine, 0.5f, 1.0f - std::cos(kPi / 4)},
      {Ease::OutSine, 0.5f, std::sin(kPi / 4)},
      {Ease::InExpo, 0.5f, std::pow(2.0f, -5.0f)},
      {Ease::OutCirc, 0.5f, std::sqrt(0.75f)},
      {Ease::OutBounce, 0.5f, 0.765625f},
  };
  for (const auto& c : cases) EXPECT_NEAR(Evaluate(c.ease, c.t), c.want, 1e-4f) << EaseName(c.ease);
  // Back dips below zero before it rises; out-back overshoots one.
  EXPECT_LT(Evaluate(Ease::InBack, 0.2f), 0.0f);
  EXPECT_GT(Evaluate(Ease::OutBack, 0.8f), 1.0f);
  EXPECT_EQ(kDefaultEase, Ease::OutQuad);
}

TEST_F(TweenFixture, MoveReachesEndAndFollowsEaseOnTheWay) {
  GameObject& o = e.CreateObject("Box");
  o.transform().localPosition = {0, 0, 0};
  bool done = false;
  tweens.Move(o, {100, -50, 0}, 1.0f).SetEase(Ease::Linear).OnComplete([&] { done = true; });
  Run(0.5);
  EXPECT_NEAR(o.transform().position().x, 50.0f, 0.01f);
  EXPECT_NEAR(o.transform().position().y, -25.0f, 0.01f);
  EXPECT_FALSE(done);
  // Runs 0.1 s past the end, so completion does not hang on how 120 small steps add up.
  Run(0.6);
  EXPECT_EQ(o.transform().position(), (Vec3{100, -50, 0}));
  EXPECT_TRUE(done);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenFixture, EaseShapesTheValueAtChosenTimes) {
  GameObject& o = e.CreateObject("Box");
  float in = 0, out = 0;
  tweens.Value(o, 0.0f, 200.0f, 1.0f, [&](float v) { in = v; }).SetEase(Ease::InCubic);
  tweens.Value(o, 0.0f, 200.0f, 1.0f, [&](float v) { out = v; });  // default out-quad
  Run(0.5);
  // Halfway, in-cubic gives 0.125 * 200 = 25 and out-quad gives 0.75 * 200 = 150.
  EXPECT_NEAR(in, 25.0f, 0.05f);
  EXPECT_NEAR(out, 150.0f, 0.05f);
}

TEST_F(TweenFixture, DelayHoldsTheStartAndCapturesItLate) {
  GameObject& o = e.CreateObject("Box");
  tweens.LocalMove(o, {10, 0, 0}, 0.5f).SetDelay(0.5f).SetEase(Ease::Linear);
  Run(0.25);
  o.transform().localPosition.x = 4;  // moved by someone else before the tween begins
  Run(0.25);
  EXPECT_NEAR(o.transform().localPosition.x, 4.0f, 0.01f);
  // The start is read when the delay ends, so the tween runs from 4 to 10 and is at 4 + 6 / 2 = 7
  // halfway. A start captured at creation would give 5.
  Run(0.25);
  EXPECT_NEAR(o.transform().localPosition.x, 7.0f, 0.01f);
  Run(0.5);
  EXPECT_EQ(o.transform().localPosition.x, 10.0f);
}

TEST_F(TweenFixture, TweenDiesWithItsTargetWithoutCompleting) {
  GameObject& o = e.CreateObject("Box");
  int completes = 0;
  tweens.Scale(o, 3.0f, 1.0f).OnComplete([&] { ++completes; });
  Run(0.2);
  e.Destroy(o);
  Run(2.0);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenFixture, KillTweensOfStopsOnlyThatTarget) {
  GameObject& a = e.CreateObject("A");
  GameObject& b = e.CreateObject("B");
  tweens.Rotate(a, 90, 1.0f);
  tweens.Scale(a, 2.0f, 1.0f);
  Tween tb = tweens.Rotate(b, 90, 1.0f).SetEase(Ease::Linear);
  Run(0.5);
  const float frozen = a.transform().localEulerAngles.z;
  // The count covers both the rotation and the scale of this target.
  EXPECT_EQ(tweens.KillTweensOf(a), 2);
  EXPECT_TRUE(tb.IsActive());
  Run(1.0);
  EXPECT_EQ(a.transform().localEulerAngles.z, frozen);
  EXPECT_EQ(b.transform().localEulerAngles.z, 90.0f);
  // Killing with complete jumps to the end and runs the callback.
  bool done = false;
  tweens.Rotate(a, 180, 5.0f).OnComplete([&] { done = true; });
  // No frame runs between the start and the kill, so the end value and the callback must both come
  // from this call.
  tweens.KillTweensOf(a, true);
  EXPECT_EQ(a.transform().localEulerAngles.z, 180.0f);
  EXPECT_TRUE(done);
}

TEST_F(TweenFixture, YoyoLoopsEndBackAtTheStart) {
  GameObject& o = e.CreateObject("Box");
  tweens.LocalMove(o, {10, 0, 0}, 0.5f).SetLoops(2, LoopType::Yoyo).SetEase(Ease::Linear);
  // The first loop ends at 0.5 s with x at 10; a further 0.25 s is half of the way back, hence 5.
  Run(0.75);
  EXPECT_NEAR(o.transform().localPosition.x, 5.0f, 0.01f);
  Run(0.5);
  EXPECT_EQ(o.transform().localPosition.x, 0.0f);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenFixture, ShakeMovesThenReturnsExactlyToTheStart) {
  // A fixed seed makes the shake the same on each run.
  e.random().Seed(7);
  GameObject& o = e.CreateObject("Box");
  o.transform().localPosition = {3.5f, -2.25f, 1};
  tweens.ShakePosition(o, 0.5f, {20, 20}, 12, 90, false, true);
  float max_off = 0;
  // 60 frames make up exactly the 0.5 s of the shake, so the last one must already have put the
  // object back.
  for (int i = 0; i < 60; ++i) {
    e.Frame(kDt);
    const Vec3 p = o.transform().position();
    max_off = std::max(max_off, std::hypot(p.x - 3.5f, p.y + 2.25f));
    // Each axis may move by up to 20, so the farthest point is the diagonal, about 28.3.
    EXPECT_LE(std::hypot(p.x - 3.5f, p.y + 2.25f), 20.0f * std::sqrt(2.0f) + 1e-3f);
  }
  EXPECT_GT(max_off, 5.0f);
  EXPECT_EQ(o.transform().position(), (Vec3{3.5f, -2.25f, 1}));
}

TEST(Shake, SnappingGivesWholeUnitsAndEndsAreZero) {
  ShakeParams p;
  p.strength = {9, 9};
  p.snapping = true;
  p.seed = 42;
  for (float t = 0.05f; t < 1.0f; t += 0.05f) {
    const Vec2 off = ShakeOffset(p, 1.0f, t);
    EXPECT_EQ(off.x, std::round(off.x));
    EXPECT_EQ(off.y, std::round(off.y));
  }
  EXPECT_EQ(ShakeOffset(p, 1.0f, 0.0f), (Vec2{0, 0}));
  EXPECT_EQ(ShakeOffset(p, 1.0f, 1.0f), (Vec2{0, 0}));
}

TEST_F(TweenFixture, CallbacksMayStartAndKillTweensSafely) {
  GameObject& o = e.CreateObject("Box");
  int chain = 0;
  // Captures itself by reference, so it must outlive every tween that holds it. The first call
  // starts a move to x = 10, the second to x = 20, and the third starts nothing.
  std::function<void()> next = [&] {
    if (++chain < 3) tweens.LocalMove(o, {chain * 10.0f, 0, 0}, 0.1f).OnComplete(next);
  };
  tweens.LocalMove(o, {0, 5, 0}, 0.1f).OnComplete(next);
  // Ends at 0.05 s, halfway through the move, and so kills a tween of the same target from inside
  // a completion callback.
  tweens.Scale(o, 2.0f, 0.05f).OnComplete([&] { tweens.KillTweensOf(o); });
  Run(0.5);
  // The scale's callback killed the first move; nothing chained after it.
  EXPECT_EQ(chain, 0);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
  tweens.LocalMove(o, {0, 5, 0}, 0.1f).OnComplete(next);
  Run(1.0);
  EXPECT_EQ(chain, 3);
  EXPECT_EQ(o.transform().localPosition.x, 20.0f);
}

TEST_F(TweenFixture, FullPoolAppliesTheEndAtOnceAndCompletes) {
  GameObject& o = e.CreateObject("Box");
  // Ten-second tweens with empty setters occupy every slot, and none can finish before the next
  // call.
  for (size_t i = 0; i < tweens.capacity(); ++i) tweens.Value(o, 0.0f, 1.0f, 10.0f, [](float) {});
  bool done = false;
  // The callback is attached after LocalMove has returned and no frame follows, so it has to run
  // at once even though the tween is already over.
  Tween t = tweens.LocalMove(o, {7, 7, 0}, 1.0f).OnComplete([&] { done = true; });
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(o.transform().localPosition, (Vec3{7, 7, 0}));
  EXPECT_TRUE(done);
}

TEST_F(TweenFixture, TimeScaleZeroPausesUnlessUnscaled) {
  GameObject& o = e.CreateObject("Box");
  float scaled = 0, unscaled = 0;
  tweens.Value(o, 0.0f, 1.0f, 1.0f, [&](float v) { scaled = v; });
  tweens.Value(o, 0.0f, 1.0f, 1.0f, [&](float v) { unscaled = v; }).SetUnscaled();
  // Set before the first frame, so the scaled tween never gains any time while the unscaled one
  // gets the full 2 s, twice its duration.
  e.time().SetTimeScale(0);
  Run(2.0);
  EXPECT_EQ(scaled, 0.0f);
  EXPECT_EQ(unscaled, 1.0f);
}

}  // namespace
}  // namespace ve
