#include "engine/audio/song_clock.h"

#include <algorithm>
#include <cmath>

namespace ve {

namespace {
// Device clocks this far off nominal are followed as they are; further off,
// the rate is held at this limit, so the error grows with the excess instead
// of jumping. Beyond kBrokenDrift a reading is broken, not drift.
constexpr double kMaxDrift = 0.15;
constexpr double kBrokenDrift = 0.3;
// Readings farther than this from where the last one predicts start a new run.
constexpr double kBreakSec = 0.005;
constexpr double kWindowSec = 3.0;
}  // namespace

void SongClock::Start(double song_time, double host_now) {
  t_ = song_time;
  h_ = host_now;
  speed_ = 1;
  paused_ = false;
  hold_until_moving_ = false;
  have_anchor_ = false;
  audio_now_ = NAN;
}

void SongClock::Resume(double host_now) {
  if (!paused_) return;
  paused_ = false;
  h_ = host_now;
  // The output still plays its buffer of silence: wait for the music.
  hold_until_moving_ = true;
}

void SongClock::Update(double host_now, const std::optional<Audio::HeardTime>& heard) {
  const double dt = std::max(0.0, host_now - h_);
  h_ = std::max(h_, host_now);
  audio_now_ = NAN;
  // Paused, the clock still follows the output while it plays out what it
  // holds, then stands where the music stopped.
  if (paused_ && (!heard || !heard->playing)) {
    if (heard) t_ = std::max(t_, heard->sec + offset_);
    return;
  }

  if (!heard) {
    have_anchor_ = false;
    hold_until_moving_ = false;
    t_ += dt * speed_;
    return;
  }

  if (heard->playing) {
    // Rate: clip seconds over host seconds across an unbroken run of
    // readings; a seek, pause or underrun breaks the run.
    // Before the rate is known a device far off nominal drifts from the
    // guess between readings: allow for that much, as well as jitter.
    const double gap = heard->stamp - last_stamp_;
    const double expect = last_pos_ + gap * speed_;
    const double slack = kBreakSec + std::fabs(gap) * (kMaxDrift + std::fabs(speed_ - 1));
    if (!have_anchor_ || std::fabs(heard->sec - expect) > slack || heard->stamp < last_stamp_) {
      have_anchor_ = true;
      anchor_pos_ = mid_pos_ = heard->sec;
      anchor_stamp_ = mid_stamp_ = heard->stamp;
    } else {
      // A window of three to six seconds: long enough to average the
      // stamps' jitter, short enough to follow a device clock that wanders.
      if (heard->stamp - mid_stamp_ > kWindowSec) {
        anchor_pos_ = mid_pos_;
        anchor_stamp_ = mid_stamp_;
        mid_pos_ = heard->sec;
        mid_stamp_ = heard->stamp;
      }
      if (heard->stamp - anchor_stamp_ > 0.2) {
        const double r = (heard->sec - anchor_pos_) / (heard->stamp - anchor_stamp_);
        if (std::fabs(r - 1) < kBrokenDrift) speed_ = std::clamp(r, 1 - kMaxDrift, 1 + kMaxDrift);
      }
    }
    last_pos_ = heard->sec;
    last_stamp_ = heard->stamp;
  } else {
    have_anchor_ = false;
  }

  // Past what it had mixed the output has nothing to play: a stalled
  // callback holds the music, and the clock with it.
  // A reading taken after the frame's time (the frame was held up between
  // its start and this update) counts back to the frame's moment.
  const double since = host_now - heard->stamp;
  // What is buffered lasts longer on a slow device: its seconds are the
  // output's, played at the device's own rate.
  const double device_rate = heard->rate > 0 && speed_ > 0 ? speed_ / heard->rate : 1;
  const double buffered_host = heard->buffered / std::max(device_rate, 0.5);
  const double ahead = std::min(since, buffered_host);
  // The output has played all it had of the music: the clock goes no further.
  const bool ran_out = heard->playing && since >= buffered_host;
  const double target = (heard->playing ? heard->sec + ahead * speed_ : heard->sec) + offset_;
  audio_now_ = target;

  if (!heard->playing) {
    // Paused or not yet at the output: stay put (never back).
    t_ = std::max(t_, target);
    return;
  }
  if (hold_until_moving_) {
    hold_until_moving_ = false;
    t_ = std::max(t_, target);
    return;
  }
  const double predicted = t_ + dt * speed_;
  const double err = target - predicted;
  double next;
  if (err > kSnapSec) next = target;
  else if (err < -kSnapSec) next = t_;  // ahead of the music: wait for it
  else next = predicted + err * (1 - std::exp(-dt / kEaseSec));
  if (ran_out) next = std::min(next, target);
  t_ = std::max(t_, next);
}

}  // namespace ve
