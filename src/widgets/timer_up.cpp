/*
 * Shows the time since a given start as minutes and seconds, rewriting the label only when the
 * whole second changes.
 */
#include "widgets/timer_up.h"

#include <cmath>
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/ui/graphics.h"

namespace vellora {

void TimerUp::StartToCount(double st) {
  startTime = st;
  counting = true;
  // No count from zero up matches -1, so a restart redraws even within the same second.
  shown_ = -1;
}

double TimerUp::getTimeSpent() const { return engine().time().time() - startTime; }

void TimerUp::Update() {
  if (!counting || !display) return;
  const double e = getTimeSpent();
  const int whole = static_cast<int>(std::floor(e));
  if (whole == shown_) return;  // the label only changes once a second
  shown_ = whole;
  // 125.7 seconds gives 2 minutes and a remainder of 5.7, shown as "2 : 05".
  const int minutes = static_cast<int>(std::floor(e / 60));
  const int seconds = static_cast<int>(std::floor(std::fmod(e, 60.0)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d : %02d", minutes, seconds);
  display->SetText(buf);
}

}  // namespace vellora
