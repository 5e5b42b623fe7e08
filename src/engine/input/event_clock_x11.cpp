// Input event times from the X server (the desktop with X11).
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/input/event_clock.h"
#include "engine/time/time.h"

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

namespace ve {
namespace {

// A platform stamp further than this from the pump is not this event's.
constexpr double kMaxAgeSec = 2.0;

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

}  // namespace

std::unique_ptr<EventClock> MakeEventClock(SDL_Window* window) {
  if (!window) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return nullptr;
  return std::make_unique<X11EventClock>(info.info.x11.display, DisplayString(info.info.x11.display));
}

}  // namespace ve
