// Name Check played through the headless runner: the untimed first card,
// card drawing, the turn and its blocked half, the countdown, the ends.
#include <gtest/gtest.h>

#include <set>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/platform/recording_services.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphics.h"
#include "games/game_test.h"
#include "games/quiz/name_check/name_check.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/style.h"
#include "widgets/timer_control.h"

namespace {
using vellora::MyCommon;
using vellora::NameControl;
using vellora::TestApp;

class NameCheckBase {
 protected:
  explicit NameCheckBase(TestApp::Options o) : app(o) {}
  void Open() {
    nc = vellora::OpenGame<NameControl>(app, "GM6");
    combo = app.engine().FindComponent<vellora::ScoreCombo>();
    timer = app.engine().FindComponent<vellora::TimerControl>();
    ASSERT_TRUE(nc && combo && timer);
  }
  void Judge(bool right) { app.Tap(right == nc->_CurrentIsCorrect ? "Yes" : "No"); }
  // A right judgement and the whole turn after it.
  void RightAndTurn() {
    Judge(true);
    app.Advance(0.85);
  }
  float CardY() { return app.Find("_PContainer")->transform().localEulerAngles.y; }

  TestApp app;
  NameControl* nc = nullptr;
  vellora::ScoreCombo* combo = nullptr;
  vellora::TimerControl* timer = nullptr;
};

class NameCheck : public NameCheckBase, public ::testing::Test {
 protected:
  NameCheck() : NameCheckBase(TestApp::Options::WithoutPixels()) {}
  void SetUp() override { Open(); }
};

TEST_F(NameCheck, FirstCardShowsAtOnceUntimed) {
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_EQ(nc->mNames, MyCommon::_Members());
  // Checked first because other tests use this value as an index into mNames and mImages.
  ASSERT_GE(nc->wtMember(), 0);
  EXPECT_EQ(app.Text("_TxtName"), nc->wtName);
  EXPECT_TRUE(nc->canAnswer);
  EXPECT_TRUE(nc->waitingForFirst);
  EXPECT_EQ(app.Text("_TxtCount"), "30");
  EXPECT_EQ(app.Text("_TxtScore"), "score: 0");
  // Longer than the whole 30 s countdown, so one started by mistake would have ended the game by
  // now.
  app.Advance(40);  // no countdown runs before the first right judgement
  EXPECT_FALSE(timer->counting);
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_EQ(app.Text("_TxtCount"), "30");
}

// Out of the box a miss clears the play screen at once and the panel follows
// 0.3 s later, naming nothing.
TEST_F(NameCheck, WrongOnTheFirstCardEndsWithNoScore) {
  Judge(false);
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(nc->canAnswer);
  EXPECT_TRUE(nc->isOver());
  app.Advance(0.25);
  EXPECT_FALSE(app.Shown("_Over"));
  app.Advance(0.1);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_TxtRoundNote"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
  EXPECT_FALSE(timer->counting);
  EXPECT_EQ(app.Text("_TxtCount"), "30");
  EXPECT_EQ(combo->theScore, 0);
  EXPECT_TRUE(app.leaderboards().reports.empty());
}

// With "Show the answer after a miss" chosen the card stays up 1.5 s (or
// until a tap): the right button ticked in the right colour, the pick
// crossed in the wrong colour, whichever of Yes and No each is; the panel
// then names the member.
TEST_F(NameCheck, AMissShowsTheRightAnswerWhenChosenInColoursThatAgreeWithTheMarks) {
  const ve::Color yes = app.Find("BtnYes")->GetComponent<ve::Image>()->color;
  const ve::Color no = app.Find("BtnNo")->GetComponent<ve::Image>()->color;
  std::set<bool> seen;  // whether the shown name was right
  for (int round = 0; round < 12 && seen.size() < 2; ++round) {
    const bool tap = round % 2 == 1;
    vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, true);
    Open();
    EXPECT_EQ(app.Find("BtnYes")->GetComponent<ve::Image>()->color, yes);
    EXPECT_EQ(app.Find("BtnNo")->GetComponent<ve::Image>()->color, no);
    const bool name_was_right = nc->_CurrentIsCorrect;
    seen.insert(name_was_right);
    const std::string member = nc->mNames[nc->wtMember()];
    Judge(false);
    ve::GameObject* right = app.Find(name_was_right ? "BtnYes" : "BtnNo");
    ve::GameObject* wrong = app.Find(name_was_right ? "BtnNo" : "BtnYes");
    EXPECT_TRUE(app.Shown("_PlayUI"));
    EXPECT_EQ(vellora::ShownAnswerMark(right), vellora::AnswerMark::Right);
    EXPECT_EQ(vellora::ShownAnswerMark(wrong), vellora::AnswerMark::Wrong);
    EXPECT_EQ(right->GetComponent<ve::Image>()->color, vellora::style::kRight);
    EXPECT_EQ(wrong->GetComponent<ve::Image>()->color, vellora::style::kWrong);
    EXPECT_FALSE(nc->canAnswer);
    app.Advance(tap ? 0.3 : 1.45);
    EXPECT_FALSE(app.Shown("_Over")) << "still held";
    if (tap) {
      app.TapAt({360, 300});
      app.Frames(1);
    } else {
      app.Advance(0.1);
    }
    EXPECT_TRUE(app.Shown("_Over"));
    EXPECT_FALSE(app.Shown("_PlayUI"));
    EXPECT_EQ(app.Text("_TxtRoundNote"), "That was " + member);
  }
  EXPECT_EQ(seen.size(), 2u) << "both a right and a wrong name were judged";
}

TEST_F(NameCheck, CountdownStartsAfterTheFirstTurnsFirstHalf) {
  Judge(true);
  EXPECT_EQ(combo->theScore, 1);
  EXPECT_EQ(app.Text("_TxtScore"), "score: 1");
  EXPECT_FALSE(nc->canAnswer);
  // Stops shortly before the middle of the turn. The next 0.07 s crosses it, and there the
  // countdown starts and the first-card state ends.
  app.Advance(0.35);
  EXPECT_FALSE(timer->counting);
  EXPECT_TRUE(nc->waitingForFirst);
  EXPECT_LT(CardY(), -60.0f);  // edge-on soon
  app.Advance(0.07);
  EXPECT_TRUE(timer->counting);
  EXPECT_FALSE(nc->waitingForFirst);
  // The tolerance allows for the few hundredths of a second that have run since the countdown
  // started.
  EXPECT_NEAR(timer->TimeLeft(), 30.0, 0.05);
  EXPECT_EQ(app.Text("_TxtName"), nc->wtName);
  app.Advance(0.4);
  EXPECT_FLOAT_EQ(CardY(), 0.0f);
}

TEST_F(NameCheck, TapsInTheFirstHalfOfATurnAreIgnoredAndTakenInTheSecond) {
  RightAndTurn();
  Judge(true);
  ASSERT_EQ(combo->theScore, 2);
  const int member = nc->wtMember();
  const bool truth = nc->_CurrentIsCorrect;
  app.Advance(0.2);
  // Either button, and the desktop keys, do nothing now.
  app.Tap("No");
  app.Tap("Yes");
  app.PressKey(ve::key::N);
  EXPECT_EQ(combo->theScore, 2);
  EXPECT_FALSE(nc->isOver());
  EXPECT_EQ(nc->wtMember(), member);
  EXPECT_EQ(nc->_CurrentIsCorrect, truth);
  app.Advance(0.2);
  ASSERT_TRUE(nc->canAnswer);
  const float turning = CardY();
  EXPECT_LT(turning, -45.0f);  // still turning back
  app.PressKey(truth ? ve::key::Y : ve::key::N);
  EXPECT_EQ(combo->theScore, 3);
  // The new turn takes the card edge-on again from where it was.
  app.Advance(0.36);
  EXPECT_LT(CardY(), -85.0f);
  EXPECT_LT(CardY(), turning);
  app.Advance(0.5);
  EXPECT_FLOAT_EQ(CardY(), 0.0f);
  EXPECT_TRUE(nc->canAnswer);
}

TEST_F(NameCheck, CardsComeInBlocksOfSevenWithHalfTheNamesWrong) {
  const auto& names = MyCommon::_Members();
  ASSERT_EQ(names.size(), 7u);
  // Starts with the card already on screen, which counts as the first of its block.
  std::set<int> block{nc->wtMember()};
  int cards = 1, own = 0, expected_score = 0;
  std::set<std::string> wrong_names_seen;
  auto check_card = [&] {
    const int k = nc->wtMember();
    EXPECT_EQ(app.Text("_TxtName"), nc->wtName);
    if (nc->_CurrentIsCorrect) {
      EXPECT_EQ(nc->wtName, names[k]);
      ++own;
    } else {
      EXPECT_NE(nc->wtName, names[k]);
      wrong_names_seen.insert(nc->wtName);
    }
  };
  check_card();
  // Streak: 1 point each, 2 from the 8th, 3 from the 10th, 5 from the 13th.
  const int points[] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 5, 5};
  // 279 judgements plus the opening card make 280 cards, or 40 blocks of seven.
  for (int i = 0; i < 279; ++i) {
    // From the 14th judgement on, the last entry applies. The first 14 bring 30 points and the
    // other 265 bring 5 each, 1355 in all.
    expected_score += points[i < 14 ? i : 13];
    RightAndTurn();
    timer->counting = false;  // keep playing past 30 seconds
    check_card();
    // `cards` doesn't include the new card yet. At 7 the set holds cards 1 to 7, and it must be
    // checked and cleared before card 8 goes in.
    if (cards % 7 == 0) {
      EXPECT_EQ(block.size(), 7u) << "block ending at card " << cards;
      block.clear();
    }
    block.insert(nc->wtMember());
    ++cards;
  }
  EXPECT_EQ(combo->theScore, expected_score);
  EXPECT_EQ(cards, 280);
  // About half: 140 expected, sd ~8.4.
  EXPECT_GT(own, 105);
  EXPECT_LT(own, 175);
  EXPECT_EQ(wrong_names_seen.size(), 7u);
}

TEST_F(NameCheck, TimeRunningOutMidTurnEndsOnTheScoreReached) {
  RightAndTurn();
  ASSERT_TRUE(timer->counting);
  for (int i = 0; i < 4; ++i) RightAndTurn();
  ASSERT_EQ(combo->theScore, 5);
  app.Advance(timer->TimeLeft() - 0.5);
  Judge(true);
  app.Advance(0.6);  // time is up while the card turns
  EXPECT_TRUE(nc->isOver());
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(nc->canAnswer);
  app.Advance(0.35);
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 6");
  EXPECT_EQ(vellora::MyUtils::GetSaveInt("Leaderboard6", 0), 6);
  // The turn left over takes no answer afterwards.
  app.Advance(1);
  EXPECT_FALSE(nc->canAnswer);
  nc->UserAnswer(nc->_CurrentIsCorrect);
  app.PressKey(ve::key::Y);
  EXPECT_EQ(combo->theScore, 6);
}

TEST_F(NameCheck, WrongAnswerAndTimeUpTogetherEndOnce) {
  RightAndTurn();
  RightAndTurn();
  Judge(false);
  EXPECT_EQ(app.Text("_TxtCombo"), "");
  // Sent by hand inside the short pause between the wrong answer and the panel, because the real
  // countdown still has most of its time left.
  app.engine().Find("NameControl")->SendMessage("onTimeUp");
  app.Advance(0.5);
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 2");
  // A single report shows that the two endings did not both run to completion.
  EXPECT_EQ(app.leaderboards().reports.size(), 1u);
}

TEST_F(NameCheck, ReplayStartsAFreshUntimedCard) {
  RightAndTurn();
  Judge(false);
  app.Advance(0.5);
  ASSERT_TRUE(app.Tap("Play again"));
  app.Frames(2);
  EXPECT_EQ(app.engine().activeSceneName(), "GM6");
  // The scene has been loaded again, so its components are looked up anew. combo is not, so look
  // it up too before using it from here on.
  nc = app.engine().FindComponent<NameControl>();
  timer = app.engine().FindComponent<vellora::TimerControl>();
  ASSERT_TRUE(nc && timer);
  EXPECT_TRUE(nc->waitingForFirst);
  EXPECT_FALSE(timer->counting);
  EXPECT_TRUE(app.Shown("_PlayUI"));
}

// With pixels: photos match members, and a look at the screens.
class NameCheckDrawn : public NameCheckBase, public ::testing::Test {
 protected:
  NameCheckDrawn() : NameCheckBase(TestApp::Options{}) {}
  void SetUp() override { Open(); }
};

TEST_F(NameCheckDrawn, PhotoFollowsTheMemberAndScreensDraw) {
  ASSERT_EQ(nc->mImages.size(), 7u);
  for (const auto& t : nc->mImages) ASSERT_NE(t, nullptr);
  auto* photo = app.Find("_Photo")->GetComponent<ve::Image>();
  EXPECT_EQ(photo->texture, nc->mImages[nc->wtMember()]);
  EXPECT_TRUE(app.Screenshot("namecheck_start.png"));
  Judge(true);
  app.Advance(0.2);
  EXPECT_TRUE(app.Screenshot("namecheck_turning.png"));
  app.Advance(0.65);
  EXPECT_EQ(photo->texture, nc->mImages[nc->wtMember()]);
  EXPECT_TRUE(app.Screenshot("namecheck_play.png"));
  RightAndTurn();
  EXPECT_EQ(photo->texture, nc->mImages[nc->wtMember()]);
  Judge(false);
  app.Advance(1.5);
  EXPECT_TRUE(app.Screenshot("namecheck_over.png"));
  // With the answer shown after a miss: the marks on colours that agree.
  vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, true);
  Open();
  Judge(false);
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("namecheck_miss_shown.png"));
}

}  // namespace
