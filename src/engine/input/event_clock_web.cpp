// Input event times from the page's DOM events (the browser).
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>

#include "engine/input/event_clock.h"
#include "engine/time/time.h"

namespace ve {
namespace {

// A platform stamp further than this from the pump is not this event's.
constexpr double kMaxAgeSec = 2.0;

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
}  // namespace

std::unique_ptr<EventClock> MakeEventClock(SDL_Window*) { return std::make_unique<WebEventClock>(); }

}  // namespace ve
