#include "encode.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace snd {

std::vector<uint8_t> encodeMp3(const Stereo& pcm, int sampleRate, int kbps) {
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
  size_t tn = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
  if (tn == 0 || tn > out.size()) throw std::runtime_error("lame produced no info tag");
  std::memcpy(out.data(), tag, tn);
  return out;
}

std::vector<uint8_t> encodeWav(const std::vector<float>& mono, int sampleRate) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  const uint32_t data = uint32_t(mono.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16); u16(1); u16(1); u32(uint32_t(sampleRate)); u32(uint32_t(sampleRate) * 2); u16(2); u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (float x : mono) {
    long v = std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 32767.0);
    u16(uint16_t(int16_t(v)));
  }
  return out;
}

void writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + tmp);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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
