// Game clock, frame time, real time and the fixed step.
#pragma once
#include <cstdint>

namespace ve {

// Seconds on the process's monotonic clock (any thread).
double HostSeconds();

class Time {
 public:
  static constexpr float kFixedStepSec = 0.02f;
  // A gap this long (a resume from sleep, a debugger break) is dropped.
  static constexpr double kGapSec = 1.0;

  // Seconds of game time since start; advances with the time scale.
  double time() const { return time_; }
  // Scaled frame time; inside a fixed step it is the fixed step.
  float deltaTime() const { return in_fixed_ ? kFixedStepSec : dt_; }
  float unscaledDeltaTime() const { return unscaled_dt_; }
  // Unscaled seconds since start, gaps included.
  double realtime() const { return realtime_; }
  // The start of this frame on the host clock (HostSeconds() in a window;
  // the virtual clock headless). Audio output and input events are stamped
  // on the same clock, so they can be compared with the frame.
  double hostTime() const { return host_base_ + realtime_; }
  // Host time at realtime 0; the window loop sets it when it starts.
  void SetHostBase(double host_at_realtime_zero) { host_base_ = host_at_realtime_zero; }
  float fixedDeltaTime() const { return kFixedStepSec; }
  uint64_t frameCount() const { return frame_; }
  bool inFixedStep() const { return in_fixed_; }

  float timeScale() const { return scale_; }
  void SetTimeScale(float s) { scale_ = s < 0 ? 0 : s; }

  // Frames per second the window loop paces to; 0 or less means unpaced.
  int targetFrameRate() const { return target_fps_; }
  void SetTargetFrameRate(int fps) { target_fps_ = fps; }

  // Frame loop use: start a frame of real_dt seconds; returns the number of
  // fixed steps it owes.
  int BeginFrame(double real_dt_sec) {
    ++frame_;
    if (real_dt_sec < 0) real_dt_sec = 0;
    realtime_ += real_dt_sec;
    const bool gap = real_dt_sec >= kGapSec;
    // Clocks accumulate in double so long runs keep frame-exact timing.
    const double unscaled = gap ? 0.0 : real_dt_sec;
    const double scaled = unscaled * scale_;
    unscaled_dt_ = static_cast<float>(unscaled);
    dt_ = static_cast<float>(scaled);
    time_ += scaled;
    fixed_acc_ += scaled;
    int steps = 0;
    // Small epsilon so 120 frames of 1/120 s give exactly 50 steps of 0.02 s.
    while (fixed_acc_ >= kFixedStepSec - 1e-7) {
      fixed_acc_ -= kFixedStepSec;
      ++steps;
    }
    if (fixed_acc_ < 0) fixed_acc_ = 0;
    return steps;
  }
  void SetInFixedStep(bool on) { in_fixed_ = on; }

 private:
  double time_ = 0;
  double realtime_ = 0;
  double host_base_ = 0;
  double fixed_acc_ = 0;
  float dt_ = 0;
  float unscaled_dt_ = 0;
  float scale_ = 1;
  int target_fps_ = 60;
  uint64_t frame_ = 0;
  bool in_fixed_ = false;
};

}  // namespace ve
