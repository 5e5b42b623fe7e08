// Decodes a whole MP3 in memory and throws the samples away: how a download
// is proven to play to its end before it is kept. Runs on the caller's
// thread (a worker), with a small output buffer and a time bound.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace ve {

struct Mp3Decoded {
  bool ok = false;       // decoded to the last byte without an error
  std::string error;     // why not, when !ok
  int64_t frames = 0;    // PCM frames (one sample per channel) decoded
  int sample_rate = 0;
  int channels = 0;
  bool timed_out = false;
};

// Free-format streams decode too. A stream that needs longer than
// max_seconds of the caller's time is not ok (timed_out).
Mp3Decoded DecodeMp3ToEnd(std::span<const uint8_t> bytes, double max_seconds);

}  // namespace ve
