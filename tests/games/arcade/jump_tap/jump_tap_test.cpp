// Jump Tap through the headless runner: set-up and the bar layout, the
// start tap, sides of a tap, contact and out-of-view failure, the score,
// recycling, retry and the pool.
#include <gtest/gtest.h>

#include <cmath>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/physics/physics.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "games/game_test.h"

namespace {
using vellora::JTControl;
using vellora::JTGroup;
using vellora::JTSpawn;
using vellora::JTState;
using vellora::TestApp;

class JumpTap : public vellora::GameTest<JTControl> {
 protected:
  JumpTap() : GameTest("GM2", TestApp::Options{}, 0) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    spawn = ctrl->_Spawnner;
  }
  void Ready() {
    vellora::WaitForTheCard(app, *ctrl, 10);
    ASSERT_EQ(ctrl->currentState, JTState::Ready);
  }
  ve::GameObject& Chibi() { return *ctrl->_TheChibi; }
  ve::Rigidbody2D& Body() { return *Chibi().GetComponent<ve::Rigidbody2D>(); }
  void Hold(float x, float y) {  // still, out of the bars' way
    Chibi().transform().SetPosition({x, y, 0});
    Body().SetVelocity({0, 0});
  }

  JTSpawn* spawn = nullptr;
};

TEST_F(JumpTap, SetUpPlacesEightBarsAndWaitsForTheFirstTap) {
  EXPECT_EQ(ctrl->currentState, JTState::Loading);
  app.Screenshot("jump_tap_pregame_0.png");
  Ready();
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("_PlayLayout"));
  EXPECT_FALSE(app.Shown("_Loading"));
  ASSERT_EQ(spawn->_Pool.size(), 8u);
  EXPECT_EQ(spawn->blockCount, 8);
  const float ys[8] = {7, 13, 19, 25, 31, 37, 42, 47};
  for (int i = 0; i < 8; ++i) {
    ve::GameObject* g = spawn->_Pool[i];
    EXPECT_EQ(g->name(), "BlockGroup");
    EXPECT_TRUE(g->activeSelf());
    const ve::Vec3 p = g->transform().localPosition;
    EXPECT_FLOAT_EQ(p.y, ys[i]) << i;
    EXPECT_LE(std::fabs(p.x), i < 6 ? 0.5f : 0.8f) << i;
    auto* grp = g->GetComponent<JTGroup>();
    const float side = i < 3 || i >= 6 ? 6.5f : 6.2f;  // levels 0, 1, 0
    EXPECT_FLOAT_EQ(grp->_Left->transform().localPosition.x, -side);
    EXPECT_FLOAT_EQ(grp->_Right->transform().localPosition.x, side);
    EXPECT_FLOAT_EQ(grp->_Bottom->transform().localPosition.y, i < 3 || i >= 6 ? -2.0f : -1.8f);
    for (ve::GameObject* b : {grp->_Left, grp->_Right, grp->_Bottom}) EXPECT_EQ(b->name(), "Block");
  }
  EXPECT_TRUE(Body().isKinematic());
  EXPECT_FLOAT_EQ(Chibi().transform().localScale.x, 1);
  EXPECT_FLOAT_EQ(Chibi().transform().position().y, -2);
  // Kinematic: it does not fall while waiting.
  app.Advance(1.0);
  EXPECT_FLOAT_EQ(Chibi().transform().position().y, -2);
  app.Screenshot("jump_tap_pregame.png");
}

TEST_F(JumpTap, LevelsAndRisesFollowTheCount) {
  Ready();
  ve::GameObject& g = *spawn->_Pool[0];
  auto* grp = g.GetComponent<JTGroup>();
  struct Case { int count; float side, rise, xr; };
  const Case cases[] = {{0, 6.5f, 6, 0.5f}, {2, 6.5f, 6, 0.5f}, {3, 6.2f, 6, 0.5f}, {5, 6.2f, 6, 0.5f},
                        {6, 6.5f, 5, 0.8f}, {9, 6.5f, 5, 0.8f}, {10, 6, 6, 1},       {40, 6, 6, 1}};
  for (const Case& c : cases) {
    spawn->blockCount = c.count;
    spawn->lastBlockY = 100;
    spawn->setTheBlock(g);
    EXPECT_FLOAT_EQ(g.transform().localPosition.y, 100 + c.rise) << c.count;
    EXPECT_LE(std::fabs(g.transform().localPosition.x), c.xr) << c.count;
    EXPECT_FLOAT_EQ(grp->_Right->transform().localPosition.x, c.side) << c.count;
    EXPECT_FLOAT_EQ(spawn->lastBlockY, 100 + c.rise);
    EXPECT_EQ(spawn->blockCount, c.count + 1);
  }
  // An unknown level keeps the stored shape.
  const ve::Vec3 before = grp->_Bottom->transform().localPosition;
  grp->changeLevel(7);
  EXPECT_FLOAT_EQ(grp->_Bottom->transform().localPosition.x, before.x);
  EXPECT_FLOAT_EQ(grp->_Left->transform().localPosition.x, grp->vtl.x);
}

TEST_F(JumpTap, FirstTapStartsAndJumpsAndSidesSplitAtTheMiddle) {
  Ready();
  app.PointerDown({360, 900});  // the middle column pushes left
  EXPECT_EQ(ctrl->currentState, JTState::Playing);
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_FALSE(Body().isKinematic());
  EXPECT_EQ(ctrl->lastSide(), -1);
  app.PointerUp({360, 900});
  app.Advance(0.1);
  EXPECT_GT(Body().velocity().y, 5.0f);   // 360 for one 0.02 s step: +7.2, less gravity
  EXPECT_LT(Body().velocity().x, -0.5f);
  app.Advance(0.2);
  EXPECT_NEAR(Chibi().transform().localScale.x, 0.25f, 1e-4);
  app.Screenshot("jump_tap_play.png");

  app.PointerDown({361, 900});
  EXPECT_EQ(ctrl->lastSide(), 1);
  app.PointerUp({361, 900});
  app.Advance(0.05);
  EXPECT_GT(Body().velocity().x, 0.5f);
  // Desktop: an arrow picks its side.
  app.KeyDown(ve::key::Left);
  app.Frames(1);
  app.KeyUp(ve::key::Left);
  EXPECT_EQ(ctrl->lastSide(), -1);
}

TEST_F(JumpTap, TapsDoNotAddUp) {
  Ready();
  Body().gravityScale = 0;
  app.TapAt({600, 900});
  app.Advance(0.1);
  const ve::Vec2 one = Body().velocity();
  app.TapAt({600, 900});
  app.Advance(0.1);
  EXPECT_NEAR(Body().velocity().y, one.y, 1e-3);
  EXPECT_NEAR(Body().velocity().x, one.x, 1e-3);
}

TEST_F(JumpTap, TouchingABlockEndsTheGameWithTheFallenHeight) {
  Ready();
  app.TapAt({600, 900});
  app.Advance(0.3);
  Body().gravityScale = 0;
  // Into the left piece of the first bar.
  ve::GameObject& left = *spawn->_Pool[0]->GetComponent<JTGroup>()->_Left;
  const ve::Vec3 at = left.transform().position();
  // Camera up first so the character stays in view.
  ctrl->_TheCam->transform().SetPosition({0, at.y, -50});
  Hold(at.x + 4, at.y);
  app.Frames(3);
  ASSERT_EQ(ctrl->currentState, JTState::Over);
  // Further taps do nothing.
  app.TapAt({600, 900});
  EXPECT_EQ(ctrl->currentState, JTState::Over);
  ctrl->failCatch();  // a second contact starts no second sequence
  Body().gravityScale = 1;
  app.Advance(0.5);
  EXPECT_FALSE(app.Shown("_PlayLayout"));
  EXPECT_TRUE(Body().isKinematic());
  const float y = Chibi().transform().position().y;
  app.Advance(0.3);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(ctrl->theScore, static_cast<int>(std::floor(y)));
  EXPECT_GT(ctrl->theScore, 0);
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: " + std::to_string(ctrl->theScore));
  app.Screenshot("jump_tap_over.png");
}

TEST_F(JumpTap, DroppingOutOfViewScoresNothing) {
  Ready();
  app.TapAt({100, 900});
  // Falls off the bottom: no score shown.
  app.Advance(3.0);
  EXPECT_NE(ctrl->currentState, JTState::Playing);
  app.Advance(1.0);
  EXPECT_LE(ctrl->theScore, 0);
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
}

TEST_F(JumpTap, CameraOnlyRisesAndBarsRecycleAboveTheTop) {
  Ready();
  app.TapAt({600, 900});
  Body().gravityScale = 0;
  Hold(0, 3);  // between the bottom piece of bar 0 (y 5) and the start
  app.Frames(1);
  EXPECT_FLOAT_EQ(ctrl->_TheCam->transform().position().y, 5);
  Hold(0, 2);
  app.Frames(1);
  EXPECT_FLOAT_EQ(ctrl->_TheCam->transform().position().y, 5);
  // Camera far up (as if the character climbed): bar 0 at 7 is below 20 - 5.5.
  ctrl->_TheCam->transform().SetPosition({0, 20, -50});
  ctrl->currentState = JTState::Over;  // recycling runs in any state
  app.Frames(2);
  const float y0 = spawn->_Pool[0]->transform().localPosition.y;
  const float y1 = spawn->_Pool[1]->transform().localPosition.y;
  EXPECT_FLOAT_EQ(y0, 52);  // above 47, count 8: rise 5
  EXPECT_FLOAT_EQ(y1, 57);
  EXPECT_FLOAT_EQ(spawn->_Pool[2]->transform().localPosition.y, 19);  // 19 > 14.5 stays
  EXPECT_TRUE(spawn->_Pool[0]->activeSelf());
  EXPECT_EQ(spawn->blockCount, 10);
}

TEST_F(JumpTap, RetryReusesThePoolAndShowsTheBarsWithoutTheHint) {
  Ready();
  app.TapAt({100, 900});
  // A climb first: the camera ends the game high above the start.
  Chibi().transform().SetPosition({0, 60, 0});
  ctrl->_TheCam->transform().SetPosition({0, 62, -50});
  app.Frames(1);
  ASSERT_GT(ctrl->_TheCam->transform().position().y, 50);
  app.Advance(4.0);
  ASSERT_TRUE(app.Shown("_Over"));
  const std::vector<ve::GameObject*> pool = spawn->_Pool;
  ASSERT_TRUE(app.Tap("BtnReplay") || app.Tap("Replay") || (ctrl->clickRetry(), true));
  Ready();
  EXPECT_FALSE(app.Shown("_Over"));
  // The hint is the first set-up's only; the retry still waits for a tap.
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_EQ(ctrl->currentState, JTState::Ready);
  EXPECT_TRUE(app.Shown("_PlayLayout"));
  EXPECT_EQ(spawn->_Pool, pool);
  EXPECT_EQ(spawn->groupsCreated(), 8);
  EXPECT_FLOAT_EQ(spawn->_Pool[0]->transform().localPosition.y, 7);
  EXPECT_FLOAT_EQ(spawn->_Pool[7]->transform().localPosition.y, 47);
  EXPECT_TRUE(Body().isKinematic());
  EXPECT_FLOAT_EQ(Chibi().transform().localScale.x, 1);
  EXPECT_FLOAT_EQ(Chibi().transform().position().y, -2);
  EXPECT_FLOAT_EQ(ctrl->_TheCam->transform().position().y, 0);
  EXPECT_EQ(ctrl->theScore, 0);
  // Playable again.
  app.TapAt({100, 900});
  EXPECT_EQ(ctrl->currentState, JTState::Playing);
}

}  // namespace
