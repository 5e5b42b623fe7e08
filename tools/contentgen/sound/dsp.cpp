/*
 * Fills the sine table that sinCycles reads and runs the reverb: four parallel combs feed two
 * allpasses in series per channel, and their state carries over between process calls.
 */
#include "dsp.h"

namespace snd {

SinTable::SinTable() {
  // The extra point closes the cycle, so interpolating from point 4095 can still read its
  // neighbour.
  for (int i = 0; i <= 4096; ++i) t[i] = float(std::sin(kTwoPi * i / 4096.0));
}
const SinTable kSinTable;

Reverb::Reverb(double sr, double room, double damp)
    : feedback_(float(room)), damp_(float(damp)) {
  static const int combLen[4] = {1116, 1188, 1277, 1356};
  static const int apLen[2] = {556, 441};
  const double k = sr / 44100.0;
  for (int c = 0; c < 2; ++c) {
    // The right side's delays are 23 samples longer at 44100 Hz (1139 against 1116), so the two
    // sides ring differently.
    for (int i = 0; i < 4; ++i) combs_[c][i].buf.assign(size_t((combLen[i] + 23 * c) * k), 0.f);
    for (int i = 0; i < 2; ++i) aps_[c][i].buf.assign(size_t((apLen[i] + 23 * c) * k), 0.f);
  }
}

void Reverb::process(const Stereo& in, Stereo& out, float wet) {
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& x = c == 0 ? in.l : in.r;
    std::vector<float>& y = c == 0 ? out.l : out.r;
    for (size_t n = 0; n < x.size() && n < y.size(); ++n) {
      float input = x[n] * 0.015f, acc = 0.f;
      for (Comb& cb : combs_[c]) {
        float o = cb.buf[cb.i];
        // A higher damp keeps more of the old value, so repeats get duller.
        cb.store = o * (1.f - damp_) + cb.store * damp_;
        cb.buf[cb.i] = input + cb.store * feedback_;
        if (++cb.i == cb.buf.size()) cb.i = 0;
        acc += o;
      }
      for (Allpass& ap : aps_[c]) {
        float b = ap.buf[ap.i];
        ap.buf[ap.i] = acc + b * 0.5f;
        acc = b - acc;
        if (++ap.i == ap.buf.size()) ap.i = 0;
      }
      y[n] += acc * wet;
    }
  }
}

}  // namespace snd
