// Song time for a game that moves with its music: follows what the audio
// output plays (AudioSource::Heard), smoothed so it never steps back and
// never jitters, plus the player's offset. Between readings, and before the
// music starts, it runs on the host clock at the rate the output runs.
//
//   clock.Start(-3, host);                 // three seconds of lead-in
//   each frame: clock.Update(host, src.Heard());
//   orbs at clock.now(); a tap at clock.At(event_host_time)
//
// Pause holds it where the output stops (it still plays out its buffer);
// resume waits until the output moves again.
#pragma once
#include <optional>

#include "engine/audio/audio.h"

namespace ve {

class SongClock {
 public:
  // Farther apart than this, the clock jumps forward to the output (or,
  // when ahead, holds until the output reaches it) instead of easing.
  static constexpr double kSnapSec = 0.03;
  // Time constant of the easing toward the output.
  static constexpr double kEaseSec = 0.08;

  void Start(double song_time, double host_now);
  void SetOffset(double sec) { offset_ = sec; }
  double offset() const { return offset_; }
  void Pause() { paused_ = true; }
  void Resume(double host_now);
  bool paused() const { return paused_; }

  // Once a frame, with the host time of the frame and what the output plays
  // (nullopt: no music yet, or any more).
  void Update(double host_now, const std::optional<Audio::HeardTime>& heard);

  // Song time at the frame's host time.
  double now() const { return t_; }
  double host() const { return h_; }
  // Song time at a host time near the frame (an input event's time).
  double At(double host_time) const { return paused_ ? t_ : t_ + (host_time - h_) * speed_; }
  // Song seconds per host second, as measured from the output.
  double speed() const { return speed_; }
  // The output's own position (offset included) at the last update; NAN
  // without a reading.
  double audioNow() const { return audio_now_; }

 private:
  double t_ = 0;
  double h_ = 0;
  double offset_ = 0;
  double speed_ = 1;
  bool paused_ = false;
  bool hold_until_moving_ = false;
  double audio_now_ = 0;
  // Rate measurement over an unbroken run of readings: two anchors a
  // window apart, and the last reading.
  bool have_anchor_ = false;
  double anchor_pos_ = 0, anchor_stamp_ = 0;
  double mid_pos_ = 0, mid_stamp_ = 0;
  double last_pos_ = 0, last_stamp_ = 0;
};

}  // namespace ve
