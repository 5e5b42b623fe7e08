#include "sfx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "instruments.h"
#include "loudness.h"

namespace snd {
namespace {

constexpr double kSr = kSfxRate;
static_assert(kSfxRate == 48000, "the loudness meter is for 48 kHz");

void add(std::vector<float>& out, const std::vector<float>& v, double at, float gain) {
  size_t s = size_t(at * kSr);
  if (out.size() < s + v.size()) out.resize(s + v.size(), 0.f);
  for (size_t i = 0; i < v.size(); ++i) out[s + i] += v[i] * gain;
}

std::vector<float> tone(double len, double f0, double f1, double tau, double attack) {
  std::vector<float> v(size_t(len * kSr));
  double ph = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = double(i) / kSr, u = t / len;
    double f = f0 * std::pow(f1 / f0, u);  // exponential glide
    ph += kTwoPi * f / kSr;
    v[i] = float(std::sin(ph) * std::exp(-t / tau) * std::min(1.0, t / attack));
  }
  return v;
}

// Band-passed noise whose centre glides from f0 to f1 (a rush of air).
std::vector<float> sweptNoise(double len, double f0, double f1, double q, Rng& rng) {
  std::vector<float> v(size_t(len * kSr));
  Biquad bp;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 32 == 0) bp.bandpass(f0 * std::pow(f1 / f0, double(i) / double(v.size())), q, kSr);
    v[i] = bp.run(rng.noise());
  }
  return v;
}

// White noise through a filter, dying away with time constant `tau`: the
// body of a knock, a tap or a crackle.
enum class Pass { Low, Band, High };
std::vector<float> noiseBurst(double len, Pass pass, double hz, double q, double tau, Rng& rng) {
  std::vector<float> v(size_t(len * kSr));
  Biquad f;
  if (pass == Pass::Low) f.lowpass(hz, q, kSr);
  else if (pass == Pass::Band) f.bandpass(hz, q, kSr);
  else f.highpass(hz, q, kSr);
  for (size_t i = 0; i < v.size(); ++i) v[i] = f.run(rng.noise()) * float(std::exp(-double(i) / kSr / tau));
  return v;
}

// Every effect to the same loudness, with its peak kept under -1 dBFS.
constexpr double kTargetLoudnessDb = -13.0;
constexpr float kPeakCeiling = 0.89f;

}  // namespace

const std::vector<std::string>& sfxNames() {
  static const std::vector<std::string> names = {"right", "wrong", "jump",  "coin", "hit",   "block",
                                                 "lost",  "levelcomplete", "tick", "click", "whoosh", "land",
                                                 "pop",   "combo", "fail"};
  return names;
}

std::vector<float> renderSfx(const std::string& name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: the same seed on every build
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  Rng rng(h);
  std::vector<float> out;
  if (name == "right") {  // bright rising two-note chime
    add(out, renderNote(Timbre::Bell, midiToHz(84), 0.12, kSr, rng), 0.0, 0.6f);
    add(out, renderNote(Timbre::Bell, midiToHz(91), 0.3, kSr, rng), 0.09, 0.7f);
    out.resize(size_t(0.7 * kSr));
  } else if (name == "wrong") {  // soft low falling pair
    add(out, renderNote(Timbre::Chip, midiToHz(57), 0.12, kSr, rng), 0.0, 0.6f);
    add(out, renderNote(Timbre::Chip, midiToHz(53), 0.25, kSr, rng), 0.15, 0.6f);
    out.resize(size_t(0.5 * kSr));
  } else if (name == "jump") {
    out = tone(0.2, 320, 980, 0.09, 0.003);
  } else if (name == "coin") {
    add(out, tone(0.07, 988, 988, 1.0, 0.002), 0.0, 0.5f);
    add(out, tone(0.35, 1319, 1319, 0.1, 0.002), 0.07, 0.6f);
  } else if (name == "hit") {
    add(out, tone(0.25, 140, 60, 0.07, 0.001), 0.0, 1.0f);
    add(out, noiseBurst(0.12, Pass::Low, 2500, 0.7, 0.025, rng), 0.0, 0.8f);
  } else if (name == "block") {  // wooden knock
    add(out, tone(0.16, 820, 780, 0.045, 0.0005), 0.0, 0.8f);
    add(out, tone(0.08, 1450, 1400, 0.02, 0.0005), 0.0, 0.4f);
    add(out, noiseBurst(0.03, Pass::Band, 2200, 1.5, 0.006, rng), 0.0, 0.6f);
  } else if (name == "lost") {  // three falling notes and a low ending
    const int notes[4] = {67, 64, 60, 55};
    for (int i = 0; i < 4; ++i)
      add(out, renderNote(Timbre::Flute, midiToHz(notes[i]), i == 3 ? 0.5 : 0.18, kSr, rng), i * 0.22, 0.6f);
  } else if (name == "levelcomplete") {  // rising arpeggio into a held chord
    const int notes[4] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i)
      add(out, renderNote(Timbre::Marimba, midiToHz(notes[i]), 0.15, kSr, rng), i * 0.1, 0.5f);
    for (int m : {72, 76, 79, 84}) add(out, renderNote(Timbre::Bell, midiToHz(m), 0.6, kSr, rng), 0.42, 0.3f);
    out.resize(std::min(out.size(), size_t(1.6 * kSr)));
  } else if (name == "tick") {  // a dry clock tick with a little body
    add(out, tone(0.06, 2000, 1800, 0.014, 0.0003), 0.0, 0.8f);
    add(out, tone(0.05, 4100, 3900, 0.007, 0.0003), 0.0, 0.25f);
  } else if (name == "click") {  // UI button: a soft tap, brighter on its first ms
    add(out, tone(0.1, 1250, 900, 0.032, 0.0005), 0.0, 0.8f);
    add(out, tone(0.06, 2500, 1800, 0.012, 0.0005), 0.0, 0.2f);
    add(out, noiseBurst(0.012, Pass::High, 3000, 0.7, 0.002, rng), 0.0, 0.5f);
  } else if (name == "whoosh") {  // a launch: air rising past, a faint tone under it
    std::vector<float> air = sweptNoise(0.32, 350, 2600, 1.8, rng);
    for (size_t i = 0; i < air.size(); ++i) {
      const double u = double(i) / double(air.size());
      air[i] *= float(std::pow(std::sin(kPi * std::pow(u, 0.7)), 2));
    }
    add(out, air, 0.0, 1.0f);
    std::vector<float> lift = tone(0.3, 260, 720, 0.12, 0.03);
    add(out, lift, 0.0, 0.12f);
  } else if (name == "land") {  // a soft landing: a low thud and a puff of dust
    add(out, tone(0.26, 190, 70, 0.05, 0.002), 0.0, 1.0f);
    std::vector<float> puff(size_t(0.16 * kSr));
    Biquad lp;
    lp.lowpass(900, 0.7, kSr);
    for (size_t i = 0; i < puff.size(); ++i) {
      const double t = double(i) / kSr;
      puff[i] = lp.run(rng.noise()) * float(std::min(1.0, t / 0.004) * std::exp(-t / 0.035));
    }
    add(out, puff, 0.0, 0.9f);
  } else if (name == "pop") {  // a burst: a bubble's quick upward blip and a crackle
    add(out, tone(0.12, 420, 1500, 0.03, 0.001), 0.0, 0.9f);
    add(out, noiseBurst(0.05, Pass::Band, 3200, 1.2, 0.008, rng), 0.0, 0.7f);
  } else if (name == "combo") {  // a rising chime: four bell notes up a major arpeggio
    const int notes[4] = {76, 81, 85, 88};
    for (int i = 0; i < 4; ++i)
      add(out, renderNote(Timbre::Bell, midiToHz(notes[i]), i == 3 ? 0.3 : 0.08, kSr, rng), i * 0.06, 0.5f);
    out.resize(std::min(out.size(), size_t(0.8 * kSr)));
  } else if (name == "fail") {  // a short soft sting: two falling notes, the second bent down
    add(out, renderNote(Timbre::EPiano, midiToHz(63), 0.12, kSr, rng), 0.0, 0.6f);
    add(out, renderNote(Timbre::EPiano, midiToHz(58), 0.3, kSr, rng), 0.13, 0.6f);
    add(out, tone(0.4, midiToHz(46), midiToHz(44), 0.2, 0.01), 0.13, 0.35f);
    out.resize(std::min(out.size(), size_t(0.75 * kSr)));
  } else {
    throw std::runtime_error("unknown sound effect: " + name);
  }
  // Fade the last few ms, then set the loudness.
  size_t f = std::min(out.size() / 4, size_t(0.004 * kSr));
  for (size_t i = 0; i < f; ++i) out[out.size() - 1 - i] *= float(i) / float(f);
  float p = 0;
  for (float x : out) p = std::max(p, std::fabs(x));
  if (p > 0) {
    const double g = std::min(std::pow(10.0, (kTargetLoudnessDb - shortLoudnessDb48k(out)) / 20.0), double(kPeakCeiling / p));
    for (float& x : out) x *= float(g);
  }
  return out;
}

}  // namespace snd
