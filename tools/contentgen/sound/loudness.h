// Short-term loudness of 48 kHz mono: K-weighted (the BS.1770 pre-filter and
// RLB high-pass) mean square over the loudest 100 ms window, in dB. Short
// windows suit effects, which are over long before a 400 ms block. The
// generator levels the effects with it and the tests measure them with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp.h"

namespace snd {

inline double shortLoudnessDb48k(const std::vector<float>& x) {
  Biquad shelf, hp;
  shelf.b0 = 1.53512485958697; shelf.b1 = -2.69169618940638; shelf.b2 = 1.19839281085285;
  shelf.a1 = -1.69065929318241; shelf.a2 = 0.73248077421585;
  hp.b0 = 1; hp.b1 = -2; hp.b2 = 1; hp.a1 = -1.99004745483398; hp.a2 = 0.99007225036621;
  const size_t w = 4800;
  std::vector<double> e(std::max(x.size(), w), 0.0);
  for (size_t i = 0; i < x.size(); ++i) {
    const double y = hp.run(shelf.run(x[i]));
    e[i] = y * y;
  }
  double acc = 0, best = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    acc += e[i];
    if (i >= w) acc -= e[i - w];
    if (i + 1 >= w) best = std::max(best, acc);
  }
  return 10.0 * std::log10(best / double(w) + 1e-20);
}

}  // namespace snd
