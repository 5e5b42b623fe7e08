// When an input event happened, from the platform's own stamp, on the host
// clock (HostSeconds). SDL2 stamps an event when the main loop pumps it,
// once a frame; a rhythm game needs the moment the key went down.
//
//   X11:     the X server's event time (core key, button and motion events,
//            XInput2 touches), read through SDL's window-manager events;
//            server milliseconds are mapped onto the host clock by a probe
//            thread that asks the server for its time twice a second.
//   Browser: the DOM event's timeStamp (the same clock as performance.now).
//   Others:  none; the caller keeps SDL's pump-time stamp.
#pragma once
#include <memory>
#include <optional>

union SDL_Event;
struct SDL_Window;

namespace ve {

class EventClock {
 public:
  virtual ~EventClock() = default;
  // Called for every event polled, in the order polled (keeps the platform
  // stamps in step with SDL's queue). Host seconds the event happened at,
  // or nullopt when the platform said nothing about this one.
  virtual std::optional<double> TimeOf(const SDL_Event& ev, double host_now) = 0;
  // The platform's stamps can be read now (the X clock mapping is known).
  virtual bool ready() const = 0;
  // What gives the stamps, for the log ("X server time", "DOM timeStamp").
  virtual const char* source() const = 0;
};

// The event clock for the window's platform; nullptr where it gives none.
std::unique_ptr<EventClock> MakeEventClock(SDL_Window* window);

// Maps a 32-bit millisecond clock read on another machine or process (the
// X server's) onto host seconds. Each probe brackets a server reading
// between two host readings; the server time truncates to the millisecond,
// so probe i bounds the offset to (t0 - (x+1)/1000, t1 - x/1000]. The
// bounds of the last few seconds of probes are intersected; when they
// disagree (the clocks drifted or stepped) the newest probes win.
class MsClockMap {
 public:
  static constexpr int kProbes = 24;
  static constexpr double kKeepSec = 12;

  void AddProbe(double host_before, uint32_t server_ms, double host_after);
  bool ready() const { return count_ > 0; }
  // Host seconds of the middle of server millisecond `server_ms`.
  double ToHost(uint32_t server_ms) const;
  // Width of the offset's bracket, seconds (how well the mapping is known).
  double uncertainty() const { return hi_ - lo_; }

 private:
  struct Probe {
    double lo, hi, at;
  };
  int64_t Unwrap(uint32_t ms) const;
  void Solve();
  Probe probes_[kProbes]{};
  int count_ = 0, next_ = 0;
  int64_t last_ms_ = 0;  // newest server reading, unwrapped
  double lo_ = 0, hi_ = 0, off_ = 0;
};

}  // namespace ve
