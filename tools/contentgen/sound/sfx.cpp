#include "sfx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "instruments.h"

namespace snd {
namespace {

constexpr double kSr = kSfxRate;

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

}  // namespace

const std::vector<std::string>& sfxNames() {
  static const std::vector<std::string> names = {"right", "wrong", "jump", "coin", "hit",
                                                 "block", "lost", "levelcomplete", "tick"};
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
    std::vector<float> n(size_t(0.12 * kSr));
    Biquad lp;
    lp.lowpass(2500, 0.7, kSr);
    for (size_t i = 0; i < n.size(); ++i) n[i] = lp.run(rng.noise()) * float(std::exp(-double(i) / kSr / 0.025));
    add(out, n, 0.0, 0.8f);
  } else if (name == "block") {  // wooden knock
    add(out, tone(0.12, 820, 780, 0.025, 0.0005), 0.0, 0.8f);
    add(out, tone(0.06, 1450, 1400, 0.012, 0.0005), 0.0, 0.4f);
    std::vector<float> n(size_t(0.03 * kSr));
    Biquad bp;
    bp.bandpass(2200, 1.5, kSr);
    for (size_t i = 0; i < n.size(); ++i) n[i] = bp.run(rng.noise()) * float(std::exp(-double(i) / kSr / 0.006));
    add(out, n, 0.0, 0.6f);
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
  } else if (name == "tick") {
    out = tone(0.03, 2000, 1800, 0.006, 0.0003);
  } else {
    throw std::runtime_error("unknown sound effect: " + name);
  }
  // Fade the last few ms, then normalise to -1 dBFS.
  size_t f = std::min(out.size() / 4, size_t(0.004 * kSr));
  for (size_t i = 0; i < f; ++i) out[out.size() - 1 - i] *= float(i) / float(f);
  float p = 0;
  for (float x : out) p = std::max(p, std::fabs(x));
  if (p > 0)
    for (float& x : out) x *= 0.891f / p;
  return out;
}

}  // namespace snd
