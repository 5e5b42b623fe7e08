// Wheel Of Song played through the headless runner: the wheel result, the
// listening countdown, the answers, rounds and game over, the guards
// against double input, and the song order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/res/resources.h"
#include "engine/ui/graphics.h"
#include "engine/ui/prize_wheel.h"
#include "games/game_test.h"
#include "games/quiz/wheel_of_song/wheel_of_song.h"
#include "widgets/answer_mark.h"
#include "widgets/style.h"

namespace {
using vellora::MyCommon;
using vellora::TestApp;
using vellora::WHControl;
using vellora::WHLib;

// Software video is switched on only for the fixture that takes screenshots; the other tests read
// texts, visibility and fields, which need no pixels.
TestApp::Options Opts(bool pixels = false) {
  TestApp::Options o;
  o.software_video = pixels;
  return o;
}

class WheelOfSong : public vellora::GameTest<WHControl> {
 protected:
  explicit WheelOfSong(bool pixels = false) : GameTest("GM8", Opts(pixels)) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    lib = app.engine().FindComponent<WHLib>();
    ASSERT_TRUE(lib && ctrl->wheel);
  }
  // Wheel result of sc seconds, then the 0.8-second pause.
  void Spin(int sc) {
    ASSERT_TRUE(ctrl->awaitingSpin());
    ctrl->resOfSpin(sc);
    app.Advance(0.81);
    ASSERT_TRUE(app.Shown("_Listenning"));
  }
  // Play tapped; runs until the answers are up.
  void ListenAll() {
    ASSERT_TRUE(app.Tap("_PLButton"));
    for (int i = 0; i < 3000 && !app.Shown("_Answers"); ++i) app.Frames(1);
    ASSERT_TRUE(app.Shown("_Answers"));
  }
  void Pick(bool right) {
    const int c = lib->correctChoice;
    ASSERT_TRUE(app.Tap("Answer" + std::to_string(right ? c : (c + 1) % 5)));
  }
  // One whole round with a 0-second wheel, ending with the 0.3-second pause.
  void Round(bool right) {
    Spin(0);
    ListenAll();
    Pick(right);
    app.Advance(0.31);
  }
  std::vector<std::string> Labels() {
    std::vector<std::string> v;
    for (int i = 0; i < 5; ++i) v.push_back(app.Text("Answer" + std::to_string(i)));
    return v;
  }
  double Countdown() { return std::atof(app.Text("_TxtCountdown").c_str()); }

  WHLib* lib = nullptr;
};

TEST_F(WheelOfSong, TheWheelDecidesTheListeningTime) {
  EXPECT_TRUE(app.Shown("_PlayUI"));
  EXPECT_TRUE(app.Shown("_Wheel"));
  EXPECT_FALSE(app.Shown("_Listenning"));
  EXPECT_FALSE(app.Shown("_Answers"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtRound"), "round 1");

  // A tap spins the wheel; it stops by itself and reports its slice.
  ASSERT_TRUE(app.Tap("PrizeWheel"));
  ASSERT_TRUE(ctrl->wheel->spinning());
  for (int i = 0; i < 120 * 20 && ctrl->wheel->spinning(); ++i) app.Frames(1);
  ASSERT_FALSE(ctrl->wheel->spinning());
  // The slice is not known beforehand, so its seconds are read back here and the texts and
  // playTime below are held against them.
  const int sec = ctrl->wheel->slices[ctrl->wheel->lastIndex()].value;
  // The result is taken as soon as the wheel stops, although the wheel stays on screen for the
  // pause.
  EXPECT_FALSE(ctrl->awaitingSpin());
  // The wheel stays up for 0.8 seconds and takes no second spin.
  app.Tap("PrizeWheel");
  EXPECT_FALSE(ctrl->wheel->spinning());
  // 0.7 and then 0.11 more put the checks on both sides of the 0.8-second change.
  app.Advance(0.7);
  EXPECT_TRUE(app.Shown("_Wheel"));
  EXPECT_FALSE(app.Shown("_Listenning"));
  app.Advance(0.11);
  EXPECT_FALSE(app.Shown("_Wheel"));
  EXPECT_TRUE(app.Shown("_Listenning"));
  EXPECT_TRUE(app.Shown("_PLButton"));
  EXPECT_FALSE(app.Shown("_TxtCountdown"));
  EXPECT_FALSE(app.Shown("_Answers"));
  EXPECT_EQ(app.Text("_TxtPrepListen"), "You have " + std::to_string(sec) + " seconds to listen.\nBe ready");
  // The text is already set while the countdown is hidden, with three decimals: 5 seconds read
  // "5.000".
  EXPECT_EQ(app.Text("_TxtCountdown"), std::to_string(sec) + ".000");
  EXPECT_FLOAT_EQ(lib->playTime, static_cast<float>(sec));
}

TEST_F(WheelOfSong, FiveSecondsCountDownThenTheAnswersFollowAfterSevenTenths) {
  Spin(5);
  ASSERT_TRUE(app.Tap("_PLButton"));
  EXPECT_FALSE(app.Shown("_PLButton"));
  EXPECT_TRUE(app.Shown("_TxtCountdown"));
  EXPECT_EQ(app.Text("_TxtCountdown"), "5.000");
  auto* player = lib->player();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->isPlaying());
  ASSERT_NE(player->clip(), nullptr);
  EXPECT_NE(player->clip()->name().find("/Song/m" + std::to_string(lib->currentSong()) + ".mp3"), std::string::npos);
  // The clip starts from its beginning, give or take a few frames.
  EXPECT_LT(player->time(), 0.05);

  app.Advance(2.0);
  EXPECT_NEAR(Countdown(), 3.0, 0.02);
  // Milliseconds keep three digits.
  const std::string mid = app.Text("_TxtCountdown");
  // One digit, the point and three decimals make five characters. Without zero padding 3.004 would
  // shrink to "3.4", which this length check catches.
  ASSERT_EQ(mid.size(), 5u) << mid;
  EXPECT_EQ(mid[1], '.');

  double last = 5;
  int frames = 0;
  // The finished countdown reads "0" without decimals, which tells it apart from a running
  // "0.000". The frame limit is 6 seconds, twice what is left here.
  while (app.Text("_TxtCountdown") != "0" && frames < 120 * 6) {
    app.Frames(1);
    ++frames;
    // Checked again after the frame so that last keeps the final running value and not the closing
    // "0". The check below 0.01 then shows that the countdown ran down to about one frame, 1/120
    // or 0.0083 seconds, and did not jump to the end.
    if (app.Text("_TxtCountdown") != "0") {
      EXPECT_LE(Countdown(), last);
      last = Countdown();
    }
  }
  ASSERT_EQ(app.Text("_TxtCountdown"), "0");
  EXPECT_LT(last, 0.01);
  EXPECT_TRUE(player->isPlaying());  // the clip runs on for 0.4 seconds
  // The waits from here add up from the frame that showed "0": 0.39 and 0.41 lie around the clip's
  // stop at 0.4, then 0.68 and 0.71 around the answers at 0.7.
  app.Advance(0.39);
  EXPECT_TRUE(player->isPlaying());
  app.Advance(0.02);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(app.Shown("_Listenning"));
  EXPECT_FALSE(app.Shown("_Answers"));
  app.Advance(0.27);
  EXPECT_FALSE(app.Shown("_Answers"));
  app.Advance(0.03);
  EXPECT_TRUE(app.Shown("_Answers"));
  EXPECT_FALSE(app.Shown("_Listenning"));
}

TEST_F(WheelOfSong, ZeroSecondsEndsAtOnceAndTheClipStopsAfterFourTenths) {
  Spin(0);
  EXPECT_EQ(app.Text("_TxtPrepListen"), "You have 0 seconds to listen.\nBe ready");
  ASSERT_TRUE(app.Tap("_PLButton"));
  // With no time to count, a single frame after play is enough to reach "0".
  app.Frames(1);
  EXPECT_EQ(app.Text("_TxtCountdown"), "0");
  EXPECT_TRUE(lib->player()->isPlaying());
  app.Advance(0.38);
  EXPECT_TRUE(lib->player()->isPlaying());
  app.Advance(0.04);
  EXPECT_FALSE(lib->player()->isPlaying());
}

// Rounds won, then a wrong pick: the score, its stars and the saved best.
TEST_F(WheelOfSong, RoundsWonAreTheScore) {
  struct Case {
    int wins;
    const char* score_line;
    int stars;
  };
  const Case cases[] = {{0, "NO SCORE", 0}, {3, "score: 3", 1}, {7, "score: 7", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wins);
    ASSERT_TRUE(app.Load("GM8"));
    app.Frames(2);
    ctrl = app.engine().FindComponent<WHControl>();
    lib = app.engine().FindComponent<WHLib>();
    for (int r = 0; r < c.wins; ++r) {
      Spin(0);
      ListenAll();
      Pick(true);
      EXPECT_EQ(app.Text("_TxtVerdict"), std::string(vellora::kRightGlyph) + " Right!");
      EXPECT_EQ(ctrl->txtVerdict->color, vellora::style::kRight);  // not the colour of a miss
      app.Advance(0.31);
      EXPECT_EQ(ctrl->roundCount, r + 1);
      EXPECT_EQ(app.Text("_TxtRound"), "round " + std::to_string(r + 2));
      EXPECT_TRUE(app.Shown("_Wheel"));
      EXPECT_FALSE(app.Shown("_Over"));
    }
    Spin(0);
    ListenAll();
    Pick(false);
    // Out of the box the answers go at once, as on a right pick; the verdict stays.
    EXPECT_FALSE(app.Shown("_Answers"));
    EXPECT_EQ(app.Text("_TxtVerdict"), std::string(vellora::kWrongGlyph) + " Wrong!");
    EXPECT_EQ(ctrl->txtVerdict->color, vellora::style::kWrong);
    app.Advance(0.29);
    EXPECT_FALSE(app.Shown("_Over"));
    app.Advance(0.02);
    EXPECT_TRUE(app.Shown("_Over"));
    EXPECT_FALSE(app.Shown("_PlayUI"));
    EXPECT_EQ(app.Text("_TxtEndScore"), c.score_line);
    EXPECT_FALSE(app.Shown("_TxtRoundNote")) << "the panel does not name the song";
    EXPECT_EQ(vellora::MyUtils::GetSaveInt("Leaderboard8", 0), c.wins);
    EXPECT_EQ(vellora::MyUtils::GetSaveInt("BestStarOfTheGame8", 0), c.stars);
    // Nothing on the game screen takes input any more.
    ctrl->resOfSpin(5);
    ctrl->userAnswerSong(true);
    app.Advance(1.0);
    EXPECT_FALSE(app.Shown("_Listenning"));
    EXPECT_EQ(ctrl->roundCount, c.wins);
  }
}

// With "Show the answer after a miss" chosen, the miss keeps the answers up,
// the right one ticked and the pick crossed, for 1.5 s (or until a tap), and
// the end panel names the song.
TEST_F(WheelOfSong, AMissShowsTheRightTitleWhenChosen) {
  for (bool tap : {false, true}) {
    SCOPED_TRACE(tap ? "tapped on" : "held");
    vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, true);
    ASSERT_TRUE(app.Load("GM8"));
    app.Frames(2);
    ctrl = app.engine().FindComponent<WHControl>();
    lib = app.engine().FindComponent<WHLib>();
    Spin(0);
    ListenAll();
    const int right = lib->correctChoice, picked = (right + 1) % 5;
    const std::string title = vellora::MyCommon::SongList()[lib->currentSong()];
    Pick(false);
    EXPECT_TRUE(app.Shown("_Answers"));
    for (int i = 0; i < 5; ++i) {
      const auto m = vellora::ShownAnswerMark(app.Find("Answer" + std::to_string(i)));
      EXPECT_EQ(m, i == right    ? vellora::AnswerMark::Right
                   : i == picked ? vellora::AnswerMark::Wrong
                                 : vellora::AnswerMark::None)
          << i;
      // The colour says what the mark says.
      EXPECT_EQ(app.Find("Answer" + std::to_string(i))->GetComponent<ve::Image>()->color,
                i == right ? vellora::style::kRight : i == picked ? vellora::style::kWrong : vellora::style::kCardHi);
    }
    app.Advance(tap ? 0.3 : 1.45);
    EXPECT_FALSE(app.Shown("_Over")) << "still held";
    EXPECT_TRUE(app.Shown("_Answers"));
    if (tap) {
      app.TapAt({360, 1200});
      app.Frames(1);
    } else {
      app.Advance(0.1);
    }
    EXPECT_TRUE(app.Shown("_Over"));
    EXPECT_EQ(app.Text("_TxtRoundNote"), "The song was " + title);
  }
}

TEST_F(WheelOfSong, DoubleInputIsTakenOnce) {
  // Two wheel results: only the first opens a listening phase.
  ctrl->resOfSpin(5);
  ctrl->resOfSpin(1);
  app.Advance(0.81);
  EXPECT_FLOAT_EQ(lib->playTime, 5.0f);
  // An answer before the answers are up is ignored.
  ctrl->userAnswerSong(true);
  lib->userPick(lib->correctChoice);
  EXPECT_EQ(ctrl->roundCount, 0);
  // A second play press does not restart the countdown.
  ASSERT_TRUE(app.Tap("_PLButton"));
  const double end = lib->endTimePlay;
  app.Advance(1.0);
  app.PressKey(ve::key::Return);
  lib->callToPlay();
  EXPECT_DOUBLE_EQ(lib->endTimePlay, end);
  for (int i = 0; i < 3000 && !app.Shown("_Answers"); ++i) app.Frames(1);
  // Two picks in the pause: one round won.
  const int q = lib->qCount;
  lib->userPick(lib->correctChoice);
  lib->userPick(lib->correctChoice);
  app.PressKey(ve::key::Num1 + (lib->correctChoice + 1) % 5);
  EXPECT_EQ(lib->qCount, q + 1);
  app.Advance(0.31);
  EXPECT_EQ(ctrl->roundCount, 1);
  EXPECT_EQ(app.Text("_TxtRound"), "round 2");
  EXPECT_FALSE(app.Shown("_Over"));
  // userAnswerSong answers the question on screen like a pick.
  Spin(0);
  ListenAll();
  ctrl->userAnswerSong(true);
  EXPECT_FALSE(app.Shown("_Answers"));
  app.Advance(0.31);
  EXPECT_EQ(ctrl->roundCount, 2);
}

TEST_F(WheelOfSong, KeysPlayARoundOnTheDesktop) {
  app.PressKey(ve::key::Space);
  EXPECT_TRUE(ctrl->wheel->spinning());
  for (int i = 0; i < 120 * 20 && !app.Shown("_Listenning"); ++i) app.Frames(1);
  ASSERT_TRUE(lib->readyToPlay());
  app.PressKey(ve::key::Space);
  EXPECT_TRUE(lib->mPlaying || app.Text("_TxtCountdown") == "0");
  EXPECT_FALSE(app.Shown("_PLButton"));
  for (int i = 0; i < 120 * 15 && !app.Shown("_Answers"); ++i) app.Frames(1);
  ASSERT_TRUE(app.Shown("_Answers"));
  app.PressKey(ve::key::Digit(lib->correctChoice + 1));
  app.Advance(0.31);
  EXPECT_EQ(ctrl->roundCount, 1);
}

// Every song once, the right title on one button only and on every button
// in turn; after all the songs the order starts again.
TEST_F(WheelOfSong, AnswersAndTheSongOrder) {
  const auto& songs = MyCommon::SongList();
  const int n = static_cast<int>(songs.size());
  ASSERT_GT(n, 5);
  std::vector<int> order;
  std::set<int> right_at;
  // Three rounds more than there are songs, to see the order wrap round to its start.
  for (int r = 0; r < n + 3; ++r) {
    SCOPED_TRACE(r);
    const std::string right = songs[lib->currentSong()];
    // The question is prepared before the wheel turns, so its labels can be read while the answers
    // are still hidden.
    const auto labels = Labels();
    EXPECT_EQ(labels, lib->answers());
    // Counts titles, not song numbers, so another song with the same title among the choices would
    // also fail here.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), right), 1);
    EXPECT_EQ(labels[lib->correctChoice], right);
    for (const auto& l : labels) EXPECT_NE(std::find(songs.begin(), songs.end(), l), songs.end()) << l;
    ASSERT_NE(lib->player()->clip(), nullptr);
    EXPECT_NE(lib->player()->clip()->name().find("/Song/m" + std::to_string(lib->currentSong()) + ".mp3"),
              std::string::npos);
    right_at.insert(lib->correctChoice);
    // Noted before the round is played, since winning it moves on to the next song.
    order.push_back(lib->currentSong());
    Round(true);
    // A failed ASSERT inside Round returns only from the helper; without this the loop would go on
    // with a stuck game.
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(ctrl->roundCount, n + 3);
  EXPECT_EQ(std::set<int>(order.begin(), order.begin() + n).size(), static_cast<size_t>(n));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(order[n + i], order[i]);
  EXPECT_EQ(right_at, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST_F(WheelOfSong, AMissingClipPlaysNothingAndTheRoundGoesOn) {
  // A resource folder without songs: the round after next finds no clip
  // (the next one is already loaded).
  namespace fs = std::filesystem;
  const fs::path empty = fs::path(app.dataDir()) / "no_res";
  fs::create_directories(empty);
  ve::Resources none(empty.string());
  // none is a local of this test while app belongs to the fixture and outlives it, so the real
  // pointer is kept for putting back.
  ve::Resources* real = app.engine().Get<ve::Resources>();
  app.engine().Set<ve::Resources>(&none);
  Round(true);
  Round(true);
  EXPECT_EQ(lib->player()->clip(), nullptr);
  Spin(3);
  ASSERT_TRUE(app.Tap("_PLButton"));
  // Only the sound is absent: the 3-second countdown still runs and leads to the answers.
  EXPECT_FALSE(lib->player()->isPlaying());
  for (int i = 0; i < 3000 && !app.Shown("_Answers"); ++i) app.Frames(1);
  ASSERT_TRUE(app.Shown("_Answers"));
  Pick(true);
  app.Advance(0.31);
  // The two rounds before the swap showed its effect, plus the one played in silence.
  EXPECT_EQ(ctrl->roundCount, 3);
  app.engine().Set<ve::Resources>(real);
}

// Same set-up with the software renderer on, since the screenshots need pixels.
class WheelOfSongLooks : public WheelOfSong {
 protected:
  WheelOfSongLooks() : WheelOfSong(true) {}
};

TEST_F(WheelOfSongLooks, ScreensAndReplay) {
  app.Advance(0.2);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_wheel.png"));
  Spin(5);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_ready.png"));
  ASSERT_TRUE(app.Tap("_PLButton"));
  app.Advance(1.25);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_listen.png"));
  for (int i = 0; i < 3000 && !app.Shown("_Answers"); ++i) app.Frames(1);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_answers.png"));
  Pick(true);
  app.Advance(0.31);
  Spin(0);
  ListenAll();
  Pick(false);
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_miss.png"));
  app.Advance(0.31);
  app.Advance(1.0);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_over.png"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 1");
  // Play again starts a fresh game.
  ASSERT_TRUE(app.Tap("BtnReplay"));
  app.Frames(3);
  ctrl = app.engine().FindComponent<WHControl>();
  lib = app.engine().FindComponent<WHLib>();  // the replay made new ones
  ASSERT_TRUE(ctrl && lib);
  EXPECT_EQ(ctrl->roundCount, 0);
  EXPECT_EQ(app.Text("_TxtRound"), "round 1");
  EXPECT_TRUE(app.Shown("_Wheel"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtBest"), "best: 1");
  // With the answer shown after a miss: the right title ticked, the pick crossed.
  vellora::SetChoice(app.store(), vellora::Choice::ShowAnswer, true);
  Spin(0);
  ListenAll();
  Pick(false);
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("wheel_of_song_miss_shown.png"));
}

}  // namespace
