// The generated sound content: what the build wrote, that a rerun writes the
// same bytes, and that beat maps sit on the notes a decoder actually plays.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/texts.h"
#include "measure.h"
#include "voice.h"

namespace fs = std::filesystem;

namespace {

// These folders hold what the build has already generated, so the generator has to have run into
// them before these tests start.
const std::string kBuild = VELLORA_BUILD_DIR;
const std::string kRes = kBuild + "/res";
const std::string kServed = kBuild + "/served";

// Binary mode keeps the bytes as stored, which the byte-for-byte comparisons rely on. A file that
// cannot be opened gives an empty string, not an error, so callers check for emptiness themselves.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// `ok` turns true only when the decoder reaches the end of the stream; after an error part way,
// `mono` keeps what came before it. `peak` is taken per channel before the mixdown, because
// averaging could hide one channel at full scale.
struct Decoded {
  bool ok = false;
  long rate = 0;
  int channels = 0;
  std::vector<float> mono;
  double seconds() const { return rate ? double(mono.size()) / double(rate) : 0; }
  float peak = 0;
};

// Decodes a whole MP3 to float and averages the channels into `mono`. With `gapless` false the
// encoder's delay and padding stay in, so everything is heard later than in a trimmed decode.
Decoded decode(const std::string& path, bool gapless) {
  Decoded d;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return d;
  // Trimming is normally on by default in mpg123, so the untrimmed case must remove the flag
  // explicitly. It has to be settled before the file is opened.
  mpg123_param(mh, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  // Clearing the format table and then allowing only 32-bit float is what makes the cast of the
  // byte buffer to `float` below valid. The two listed rates are the only ones accepted.
  mpg123_format_none(mh);
  for (long r : {44100L, 48000L}) mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
    int enc = 0;
    mpg123_getformat(mh, &d.rate, &d.channels, &enc);
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
      size_t got = 0;
      int rc = mpg123_read(mh, buf.data(), buf.size(), &got);
      const float* f = reinterpret_cast<const float*>(buf.data());
      size_t n = got / sizeof(float);
      // Steps by whole frames. The 65536-byte buffer holds 16384 floats, or 8192 stereo frames, so
      // a full read does not split a frame.
      for (size_t i = 0; i + size_t(d.channels) <= n; i += size_t(d.channels)) {
        float s = 0;
        for (int c = 0; c < d.channels; ++c) {
          s += f[i + size_t(c)];
          d.peak = std::max(d.peak, std::fabs(f[i + size_t(c)]));
        }
        d.mono.push_back(s / float(d.channels));
      }
      // Checked after the samples are taken, since the read that reports the end can still deliver
      // the last of them.
      if (rc == MPG123_DONE) { d.ok = true; break; }
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return d;
}

// One time in seconds per line. `atof` turns a blank or unreadable line into 0, which the checks
// on the first entry and on rising order then catch.
std::vector<double> readBeatMap(const std::string& path) {
  std::vector<double> t;
  std::istringstream in(readAll(path));
  std::string line;
  while (std::getline(in, line)) t.push_back(std::atof(line.c_str()));
  return t;
}

// The answer moves in steps of 8 samples at 44.1 or 48 kHz, under 0.2 ms, which is fine enough for
// the 5 ms tolerance. It always lies near the search window, so a badly misplaced note shows an
// error of about `window`, not its true distance.
double onsetNear(const Decoded& d, double expect, double window) {
  return measure::onsetNear(d.mono, double(d.rate), expect, window);
}

// The shell splits `args` at spaces, so paths passed in it must contain none. Returns the exit
// status, or -1 if the command did not exit normally.
int runGenerator(const std::string& args) {
  std::string cmd = "'" + kBuild + "/contentgen-sound' " + args + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(SoundBuild, PackagedSongsAreDistinctTunesOfTheRightLength) {
  std::vector<std::string> seen;
  for (int n = 0; n < content::kSongCount; ++n) {
    const std::string path = kRes + "/Song/m" + std::to_string(n) + ".mp3";
    ASSERT_TRUE(fs::exists(path)) << path;
    Decoded d = decode(path, true);
    ASSERT_TRUE(d.ok) << path;
    EXPECT_TRUE(d.rate == 44100 || d.rate == 48000) << path;
    EXPECT_GT(d.seconds(), 12.0) << path;
    EXPECT_LT(d.seconds(), 20.0) << path;
    EXPECT_LT(d.peak, 0.99f) << path << " clips";
    EXPECT_GT(d.peak, 0.3f) << path << " is too quiet";
    // ~128 kbps: the size follows from the length.
    double kbps = double(fs::file_size(path)) * 8 / d.seconds() / 1000;
    // For example, 240000 bytes over 15 s is 240000 * 8 / 15 / 1000 = 128 kbps.
    EXPECT_NEAR(kbps, 128, 6) << path;
    std::string bytes = readAll(path);
    for (size_t k = 0; k < seen.size(); ++k) EXPECT_FALSE(bytes == seen[k]) << "m" << n << " equals m" << k;
    seen.push_back(std::move(bytes));
  }
  // The loop cannot notice a surplus clip, so the first index past the end is probed. It is a
  // literal and must move if the song count changes.
  EXPECT_FALSE(fs::exists(kRes + "/Song/m93.mp3"));
}

// A music quiz is won by knowing the tune: no clip speaks its title. The
// title is spoken here with the voice the generator would give it, and
// looked for anywhere in the clip (normalised cross-correlation); a clip
// that held it, even under the music, would match it closely.
TEST(SoundBuild, NoClipSpeaksItsTitle) {
  snd::Speaker speaker;
  for (int n : {1, 8, 30, 61, 77, 92}) {
    const Decoded clip = decode(kRes + "/Song/m" + std::to_string(n) + ".mp3", true);
    ASSERT_TRUE(clip.ok);
    const std::vector<float> voice =
        speaker.say(std::string(content::kSongTitles[n]), n, double(clip.rate), 1.0f);
    // Also guards the measure: a silent or empty voice has no energy, the correlation would never
    // beat 0, and the test would pass without having looked for anything.
    ASSERT_GT(voice.size(), size_t(clip.rate / 4)) << "m" << n << ": the title was not spoken";
    // The transform must hold both signals end to end or the circular correlation would wrap. A 15
    // s clip and a 1 s voice at 44.1 kHz need 705600 points, rounded up to 1048576.
    const size_t N = clip.mono.size(), M = voice.size();
    size_t fftN = 1;
    while (fftN < N + M) fftN <<= 1;
    std::vector<std::complex<double>> X(fftN), V(fftN);
    for (size_t i = 0; i < N; ++i) X[i] = clip.mono[i];
    for (size_t i = 0; i < M; ++i) V[i] = voice[i];
    measure::fft(X, false);
    measure::fft(V, false);
    // Conjugating the voice makes this a correlation: after the inverse transform, `X[lag]` is the
    // sum of voice[t] * clip[t + lag], still scaled by `fftN`.
    for (size_t k = 0; k < fftN; ++k) X[k] = std::conj(V[k]) * X[k];
    measure::fft(X, true);
    std::vector<double> energy(N + 1, 0.0);
    // Prefix sums give the clip's energy under the voice at any lag with one subtraction.
    for (size_t i = 0; i < N; ++i) energy[i + 1] = energy[i] + double(clip.mono[i]) * clip.mono[i];
    double ev = 0;
    for (float x : voice) ev += double(x) * x;
    double best = 0, best_at = 0;
    // Only lags where the whole voice fits inside the clip are tried. Writing it as `lag + M <= N`
    // avoids the unsigned wrap of `N - M` when the voice is longer.
    for (size_t lag = 0; lag + M <= N; ++lag) {
      const double ex = energy[lag + M] - energy[lag];
      // Near silence the divisor almost vanishes and rounding noise could pass for a match.
      if (ex < 1e-9) continue;
      // An exact copy scores 1 at any volume, and the absolute value catches an inverted one too.
      // Mixed with unrelated music, the score is about the square root of the voice's share of the
      // energy: 0.71 at half, and the 0.3 limit at 9%.
      const double c = std::fabs(X[lag].real() / double(fftN)) / std::sqrt(ev * ex);
      if (c > best) { best = c; best_at = double(lag) / double(clip.rate); }
    }
    EXPECT_LT(best, 0.3) << "m" << n << " speaks \"" << content::kSongTitles[n] << "\" at " << best_at << " s";
    std::printf("m%d: closest match to its spoken title %.2f (at %.2f s)\n", n, best, best_at);
  }
}

TEST(SoundBuild, BeatSongsMapsEffectsAndLinks) {
  for (int n = 0; n < content::kBeatSongCount; ++n) {
    const std::string song = kServed + "/vellora/Beats/ftb" + std::to_string(n) + ".mp3";
    const std::string map = kRes + "/Beats/ftb" + std::to_string(n) + "time.txt";
    Decoded d = decode(song, true);
    ASSERT_TRUE(d.ok) << song;
    EXPECT_GE(d.seconds(), 60.0) << song;
    EXPECT_LE(d.seconds(), 120.0) << song;
    EXPECT_LT(d.peak, 0.99f) << song;
    double kbps = double(fs::file_size(song)) * 8 / d.seconds() / 1000;
    EXPECT_NEAR(kbps, 128, 6) << song;

    std::string text = readAll(map);
    ASSERT_FALSE(text.empty()) << map;
    EXPECT_NE(text.back(), '\n') << "a trailing newline reads as an extra entry at 0 s";
    std::vector<double> t = readBeatMap(map);
    EXPECT_GE(t.size(), 120u) << map;
    // Strictly rising, so two entries at the same time fail as well.
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i], t[i - 1]) << map << " line " << i;
    EXPECT_GT(t.front(), 0.5);
    EXPECT_LT(t.back(), d.seconds() - 0.5);
  }
  for (const char* name : {"right", "wrong", "jump", "coin", "hit", "block", "lost", "levelcomplete", "tick", "click",
                           "whoosh", "land", "pop", "combo", "fail"}) {
    const std::string path = kRes + "/Sfx/" + name + ".wav";
    std::string w = readAll(path);
    // Keeps the fixed header offsets below in range and the `w.size() - 44` subtractions from
    // wrapping.
    ASSERT_GT(w.size(), 44u) << path;
    // WAV fields are little-endian. The `uint8_t` casts stop bytes of 0x80 and above from
    // sign-extending: 48000 is stored as 80 BB 00 00, and 0x80 | 0xBB << 8 gives it back.
    auto u32 = [&](size_t o) { return uint32_t(uint8_t(w[o])) | uint32_t(uint8_t(w[o + 1])) << 8 |
                                      uint32_t(uint8_t(w[o + 2])) << 16 | uint32_t(uint8_t(w[o + 3])) << 24; };
    auto u16 = [&](size_t o) { return uint16_t(uint8_t(w[o]) | uint8_t(w[o + 1]) << 8); };
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(u16(20), 1) << "PCM";
    EXPECT_EQ(u32(24), 48000u) << path;
    EXPECT_EQ(u16(34), 16) << path;
    EXPECT_EQ(u32(40), w.size() - 44);
    // The data size must cover everything after a 44-byte header, so no other chunk may come
    // before or after the samples. The peak scan and the length below depend on that.
    int peak = 0;
    // The `int16_t` cast restores the sign, and widening to `int` before `abs` lets -32768 become
    // 32768.
    for (size_t o = 44; o + 1 < w.size(); o += 2) peak = std::max(peak, std::abs(int(int16_t(u16(o)))));
    // Set by loudness now (see the mastering test): under -1 dBFS, far from silent.
    EXPECT_LE(peak / 32767.0, 0.8913) << path;
    EXPECT_GT(peak / 32767.0, 0.2) << path << " is too quiet";
    // Counts the data as a single channel of two-byte samples: 48000 bytes make 0.5 s.
    double sec = double(w.size() - 44) / 2 / 48000;
    EXPECT_GT(sec, 0.01);
    EXPECT_LT(sec, 2.0) << path;
  }
  std::istringstream links(readAll(kRes + "/RewardLinks.txt"));
  std::string line;
  int n = 0;
  // `n` is both the index expected in each link and the line count, so a gap or swapped order
  // fails here and a short or long list fails after the loop.
  while (std::getline(links, line)) {
    EXPECT_EQ(line, "http://127.0.0.1:8642/vellora/rewards/rw" + std::to_string(n) + ".jpg");
    ++n;
  }
  EXPECT_EQ(n, content::kRewardCount);
}

// Every beat-map entry must be heard where it says, after a gapless decode.
// Decoding without gapless trimming keeps the encoder delay and must miss,
// which shows the detector is sharp enough to see the difference.
TEST(BeatMaps, EntriesSitOnDecodedOnsets) {
  size_t entries = 0;
  double worstAll = 0;
  for (int n = 0; n < content::kBeatSongCount; ++n) {
    const std::string song = kServed + "/vellora/Beats/ftb" + std::to_string(n) + ".mp3";
    std::vector<double> t = readBeatMap(kRes + "/Beats/ftb" + std::to_string(n) + "time.txt");
    Decoded d = decode(song, true);
    ASSERT_TRUE(d.ok) << song;
    int off = 0;
    double worst = 0;
    for (double e : t) {
      double err = std::fabs(onsetNear(d, e, 0.03) - e);
      worst = std::max(worst, err);
      if (err > 0.005) {
        ++off;
        ADD_FAILURE() << song << ": entry " << e << " s heard at " << onsetNear(d, e, 0.03) << " s";
      }
    }
    entries += t.size();
    worstAll = std::max(worstAll, worst);
    EXPECT_EQ(off, 0) << song << ": " << off << " of " << t.size() << " entries off by more than 5 ms (worst "
                      << worst * 1000 << " ms)";
    if (n < 3) {
      // The search window widens to 50 ms here because the untrimmed delay pushes notes later, and
      // a note outside the window could not be found. With 200 entries, at least 181 must come
      // more than 15 ms late.
      Decoded raw = decode(song, false);
      ASSERT_TRUE(raw.ok);
      int late = 0;
      for (double e : t)
        if (onsetNear(raw, e, 0.05) - e > 0.015) ++late;
      EXPECT_GT(late, int(t.size()) * 9 / 10) << song << ": the delay of an untrimmed decode went unseen";
    }
  }
  std::printf("beat maps: %zu entries, worst distance to the decoded onset %.2f ms\n", entries, worstAll * 1000);
}

TEST(Generator, TwoRunsWriteTheSameBytesAsTheBuild) {
  const std::string only = "Song/m3,Song/m48,Beats/ftb2,Music/hearty,Sfx/coin,Sfx/whoosh,RewardLinks";
  // The process id keeps test processes running side by side out of each other's folders;
  // `remove_all` below clears leftovers from an earlier process with the same id.
  const fs::path a = fs::temp_directory_path() / ("vellora-gen-a-" + std::to_string(::getpid()));
  const fs::path b = fs::temp_directory_path() / ("vellora-gen-b-" + std::to_string(::getpid()));
  for (const fs::path& dir : {a, b}) {
    fs::remove_all(dir);
    ASSERT_EQ(runGenerator("--res " + (dir / "res").string() + " --served " + (dir / "served").string() +
                           " --only " + only + " --jobs 2"),
              0);
  }
  const char* files[] = {"res/Song/m3.mp3", "res/Song/m48.mp3", "served/vellora/Beats/ftb2.mp3",
                         "res/Beats/ftb2time.txt", "res/Music/hearty.mp3", "res/Sfx/coin.wav",
                         "res/Sfx/whoosh.wav", "res/RewardLinks.txt"};
  for (const char* f : files) {
    std::string x = readAll((a / f).string()), y = readAll((b / f).string());
    ASSERT_FALSE(x.empty()) << f;
    // Comparing hashes keeps a failure message to two numbers instead of dumping whole binary
    // files.
    EXPECT_EQ(std::hash<std::string>{}(x), std::hash<std::string>{}(y)) << f;
    EXPECT_TRUE(x == readAll(kBuild + "/" + f)) << f << " differs from the build's copy";
  }
  // Only what was asked for is written.
  EXPECT_FALSE(fs::exists(a / "res/Song/m4.mp3"));
  // These are neighbours of requested items in the same folders, so a filter that matched by
  // folder alone would be caught.
  EXPECT_FALSE(fs::exists(a / "res/Sfx/tick.wav"));
  EXPECT_FALSE(fs::exists(a / "res/Music/razi.mp3"));
  fs::remove_all(a);
  fs::remove_all(b);
}

TEST(Generator, RejectsUnknownResourcesAndMissingFolders) {
  const fs::path dir = fs::temp_directory_path() / ("vellora-gen-bad-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string folders = " --res " + (dir / "res").string() + " --served " + (dir / "served").string();
  // The exact status matters: 2 is the generator's refusal, while a crash or a program that could
  // not be started gives another value.
  EXPECT_EQ(runGenerator(folders + " --only Song/m93"), 2);
  // One good name beside a bad one: the whole request must be refused, which is why the last check
  // looks for m3.
  EXPECT_EQ(runGenerator(folders + " --only Song/m3,Beats/ftb22"), 2);
  EXPECT_EQ(runGenerator(folders + " --only Music/quiz"), 2);
  EXPECT_EQ(runGenerator("--res " + (dir / "res").string()), 2);
  // "3x" has to be refused as a whole, not read as 3. The song named here is valid, so only the
  // job count can cause the refusal.
  for (const char* jobs : {"0", "x", "3x", "-2"})
    EXPECT_EQ(runGenerator(folders + " --only Song/m3 --jobs " + jobs), 2) << "--jobs " << jobs;
  EXPECT_FALSE(fs::exists(dir / "res/Song/m3.mp3")) << "nothing is written when the request is bad";
  fs::remove_all(dir);
}
