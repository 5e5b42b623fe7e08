// Song Guess played through the headless runner: answer building, the
// pause after a pick, the end of the round, the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/platform/recording_services.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/seq/seq.h"
#include "engine/ui/graphics.h"
#include "games/game_test.h"
#include "games/quiz/song_guess/song_guess.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"

namespace {
using vellora::MyCommon;
using vellora::SongGame;
using vellora::SongQuiz;
using vellora::TestApp;

class SongGuess : public vellora::GameTest<SongQuiz> {
 protected:
  SongGuess() : GameTest("GM5") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    combo = app.engine().FindComponent<vellora::ScoreCombo>();
    ASSERT_TRUE(combo);
  }
  int RightButton() const {
    for (size_t i = 0; i < quiz->_OptionsText.size(); ++i)
      if (quiz->_OptionsText[i] == quiz->_CorrectName) return static_cast<int>(i);
    return -1;
  }
  void Pick(int i) { app.Tap("Answer" + std::to_string(i)); }
  void Answer(bool right) {
    const int r = RightButton();
    Pick(right ? r : (r + 1) % 4);
    app.Advance(0.45);
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> v;
    for (int i = 0; i < 4; ++i) v.push_back(app.Text("Answer" + std::to_string(i)));
    return v;
  }

  SongQuiz*& quiz = ctrl;
  vellora::ScoreCombo* combo = nullptr;
};

// The start card's promise is the bonus's real start: with one point a
// title, a streak first scores more on its eighth right answer.
TEST_F(SongGuess, TheCardSaysWhereTheBonusStarts) {
  bool found = false;
  app.engine().ForEachObject([&](ve::GameObject& o) {
    if (auto* t = o.GetComponent<ve::Text>(); t && t->text.find("in a row") != std::string::npos) {
      EXPECT_EQ(t->text, "8 right in a row earn bonus points");
      found = true;
    }
  });
  EXPECT_TRUE(found);
  ASSERT_TRUE(app.Tap("Play"));
  int before = 0;
  for (int n = 1; n <= 8; ++n) {
    for (int i = 0; i < 600 && !quiz->canPick; ++i) app.Frames(1);
    ASSERT_TRUE(quiz->canPick);
    Pick(RightButton());
    app.Frames(1);
    EXPECT_EQ(combo->theScore - before, n < 8 ? 1 : 2) << "right answer " << n;
    before = combo->theScore;
  }
}

TEST_F(SongGuess, PlayShowsFourChoicesAndStartsTheClip) {
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_PlayUI"));
  ASSERT_TRUE(app.Tap("Play"));
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_EQ(app.Text("_TxtCount"), "30");
  EXPECT_EQ(app.Text("_TxtScore"), "score: 0");
  const auto& songs = MyCommon::SongList();
  std::set<int> right_at;
  for (int q = 0; q < 40; ++q) {
    const auto labels = Labels();
    EXPECT_EQ(labels, quiz->_OptionsText);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), quiz->_CorrectName), 1);
    for (const auto& l : labels) EXPECT_NE(std::find(songs.begin(), songs.end(), l), songs.end()) << l;
    EXPECT_EQ(songs[quiz->currentSong()], quiz->_CorrectName);
    // The clip of the song on screen plays, whole, from its start.
    ASSERT_NE(quiz->mPlayer, nullptr);
    EXPECT_TRUE(quiz->mPlayer->isPlaying());
    ASSERT_NE(quiz->mPlayer->clip(), nullptr);
    EXPECT_NE(quiz->mPlayer->clip()->name().find("/Song/m" + std::to_string(quiz->currentSong()) + ".mp3"),
              std::string::npos);
    right_at.insert(RightButton());
    Answer(q % 2 == 0);
    if (!quiz->wePlaying) break;
  }
  // The right title lands on every button, the first one included.
  EXPECT_EQ(right_at.size(), 4u);
}

// A slow disk: the next question comes on time and takes picks, its clip
// starts the frame it is open, never blocking one; then the order goes on
// with every clip heard in turn.
TEST_F(SongGuess, ASlowClipStartsWhenOpenBehindTheQuestionOnScreen) {
  // The first clip opened behind the start card; the next one is held.
  ve::ClipPrefetch::WaitIdle();
  ve::ClipPrefetch::HoldWorker(true);
  ve::ScopeGuard release([] { ve::ClipPrefetch::HoldWorker(false); });
  ASSERT_TRUE(app.Tap("Play"));
  ASSERT_TRUE(quiz->mPlayer->isPlaying());
  const int first = quiz->currentSong();
  Answer(true);
  ASSERT_NE(quiz->currentSong(), first);
  EXPECT_TRUE(quiz->canPick);
  EXPECT_TRUE(quiz->waitingForClip());
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  EXPECT_EQ(Labels(), quiz->_OptionsText);
  app.Advance(0.2);
  EXPECT_TRUE(quiz->waitingForClip());
  ve::ClipPrefetch::HoldWorker(false);
  app.Frames(1);
  EXPECT_FALSE(quiz->waitingForClip());
  ASSERT_TRUE(quiz->mPlayer->isPlaying());
  const std::string name = "/Song/m" + std::to_string(quiz->currentSong()) + ".mp3";
  EXPECT_NE(quiz->mPlayer->clip()->name().find(name), std::string::npos);
  for (int q = 0; q < 4; ++q) {
    Answer(q % 2 == 1);
    ASSERT_TRUE(quiz->mPlayer->isPlaying()) << q;
    EXPECT_NE(quiz->mPlayer->clip()->name().find("/Song/m" + std::to_string(quiz->currentSong()) + ".mp3"),
              std::string::npos);
  }
}

TEST_F(SongGuess, SharedTitleIsNeverOfferedBesideItself) {
  const auto& songs = MyCommon::SongList();
  ASSERT_EQ(songs[8], songs[48]);
  app.Tap("Play");
  for (int song : {8, 48}) {
    for (int round = 0; round < 30; ++round) {
      quiz->canPick = false;
      quiz->rdID[quiz->qCount] = song;
      quiz->MakeAQuestion();
      const auto labels = Labels();
      EXPECT_EQ(std::count(labels.begin(), labels.end(), songs[8]), 1);
    }
    // Either song counts as that title.
    const int before = combo->theScore;
    Pick(RightButton());
    EXPECT_EQ(combo->theScore, before + 1);
    app.Advance(0.45);
  }
}

TEST_F(SongGuess, TapsDuringThePauseAreIgnored) {
  app.Tap("Play");
  const int r = RightButton();
  const int wrong = (r + 1) % 4;
  const auto before = Labels();
  Pick(r);
  EXPECT_EQ(combo->theScore, 1);
  EXPECT_FALSE(quiz->canPick);
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  Pick(wrong);
  app.PressKey(ve::key::Digit(wrong + 1));
  EXPECT_EQ(combo->theScore, 1);
  EXPECT_EQ(combo->correctInARow, 1);
  EXPECT_EQ(Labels(), before);  // the next question waits for the pause
  app.Advance(0.4);
  EXPECT_TRUE(quiz->canPick);
  EXPECT_TRUE(quiz->mPlayer->isPlaying());
  // Desktop keys pick too.
  app.PressKey(ve::key::Digit(RightButton() + 1));
  EXPECT_EQ(combo->theScore, 2);
}

TEST_F(SongGuess, CaptionAsksForAPickWhileTheQuestionIsOpenAndNeverSaysGetReady) {
  app.Tap("Play");
  app.Frames(1);
  ASSERT_TRUE(quiz->mPlayer->isPlaying());
  EXPECT_EQ(app.Text("NowPlaying"), "Pick the title!");
  // The clip runs out (the headless mixer follows real time, so end it
  // here): the question stays open and the caption still asks.
  quiz->mPlayer->Stop();
  app.Frames(1);
  ASSERT_TRUE(quiz->canPick);
  EXPECT_EQ(app.Text("NowPlaying"), "Pick the title!");
  // Right and wrong picks alike: the pause says what comes, then asks again.
  for (const bool right : {true, false}) {
    const int r = RightButton();
    Pick(right ? r : (r + 1) % 4);
    ASSERT_FALSE(quiz->canPick);
    EXPECT_EQ(app.Text("NowPlaying"), "Next song...") << right;
    app.Advance(0.2);
    EXPECT_EQ(app.Text("NowPlaying"), "Next song...") << right;
    app.Advance(0.25);
    ASSERT_TRUE(quiz->canPick);
    EXPECT_EQ(app.Text("NowPlaying"), "Pick the title!") << right;
  }
}

TEST_F(SongGuess, TimeRunningOutInThePauseStartsNoSongAndEndsOnThePanel) {
  app.Tap("Play");
  app.Advance(29.8);
  Pick(RightButton());
  const auto labels = Labels();
  app.Advance(0.3);  // time is up inside the pause
  EXPECT_FALSE(quiz->wePlaying);
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  EXPECT_EQ(quiz->_OptionsText, labels);
  app.Advance(0.35);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 1");
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  EXPECT_EQ(quiz->_OptionsText, labels);
  // Nothing after the end counts, keys included.
  quiz->UserAnswer(0);
  app.PressKey(ve::key::Num1);
  EXPECT_EQ(combo->theScore, 1);
}

// A pick near the end: the next song starts only when the time left after
// the pause still lets a player hear it and answer; with less, the last
// pick stays marked until the time is up, and the round ends on time.
TEST(SongGuessLastQuestion, StartsOnlyWhenItCanStillBeAnswered) {
  const struct {
    double pick_left;  // seconds on the clock at the pick
    bool next;         // a new question follows the 0.4 s pause
  } cases[] = {{2.0, true}, {1.0, true}, {0.95, true}, {0.85, false}, {0.6, false}};
  for (const auto& c : cases) {
    TestApp app(TestApp::Options::WithoutPixels());
    auto* quiz = vellora::OpenGame<SongQuiz>(app, "GM5");
    auto* timer = app.engine().FindComponent<vellora::TimerControl>();
    ASSERT_TRUE(quiz && timer);
    ASSERT_TRUE(app.Tap("Play"));
    while (timer->TimeLeft() > c.pick_left) app.Frames(1);
    int right = 0;
    for (size_t i = 0; i < quiz->_OptionsText.size(); ++i)
      if (quiz->_OptionsText[i] == quiz->_CorrectName) right = static_cast<int>(i);
    const int song = quiz->currentSong();
    ASSERT_TRUE(app.Tap("Answer" + std::to_string(right)));
    app.Advance(0.42);
    ASSERT_TRUE(quiz->wePlaying) << c.pick_left << ": the round is still on";
    EXPECT_EQ(quiz->canPick, c.next) << c.pick_left;
    EXPECT_EQ(quiz->currentSong() != song, c.next) << c.pick_left;
    EXPECT_EQ(quiz->mPlayer->isPlaying(), c.next) << c.pick_left;
    if (c.next) EXPECT_GE(timer->TimeLeft(), SongGame::kLastQuestionMinimum) << c.pick_left;
    // The round still ends when its time is up, with the pick counted.
    for (int i = 0; i < 400 && !app.Shown("_Over"); ++i) app.Frames(1);
    EXPECT_TRUE(app.Shown("_Over")) << c.pick_left;
    EXPECT_EQ(app.Text("_TxtEndScore"), "score: 1") << c.pick_left;
  }
}

TEST_F(SongGuess, ARoundWithoutPicksScoresNothing) {
  app.Tap("Play");
  app.Advance(30.5);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
  EXPECT_TRUE(app.leaderboards().reports.empty());
}

TEST_F(SongGuess, StreakScoringThroughTheRound) {
  app.Tap("Play");
  for (int i = 0; i < 7; ++i) Answer(true);
  EXPECT_EQ(combo->theScore, 7);
  Answer(true);
  Answer(true);
  EXPECT_EQ(combo->theScore, 11);
  EXPECT_EQ(app.Text("_TxtCombo"), "combo 9");
  Answer(false);
  EXPECT_EQ(combo->theScore, 11);
  EXPECT_EQ(app.Text("_TxtCombo"), "");
  Answer(true);
  EXPECT_EQ(combo->theScore, 12);
}

TEST_F(SongGuess, OrderStartsAgainAfterEverySong) {
  app.Tap("Play");
  const std::vector<int> order = quiz->rdID;
  ASSERT_EQ(order.size(), MyCommon::SongList().size());
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());
  quiz->qCount = static_cast<int>(order.size()) - 1;
  Answer(true);
  EXPECT_EQ(quiz->qCount, 0);
  EXPECT_EQ(quiz->currentSong(), order[0]);
  EXPECT_EQ(quiz->rdID, order);
}

TEST_F(SongGuess, ReplayLoadsTheSceneAgain) {
  app.Tap("Play");
  Answer(true);
  app.Advance(30);
  ASSERT_TRUE(app.Shown("_Over"));
  const auto loads = app.engine().sceneLoadCount();
  app.Tap("Play again");
  app.Frames(2);
  EXPECT_EQ(app.engine().sceneLoadCount(), loads + 1);
  EXPECT_EQ(app.engine().activeSceneName(), "GM5");
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_EQ(app.Text("_TxtPreBest"), "best: 1");
}

// Right and wrong read by mark as well as colour, on the player's own pick.
// Out of the box a miss does not reveal the right title and the next song
// follows 0.4 s later; with "Show the answer after a miss" chosen, the right
// title lights too and stays 1.5 s, or until a tap.
TEST_F(SongGuess, PicksAreMarkedAndAMissShowsTheRightTitleOnlyWhenChosen) {
  auto mark = [&](int i) { return vellora::ShownAnswerMark(app.Find("Answer" + std::to_string(i))); };
  struct Case {
    const char* what;
    bool show;
    double hold;  // after the miss, until the next question (a tap: 0)
    bool tap;
  } cases[] = {{"default", false, 0.4, false}, {"shown", true, 1.5, false}, {"shown, tapped on", true, 0.3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, c.show);
    ASSERT_TRUE(app.Load("GM5"));
    app.Frames(2);
    quiz = app.engine().FindComponent<SongQuiz>();
    ASSERT_TRUE(app.Tap("Play"));
    app.Frames(1);
    int r = RightButton();
    Pick(r);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mark(i), i == r ? vellora::AnswerMark::Right : vellora::AnswerMark::None);
    app.Advance(0.45);
    r = RightButton();
    const int asked = quiz->currentSong();
    const int picked = (r + 1) % 4;
    Pick(picked);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(mark(i), i == picked ? vellora::AnswerMark::Wrong
                         : i == r && c.show ? vellora::AnswerMark::Right
                                            : vellora::AnswerMark::None)
          << i;
    EXPECT_EQ(quiz->_AnsBack[picked]->color, quiz->_Clr[2]);
    EXPECT_EQ(quiz->_AnsBack[r]->color, c.show ? quiz->_Clr[1] : quiz->_Clr[0]);
    if (c.tap) {
      app.Advance(c.hold);
      EXPECT_EQ(quiz->currentSong(), asked) << "still held";
      Pick(r);  // a tap anywhere ends the hold; it picks nothing
      EXPECT_TRUE(quiz->canPick);
      EXPECT_NE(quiz->currentSong(), asked);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(mark(i), vellora::AnswerMark::None) << "next question " << i;
      continue;
    }
    app.Advance(c.hold - 0.05);
    EXPECT_EQ(quiz->currentSong(), asked) << "still held";
    EXPECT_FALSE(quiz->canPick);
    app.Advance(0.1);
    EXPECT_NE(quiz->currentSong(), asked) << "the next question";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mark(i), vellora::AnswerMark::None) << "next question " << i;
  }
}

}  // namespace
