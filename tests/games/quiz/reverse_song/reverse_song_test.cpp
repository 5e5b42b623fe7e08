// Reverse Song played through the headless runner: the backward clip, the
// answer timeline, scoring into the end panel, pause and resume, the song
// order and a missing clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/res/resources.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/platform/recording_services.h"
#include "engine/ui/rect_transform.h"
#include "games/game_test.h"
#include "games/quiz/reverse_song/reverse_song.h"
#include "widgets/answer_mark.h"

namespace {
using vellora::MyCommon;
using vellora::RVControl;
using vellora::RVSongLib;
using vellora::TestApp;

constexpr double kTol = 0.03;

class ReverseSong : public vellora::GameTest<RVControl> {
 protected:
  ReverseSong() : GameTest("GM9") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    lib = app.engine().FindComponent<RVSongLib>();
    ASSERT_TRUE(lib && rv->mPlayer);
  }
  // Clips stream: the round intro loads the next one, and the backward
  // start at 9 s waits for the decoder. Tests let it finish first so clip
  // positions follow the virtual clock alone.
  void DecodeNextClip() {
    app.Frames(2);
    ve::ClipPrefetch::WaitIdle();
    if (auto c = lib->PeekClip(lib->NextSong())) c->WaitDecoded();
  }
  // Play, then wait out the round intro: the question is on screen.
  void StartAndListen() {
    ASSERT_TRUE(app.Tap("Play"));
    DecodeNextClip();
    app.Advance(1.25 - 2 * app.frameSeconds());
    ASSERT_TRUE(rv->canPick);
  }
  void Pick(bool right) {
    const int n = static_cast<int>(rv->answer.size());
    ASSERT_TRUE(app.Tap("Answer" + std::to_string(right ? rv->theCORRECT : (rv->theCORRECT + 1) % n)));
  }
  // Picks, waits for the result, then taps next (and waits out the intro
  // of the next round, if any).
  void Round(bool right) {
    Pick(right);
    app.Advance(1.65);
    ASSERT_TRUE(app.Shown("_NextBTN"));
    ASSERT_EQ(app.Text("_ChosenTxt"), right ? "correct" : "wrong");
    ASSERT_TRUE(app.Tap("_NextBTN"));
    app.Advance(1.25);
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> v;
    for (size_t i = 0; i < rv->answer.size(); ++i) v.push_back(app.Text("Answer" + std::to_string(i)));
    return v;
  }

  RVControl*& rv = ctrl;
  RVSongLib* lib = nullptr;
};

TEST_F(ReverseSong, RoundIntroThenTheClipPlaysBackwardsFromNineSeconds) {
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_Over"));
  ASSERT_TRUE(app.Tap("Play"));
  EXPECT_FALSE(app.Shown("_Pregame"));
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_TRUE(app.Shown("_RoundTxt"));
  EXPECT_FALSE(app.Shown("_AnswerContainer"));
  EXPECT_FALSE(app.Shown("_ICReverse"));
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  DecodeNextClip();
  app.Advance(0.7 - 2 * app.frameSeconds());
  EXPECT_EQ(app.Text("_RoundTxt"), "round 1");
  EXPECT_FALSE(rv->canPick);
  app.Advance(0.52);  // 1.2 s after play
  EXPECT_FALSE(app.Shown("_RoundTxt"));
  EXPECT_TRUE(app.Shown("_ICReverse"));
  EXPECT_FALSE(app.Shown("_ICNormal"));
  EXPECT_TRUE(app.Shown("_AnswerContainer"));
  EXPECT_TRUE(rv->canPick);
  ASSERT_TRUE(rv->mPlayer->isPlaying());
  EXPECT_EQ(rv->mPlayer->pitch(), -1);
  EXPECT_LT(rv->mPlayer->time(), 9.0);
  EXPECT_GT(rv->mPlayer->time(), 9.0 - 0.05);
  const double at = rv->mPlayer->time();
  app.Advance(4);
  EXPECT_NEAR(rv->mPlayer->time(), at - 4, kTol);  // backwards at normal speed
  app.Advance(5.2);  // second 9 down to second 0, then it stops
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  EXPECT_TRUE(rv->canPick);  // the question stays open
}

TEST_F(ReverseSong, AnswersHoldTheRightTitleOnceAmongDistinctSongs) {
  const auto& songs = MyCommon::SongList();
  ASSERT_TRUE(app.Tap("Play"));
  std::set<int> right_at;
  for (int q = 0; q < 40; ++q) {
    ve::ClipPrefetch::WaitIdle();  // as the round intro waits for the clip
    lib->callAQuestion(static_cast<int>(rv->answer.size()));
    const auto labels = Labels();
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels, rv->choices());
    const std::string& right = songs[lib->currentSong()];
    EXPECT_EQ(labels[rv->theCORRECT], right);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), right), 1);
    for (const auto& l : labels) EXPECT_NE(std::find(songs.begin(), songs.end(), l), songs.end()) << l;
    EXPECT_NE(rv->mPlayer->clip(), nullptr);
    right_at.insert(rv->theCORRECT);
  }
  // The right title may sit on any button, the first included.
  EXPECT_EQ(right_at.size(), 4u);
}

TEST_F(ReverseSong, PickStopsTheClipThenForwardsAfterOneSecondAndResultAfterSixTenths) {
  StartAndListen();
  app.Advance(1);
  const int right = rv->theCORRECT;
  const std::string title = Labels()[right];
  Pick(true);
  EXPECT_FALSE(rv->mPlayer->isPlaying());  // at once
  EXPECT_FALSE(rv->canPick);
  EXPECT_FALSE(app.Shown("_AnswerContainer"));
  EXPECT_TRUE(app.Shown("_ChosenOBJ"));
  EXPECT_FALSE(app.Shown("_NextBTN"));
  EXPECT_EQ(app.Text("_PickedName"), title);
  EXPECT_EQ(app.Text("_ChosenTxt"), "");
  auto* panel = app.Find("_ChosenOBJ")->GetComponent<ve::RectTransform>();
  const float button_y = rv->answer[right]->GetComponent<ve::RectTransform>()->anchoredPosition.y;
  EXPECT_FLOAT_EQ(panel->anchoredPosition.y, button_y - 180);
  EXPECT_FLOAT_EQ(panel->anchoredPosition.x, 0);
  // A second pick, by key, changes nothing.
  app.PressKey(ve::key::Num1 + (right + 1) % 4);
  EXPECT_EQ(app.Text("_PickedName"), title);

  app.Advance(0.95);
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  EXPECT_TRUE(app.Shown("_ICReverse"));
  EXPECT_NEAR(panel->anchoredPosition.y, -180, 0.01);  // slid into the middle
  app.Advance(0.1);  // 1.05 s after the pick
  ASSERT_TRUE(rv->mPlayer->isPlaying());
  EXPECT_EQ(rv->mPlayer->pitch(), 1);
  EXPECT_LT(rv->mPlayer->time(), 0.1);
  EXPECT_FALSE(app.Shown("_ICReverse"));
  EXPECT_TRUE(app.Shown("_ICNormal"));
  EXPECT_EQ(app.Text("_ChosenTxt"), "");
  app.Advance(0.5);  // 1.55 s
  EXPECT_FALSE(app.Shown("_NextBTN"));
  app.Advance(0.1);  // 1.65 s
  EXPECT_EQ(app.Text("_ChosenTxt"), "correct");
  EXPECT_TRUE(app.Shown("_NextBTN"));
  EXPECT_TRUE(rv->wtResult);
  // The forward clip goes on during the result until next is tapped.
  app.Advance(2);
  EXPECT_TRUE(rv->mPlayer->isPlaying());
  app.Tap("_NextBTN");
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  app.Advance(0.7);
  EXPECT_EQ(app.Text("_RoundTxt"), "round 2");
}

TEST_F(ReverseSong, ScoreIsTheRoundsWon) {
  struct Case {
    int right_first;
    const char* end_score;
  };
  for (const Case c : {Case{0, "NO SCORE"}, Case{3, "score: 3"}}) {
    SCOPED_TRACE(c.right_first);
    TestApp local{TestApp::Options::WithoutPixels()};
    auto* g = vellora::OpenGame<RVControl>(local, "GM9");
    ASSERT_TRUE(local.Tap("Play"));
    local.Advance(1.25);
    for (int r = 0; r <= c.right_first; ++r) {
      const bool right = r < c.right_first;
      EXPECT_EQ(g->round, r + 1);
      ASSERT_TRUE(local.Tap("Answer" + std::to_string(right ? g->theCORRECT : (g->theCORRECT + 1) % 4)));
      local.Advance(1.65);
      ASSERT_EQ(local.Text("_ChosenTxt"), right ? "correct" : "wrong");
      ASSERT_TRUE(local.Tap("_NextBTN"));
      if (right) {
        local.Advance(0.7);
        EXPECT_EQ(local.Text("_RoundTxt"), "round " + std::to_string(r + 2));
        local.Advance(0.55);
      }
    }
    EXPECT_FALSE(local.Shown("_PlayUI"));
    EXPECT_FALSE(g->mPlayer->isPlaying());
    local.Advance(0.45);
    EXPECT_FALSE(local.Shown("_Over"));
    local.Advance(0.1);
    ASSERT_TRUE(local.Shown("_Over"));
    EXPECT_EQ(local.Text("_TxtEndScore"), c.end_score);
    EXPECT_EQ(vellora::MyUtils::GetSaveInt("Leaderboard9", 0), c.right_first);
    if (c.right_first > 0) {
      ASSERT_EQ(local.leaderboards().reports.size(), 1u);
      EXPECT_EQ(local.leaderboards().reports[0], std::make_pair(std::string("Leaderboard9"), c.right_first));
    } else {
      EXPECT_TRUE(local.leaderboards().reports.empty());
    }
    // Nothing after the end: a stray next or key does not end it twice.
    g->ClickNext();
    local.PressKey(ve::key::Return);
    local.Advance(1);
    EXPECT_EQ(local.leaderboards().reports.size(), c.right_first > 0 ? 1u : 0u);
  }
}

TEST_F(ReverseSong, PauseHoldsTheBackwardClipAndResumeGoesOnBackwards) {
  StartAndListen();
  app.Advance(2);
  const double at = rv->mPlayer->time();
  EXPECT_NEAR(at, 7.0, 0.1);
  ASSERT_TRUE(app.Tap("BtnPause"));
  EXPECT_TRUE(rv->paused());
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_TRUE(app.Shown("_PauseUI"));
  EXPECT_FALSE(rv->canPick);
  app.Advance(3);
  EXPECT_NEAR(rv->mPlayer->time(), at, kTol);
  rv->userAnswer(rv->theCORRECT);  // ignored while paused
  app.PressKey(ve::key::Num1);
  EXPECT_FALSE(app.Shown("_ChosenOBJ"));
  ASSERT_TRUE(app.Tap("Resume"));
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_PauseUI"));
  EXPECT_TRUE(rv->canPick);
  EXPECT_TRUE(rv->mPlayer->isPlaying());
  app.Advance(1);
  EXPECT_NEAR(rv->mPlayer->time(), at - 1, 0.05);
  EXPECT_EQ(rv->mPlayer->pitch(), -1);
  Pick(true);
  app.Advance(1.65);
  EXPECT_EQ(app.Text("_ChosenTxt"), "correct");
}

TEST_F(ReverseSong, PauseDuringTheIntroKeepsTheQuestionsClipForTheResume) {
  ASSERT_TRUE(app.Tap("Play"));
  DecodeNextClip();
  app.Advance(0.5);
  ASSERT_TRUE(app.Tap("BtnPause"));
  app.Advance(2);  // the round sequence goes on and the question arrives
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(rv->mPlayer->isPlaying());  // nothing plays behind the pause card
  EXPECT_FALSE(rv->canPick);
  app.PressKey(ve::key::Num1);
  EXPECT_FALSE(app.Shown("_ChosenOBJ"));
  ASSERT_TRUE(app.Tap("Resume"));
  EXPECT_TRUE(rv->canPick);
  ASSERT_TRUE(rv->mPlayer->isPlaying());
  EXPECT_NEAR(rv->mPlayer->time(), 9.0, kTol);
  EXPECT_EQ(rv->mPlayer->pitch(), -1);
  EXPECT_TRUE(app.Shown("_AnswerContainer"));
}

TEST_F(ReverseSong, PauseDuringTheResultHoldsTheForwardClip) {
  StartAndListen();
  Pick(false);
  app.Advance(0.5);
  ASSERT_TRUE(app.Tap("BtnPause"));
  app.Advance(1.5);  // forwards would have started at 1 s
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  EXPECT_EQ(app.Text("_ChosenTxt"), "wrong");  // the sequence goes on behind the card
  rv->ClickNext();  // the next button is not on screen
  EXPECT_EQ(rv->round, 1);
  EXPECT_FALSE(app.Shown("_Over"));
  ASSERT_TRUE(app.Tap("Resume"));
  ASSERT_TRUE(rv->mPlayer->isPlaying());
  EXPECT_NEAR(rv->mPlayer->time(), 0.0, kTol);
  EXPECT_EQ(rv->mPlayer->pitch(), 1);
  EXPECT_FALSE(rv->canPick);  // the question was answered before the pause
  ASSERT_TRUE(app.Tap("_NextBTN"));
  app.Advance(0.6);
  EXPECT_TRUE(app.Shown("_Over"));
}

TEST_F(ReverseSong, SongOrderCoversEverySongThenRepeats) {
  const int n = static_cast<int>(MyCommon::SongList().size());
  const std::vector<int> order = lib->rdArray;
  ASSERT_EQ(static_cast<int>(order.size()), n);
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());
  ASSERT_TRUE(app.Tap("Play"));
  for (int q = 0; q < n + 2; ++q) {
    lib->callAQuestion(4);
    EXPECT_EQ(lib->currentSong(), order[q % n]) << q;
  }
  EXPECT_EQ(lib->rdArray, order);
}

TEST_F(ReverseSong, MissingClipStillAsksAndAnswers) {
  StartAndListen();
  rv->receiveQuestion({"A", "B", "C", "D"}, 2, nullptr);
  EXPECT_FALSE(rv->mPlayer->isPlaying());
  EXPECT_TRUE(rv->canPick);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"A", "B", "C", "D"}));
  ASSERT_TRUE(app.Tap("Answer2"));
  app.Advance(1.65);
  EXPECT_FALSE(rv->mPlayer->isPlaying());  // and no old clip forwards either
  EXPECT_EQ(app.Text("_PickedName"), "C");
  EXPECT_EQ(app.Text("_ChosenTxt"), "correct");
}

// With pixels: the software renderer.
TEST(ReverseSongLook, Screens) {
  TestApp app;
  auto* rv = vellora::OpenGame<RVControl>(app, "GM9");
  ASSERT_TRUE(rv);
  auto Pick = [&](bool right) {
    ASSERT_TRUE(app.Tap("Answer" + std::to_string(right ? rv->theCORRECT : (rv->theCORRECT + 1) % 4)));
  };
  auto StartAndListen = [&] {
    ASSERT_TRUE(app.Tap("Play"));
    app.Advance(1.25);
  };
  EXPECT_TRUE(app.Screenshot("reverse_pregame.png"));
  StartAndListen();
  app.Advance(0.5);
  EXPECT_TRUE(app.Screenshot("reverse_play.png"));
  Pick(true);
  app.Advance(1.65);
  app.Screenshot("reverse_result.png");
  ASSERT_TRUE(app.Tap("_NextBTN"));
  app.Advance(0.3);
  app.Screenshot("reverse_round2.png");
  app.Advance(1);
  Pick(false);
  app.Advance(1.65);
  app.Screenshot("reverse_wrong.png");
  app.Tap("_NextBTN");
  app.Advance(2);
  ASSERT_TRUE(app.Shown("_Over"));
  app.Screenshot("reverse_over.png");
}

// A miss reads "wrong" with a mark as well as the colour, and the caption
// follows the pick instead of asking to get ready. The right title is named
// (on the result and on the end panel) only when the player chose to see it.
TEST_F(ReverseSong, MissShowsTheRightTitleOnlyWhenChosenAndTheCaptionFollowsThePick) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show ? "shown" : "default");
    vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, show);
    ASSERT_TRUE(app.Load("GM9"));
    app.Frames(2);
    rv = app.engine().FindComponent<vellora::RVControl>();
    lib = app.engine().FindComponent<vellora::RVSongLib>();  // the load made new ones
    ASSERT_TRUE(rv && lib);
    StartAndListen();
    EXPECT_EQ(app.Text("DeckCaption"), "Playing backwards...");
    const std::string right = rv->choices()[rv->theCORRECT];
    Pick(false);
    app.Frames(2);
    EXPECT_EQ(app.Text("DeckCaption"), "Your pick is in...");
    EXPECT_FALSE(app.Shown("_RightName"));  // not before the verdict
    app.Advance(1.65);
    ASSERT_TRUE(app.Shown("_NextBTN"));
    EXPECT_EQ(app.Text("_ChosenTxt"), "wrong");
    EXPECT_EQ(app.Text("_ChosenMark"), vellora::kWrongGlyph);
    EXPECT_EQ(app.Shown("_RightName"), show);
    if (show) {
      EXPECT_EQ(app.Text("_RightName"), std::string(vellora::kRightGlyph) + " It was " + right);
    }
    EXPECT_EQ(app.Text("DeckCaption"), "Playing forwards");
    rv->mPlayer->Stop();  // as when the forward clip has run out
    app.Frames(1);
    EXPECT_EQ(app.Text("DeckCaption"), "Tap Next to go on");
    ASSERT_TRUE(app.Tap("_NextBTN"));
    app.Advance(0.5);
    ASSERT_TRUE(app.Shown("_Over"));
    EXPECT_EQ(app.Shown("_TxtRoundNote"), show);
    if (show) {
      EXPECT_EQ(app.Text("_TxtRoundNote"), "The song was " + right);
    }
  }
}

}  // namespace
