// Feel The Beat's play through the headless runner: orb placement from the
// beat map, taps judged on the virtual clock, the combo multiplier, misses,
// the result and best score per song, quit and replay.
#include <cmath>
#include <cstdio>
#include <set>

#include "beat_fixture.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"

namespace beat_test {
namespace {

using vellora::FTBBuild;
using vellora::FTBCatcher;

class BeatPlay : public Beat {
 protected:
  void Start(int id) {
    PutSong(id);
    Open();
    build = app->engine().FindComponent<FTBBuild>(true);
    ASSERT_TRUE(build);
    lib->PickASong(id);
    ASSERT_TRUE(Until([&] { return play->wePlaying; })) << "the song never started";
    // The orbs follow the music, and the music waits for its decoder: the
    // virtual clock runs far faster than real time, so let it finish first.
    const auto& clip = play->sPlayer->clip();
    clip->WaitDecoded();  // however long a loaded machine takes; no real-time cap
    ASSERT_TRUE(clip->IsFullyDecoded());
  }
  FTBCatcher* Pad(int lane) { return play->_TheCatchers.at(lane); }
  int LaneOf(float x) { return static_cast<int>(std::lround((x + 1.8f) / 1.2f)); }

  // Taps every pad whose held orb is within `window` of the pad line, for
  // `seconds` of game time; returns the taps made.
  int Bot(double seconds, float window) {
    int taps = 0;
    const int frames = static_cast<int>(seconds / app->frameSeconds());
    for (int f = 0; f < frames && play->wePlaying; ++f) {
      for (int lane = 0; lane < 4; ++lane) {
        FTBCatcher* c = Pad(lane);
        if (!c->IHaveFriend) continue;
        const float d = std::fabs(c->currentORB->transform().position().y - c->transform().position().y);
        if (d <= window) {
          EXPECT_TRUE(app->Tap("Pad" + std::to_string(lane)));
          ++taps;
        }
      }
      app->Frames(1);
    }
    return taps;
  }

  FTBBuild* build = nullptr;
};

TEST_F(BeatPlay, OrbsFollowTheBeatMapOnFourLanes) {
  ASSERT_NO_FATAL_FAILURE(Start(7));
  const std::string map = app->engine().Get<ve::Resources>()->LoadText("Beats/ftb7time").value();
  const std::vector<float> times = FTBPlay::ParseBeatMap(map);
  ASSERT_GE(times.size(), 30u);
  EXPECT_EQ(play->theTimingNode, times);
  ASSERT_EQ(build->_Pool.size(), 30u);
  EXPECT_EQ(build->OrbsShown(), 30);
  EXPECT_EQ(build->countingPool, 30);
  ASSERT_EQ(build->_XForOrb.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(build->_XForOrb[i], -1.8f + 1.2f * i, 1e-5);
  for (int i = 0; i < 30; ++i) {
    const ve::Vec3 p = build->_Pool[i]->transform().localPosition;
    EXPECT_EQ(build->_Pool[i]->name(), "ORB");
    EXPECT_NEAR(p.y, 3 * times[i] + 6, 1e-4) << i;
    const int lane = LaneOf(p.x);
    EXPECT_NEAR(p.x, lane * 1.2f - 1.8f, 1e-5);
    if (i > 0 && times[i] - times[i - 1] <= 0.35f) {
      EXPECT_NE(p.x, build->_Pool[i - 1]->transform().localPosition.x) << "orbs " << i - 1 << " and " << i;
    }
  }
  // The banner shows the title, then is gone after 1.7 s; the music waits 3 s.
  EXPECT_TRUE(app->Shown("_PrePlay"));
  EXPECT_EQ(app->Text("_PPSong"), lib->_SongsNames[7]);
  app->Advance(1.0);
  EXPECT_FALSE(play->sPlayer->isPlaying());
  app->Advance(0.8);
  EXPECT_FALSE(app->Shown("_PrePlay"));
  app->Advance(1.3);
  EXPECT_TRUE(play->sPlayer->isPlaying());
  EXPECT_NEAR(play->_CAM->transform().localPosition.y, 3 * 3.1, 0.05);
  EXPECT_EQ(play->_CAM->transform().localPosition.z, -20);
}

TEST_F(BeatPlay, LaneRuleComparesOnlyTheOrbJustBefore) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  play->wePlaying = false;
  // Times 1.00 and 1.30 never share a lane; 1.00 and 1.40 may.
  bool shared_far = false;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<float> close(30), far(30);
    for (int i = 0; i < 30; ++i) {
      close[i] = 1.0f + 0.3f * i;
      far[i] = 1.0f + 0.4f * i;
    }
    build->PrepareTheSong(close);
    play->wePlaying = false;
    for (int i = 1; i < 30; ++i)
      ASSERT_NE(build->_Pool[i]->transform().localPosition.x, build->_Pool[i - 1]->transform().localPosition.x);
    build->PrepareTheSong(far);
    play->wePlaying = false;
    for (int i = 1; i < 30; ++i)
      shared_far |= build->_Pool[i]->transform().localPosition.x == build->_Pool[i - 1]->transform().localPosition.x;
  }
  EXPECT_TRUE(shared_far);
  // t = 2 s lies at local y 12 with the defaults.
  std::vector<float> two(30, 2.0f);
  build->PrepareTheSong(two);
  EXPECT_FLOAT_EQ(build->_Pool[0]->transform().localPosition.y, 12);
  // A short map places what it has and leaves the rest of the pool hidden.
  build->PrepareTheSong({1.0f, 2.0f, 3.0f});
  EXPECT_EQ(build->OrbsShown(), 3);
}

TEST_F(BeatPlay, TapsJudgedByDistanceToThePadLine) {
  ASSERT_NO_FATAL_FAILURE(Start(3));
  struct Case {
    float d;
    const char* quality;
    int score;
  };
  const Case cases[] = {{0.0f, "PERFECT", 5}, {0.2f, "PERFECT", 5}, {-0.2f, "PERFECT", 5}, {0.4f, "GOOD", 3},
                        {0.41f, "NOT BAD", 1}, {-0.6f, "NOT BAD", 1}};
  for (const Case& c : cases) {
    play->theSCORE = 0;
    play->rowTap = 0;
    play->_CAM->transform().localPosition = {0, 3, -20};
    FTBCatcher* pad = Pad(1);
    pad->gameObject().transform().localPosition = {-0.6f, 0, 0};  // the pad line: 3 - 3
    ve::GameObject* orb = build->_Pool[29];
    orb->transform().localPosition = {-0.6f, c.d, 0};
    pad->currentORB = orb;
    pad->IHaveFriend = true;
    const int placed = build->countingPool;
    pad->TapOnMe();
    EXPECT_EQ(app->Text("tapQuality"), c.quality) << c.d;
    EXPECT_EQ(play->theSCORE, c.score) << c.d;
    EXPECT_FALSE(pad->IHaveFriend);
    EXPECT_EQ(build->countingPool, placed + 1) << "the orb goes back on the track with the next beat";
  }
  // An empty pad: nothing changes.
  const int before = play->theSCORE;
  Pad(2)->TapOnMe();
  EXPECT_EQ(play->theSCORE, before);
  EXPECT_EQ(app->Text("tapQuality"), "NOT BAD");
}

TEST_F(BeatPlay, ComboMultiplierAndMiss) {
  ASSERT_NO_FATAL_FAILURE(Start(3));
  struct Step {
    int hit;     // the n-th consecutive hit
    int added;   // for a PERFECT
    const char* combo;
  };
  int last = 0;
  const Step steps[] = {{1, 5, "1x"}, {5, 5, "1x"}, {6, 10, "2x"}, {11, 10, "2x"}, {12, 15, "3x"},
                        {25, 20, "4x"}, {49, 20, "4x"}, {50, 25, "5x"}, {51, 25, "5x"}};
  play->theSCORE = 0;
  play->rowTap = 0;
  for (const Step& s : steps) {
    while (play->rowTap < s.hit - 1) play->ASuccesTap(5);
    last = play->theSCORE;
    play->ASuccesTap(5);
    EXPECT_EQ(play->theSCORE - last, s.added) << "hit " << s.hit;
    EXPECT_EQ(app->Text("comboTxt"), s.combo) << "hit " << s.hit;
  }
  const int kept = play->theSCORE;
  play->MissATap();
  EXPECT_EQ(app->Text("comboTxt"), "");
  EXPECT_EQ(app->Text("tapQuality"), "MISS");
  EXPECT_EQ(play->theSCORE, kept);
  play->ASuccesTap(5);
  EXPECT_EQ(play->theSCORE, kept + 5);
  EXPECT_EQ(app->Text("comboTxt"), "1x");
}

// A whole song played by taps on the pads on the virtual clock: every orb is
// caught on the beat, the music is at the orb's time when it meets the pads,
// and the result is the first best of the song.
TEST_F(BeatPlay, PerfectRunThroughTheWholeSong) {
  ASSERT_NO_FATAL_FAILURE(Start(5));
  // The virtual clock runs far faster than real time; let the decoder get
  // ahead first so the music's position follows the virtual clock.
  const auto& clip = play->sPlayer->clip();
  clip->WaitDecoded();  // however long a loaded machine takes; no real-time cap
  ASSERT_TRUE(clip->IsFullyDecoded());
  const size_t n = play->theTimingNode.size();
  double worst_music_gap = 0;
  int taps = 0;
  while (play->wePlaying) {
    for (int lane = 0; lane < 4; ++lane) {
      FTBCatcher* c = Pad(lane);
      if (!c->IHaveFriend) continue;
      const float d = std::fabs(c->currentORB->transform().position().y - c->transform().position().y);
      if (d <= 0.05f) {
        // The orb's own beat, from its height on the track.
        const double beat = (c->currentORB->transform().localPosition.y - 6) / 3;
        if (play->sPlayer->isPlaying())
          worst_music_gap = std::max(worst_music_gap, std::fabs(play->sPlayer->time() - beat));
        ASSERT_TRUE(app->Tap("Pad" + std::to_string(lane)));
        EXPECT_EQ(app->Text("tapQuality"), "PERFECT");
        ++taps;
      }
    }
    EXPECT_LE(build->OrbsShown(), 30);
    app->Frames(1);
  }
  EXPECT_EQ(static_cast<size_t>(taps), n);
  std::printf("[ figures  ] song 5: %zu beats, %.1f s of music, score %d, worst music gap %.3f s\n", n,
              play->sPlayer->clip()->LengthSeconds(), play->theSCORE, worst_music_gap);
  int expect = 0;
  for (size_t i = 1; i <= n; ++i) expect += 5 * FTBPlay::MultiplierFor(static_cast<int>(i));
  EXPECT_EQ(play->theSCORE, expect);
  EXPECT_EQ(play->rowTap, static_cast<int>(n));
  EXPECT_LT(worst_music_gap, 0.06) << "orbs meet the pads on the music's time";
  EXPECT_EQ(build->OrbsShown(), 0);

  app->Advance(0.7);
  EXPECT_TRUE(app->Shown("_Over"));
  EXPECT_FALSE(app->Shown("_TheGUI"));
  EXPECT_FALSE(play->sPlayer->isPlaying());
  EXPECT_EQ(app->Text("cScore"), "BEST SCORE: : " + std::to_string(expect));
  EXPECT_EQ(app->Text("bScore"), "");
  EXPECT_EQ(app->store().GetInt("FeelBeatClassic5", -1), expect);
}

TEST_F(BeatPlay, UntouchedOrbsAreMissesAndRecycled) {
  ASSERT_NO_FATAL_FAILURE(Start(4));
  const size_t n = play->theTimingNode.size();
  // Catch the first three, then let the fourth go by.
  ASSERT_EQ(Bot(3 + play->theTimingNode[2] + 0.05, 0.05f), 3);
  EXPECT_EQ(app->Text("comboTxt"), "1x");
  const int score = play->theSCORE;
  app->Advance(play->theTimingNode[3] - play->theTimingNode[2] + 0.5);
  EXPECT_EQ(app->Text("tapQuality"), "MISS");
  EXPECT_EQ(app->Text("comboTxt"), "");
  EXPECT_EQ(play->theSCORE, score);
  // Missed orbs go back on the track with later beats.
  EXPECT_GT(build->countingPool, 33);
  EXPECT_LE(build->OrbsShown(), 30);
  EXPECT_LE(static_cast<size_t>(build->countingPool), n);
}

struct Result {
  const char* name;
  int stored;  // -1: no best yet
  int score;
  const char* cScore;
  const char* bScore;
  int after;   // -1: still absent
};

void PrintTo(const Result& r, std::ostream* os) { *os << r.name; }

class BeatResult : public BeatPlay, public ::testing::WithParamInterface<Result> {};

TEST_P(BeatResult, ResultLinesAndBestScore) {
  const Result& r = GetParam();
  if (r.stored >= 0) {
    app->store().SetInt("FeelBeatClassic2", r.stored);
    app->store().Flush();
  }
  ASSERT_NO_FATAL_FAILURE(Start(2));
  play->wePlaying = false;
  play->theSCORE = r.score;
  play->StartSequence("MakeGameOver", play->MakeGameOver());
  app->Advance(0.7);
  EXPECT_TRUE(app->Shown("_Over"));
  EXPECT_EQ(app->Text("cScore"), r.cScore);
  EXPECT_EQ(app->Text("bScore"), r.bScore);
  if (r.after < 0) EXPECT_FALSE(app->store().HasKey("FeelBeatClassic2"));
  else EXPECT_EQ(app->store().GetInt("FeelBeatClassic2", -1), r.after);
  EXPECT_FALSE(app->store().HasPendingChanges()) << "a new best is flushed at once";
}

INSTANTIATE_TEST_SUITE_P(
    Results, BeatResult,
    ::testing::Values(Result{"FirstScore", -1, 120, "BEST SCORE: : 120", "", 120},
                      Result{"FirstNoScore", -1, 0, "NO SCORE", "", -1},
                      Result{"NewBest", 80, 120, "BEST SCORE: : 120", "", 120},
                      Result{"Lower", 200, 120, "SCORE: 120", "BEST SCORE: 200", 200},
                      Result{"Equal", 120, 120, "SCORE: 120", "BEST SCORE: 120", 120},
                      Result{"NoScoreWithBest", 200, 0, "NO SCORE", "BEST SCORE: 200", 200}),
    [](const ::testing::TestParamInfo<Result>& p) { return std::string(p.param.name); });

TEST_F(BeatPlay, QuitBeforeTheMusicLeavesSilenceOnTheList) {
  ASSERT_NO_FATAL_FAILURE(Start(6));
  app->Advance(1.0);
  ASSERT_TRUE(app->Tap("BtnPlayQuit"));
  EXPECT_FALSE(play->wePlaying);
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(app->Shown("_PlayUI"));
  app->Advance(4.0);
  EXPECT_FALSE(play->sPlayer->isPlaying());
  EXPECT_EQ(app->engine().Get<ve::Audio>()->PlayingCount(), 0);
  EXPECT_TRUE(RowShowsPlay(6));
}

TEST_F(BeatPlay, ReplayStartsFromTheBottomWithEveryOrbPlaced) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  Bot(3 + play->theTimingNode[4] + 0.05, 0.05f);
  play->_EndTime = play->SongTime();  // end the round now
  app->Advance(0.8);
  ASSERT_TRUE(app->Shown("_Over"));
  ASSERT_TRUE(app->Tap("Replay"));
  EXPECT_FALSE(app->Shown("_Over"));
  EXPECT_TRUE(play->wePlaying);
  EXPECT_EQ(play->theSCORE, 0);
  EXPECT_EQ(app->Text("comboTxt"), "");
  EXPECT_NEAR(play->_CAM->transform().localPosition.y, 0, 0.1) << "back at the bottom of the track";
  EXPECT_EQ(build->countingPool, 30);
  EXPECT_EQ(build->OrbsShown(), 30);
  // The music starts again after the delay, from the top, under the orbs.
  ASSERT_EQ(Bot(3 + play->theTimingNode[1] + 0.05, 0.05f), 2);
  EXPECT_EQ(play->theSCORE, 10);
  EXPECT_TRUE(play->sPlayer->isPlaying());
  EXPECT_NEAR(play->sPlayer->time(), play->theTimingNode[1], 0.1);
}

TEST_F(BeatPlay, DamagedSongFileIsRemovedAndOfferedAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  PutSong(9);
  ctrl->ClickShowCollection();
  ASSERT_TRUE(Until([&] { return RowShowsPlay(9); }));  // once the folder's check is done
  // Damaged after the list was checked.
  PutBytes(9, 4000, 'z');
  lib->PickASong(9);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  EXPECT_EQ(AlertTitle(), "Error");
  EXPECT_FALSE(play->wePlaying);
  EXPECT_FALSE(fs::exists(SongPath(9)));
  app->alerts().Press(0);
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(RowShowsPlay(9));
}

TEST(BeatMap, LinesThatAreNotNumbersGiveZero) {
  EXPECT_EQ(FTBPlay::ParseBeatMap("0.5\n1.25\r\nabc\n\n2x\n3\n"),
            (std::vector<float>{0.5f, 1.25f, 0, 0, 0, 3}));
  EXPECT_TRUE(FTBPlay::ParseBeatMap("").empty());
}

}  // namespace
}  // namespace beat_test
