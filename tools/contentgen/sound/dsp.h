// Small synthesis toolkit for the generated songs and effects. Everything is
// driven by Rng so the same seed gives the same samples on every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace snd {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// SplitMix64: tiny, fast and fully specified (std distributions are not
// guaranteed to give the same numbers across standard libraries).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n) { return int(next() % uint64_t(n)); }
  int between(int a, int b) { return a + below(b - a + 1); }  // inclusive
  bool chance(double p) { return uniform() < p; }
  float noise() { return float(uniform() * 2.0 - 1.0); }
};

// Table sine, argument in cycles. Linear interpolation over 4096 points is
// far below 16-bit noise and several times faster than std::sin.
struct SinTable {
  float t[4097];
  SinTable();
};
extern const SinTable kSinTable;
inline float sinCycles(double cycles) {
  double f = (cycles - std::floor(cycles)) * 4096.0;
  int i = int(f);
  if (i >= 4096) i = 4095;
  float frac = float(f - i);
  return kSinTable.t[i] + (kSinTable.t[i + 1] - kSinTable.t[i]) * frac;
}

// Decays by exp(-t / tau) per step without calling exp per sample.
struct Decay {
  double v = 1.0, k = 1.0;
  Decay(double tau, double sr) : k(std::exp(-1.0 / (tau * sr))) {}
  double next() { double r = v; v *= k; return r; }
};

inline double midiToHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.f), r(n, 0.f) {}
  size_t size() const { return l.size(); }
};

// Adds a mono note at `start` with equal-power pan (-1 left .. +1 right).
inline void addMono(Stereo& out, const std::vector<float>& note, long start, float gain, float pan) {
  const double a = (pan + 1.0) * 0.25 * kPi;
  const float gl = gain * float(std::cos(a)), gr = gain * float(std::sin(a));
  for (size_t i = 0; i < note.size(); ++i) {
    long j = start + long(i);
    if (j < 0) continue;
    if (size_t(j) >= out.size()) break;
    out.l[size_t(j)] += note[i] * gl;
    out.r[size_t(j)] += note[i] * gr;
  }
}

inline double polyBlep(double t, double dt) {
  if (t < dt) { t /= dt; return t + t - t * t - 1.0; }
  if (t > 1.0 - dt) { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
  return 0.0;
}

struct OnePole {  // lowpass
  double a = 0, z = 0;
  void setCutoff(double hz, double sr) { a = 1.0 - std::exp(-kTwoPi * hz / sr); }
  float lp(float x) { z += a * (x - z); return float(z); }
};

// RBJ biquad, used for band-passed noise in drums.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  void bandpass(double hz, double q, double sr) {
    double w = kTwoPi * hz / sr, al = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + al;
    b0 = al / a0; b1 = 0; b2 = -al / a0; a1 = -2 * c / a0; a2 = (1 - al) / a0;
  }
  void highpass(double hz, double q, double sr) {
    double w = kTwoPi * hz / sr, al = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + al;
    b0 = (1 + c) / 2 / a0; b1 = -(1 + c) / a0; b2 = (1 + c) / 2 / a0; a1 = -2 * c / a0; a2 = (1 - al) / a0;
  }
  void lowpass(double hz, double q, double sr) {
    double w = kTwoPi * hz / sr, al = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + al;
    b0 = (1 - c) / 2 / a0; b1 = (1 - c) / a0; b2 = (1 - c) / 2 / a0; a1 = -2 * c / a0; a2 = (1 - al) / a0;
  }
  float run(float x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return float(y);
  }
};

// Schroeder/Freeverb-style room; enough to glue the voices together.
class Reverb {
 public:
  Reverb(double sr, double room, double damp);
  void process(const Stereo& in, Stereo& out, float wet);  // adds into out

 private:
  struct Comb { std::vector<float> buf; size_t i = 0; float store = 0; };
  struct Allpass { std::vector<float> buf; size_t i = 0; };
  Comb combs_[2][4];
  Allpass aps_[2][2];
  float feedback_, damp_;
};

}  // namespace snd
