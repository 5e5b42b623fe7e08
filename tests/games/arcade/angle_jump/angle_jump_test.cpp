// Angle Jump through the headless runner: the set-up and its planet tiers,
// the first tap, catching (and the lost tap while caught), deadly planets,
// leaving the view, the upward-only camera, recycling, replay on the same
// pool, the space key and the look of the screens.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/store/store.h"
#include "engine/render/sprite.h"
#include "games/arcade/angle_jump/angle_jump.h"
#include "games/game_test.h"
#include "hub/end_game.h"

namespace {
using vellora::AG_Ball;
using vellora::AG_Control;
using vellora::AG_Planet;
using vellora::AG_Spawnner;
using vellora::AGState;
using vellora::TestApp;

class AngleJump : public vellora::GameTest<AG_Control> {
 protected:
  explicit AngleJump(TestApp::Options o = TestApp::Options::WithoutPixels()) : GameTest("GM4", o, 1) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    sp = ctrl->_Spawnner;
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(ctrl->currentState, AGState::Ready);
  }
  ve::GameObject& Ball() { return *ctrl->_TheBall; }
  AG_Ball& B() { return *Ball().GetComponent<AG_Ball>(); }
  ve::GameObject& Pl(int i) { return *sp->_AllPlanet[i]; }
  AG_Planet& P(int i) { return *Pl(i).GetComponent<AG_Planet>(); }
  float CamY() { return ve::Camera::Main(app.engine())->gameObject().transform().position().y; }
  void Tap() { app.TapAt({360, 700}); }
  // Freezes the planet holding the ball and turns it to face `to`.
  void AimAt(ve::Vec2 to) {
    auto* holder = Ball().parent()->GetComponent<AG_Planet>();
    ASSERT_NE(holder, nullptr);
    holder->imActive = false;
    const ve::Vec3 from = holder->transform().position();
    holder->transform().localEulerAngles.z = std::atan2(to.y - from.y, to.x - from.x) * 180 / 3.14159265f - 90;
  }
  void AimAtPlanet(int i) {
    const ve::Vec3 p = Pl(i).transform().position();
    AimAt({p.x, p.y});
  }
  // First tap from the start: caught on planet 0 and ready again.
  void CatchFirst() {
    Tap();
    app.Advance(0.8);
    ASSERT_EQ(Ball().parent(), &Pl(0));
    ASSERT_TRUE(B().canJump);
  }

  AG_Spawnner* sp = nullptr;
};

TEST_F(AngleJump, SetUpPlacesThePoolByTier) {
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_Loading"));
  EXPECT_FALSE(app.Shown("_YouWin"));
  EXPECT_TRUE(app.Shown("TheBall"));
  ASSERT_EQ(sp->_AllPlanet.size(), 25u);
  EXPECT_EQ(sp->spCount, 25);
  EXPECT_FALSE(sp->firstSetup);
  const ve::Vec3 b = Ball().transform().position();
  EXPECT_NEAR(b.x, 0, 1e-5);
  EXPECT_NEAR(b.y, -4, 1e-5);
  EXPECT_FALSE(B().jumping);
  EXPECT_TRUE(B().canJump);
  EXPECT_NEAR(CamY(), 0, 1e-5);
  // Planet 0.
  EXPECT_NEAR(Pl(0).transform().position().y, -2, 1e-5);
  EXPECT_NEAR(Pl(0).transform().position().x, 0, 1e-5);
  EXPECT_FLOAT_EQ(Pl(0).transform().localScale.x, 0.5f);
  EXPECT_FLOAT_EQ(P(0).rAngle, 120);
  EXPECT_FALSE(P(0).deadZone);
  // The rest by the tier of the count at their placement.
  float prev = -2;
  for (int i = 0; i < 25; ++i) {
    ve::GameObject& pl = Pl(i);
    EXPECT_EQ(pl.name(), "Planet");
    EXPECT_FALSE(P(i).imActive) << i;
    if (i == 0) continue;
    const int c = i;  // spCount when planet i was placed
    struct { float g0, g1, s0, s1, a0, a1; } t =
        c <= 3 ? decltype(t){1.8f, 2.6f, 0.4f, 0.6f, 110, 150}
        : c <= 7 ? decltype(t){1.8f, 3.0f, 0.3f, 0.5f, 130, 210}
        : c <= 14 ? decltype(t){2.0f, 3.5f, 0.25f, 0.4f, 160, 250}
                  : decltype(t){2.2f, 4.2f, 0.25f, 0.38f, 190, 360};
    const ve::Vec3 p = pl.transform().position();
    EXPECT_GE(p.y - prev, t.g0 - 1e-4) << i;
    EXPECT_LE(p.y - prev, t.g1 + 1e-4) << i;
    EXPECT_GE(p.x, -1.8f - 1e-4);
    EXPECT_LE(p.x, 1.8f + 1e-4);
    const float s = pl.transform().localScale.x;
    EXPECT_GE(s, t.s0 - 1e-5) << i;
    EXPECT_LE(s, t.s1 + 1e-5) << i;
    if (i <= 3) {
      EXPECT_FALSE(P(i).deadZone) << i;
    }
    if (!P(i).deadZone) {
      EXPECT_GE(std::fabs(P(i).rAngle), t.a0 - 1e-3) << i;
      EXPECT_LE(std::fabs(P(i).rAngle), t.a1 + 1e-3) << i;
      EXPECT_FALSE(P(i)._Skull->activeSelf());
      EXPECT_TRUE(P(i)._Arrow->gameObject().activeSelf());
      EXPECT_TRUE(P(i)._Mem->gameObject().activeSelf());
    } else {
      EXPECT_TRUE(P(i)._Skull->activeSelf());
      EXPECT_FALSE(P(i)._Arrow->gameObject().activeSelf());
      EXPECT_FALSE(P(i)._Mem->gameObject().activeSelf());
      EXPECT_EQ(pl.GetComponent<ve::SpriteRenderer>()->color.r, 0);
    }
    prev = p.y;
  }
  EXPECT_NEAR(sp->lastY, prev, 1e-4);
  // The planets stay still before play.
  const float rot0 = Pl(0).transform().localEulerAngles.z;
  app.Advance(0.5);
  EXPECT_FLOAT_EQ(Pl(0).transform().localEulerAngles.z, rot0);
  EXPECT_EQ(ctrl->currentState, AGState::Ready);
}

TEST_F(AngleJump, FirstTapLaunchesAndPlanetZeroCatches) {
  Tap();
  EXPECT_EQ(ctrl->currentState, AGState::Playing);
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_TRUE(B().jumping);
  EXPECT_FALSE(B().canJump);
  app.Advance(0.25);  // touched planet 0 and being pulled in
  EXPECT_FALSE(B().jumping);
  EXPECT_FALSE(B().canJump);
  EXPECT_EQ(ctrl->theScore, 1);
  EXPECT_EQ(app.Text("_ScoreTxt"), "2500");
  EXPECT_EQ(Ball().parent(), &Pl(0));
  int active_fx = 0;
  for (auto& h : ctrl->meetPool().items())
    if (h.Get() && h.Get()->activeSelf()) ++active_fx;
  EXPECT_EQ(active_fx, 1);
  // A tap while caught is lost.
  Tap();
  EXPECT_FALSE(B().jumping);
  EXPECT_EQ(Ball().parent(), &Pl(0));
  app.Advance(0.3);
  EXPECT_TRUE(B().canJump);
  EXPECT_TRUE(P(0).imActive);
  const ve::Vec3 lp = Ball().transform().localPosition;
  EXPECT_NEAR(lp.x, 0, 1e-5);
  EXPECT_NEAR(lp.y, 0, 1e-5);
  // The ball keeps its world size on the planet, and turns with it.
  EXPECT_NEAR(Ball().transform().lossyScale().x, 0.15f, 1e-4);
  const float r0 = Pl(0).transform().localEulerAngles.z;
  app.Advance(0.5);
  EXPECT_NEAR(Pl(0).transform().localEulerAngles.z - r0, 60, 1.5);
}

TEST_F(AngleJump, CatchOnTheNextPlanetThenTheCameraFollowsUp) {
  CatchFirst();
  AimAtPlanet(1);
  Tap();
  EXPECT_FALSE(P(0).imActive);  // stops turning once the ball leaves
  EXPECT_NEAR(Ball().transform().lossyScale().x, 0.15f, 1e-4);
  float max_ball = -100;
  for (int i = 0; i < 120 && Ball().parent() != &Pl(1); ++i) {
    app.Frames(1);
    if (B().jumping) {
      max_ball = std::max(max_ball, Ball().transform().position().y);
      EXPECT_GE(CamY() + 1e-4, std::max(0.0f, max_ball + ctrl->camDistance - 0.2f));
    }
  }
  ASSERT_EQ(Ball().parent(), &Pl(1));
  EXPECT_EQ(ctrl->theScore, 2);
  EXPECT_GT(CamY(), 0);
  app.Advance(0.4);
  EXPECT_TRUE(P(1).imActive);
}

TEST_F(AngleJump, DeadlyPlanetStopsTheBallAndEndsWithoutAPoint) {
  CatchFirst();
  P(1).SetThisUp(ve::kWhite, 0, {}, true);
  AimAtPlanet(1);
  Tap();
  for (int i = 0; i < 120 && B().jumping; ++i) app.Frames(1);
  EXPECT_FALSE(B().jumping);
  EXPECT_FALSE(B().canJump);
  EXPECT_EQ(ctrl->currentState, AGState::Over);
  EXPECT_EQ(ctrl->theScore, 1);
  int die_fx = 0;
  for (auto& h : ctrl->diePool().items())
    if (h.Get() && h.Get()->activeSelf()) ++die_fx;
  EXPECT_EQ(die_fx, 1);
  const ve::Vec3 stop = Ball().transform().position();
  EXPECT_FALSE(app.Shown("_YouWin"));
  Tap();  // no launch from a deadly planet
  app.Advance(0.6);
  EXPECT_NEAR(Ball().transform().position().y, stop.y, 1e-5);
  EXPECT_TRUE(app.Shown("_YouWin"));
  EXPECT_FALSE(app.Shown("_PlayLayout"));
  EXPECT_EQ(app.store().GetInt("Leaderboard4", -1), AG_Control::kPointsPerPlanet);  // planet 0 only
}

TEST_F(AngleJump, MissLeavesTheViewAndTheCameraNeverGoesDown) {
  CatchFirst();
  const float cam = CamY();
  AimAt({Pl(0).transform().position().x, -50});  // straight down
  Tap();
  for (int i = 0; i < 240 && ctrl->currentState != AGState::Over; ++i) {
    app.Frames(1);
    EXPECT_FLOAT_EQ(CamY(), cam);
  }
  EXPECT_EQ(ctrl->currentState, AGState::Over);
  EXPECT_FALSE(B().jumping);
  app.Advance(0.6);
  EXPECT_TRUE(app.Shown("_YouWin"));
  EXPECT_EQ(ctrl->theScore, 1);
  // Nothing starts the end twice while the ball stays out of view.
  app.Advance(1.0);
  EXPECT_EQ(ctrl->currentState, AGState::Over);
}

TEST_F(AngleJump, PlanetsBelowTheViewAreRecycledAboveWithANewLook) {
  CatchFirst();
  P(0).imActive = true;
  const float top = sp->lastY;
  const ve::Vec3 old0 = Pl(0).transform().position();
  // Lift the view far enough that planets 0 to 3 drop out below it.
  ve::Camera::Main(app.engine())->gameObject().transform().SetPosition({0, Pl(4).transform().position().y + 5.5f, -10});
  app.Frames(3);
  EXPECT_GE(sp->spCount, 29);
  const ve::Vec3 now0 = Pl(0).transform().position();
  EXPECT_GT(now0.y, top);
  EXPECT_NE(now0.y, old0.y);
  EXPECT_FALSE(P(0).imActive);
  EXPECT_LE(Pl(0).transform().localScale.x, 0.5f + 1e-5);  // a later tier
  // Only planets that dropped below moved: all still distinct and ordered by placement.
  std::set<float> ys;
  for (int i = 0; i < 25; ++i) ys.insert(Pl(i).transform().position().y);
  EXPECT_EQ(ys.size(), 25u);
  EXPECT_NEAR(*ys.rbegin(), sp->lastY, 1e-4);
}

TEST_F(AngleJump, ReplayReusesThePoolFromAFreshStart) {
  CatchFirst();
  AimAt({0, -50});
  Tap();
  app.Advance(2.0);
  ASSERT_TRUE(app.Shown("_YouWin"));
  std::vector<ve::GameObject*> before = sp->_AllPlanet;
  ASSERT_TRUE(app.Tap("BtnReplay"));
  EXPECT_EQ(ctrl->currentState, AGState::Ready);
  EXPECT_EQ(sp->_AllPlanet, before);
  EXPECT_EQ(sp->spCount, 25);
  EXPECT_EQ(ctrl->theScore, 0);
  EXPECT_EQ(app.Text("_ScoreTxt"), "0");
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_YouWin"));
  EXPECT_NEAR(CamY(), 0, 1e-5);
  EXPECT_FALSE(P(0).imActive);
  EXPECT_FLOAT_EQ(Pl(0).transform().localScale.x, 0.5f);
  EXPECT_NEAR(Ball().transform().position().y, -4, 1e-5);
  EXPECT_NEAR(Ball().transform().lossyScale().x, 0.15f, 1e-4);
  // The new layout stays as placed: nothing is recycled by the move itself.
  std::vector<float> ys;
  for (int i = 0; i < 25; ++i) ys.push_back(Pl(i).transform().position().y);
  app.Advance(0.5);
  for (int i = 0; i < 25; ++i) EXPECT_FLOAT_EQ(Pl(i).transform().position().y, ys[i]) << i;
  EXPECT_EQ(sp->spCount, 25);
  // And it plays again.
  CatchFirst();
  EXPECT_EQ(ctrl->theScore, 1);
}

TEST_F(AngleJump, SpaceKeyJumps) {
  app.PressKey(ve::key::Space);
  EXPECT_EQ(ctrl->currentState, AGState::Playing);
  app.Advance(0.8);
  EXPECT_EQ(Ball().parent(), &Pl(0));
  EXPECT_EQ(ctrl->theScore, 1);
}

// While the ball is caught a tap is lost; with smooth controls chosen, a
// tap a moment before the catch lets go is kept for it (one well before is
// lost all the same).
TEST_F(AngleJump, ATapJustBeforeTheBallIsFreeIsLostUnlessSmoothControlsKeepIt) {
  const struct {
    bool smooth;
    double before;
    bool launches;
  } cases[] = {{false, 0.05, false}, {false, 0.2, false}, {true, 0.05, true}, {true, 0.2, false}};
  for (const auto& c : cases) {
    vellora::SetChoice(app.store(), vellora::Choice::SmoothControls, c.smooth);
    ctrl->ClickReplay();
    app.Frames(2);
    CatchFirst();
    AimAtPlanet(1);
    Tap();
    for (int i = 0; i < 120 && Ball().parent() != &Pl(1); ++i) app.Frames(1);
    ASSERT_EQ(Ball().parent(), &Pl(1));
    ASSERT_FALSE(B().canJump);
    app.Advance(0.3 - c.before - 2 * app.frameSeconds());  // the catch lets go 0.3 s after the touch
    ASSERT_FALSE(B().canJump);
    Tap();
    app.Advance(c.before + 0.05);
    EXPECT_EQ(B().jumping, c.launches) << c.smooth << " " << c.before;
    EXPECT_EQ(Ball().parent() == &Pl(1), !c.launches) << c.smooth << " " << c.before;
    EXPECT_TRUE(B().canJump || c.launches) << "a lost tap leaves the ball ready for the next";
  }
}

// Points, not planets, go to the end panel, so the stars (and with two of
// them the daily mission) are within reach.
TEST_F(AngleJump, SixteenPlanetsEarnTwoStars) {
  const struct {
    int planets;
    const char* shown;
    int stars;
  } cases[] = {{13, "32500", 0}, {14, "35000", 1}, {16, "40000", 2}, {23, "57500", 3}};  // each a new best
  for (const auto& c : cases) {
    ctrl->ClickReplay();
    app.Frames(2);
    CatchFirst();
    ctrl->theScore = c.planets - 1;
    AimAtPlanet(1);
    Tap();
    for (int i = 0; i < 200 && ctrl->theScore < c.planets; ++i) app.Frames(1);
    ASSERT_EQ(ctrl->theScore, c.planets);
    EXPECT_EQ(app.Text("_ScoreTxt"), c.shown);
    app.Advance(0.8);
    AimAt({60, Ball().transform().position().y});  // off the side, clear of every planet
    Tap();
    app.Advance(2.5);
    ASSERT_TRUE(app.Shown("_YouWin"));
    EXPECT_EQ(app.store().GetInt("Leaderboard4", 0), c.planets * AG_Control::kPointsPerPlanet) << c.planets;
    EXPECT_EQ(app.store().GetInt("BestStarOfTheGame4", 0), c.stars) << c.planets;
  }
}

class AngleJumpLook : public AngleJump {
 protected:
  AngleJumpLook() : AngleJump(TestApp::Options{}) {}
};

TEST_F(AngleJumpLook, Screens) {
  P(2).SetThisUp(ve::kWhite, 0, {}, true);  // show a deadly planet too
  EXPECT_TRUE(app.Screenshot("angle_jump_ready.png"));
  CatchFirst();
  AimAtPlanet(1);
  Tap();
  app.Advance(0.1);
  EXPECT_TRUE(app.Screenshot("angle_jump_play.png"));
  app.Advance(0.8);
  AimAt({0, -50});
  Tap();
  app.Advance(2.5);
  EXPECT_TRUE(app.Shown("_YouWin"));
  EXPECT_TRUE(app.Screenshot("angle_jump_over.png"));
}

}  // namespace
