// Round widgets on the virtual clock: the countdown's label and bar, its
// single "onTimeUp", penalties and pauses; the streak table of the score
// counter; the count-up label.
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/ui/builder.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"
#include "widgets/timer_up.h"

namespace {
using vellora::ScoreCombo;
using vellora::TestApp;
using vellora::TimerControl;
using vellora::TimerUp;

// Runs the countdown, the score counter and the count-up clock in a small scene and reads them
// back through labels, a bar's width and a count of messages. Widgets::SetUp registers and loads
// that scene, and its builder fills the Probe p, so p is usable only after Load. TimeUpCounter
// sits on the object the timer reports to and counts each onTimeUp. Time moves only through
// Advance and Frames, so what a widget writes in its update shows after a frame, while some calls
// act at once.
struct TimeUpCounter : ve::Component {
  int calls = 0;
  TimeUpCounter() { OnMessage("onTimeUp", [this] { ++calls; }); }
};

// Borrowed pointers into the loaded scene, which owns the objects; null until the scene's builder
// has run.
struct Probe {
  TimerControl* timer = nullptr;
  TimeUpCounter* control = nullptr;
  ScoreCombo* combo = nullptr;
  TimerUp* up = nullptr;
  ve::Text* count = nullptr;
  ve::Text* score = nullptr;
  ve::Text* comboLabel = nullptr;
  ve::Text* clock = nullptr;
  ve::RectTransform* bar = nullptr;
};

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The builder captures the fixture and runs during Load, writing its pointers into p.
    app.engine().RegisterScene("WidgetProbe", 60, [this](ve::Engine& e) {
      using namespace ve;
      GameObject& canvas = ui::NewCanvas(e, "Canvas");
      // 600 is the bar's full width, which the countdown checks scale by the time left.
      GameObject& bar = ui::NewImage(e, "Bar", canvas, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {600, 20}}, kWhite);
      GameObject& count = ui::NewText(e, "Count", canvas, ui::Top(0, 0, 200, 50), "");
      GameObject& score = ui::NewText(e, "Score", canvas, ui::Top(0, 60, 200, 50), "");
      // Starts as "x" so that an empty label later proves the counter cleared it when the scene
      // started.
      GameObject& combo_t = ui::NewText(e, "Combo", canvas, ui::Top(0, 120, 200, 50), "x");
      GameObject& clock = ui::NewText(e, "Clock", canvas, ui::Top(0, 180, 200, 50), "");
      GameObject& ctrl = e.CreateObject("Control");
      p.control = &ctrl.AddComponent<TimeUpCounter>();
      GameObject& t = e.CreateObject("Timer");
      p.timer = &t.AddComponent<TimerControl>();
      p.timer->theControl = &ctrl;
      p.timer->theScale = bar.GetComponent<RectTransform>();
      p.timer->txtCount = count.GetComponent<Text>();
      GameObject& c = e.CreateObject("Combo");
      // The counter's answer sounds are expected on this source, which shares its object.
      c.AddComponent<AudioSource>();
      p.combo = &c.AddComponent<ScoreCombo>();
      p.combo->txtScore = score.GetComponent<Text>();
      p.combo->txtCombo = combo_t.GetComponent<Text>();
      p.up = &c.AddComponent<TimerUp>();
      p.up->display = clock.GetComponent<Text>();
      p.count = count.GetComponent<Text>();
      p.score = score.GetComponent<Text>();
      p.comboLabel = combo_t.GetComponent<Text>();
      p.clock = clock.GetComponent<Text>();
      p.bar = bar.GetComponent<RectTransform>();
    });
    ASSERT_TRUE(app.Load("WidgetProbe"));
    app.Frames(1);
  }
  double Now() { return app.engine().time().time(); }

  // Static because it is called while app is being initialised, before the fixture is complete.
  static TestApp::Options NoPixels() {
    TestApp::Options o;
    o.software_video = false;
    return o;
  }
  TestApp app{NoPixels()};
  Probe p;
};

TEST_F(Widgets, CountdownShowsWholeSecondsAndEndsOnce) {
  p.timer->StartCountDown(30);
  EXPECT_EQ(p.count->text, "30");
  EXPECT_FLOAT_EQ(p.bar->size().x, 600);
  app.Advance(0.5);
  EXPECT_EQ(p.count->text, "30");
  // 29.5 of 30 seconds left gives 590 of 600.
  EXPECT_NEAR(p.bar->size().x, 600 * 29.5 / 30, 1.0);
  app.Advance(14.5);
  EXPECT_NEAR(p.bar->size().x, 300, 1.0);
  // 0.5 + 14.5 + 14.6 makes 29.6 seconds. The label rounds up, so 0.4 left still reads "1".
  app.Advance(14.6);  // 0.4 s left
  EXPECT_EQ(p.count->text, "1");
  EXPECT_EQ(p.control->calls, 0);
  app.Advance(0.5);
  EXPECT_EQ(p.control->calls, 1);
  EXPECT_FALSE(p.timer->counting);
  EXPECT_EQ(p.count->text, "1");  // the expiry frame leaves the label alone
  // Two more seconds show that the message isn't sent again.
  app.Advance(2);
  EXPECT_EQ(p.control->calls, 1);
}

TEST_F(Widgets, NonIntegerLimitCutsThenCountsUp) {
  p.timer->StartCountDown(45.7f);
  EXPECT_EQ(p.count->text, "45");
  // Starting cuts 45.7 to 45, but a frame rounds the remaining 45.69 or so up to 46.
  app.Frames(1);
  EXPECT_EQ(p.count->text, "46");
}

TEST_F(Widgets, PenaltyEndsAShortRoundAndShortensALongOne) {
  p.timer->StartCountDown(5);
  app.Advance(4.2);  // 0.8 s left
  // The penalty exceeds the 0.8 seconds left, so the message arrives within the call, without
  // another frame.
  p.timer->penaltyTime(1);
  EXPECT_EQ(p.control->calls, 1);
  EXPECT_FALSE(p.timer->counting);

  p.timer->StartCountDown(5);
  p.timer->penaltyTime(1);
  EXPECT_EQ(p.control->calls, 1);
  EXPECT_NEAR(p.timer->endTime - Now(), 4.0, 1e-6);
  app.Frames(1);
  EXPECT_EQ(p.count->text, "4");
  // An idle timer still answers a penalty that uses up its time.
  p.timer->counting = false;
  // About 4 seconds remain and the penalty takes 10, so the count rises to 2 although counting is
  // off.
  p.timer->penaltyTime(10);
  EXPECT_EQ(p.control->calls, 2);
}

TEST_F(Widgets, PauseHoldsBarAndLabelAndResumeMovesTheEnd) {
  p.timer->StartCountDown(30);
  app.Advance(5);
  // endTime is a point on the engine's clock, not a duration, so ten paused seconds must push it
  // back by ten.
  const double end = p.timer->endTime;
  p.timer->onPause();
  const std::string label = p.count->text;
  const float width = p.bar->size().x;
  app.Advance(10);
  EXPECT_EQ(p.count->text, label);
  EXPECT_FLOAT_EQ(p.bar->size().x, width);
  EXPECT_EQ(p.control->calls, 0);
  p.timer->onResume();
  EXPECT_NEAR(p.timer->endTime, end + 10, 1e-6);
  EXPECT_TRUE(p.timer->counting);
  // 25 seconds remained at the pause: 24.9 stops just short of the end, and 0.2 more passes it.
  app.Advance(24.9);
  EXPECT_EQ(p.control->calls, 0);
  app.Advance(0.2);
  EXPECT_EQ(p.control->calls, 1);
}

TEST_F(Widgets, TimeLeftRunsHoldsWhilePausedAndIsZeroOnceOver) {
  EXPECT_EQ(p.timer->TimeLeft(), 0);  // never started
  p.timer->StartCountDown(10);
  app.Advance(4);
  EXPECT_NEAR(p.timer->TimeLeft(), 6, 0.02);
  p.timer->onPause();
  app.Advance(3);
  EXPECT_NEAR(p.timer->TimeLeft(), 6, 0.02);
  p.timer->onResume();
  app.Advance(6.1);
  ASSERT_EQ(p.control->calls, 1);
  EXPECT_EQ(p.timer->TimeLeft(), 0);
  // A game that stops the countdown itself.
  p.timer->StartCountDown(10);
  app.Advance(1);
  // About 9 seconds remain here, yet TimeLeft gives 0. Clearing the flag differs from onPause,
  // which keeps the time left.
  p.timer->counting = false;
  EXPECT_EQ(p.timer->TimeLeft(), 0);
}

TEST_F(Widgets, StreakTableForBaseOneAndTen) {
  // Points of the n-th right answer in a row.
  const int base1[] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 5, 5};
  const int base10[] = {10, 10, 15, 15, 20, 20, 20, 30, 30, 45, 45, 45, 65, 65};
  // The base 10 row is not ten times the base 1 row: the fifth answer in a row gives 20 against 1.
  // Both rows are needed to pin the rounding.
  for (int b : {1, 10}) {
    // Clears score and streak, so the second base starts again from the first column and before
    // can start at 0.
    p.combo->resetStats();
    p.combo->pointBase = b;
    int before = 0;
    for (int n = 1; n <= 14; ++n) {
      p.combo->onAnswer(true);
      EXPECT_EQ(p.combo->theScore - before, b == 1 ? base1[n - 1] : base10[n - 1]) << "base " << b << " streak " << n;
      before = p.combo->theScore;
      EXPECT_EQ(p.comboLabel->text, n < 3 ? std::string() : "combo " + std::to_string(n));
      if (b == 1 && n == 12) {
        // Seven answers of 1, two of 2 and three of 3 make 20.
        EXPECT_EQ(p.combo->theScore, 20);
      }
    }
  }
}

TEST_F(Widgets, WrongAnswerBreaksTheStreakButKeepsTheScore) {
  EXPECT_EQ(p.score->text, "score: 0");  // reset when the scene started
  EXPECT_EQ(p.comboLabel->text, "");
  p.combo->pointBase = 10;
  for (int i = 0; i < 4; ++i) p.combo->onAnswer(true);
  // 10 + 10 + 15 + 15, the first four steps of the base 10 row.
  EXPECT_EQ(p.combo->theScore, 50);
  EXPECT_EQ(p.comboLabel->text, "combo 4");
  p.combo->onAnswer(false);
  EXPECT_EQ(p.combo->theScore, 50);
  EXPECT_EQ(p.combo->correctInARow, 0);
  EXPECT_EQ(p.comboLabel->text, "");
  EXPECT_EQ(p.score->text, "score: 50");
  p.combo->onAnswer(true);
  // The streak restarts, so this answer earns 10 and not the 20 a fifth in a row would.
  EXPECT_EQ(p.combo->theScore, 60);
  p.combo->resetStats();
  EXPECT_EQ(p.combo->pointBase, 10);
  EXPECT_EQ(p.score->text, "score: 0");
}

TEST_F(Widgets, AnswerSoundsPlayOnTheCountersSource) {
  // 4800 samples at 48000 a second last 0.1 s, and no time passes before isPlaying is read.
  auto right = ve::AudioClip::FromPcm(std::vector<float>(4800, 0.1f), 1, 48000, "right");
  auto wrong = ve::AudioClip::FromPcm(std::vector<float>(4800, -0.1f), 1, 48000, "wrong");
  p.combo->andHaveSound = true;
  // Order matters: the first clip is for a right answer, the second for a wrong one.
  p.combo->sounds = {right, wrong};
  auto* src = p.combo->gameObject().GetComponent<ve::AudioSource>();
  p.combo->onAnswer(true);
  EXPECT_EQ(src->clip(), right);
  EXPECT_TRUE(src->isPlaying());
  p.combo->onAnswer(false);
  EXPECT_EQ(src->clip(), wrong);
}

TEST_F(Widgets, CountUpReadsMinutesAndSeconds) {
  p.up->StartToCount(Now());
  app.Advance(65.01);  // frames of 1/120 s sum to a hair under 65
  EXPECT_EQ(p.clock->text, "1 : 05");
  EXPECT_NEAR(p.up->getTimeSpent(), 65, 0.02);
  // 65.01 + 535 passes 600 seconds by a hair. Seconds are padded to two digits, minutes are not.
  app.Advance(535);
  EXPECT_EQ(p.clock->text, "10 : 00");
}

}  // namespace
