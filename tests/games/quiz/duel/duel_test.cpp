// The duel played through the headless runner, both players on one screen:
// ready toggles, who takes a question, scoring, the winner, retry, the song
// order, and two taps landing in the same frame.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "games/game_test.h"
#include "games/quiz/duel/duel.h"
#include "widgets/answer_mark.h"

namespace {
using vellora::MT_Control;
using vellora::MT_Question;
using vellora::TestApp;

class Duel : public vellora::GameTest<MT_Control> {
 protected:
  explicit Duel(TestApp::Options o = TestApp::Options::WithoutPixels()) : GameTest("Multi", o) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    quiz = app.engine().FindComponent<MT_Question>();
    ASSERT_TRUE(quiz);
  }
  std::string P(int pid, const std::string& n) { return "P" + std::to_string(pid) + n; }
  void BothReady() {
    ASSERT_TRUE(app.Tap(P(0, "BtnReady")));
    ASSERT_TRUE(app.Tap(P(1, "BtnReady")));
  }
  // Runs the 3-second countdown until the question is open.
  void ToQuestion() {
    app.Advance(3.1);
    ASSERT_TRUE(ctrl->canAnswer);
  }
  int Right() const { return ctrl->_CurrentCorrectChoice; }
  int Wrong() const { return (Right() + 1) % 4; }
  void Pick(int pid, int i) { ASSERT_TRUE(app.Tap(P(pid, "Answer" + std::to_string(i)))); }
  // One question taken by pid, then the 1-second score animation.
  void Take(int pid, bool right) {
    ToQuestion();
    Pick(pid, right ? Right() : Wrong());
    app.Advance(1.05);
  }
  float BarWidth(int pid) {
    return app.Find("_ScoreScale" + std::to_string(pid))->GetComponent<ve::RectTransform>()->size().x;
  }

  MT_Question* quiz = nullptr;
};

TEST_F(Duel, ReadyTogglesAndStartsOnlyWhenBothAreReady) {
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("P0_PNot"));
  EXPECT_FALSE(app.Shown("P0_PReady"));
  ASSERT_TRUE(app.Tap("P0BtnReady"));
  EXPECT_TRUE(app.Shown("P0_PReady"));
  EXPECT_FALSE(app.Shown("P0_PNot"));
  ASSERT_TRUE(app.Tap("P0BtnReady"));  // back to not ready
  EXPECT_FALSE(ctrl->uReady[0]);
  EXPECT_TRUE(app.Shown("P0_PNot"));
  ASSERT_TRUE(app.Tap("P1BtnReady"));
  app.Advance(5);
  EXPECT_TRUE(app.Shown("_Pregame"));  // only one is ready: nothing starts
  EXPECT_FALSE(ctrl->countingToNextQuestion);
  ASSERT_TRUE(app.Tap("P0BtnReady"));
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_TRUE(ctrl->countingToNextQuestion);
  EXPECT_EQ(app.Text("P0_TxtNext"), "3");
  app.Advance(1.2);
  EXPECT_EQ(app.Text("P1_TxtNext"), "2");
  EXPECT_FALSE(app.Shown("P0_SongQuestion"));
  app.Advance(1.9);
  EXPECT_TRUE(ctrl->canAnswer);
  EXPECT_FALSE(app.Shown("P0_NextAlertGroup"));
  EXPECT_TRUE(app.Shown("P0_SongQuestion"));
  EXPECT_TRUE(app.Shown("P1_SongQuestion"));
  // Both panels show the same four titles, the right one exactly once.
  const std::string right = vellora::MyCommon::SongList()[quiz->currentSong()];
  int rights = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string t = app.Text(P(0, "Answer" + std::to_string(i)));
    EXPECT_EQ(t, app.Text(P(1, "Answer" + std::to_string(i))));
    rights += t == right;
  }
  EXPECT_EQ(rights, 1);
  EXPECT_EQ(app.Text(P(0, "Answer" + std::to_string(Right()))), right);
  auto* src = app.Find("MT_Control")->GetComponent<ve::AudioSource>();
  EXPECT_TRUE(src->isPlaying());
}

TEST_F(Duel, WrongAnswerScoresForTheOtherAndLaterTapsAreIgnored) {
  BothReady();
  ToQuestion();
  const int wrong = Wrong();
  Pick(0, wrong);
  EXPECT_FALSE(ctrl->canAnswer);
  EXPECT_TRUE(app.Shown("P1_LossTurn"));
  EXPECT_FALSE(app.Shown("P0_LossTurn"));
  auto* p0 = ctrl->_UIManagers[0];
  EXPECT_EQ(p0->_SAns[wrong]->color, p0->_ANsColor[2]);
  // The miss shows the answer on the same half: lit and ticked, the pick crossed.
  EXPECT_EQ(p0->_SAns[Right()]->color, p0->_ANsColor[1]);
  EXPECT_EQ(vellora::ShownAnswerMark(app.Find(P(0, "Answer" + std::to_string(Right())))), vellora::AnswerMark::Right);
  EXPECT_EQ(vellora::ShownAnswerMark(app.Find(P(0, "Answer" + std::to_string(wrong)))), vellora::AnswerMark::Wrong);
  const int right = Right();
  // Later taps on either panel, right ones included, change nothing.
  Pick(0, Right());
  ctrl->_UIManagers[1]->UserAnswer(Right());
  app.Advance(1.05);
  EXPECT_EQ(ctrl->_Score[0], 0);
  EXPECT_EQ(ctrl->_Score[1], 1);
  EXPECT_EQ(app.Text("P1_TxtScore"), "1");
  EXPECT_NEAR(BarWidth(1), ctrl->scStep, 0.5f);
  EXPECT_FLOAT_EQ(BarWidth(0), 0);
  // The next countdown runs and clears the colours and notices.
  EXPECT_TRUE(ctrl->countingToNextQuestion);
  EXPECT_FALSE(app.Shown("P1_LossTurn"));
  EXPECT_EQ(p0->_SAns[wrong]->color, p0->_ANsColor[0]);
  EXPECT_EQ(p0->_SAns[right]->color, p0->_ANsColor[0]);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(vellora::ShownAnswerMark(app.Find(P(0, "Answer" + std::to_string(i)))), vellora::AnswerMark::None);
}

// The cover over the other half says what happened to it: beaten to the
// answer ("Too slow!"), or given the point by the rival's miss.
TEST_F(Duel, TheOtherHalfIsToldWhyTheQuestionWent) {
  BothReady();
  ToQuestion();
  Pick(0, Wrong());
  ASSERT_TRUE(app.Shown("P1_LossTurn"));
  EXPECT_EQ(app.Text("P1LossText"), "+1: they missed!");
  app.Advance(1.05);
  ToQuestion();
  Pick(0, Right());
  ASSERT_TRUE(app.Shown("P1_LossTurn"));
  EXPECT_EQ(app.Text("P1LossText"), "Too slow!");
}

// An open question never falls silent: past the clip's end it plays again
// from the start, and the question stays open for either player.
TEST_F(Duel, AnOpenQuestionsClipPlaysAgainAfterItsEnd) {
  BothReady();
  ToQuestion();
  ve::AudioSource* player = ctrl->mPlayer;
  ASSERT_TRUE(player && player->clip());
  player->clip()->WaitDecoded();
  const double length = player->clip()->LengthSeconds();
  app.Advance(length + 1.0);
  EXPECT_TRUE(ctrl->canAnswer);
  EXPECT_TRUE(player->isPlaying()) << "silent after " << length << " s";
  EXPECT_LT(player->time(), 1.5);
  Pick(1, Right());
  EXPECT_FALSE(player->isPlaying());
}

// Enter or Space on the end screen plays again, as its button does.
TEST_F(Duel, EnterOrSpaceOnTheEndScreenPlaysAgain) {
  for (int key : {ve::key::Return, ve::key::Space}) {
    BothReady();
    for (int k = 0; k < 5; ++k) Take(0, true);
    ASSERT_TRUE(app.Shown("_Over")) << key;
    app.PressKey(key);
    EXPECT_FALSE(app.Shown("_Over")) << key;
    EXPECT_EQ(app.Text("P0_TxtScore"), "0");
    ASSERT_TRUE(app.Load("Multi"));
    app.Frames(2);
    ctrl = app.engine().FindComponent<MT_Control>();
    quiz = app.engine().FindComponent<MT_Question>();
  }
}

TEST_F(Duel, BarsReachTheBadgeAtFivePoints) {
  // (1280 x 720/1280 - badge) / 2 / 5
  EXPECT_NEAR(ctrl->scStep, (720.0f - 150.0f) * 0.5f / 5, 0.01f);
}

TEST_F(Duel, FirstToFiveWinsAndFourAllDecidesOnTheNext) {
  BothReady();
  for (int k = 0; k < 4; ++k) {
    Take(0, true);
    Take(1, true);
  }
  EXPECT_EQ(ctrl->_Score[0], 4);
  EXPECT_EQ(ctrl->_Score[1], 4);
  EXPECT_EQ(ctrl->winner(), -1);
  Take(1, false);  // player 1 misses: player 0 wins
  EXPECT_EQ(ctrl->winner(), 0);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_TRUE(app.Shown("P0_Winner"));
  EXPECT_FALSE(app.Shown("P1_Winner"));
  // The losing half is not empty: it says so, with the final score.
  EXPECT_TRUE(app.Shown("P1_Loser"));
  EXPECT_FALSE(app.Shown("P0_Loser"));
  EXPECT_EQ(app.Text("P1_FinalScore"), "Final score 4 - 5");
  EXPECT_NEAR(BarWidth(0), ctrl->scStep * 5, 0.5f);
  app.Advance(5);
  EXPECT_FALSE(ctrl->countingToNextQuestion);  // no question after the end

  const int song_before = quiz->mCount;
  ASSERT_TRUE(app.Tap("BtnRetry"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("_Pregame"));  // ready step skipped
  EXPECT_FALSE(app.Shown("P0_Winner"));
  EXPECT_FALSE(app.Shown("P1_Loser"));
  EXPECT_EQ(app.Text("P0_TxtScore"), "0");
  EXPECT_EQ(app.Text("P1_TxtScore"), "0");
  EXPECT_FLOAT_EQ(BarWidth(0), 0);
  EXPECT_FLOAT_EQ(BarWidth(1), 0);
  ToQuestion();
  EXPECT_EQ(quiz->mCount, song_before + 1);  // the order goes on
}

TEST_F(Duel, BothPlayersTapInTheSameFrame) {
  BothReady();
  ToQuestion();
  auto& in = app.app().input();
  const auto a = app.ScreenCenter(P(1, "Answer" + std::to_string(Wrong())));
  const auto b = app.ScreenCenter(P(0, "Answer" + std::to_string(Right())));
  ASSERT_TRUE(a && b);
  // Player 2 (index 1) touches first, with a wrong title; player 1 a
  // moment later in the same frame with the right one.
  in.InjectTouch(0, ve::TouchPhase::Began, *a);
  in.InjectTouch(1, ve::TouchPhase::Began, *b);
  app.Frames(1);
  in.InjectTouch(0, ve::TouchPhase::Ended, *a);
  in.InjectTouch(1, ve::TouchPhase::Ended, *b);
  app.Frames(1);
  EXPECT_FALSE(ctrl->canAnswer);
  app.Advance(1.05);
  // Only the first touch counted: player 1's miss scores for player 0, once.
  EXPECT_EQ(ctrl->_Score[0], 1);
  EXPECT_EQ(ctrl->_Score[1], 0);
  auto* p0 = ctrl->_UIManagers[0];
  EXPECT_EQ(p0->_SAns[Right()]->color, p0->_ANsColor[0]);
}

TEST_F(Duel, EachPlayersKeysSayReadyOnTheirOwnHalf) {
  // Two of player 1's keys in one frame toggle once, not back and forth.
  auto& input = app.app().input();
  input.InjectKey(ve::key::Num1, true);
  input.InjectKey(ve::key::Digit(3), true);
  app.Frames(1);
  input.InjectKey(ve::key::Num1, false);
  input.InjectKey(ve::key::Digit(3), false);
  app.Frames(1);
  EXPECT_TRUE(ctrl->uReady[0]);
  EXPECT_FALSE(ctrl->uReady[1]);
  EXPECT_TRUE(app.Shown("P0_PReady"));
  app.PressKey(ve::key::Digit(4));  // back to not ready
  EXPECT_FALSE(ctrl->uReady[0]);
  app.PressKey(ve::key::Num0);
  EXPECT_TRUE(ctrl->uReady[1]);
  EXPECT_TRUE(app.Shown("_Pregame"));
  app.PressKey(ve::key::Digit(2));
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_TRUE(ctrl->countingToNextQuestion);
  // During the countdown the keys neither answer nor toggle anything.
  app.PressKey(ve::key::Num1);
  EXPECT_TRUE(ctrl->uReady[0]);
  EXPECT_FALSE(app.Shown("_Pregame"));
  app.Advance(3.1);
  ASSERT_TRUE(ctrl->canAnswer);
}

TEST_F(Duel, BothReadyTapsInOneFrameBothCount) {
  auto& in = app.app().input();
  const auto a = app.ScreenCenter("P0BtnReady");
  const auto b = app.ScreenCenter("P1BtnReady");
  ASSERT_TRUE(a && b);
  in.InjectTouch(3, ve::TouchPhase::Began, *a);
  in.InjectTouch(4, ve::TouchPhase::Began, *b);
  app.Frames(1);
  in.InjectTouch(3, ve::TouchPhase::Ended, *a);
  in.InjectTouch(4, ve::TouchPhase::Ended, *b);
  app.Frames(1);
  EXPECT_TRUE(ctrl->uReady[0]);
  EXPECT_TRUE(ctrl->uReady[1]);
  EXPECT_TRUE(ctrl->countingToNextQuestion);
  EXPECT_FALSE(app.Shown("_Pregame"));
}

TEST_F(Duel, SongOrderRepeatsAfterEverySong) {
  const int n = static_cast<int>(vellora::MyCommon::SongList().size());
  ASSERT_EQ(static_cast<int>(quiz->mArray.size()), n);
  std::set<int> seen(quiz->mArray.begin(), quiz->mArray.end());
  EXPECT_EQ(static_cast<int>(seen.size()), n);
  const int first = quiz->mArray[0];
  quiz->mCount = n;  // as after n questions
  BothReady();
  ToQuestion();
  EXPECT_EQ(quiz->currentSong(), first);
  EXPECT_EQ(quiz->mCount, 1);
}

TEST_F(Duel, AnswerListsHoldTheRightTitleOnceAndOnEveryButton) {
  // A table with a title that occurs twice: it may show twice as a wrong
  // title, never next to itself as the right one.
  const std::vector<std::string> table = {"A", "B", "B", "C", "D", "E"};
  std::set<int> places;
  for (int k = 0; k < 200; ++k) {
    const std::string right = table[k % table.size()];
    const auto list = quiz->TheCreatedAnswerList(4, table, right);
    ASSERT_EQ(list.size(), 4u);
    int hits = 0;
    for (const auto& t : list) hits += t == right;
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(list[quiz->crChoice], right);
    places.insert(quiz->crChoice);
  }
  EXPECT_EQ(places.size(), 4u);  // the right title lands on every button
}

TEST_F(Duel, ASongWithoutAClipIsSkipped) {
  const int bad = quiz->mArray[0];
  quiz->clipSource = [bad](int song) -> std::shared_ptr<ve::AudioClip> {
    return song == bad ? nullptr : vellora::MyUtils::ASongFromResource(song);
  };
  BothReady();
  ToQuestion();
  EXPECT_EQ(quiz->currentSong(), quiz->mArray[1]);
  EXPECT_TRUE(app.Shown("P0_SongQuestion"));
  EXPECT_TRUE(app.Find("MT_Control")->GetComponent<ve::AudioSource>()->isPlaying());
}

TEST_F(Duel, QuitGoesHome) {
  ASSERT_TRUE(app.Tap("BtnQuit"));
  app.Frames(3);
  EXPECT_EQ(app.engine().FindComponent<MT_Control>(), nullptr);
}

// On a phone there is no Escape: each half has a Quit facing its player,
// on screen through the countdown, the open question and the taken one.
TEST(DuelQuit, EitherPlayersQuitTapLeavesMidDuelAsEscapeDoes) {
  const struct {
    const char* how;
    int moment;  // 0 countdown, 1 question open, 2 question taken
  } cases[] = {{"P0BtnQuitPlay", 1}, {"P1BtnQuitPlay", 1}, {"P1BtnQuitPlay", 0}, {"P0BtnQuitPlay", 2},
               {"Escape", 1}};
  for (const auto& c : cases) {
    TestApp app(TestApp::Options::WithoutPixels());
    auto* ctrl = vellora::OpenGame<MT_Control>(app, "Multi");
    ASSERT_TRUE(ctrl);
    ASSERT_TRUE(app.Tap("P0BtnReady"));
    ASSERT_TRUE(app.Tap("P1BtnReady"));
    EXPECT_FALSE(app.Shown("P0BtnQuitPlay") && app.Shown("_Pregame")) << "one Quit at a time";
    if (c.moment >= 1) app.Advance(3.1);
    if (c.moment == 2) {
      ASSERT_TRUE(ctrl->canAnswer);
      ASSERT_TRUE(app.Tap("P1Answer" + std::to_string((ctrl->_CurrentCorrectChoice + 1) % 4)));
      app.Advance(0.3);
    }
    ASSERT_EQ(app.engine().activeSceneName(), "Multi");
    if (std::string(c.how) == "Escape") {
      app.PressKey(ve::key::Escape);
    } else {
      ASSERT_TRUE(app.Shown(c.how)) << c.how << " at moment " << c.moment;
      ASSERT_TRUE(app.Tap(c.how));
    }
    app.Frames(3);
    EXPECT_EQ(app.engine().FindComponent<MT_Control>(), nullptr) << c.how << " at moment " << c.moment;
  }
}

class DuelLook : public Duel {
 protected:
  DuelLook() : Duel(TestApp::Options{}) {}
};

TEST_F(DuelLook, Screenshots) {
  EXPECT_TRUE(app.Screenshot("duel_ready.png"));
  BothReady();
  app.Advance(0.5);
  EXPECT_TRUE(app.Screenshot("duel_countdown.png"));
  Take(0, true);
  Take(1, true);
  ToQuestion();
  Pick(1, Wrong());
  app.Advance(0.5);
  EXPECT_TRUE(app.Screenshot("duel_play.png"));
  app.Advance(0.6);
  for (int k = 0; k < 3; ++k) Take(0, true);
  EXPECT_EQ(ctrl->winner(), 0);
  EXPECT_TRUE(app.Screenshot("duel_over.png"));
}

}  // namespace
