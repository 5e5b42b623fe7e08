// Razi zivu dad oraru through the headless runner: preparation, contact
// counting, the loss line, turning by half of the screen, recycling, the
// plus pieces, game over and replay.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/physics/physics.h"
#include "engine/store/store.h"
#include "engine/render/sprite.h"
#include "games/arcade/razi/razi.h"
#include "games/game_test.h"

namespace {
using vellora::DownBlockTrigger;
using vellora::DownControl;
using vellora::DownState;
using vellora::TestApp;

class Razi : public vellora::GameTest<DownControl> {
 protected:
  Razi() : GameTest("GM0", TestApp::Options::WithoutPixels(), 0) {}
  // Until the preparation has run.
  void Ready() {
    vellora::WaitForTheCard(app, *ctrl, 10);
    ASSERT_EQ(ctrl->currentState, DownState::Ready);
  }
  DownBlockTrigger& Trigger(int i) { return *ctrl->_BlockPool[i]->GetComponent<DownBlockTrigger>(); }
  ve::GameObject& Ball() { return *ctrl->_TheCharacter; }
  void PlaceBall(float x, float y) {
    Ball().transform().SetPosition({x, y, 0});
    Ball().GetComponent<ve::Rigidbody2D>()->SetVelocity({0, 0});
  }

};

TEST_F(Razi, PreparationShowsMinusOneUntilTheFirstLanding) {
  EXPECT_EQ(ctrl->currentState, DownState::Loading);
  EXPECT_TRUE(app.Shown("_Loading"));
  // A press while loading does nothing.
  app.PointerDown({100, 640});
  app.PointerUp({100, 640});
  Ready();
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, 0);
  EXPECT_EQ(ctrl->_BlockPool.size(), 20u);
  EXPECT_EQ(app.Text("_ScoreTxt"), "-1");
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("Character"));
  // The zig-zag: middle, a side, middle, ...
  for (int i = 0; i < 20; ++i) {
    const ve::Vec3 p = ctrl->_BlockPool[i]->transform().localPosition;
    EXPECT_NEAR(p.y, 1 - 1.2f * i, 1e-4);
    EXPECT_FLOAT_EQ(std::fabs(p.x), i % 2 == 0 ? 0.0f : 1.8f);
    // No plus piece while the next row is above -15.
    if (1 - 1.2f * (i + 1) > -15) {
      EXPECT_FALSE(Trigger(i).myPlus->activeSelf()) << i;
    }
  }
  app.Advance(1.0);
  EXPECT_EQ(app.Text("_ScoreTxt"), "0");
  EXPECT_TRUE(Trigger(0)._Counted);
  EXPECT_EQ(ctrl->currentState, DownState::Ready);  // resting on block 0
}

TEST_F(Razi, EachPlacementScoresOnce) {
  Ready();
  app.Advance(1.0);
  ASSERT_EQ(ctrl->theScore, 0);
  DownBlockTrigger& b0 = Trigger(0);
  b0.OnCollisionEnter(Ball());
  EXPECT_EQ(ctrl->theScore, 0);  // already counted for this placement
  // Another object sets it counted without a point.
  DownBlockTrigger& b5 = Trigger(5);
  b5.OnCollisionEnter(*ctrl->_BlockPool[6]);
  EXPECT_TRUE(b5._Counted);
  b5.OnCollisionEnter(Ball());
  EXPECT_EQ(ctrl->theScore, 0);
  // Recycling places it anew: it scores again.
  ctrl->PosiThisBlock(*ctrl->_BlockPool[5]);
  EXPECT_FALSE(b5._Counted);
  b5.OnCollisionEnter(Ball());
  EXPECT_EQ(ctrl->theScore, 1);
  EXPECT_EQ(app.Text("_ScoreTxt"), "1");
  // Each point puffs the next smoke of the pool where the ball is.
  EXPECT_EQ(ctrl->smokePool().size(), static_cast<size_t>(DownControl::kSmokePool));
}

// Every touch of the character scores its block once. With smooth controls
// a block counts only when the ball comes down onto it, at whatever tilt,
// not when the ball brushes the side of a block stood on end or knocks it
// from below.
TEST_F(Razi, ABlockCountsOnATouchOrWithSmoothControlsOnALanding) {
  Ready();
  app.Advance(1.0);
  ASSERT_EQ(ctrl->theScore, 0);
  Ball().GetComponent<ve::Rigidbody2D>()->gravityScale = 0;
  struct Case {
    float angle;   // the blocks' tilt, degrees
    float lx, ly;  // the ball's centre in the block's own frame
    bool lands;
  } cases[] = {
      {0, 0, 0.4f, true},        // on top of a level block
      {0, 0.6f, 0.4f, true},     // near its end
      {0, 0, -0.4f, false},      // under it
      {35, 0.3f, 0.4f, true},    // on a tilted one
      {-50, -0.3f, 0.4f, true},  // steeper, the other way
      {-90, 0, 0.4f, false},     // beside a block on end
      {90, 0.3f, -0.4f, false},  // the other face of one on end
      {-75, 0, 0.4f, false},     // too steep to land on
      {-90, -0.9f, 0, false},    // on the top end of one on end
  };
  DownBlockTrigger& b = Trigger(5);
  for (bool smooth : {false, true}) {
    ctrl->smoothControls = smooth;
    int score = ctrl->theScore;
    for (const Case& c : cases) {
      ctrl->_TheAngle = c.angle;
      ctrl->AllBlockRotateToAngle();
      ctrl->PosiThisBlock(*ctrl->_BlockPool[5]);
      const ve::Vec3 p = ctrl->_BlockPool[5]->transform().position();
      const float a = c.angle * 3.14159265f / 180;
      Ball().transform().SetPosition(
          {p.x + c.lx * std::cos(a) - c.ly * std::sin(a), p.y + c.lx * std::sin(a) + c.ly * std::cos(a), 0});
      b.OnCollisionEnter(Ball());
      const bool counts = !smooth || c.lands;
      score += counts ? 1 : 0;
      EXPECT_EQ(ctrl->theScore, score) << smooth << " " << c.angle << " " << c.lx << "," << c.ly;
      EXPECT_EQ(b._Counted, counts);
    }
  }
  // Smooth: a brush first does not spend the block; landing on it afterwards counts.
  const int score = ctrl->theScore;
  ctrl->_TheAngle = -90;
  ctrl->AllBlockRotateToAngle();
  ctrl->PosiThisBlock(*ctrl->_BlockPool[5]);
  const ve::Vec3 p = ctrl->_BlockPool[5]->transform().position();
  Ball().transform().SetPosition({p.x - 0.4f, p.y, 0});
  b.OnCollisionEnter(Ball());
  EXPECT_EQ(ctrl->theScore, score);
  ctrl->_TheAngle = 0;
  ctrl->AllBlockRotateToAngle();
  Ball().transform().SetPosition({p.x, p.y + 0.4f, 0});
  b.OnCollisionEnter(Ball());
  EXPECT_EQ(ctrl->theScore, score + 1);
}

TEST_F(Razi, LostOnlyPastTheEdge) {
  Ready();
  Ball().GetComponent<ve::Rigidbody2D>()->gravityScale = 0;
  for (float x : {3.2f, -3.2f}) {
    PlaceBall(x, 0);
    app.Frames(3);
    EXPECT_EQ(ctrl->currentState, DownState::Ready) << x;
  }
  PlaceBall(3.21f, 0);
  app.Frames(1);
  EXPECT_EQ(ctrl->currentState, DownState::Over);
  // Later frames cannot lose it twice, and presses do nothing.
  app.PointerDown({600, 640});
  const float angle = ctrl->_TheAngle;
  app.Frames(5);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, angle);
  app.PointerUp({600, 640});
  EXPECT_FALSE(ctrl->_FingerHolding);
  app.Advance(0.8);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("Character"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
}

TEST_F(Razi, HalvesOfTheScreenTurnTheBlocks) {
  Ready();
  ASSERT_FALSE(ctrl->smoothControls);  // the plain per-frame step, as the scene sets it
  const float step = ctrl->_RTAngleOnHold;
  EXPECT_FLOAT_EQ(step, 1.25f);
  // The press that starts the game also turns; exactly half is clockwise.
  app.PointerDown({360, 900});
  EXPECT_EQ(ctrl->currentState, DownState::Playing);
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, -step);
  app.Frames(2);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, -3 * step);
  app.PointerUp({360, 900});
  const float a = ctrl->_TheAngle;
  app.Frames(3);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, a);
  app.PointerDown({359, 900});
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, a + step);
  app.PointerUp({359, 900});
  for (auto* b : ctrl->_BlockPool) EXPECT_FLOAT_EQ(b->transform().localEulerAngles.z, ctrl->_TheAngle);
  // Desktop: a held arrow key is a finger on that half.
  const float k = ctrl->_TheAngle;
  app.KeyDown(ve::key::Left);
  app.Frames(1);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, k + 2 * step);
  app.KeyUp(ve::key::Left);  // the release frame still turns, as a lifted finger does
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, k + 3 * step);
  app.KeyDown(ve::key::Right);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, k + 2 * step);
  app.KeyUp(ve::key::Right);
  app.Frames(2);
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, k + step);
}

TEST_F(Razi, PassedBlocksAreRecycledBelow) {
  Ready();
  app.Advance(1.0);
  const size_t objects = app.engine().ObjectCount();
  ve::GameObject* first = ctrl->_BlockPool[0];
  // Drop the ball far down the shaft: the camera follows, the bar takes the blocks above the view.
  Ball().GetComponent<ve::Rigidbody2D>()->gravityScale = 0;
  for (int i = 1; i <= 150; ++i) {
    PlaceBall(3.0f, -0.1f * i);
    app.Frames(1);
  }
  app.Frames(10);
  EXPECT_NEAR(ctrl->_TheCam->transform().position().y, -16.0f, 1e-3);
  EXPECT_LT(first->transform().localPosition.y, -22.0f);
  EXPECT_FALSE(Trigger(0)._Counted);
  EXPECT_LT(ctrl->_NextYForBlock, -23.0f);
  EXPECT_EQ(app.engine().ObjectCount(), objects);
}

TEST_F(Razi, BlocksLeaveOnlyOnceOutOfView) {
  Ready();
  const float half_view = ctrl->_TheCam->GetComponent<ve::Camera>()->orthographicSize;
  Ball().GetComponent<ve::Rigidbody2D>()->gravityScale = 0;
  float y = 0;
  // Steep blocks reach furthest down: even one standing on end must be
  // wholly above the top of the view when the bar takes it.
  for (float angle : {0.0f, 55.0f, 90.0f}) {
    ctrl->_TheAngle = angle;
    ctrl->AllBlockRotateToAngle();
    int recycled = 0;
    for (int i = 0; i < 400; ++i) {
      std::vector<float> before;
      for (auto* b : ctrl->_BlockPool) before.push_back(b->transform().position().y);
      const float cam_before = ctrl->_TheCam->transform().position().y;
      y -= 0.02f;
      PlaceBall(3.0f, y);
      app.Frames(1);
      for (size_t k = 0; k < before.size(); ++k) {
        if (ctrl->_BlockPool[k]->transform().position().y > before[k] - 5) continue;
        ++recycled;
        // Half the sprite's diagonal: the lowest reach of a turned block.
        EXPECT_GT(before[k] - 0.68f, cam_before + half_view) << "angle " << angle << " block " << k;
      }
    }
    EXPECT_GE(recycled, 2) << angle;
  }
}

TEST_F(Razi, PlusPiecesDeepInTheShaft) {
  Ready();
  // From -80 down one block in five carries a plus piece.
  ctrl->_NextYForBlock = -100;
  int shown = 0;
  for (int i = 0; i < 2000; ++i) {
    ve::GameObject& b = *ctrl->_BlockPool[i % 20];
    ctrl->PosiThisBlock(b);
    shown += b.GetComponent<DownBlockTrigger>()->myPlus->activeSelf();
  }
  EXPECT_NEAR(shown / 2000.0, 0.20, 0.03);
  // Touching one: a point, the piece goes, a "+1" rises.
  for (auto* b : ctrl->_BlockPool) b->GetComponent<DownBlockTrigger>()->myPlus->SetActive(false);
  ctrl->_NextYForBlock = -60;
  ve::GameObject& b = *ctrl->_BlockPool[0];
  DownBlockTrigger& t = *b.GetComponent<DownBlockTrigger>();
  for (int i = 0; i < 200 && !t.myPlus->activeSelf(); ++i) {
    ctrl->_NextYForBlock = -60;
    ctrl->PosiThisBlock(b);
  }
  ASSERT_TRUE(t.myPlus->activeSelf());
  const int before = ctrl->theScore;
  auto* piece = t.myPlus->GetComponent<vellora::DownPlusPiece>();
  piece->OnTriggerEnter(*ctrl->_BlockPool[1]);  // not the character: nothing
  EXPECT_TRUE(t.myPlus->activeSelf());
  piece->OnTriggerEnter(Ball());
  EXPECT_EQ(ctrl->theScore, before + 1);
  EXPECT_FALSE(t.myPlus->activeSelf());
  EXPECT_EQ(ctrl->plusTaken, 1);
  EXPECT_TRUE(app.Shown("PlusLabel0"));
}

TEST_F(Razi, ReplayRunsThePreparationOnTheSameObjects) {
  Ready();
  app.Advance(1.0);
  app.PointerDown({700, 640});
  app.Advance(0.3);
  app.PointerUp({700, 640});
  app.Advance(4);
  // Hold on until the ball is lost.
  for (int i = 0; i < 20 && ctrl->currentState != DownState::Over; ++i) {
    PlaceBall(3.5f, Ball().transform().position().y);
    app.Frames(1);
  }
  ASSERT_EQ(ctrl->currentState, DownState::Over);
  app.Advance(0.8);
  ASSERT_TRUE(app.Shown("_Over"));
  const size_t objects = app.engine().ObjectCount();
  std::vector<ve::GameObject*> pool = ctrl->_BlockPool;
  app.Tap("Play again");
  Ready();
  EXPECT_EQ(ctrl->_BlockPool, pool);
  EXPECT_EQ(app.engine().ObjectCount(), objects);
  EXPECT_EQ(app.Text("_ScoreTxt"), "-1");
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_FLOAT_EQ(ctrl->_TheAngle, 0);
  EXPECT_NEAR(ctrl->_BlockPool[0]->transform().localPosition.y, 1, 1e-5);
  app.Advance(1.0);
  EXPECT_EQ(app.Text("_ScoreTxt"), "0");
}

// The turn is a fixed step a frame (the scene's value, set for 120 frames a
// second), so at 60 it turns half as far in the same time. With smooth
// controls a quick tap is a small correction, a held finger turns steadily
// faster, and both are the same at 60 and 120 frames a second.
TEST(RaziFeel, APlainStepAFrameOrWithSmoothControlsTheSameTurnAtAnyFrameRate) {
  const struct {
    double hold;
    float lo, hi;  // smooth controls: degrees turned
  } cases[] = {{0.08, 3, 8}, {0.3, 16, 30}, {1.0, 110, 160}};
  for (bool smooth : {false, true}) {
    for (const auto& c : cases) {
      float turned[2] = {};
      int k = 0;
      for (double fs : {1.0 / 120, 1.0 / 60}) {
        TestApp::Options o = TestApp::Options::WithoutPixels();
        o.frame_sec = fs;
        TestApp app(o);
        if (smooth) vellora::SetChoice(app.store(), vellora::Choice::SmoothControls, true);
        ASSERT_TRUE(app.Load("GM0"));
        auto* ctrl = app.engine().FindComponent<DownControl>();
        for (int i = 0; i < 10 && ctrl->currentState != DownState::Ready; ++i) app.Frames(1);
        ASSERT_EQ(ctrl->smoothControls, smooth);
        app.PointerDown({600, 900});
        app.Advance(c.hold - fs);  // the press frame turns too
        app.PointerUp({600, 900});
        const float a = ctrl->_TheAngle;
        app.Advance(0.3);
        EXPECT_FLOAT_EQ(ctrl->_TheAngle, a) << "no turning once lifted";
        turned[k++] = -a;
        if (!smooth) {
          const int frames = static_cast<int>(std::lround(c.hold / fs)) + 1;  // the release frame turns too
          EXPECT_NEAR(-a, frames * ctrl->_RTAngleOnHold, ctrl->_RTAngleOnHold * 1.01f) << c.hold << " at " << fs;
        }
      }
      if (!smooth) {
        EXPECT_NEAR(turned[1] * 2, turned[0], 2 * 1.25f * 1.01f) << "half as far at 60: " << c.hold;
        continue;
      }
      for (float t : turned) {
        EXPECT_GE(t, c.lo) << c.hold;
        EXPECT_LE(t, c.hi) << c.hold;
      }
      EXPECT_NEAR(turned[0], turned[1], 0.2f * turned[0] + 1) << c.hold;
    }
  }
}

}  // namespace
