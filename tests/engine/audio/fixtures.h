// Generated sound fixtures: sines as PCM, as 16-bit WAV bytes and as MP3
// bytes (libmp3lame, with the LAME tag that carries the gapless lengths).
#pragma once
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fixtures {

inline std::vector<float> Sine(double seconds, int rate, int channels, float freq, float amp) {
  const size_t frames = static_cast<size_t>(std::lround(seconds * rate));
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const float v = amp * static_cast<float>(std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 255);
  b.push_back(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A WAV file around raw sample bytes.
inline std::vector<uint8_t> WavBytes(const std::vector<uint8_t>& data, int channels, int rate, int bits, int tag,
                                     bool extensible = false) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const int fmt_len = extensible ? 40 : 16;
  b.insert(b.end(), {'f', 'm', 't', ' '});
  Put32(b, fmt_len);
  Put16(b, extensible ? 0xFFFE : tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  if (extensible) {
    Put16(b, 22);
    Put16(b, bits);
    Put32(b, 0);
    Put16(b, tag);  // sub-format GUID opens with the tag
    const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), rest, rest + 14);
  }
  // An odd chunk the reader must step over.
  b.insert(b.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

inline std::vector<uint8_t> Wav16(const std::vector<float>& pcm, int channels, int rate) {
  std::vector<uint8_t> data;
  for (float v : pcm) Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  return WavBytes(data, channels, rate, 16, 1);
}

inline std::vector<uint8_t> Mp3(const std::vector<float>& pcm, int channels, int rate, int kbps = 128) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, channels);
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_brate(gf, kbps);
  lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 1);
  lame_init_params(gf);
  const int frames = static_cast<int>(pcm.size() / channels);
  std::vector<float> l(frames), r(frames);
  for (int i = 0; i < frames; ++i) {
    l[i] = pcm[i * channels];
    r[i] = pcm[i * channels + (channels - 1)];
  }
  std::vector<uint8_t> out(static_cast<size_t>(1.25 * frames + 7200) * 2);
  int n = lame_encode_buffer_ieee_float(gf, l.data(), r.data(), frames, out.data(), static_cast<int>(out.size()));
  n += lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
  out.resize(n);
  // The tag frame at the start was a placeholder; now it knows the lengths.
  std::vector<uint8_t> tag(4096);
  const size_t tn = lame_get_lametag_frame(gf, tag.data(), tag.size());
  if (tn > 0 && tn <= out.size()) std::memcpy(out.data(), tag.data(), tn);
  lame_close(gf);
  return out;
}

// Peak absolute sample of interleaved stereo, left channel only when asked.
inline float Peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

}  // namespace fixtures
