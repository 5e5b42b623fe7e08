/*
 * Turns float samples into MP3 or WAV bytes in memory and writes byte buffers to disk. The loop
 * encoder wraps extra music round both ends, runs the plain MP3 encoder on the result, then edits
 * the info tag so that decoders cut the extra off again. It therefore depends on the tag the plain
 * encoder puts in the first frame. Failures are reported by throwing std::runtime_error or a
 * filesystem error.
 */
#include "encode.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace snd {

std::vector<uint8_t> encodeMp3(const Stereo& pcm, int sampleRate, int kbps) {
  // The unique_ptr closes the encoder on every exit, including the throws below.
  std::unique_ptr<lame_global_flags, decltype(&lame_close)> gf(lame_init(), &lame_close);
  if (!gf) throw std::runtime_error("lame_init failed");
  lame_set_in_samplerate(gf.get(), sampleRate);
  lame_set_out_samplerate(gf.get(), sampleRate);
  lame_set_num_channels(gf.get(), 2);
  lame_set_mode(gf.get(), JOINT_STEREO);
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_brate(gf.get(), kbps);
  lame_set_quality(gf.get(), 7);
  lame_set_bWriteVbrTag(gf.get(), 1);  // the "Info" frame carries delay and padding
  if (lame_init_params(gf.get()) < 0) throw std::runtime_error("lame_init_params failed");

  std::vector<uint8_t> out;
  const int chunk = 8192;
  // LAME's stated worst case for n samples is 1.25 n + 7200 bytes, here 17440, which also covers
  // the flush.
  std::vector<uint8_t> buf(size_t(1.25 * chunk + 7200));
  for (size_t pos = 0; pos < pcm.size(); pos += chunk) {
    int n = int(std::min<size_t>(chunk, pcm.size() - pos));
    int w = lame_encode_buffer_ieee_float(gf.get(), pcm.l.data() + pos, pcm.r.data() + pos, n,
                                          buf.data(), int(buf.size()));
    if (w < 0) throw std::runtime_error("lame encode failed");
    out.insert(out.end(), buf.begin(), buf.begin() + w);
  }
  int w = lame_encode_flush(gf.get(), buf.data(), int(buf.size()));
  if (w < 0) throw std::runtime_error("lame flush failed");
  out.insert(out.end(), buf.begin(), buf.begin() + w);

  // LAME left room for the tag as the first frame; fill it in now that the
  // totals are known.
  uint8_t tag[4096];
  // The tag is as long as the frame reserved for it, so it is copied over the start and no later
  // frame moves.
  size_t tn = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
  if (tn == 0 || tn > out.size()) throw std::runtime_error("lame produced no info tag");
  std::memcpy(out.data(), tag, tn);
  return out;
}

namespace {

// CRC-16 (poly 0x8005, reflected) as the info tag uses for its own bytes.
uint16_t tagCrc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

// Adds to the delay and padding that the LAME extension of the first frame
// records, and refreshes the tag's CRC.
void growGaplessTrim(std::vector<uint8_t>& mp3, int addDelay, int addPadding) {
  size_t info = std::string::npos;
  // The tag follows the 4-byte frame header and the side information, whose size varies with the
  // format, so it is searched for instead of assumed at a fixed offset.
  for (size_t i = 4; i + 8 < std::min<size_t>(mp3.size(), 64); ++i)
    if (!std::memcmp(&mp3[i], "Info", 4) || !std::memcmp(&mp3[i], "Xing", 4)) { info = i; break; }
  if (info == std::string::npos) throw std::runtime_error("no info tag to carry the loop's trim");
  const uint32_t flags = uint32_t(mp3[info + 4]) << 24 | uint32_t(mp3[info + 5]) << 16 |
                         uint32_t(mp3[info + 6]) << 8 | mp3[info + 7];
  // Each flag bit announces an optional field before the LAME part. With all four set, 4 + 4 + 100
  // + 4 bytes are skipped after the 8 of name and flags.
  size_t lame = info + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                ((flags & 8) ? 4 : 0);
  if (lame + 36 > mp3.size() || std::memcmp(&mp3[lame], "LAME", 4))
    throw std::runtime_error("info tag has no LAME extension");
  uint8_t* dp = &mp3[lame + 21];  // 12 bits of delay, 12 of padding
  // The two values share the middle byte. A delay of 576 grown by 2304 is 2880 (0xB40), and a
  // padding of 1000 grown by 1152 is 2152 (0x868), stored as B4 08 68.
  int delay = (dp[0] << 4) | (dp[1] >> 4), padding = ((dp[1] & 0x0F) << 8) | dp[2];
  delay += addDelay;
  padding += addPadding;
  // Twelve bits hold at most 4095; a larger sum would spill into the neighbouring value.
  if (delay > 0xFFF || padding > 0xFFF) throw std::runtime_error("loop trim does not fit the info tag");
  dp[0] = uint8_t(delay >> 4);
  dp[1] = uint8_t(((delay & 0x0F) << 4) | (padding >> 8));
  dp[2] = uint8_t(padding);
  const size_t crcAt = lame + 34;  // the CRC covers the frame up to itself
  // Must run after the trim bytes are written, since they are among the bytes it covers.
  const uint16_t crc = tagCrc(mp3.data(), crcAt);
  mp3[crcAt] = uint8_t(crc >> 8);
  mp3[crcAt + 1] = uint8_t(crc);
}

}  // namespace

std::vector<uint8_t> encodeMp3Loop(const Stereo& loop, int sampleRate, int kbps) {
  // Two frames ahead warm the filter bank and the bit reservoir up; one after
  // lets the last granules overlap real music instead of silence.
  const size_t pre = 2304, post = 1152, n = loop.size();
  // With n at least pre, the unsigned i + n - pre below cannot wrap under zero.
  if (n < pre || n < post) throw std::runtime_error("loop too short to wrap");
  Stereo ext(pre + n + post);
  for (size_t i = 0; i < ext.size(); ++i) {
    // For n = 10000, i = 0 reads sample 7696, i = 2304 reads sample 0, and i = 12304 is back at
    // sample 0 for the tail.
    const size_t j = (i + n - pre) % n;
    ext.l[i] = loop.l[j];
    ext.r[i] = loop.r[j];
  }
  std::vector<uint8_t> mp3 = encodeMp3(ext, sampleRate, kbps);
  growGaplessTrim(mp3, int(pre), int(post));
  return mp3;
}

std::vector<uint8_t> encodeWav(const std::vector<float>& mono, int sampleRate) {
  std::vector<uint8_t> out;
  // Shifting bytes out one by one gives the little-endian order WAV needs on any host.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  const uint32_t data = uint32_t(mono.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16); u16(1); u16(1); u32(uint32_t(sampleRate)); u32(uint32_t(sampleRate) * 2); u16(2); u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (float x : mono) {
    // Clamping comes before scaling, so loud samples flatten at -32767 or 32767 instead of
    // wrapping to the opposite sign.
    long v = std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 32767.0);
    u16(uint16_t(int16_t(v)));
  }
  return out;
}

void writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  // The temporary file sits beside its target, so the rename stays within one file system.
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + tmp);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so the file is closed even after a failed write; it can also report an
  // error from flushing buffered bytes.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    throw std::runtime_error("short write on " + tmp);
  }
  fs::rename(tmp, path);
}

void writeFileAtomic(const std::string& path, const std::string& text) {
  writeFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace snd
