/*
 * Turns wrapping 32-bit server milliseconds into host seconds. AddProbe unwraps a reading and
 * stores its offset bracket in a ring, Solve intersects the recent brackets, and ToHost adds the
 * midpoint of the result.
 */
#include "engine/input/event_clock.h"

#include <algorithm>
#include <cmath>


namespace ve {

// ---------------------------------------------------------- MsClockMap

int64_t MsClockMap::Unwrap(uint32_t ms) const {
  if (count_ == 0 && last_ms_ == 0) return ms;
  // The signed difference carries a reading across the 32-bit wrap: last 4294967290 and ms 4 give
  // 10, hence 4294967300. A stamp a little older than the last gives a small negative step.
  const int32_t diff = static_cast<int32_t>(ms - static_cast<uint32_t>(last_ms_));
  return last_ms_ + diff;
}

void MsClockMap::AddProbe(double host_before, uint32_t server_ms, double host_after) {
  // Written as a negation so that a NaN time is refused too.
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

}  // namespace ve
