/*
 * Turns a line of text into trimmed, levelled mono speech. Speaker::say derives voice settings
 * from the variant, and speakInChild forks a process that runs espeak-ng and pipes back a small
 * header followed by 16-bit samples. The parent then cuts the quiet edges, resamples to the
 * caller's rate, scales to the requested peak and fades both ends. Failures reach the caller as
 * std::runtime_error. Every call rewrites nativeRate_ without a lock, so a Speaker serves one call
 * at a time.
 */
#include "voice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "dsp.h"

namespace snd {
namespace {

// espeak-ng calls this with successive blocks of samples; user_data is the vector handed to
// espeak_Synth. Returning 0 lets synthesis go on.
int collect(short* wav, int n, espeak_EVENT* events) {
  if (wav && n > 0 && events) {
    auto* out = static_cast<std::vector<short>*>(events->user_data);
    out->insert(out->end(), wav, wav + n);
  }
  return 0;
}

// Windowed-sinc resampling; the voice is short, so plain convolution is fine.
std::vector<float> resample(const std::vector<short>& in, double from, double to) {
  // The cutoff drops when downsampling, to keep out aliases: 48000 to 24000 gives ratio 2 and
  // cutoff 0.475, while any upsampling gives 0.95.
  const double ratio = from / to, cutoff = std::min(1.0, to / from) * 0.95;
  const int taps = 24;
  size_t n = size_t(double(in.size()) / ratio);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    double pos = double(i) * ratio;
    long c = long(std::floor(pos));
    double acc = 0;
    for (long k = c - taps + 1; k <= c + taps; ++k) {
      if (k < 0 || k >= long(in.size())) continue;
      double x = pos - double(k);
      double w = 0.5 + 0.5 * std::cos(kPi * x / taps);
      // At x == 0 the quotient would be 0/0; its limit is the cutoff, which the next line
      // supplies.
      double s = x == 0 ? 1.0 : std::sin(kPi * x * cutoff) / (kPi * x);
      acc += in[size_t(k)] / 32768.0 * s * (x == 0 ? cutoff : 1.0) * w;
    }
    out[i] = float(acc);
  }
  return out;
}

}  // namespace

Speaker::Speaker() = default;
Speaker::~Speaker() = default;

namespace {

// espeak-ng carries filter and voice state from one utterance to the next
// (and cannot be restarted in one process), so each title is spoken by a
// fresh child process: a title never depends on which titles came before.
std::vector<short> speakInChild(const std::string& text, const char* voice, int wpm, int pitch, int& rate) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    std::vector<short> pcm;
    bool ok = r > 0;
    if (ok) {
      espeak_SetSynthCallback(collect);
      ok = espeak_SetVoiceByName(voice) == EE_OK;
      espeak_SetParameter(espeakRATE, wpm, 0);
      espeak_SetParameter(espeakPITCH, pitch, 0);
      espeak_SetParameter(espeakRANGE, 70, 0);
      // The length counts the terminating NUL, and &pcm comes back to collect as user_data.
      ok = ok && espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                              &pcm) == EE_OK;
      ok = ok && espeak_Synchronize() == EE_OK;
    }
    // A rate of -1 tells the parent that synthesis failed.
    int32_t header[2] = {ok ? r : -1, int32_t(pcm.size())};
    auto put = [&](const void* p, size_t n) {
      const char* c = static_cast<const char*>(p);
      while (n > 0) {
        ssize_t w = write(fds[1], c, n);
        if (w <= 0) _exit(3);
        c += w;
        n -= size_t(w);
      }
    };
    put(header, sizeof header);
    put(pcm.data(), pcm.size() * sizeof(short));
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // While the parent holds a write end open, read never reports end of file.
  close(fds[1]);
  std::vector<char> bytes;
  char buf[65536];
  for (;;) {
    // Drain the pipe before waitpid: a child blocked on a full pipe would never exit.
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  int32_t header[2] = {-1, 0};
  if (bytes.size() >= sizeof header) std::memcpy(header, bytes.data(), sizeof header);
  // The byte count must match the header exactly: 1000 samples need 8 + 2000 bytes.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || header[0] <= 0 ||
      bytes.size() != sizeof header + size_t(header[1]) * sizeof(short))
    throw std::runtime_error("espeak-ng failed on \"" + text + "\" (is espeak-ng-data installed?)");
  rate = header[0];
  std::vector<short> pcm(static_cast<size_t>(header[1]));
  std::memcpy(pcm.data(), bytes.data() + sizeof header, pcm.size() * sizeof(short));
  return pcm;
}

}  // namespace

std::vector<float> Speaker::say(const std::string& text, int variant, double rate, float peak) {
  static const char* voices[] = {"en-us+f2", "en-us+m3", "en+f3", "en-us+f4",
                                 "en+m1", "en-us+f1", "en-us+m2"};
  const int nv = int(sizeof voices / sizeof voices[0]);
  // Variant 8 takes voices[1], speed 140 + 26 = 166 and pitch 45 + 13 = 58. A negative variant
  // would index before the array.
  std::vector<short> pcm =
      speakInChild(text, voices[variant % nv], 140 + (variant * 7) % 30, 45 + (variant * 11) % 25, nativeRate_);
  // Trim the silence espeak puts around the words so the title starts on time.
  auto loud = [](short s) { return std::abs(int(s)) > 300; };
  auto b = std::find_if(pcm.begin(), pcm.end(), loud);
  auto r = std::find_if(pcm.rbegin(), pcm.rend(), loud);
  if (b == pcm.end()) throw std::runtime_error("espeak-ng produced silence for: " + text);
  // r.base() points one past the last loud sample, so that sample is kept.
  std::vector<short> core(b, r.base());
  std::vector<float> out = resample(core, nativeRate_, rate);
  float p = 0;
  for (float x : out) p = std::max(p, std::fabs(x));
  if (p > 0)
    for (float& x : out) x *= peak / p;
  // Soft edges: no clicks where the trimmed speech starts and ends.
  size_t f = std::min(out.size() / 4, size_t(0.01 * rate));
  // The quarter-length cap keeps the two fades from overlapping in very short speech.
  for (size_t i = 0; i < f; ++i) {
    out[i] *= float(i) / float(f);
    out[out.size() - 1 - i] *= float(i) / float(f);
  }
  return out;
}

}  // namespace snd
