/*
 * Renders single notes and drum hits as mono sample buffers. A note's timbre selects FM, plucked
 * string, filtered oscillators or summed harmonics, with constants that shape its sound; the
 * buffer covers the held time plus a release tail, so it is longer than the duration asked for.
 * Drums have fixed lengths and are built from noise, some with a sine added. Both paths end in the
 * same short fade. Noise and random choices come from the caller's Rng, so the order of calls
 * affects the samples.
 */
#include "instruments.h"

#include <algorithm>

namespace snd {
namespace {

// Attack (linear), exponential decay towards sustain, exponential release
// after the held length. The attack is short for struck voices so the onset
// lands on the note's first samples.
struct Env {
  // Attack, decay and release are times in seconds; the sustain s is a level relative to the peak
  // of 1. Decay and release are time constants, not total lengths.
  double a, d, s, r;
  double at(double t, double dur) const {
    auto held = [&](double x) {
      if (x < a) return x / a;
      return s + (1.0 - s) * std::exp(-(x - a) / d);
    };
    if (t < dur) return held(t);
    return held(dur) * std::exp(-(t - dur) / r);
  }
  // After 4.5 time constants about 1.1% of the level is left, which fadeEnd then takes to zero.
  double tail() const { return r * 4.5; }
  // The same curve as at(), sample by sample without exp calls.
  std::vector<float> table(double dur, size_t n, double sr) const {
    std::vector<float> v(n);
    // A zero attack makes na zero, so the division by a below is never reached.
    const size_t na = size_t(a * sr), nd = size_t(dur * sr);
    const double kd = d > 0 ? std::exp(-1.0 / (d * sr)) : 0.0, kr = std::exp(-1.0 / (r * sr));
    double g = 1.0, rel = 1.0, held = 0.0;
    for (size_t i = 0; i < n; ++i) {
      if (i < nd) {
        if (i < na) held = double(i) / (a * sr);
        else { held = s + (1.0 - s) * g; g *= kd; }
        v[i] = float(held);
      } else {
        // held still has its last value from before the release, so a note let go during its
        // attack fades from the level it had reached, without a jump.
        v[i] = float(held * rel);
        rel *= kr;
      }
    }
    return v;
  }
};

std::vector<float> alloc(double dur, const Env& e, double sr) {
  // The extra sample keeps the buffer from being empty. A 0.5 s note with a release of 0.25 gets
  // 0.5 + 1.125 s.
  return std::vector<float>(size_t((dur + e.tail()) * sr) + 1, 0.f);
}

void fadeEnd(std::vector<float>& v, double sr) {
  size_t n = std::min(v.size(), size_t(0.005 * sr));
  // Runs backwards from the end: the last sample is multiplied by zero and the factor rises over 5
  // ms, so the cut makes no click.
  for (size_t i = 0; i < n; ++i) v[v.size() - 1 - i] *= float(i) / float(n);
}

std::vector<float> fm(double hz, double dur, double sr, double ratio, double idx0, double idxTau,
                      double idxFloor, const Env& e) {
  auto v = alloc(dur, e, sr);
  auto env = e.table(dur, v.size(), sr);
  Decay id(idxTau, sr);
  const double dc = hz / sr, dm = hz * ratio / sr;
  for (size_t i = 0; i < v.size(); ++i) {
    // The modulation depth falls from idx0 + idxFloor to idxFloor, so a note starts bright and
    // mellows while keeping some overtones.
    double idx = idx0 * id.next() + idxFloor;
    double m = sinCycles(dm * double(i));
    // idx is in radians and sinCycles takes cycles, hence the division by kTwoPi.
    v[i] = float(sinCycles(dc * double(i) + idx * m / kTwoPi) * env[i]);
  }
  return v;
}

std::vector<float> karplus(double hz, double dur, double sr, double bright, double decay, Rng& rng,
                           const Env& e) {
  auto v = alloc(dur, e, sr);
  // The line holds one period in whole samples: 440 Hz at 44100 gives 100.2, so 100. At least two
  // are kept so that p and q differ.
  size_t len = std::max<size_t>(2, size_t(std::lround(sr / hz)));
  std::vector<float> line(len);
  OnePole lp;
  lp.setCutoff(bright, sr);
  for (auto& x : line) x = lp.lp(rng.noise());
  // Remove the burst's DC so the string rings around zero.
  double mean = 0;
  for (float x : line) mean += x;
  mean /= double(len);
  for (auto& x : line) x -= float(mean);
  size_t p = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    size_t q = (p + 1) % len;
    float y = line[p];
    // Averaging neighbours wears down the high partials first. The decay factor applies once per
    // trip round the line, so high notes die sooner: at 441 trips a second, 0.996 alone leaves
    // about 17% after one second.
    line[p] = float(0.5 * (line[p] + line[q]) * decay);
    p = q;
    double t = double(i) / sr;
    // The string fades by itself while held, so only the release time of the envelope is used
    // here, and callers leave its other fields at zero.
    v[i] = float(y * 2.2 * (t < dur ? 1.0 : std::exp(-(t - dur) / e.r)));
  }
  return v;
}

template <class Osc>
std::vector<float> subtractive(double hz, double dur, double sr, double cutoff, const Env& e,
                               double vibHz, double vibDepth, Osc osc) {
  auto v = alloc(dur, e, sr);
  auto env = e.table(dur, v.size(), sr);
  OnePole f1, f2;
  // Two one-pole filters in series cut highs twice as steeply as one, about 12 dB per octave.
  f1.setCutoff(cutoff, sr);
  f2.setCutoff(cutoff, sr);
  for (size_t i = 0; i < v.size(); ++i) {
    double t = double(i) / sr;
    double vib = 1.0;
    if (vibDepth > 0) {
      // Vibrato starts at 0.15 s and reaches full depth at 0.45 s, so short notes stay steady.
      double depth = vibDepth * std::min(1.0, std::max(0.0, (t - 0.15) / 0.3));
      vib = 1.0 + depth * sinCycles(vibHz * t);
    }
    // The oscillator gets its step in cycles per sample and keeps its own phase, so vibrato
    // changes the pitch without breaking the wave.
    double x = osc(hz * vib / sr);
    v[i] = float(f2.lp(f1.lp(float(x))) * env[i]);
  }
  return v;
}

struct Saw {
  double ph;
  double operator()(double dt) {
    // polyBlep rounds off the jump where the phase wraps, which reduces aliasing. It needs the
    // same step that then advances the phase.
    double y = 2.0 * ph - 1.0 - polyBlep(ph, dt);
    ph += dt;
    if (ph >= 1.0) ph -= 1.0;
    return y;
  }
};

struct Square {
  double ph = 0, duty = 0.5;
  double operator()(double dt) {
    double y = (ph < duty ? 1.0 : -1.0) + polyBlep(ph, dt);
    // t2 is the phase measured from the falling edge: with a duty of 0.25, ph = 0.25 gives 1.0,
    // which wraps to 0, so the second correction lands on that edge.
    double t2 = ph + (1.0 - duty);
    if (t2 >= 1.0) t2 -= 1.0;
    y -= polyBlep(t2, dt);
    ph += dt;
    if (ph >= 1.0) ph -= 1.0;
    return y;
  }
};

std::vector<float> additive(double hz, double dur, double sr, const double* w, int nh, const Env& e,
                            double vibDepth) {
  auto v = alloc(dur, e, sr);
  auto env = e.table(dur, v.size(), sr);
  // Harmonics at or above 0.45 of the sample rate are left out to avoid aliasing. At 44100 the
  // limit is 19845 Hz, so a 7000 Hz note keeps at most two.
  int top = 0;
  while (top < nh && hz * (top + 1) < sr * 0.45) ++top;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = double(i) / sr;
    double depth = vibDepth * std::min(1.0, std::max(0.0, (t - 0.2) / 0.3));
    double ph = hz * t + depth * sinCycles(5.0 * t) * 3.0 / kTwoPi;  // cycles
    // sin((h+1)x) by the Chebyshev recurrence: one table look-up pair per
    // sample instead of one per harmonic.
    double s1 = sinCycles(ph), c2 = 2.0 * sinCycles(ph + 0.25), prev = 0.0, cur = s1, x = 0;
    for (int h = 0; h < top; ++h) {
      x += w[h] * cur;
      // c2 is twice the cosine, so the first pass yields 2 cos(x) sin(x) - 0, which is sin(2x),
      // ready for the second weight.
      double nx = c2 * cur - prev;
      prev = cur;
      cur = nx;
    }
    v[i] = float(x * env[i]);
  }
  return v;
}

}  // namespace

std::vector<float> renderNote(Timbre t, double hz, double dur, double sr, Rng& rng) {
  std::vector<float> v;
  switch (t) {
    case Timbre::EPiano: {
      Env e{0.002, 0.9, 0.0, 0.25};
      v = fm(hz, dur, sr, 1.0, 1.6, 0.35, 0.25, e);
      // The short ping at 14 times the pitch is skipped where it would come near half the sample
      // rate, from 1417.5 Hz up at 44100.
      if (hz * 14 < sr * 0.45) {
        Decay k(0.02, sr);
        for (size_t i = 0; i < v.size() && i < size_t(0.15 * sr); ++i)
          v[i] += float(0.12 * sinCycles(hz * 14 * double(i) / sr) * k.next());
      }
      break;
    }
    case Timbre::Bell: v = fm(hz, dur, sr, 3.5, 2.5, 0.25, 0.2, Env{0.001, 1.2, 0.0, 0.4}); break;
    case Timbre::Pluck: v = karplus(hz, dur, sr, 5000, 0.996, rng, Env{0, 0, 0, 0.08}); break;
    case Timbre::Marimba: {
      Env e{0.001, 0.45, 0.0, 0.15};
      v = alloc(dur, e, sr);
      auto env = e.table(dur, v.size(), sr);
      Decay d2(0.07, sr), d3(0.015, sr);
      // Each upper partial has its own limit, so high notes lose the 10.6 partial before the 3.93
      // one.
      const bool p2 = hz * 3.93 < sr * 0.45, p3 = hz * 10.6 < sr * 0.45;
      for (size_t i = 0; i < v.size(); ++i) {
        double tt = double(i) / sr;
        double x = sinCycles(hz * tt) * env[i];
        if (p2) x += 0.35 * sinCycles(hz * 3.93 * tt) * d2.next();
        if (p3) x += 0.12 * sinCycles(hz * 10.6 * tt) * d3.next();
        // The upper partials bypass env, so this 1 ms ramp gives them an attack too.
        v[i] = float(x * std::min(1.0, tt / 0.001));
      }
      break;
    }
    case Timbre::Chip: {
      Square sq;
      // Takes one draw from rng per note; dropping it would shift all later random values.
      sq.duty = rng.chance(0.5) ? 0.5 : 0.25;
      v = subtractive(hz, dur, sr, 4500, Env{0.004, 0.3, 0.55, 0.05}, 5.5, 0.004, sq);
      for (auto& x : v) x *= 0.55f;
      break;
    }
    case Timbre::SawLead: {
      // Different start phases keep the two saws from jumping together. Detuned by 0.4% each way,
      // a 440 Hz note beats at about 3.5 Hz.
      Saw a{0.0}, b{0.37};
      auto two = [&](double dt) { return 0.5 * (a(dt * 1.004) + b(dt * 0.996)); };
      v = subtractive(hz, dur, sr, 2600, Env{0.008, 0.4, 0.7, 0.08}, 5.0, 0.003, two);
      break;
    }
    case Timbre::Flute: {
      static const double w[3] = {1.0, 0.22, 0.07};
      Env e{0.045, 0.5, 0.85, 0.08};
      v = additive(hz, dur, sr, w, 3, e, 0.0015);
      OnePole lp;
      lp.setCutoff(3000, sr);
      auto env = e.table(dur, v.size(), sr);
      // Breath noise follows the same envelope as the tone, so it swells and fades with it.
      for (size_t i = 0; i < v.size(); ++i) v[i] += float(0.03 * lp.lp(rng.noise()) * env[i]);
      break;
    }
    case Timbre::Organ: {
      // The zero holds the fifth harmonic's place; removing it would move the last weight from the
      // sixth to the fifth.
      static const double w[6] = {1.0, 0.55, 0.3, 0.22, 0.0, 0.08};
      v = additive(hz, dur, sr, w, 6, Env{0.008, 1.0, 1.0, 0.06}, 0.0);
      for (auto& x : v) x *= 0.6f;
      break;
    }
    case Timbre::SawPad: {
      Saw a{0.0}, b{0.31}, c{0.67};
      auto three = [&](double dt) { return (a(dt * 0.994) + b(dt) + c(dt * 1.006)) / 3.0; };
      // With a 0.35 s attack, a shorter note is released before it reaches full level.
      v = subtractive(hz, dur, sr, 1300, Env{0.35, 1.0, 1.0, 0.45}, 0, 0, three);
      break;
    }
    case Timbre::StringPad: {
      Saw a{0.0}, b{0.5};
      auto two = [&](double dt) { return 0.5 * (a(dt * 0.997) + b(dt * 1.003)); };
      v = subtractive(hz, dur, sr, 2000, Env{0.22, 1.0, 1.0, 0.5}, 5.2, 0.003, two);
      break;
    }
    case Timbre::OrganPad: {
      static const double w[4] = {1.0, 0.5, 0.25, 0.12};
      v = additive(hz, dur, sr, w, 4, Env{0.15, 1.0, 1.0, 0.4}, 0.0);
      for (auto& x : v) x *= 0.6f;
      break;
    }
    case Timbre::SineBass: {
      Env e{0.004, 0.5, 0.6, 0.07};
      v = alloc(dur, e, sr);
      auto env = e.table(dur, v.size(), sr);
      for (size_t i = 0; i < v.size(); ++i) {
        // Gentle saturation (x - x^3/3 style) adds the harmonics that make a
        // low sine audible on small speakers.
        double x = sinCycles(hz * double(i) / sr);
        // Dividing by 0.95 keeps the peak at 1: for x = 1 this is (1.2 - 0.25) / 0.95, while x =
        // 0.5 is lifted to about 0.6.
        v[i] = float((1.2 * x - 0.25 * x * x * x) / 0.95 * env[i]);
      }
      break;
    }
    case Timbre::FmBass: v = fm(hz, dur, sr, 1.0, 1.4, 0.12, 0.35, Env{0.003, 0.4, 0.55, 0.06}); break;
    case Timbre::PluckBass: v = karplus(hz, dur, sr, 1400, 0.998, rng, Env{0, 0, 0, 0.06}); break;
  }
  fadeEnd(v, sr);
  return v;
}

// tune scales the drums' tone and filter frequencies but not their lengths or decay times.
std::vector<float> renderDrum(Drum d, double sr, double tune, Rng& rng) {
  auto make = [&](double len) { return std::vector<float>(size_t(len * sr), 0.f); };
  std::vector<float> v;
  switch (d) {
    case Drum::Kick: {
      v = make(0.45);
      double ph = 0;
      OnePole lp;
      lp.setCutoff(3000, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        double f = tune * (45.0 + 120.0 * std::exp(-t / 0.035));
        // The pitch drops from 165 to 45 Hz (at tune 1), so phase is summed step by step;
        // multiplying the current frequency by t would bend the sweep.
        ph += kTwoPi * f / sr;
        double click = lp.lp(rng.noise()) * std::exp(-t / 0.004) * 0.5;
        v[i] = float(std::sin(ph) * std::exp(-t / 0.22) + click);
      }
      break;
    }
    case Drum::Snare: {
      v = make(0.3);
      Biquad bp;
      bp.bandpass(1900 * tune, 0.7, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        double tone = 0.45 * std::sin(kTwoPi * 185.0 * tune * t) * std::exp(-t / 0.05);
        // The noise outlasts the tone, with time constants of 0.09 s against 0.05 s.
        v[i] = float(tone + 1.3 * bp.run(rng.noise()) * std::exp(-t / 0.09));
      }
      break;
    }
    case Drum::HatClosed:
    case Drum::HatOpen: {
      bool open = d == Drum::HatOpen;
      // Both lengths stop before the decay is finished: the open hat still has about 5% of its
      // level after three time constants, which the final fade removes.
      v = make(open ? 0.45 : 0.09);
      Biquad hp;
      hp.highpass(7000 * tune, 0.7, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        v[i] = float(hp.run(rng.noise()) * std::exp(-t / (open ? 0.15 : 0.018)));
      }
      break;
    }
    case Drum::Crash: {
      v = make(1.4);
      Biquad hp;
      hp.highpass(4500 * tune, 0.6, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        v[i] = float(0.7 * hp.run(rng.noise()) * std::exp(-t / 0.45));
      }
      break;
    }
    case Drum::Clap: {
      v = make(0.3);
      Biquad bp;
      bp.bandpass(1300 * tune, 1.1, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        double env = 0;
        // Three bursts 11 ms apart imitate several hands. Taking the maximum instead of the sum
        // keeps the envelope from passing 1; the 0.6 tail takes over about 3 ms into the last
        // burst.
        for (double o : {0.0, 0.011, 0.022})
          if (t >= o) env = std::max(env, std::exp(-(t - o) / 0.006));
        if (t >= 0.022) env = std::max(env, 0.6 * std::exp(-(t - 0.022) / 0.09));
        v[i] = float(2.0 * bp.run(rng.noise()) * env);
      }
      break;
    }
    case Drum::Shaker: {
      v = make(0.1);
      Biquad hp;
      hp.highpass(5000 * tune, 0.7, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        // The 6 ms rise softens the onset, and because the decay is already running the envelope
        // peaks at about 0.82.
        double env = std::min(1.0, t / 0.006) * std::exp(-t / 0.03);
        v[i] = float(0.8 * hp.run(rng.noise()) * env);
      }
      break;
    }
    case Drum::Rim: {
      v = make(0.08);
      Biquad bp;
      bp.bandpass(2500 * tune, 2.0, sr);
      for (size_t i = 0; i < v.size(); ++i) {
        double t = double(i) / sr;
        v[i] = float((0.6 * std::sin(kTwoPi * 1700 * tune * t) + 0.8 * bp.run(rng.noise())) *
                     std::exp(-t / 0.012));
      }
      break;
    }
  }
  // Several hits are cut off while still sounding, so this must stay after the switch for every
  // drum.
  fadeEnd(v, sr);
  return v;
}

}  // namespace snd
