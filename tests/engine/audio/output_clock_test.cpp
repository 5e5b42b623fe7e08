// What the output plays and the song clock that follows it: the heard
// position on a simulated sound card (buffer, a clock of its own, stalls)
// against where a click really leaves it, and the clock's smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/song_clock.h"
#include "engine/core/engine.h"

using namespace ve;

namespace {

constexpr double kFrame = 1.0 / 120;

struct OutputClock : ::testing::Test {
  Engine e;
  Audio audio;
  AudioSource* src = nullptr;

  void SetUp() override {
    e.log().SetQuiet(true);
    audio.Attach(e);
    src = &e.CreateObject("Speaker").AddComponent<AudioSource>();
  }
  // Silence with one full-scale click at `at` seconds.
  static std::shared_ptr<AudioClip> Click(double seconds, double at, int rate = 44100) {
    std::vector<float> pcm(static_cast<size_t>(seconds * rate), 0.0f);
    pcm[static_cast<size_t>(std::lround(at * rate))] = 1.0f;
    return AudioClip::FromPcm(std::move(pcm), 1, rate, "click");
  }
};

// For each device, every reading of the heard position predicts the host
// time at which the click leaves the output, to a small fraction of a
// millisecond, whatever frame it is read in. The truth comes from the mixed
// samples themselves and the device's own record of when it played them.
TEST_F(OutputClock, HeardPositionMeetsTheClickAtTheOutput) {
  struct Case {
    const char* name;
    Audio::SimulatedOutput out;
    double stall_at;  // host seconds after the start; < 0: none
    double frame_sec;
  };
  const Case cases[] = {
      {"ideal", {1.0, 0, 512}, -1, kFrame},
      {"buffered", {1.0, 2048, 512}, -1, kFrame},
      {"fast_at_30fps", {1.005, 1536, 512}, -1, 1.0 / 30},
      {"slow_with_stall", {0.995, 1024, 256}, 0.5, kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio.SetSimulatedOutput(c.out);
    e.Frame(c.frame_sec);
    audio.SetCapture(true);
    const int64_t mixed0 = audio.mixedFrames();
    src->SetClip(Click(2.0, 1.25));
    src->Play();
    const double t0 = e.time().hostTime();
    double stall_end = -1;
    std::vector<std::pair<double, double>> predictions;  // (reading host time, predicted click time)
    while (e.time().hostTime() < t0 + 1.9) {
      if (stall_end < 0 && c.stall_at >= 0 && e.time().hostTime() >= t0 + c.stall_at) {
        audio.StallOutput(0.3);
        stall_end = e.time().hostTime() + 0.3;
      }
      e.Frame(c.frame_sec);
      const auto h = src->Heard();
      if (!h || !h->playing) continue;
      EXPECT_NEAR(h->rate, 44100.0 / 44100.0, 1e-9);
      predictions.push_back({e.time().hostTime(), h->stamp + (1.25 - h->sec) / (h->rate * c.out.rate)});
    }
    const std::vector<float> cap = audio.TakeCapture();
    audio.SetCapture(false);
    src->Stop();
    int64_t click = -1;
    for (size_t i = 0; i + 1 < cap.size(); i += 2)
      if (cap[i] > 0.5f) click = mixed0 + static_cast<int64_t>(i / 2);
    ASSERT_GE(click, 0) << "the click was mixed";
    double leave;
    if (c.out.bufferFrames > 0) {
      const auto l = audio.SimulatedLeaveTime(click);
      ASSERT_TRUE(l.has_value());
      leave = *l;
    } else {
      leave = predictions.back().second;  // ideal: checked for agreement below
    }
    ASSERT_GT(predictions.size(), 20u);
    double worst = 0;
    for (auto [at, p] : predictions)
      if (stall_end < 0 || at > stall_end + 0.05) worst = std::max(worst, std::fabs(p - leave));
    EXPECT_LT(worst, 0.0002) << "click heard at " << leave - t0 << " s";
    if (c.stall_at >= 0) {
      EXPECT_GT(leave - t0, 1.25 / c.out.rate + 0.29) << "the stall delays what follows it";
    }
  }
}

// Synthetic readings of an output that runs 0.5 % fast or slow, reported
// once per 512-frame callback with a little timing jitter: the clock never
// steps back, settles within a millisecond of the output, and a tap stamped
// inside a frame reads the song time of its own moment.
TEST(SongClockTest, FollowsADriftingJitteryOutputSmoothly) {
  for (double rate : {1.005, 0.995}) {
    SCOPED_TRACE(rate);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.0015, 0.0015);
    SongClock clock;
    clock.Start(-0.5, 0);
    double h = 0, last = -1e9, worst_late = 0, worst_step = 0;
    double cb = 0;  // next callback host time
    std::optional<Audio::HeardTime> heard;
    for (int f = 1; f < 120 * 20; ++f) {
      h = f * kFrame;
      while (cb <= h) {
        // The output's song position at callback time cb (the song started at host 0.5).
        heard = Audio::HeardTime{(cb - 0.5) * rate, cb + jitter(rng), 1.0, true, 512.0 / 48000};
        cb += 512.0 / 48000 / rate;
      }
      clock.Update(h, h < 0.5 ? std::nullopt : heard);
      const double t = clock.now();
      EXPECT_GE(t, last) << "frame " << f;
      if (f > 1) worst_step = std::max(worst_step, std::fabs((t - last) - kFrame * rate));
      last = t;
      if (h > 3) worst_late = std::max(worst_late, std::fabs(t - (h - 0.5) * rate));
    }
    EXPECT_LT(worst_late, 0.001) << "within a millisecond of the output after settling";
    EXPECT_LT(worst_step, 0.0005) << "frame steps stay even";
    EXPECT_NEAR(clock.speed(), rate, 0.0005);
    // A tap 3 ms before the frame.
    EXPECT_NEAR(clock.At(h - 0.003), (h - 0.003 - 0.5) * rate, 0.001);
  }
}

// Devices far off nominal, with large device buffers too (their seconds
// last longer on a slow device): followed without a step up to 10 % and a
// little more; beyond the limit the error grows smoothly, never a jump.
TEST(SongClockTest, FollowsDevicesTenPercentOffAndDegradesSmoothlyBeyond) {
  struct Case {
    double rate;
    int block;
    double max_late_ms;
  };
  const Case cases[] = {{1.10, 512, 1}, {0.90, 512, 1}, {1.08, 4096, 1}, {0.92, 4096, 1}, {1.12, 512, 1.5},
                        {1.22, 512, 12}, {0.78, 512, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", block " << c.block);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
    SongClock clock;
    clock.Start(-0.5, 0);
    double last = -1e9, worst_late = 0, worst_step = 0, cb = 0;
    std::optional<Audio::HeardTime> heard;
    for (int f = 1; f < 120 * 30; ++f) {
      const double h = f * kFrame;
      while (cb <= h) {
        heard = Audio::HeardTime{(cb - 0.5) * c.rate, cb + jitter(rng), 1.0, true,
                                 static_cast<double>(c.block) / 48000 + 0.005};
        cb += static_cast<double>(c.block) / 48000 / c.rate;
      }
      clock.Update(h, h < 0.5 ? std::nullopt : heard);
      const double t = clock.now();
      ASSERT_GE(t, last) << "frame " << f;
      if (h > 8) {
        worst_step = std::max(worst_step, std::fabs((t - last) - kFrame * c.rate));
        worst_late = std::max(worst_late, std::fabs(t - (h - 0.5) * c.rate));
      }
      last = t;
    }
    EXPECT_LT(worst_late * 1000, c.max_late_ms);
    EXPECT_LT(worst_step * 1000, 1.0) << "no step";
  }
}

// A frame held up between its start and its update reads the output as it
// was later: the clock counts that reading back to the frame's moment
// instead of running ahead of the music.
TEST(SongClockTest, AReadingNewerThanTheFrameCountsBackToIt) {
  SongClock clock;
  clock.Start(0, 0);
  for (int f = 1; f <= 600; ++f) {
    const double h = f * kFrame;
    clock.Update(h, Audio::HeardTime{h, h, 1.0, true, 0.02});
  }
  const double h = 601 * kFrame;
  // Read 15 ms after the frame began.
  clock.Update(h, Audio::HeardTime{h + 0.015, h + 0.015, 1.0, true, 0.02});
  EXPECT_NEAR(clock.now(), h, 0.0005);
}

// Outputs that jump: a seek forward snaps the clock forward; an output that
// falls behind (a stall) holds the clock until the music catches up; pause
// holds it; resume waits until the output moves.
TEST(SongClockTest, SnapsForwardHoldsOnStallsAndPauses) {
  SongClock clock;
  clock.Start(10, 0);
  // Readings of a device with 10 ms in its buffer.
  auto at = [](double sec, double stamp, bool playing = true) {
    return std::optional<Audio::HeardTime>(Audio::HeardTime{sec, stamp, 1.0, playing, 0.01});
  };
  clock.Update(0.1, at(10.1, 0.1));
  EXPECT_NEAR(clock.now(), 10.1, 1e-9);
  clock.Update(0.2, at(10.7, 0.2));  // 0.5 s ahead: no easing across that
  EXPECT_NEAR(clock.now(), 10.7, 1e-9);
  // The output stalls for 0.3 s: its position stands still.
  // No callback for 0.3 s: the last reading is all there is.
  double last = clock.now();
  for (int f = 21; f < 50; ++f) {
    clock.Update(f * 0.01, at(10.7, 0.2));
    EXPECT_GE(clock.now(), last);
    last = clock.now();
  }
  EXPECT_LT(clock.now(), 10.7 + 0.01 + SongClock::kSnapSec + 0.011) << "waits for the music";
  // Moving again: the clock is back on it within a few frames, without a step back.
  for (int f = 50; f < 100; ++f) {
    const double h = f * 0.01;
    clock.Update(h, at(10.7 + (h - 0.5), h));
    EXPECT_GE(clock.now(), last);
    last = clock.now();
  }
  EXPECT_NEAR(clock.now(), 10.7 + 0.49, 0.002);

  clock.Pause();
  clock.Update(1.0, at(10.7 + 0.5, 1.0));  // the output plays out its buffer
  EXPECT_NEAR(clock.now(), 11.2, 0.002);
  last = clock.now();
  clock.Update(2.0, at(11.2, 1.5, false));
  EXPECT_EQ(clock.now(), last);
  EXPECT_EQ(clock.At(2.5), last);
  clock.Resume(3.0);
  clock.Update(3.01, at(11.2, 3.0, false));  // the output still drains silence
  EXPECT_EQ(clock.now(), last);
  clock.Update(3.02, at(11.2, 3.02));
  clock.Update(3.03, at(11.21, 3.03));
  EXPECT_NEAR(clock.now(), 11.21, 0.002);
  // Offsets move the song time against the output.
  clock.SetOffset(-0.04);
  for (int f = 304; f < 400; ++f) clock.Update(f * 0.01, at(11.21 + (f * 0.01 - 3.03), f * 0.01));
  EXPECT_NEAR(clock.now(), 11.21 + (3.99 - 3.03) - 0.04, 0.002);
}

}  // namespace
