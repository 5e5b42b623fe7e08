// Offset calibration and the offset the result offers: the median of the
// tap errors after the warm-up, refused when the taps spread too wide, saved
// under the key every song reads.
#include <algorithm>
#include <random>

#include "beat_fixture.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/store/store.h"
#include "engine/ui/widgets.h"

namespace beat_test {
namespace {

using vellora::FTBCalibrate;
using vellora::FTBOrb;

TEST(BeatMedianError, MedianAfterWarmUpAndRefusedWhenSpread) {
  struct Case {
    const char* name;
    std::vector<float> ms;
    size_t skip, min;
    std::optional<float> want;
  };
  const std::vector<float> tight = {31, 29, 34, 27, 30, 33, 28, 30, 32, 26, 35, 29};
  std::vector<float> warm = {-200, 150, 90, -60};  // finding the beat
  warm.insert(warm.end(), tight.begin(), tight.end());
  std::vector<float> strays = tight;
  strays[3] = 240;
  strays[8] = -190;
  const Case cases[] = {
      {"warm_up_ignored", warm, 4, 12, 30},
      {"half_wild_is_refused", {30, -150, 31, 140, 29, -90, 32, 200, 28, -120, 30, 95}, 0, 12, std::nullopt},
      {"a_few_strays_do_not_move_it", strays, 0, 12, 30},
      {"even_count_takes_the_middle_two", {10, 20, 30, 40}, 0, 4, 25},
      {"spread_wide", {-80, 60, -20, 75, 0, -55, 40, -70, 20, 65, -35, 10}, 0, 12, std::nullopt},
      {"too_few", {30, 31, 29}, 0, 12, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = vellora::FTBPlay::MedianError(c.ms, c.skip, c.min, 35);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 0.01);
    }
  }
}

class BeatCalibrate : public Beat {
 protected:
  void OpenTiming() {
    Open();
    cal = app->engine().FindComponent<FTBCalibrate>(true);
    ASSERT_TRUE(cal);
    ASSERT_TRUE(app->Tap("Timing"));
    ASSERT_TRUE(app->Shown("_Calibrate"));
    src = cal->gameObject().GetComponent<ve::AudioSource>();
    app->engine().Get<ve::Audio>()->SetSimulatedOutput({1.0, 1536, 512});
  }
  // Taps the pad at each click as it leaves the output, moved by `error(i)`.
  void TapAlong(const std::function<double(int)>& error) {
    errs.clear();
    ASSERT_TRUE(app->Tap("BtnCalStart"));
    const ve::Vec2 pad = *app->ScreenCenter("CalTap");
    for (int i = 0; i < FTBCalibrate::kClicks; ++i) errs.push_back(error(i));
    int next = 0;
    while (cal->running() && next < FTBCalibrate::kClicks) {
      const auto h = src->Heard();
      const double end = app->hostTime() + app->frameSeconds();
      if (h && h->playing) {
        const double leave = h->stamp + (FTBCalibrate::ClickTime(next) - h->sec) / h->rate + errs[next];
        if (leave <= end) {
          app->PressAt(pad, std::max(leave, app->hostTime() + 1e-6));
          ++next;
        }
      }
      app->Frames(1);
    }
    app->Frames(2);
  }
  FTBCalibrate* cal = nullptr;
  ve::AudioSource* src = nullptr;
  std::vector<double> errs;  // what the bot meant, per click
};

TEST_F(BeatCalibrate, SuggestsTheMedianAndSavesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenTiming());
  EXPECT_EQ(app->Text("CalOffset"), "Offset +0 ms");
  // Late by 30 ms give or take 6, after four wild first taps.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jit(-0.006, 0.006);
  ASSERT_NO_FATAL_FAILURE(TapAlong([&](int i) { return i < 4 ? (i % 2 ? 0.12 : -0.09) : 0.030 + jit(rng); }));
  EXPECT_FALSE(cal->running());
  ASSERT_EQ(cal->errorsMs().size(), FTBCalibrate::kWarmUp + FTBCalibrate::kMeasured);
  ASSERT_TRUE(cal->suggestion().has_value()) << app->Text("CalStatus");

  // The median of what the bot did after its warm-up, and the taps as judged.
  std::vector<double> meant(errs.begin() + 4, errs.begin() + 16);
  std::sort(meant.begin(), meant.end());
  const double median_ms = (meant[5] + meant[6]) / 2 * 1000;
  EXPECT_NEAR(*cal->suggestion(), -median_ms, 1.0);
  for (size_t i = 0; i < cal->errorsMs().size(); ++i) EXPECT_NEAR(cal->errorsMs()[i], errs[i] * 1000, 0.5) << i;
  EXPECT_NE(app->Text("CalStatus").find("late"), std::string::npos);
  ASSERT_TRUE(app->Tap("Use it"));
  // The click track finds how taps are judged: the input offset, not the shared one.
  EXPECT_EQ(app->store().GetInt("BeatInputOffsetMs", 0), *cal->suggestion());
  EXPECT_EQ(app->store().GetInt("BeatOffsetMs", 0), 0);
  EXPECT_FALSE(app->store().HasPendingChanges()) << "saved at once";
  // The slider sets it by hand, across at least 300 ms each way.
  auto* slider = app->Find("CalSlider")->GetComponent<ve::Slider>();
  EXPECT_LE(slider->minValue, -300);
  EXPECT_GE(slider->maxValue, 300);
  slider->SetValue(-250);
  EXPECT_EQ(app->store().GetInt("BeatOffsetMs", 0), -250);
  EXPECT_EQ(app->Text("CalOffset"), "Offset -250 ms");
  ASSERT_TRUE(app->Tap("Done"));
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(BeatCalibrate, RefusesTapsTooSpreadToTrust) {
  app->store().SetInt("BeatOffsetMs", 12);
  ASSERT_NO_FATAL_FAILURE(OpenTiming());
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> wide(-0.09, 0.09);
  ASSERT_NO_FATAL_FAILURE(TapAlong([&](int) { return wide(rng); }));
  EXPECT_FALSE(cal->suggestion().has_value());
  EXPECT_EQ(app->Text("CalStatus"), "Those taps were too uneven to trust. Try again.");
  EXPECT_FALSE(app->Shown("BtnCalUse"));
  EXPECT_TRUE(app->Shown("BtnCalStart"));
  EXPECT_EQ(app->store().GetInt("BeatOffsetMs", 0), 12) << "nothing saved";
}

// A song played 25 ms late all through: the result offers -25 ms; taken, the
// next play of the same taps lands on the beat and offers nothing.
TEST_F(BeatCalibrate, ResultOffersTheCorrectionAndTheNextSongUsesIt) {
  PutSong(4);
  Open();
  auto* build = app->engine().FindComponent<vellora::FTBBuild>(true);
  lib->PickASong(4);
  ASSERT_TRUE(Until([&] { return play->wePlaying; }));
  const auto& clip = play->sPlayer->clip();
  clip->WaitDecoded();  // however long a loaded machine takes; no real-time cap
  ASSERT_GE(play->theTimingNode.size(), 60u);
  auto play_late = [&] {
    size_t next = 0;
    while (play->wePlaying) {
      const auto h = play->sPlayer->Heard();
      const double end = app->hostTime() + app->frameSeconds();
      int touch = 0;
      while (h && h->playing && next < play->theTimingNode.size()) {
        const double leave = h->stamp + (play->theTimingNode[next] - h->sec) / h->rate + 0.025;
        if (leave > end) break;
        int lane = -1;
        for (ve::GameObject* o : build->_Pool)
          if (auto* orb = o->GetComponent<FTBOrb>(); o->activeSelf() && orb->myTime == play->theTimingNode[next])
            lane = orb->lane;
        if (lane >= 0) app->PressAt(*app->ScreenCenter("Pad" + std::to_string(lane)), std::max(leave, app->hostTime() + 1e-6), touch++);
        ++next;
      }
      app->Frames(1);
    }
    app->Advance(0.8);
  };
  play_late();
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_TRUE(app->Shown("OffsetOffer"));
  EXPECT_EQ(app->Text("OfferText"), "Your taps were 25 ms late. Offset -25 ms?");
  EXPECT_TRUE(app->Shown("ErrorPlot"));
  ASSERT_TRUE(app->Tap("Apply"));
  EXPECT_EQ(app->store().GetInt("BeatInputOffsetMs", 0), -25);
  EXPECT_EQ(app->store().GetInt("BeatOffsetMs", 0), 0) << "the picture stays where it was";
  ASSERT_TRUE(app->Tap("Replay"));
  play_late();
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_FALSE(app->Shown("OffsetOffer"));
  float worst = 0;
  for (float e : play->tally().errorsMs) worst = std::max(worst, std::fabs(e));
  EXPECT_LT(worst, 2.0f) << "the offset moved the song time onto the taps";
}

}  // namespace
}  // namespace beat_test
