// The generated sound as the game hears it: decoded by the engine's own
// clips (gapless MP3) and played through its mixer. Effects share one
// loudness under -1 dBFS, music loops have no seam and sit under the
// effects, quiz clips open differently, and beat maps sit on what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "content/texts.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "measure.h"

namespace {

const std::string kRes = std::string(VELLORA_BUILD_DIR) + "/res";
const std::string kServed = std::string(VELLORA_BUILD_DIR) + "/served";

const char* const kEffects[] = {"right", "wrong", "jump", "coin", "hit",  "block", "lost", "levelcomplete",
                                "tick",  "click", "whoosh", "land", "pop", "combo", "fail"};
// Every game's loop as its row names it, and the hub's.
std::vector<std::string> MusicNames() {
  std::vector<std::string> v;
  for (const content::GameRow& g : content::kGameRows)
    if (g.music.substr(0, 6) == "Music/") v.emplace_back(g.music.substr(6));
  v.emplace_back("hub");
  return v;
}

std::shared_ptr<ve::AudioClip> load(const std::string& path) {
  std::string err;
  auto clip = ve::AudioClip::LoadFile(path, &err);
  EXPECT_TRUE(clip) << path << ": " << err;
  return clip;
}

std::vector<float> channel(const ve::AudioClip& c, int ch) {
  std::vector<float> v(size_t(c.frames()));
  for (size_t i = 0; i < v.size(); ++i) v[i] = c.data()[i * size_t(c.channels()) + size_t(ch)];
  return v;
}

std::vector<float> monoOf(const float* interleaved, size_t frames, int channels) {
  std::vector<float> m(frames);
  for (size_t i = 0; i < frames; ++i) {
    float s = 0;
    for (int c = 0; c < channels; ++c) s += interleaved[i * size_t(channels) + size_t(c)];
    m[i] = s / float(channels);
  }
  return m;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Plays a clip on the virtual mixer in device-sized blocks and returns the
// mono mix (48 kHz) of the first `seconds`.
std::vector<float> playThroughMixer(const std::shared_ptr<ve::AudioClip>& clip, double seconds, bool loop) {
  ve::Engine e;
  e.log().SetQuiet(true);
  ve::Audio audio;
  audio.Attach(e);
  auto& src = e.CreateObject("Speaker").AddComponent<ve::AudioSource>();
  src.SetClip(clip);
  src.SetLoop(loop);
  src.Play();
  std::vector<float> mono;
  const int block = 512;
  while (double(mono.size()) < seconds * ve::kMixRate) {
    const std::vector<float> mix = audio.RenderVirtual(double(block) / ve::kMixRate);
    const std::vector<float> m = monoOf(mix.data(), mix.size() / ve::kMixChannels, ve::kMixChannels);
    mono.insert(mono.end(), m.begin(), m.end());
  }
  return mono;
}

// Largest |second difference| of x over [a, b), skipping [skipA, skipB).
double roughness(const std::vector<float>& x, size_t a, size_t b, size_t skipA = 0, size_t skipB = 0) {
  double r = 0;
  for (size_t i = std::max<size_t>(a, 1); i + 1 < b && i + 1 < x.size(); ++i)
    if (i < skipA || i >= skipB) r = std::max(r, double(std::fabs(x[i + 1] - 2 * x[i] + x[i - 1])));
  return r;
}

double rmsOf(const std::vector<float>& x, size_t a, size_t b) {
  double e = 0;
  for (size_t i = a; i < b; ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / double(std::max<size_t>(1, b - a)));
}

TEST(Mastering, EffectsShareOneLoudnessUnderMinusOneDbfs) {
  double lo = 1e9, hi = -1e9;
  for (const char* name : kEffects) {
    const std::string path = kRes + "/Sfx/" + name + ".wav";
    auto clip = load(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->sampleRate(), 48000) << path;  // the loudness weighting is for 48 kHz
    const std::vector<float> x = monoOf(clip->data(), size_t(clip->frames()), clip->channels());
    float peak = 0;
    for (float s : x) peak = std::max(peak, std::fabs(s));
    // A flattened top (three equal samples at the peak) is clipping even under full scale.
    int flat = 0;
    for (size_t i = 2; i < x.size(); ++i)
      if (std::fabs(x[i]) == peak && x[i] == x[i - 1] && x[i] == x[i - 2]) ++flat;
    const double loud = measure::loudnessDb48k(x);
    EXPECT_LE(db(peak), -1.0) << path;
    EXPECT_EQ(flat, 0) << path << " has clipped runs";
    lo = std::min(lo, loud);
    hi = std::max(hi, loud);
    std::printf("Sfx/%-14s peak %6.2f dBFS  loudness %6.2f dB (K-weighted, loudest 100 ms)  %.3f s\n", name,
                db(peak), loud, clip->LengthSeconds());
  }
  EXPECT_LE(hi - lo, 3.0) << "effects differ in loudness by " << hi - lo << " dB";
  std::printf("effects loudness spread %.2f dB\n", hi - lo);
}

// The loop's last sample runs into its first as smoothly as the samples
// around it do, in the decoded clip and in the mixer playing it looped, with
// no gap (the encoder's padding trimmed) and the music under the effects.
TEST(Music, LoopsWithoutASeamUnderTheEffects) {
  auto coin = load(kRes + "/Sfx/coin.wav");
  ASSERT_TRUE(coin);
  const double effect = measure::loudnessDb48k(monoOf(coin->data(), size_t(coin->frames()), coin->channels()));
  for (const std::string& name : MusicNames()) {
    const std::string path = kRes + "/Music/" + name + ".mp3";
    auto clip = load(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->channels(), 2) << path;
    const double sec = clip->LengthSeconds();
    EXPECT_GE(sec, 30.0) << path;
    EXPECT_LE(sec, 60.0) << path;
    const size_t n = size_t(clip->frames()), near = size_t(0.1 * clip->sampleRate());
    float peak = 0;
    for (size_t i = 0; i < n * 2; ++i) peak = std::max(peak, std::fabs(clip->data()[i]));
    const bool hub = name == "hub";
    EXPECT_GE(db(peak), hub ? -10.0 : -7.5) << path;
    EXPECT_LE(db(peak), hub ? -6.5 : -4.5) << path;

    // The join falls between notes, so within 8 ms of it only sustained
    // sound plays: a step there (a tail cut off, the codec's cold start or
    // padding) stands out against the smooth sound around it.
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<float> x = channel(*clip, ch);
      std::vector<float> round(x.end() - long(near), x.end());  // the end, then the start
      round.insert(round.end(), x.begin(), x.begin() + long(near));
      const size_t w8 = size_t(0.008 * clip->sampleRate());
      const double seam = roughness(round, near - 2, near + 2);
      const double around = roughness(round, near - w8, near + w8, near - 2, near + 2);
      EXPECT_LE(seam, 1.5 * around) << path << " channel " << ch << ": a click where the loop joins";
      const double jump = std::fabs(round[near] - round[near - 1]);
      double step = 0;
      for (size_t i = near - w8; i < near + w8; ++i)
        if (i != near) step = std::max(step, double(std::fabs(round[i] - round[i - 1])));
      EXPECT_LE(jump, 1.5 * step) << path << " channel " << ch << ": a step where the loop joins";
      if (ch == 0)
        std::printf("Music/%-12s join: 2nd difference %.5f, around it %.5f; step %.5f, around %.5f\n", name.c_str(),
                    seam, around, jump, step);
    }

    // Through the mixer, looped: the music plays on through the join.
    const std::vector<float> out = playThroughMixer(clip, sec + 0.3, true);
    const size_t join = size_t(std::llround(sec * ve::kMixRate)), span = size_t(0.1 * ve::kMixRate);
    const size_t w8 = size_t(0.008 * ve::kMixRate);
    ASSERT_GT(out.size(), join + span);
    const double level = rmsOf(out, join - 10 * span, join + span);
    const size_t w = size_t(0.005 * ve::kMixRate);
    double quietest = 1;
    for (size_t a = join - span; a + w < join + span; a += w / 2) quietest = std::min(quietest, rmsOf(out, a, a + w));
    EXPECT_GT(quietest, 0.1 * level) << path << ": a gap at the loop point";
    EXPECT_LE(roughness(out, join - 3, join + 3), 1.5 * roughness(out, join - w8, join + w8, join - 3, join + 3))
        << path << ": the mixer clicks at the loop point";

    // Under the effects: its loudest moments stay below an effect's level.
    const double loud = measure::loudnessDb48k(std::vector<float>(out.begin(), out.begin() + long(join)));
    EXPECT_LT(loud, effect - 1.0) << path << " is not under the effects";
    std::printf("Music/%-12s %.2f s  peak %.2f dBFS  loudness %.2f dB (effects %.2f)\n", name.c_str(), sec, db(peak), loud,
                effect);
  }
}

// Normalised cross-correlation of every pair of clip openings (mono, first
// 1.4 s), best lag within 50 ms. The search runs on a 4x decimated copy by
// FFT, two pairs per transform; pairs that come near the limit are measured
// again at the full rate around their best lag.
TEST(QuizClips, OpeningsCanBeToldApart) {
  const double kOpen = 1.4, kLag = 0.05, kLimit = 0.5;
  const int kDec = 4;
  struct Opening {
    std::vector<float> full;
    std::vector<double> dec, energy;  // energy: prefix sums of dec squared
    std::vector<std::complex<double>> spectrum;
  };
  const size_t fftN = 16384;
  std::vector<Opening> open(size_t(content::kSongCount));
  double rate = 0;
  for (int s = 0; s < content::kSongCount; ++s) {
    auto clip = load(kRes + "/Song/m" + std::to_string(s) + ".mp3");
    ASSERT_TRUE(clip);
    rate = clip->sampleRate();
    const size_t m = size_t(kOpen * rate);
    ASSERT_GE(size_t(clip->frames()), m);
    Opening& o = open[size_t(s)];
    o.full = monoOf(clip->data(), m, clip->channels());
    o.dec.resize(m / kDec);
    for (size_t i = 0; i < o.dec.size(); ++i) {
      double a = 0;
      for (int k = 0; k < kDec; ++k) a += o.full[i * kDec + size_t(k)];
      o.dec[i] = a / kDec;
    }
    o.energy.assign(o.dec.size() + 1, 0.0);
    for (size_t i = 0; i < o.dec.size(); ++i) o.energy[i + 1] = o.energy[i] + o.dec[i] * o.dec[i];
    o.spectrum.assign(fftN, 0.0);
    for (size_t i = 0; i < o.dec.size(); ++i) o.spectrum[i] = o.dec[i];
    measure::fft(o.spectrum, false);
  }
  const long maxLag = long(std::ceil(kLag * rate / kDec));
  const long md = long(open[0].dec.size());
  ASSERT_GE(long(fftN), md + maxLag) << "the circular correlation would wrap";

  // NCC at a lag from the raw correlation, each side normalised over the overlap.
  auto ncc = [&](const Opening& a, const Opening& b, long lag, double r) {
    const double ea = lag >= 0 ? a.energy[size_t(md - lag)] : a.energy[size_t(md)] - a.energy[size_t(-lag)];
    const double eb = lag >= 0 ? b.energy[size_t(md)] - b.energy[size_t(lag)] : b.energy[size_t(md + lag)];
    return r / std::sqrt(std::max(ea * eb, 1e-20));
  };
  auto fullNcc = [&](const Opening& a, const Opening& b, long lag) {  // full rate
    const long n = long(a.full.size());
    double r = 0, ea = 0, eb = 0;
    for (long t = std::max(0L, -lag); t < std::min(n, n - lag); ++t) {
      const double x = a.full[size_t(t)], y = b.full[size_t(t + lag)];
      r += x * y;
      ea += x * x;
      eb += y * y;
    }
    return r / std::sqrt(std::max(ea * eb, 1e-20));
  };

  struct Pair { int a, b; };
  std::vector<Pair> pairs;
  for (int a = 0; a < content::kSongCount; ++a)
    for (int b = a + 1; b < content::kSongCount; ++b) pairs.push_back({a, b});
  double worst = 0;
  Pair worstPair{0, 0};
  int over = 0;
  std::vector<std::complex<double>> z(fftN);
  for (size_t p = 0; p < pairs.size(); p += 2) {
    const Pair& p0 = pairs[p];
    const Pair* p1 = p + 1 < pairs.size() ? &pairs[p + 1] : nullptr;
    // Both correlations are real, so one inverse transform carries two.
    for (size_t k = 0; k < fftN; ++k) {
      z[k] = std::conj(open[size_t(p0.a)].spectrum[k]) * open[size_t(p0.b)].spectrum[k];
      if (p1) z[k] += std::complex<double>(0, 1) * std::conj(open[size_t(p1->a)].spectrum[k]) * open[size_t(p1->b)].spectrum[k];
    }
    measure::fft(z, true);
    for (int which = 0; which < (p1 ? 2 : 1); ++which) {
      const Pair& pr = which ? *p1 : p0;
      const Opening &a = open[size_t(pr.a)], &b = open[size_t(pr.b)];
      double best = 0;
      long bestLag = 0;
      for (long lag = -maxLag; lag <= maxLag; ++lag) {
        const std::complex<double> c = z[size_t((lag + long(fftN)) % long(fftN))] / double(fftN);
        const double v = std::fabs(ncc(a, b, lag, which ? c.imag() : c.real()));
        if (v > best) { best = v; bestLag = lag; }
      }
      if (best > 0.7 * kLimit) {
        double fine = 0;
        for (long l = bestLag * kDec - 2 * kDec; l <= bestLag * kDec + 2 * kDec; ++l)
          fine = std::max(fine, std::fabs(fullNcc(a, b, l)));
        best = fine;
      }
      if (best > kLimit) {
        ++over;
        ADD_FAILURE() << "m" << pr.a << " and m" << pr.b << " open alike: correlation " << best;
      }
      if (best > worst) { worst = best; worstPair = pr; }
    }
  }
  EXPECT_EQ(over, 0);
  // The measure itself: a copy of an opening 30 ms late is found at once.
  Opening late = open[7];
  late.full.assign(size_t(0.03 * rate), 0.f);
  late.full.insert(late.full.end(), open[7].full.begin(), open[7].full.end() - long(0.03 * rate));
  EXPECT_GT(fullNcc(open[7], late, long(std::lround(0.03 * rate))), 0.95);
  std::printf("quiz clip openings: %zu pairs, highest correlation %.3f (m%d, m%d)\n", pairs.size(), worst,
              worstPair.a, worstPair.b);
}

std::vector<double> readBeatMap(const std::string& path) {
  std::ifstream f(path);
  std::vector<double> t;
  std::string line;
  while (std::getline(f, line)) t.push_back(std::atof(line.c_str()));
  return t;
}

// Each mapped note starts in the mixer's output within 5 ms of its map time.
TEST(BeatMaps, NotesStartInTheMixerOutputAtTheirMapTimes) {
  double worst = 0, sum = 0;
  size_t entries = 0;
  for (int n = 0; n < content::kBeatSongCount; ++n) {
    const std::string song = kServed + "/vellora/Beats/ftb" + std::to_string(n) + ".mp3";
    auto clip = load(song);
    ASSERT_TRUE(clip);
    const std::vector<double> map = readBeatMap(kRes + "/Beats/ftb" + std::to_string(n) + "time.txt");
    ASSERT_FALSE(map.empty());
    const std::vector<float> out = playThroughMixer(clip, clip->LengthSeconds(), false);
    double songWorst = 0;
    int off = 0;
    for (double t : map) {
      const double err = measure::onsetNear(out, ve::kMixRate, t, 0.03) - t;
      sum += err;
      songWorst = std::max(songWorst, std::fabs(err));
      if (std::fabs(err) > 0.005) ++off;
    }
    EXPECT_EQ(off, 0) << song << ": " << off << " of " << map.size() << " notes more than 5 ms from the map (worst "
                      << songWorst * 1000 << " ms)";
    worst = std::max(worst, songWorst);
    entries += map.size();
  }
  std::printf("beat maps through the mixer: %zu notes, mean error %+.2f ms, worst %.2f ms\n", entries,
              sum / double(entries) * 1000, worst * 1000);
}

}  // namespace
