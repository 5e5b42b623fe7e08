#include "engine/input/event_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/time/time.h"

#if defined(VE_HAVE_X11) && !defined(__EMSCRIPTEN__)
#ifndef SDL_VIDEO_DRIVER_X11
#define SDL_VIDEO_DRIVER_X11 1
#endif
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#if __has_include(<X11/extensions/XInput2.h>)
#include <X11/extensions/XInput2.h>
#define VE_HAVE_XI2 1
#endif
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace ve {

// ---------------------------------------------------------- MsClockMap

int64_t MsClockMap::Unwrap(uint32_t ms) const {
  if (count_ == 0 && last_ms_ == 0) return ms;
  const int32_t diff = static_cast<int32_t>(ms - static_cast<uint32_t>(last_ms_));
  return last_ms_ + diff;
}

void MsClockMap::AddProbe(double host_before, uint32_t server_ms, double host_after) {
  if (!(host_after >= host_before)) return;
  const int64_t x = Unwrap(server_ms);
  last_ms_ = std::max(last_ms_, x);
  Probe& p = probes_[next_];
  p.lo = host_before - static_cast<double>(x + 1) / 1000.0;
  p.hi = host_after - static_cast<double>(x) / 1000.0;
  p.at = host_after;
  next_ = (next_ + 1) % kProbes;
  count_ = std::min(count_ + 1, kProbes);
  Solve();
}

void MsClockMap::Solve() {
  // Newest first: widen the set while the brackets still overlap.
  const int newest = (next_ + kProbes - 1) % kProbes;
  const double now = probes_[newest].at;
  double lo = probes_[newest].lo, hi = probes_[newest].hi;
  for (int k = 1; k < count_; ++k) {
    const Probe& p = probes_[(newest - k + kProbes) % kProbes];
    if (now - p.at > kKeepSec) break;
    const double nlo = std::max(lo, p.lo), nhi = std::min(hi, p.hi);
    if (nlo > nhi) break;  // older than a drift or step of either clock
    lo = nlo;
    hi = nhi;
  }
  lo_ = lo;
  hi_ = hi;
  off_ = (lo + hi) / 2;
}

double MsClockMap::ToHost(uint32_t server_ms) const {
  return (static_cast<double>(Unwrap(server_ms)) + 0.5) / 1000.0 + off_;
}

namespace {

// A platform stamp further than this from the pump is not this event's.
constexpr double kMaxAgeSec = 2.0;

#if defined(VE_HAVE_X11) && !defined(__EMSCRIPTEN__)

bool IsInputEvent(uint32_t type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      return true;
    default:
      return false;
  }
}

bool IsFinger(uint32_t type) { return type == SDL_FINGERDOWN || type == SDL_FINGERUP || type == SDL_FINGERMOTION; }

// SDL sends each X event to the window-manager hook as it dispatches it:
// a core event (keys, buttons, motion) just before the SDL event it makes,
// an XInput2 event (touches) just after. An event watch sees both as they
// are queued and pairs them; the poll loop then takes the pairs in order.
class X11EventClock final : public EventClock {
 public:
  X11EventClock(Display* dpy, const char* display_name) : server_(display_name ? display_name : "") {
    int event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &event, &error)) xi_opcode_ = -1;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(&X11EventClock::Watch, this);
    probe_ = std::thread([this] { ProbeLoop(); });
  }
  ~X11EventClock() override {
    SDL_DelEventWatch(&X11EventClock::Watch, this);
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (probe_.joinable()) probe_.join();
  }

  std::optional<double> TimeOf(const SDL_Event& ev, double host_now) override {
    if (!IsInputEvent(ev.type)) return std::nullopt;
    // Pairs made by the watch, in queue order; an event the watch never
    // saw (pushed from elsewhere) finds none of its type at the front.
    while (head_ != tail_) {
      Pair& p = ring_[head_ % kRing];
      if (p.type != ev.type) {
        ++head_;  // lost step: drop and look further
        continue;
      }
      ++head_;
      if (!p.has_time) return std::nullopt;
      std::lock_guard<std::mutex> lock(mu_);
      if (!map_.ready()) return std::nullopt;
      const double t = map_.ToHost(p.server_ms);
      // The event cannot have happened after it was read, nor long before.
      if (t > host_now + 0.001 || t < host_now - kMaxAgeSec) return std::nullopt;
      return std::min(t, host_now);
    }
    return std::nullopt;
  }

  bool ready() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return map_.ready();
  }
  const char* source() const override { return "X server time"; }

 private:
  struct Pair {
    uint32_t type = 0;
    bool has_time = false;
    uint32_t server_ms = 0;
  };
  static constexpr uint32_t kRing = 1024;

  static int SDLCALL Watch(void* self, SDL_Event* ev) {
    static_cast<X11EventClock*>(self)->See(*ev);
    return 0;
  }

  void See(const SDL_Event& ev) {
    if (ev.type == SDL_SYSWMEVENT) {
      const SDL_SysWMmsg* m = ev.syswm.msg;
      if (!m || m->subsystem != SDL_SYSWM_X11) return;
      const XEvent& xe = m->msg.x11.event;
      switch (xe.type) {
        case KeyPress:
        case KeyRelease:
          core_ms_ = xe.xkey.time;
          core_fresh_ = true;
          break;
        case ButtonPress:
        case ButtonRelease:
          core_ms_ = xe.xbutton.time;
          core_fresh_ = true;
          break;
        case MotionNotify:
          core_ms_ = xe.xmotion.time;
          core_fresh_ = true;
          break;
#ifdef VE_HAVE_XI2
        case GenericEvent: {
          const XGenericEventCookie& c = xe.xcookie;
          if (c.extension != xi_opcode_ || !c.data) break;
          if (c.evtype != XI_TouchBegin && c.evtype != XI_TouchUpdate && c.evtype != XI_TouchEnd) break;
          const auto* de = static_cast<const XIDeviceEvent*>(c.data);
          // The finger events this touch made were queued just before.
          for (uint32_t i = finger_from_; i != tail_; ++i) {
            Pair& p = ring_[i % kRing];
            if (IsFinger(p.type) && !p.has_time) {
              p.has_time = true;
              p.server_ms = static_cast<uint32_t>(de->time);
            }
          }
          finger_from_ = tail_;
          break;
        }
#endif
        default:
          break;
      }
      return;
    }
    if (!IsInputEvent(ev.type)) return;
    if (tail_ - head_ >= kRing) ++head_;  // nobody polls: forget the oldest
    Pair& p = ring_[tail_ % kRing];
    p.type = ev.type;
    p.has_time = false;
    if (!IsFinger(ev.type) && core_fresh_) {
      p.has_time = true;
      p.server_ms = core_ms_;
      // SDL's mouse copy of a touch follows the finger event; a key or
      // button takes the X event just before it once.
      if (ev.type != SDL_MOUSEMOTION) core_fresh_ = false;
    }
    if (!IsFinger(ev.type)) finger_from_ = tail_ + 1;
    ++tail_;
  }

  // Asks the server for its time: a zero-length append to a property of a
  // window of our own comes back as a PropertyNotify stamped by the server.
  void ProbeLoop() {
    Display* d = XOpenDisplay(server_.empty() ? nullptr : server_.c_str());
    if (!d) return;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom atom = XInternAtom(d, "VE_CLOCK_PROBE", False);
    XSync(d, False);
    int done = 0;
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      lock.unlock();
      // A burst of close probes keeps the best of each second.
      for (int k = 0; k < 4; ++k) {
        const double t0 = HostSeconds();
        XChangeProperty(d, w, atom, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent ev;
        XWindowEvent(d, w, PropertyChangeMask, &ev);
        const double t1 = HostSeconds();
        std::lock_guard<std::mutex> g(mu_);
        map_.AddProbe(t0, static_cast<uint32_t>(ev.xproperty.time), t1);
      }
      ++done;
      lock.lock();
      // Quick at first, so the first taps already have a good mapping.
      cv_.wait_for(lock, std::chrono::milliseconds(done < 20 ? 20 : 500), [this] { return stop_; });
    }
    lock.unlock();
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::string server_;
  int xi_opcode_ = -1;
  std::thread probe_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  MsClockMap map_;
  // Main thread only (the watch runs in the pump).
  std::array<Pair, kRing> ring_{};
  uint32_t head_ = 0, tail_ = 0, finger_from_ = 0;
  uint32_t core_ms_ = 0;
  bool core_fresh_ = false;
};

#endif  // X11

#ifdef __EMSCRIPTEN__
// The page keeps the timeStamp of each key, mouse and touch event as it
// passes the window (before SDL's own handlers queue it), a queue per kind;
// the poll loop takes them in order. Stamps are in performance.now's
// milliseconds, the clock HostSeconds reads in the browser.
EM_JS(void, ve_event_clock_install, (), {
  if (Module.veEventStamps) return;
  var q = Module.veEventStamps = {kd: [], ku: [], md: [], mu: [], td: [], tu: []};
  function keep(k, t) {
    var a = q[k];
    a.push(t);
    if (a.length > 64) a.shift();
  }
  var opt = {capture: true, passive: true};
  window.addEventListener('keydown', function(e) { keep('kd', e.timeStamp); }, opt);
  window.addEventListener('keyup', function(e) { keep('ku', e.timeStamp); }, opt);
  window.addEventListener('mousedown', function(e) { keep('md', e.timeStamp); }, opt);
  window.addEventListener('mouseup', function(e) { keep('mu', e.timeStamp); }, opt);
  window.addEventListener('touchstart', function(e) {
    for (var i = 0; i < e.changedTouches.length; i++) keep('td', e.timeStamp);
  }, opt);
  window.addEventListener('touchend', function(e) {
    for (var i = 0; i < e.changedTouches.length; i++) keep('tu', e.timeStamp);
  }, opt);
});
// Age in ms of the oldest stamp of kind `k` (taken from the queue), -1: none.
// Stamps older than `max_age_ms` belong to events SDL did not queue: dropped.
EM_JS(double, ve_event_clock_take, (int k, double max_age_ms), {
  var q = Module.veEventStamps;
  if (!q) return -1;
  var a = q[['kd', 'ku', 'md', 'mu', 'td', 'tu'][k]];
  var now = performance.now();
  while (a && a.length && now - a[0] > max_age_ms) a.shift();
  if (!a || !a.length) return -1;
  return Math.max(0, now - a.shift());
});

class WebEventClock final : public EventClock {
 public:
  WebEventClock() { ve_event_clock_install(); }
  std::optional<double> TimeOf(const SDL_Event& ev, double host_now) override {
    int k = -1;
    switch (ev.type) {
      case SDL_KEYDOWN: k = 0; break;
      case SDL_KEYUP: k = 1; break;
      case SDL_MOUSEBUTTONDOWN: if (ev.button.which != SDL_TOUCH_MOUSEID) k = 2; break;
      case SDL_MOUSEBUTTONUP: if (ev.button.which != SDL_TOUCH_MOUSEID) k = 3; break;
      case SDL_FINGERDOWN: k = 4; break;
      case SDL_FINGERUP: k = 5; break;
      default: break;
    }
    if (k < 0) return std::nullopt;
    // A poll takes what came since the one before (a stalled frame included).
    if (host_now - poll_ > 0.001) {
      prev_poll_ = poll_;
      poll_ = host_now;
    }
    const double max_age = std::min(kMaxAgeSec, prev_poll_ > 0 ? host_now - prev_poll_ + 0.05 : kMaxAgeSec);
    const double age_ms = ve_event_clock_take(k, max_age * 1000);
    if (age_ms < 0) return std::nullopt;
    return std::min(host_now, HostSeconds() - age_ms / 1000.0);
  }
  bool ready() const override { return true; }
  const char* source() const override { return "DOM timeStamp"; }

 private:
  double poll_ = 0, prev_poll_ = 0;
};
#endif

}  // namespace

std::unique_ptr<EventClock> MakeEventClock(SDL_Window* window) {
#if defined(VE_HAVE_X11) && !defined(__EMSCRIPTEN__)
  if (!window) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return nullptr;
  return std::make_unique<X11EventClock>(info.info.x11.display, DisplayString(info.info.x11.display));
#elif defined(__EMSCRIPTEN__)
  (void)window;
  return std::make_unique<WebEventClock>();
#else
  (void)window;
  return nullptr;
#endif
}

}  // namespace ve
