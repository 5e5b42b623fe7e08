/*
 * Feeds an MP3 held in memory to mpg123 in pieces and counts the frames that come out. One loop
 * drives it: reading drains the decoder, and more input goes in only when the decoder asks for it.
 * Early returns leave ok false with error set; ok turns true only when the loop ends without an
 * error and frames were counted.
 */
#include "engine/audio/mp3_check.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace ve {

Mp3Decoded DecodeMp3ToEnd(std::span<const uint8_t> bytes, double max_seconds) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  Mp3Decoded out;
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) {
    out.error = std::string("mpg123: ") + mpg123_plain_strerror(err);
    return out;
  }
  // Frees the handle on every return below.
  struct Close {
    mpg123_handle* h;
    ~Close() {
      mpg123_close(h);
      mpg123_delete(h);
    }
  } close{mh};
  // Every frame counts: no resync over damage, no gapless trimming.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  // Leaves float as the only output encoding, which the frame count below relies on.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t nrates = 0;
  mpg123_rates(&rates, &nrates);
  for (size_t i = 0; i < nrates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);  // as the clips decode
  if (mpg123_open_feed(mh) != MPG123_OK) {
    out.error = std::string("mpg123: ") + mpg123_strerror(mh);
    return out;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
  alignas(16) unsigned char pcm[16384];
  size_t fed = 0;
  constexpr size_t kFeed = 16384;
  for (int n = 0;; ++n) {
    // Checked on one pass in 64, the first included, so the limit can be overrun by some passes.
    if ((n & 63) == 0 && std::chrono::steady_clock::now() > until) {
      out.timed_out = true;
      out.error = "took too long to decode";
      return out;
    }
    size_t done = 0;
    const int r = mpg123_read(mh, pcm, sizeof pcm, &done);
    // A later format change overwrites these, so the result reports the last format.
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int ch = 0, enc = 0;
      mpg123_getformat(mh, &rate, &ch, &enc);
      out.sample_rate = static_cast<int>(rate);
      out.channels = ch;
      continue;
    }
    // Counted before r is judged, so samples delivered along with MPG123_NEED_MORE are kept. A
    // full stereo buffer gives 16384 / (4 * 2) = 2048 frames.
    if (out.channels > 0) out.frames += static_cast<int64_t>(done / (sizeof(float) * static_cast<size_t>(out.channels)));
    if (r == MPG123_OK) continue;
    if (r == MPG123_NEED_MORE) {
      if (fed >= bytes.size()) break;  // all of it decoded
      // 40000 bytes go in as 16384, 16384 and 7232.
      const size_t k = std::min(kFeed, bytes.size() - fed);
      if (mpg123_feed(mh, bytes.data() + fed, k) != MPG123_OK) {
        out.error = std::string("mpg123: ") + mpg123_strerror(mh);
        return out;
      }
      fed += k;
      continue;
    }
    if (r == MPG123_DONE) break;
    out.error = std::string("does not decode: ") + mpg123_strerror(mh);
    return out;
  }
  if (out.frames <= 0) {
    out.error = "no audio frames";
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace ve
