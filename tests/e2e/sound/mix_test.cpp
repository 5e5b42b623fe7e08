// What comes out of the speaker around the rounds: never over -1 dBFS (the
// master limiter), the greeting song as loud as the hub's theme around it,
// and no stretch of digital silence after a round (the result has music,
// an advert has its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/platform/desktop_services.h"
#include "engine/store/store.h"
#include "games/arcade/hearty/hearty.h"
#include "games/arcade/up_and_down/up_and_down.h"
#include "hub/home_control.h"

namespace {
using vellora::TestApp;

double Db(double x) { return 20 * std::log10(std::max(x, 1e-10)); }
double RmsDb(const float* v, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(v[i]) * v[i];
  return 10 * std::log10(std::max(sum / std::max<size_t>(n, 1), 1e-20));
}
double RmsDb(const std::vector<float>& v) { return RmsDb(v.data(), v.size()); }
float Peak(const std::vector<float>& v) {
  float p = 0;
  for (float x : v) p = std::max(p, std::fabs(x));
  return p;
}

// Lets every streaming clip that plays finish decoding: the virtual clock
// outruns the decoder, real time would not.
void DecodePlaying(TestApp& app) {
  for (const auto& v : app.app().audio().Voices())
    if (v.clip) v.clip->WaitDecoded();
}

void Capture(TestApp& app, double seconds, std::vector<float>& out) {
  ve::Audio& a = app.app().audio();
  a.SetCapture(false);
  a.SetCapture(true);
  for (double t = 0; t < seconds; t += 0.1) {
    DecodePlaying(app);
    app.Advance(0.1);
  }
  out = a.TakeCapture();
  a.SetCapture(false);
}

// Hearty played fast: every tap's effect over the loop. The mix stays under
// the limiter's ceiling, and it does not clip.
TEST(Mix, HeartyNeverGoesOverMinusOneDbfs) {
  TestApp app(TestApp::Options::WithoutPixels());
  ASSERT_TRUE(app.Load("GM1"));
  app.Advance(0.3);
  auto* ctrl = app.engine().FindComponent<vellora::HeartControl>();
  ASSERT_NE(ctrl, nullptr);
  ve::Audio& a = app.app().audio();
  a.SetCapture(true);
  for (int round = 0; round < 12; ++round) {
    for (size_t i = 0; i < ctrl->_ChosenHeart.size(); ++i)
      if (ctrl->_ChosenHeart[i]) {
        ctrl->AHeartClicked(static_cast<int>(i));
        DecodePlaying(app);
        app.Advance(0.05);
      }
    app.Advance(0.3);
  }
  const auto mix = a.TakeCapture();
  ASSERT_GT(RmsDb(mix), -40) << "the round is heard";
  EXPECT_LE(Peak(mix), 0.8913f) << "peak " << Db(Peak(mix)) << " dBFS";
}

// The fourth visit greets with a song: as loud as the theme that follows.
TEST(Mix, GreetingSongSitsAtTheHubThemesLoudness) {
  TestApp app(TestApp::Options::WithoutPixels());
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  app.store().SetInt("OpenCount", 3);
  app.store().Flush();
  ASSERT_TRUE(app.Load("Home"));
  app.Frames(2);
  if (app.Shown("DailyDialog")) app.Tap("BtnCloseDaily");
  auto* hub = app.engine().FindComponent<vellora::HomeControl>();
  ASSERT_TRUE(hub && hub->greetingSong() >= 0);
  std::vector<float> song, theme;
  app.Advance(1.0);
  Capture(app, 4.0, song);
  auto* own = hub->gameObject().GetComponent<ve::AudioSource>();
  for (int i = 0; i < 3000 && own->isPlaying(); ++i) app.Frames(1);
  ASSERT_FALSE(own->isPlaying());
  app.Advance(1.0);
  Capture(app, 4.0, theme);
  const double s = RmsDb(song), t = RmsDb(theme);
  EXPECT_NEAR(s, t, 4.0) << "song " << s << " dBFS RMS, hub theme " << t;
  EXPECT_LE(Peak(song), 0.8913f);
}

// After a round of Up and Down: the result panel has music, and an advert
// over it plays its own; no second of the six is silent.
class AfterARound : public ::testing::TestWithParam<bool> {};

TEST_P(AfterARound, NoSecondIsSilent) {
  const bool advert = GetParam();
  TestApp::Options o;
  o.software_video = false;
  o.house_adverts = advert;
  TestApp app(o);
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  app.store().Flush();
  ASSERT_TRUE(app.Load("Home"));  // the advert gateway
  app.Frames(2);
  ASSERT_TRUE(app.Load("GM3"));
  app.Frames(1);
  auto* ctrl = app.engine().FindComponent<vellora::UDControl>();
  ASSERT_NE(ctrl, nullptr);
  app.TapAt({360, 1100});
  app.Advance(1.0);
  ctrl->imHit();
  std::vector<float> mix;
  Capture(app, 6.0, mix);
  if (advert) {
    ASSERT_NE(app.houseAdverts(), nullptr);
    EXPECT_EQ(app.houseAdverts()->shownCount(), 1);
  }
  const size_t second = 48000 * 2;
  for (size_t at = 0; at + second <= mix.size(); at += second)
    EXPECT_GT(RmsDb(mix.data() + at, second), -60) << "second " << at / second << (advert ? " (advert)" : "");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAdvert, AfterARound, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Advert" : "Panel"); });

}  // namespace
