#include "widgets/timer_control.h"

#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace vellora {

double TimerControl::Now() const { return engine().time().time(); }

void TimerControl::CaptureFullScale() {
  if (theScale && fullScale <= 0) fullScale = theScale->size().x;
}

void TimerControl::Awake() { CaptureFullScale(); }

void TimerControl::SetLabel(int v) {
  if (!txtCount || v == shown_) return;
  shown_ = v;
  txtCount->SetText(std::to_string(v));
}

void TimerControl::StartCountDown(float limit) {
  CaptureFullScale();
  totalTime = limit;
  endTime = Now() + totalTime;
  if (theScale) theScale->SetSize(fullScale, theScale->size().y);
  shown_ = -1;
  SetLabel(static_cast<int>(limit));
  paused_ = false;
  counting = true;
}

void TimerControl::Refresh() {
  const double left = endTime - Now();
  if (theScale && totalTime > 0) {
    const float w = static_cast<float>(left * fullScale / totalTime);
    theScale->SetSize(w < 0 ? 0 : w, theScale->size().y);
  }
  // Whole seconds left, counted up: cut toward zero plus one, except that a
  // whole number shows as itself, so a round started in this frame's input
  // reads 30 rather than flashing 31 before its first update.
  SetLabel(static_cast<int>(std::ceil(left)));
}

void TimerControl::TimeUp() {
  counting = false;
  paused_ = false;
  if (theControl) theControl->SendMessage("onTimeUp");
}

void TimerControl::Update() {
  if (!counting) return;
  // At expiry the bar and label keep their last values (the label shows 1).
  if (endTime <= Now()) {
    TimeUp();
    return;
  }
  Refresh();
}

void TimerControl::onPause() {
  counting = false;
  paused_ = true;
  pauseTime = Now();
}

void TimerControl::onResume() {
  endTime += Now() - pauseTime;
  Refresh();
  paused_ = false;
  counting = true;
}

void TimerControl::penaltyTime(float amout) {
  if (endTime - Now() <= amout) {
    TimeUp();
    return;
  }
  endTime -= amout;
}

double TimerControl::TimeLeft() const {
  // Held by onPause: what was left then. Stopped any other way (time up, or
  // a game clearing `counting`): nothing.
  if (!counting && !paused_) return 0;
  const double left = counting ? endTime - Now() : endTime - pauseTime;
  return left > 0 ? left : 0;
}

}  // namespace vellora
