// Hearty through the headless runner: the first picture and the clock that
// waits for the first heart, wrong taps and their second, the picture
// table as the game goes on, the sample's turn, re-taps on a found spot,
// the end of the game, replay and the desktop keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/platform/recording_services.h"
#include "engine/ui/rect_transform.h"
#include "games/arcade/hearty/hearty.h"
#include "games/game_test.h"
#include "hub/end_game.h"
#include "widgets/timer_control.h"

namespace {
using vellora::HeartControl;
using vellora::HeartState;
using vellora::TestApp;

class Hearty : public vellora::GameTest<HeartControl> {
 protected:
  explicit Hearty(TestApp::Options o = TestApp::Options::WithoutPixels()) : GameTest("GM1", o, 1) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    NextPicture();
  }
  // The next picture shows 0.2 s after it is asked for.
  void NextPicture() { app.Advance(0.25); }
  std::vector<int> Chosen() const {
    std::vector<int> out;
    for (size_t i = 0; i < ctrl->_ChosenHeart.size(); ++i)
      if (ctrl->_ChosenHeart[i]) out.push_back(static_cast<int>(i));
    return out;
  }
  int Wrong() const {
    for (size_t i = 0; i < ctrl->_ChosenHeart.size(); ++i)
      if (!ctrl->_ChosenHeart[i]) return static_cast<int>(i);
    return -1;
  }
  void TapSpot(int i) { ASSERT_TRUE(app.Tap("Spot" + std::to_string(i))); }
  // Finds every heart of the picture on screen, then waits for the next.
  void Solve() {
    for (int i : Chosen()) TapSpot(i);
    NextPicture();
  }
  double Left() const { return ctrl->theTimer->TimeLeft(); }

};

TEST_F(Hearty, ClockWaitsForTheFirstHeartAndWrongTapsAreFreeUntilThen) {
  EXPECT_EQ(ctrl->currentState, HeartState::Ready);
  EXPECT_EQ(ctrl->_ChosenHeart.size(), ctrl->_PlayHeart->myHearts.size());
  EXPECT_EQ(ctrl->_ChosenHeart.size(), 9u);
  // The first picture: one heart, upright, not turning.
  EXPECT_EQ(ctrl->_TotalShownHearts, 1);
  ASSERT_EQ(Chosen().size(), 1u);
  EXPECT_FLOAT_EQ(ctrl->_SampleHeart->Angle(), 0);
  EXPECT_FALSE(ctrl->_SampleHeart->_CalledRotate);
  EXPECT_TRUE(ctrl->_SampleHeart->HeartShown(Chosen()[0]));
  EXPECT_FALSE(ctrl->_PlayHeart->HeartShown(Chosen()[0]));
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_CountdownTxt"));
  EXPECT_EQ(app.Text("_ScoreTxt"), "0");

  TapSpot(Wrong());
  app.Advance(10);
  EXPECT_EQ(ctrl->currentState, HeartState::Ready);
  EXPECT_FALSE(ctrl->theTimer->counting);
  EXPECT_TRUE(app.Shown("_Pregame"));

  TapSpot(Chosen()[0]);
  EXPECT_EQ(ctrl->currentState, HeartState::Playing);
  EXPECT_TRUE(ctrl->theTimer->counting);
  EXPECT_NEAR(Left(), 45, 0.1);
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("_CountdownTxt"));
  EXPECT_EQ(app.Text("_ScoreTxt"), "1");
  EXPECT_EQ(ctrl->roundCount, 1);  // the next picture is not there yet
  NextPicture();
  EXPECT_EQ(ctrl->roundCount, 2);
  EXPECT_EQ(ctrl->_TotalShownHearts, 2);
  EXPECT_EQ(ctrl->_TotalClickedHeart, 0);
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(ctrl->_PlayHeart->HeartShown(i));
}

TEST_F(Hearty, WrongTapsCostASecondAndTheLastSecondEndsTheGame) {
  Solve();
  ASSERT_EQ(ctrl->currentState, HeartState::Playing);
  const double before = Left();
  TapSpot(Wrong());
  EXPECT_NEAR(before - Left(), 1.0, 0.05);
  EXPECT_EQ(ctrl->currentState, HeartState::Playing);

  // Leaves 0.8 s on the clock, less than the one second a wrong tap costs, so the next miss must
  // end the game at once instead of leaving negative time.
  app.Advance(Left() - 0.8);  // under a second left
  ASSERT_EQ(ctrl->currentState, HeartState::Playing);
  const int score = ctrl->theScore;
  TapSpot(Wrong());
  EXPECT_EQ(ctrl->currentState, HeartState::Over);
  EXPECT_FALSE(app.Shown("_PlayUI"));
  // The play UI goes at once but the end panel comes later: it is still hidden after 0.3 s and
  // must be up by 0.6 s.
  app.Advance(0.3);
  EXPECT_FALSE(app.Shown("_Over"));
  app.Advance(0.3);
  EXPECT_TRUE(app.Shown("_Over"));
  // The default of -1 cannot equal a real score, so a save that was never written fails here. The
  // 1 in the key matches playingGame.
  EXPECT_EQ(vellora::MyUtils::GetSaveInt("Leaderboard1", -1), score);
  ASSERT_FALSE(app.leaderboards().reports.empty());
  EXPECT_EQ(app.leaderboards().reports.back().first, "Leaderboard1");

  // Taps after the time is up do nothing.
  ctrl->AHeartClicked(Chosen()[0]);
  // Called directly because the play UI is hidden by now and a screen tap might not reach the
  // spots; the control itself has to refuse.
  ctrl->AHeartClicked(Wrong());
  EXPECT_EQ(ctrl->theScore, score);
  EXPECT_EQ(ctrl->currentState, HeartState::Over);
}

TEST_F(Hearty, TheClockRunsOutAfterFortyFiveSeconds) {
  Solve();
  // Solve() already used about 0.25 s after the first heart, so this reaches 44.75 s of the 45,
  // and the next 0.6 s crosses the end at about 45.35 s.
  app.Advance(44.5);
  EXPECT_EQ(ctrl->currentState, HeartState::Playing);
  app.Advance(0.6);
  EXPECT_EQ(ctrl->currentState, HeartState::Over);
  app.Advance(0.6);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(ctrl->_Over->GetComponent<vellora::EndGame>()->lastStars(), vellora::MyUtils::GetSaveInt("BestStarOfTheGame1", -1));
}

TEST_F(Hearty, PicturesFollowTheTableAsTheGameGoesOn) {
  struct Row {
    int hmin, hmax;  // hearts, both included
    float angle, speed;
  };
  // Picks the limits by how many pictures were solved before this one. With made = 3 that is two
  // or three hearts, a start angle within 45 degrees either way and a base speed of 4, so the
  // sample may turn at 3 to 5.
  auto row = [](int made) -> Row {
    if (made == 0) return {1, 1, 0, 3};
    if (made <= 2) return {2, 2, 15, 3};
    if (made <= 4) return {2, 3, 45, 4};
    if (made <= 6) return {1, 3, 65, 5};
    return {2, 2, 85, 6};
  };
  std::set<int> seen_hearts_late;
  // Forty pictures at about 0.25 s each take some 10 s, well inside the 45 s clock, so time cannot
  // end the run early.
  for (int made = 0; made < 40; ++made) {
    ASSERT_EQ(ctrl->roundCount, made + 1);
    const Row r = row(made);
    const int n = static_cast<int>(Chosen().size());
    EXPECT_EQ(n, ctrl->_TotalShownHearts) << made;
    EXPECT_GE(n, r.hmin) << made;
    EXPECT_LE(n, r.hmax) << made;
    // The question angle is signed, while Angle() below is wrapped into 0 to 360: a question of
    // -20 reads there as 340.
    EXPECT_LE(std::fabs(ctrl->questionAngle()), r.angle) << made;
    EXPECT_FLOAT_EQ(ctrl->questionSpeed(), r.speed) << made;
    EXPECT_GE(ctrl->_SampleHeart->rtSpeed, r.speed - 1) << made;
    EXPECT_LE(ctrl->_SampleHeart->rtSpeed, r.speed + 1) << made;
    const float a = ctrl->_SampleHeart->Angle();
    EXPECT_GE(a, 0) << made;
    EXPECT_LT(a, 360) << made;
    // The sample shows exactly the chosen spots.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ctrl->_SampleHeart->HeartShown(i), ctrl->_ChosenHeart[i]) << made;
    for (int i : Chosen()) ctrl->AHeartClicked(i);
    // The score goes up once for a completed picture, not for each heart, so it follows made even
    // when a picture has three hearts.
    EXPECT_EQ(ctrl->theScore, made + 1);
    NextPicture();
  }
  EXPECT_EQ(app.Text("_ScoreTxt"), "40");
}

TEST_F(Hearty, AFoundSpotCountsOnceAndTapsBeforeTheNextPictureActOnTheOldOne) {
  Solve();
  // The second picture has exactly two hearts, which gives the test a half-found picture to tap
  // on.
  ASSERT_EQ(ctrl->_TotalShownHearts, 2);
  const std::vector<int> two = Chosen();
  TapSpot(two[0]);
  // If the repeat counted as a second find, the picture would be complete and the score already 2.
  TapSpot(two[0]);
  EXPECT_EQ(ctrl->_TotalClickedHeart, 1);
  EXPECT_EQ(ctrl->theScore, 1);
  EXPECT_TRUE(ctrl->_PlayHeart->HeartShown(two[0]));
  TapSpot(two[1]);
  EXPECT_EQ(ctrl->theScore, 2);
  // In the 0.2 s before the next picture: the found spots stay inert and a
  // wrong spot of the old picture still costs a second.
  const int made = ctrl->roundCount;
  TapSpot(two[1]);
  EXPECT_EQ(ctrl->theScore, 2);
  const double before = Left();
  TapSpot(Wrong());
  EXPECT_NEAR(before - Left(), 1.0, 0.05);
  // Neither the repeated tap nor the miss may bring up a new picture early; only the 0.2 s wait
  // does.
  EXPECT_EQ(ctrl->roundCount, made);
  NextPicture();
  EXPECT_EQ(ctrl->roundCount, made + 1);
}

TEST_F(Hearty, TheSampleTurnsClockwise) {
  vellora::HeartMem& s = *ctrl->_SampleHeart;
  // From a negative start it runs the long way round to the mirrored angle.
  s.CallForAnge(-20, 3);
  // Set after CallForAnge, which picks its own speed around the 3 it is given. A flat 100 degrees
  // a second makes the angles below easy to work out.
  s.rtSpeed = 100;
  EXPECT_FLOAT_EQ(s.Angle(), 340);
  app.Advance(1.0);
  EXPECT_NEAR(s.Angle(), 240, 1.5);
  EXPECT_TRUE(s._CalledRotate);
  // From 340 down to 20 is 320 degrees, or 3.2 s. By now 3.5 s have passed, so the exact 20 shows
  // that the turn stops on its target and does not overshoot.
  app.Advance(2.5);
  EXPECT_FLOAT_EQ(s.Angle(), 20);
  EXPECT_FALSE(s._CalledRotate);
  // From a positive start it keeps turning.
  s.CallForAnge(10, 3);
  s.rtSpeed = 100;
  app.Advance(0.05);
  EXPECT_NEAR(s.Angle(), 5, 1.5);
  // That makes 5.05 s and 505 degrees in all. A turn that stopped at the mirrored angle, 350,
  // would have ended long before.
  app.Advance(5);
  EXPECT_TRUE(s._CalledRotate);
  EXPECT_NEAR(s.Angle(), 360 - 495 + 360, 3);  // 10 - 505 degrees, wrapped
}

TEST_F(Hearty, EverySpotCanHoldTheFirstHeart) {
  std::set<int> firsts;
  // Stops as soon as all nine spots have come up. With equal chances, the odds of missing one in
  // 150 draws are about two in ten million, so a failure points to a spot that cannot be drawn.
  for (int i = 0; i < 150 && firsts.size() < 9; ++i) {
    ctrl->ResetTheGame();
    NextPicture();
    ASSERT_EQ(Chosen().size(), 1u);
    firsts.insert(Chosen()[0]);
  }
  EXPECT_EQ(firsts.size(), 9u);
}

TEST_F(Hearty, ReplayStartsAFreshGame) {
  Solve();
  Solve();
  app.Advance(50);
  ASSERT_TRUE(app.Shown("_Over"));
  auto* bar = app.Find("_TimeBar")->GetComponent<ve::RectTransform>();
  const float full = ctrl->theTimer->fullScale;
  ASSERT_GT(full, 0);
  EXPECT_LT(bar->size().x, 1);  // ran out
  ASSERT_TRUE(app.Tap("BtnReplay"));
  EXPECT_FLOAT_EQ(bar->size().x, full) << "the bar shows the whole time again, as its label does";
  EXPECT_EQ(ctrl->currentState, HeartState::Ready);
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_CountdownTxt"));
  EXPECT_EQ(app.Text("_ScoreTxt"), "0");
  NextPicture();
  EXPECT_EQ(ctrl->roundCount, 1);
  EXPECT_EQ(ctrl->_TotalShownHearts, 1);
  EXPECT_FLOAT_EQ(ctrl->_SampleHeart->Angle(), 0);
  TapSpot(Chosen()[0]);
  EXPECT_EQ(ctrl->currentState, HeartState::Playing);
  EXPECT_NEAR(Left(), 45, 0.1);
}

TEST_F(Hearty, NumberKeysTapTheSpotsOnDesktop) {
  app.PressKey(ve::key::Digit(Wrong() + 1));
  EXPECT_EQ(ctrl->currentState, HeartState::Ready);
  app.PressKey(ve::key::Digit(Chosen()[0] + 1));
  EXPECT_EQ(ctrl->currentState, HeartState::Playing);
  EXPECT_EQ(ctrl->theScore, 1);
}

TEST_F(Hearty, QuitGoesHome) {
  ASSERT_TRUE(app.Tap("BtnQuit"));
  app.Frames(3);
  // The assignment replaces the pointer into the scene just left, so ctrl ends up null and not
  // dangling.
  EXPECT_EQ(ctrl = app.engine().FindComponent<HeartControl>(), nullptr);
}

class HeartyLooks : public Hearty {
 protected:
  HeartyLooks() : Hearty(TestApp::Options{}) {}
};

TEST_F(HeartyLooks, Screenshots) {
  EXPECT_TRUE(app.Screenshot("hearty_ready.png"));
  Solve();
  Solve();
  Solve();
  Solve();
  // After four solved pictures this one has two or three hearts, so a single tap leaves it
  // unfinished and the shot shows a found heart beside the cross.
  TapSpot(Chosen()[0]);
  app.Advance(0.7);
  TapSpot(Wrong());
  app.Advance(0.1);  // the cross where the wrong tap fell
  EXPECT_TRUE(app.Screenshot("hearty_play.png"));
  // Runs the clock out from wherever it stands; the further 1.5 s gives the end panel time to
  // appear.
  app.Advance(50);
  app.Advance(1.5);
  EXPECT_TRUE(app.Screenshot("hearty_over.png"));
}

// The sample picture turns all the way round: at its widest (45 degrees)
// it stays inside its card, under "find these hearts".
TEST_F(HeartyLooks, TurnedSampleStaysInItsCard) {
  ctrl->_SampleHeart->_CalledRotate = false;
  ctrl->_SampleHeart->SetAngle(45);
  app.Frames(1);
  EXPECT_TRUE(app.Screenshot("hearty_sample_turned.png"));
}

}  // namespace
