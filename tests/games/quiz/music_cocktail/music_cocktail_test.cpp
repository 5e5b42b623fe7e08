// Music Cocktail played through the headless runner: the deal, the picks,
// the check one option at a time, lives, the song order and the end panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/platform/recording_services.h"
#include "engine/res/resources.h"
#include "engine/seq/seq.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "games/game_test.h"
#include "games/quiz/music_cocktail/music_cocktail.h"
#include "hub/end_game_view.h"

namespace {
using vellora::Cocktail;
using vellora::MyCommon;
using vellora::TestApp;

// Compares channel by channel with an absolute tolerance of 1e-4, so float rounding in a stored
// colour doesn't fail a test.
bool Same(ve::Color a, ve::Color b) {
  return std::abs(a.r - b.r) < 1e-4f && std::abs(a.g - b.g) < 1e-4f && std::abs(a.b - b.b) < 1e-4f &&
         std::abs(a.a - b.a) < 1e-4f;
}

class MusicCocktail : public vellora::GameTest<Cocktail> {
 protected:
  explicit MusicCocktail(TestApp::Options o = TestApp::Options::WithoutPixels()) : GameTest("GM7", o) {}
  // Play, then wait out the first deal.
  void Start() {
    ASSERT_TRUE(app.Tap("BtnPlay"));
    app.Advance(0.55);
    ASSERT_TRUE(app.Shown("_QuizArea"));
  }
  bool Playing(int option) const { return Cocktail::aCorrectSong(option, game->correctPicks); }
  std::vector<int> Options(bool playing) const {
    std::vector<int> v;
    for (int i = 0; i < 6; ++i)
      if (Playing(i) == playing) v.push_back(i);
    return v;
  }
  void Pick(int i) { app.Tap("Option" + std::to_string(i)); }
  ve::Color Back(int i) { return game->_OBack[i]->color; }
  std::string Label(int i) { return game->_OName[i]->text; }
  // Picks `right` playing options and 3 - right others, submits, and
  // waits the whole check out (0.5 s, 2 s per playing option, 1 s per other).
  void PlayRound(int right) {
    Submit(right);
    app.Advance(0.5 + 3 * 2 + 3 * 1 + 0.01);
  }
  // The next deal draws its songs when the check ends.
  void Submit(int right) {
    const auto yes = Options(true), no = Options(false);
    for (int k = 0; k < 3; ++k) Pick(k < right ? yes[k] : no[k - right]);
    ASSERT_TRUE(app.Shown("_STSubmit"));
    ASSERT_TRUE(app.Tap("_STSubmit"));
  }

  Cocktail*& game = ctrl;
};

TEST_F(MusicCocktail, DealMixesThreePlayingSongsWithThreeOthers) {
  EXPECT_TRUE(app.Shown("_Pregame"));
  EXPECT_FALSE(app.Shown("_PlayUI"));
  ASSERT_TRUE(app.Tap("BtnPlay"));
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_QuizArea"));  // hidden while the round is dealt
  EXPECT_EQ(game->_Lives, 3);
  EXPECT_EQ(app.Text("_TxtScore"), "0");
  app.Advance(0.55);
  const auto& songs = MyCommon::SongList();
  std::set<int> right_at;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(app.Shown("_QuizArea"));
    EXPECT_TRUE(app.Shown("_STPlay"));
    EXPECT_FALSE(app.Shown("_STSubmit"));
    EXPECT_FALSE(app.Shown("_CheckSign"));
    ASSERT_EQ(game->_OpIDs.size(), 6u);
    // A set drops duplicates, so a size of 6 means that no song is offered twice in a round.
    EXPECT_EQ(std::set<int>(game->_OpIDs.begin(), game->_OpIDs.end()).size(), 6u);
    // Exactly the three playing songs sit behind correctPicks, in option order.
    ASSERT_EQ(game->correctPicks.size(), 3u);
    EXPECT_TRUE(std::is_sorted(game->correctPicks.begin(), game->correctPicks.end()));
    std::set<int> behind;
    for (int i : game->correctPicks) behind.insert(game->_OpIDs[i]);
    const auto& p = game->playingSongs();
    // Compared as sets because the two sides are ordered differently: correctPicks goes by option
    // index, playingSongs by the order of the draw.
    EXPECT_EQ(behind, (std::set<int>{p[0], p[1], p[2]}));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Label(i), songs[game->_OpIDs[i]]);
      EXPECT_TRUE(Same(Back(i), game->_CLForBack[0]));
      EXPECT_FALSE(game->_OCorrect[i]->activeSelf());
      EXPECT_FALSE(game->_OWrong[i]->activeSelf());
    }
    // Collects the playing positions over all six rounds; the check after the loop uses them to
    // see that the deal really shuffles.
    for (int i : game->correctPicks) right_at.insert(i);
    // The three clips play together, each from its start, at 0.35.
    for (int k = 0; k < 3; ++k) {
      ve::AudioSource* src = game->mPlayers[k];
      ASSERT_NE(src, nullptr);
      EXPECT_TRUE(src->isPlaying());
      EXPECT_FLOAT_EQ(src->volume(), 0.35f);
      EXPECT_FALSE(src->loop());
      ASSERT_NE(src->clip(), nullptr);
      // The slash before "m" and the ".mp3" after the number make the match exact, so song 1 is
      // not taken for song 12.
      EXPECT_NE(src->clip()->name().find("/Song/m" + std::to_string(p[k]) + ".mp3"), std::string::npos);
    }
    // Rounds 1 and 4 get one pick wrong. That gives 4 * 3 + 2 * 2 = 16 points and costs two of the
    // three lives, which leaves the game running through all six rounds.
    PlayRound(round == 1 || round == 4 ? 2 : 3);
    app.Advance(0.55);
  }
  EXPECT_EQ(game->theScore, 16);
  EXPECT_EQ(game->_Lives, 1);
  // The playing songs are not pinned to some options.
  EXPECT_GE(right_at.size(), 5u);
}

TEST_F(MusicCocktail, SubmitOnlyWithExactlyThreePicks) {
  Start();
  const auto no = Options(false);
  Pick(no[0]);
  Pick(no[1]);
  EXPECT_EQ(game->pCount, 2);
  EXPECT_TRUE(app.Shown("_STPlay"));
  EXPECT_FALSE(app.Shown("_STSubmit"));
  // Called directly because the submit button is hidden at this point, so a tap could not show
  // whether the handler itself checks the count.
  game->ClickSubmit();  // not with two
  EXPECT_FALSE(game->checkin);
  Pick(no[2]);
  EXPECT_EQ(game->pCount, 3);
  EXPECT_TRUE(app.Shown("_STSubmit"));
  EXPECT_FALSE(app.Shown("_STPlay"));
  // A fourth pick does nothing.
  const int fourth = Options(true)[0];
  Pick(fourth);
  EXPECT_EQ(game->pCount, 3);
  EXPECT_FALSE(game->_Picked[fourth]);
  EXPECT_TRUE(Same(Back(fourth), game->_CLForBack[0]));
  EXPECT_TRUE(Same(Back(no[2]), game->_CLForBack[1]));
  // Un-picking any one hides submit again.
  Pick(no[1]);
  EXPECT_EQ(game->pCount, 2);
  EXPECT_FALSE(game->_Picked[no[1]]);
  EXPECT_TRUE(Same(Back(no[1]), game->_CLForBack[0]));
  EXPECT_TRUE(app.Shown("_STPlay"));
  EXPECT_FALSE(app.Shown("_STSubmit"));
  // The option refused a moment ago is accepted now, since un-picking no[1] brought the count down
  // to 2.
  Pick(fourth);
  EXPECT_TRUE(app.Shown("_STSubmit"));
  // Listening again restarts all three.
  for (auto* s : game->mPlayers) s->Stop();
  // Un-picks, which takes the count from 3 to 2 and brings the play button back for the next tap.
  // The players were stopped first, so finding them running afterwards can only come from that
  // tap.
  Pick(fourth);
  ASSERT_TRUE(app.Tap("_STPlay"));
  for (auto* s : game->mPlayers) EXPECT_TRUE(s->isPlaying());
}

TEST_F(MusicCocktail, CheckRevealsEachOptionInTurn) {
  Start();
  const auto yes = Options(true), no = Options(false);
  // Two right and one wrong.
  Pick(yes[0]);
  Pick(yes[1]);
  Pick(no[0]);
  ASSERT_TRUE(app.Tap("_STSubmit"));
  EXPECT_TRUE(app.Shown("_STCheck"));
  EXPECT_FALSE(app.Shown("_STSubmit"));
  EXPECT_TRUE(game->checkin);
  // The three mixed clips must be silent before the check starts to play songs one by one.
  for (auto* s : game->mPlayers) EXPECT_FALSE(s->isPlaying());
  // Lands 0.01 s into the first reveal. The loop then advances by exactly the length of the option
  // shown, so each later sample also falls just after a reveal.
  app.Advance(0.5 + 0.01);
  double t = 0;  // time into option i
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(app.Shown("_CheckSign"));
    const ve::Vec2 at = game->_CheckSign->anchoredPosition;
    EXPECT_FLOAT_EQ(at.x, game->pForCheck[i].x);
    EXPECT_FLOAT_EQ(at.y, game->pForCheck[i].y);
    const bool picked = game->_Picked[i];
    if (Playing(i)) {
      // The background tells whether the option was playing, whatever the player chose: 2 for
      // playing, 3 for not. The marks on top appear just for picked options.
      EXPECT_TRUE(Same(Back(i), game->_CLForBack[2]));
      EXPECT_EQ(game->_OCorrect[i]->activeSelf(), picked);
      // It plays alone, from its start.
      ve::AudioSource* solo = game->mPlayers[0];
      // The check reuses player 0 for the solo clip, so the other two must stay stopped.
      EXPECT_TRUE(solo->isPlaying());
      EXPECT_NE(solo->clip()->name().find("/Song/m" + std::to_string(game->_OpIDs[i]) + ".mp3"), std::string::npos);
      EXPECT_FALSE(game->mPlayers[1]->isPlaying());
      EXPECT_FALSE(game->mPlayers[2]->isPlaying());
      t = 2;
    } else {
      EXPECT_TRUE(Same(Back(i), game->_CLForBack[3]));
      EXPECT_EQ(game->_OWrong[i]->activeSelf(), picked);
      t = 1;
    }
    // The next option is not revealed yet.
    if (i < 5) {
      // An option still to come keeps its picking colour, 1 when picked and 0 when not.
      EXPECT_TRUE(Same(Back(i + 1), game->_CLForBack[game->_Picked[i + 1] ? 1 : 0]));
    }
    app.Advance(t);
  }
  // Two right picks score 2 points and the wrong one takes a life, 3 - 1 = 2.
  EXPECT_EQ(game->theScore, 2);
  EXPECT_EQ(app.Text("_TxtScore"), "2");
  EXPECT_EQ(game->_Lives, 2);
  // Hearts go out from the highest index down: with two lives left, heart 2 is dimmed and heart 1
  // is still fully white.
  const auto* h2 = game->_Hearts[2]->GetComponent<ve::Image>();
  EXPECT_TRUE(Same(h2->color, ve::Color{0.3f, 0.3f, 0.3f, 0.3f}));
  EXPECT_TRUE(Same(game->_Hearts[1]->GetComponent<ve::Image>()->color, ve::Color{1, 1, 1, 1}));
  // The next round is dealt after its 0.5 s.
  EXPECT_FALSE(app.Shown("_QuizArea"));
  app.Advance(0.55);
  EXPECT_TRUE(app.Shown("_QuizArea"));
  EXPECT_FALSE(game->checkin);
  EXPECT_EQ(game->pCount, 0);
  EXPECT_EQ(game->correctPicks.size(), 3u);
}

TEST_F(MusicCocktail, ThreeWrongPicksEndTheGameRightAfterTheThirdWrongOption) {
  Start();
  const auto no = Options(false);
  for (int i : no) Pick(i);
  ASSERT_TRUE(app.Tap("_STSubmit"));
  // Time until the third wrong option has been shown for its second.
  double until = 0.5;
  // Adds up the reveals through the third wrong option. If the playing options are 0, 2 and 5, the
  // others are 1, 3 and 4, and the sum is 0.5 + 2 + 1 + 2 + 1 + 1 = 7.5 s.
  for (int i = 0; i <= no[2]; ++i) until += Playing(i) ? 2 : 1;
  // Samples 0.05 s before and after that moment. The life is already gone while the play screen is
  // still up, so the count drops at the reveal and the game ends when its second has passed.
  app.Advance(until - 0.05);
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_EQ(game->_Lives, 0);
  app.Advance(0.1);
  EXPECT_FALSE(app.Shown("_PlayUI"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_FALSE(game->inGame());
  // The options after it stay unrevealed.
  for (int i = no[2] + 1; i < 6; ++i) EXPECT_TRUE(Same(Back(i), game->_CLForBack[0])) << i;
  app.Advance(0.5);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
  for (auto* s : game->mPlayers) EXPECT_FALSE(s->isPlaying());
  // Nothing counts after the end.
  const auto picks = game->_Picked;
  // The handlers are called directly because the play screen is hidden by now. no[0] is a picked
  // option, so a handler that still worked would un-pick it and change pCount.
  game->TapAnOptions(0);
  game->TapAnOptions(no[0]);
  game->ClickSubmit();
  game->ClickStatusPlay();
  app.Advance(3);
  EXPECT_EQ(game->pCount, 3);
  EXPECT_EQ(game->_Picked, picks);
  for (auto* s : game->mPlayers) EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(app.Shown("_Over"));
}

TEST_F(MusicCocktail, ScoreReachesThePanelAndReplayDrawsAFreshGame) {
  Start();
  PlayRound(3);
  // Scores add up over the rounds, 3 + 2 + 0 = 5, which is the number expected on the panel, in
  // the store and in the report.
  EXPECT_EQ(game->theScore, 3);
  EXPECT_EQ(game->_Lives, 3);
  app.Advance(0.55);
  PlayRound(2);
  app.Advance(0.55);
  PlayRound(0);  // two lives left: three wrong end it
  app.Advance(0.6);
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 5");
  EXPECT_EQ(app.store().GetInt("Leaderboard7", 0), 5);
  ASSERT_FALSE(app.leaderboards().reports.empty());
  EXPECT_EQ(app.leaderboards().reports.back(), (std::pair<std::string, int32_t>{"Leaderboard7", 5}));
  ASSERT_TRUE(app.Tap("BtnReplay"));
  app.Frames(2);
  // Replay brings up a new game, so the fixture's pointer is looked up again before anything reads
  // it.
  game = app.engine().FindComponent<Cocktail>();
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(app.Shown("_Pregame"));
  Start();
  EXPECT_EQ(game->theScore, 0);
  EXPECT_EQ(game->_Lives, 3);
  // roundCount counts songs drawn, not rounds: one deal moves it from 0 to 3.
  EXPECT_EQ(game->roundCount, 3);
}

TEST_F(MusicCocktail, TapsDuringTheCheckAndTheDealAreIgnored) {
  Start();
  const auto yes = Options(true);
  for (int i : yes) Pick(i);
  ASSERT_TRUE(app.Tap("_STSubmit"));
  const auto picked = game->_Picked;
  for (int step = 0; step < 13; ++step) {  // 9.1 s of the 9.5 s check
    for (int i = 0; i < 6; ++i) game->TapAnOptions(i);
    game->ClickSubmit();  // no second check
    game->ClickStatusPlay();
    EXPECT_EQ(game->_Picked, picked);
    EXPECT_EQ(game->pCount, 3);
    app.Advance(0.7);
  }
  app.Advance(0.6);  // the check is over; the next deal runs
  ASSERT_FALSE(app.Shown("_QuizArea"));
  for (int i = 0; i < 6; ++i) game->TapAnOptions(i);
  app.PressKey(ve::key::Num1);
  app.Advance(0.5);
  ASSERT_TRUE(app.Shown("_QuizArea"));
  EXPECT_EQ(game->pCount, 0);
  EXPECT_EQ(game->theScore, 3);  // one check only
}

TEST_F(MusicCocktail, ASharedTitleCountsByTheSongBehindIt) {
  const auto& songs = MyCommon::SongList();
  // The test depends on the song list holding one title at both indexes. If the list changes, this
  // stops it before the later checks mislead.
  ASSERT_EQ(songs[8], songs[48]);
  Start();
  // Make song 8 the first song of the next round.
  Submit(3);
  auto& order = game->rdArray;
  // The check is still running and the next songs are drawn when it ends, so the change arrives in
  // time. Swapping, instead of overwriting, keeps every song in the order exactly once.
  std::swap(*std::find(order.begin(), order.end(), 8), order[game->roundCount]);
  app.Advance(9.51 + 0.55);
  ASSERT_EQ(game->playingSongs()[0], 8);
  // Put song 48, the same title, behind one of the others.
  const auto no = Options(false);
  // Replaces the song and its label but leaves correctPicks alone, so this option still counts as
  // wrong.
  game->_OpIDs[no[0]] = 48;
  game->_OName[no[0]]->SetText(songs[48]);
  int eight = -1;
  for (int i = 0; i < 6; ++i)
    if (game->_OpIDs[i] == 8) eight = i;
  ASSERT_GE(eight, 0);
  EXPECT_EQ(Label(eight), Label(no[0]));
  // Both buttons carry the title; only the one behind song 8 scores.
  Pick(eight);
  Pick(no[0]);
  Pick(no[1]);
  ASSERT_TRUE(app.Tap("_STSubmit"));
  app.Advance(9.6);
  // The first round gave 3 and song 8 gives 1. The other two picks, one with the same title, cost
  // a life each: 3 - 2 = 1.
  EXPECT_EQ(game->theScore, 3 + 1);
  EXPECT_EQ(game->_Lives, 1);
}

TEST_F(MusicCocktail, SongsRepeatOnlyInANewOrder) {
  Start();
  // A copy, not a reference, because the game replaces rdArray later in this test and the old
  // order is needed for comparison.
  const std::vector<int> order = game->rdArray;
  ASSERT_EQ(order.size(), MyCommon::SongList().size());
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());
  std::vector<int> heard;
  for (int round = 0; round < 4; ++round) {
    const auto& p = game->playingSongs();
    // Copied out before PlayRound runs, because the next deal changes what playingSongs returns.
    heard.insert(heard.end(), p.begin(), p.end());
    PlayRound(3);
    app.Advance(0.55);
  }
  // Four rounds of three songs walk through the first 12 entries of the order without a gap or a
  // repeat.
  EXPECT_EQ(heard, std::vector<int>(order.begin(), order.begin() + 12));
  EXPECT_EQ(game->rdArray, order);
  // The round at 87 is the last of an order; the one after draws a new one.
  Submit(3);
  // Set during the check, before the next draw reads it. That round takes entries 87, 88 and 89
  // and leaves the count at 90; the following one starts over with a new order and leaves it at 3.
  game->roundCount = 87;
  app.Advance(9.51 + 0.55);
  EXPECT_EQ(game->roundCount, 90);
  EXPECT_EQ(game->playingSongs()[0], order[87]);
  PlayRound(3);
  app.Advance(0.55);
  EXPECT_EQ(game->roundCount, 3);
  EXPECT_NE(game->rdArray, order);
  EXPECT_EQ(game->playingSongs()[0], game->rdArray[0]);
}

TEST_F(MusicCocktail, DesktopKeysPickAndSubmit) {
  app.PressKey(ve::key::Return);
  app.Advance(0.55);
  ASSERT_TRUE(app.Shown("_QuizArea"));
  for (int i : Options(true)) app.PressKey(ve::key::Digit(i + 1));
  EXPECT_EQ(game->pCount, 3);
  app.PressKey(ve::key::Return);
  EXPECT_TRUE(game->checkin);
  app.Advance(9.6);
  EXPECT_EQ(game->theScore, 3);
}

TEST_F(MusicCocktail, MissingClipsStaySilentAndStillCount) {
  // A resource folder without any song.
  const std::string empty = app.dataDir() + "/no_res";
  std::filesystem::create_directories(empty);
  ve::Resources none(empty);
  ve::Resources* packaged = app.engine().Get<ve::Resources>();
  app.engine().Set<ve::Resources>(&none);
  // Declared after `none`, so it is destroyed first and the engine gets its own resources back
  // while `none` still exists. It also runs when an ASSERT leaves the test early.
  ve::ScopeGuard restore([&] { app.engine().Set<ve::Resources>(packaged); });
  Start();
  for (auto* s : game->mPlayers) {
    EXPECT_EQ(s->clip(), nullptr);
    EXPECT_FALSE(s->isPlaying());
  }
  ASSERT_EQ(game->correctPicks.size(), 3u);
  Submit(3);
  app.Advance(0.5 + 2 + 0.01);
  EXPECT_FALSE(game->mPlayers[0]->isPlaying());
  // 2.51 + 7.55 = 10.06 s, just past the 9.5 s check and the 0.5 s deal. Missing clips must not
  // shorten or hold up either of them.
  app.Advance(7 + 0.55);
  EXPECT_EQ(game->theScore, 3);
  EXPECT_EQ(game->_Lives, 3);
  EXPECT_TRUE(app.Shown("_QuizArea"));
}

// Keeps the default options, where software video isn't switched off, because its test saves
// pictures.
class MusicCocktailLooks : public MusicCocktail {
 protected:
  MusicCocktailLooks() : MusicCocktail(TestApp::Options{}) {}
};

// The options and the discs line up with the middle of the screen, also
// while the discs pulse with the music.
TEST_F(MusicCocktail, OptionsAndDiscsAreCentred) {
  Start();
  app.Advance(0.5);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(app.ScreenCenter("Option" + std::to_string(i))->x, 360, 1) << i;
  EXPECT_NEAR(app.ScreenCenter("Disc1")->x, 360, 1);
  auto* d0 = app.Find("Disc0");
  auto* d2 = app.Find("Disc2");
  // Both outer discs get the same scale, and their distances from the middle must still agree.
  // Measuring at 1.2 as well as 1.0 shows whether scaling shifts the two centres unevenly.
  for (float scale : {1.0f, 1.2f}) {
    d0->transform().localScale = {scale, scale, 1};
    d2->transform().localScale = {scale, scale, 1};
    const float left = 360 - app.ScreenCenter("Disc0")->x, right = app.ScreenCenter("Disc2")->x - 360;
    EXPECT_NEAR(left, right, 1) << "scale " << scale;
  }
}

TEST_F(MusicCocktailLooks, Screenshots) {
  EXPECT_TRUE(app.Screenshot("cocktail_pregame.png"));
  Start();
  Pick(Options(true)[0]);
  Pick(Options(false)[0]);
  EXPECT_TRUE(app.Screenshot("cocktail_play.png"));
  Pick(Options(true)[1]);
  ASSERT_TRUE(app.Tap("_STSubmit"));
  // 4.2 s into the reveals the third or fourth option is up: two playing ones first use 4 s and
  // leave the third showing, three others first use 3 s and leave the fourth.
  app.Advance(0.5 + 4.2);
  EXPECT_TRUE(app.Screenshot("cocktail_check.png"));
  app.Advance(6);
  // The first round's wrong pick left two lives, so three wrong picks here are sure to reach the
  // end panel.
  PlayRound(0);
  app.Advance(1.5);
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_TRUE(app.Screenshot("cocktail_over.png"));
}

}  // namespace
