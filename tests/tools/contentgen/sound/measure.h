// Measurements on decoded sound, shared by the generator's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "loudness.h"

namespace measure {

// Onset near `expect` (seconds) in a mono signal: the point of steepest rise
// of short-time energy of the differentiated signal (transients), searched
// within +-window.
inline double onsetNear(const std::vector<float>& mono, double rate, double expect, double window) {
  const long W = std::max(8L, std::lround(rate * 0.000726)), H = std::max(2L, W / 4);  // 0.7 ms frames
  const long lo = std::max(2 * W * 12, long((expect - window) * rate));
  const long hi = std::min(long(mono.size()) - 4 * W, long((expect + window) * rate));
  auto energy = [&](long start) {  // samples [start, start + W)
    double e = 0;
    for (long i = start; i < start + W; ++i) {
      double x = mono[size_t(i)] - mono[size_t(i - 1)];
      e += x * x;
    }
    return e;
  };
  // A floor at 3% of the loudest moment in the window keeps the faint
  // pre-echo of a transient (or noise in a quiet fade) from counting as a rise.
  std::vector<double> after, before;
  double loudest = 0;
  for (long s = lo; s < hi; s += H) {
    after.push_back(energy(s) + energy(s + W));
    double b = 0;
    for (int k = 1; k <= 8; ++k) b += energy(s - k * W);
    before.push_back(b / 4.0);  // two frames' worth, the same scale as `after`
    loudest = std::max(loudest, after.back());
  }
  const double floor = 0.03 * loudest + 1e-12;
  double best = -1e9;
  long bestAt = lo;
  for (size_t k = 0; k < after.size(); ++k) {
    double rise = std::log((after[k] + floor) / (before[k] + floor));
    if (rise > best) { best = rise; bestAt = lo + long(k) * H; }
  }
  return double(bestAt) / rate;
}

// Short-term loudness at 48 kHz, on the generator's own meter.
inline double loudnessDb48k(const std::vector<float>& x) { return snd::shortLoudnessDb48k(x); }

// In-place radix-2 FFT (size a power of two); inverse without the 1/n.
inline void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

}  // namespace measure
