#include "compose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "content/texts.h"
#include "instruments.h"

namespace snd {
namespace {

constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// Progressions as scale degrees (0 = tonic), all of them common and pleasant.
constexpr std::array<std::array<int, 4>, 8> kMajorProgs = {{
    {0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}, {0, 3, 5, 4},
    {1, 4, 0, 5}, {0, 3, 0, 4}, {3, 4, 2, 5}, {0, 2, 3, 4},
}};
constexpr std::array<std::array<int, 4>, 6> kMinorProgs = {{
    {0, 5, 2, 6}, {0, 3, 6, 2}, {0, 6, 5, 6}, {5, 6, 0, 0},
    {0, 3, 4, 0}, {0, 5, 3, 4},
}};

enum class Sec { Intro, Verse, Chorus, Bridge, Final };

// The first bar of a quiz clip: a figure, voicing and beat of its own, so
// that clips can be told apart from their first second.
struct Opening {
  bool on = false;
  Timbre voice = Timbre::Bell;
  int octave = 0;                // over the lead's register
  std::vector<double> onsets;    // beats into the bar
  std::vector<int> degrees;
  int padEntry = 0;              // beat the pad comes in on; -1: no pad
  int inversion = 0;             // chord tones raised an octave, from the root up
  int bass = 0;                  // 0 none, 1 held root, 2 root and fifth, 3 octave bounce (all late)
  int beat = 0;                  // 0 shaker, 1 clave, 2 hat (and a late kick), 3 claps
};

struct Style {
  double bpm = 120;
  int beats = 4;
  int tonic = 60;  // midi of degree 0 in the lead register
  bool minor = false;
  std::array<int, 4> progA{}, progB{};
  Timbre lead = Timbre::EPiano, pad = Timbre::SawPad, bass = Timbre::SineBass, arp = Timbre::Pluck;
  bool hasPad = true, hasArp = false, sevenths = false;
  int drums = 0;  // 0 four-on-floor, 1 backbeat, 2 half-time, 3 light, 4 none
  int bassPattern = 0;
  double leadPan = 0, arpPan = 0.3;
  double drumTune = 1.0;
  float reverb = 0.25f;
  Opening opening;
  double barSec() const { return beats * 60.0 / bpm; }
  int degMidi(int deg) const {
    const int* sc = minor ? kMinor : kMajor;
    int oct = deg >= 0 ? deg / 7 : -((-deg + 6) / 7);
    int d = deg - oct * 7;
    return tonic + 12 * oct + sc[d];
  }
};

Style drawStyle(Rng& rng, bool beatSong) {
  Style s;
  s.minor = rng.chance(0.4);
  s.tonic = 60 + rng.below(10);
  if (beatSong) {
    s.bpm = double(rng.between(96, 132));
    s.beats = 4;
    static const Timbre taps[] = {Timbre::Marimba, Timbre::Pluck, Timbre::Bell, Timbre::EPiano};
    s.lead = taps[rng.below(4)];
    s.drums = rng.below(3);
    s.hasArp = false;
  } else {
    s.bpm = double(rng.between(82, 146));
    s.beats = rng.chance(0.12) ? 3 : 4;
    static const Timbre leads[] = {Timbre::EPiano, Timbre::Bell,   Timbre::Pluck, Timbre::Marimba,
                                   Timbre::Chip,   Timbre::SawLead, Timbre::Flute, Timbre::Organ};
    s.lead = leads[rng.below(8)];
    s.drums = s.beats == 3 ? 3 : rng.below(5);
    s.hasArp = rng.chance(0.45);
  }
  if (s.minor) {
    s.progA = kMinorProgs[size_t(rng.below(int(kMinorProgs.size())))];
    s.progB = kMinorProgs[size_t(rng.below(int(kMinorProgs.size())))];
  } else {
    s.progA = kMajorProgs[size_t(rng.below(int(kMajorProgs.size())))];
    s.progB = kMajorProgs[size_t(rng.below(int(kMajorProgs.size())))];
  }
  static const Timbre pads[] = {Timbre::SawPad, Timbre::StringPad, Timbre::OrganPad};
  s.pad = pads[rng.below(3)];
  s.hasPad = beatSong || rng.chance(0.85);
  static const Timbre basses[] = {Timbre::SineBass, Timbre::FmBass, Timbre::PluckBass};
  s.bass = basses[rng.below(3)];
  static const Timbre arps[] = {Timbre::Pluck, Timbre::Bell, Timbre::Marimba, Timbre::EPiano};
  s.arp = arps[rng.below(4)];
  s.sevenths = rng.chance(0.3);
  s.bassPattern = rng.below(4);
  s.leadPan = rng.range(-0.15, 0.15);
  s.arpPan = rng.chance(0.5) ? 0.35 : -0.35;
  s.drumTune = rng.range(0.9, 1.12);
  s.reverb = float(rng.range(0.18, 0.34));
  return s;
}

// A hook is a rhythm plus a melodic contour over two bars; each bar realises
// the contour against its own chord, so repeats stay recognisable and in key.
struct Hook {
  std::vector<double> onsets[2];  // beats within the bar
  std::vector<int> steps[2];
};

const std::vector<std::vector<double>>& rhythms(int beats, int density) {
  static const std::vector<std::vector<double>> sparse4 = {
      {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1.5, 2}, {0, 1, 2, 3}, {0, 1, 3}};
  static const std::vector<std::vector<double>> mid4 = {
      {0, 1, 2, 3}, {0, 1, 1.5, 2, 3}, {0, 1.5, 2, 3}, {0, 0.5, 1, 2, 3},
      {0, 2, 2.5, 3}, {0, 1, 2, 2.5, 3}, {0.5, 1, 2, 3}};
  static const std::vector<std::vector<double>> dense4 = {
      {0, 0.5, 1, 2, 3}, {0, 1, 1.5, 2, 3, 3.5}, {0, 0.5, 1, 2, 2.5, 3},
      {0, 1, 2, 2.5, 3, 3.5}, {0, 0.5, 1.5, 2, 3}, {0, 1, 1.5, 2, 2.5, 3}};
  static const std::vector<std::vector<double>> three = {
      {0, 1, 2}, {0, 1, 1.5, 2}, {0, 2}, {0, 0.5, 1, 2}, {0, 1.5, 2}};
  if (beats == 3) return three;
  return density <= 0 ? sparse4 : density == 1 ? mid4 : dense4;
}

Hook drawHook(Rng& rng, int beats, int density) {
  Hook h;
  const auto& rs = rhythms(beats, density);
  for (int b = 0; b < 2; ++b) {
    h.onsets[b] = rs[size_t(rng.below(int(rs.size())))];
    for (size_t i = 0; i < h.onsets[b].size(); ++i) {
      static const int moves[] = {-2, -1, -1, 0, 1, 1, 2, 3, -3};
      h.steps[b].push_back(moves[rng.below(9)]);
    }
  }
  return h;
}

struct Bar {
  Sec sec;
  int chord;       // scale degree of the chord root
  int inSection;   // bar index within its section
  int sectionLen;
};

class Mixer {
 public:
  Mixer(size_t n, uint64_t seed) : dry(n), send(n), rng(seed) {}
  Stereo dry, send;
  Rng rng;
  std::vector<long> taps;

  long at(double sec) const { return long(std::llround(sec * kSongRate)); }
  void note(Timbre t, int midi, double startSec, double durSec, float gain, double pan, float sendAmt) {
    auto v = renderNote(t, midiToHz(midi), durSec, kSongRate, rng);
    long s = at(startSec);
    addMono(dry, v, s, gain, float(pan));
    if (sendAmt > 0) addMono(send, v, s, gain * sendAmt, float(pan));
  }
  void hit(const std::vector<float>& v, double startSec, float gain, double pan, float sendAmt) {
    long s = at(startSec);
    addMono(dry, v, s, gain, float(pan));
    if (sendAmt > 0) addMono(send, v, s, gain * sendAmt, float(pan));
  }
};

struct DrumKit {
  std::vector<float> kick, snare, hatC, hatO, clap, shaker, rim, crash, tapClick;
  DrumKit(double tune, Rng& rng)
      : kick(renderDrum(Drum::Kick, kSongRate, tune, rng)),
        snare(renderDrum(Drum::Snare, kSongRate, tune, rng)),
        hatC(renderDrum(Drum::HatClosed, kSongRate, tune, rng)),
        hatO(renderDrum(Drum::HatOpen, kSongRate, tune, rng)),
        clap(renderDrum(Drum::Clap, kSongRate, tune, rng)),
        shaker(renderDrum(Drum::Shaker, kSongRate, tune, rng)),
        rim(renderDrum(Drum::Rim, kSongRate, tune, rng)),
        crash(renderDrum(Drum::Crash, kSongRate, tune, rng)),
        tapClick(renderDrum(Drum::Rim, kSongRate, 1.6, rng)) {}
};

int nearestChordTone(int chord, int deg) {
  int best = deg, bestDist = 99;
  for (int oct = -14; oct <= 14; oct += 7)
    for (int k : {0, 2, 4}) {
      int c = chord + k + oct;
      int dist = std::abs(c - deg);
      if (dist < bestDist) { bestDist = dist; best = c; }
    }
  return best;
}

Opening drawOpening(Rng& rng, const Style& st) {
  Opening o;
  o.on = true;
  static const Timbre voices[] = {Timbre::Bell, Timbre::Marimba, Timbre::Pluck, Timbre::EPiano,
                                  Timbre::Chip, Timbre::Flute,   Timbre::SawLead, Timbre::Organ};
  o.voice = voices[rng.below(8)];
  o.octave = rng.chance(0.4) ? 1 : 0;
  // A figure of its own: a run of eighths or sixteenths, on the beat or
  // after a short rest.
  const double beats = st.beats;
  const double start = std::array<double, 5>{0, 0, 0, 0.25, 0.5}[size_t(rng.below(5))];
  // Long notes alone let any two clips that share a pitch sound alike.
  const int kind = rng.below(3);  // sixteenths, or eighths with few or more rests
  const double step = kind == 0 ? 0.25 : 0.5;
  for (double t = start; t < beats - 0.01; t += step)
    if (t == start || rng.chance(kind == 2 ? 0.9 : 0.75)) o.onsets.push_back(t);
  int d = std::array<int, 4>{0, 2, 4, 7}[size_t(rng.below(4))];
  int dir = rng.chance(0.5) ? 1 : -1;
  for (size_t i = 0; i < o.onsets.size(); ++i) {
    o.degrees.push_back(d);
    d += rng.chance(0.7) ? dir * rng.between(1, 2) : -dir * rng.between(1, 3);
    // Turn back at the ends of the range rather than repeat one note.
    if (d > 10) { d = 20 - d; dir = -1; }
    if (d < -3) { d = -6 - d; dir = 1; }
  }
  // Held chords and bass in a shared key sound alike whatever else plays:
  // the figure leads, and they come in later.
  o.padEntry = std::array<int, 4>{1, 2, 2, -1}[size_t(rng.below(4))];
  o.inversion = rng.below(3);
  o.bass = std::array<int, 4>{0, 0, 2, 3}[size_t(rng.below(4))];
  o.beat = rng.below(4);
  return o;
}

void renderOpening(Mixer& mx, const Style& st, int c, double tb, const DrumKit& kit) {
  const Opening& o = st.opening;
  const double beat = 60.0 / st.bpm, barLen = st.barSec();
  if (st.hasPad && o.padEntry >= 0 && o.padEntry < st.beats) {
    const double at = tb + o.padEntry * beat;
    for (int k = 0; k < 3; ++k) {
      const int deg = c + 2 * k + (k < o.inversion ? 7 : 0);
      mx.note(st.pad, st.degMidi(deg) - 12, at, barLen * 0.98 - o.padEntry * beat, 0.11f, (k - 1) * 0.2, 0.6f);
    }
  }
  const int root = st.degMidi(c) - 24, fifth = st.degMidi(c + 4) - 24;
  auto bassNote = [&](double at, double len, int midi) {
    mx.note(st.bass, midi, tb + at * beat, len * beat * 0.92, 0.42f, 0.0, 0.05f);
  };
  switch (o.bass) {
    case 1: bassNote(1, st.beats - 1, root); break;
    case 2: for (int i = 2; i < st.beats; ++i) bassNote(i, 1, i % 2 ? fifth : root); break;
    case 3: for (int i = 4; i < 2 * st.beats; ++i) bassNote(i * 0.5, 0.5, i % 2 ? root + 12 : root); break;
    default: break;
  }
  auto dr = [&](const std::vector<float>& v, double at, float g, double pan = 0) {
    mx.hit(v, tb + at * beat, g, pan, 0.08f);
  };
  switch (o.beat) {
    case 0: for (int i = 0; i < st.beats * 2; ++i) dr(kit.shaker, i * 0.5, i % 2 ? 0.1f : 0.06f, 0.3); break;
    case 1: for (double t : {0.0, 0.75, 1.5, 2.5, 3.0}) if (t < st.beats) dr(kit.rim, t, 0.2f, -0.2); break;
    case 2:
      // Every clip starts at once, so a kick on the first beat would line up
      // with every other clip's: it comes in on the second half of the bar.
      for (int i = 0; i < st.beats; ++i) {
        if (i >= 2) dr(kit.kick, i, 0.5f);
        dr(kit.hatC, i + 0.5, 0.12f, 0.25);
      }
      break;
    default: for (int i = 1; i < st.beats; i += 2) dr(kit.clap, i, 0.25f); break;
  }
  for (size_t i = 0; i < o.onsets.size(); ++i) {
    const double next = i + 1 < o.onsets.size() ? o.onsets[i + 1] : double(st.beats);
    mx.note(o.voice, st.degMidi(o.degrees[i]) + 12 * o.octave, tb + o.onsets[i] * beat,
            (next - o.onsets[i]) * beat * 0.9, o.voice == Timbre::Chip ? 0.3f : 0.36f, st.leadPan, 0.3f);
  }
}

// Renders one part (a whole song, or one part of a medley) starting at t0.
void renderPart(Mixer& mx, const Style& st, const std::vector<Bar>& bars, double t0,
                const std::map<Sec, Hook>& hooks, bool beatSong, float leadGain) {
  const double beat = 60.0 / st.bpm, barLen = st.barSec();
  DrumKit kit(st.drumTune, mx.rng);
  int deg = 2;  // melody position in scale degrees
  for (size_t b = 0; b < bars.size(); ++b) {
    const Bar& bar = bars[b];
    const double tb = t0 + double(b) * barLen;
    const int c = bar.chord;
    const bool final = bar.sec == Sec::Final;
    const bool lastOfSection = bar.inSection == bar.sectionLen - 1;
    if (bar.sec == Sec::Intro && st.opening.on) {
      renderOpening(mx, st, c, tb, kit);
      continue;
    }

    // Pad: the chord held over the bar, an octave below the lead.
    if (st.hasPad) {
      std::vector<int> tones = {c, c + 2, c + 4};
      if (st.sevenths && !final) tones.push_back(c + 6);
      for (int k : tones)
        mx.note(st.pad, st.degMidi(k) - 12, tb, barLen * (final ? 1.2 : 0.98),
                (final ? 0.15f : 0.11f) * (beatSong ? 0.6f : 1.0f), (k - c - 2) * 0.2, 0.6f);
    }

    // Bass, two octaves below.
    const int root = st.degMidi(c) - 24, fifth = st.degMidi(c + 4) - 24;
    auto bassNote = [&](double at, double len, int midi) {
      mx.note(st.bass, midi, tb + at * beat, len * beat * 0.92, 0.42f, 0.0, 0.05f);
    };
    if (final) {
      bassNote(0, st.beats * 1.2, root);
    } else if (st.beats == 3) {
      bassNote(0, 1, root); bassNote(1, 1, fifth); bassNote(2, 1, fifth);
    } else if (bar.sec == Sec::Intro && !beatSong) {
      bassNote(0, 4, root);
    } else {
      switch (st.bassPattern) {
        case 0: bassNote(0, 2, root); bassNote(2, 2, root); break;
        case 1: for (int i = 0; i < 8; ++i) bassNote(i * 0.5, 0.5, root); break;
        case 2: bassNote(0, 1, root); bassNote(1, 1, fifth); bassNote(2, 1, root); bassNote(3, 1, fifth); break;
        default: bassNote(0, 1.5, root); bassNote(1.5, 1, root); bassNote(2.5, 0.5, fifth); bassNote(3, 1, root + 12); break;
      }
    }

    // Drums. Beat songs keep them below the tapped voice.
    const float dg = beatSong ? 0.7f : 1.0f;
    auto dr = [&](const std::vector<float>& v, double at, float g, double pan = 0, float snd = 0.08f) {
      mx.hit(v, tb + at * beat, g * dg, pan, snd);
    };
    if (final) {
      if (st.drums != 4) dr(kit.kick, 0, 0.6f);
      dr(kit.crash, 0, 0.18f, 0.2, 0.3f);
    } else if (bar.sec == Sec::Intro) {
      for (int i = 0; i < st.beats * 2; ++i) dr(kit.shaker, i * 0.5, i % 2 ? 0.1f : 0.06f, 0.3);
      if (beatSong && b + 1 < bars.size() && bars[b + 1].sec != Sec::Intro)
        for (int i = 0; i < 4; ++i) dr(kit.kick, i, 0.45f);
    } else if (st.beats == 3) {
      dr(kit.kick, 0, 0.55f);
      dr(kit.rim, 1, 0.2f, -0.2); dr(kit.rim, 2, 0.16f, -0.2);
      for (int i = 0; i < 6; ++i) dr(kit.shaker, i * 0.5, 0.07f, 0.3);
    } else {
      int style = st.drums;
      if (bar.sec == Sec::Bridge) style = 2;
      bool chorus = bar.sec == Sec::Chorus;
      if (chorus && bar.inSection == 0 && beatSong) dr(kit.crash, 0, 0.14f, 0.2, 0.3f);
      switch (style) {
        case 0:
          for (int i = 0; i < 4; ++i) dr(kit.kick, i, 0.6f);
          // The clap's three bursts read as extra onsets right after a tap;
          // beat songs use the single-hit snare.
          dr(beatSong ? kit.snare : kit.clap, 1, 0.3f, 0, 0.2f);
          dr(beatSong ? kit.snare : kit.clap, 3, 0.3f, 0, 0.2f);
          for (int i = 0; i < 4; ++i) dr(chorus && i == 3 ? kit.hatO : kit.hatC, i + 0.5, 0.14f, 0.25);
          break;
        case 1:
          dr(kit.kick, 0, 0.6f); dr(kit.kick, 2, 0.55f); dr(kit.kick, 2.5, 0.4f);
          dr(kit.snare, 1, 0.32f, 0, 0.2f); dr(kit.snare, 3, 0.32f, 0, 0.2f);
          for (int i = 0; i < 8; ++i) dr(kit.hatC, i * 0.5, i % 2 ? 0.1f : 0.07f, 0.25);
          break;
        case 2:
          dr(kit.kick, 0, 0.6f); dr(kit.kick, 1.5, 0.45f);
          dr(kit.snare, 2, 0.34f, 0, 0.25f);
          for (int i = 0; i < 8; ++i) dr(kit.hatC, i * 0.5, 0.07f, 0.25);
          break;
        case 3:
          dr(kit.kick, 0, 0.5f); dr(kit.rim, 1, 0.2f, -0.2); dr(kit.rim, 3, 0.2f, -0.2);
          for (int i = 0; i < 8; ++i) dr(kit.shaker, i * 0.5, i % 2 ? 0.09f : 0.05f, 0.3);
          break;
        default:
          for (int i = 0; i < 4; ++i) dr(kit.shaker, i + 0.5, 0.05f, 0.3);
          break;
      }
      if (lastOfSection && !beatSong && style != 4) dr(kit.snare, st.beats - 0.5, 0.2f);
    }

    // Arpeggio (quiz songs), an octave over the chord.
    if (st.hasArp && !final && bar.sec != Sec::Intro) {
      const int pat[6] = {0, 2, 4, 7, 4, 2};
      double step = st.bpm < 110 ? 0.25 : 0.5;
      int n = int(st.beats / step);
      for (int i = 0; i < n; ++i)
        mx.note(st.arp, st.degMidi(c + pat[i % 6]) + 12, tb + i * step * beat, step * beat * 0.9,
                0.09f, st.arpPan, 0.4f);
    }

    // Lead: the hook realised on this bar's chord. In beat songs every lead
    // note is a tap, logged at its exact first sample.
    auto leadNote = [&](double at, double len, int d) {
      double start = tb + at * beat;
      mx.note(st.lead, st.degMidi(d), start, len, leadGain, st.leadPan, 0.3f);
      if (beatSong) {
        // A short mallet click on every tapped note: the player hears the
        // exact moment to tap even over a busy bar.
        mx.hit(kit.tapClick, start, 0.22f, st.leadPan, 0.0f);
        mx.taps.push_back(mx.at(start));
      }
    };
    if (final) {
      leadNote(0, barLen, deg >= 4 ? 7 : 0);  // end on the tonic
      continue;
    }
    auto it = hooks.find(bar.sec);
    if (it == hooks.end()) continue;
    const Hook& hk = it->second;
    const int half = bar.inSection % 2;
    const auto& on = hk.onsets[half];
    const auto& stp = hk.steps[half];
    for (size_t i = 0; i < on.size(); ++i) {
      deg += stp[i];
      if (deg > 9) deg -= 7;
      if (deg < -2) deg += 7;
      double o = on[i];
      if (o == std::floor(o) && int(o) % 2 == 0) deg = nearestChordTone(c, deg);
      bool lastNote = i + 1 == on.size();
      if (lastNote && lastOfSection && half == 1) deg = nearestChordTone(0, deg);
      double next = lastNote ? double(st.beats) : on[i + 1];
      leadNote(o, (next - o) * beat * 0.9, deg);
    }
  }
}

std::vector<Bar> layoutBars(const Style& st, int total, bool first, bool last) {
  std::vector<Bar> bars;
  auto section = [&](Sec s, int len, const std::array<int, 4>& prog) {
    for (int i = 0; i < len; ++i) bars.push_back({s, prog[size_t(i % 4)], i, len});
  };
  int intro = first ? 2 : 1;
  section(Sec::Intro, intro, st.progA);
  int left = total - intro - (last ? 1 : 0);
  int block = 0;
  while (left > 0) {
    int len = std::min(left, left >= 8 ? 8 : 4);
    if (left < 4) len = left;
    Sec s;
    if (block % 2 == 0) s = Sec::Verse;
    else s = Sec::Chorus;
    if (block == 4 && len >= 4) { s = Sec::Bridge; len = 4; }
    if (left - len > 0 && left - len < 4) len = left;  // no stub sections
    section(s, len, s == Sec::Chorus ? st.progB : st.progA);
    left -= len;
    ++block;
  }
  if (last) bars.push_back({Sec::Final, 0, 0, 1});
  return bars;
}

void finish(Stereo& pcm, double fadeSec) {
  const size_t n = pcm.size(), f = size_t(fadeSec * kSongRate);
  for (size_t i = 0; i < f && i < n; ++i) {
    float g = float(i) / float(f);
    g = g * g;
    pcm.l[n - 1 - i] *= g;
    pcm.r[n - 1 - i] *= g;
  }
  const size_t in = size_t(0.004 * kSongRate);
  for (size_t i = 0; i < in && i < n; ++i) {
    pcm.l[i] *= float(i) / float(in);
    pcm.r[i] *= float(i) / float(in);
  }
}

double rms(const Stereo& s) {
  double acc = 0;
  for (size_t i = 0; i < s.size(); ++i) acc += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
  return std::sqrt(acc / double(2 * std::max<size_t>(1, s.size())));
}

double peak(const Stereo& s) {
  double p = 0;
  for (size_t i = 0; i < s.size(); ++i) p = std::max({p, double(std::fabs(s.l[i])), double(std::fabs(s.r[i]))});
  return p;
}

void scale(Stereo& s, double g) {
  for (size_t i = 0; i < s.size(); ++i) { s.l[i] *= float(g); s.r[i] *= float(g); }
}

// Loudness to a common RMS, never above the peak ceiling that leaves the MP3
// decoder's overshoot room.
void normalise(Stereo& s, double targetRms, double ceiling) {
  double r = rms(s), p = peak(s);
  if (r <= 0 || p <= 0) return;
  scale(s, std::min(targetRms / r, ceiling / p));
}

Stereo mixDown(Mixer& mx, float reverbWet) {
  Stereo out = mx.dry;
  Reverb rv(kSongRate, 0.82, 0.3);
  rv.process(mx.send, out, reverbWet * 3.0f);
  return out;
}

}  // namespace

namespace {
Rng quizRng(int number) { return Rng(0xC0FFEE00ull + uint64_t(number) * 0x9E3779B1ull); }
}  // namespace

SongStyle quizSongStyle(int number) {
  Rng rng = quizRng(number);
  const Style st = drawStyle(rng, false);
  SongStyle s;
  s.tonic = st.tonic;
  s.minor = st.minor;
  s.beats = st.beats;
  s.bpm = st.bpm;
  s.progA = st.progA;
  s.progB = st.progB;
  s.lead = int(st.lead);
  s.pad = int(st.pad);
  s.bass = int(st.bass);
  s.arp = int(st.arp);
  s.hasPad = st.hasPad;
  s.hasArp = st.hasArp;
  s.drums = st.drums;
  return s;
}

RenderedSong renderQuizSong(int number) {
  Rng rng = quizRng(number);
  Style st = drawStyle(rng, false);
  // Drawn on a stream of its own, so the rest of the clip stays as it was.
  Rng openRng(0x0FE41A6ull ^ (uint64_t(number) * 0xD1B54A32D192ED03ull));
  st.opening = drawOpening(openRng, st);
  const double barLen = st.barSec(), tail = 1.4;
  int nbars = int(std::ceil((12.6 - tail) / barLen));
  while ((nbars + 1) * barLen + tail < 17.5 && rng.chance(0.5)) ++nbars;
  const double total = nbars * barLen + tail;

  std::map<Sec, Hook> hooks;
  hooks[Sec::Chorus] = drawHook(rng, st.beats, rng.below(2) + (st.bpm < 100 ? 1 : 0));
  std::vector<Bar> bars;
  bars.push_back({Sec::Intro, st.progA[0], 0, 1});
  for (int i = 0; i < nbars - 2; ++i) bars.push_back({Sec::Chorus, st.progA[size_t((i + 1) % 4)], i, nbars - 2});
  bars.push_back({Sec::Final, 0, 0, 1});

  Mixer mx(size_t(total * kSongRate), rng.next());
  renderPart(mx, st, bars, 0.0, hooks, false, st.lead == Timbre::Chip ? 0.36f : 0.42f);
  Stereo music = mixDown(mx, st.reverb);
  normalise(music, 0.14, 0.8);

  // Music alone: a clip never names itself, the player must know the tune.
  finish(music, 1.2);
  double p = peak(music);
  if (p > 0.84) scale(music, 0.84 / p);
  return {std::move(music), {}};
}

RenderedSong renderBeatSong(int id) {
  Rng rng(0xBEA7BEA7ull + uint64_t(id) * 0x2545F491ull);
  const bool medley = id < content::kMedleyCount;
  const double target = rng.range(70.0, 100.0);
  const int parts = medley ? 3 : 1;

  struct PartPlan { Style st; std::vector<Bar> bars; std::map<Sec, Hook> hooks; double t0; };
  for (int density = 0; density <= 2; ++density) {
    Rng r2(rng.s + uint64_t(density));
    std::vector<PartPlan> plan;
    double t = 0;
    for (int p = 0; p < parts; ++p) {
      PartPlan pp;
      pp.st = drawStyle(r2, true);
      if (p > 0) pp.st.bpm = plan[0].st.bpm + r2.range(-10, 10);  // medley parts stay danceable
      int nb = int((target / parts) / pp.st.barSec());
      pp.bars = layoutBars(pp.st, nb, p == 0, p == parts - 1);
      pp.hooks[Sec::Verse] = drawHook(r2, 4, density);
      pp.hooks[Sec::Chorus] = drawHook(r2, 4, std::min(2, density + 1));
      pp.hooks[Sec::Bridge] = drawHook(r2, 4, 0);
      pp.t0 = t;
      t += double(pp.bars.size()) * pp.st.barSec();
      plan.push_back(std::move(pp));
    }
    const double total = t + 2.0;
    Mixer mx(size_t(total * kSongRate), r2.next());
    for (const PartPlan& pp : plan) renderPart(mx, pp.st, pp.bars, pp.t0, pp.hooks, true, 0.65f);
    if (mx.taps.size() < 120 && density < 2) continue;  // too sparse for a round: denser hooks
    Stereo out = mixDown(mx, plan[0].st.reverb * 0.8f);
    normalise(out, 0.15, 0.8);
    finish(out, 1.5);
    std::sort(mx.taps.begin(), mx.taps.end());
    return {std::move(out), std::move(mx.taps)};
  }
  return RenderedSong{Stereo(0), {}};  // unreachable: density 2 always returns
}

const std::vector<std::string>& musicNames() {
  // Each game's loop as its row names it ("Music/<name>"), then the hub's.
  static const std::vector<std::string> names = [] {
    constexpr std::string_view kDir = "Music/";
    std::vector<std::string> v;
    for (const content::GameRow& g : content::kGameRows)
      if (g.music.substr(0, kDir.size()) == kDir) v.emplace_back(g.music.substr(kDir.size()));
    v.emplace_back("hub");
    return v;
  }();
  return names;
}

Stereo renderMusicLoop(const std::string& name) {
  // Each game keeps its own voice and pace; the key and tunes come from its seed.
  struct Look { const char* name; Timbre lead; double bpm; int drums; bool minor, arp; };
  static const Look looks[] = {
      {"razi", Timbre::Marimba, 118, 1, false, true},     {"hearty", Timbre::Bell, 126, 0, false, true},
      {"jump_tap", Timbre::Chip, 132, 0, false, true},    {"up_and_down", Timbre::Pluck, 122, 1, true, true},
      {"angle_jump", Timbre::SawLead, 112, 2, true, true}, {"hub", Timbre::EPiano, 88, 3, false, false},
  };
  uint64_t h = 1469598103934665603ull;  // FNV-1a of the name
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  const Look* look = nullptr;
  for (const Look& l : looks)
    if (name == l.name) look = &l;
  // A new game's loop gets a lively look of its own from its name.
  Look drawn{};
  if (!look) {
    static constexpr Timbre kLeads[] = {Timbre::Marimba, Timbre::Bell, Timbre::Chip, Timbre::Pluck, Timbre::SawLead};
    Rng pick(h ^ 0x9e3779b97f4a7c15ull);
    drawn = {"", kLeads[pick.below(int(std::size(kLeads)))], 110.0 + pick.below(25), pick.below(3),
             pick.below(2) == 1, true};
    look = &drawn;
  }
  const bool soft = name == "hub";

  Rng rng(h);
  Style st = drawStyle(rng, false);
  st.lead = look->lead;
  st.bpm = look->bpm;
  st.beats = 4;
  st.drums = look->drums;
  st.hasArp = look->arp;
  st.hasPad = true;
  if (st.minor != look->minor) {
    st.minor = look->minor;
    st.progA = st.minor ? kMinorProgs[size_t(rng.below(int(kMinorProgs.size())))]
                        : kMajorProgs[size_t(rng.below(int(kMajorProgs.size())))];
    st.progB = st.minor ? kMinorProgs[size_t(rng.below(int(kMinorProgs.size())))]
                        : kMajorProgs[size_t(rng.below(int(kMajorProgs.size())))];
  }
  if (soft) st.pad = Timbre::StringPad;

  // Eight-bar phrases until the loop is at least 30 s long.
  const double barLen = st.barSec();
  int nbars = 8;
  while (nbars * barLen < 30.0) nbars += 8;
  std::vector<Bar> bars;
  auto section = [&](Sec s, int len, const std::array<int, 4>& prog) {
    for (int i = 0; i < len; ++i) bars.push_back({s, prog[size_t(i % 4)], i, len});
  };
  for (int b = 0; b < nbars; b += 8) {
    const int block = b / 8;
    if (block == 2) {
      section(Sec::Bridge, 4, st.progA);
      section(Sec::Chorus, 4, st.progB);
    } else {
      section(block % 2 ? Sec::Chorus : Sec::Verse, 8, block % 2 ? st.progB : st.progA);
    }
  }
  std::map<Sec, Hook> hooks;
  hooks[Sec::Verse] = drawHook(rng, 4, soft ? 0 : 1);
  hooks[Sec::Chorus] = drawHook(rng, 4, soft ? 1 : 2);
  hooks[Sec::Bridge] = drawHook(rng, 4, 0);

  // Whole bars, so the loop's end is on the downbeat of its start.
  const size_t loop = size_t(std::llround(double(nbars) * barLen * kSongRate));
  const size_t tail = size_t(std::ceil((barLen + 4.0) * kSongRate));
  Mixer mx(loop + tail, rng.next());
  renderPart(mx, st, bars, 0.0, hooks, false, soft ? 0.32f : 0.38f);
  auto fold = [&](Stereo& s) {  // what rings past the end sounds over the start
    for (size_t i = loop; i < s.size(); ++i) {
      s.l[i - loop] += s.l[i];
      s.r[i - loop] += s.r[i];
    }
    s.l.resize(loop);
    s.r.resize(loop);
  };
  fold(mx.dry);
  fold(mx.send);
  // The room runs over the loop twice and the second pass is kept: its
  // start then carries the reverb tail of the loop's end.
  Stereo send2(2 * loop), wet(2 * loop);
  for (size_t i = 0; i < loop; ++i) {
    send2.l[i] = send2.l[i + loop] = mx.send.l[i];
    send2.r[i] = send2.r[i + loop] = mx.send.r[i];
  }
  Reverb rv(kSongRate, 0.82, 0.3);
  rv.process(send2, wet, st.reverb * 3.0f);
  Stereo out = std::move(mx.dry);
  for (size_t i = 0; i < loop; ++i) {
    out.l[i] += wet.l[i + loop];
    out.r[i] += wet.r[i + loop];
  }
  // The file starts an eighth of a beat before the first downbeat, so the
  // join falls between notes, where only sustained sound crosses it.
  const size_t early = size_t(std::llround(60.0 / st.bpm / 8.0 * kSongRate));
  std::rotate(out.l.begin(), out.l.end() - long(early), out.l.end());
  std::rotate(out.r.begin(), out.r.end() - long(early), out.r.end());
  const double p = peak(out);
  if (p > 0) scale(out, (soft ? 0.4 : 0.5) / p);  // -6 dBFS (the hub -8), under the effects at -1
  return out;
}

}  // namespace snd
