#include "games/beat/song_check.h"

#include <algorithm>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/platform/files.h"

namespace vellora {

namespace {

void Say(std::string* why, const char* text) {
  if (why) *why = text;
}

// A plausible MPEG-1/2/2.5 audio frame header: sync, no reserved version or
// layer, a real bitrate and sample rate.
bool IsFrameHeader(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) return false;
  if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return false;
  const int version = (b[at + 1] >> 3) & 3;
  const int layer = (b[at + 1] >> 1) & 3;
  const int bitrate = b[at + 2] >> 4;
  const int rate = (b[at + 2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && rate != 3;
}

// Length in bytes of the frame whose header is at `at`; 0 when unknown.
size_t FrameLength(std::span<const uint8_t> b, size_t at) {
  static constexpr int kBitrates[2][3][16] = {
      // MPEG-1: layers I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      // MPEG-2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const int version = (b[at + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = 4 - ((b[at + 1] >> 1) & 3);
  const int mpeg1 = version == 3 ? 1 : 0;
  const int kbps = kBitrates[mpeg1 ? 0 : 1][layer - 1][b[at + 2] >> 4];
  int rate = kRates[(b[at + 2] >> 2) & 3];
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  const int pad = (b[at + 2] >> 1) & 1;
  if (layer == 1) return static_cast<size_t>((12 * kbps * 1000 / rate + pad) * 4);
  const int per = (layer == 3 && !mpeg1) ? 72 : 144;
  return static_cast<size_t>(per * kbps * 1000 / rate + pad);
}

// Frames to decode: a few, enough to know the stream is audio.
constexpr int64_t kCheckFrames = 1152 * 4;
constexpr size_t kCheckBytes = 16 * 1024;  // over ten frames even at 320 kbit/s

}  // namespace

long Mp3AudioStart(std::span<const uint8_t> b) {
  size_t at = 0;
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    if (b[3] == 0xFF || b[4] == 0xFF) return -1;
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (b[i] & 0x80) return -1;  // sizes are sync-safe
      size = (size << 7) | b[i];
    }
    at = 10 + static_cast<size_t>(size) + ((b[5] & 0x10) ? 10 : 0);
    // Some encoders pad after the tag.
    const size_t pad_end = std::min(b.size(), at + 4096);
    while (at < pad_end && b[at] == 0) ++at;
  }
  if (!IsFrameHeader(b, at)) return -1;
  // A lone sync word is easy to hit by chance: the next frames must follow
  // where the first one says they do.
  size_t next = at;
  for (int i = 0; i < 3; ++i) {
    const size_t len = FrameLength(b, next);
    if (len < 4) return -1;
    next += len;
    if (next + 4 > b.size()) break;  // a head that ends here
    if (!IsFrameHeader(b, next)) return -1;
  }
  return static_cast<long>(at);
}

bool IsPlayableMp3(std::span<const uint8_t> bytes, std::string* why) {
  const long start = Mp3AudioStart(bytes);
  if (start < 0) {
    Say(why, "does not start like an MP3");
    return false;
  }
  // Only the first frames go to the decoder: its buffer is sized to what it is given.
  const size_t end = std::min(bytes.size(), static_cast<size_t>(start) + kCheckBytes);
  std::string err;
  auto clip = ve::AudioClip::LoadStreaming(std::vector<uint8_t>(bytes.begin(), bytes.begin() + end), "song check",
                                           &err, ve::AudioClip::Decode::OnDemand);
  if (!clip || clip->frames() <= 0) {
    if (why) *why = err.empty() ? "no audio frames" : err;
    return false;
  }
  const int64_t want = std::min<int64_t>(kCheckFrames, clip->frames());
  while (clip->decodedFrames() < want && clip->DecodeStep(want - clip->decodedFrames())) {}
  if (clip->decodedFrames() < want || (clip->decodeFailed() && clip->decodedFrames() == 0)) {
    Say(why, "its first frames do not decode");
    return false;
  }
  return true;
}

bool IsPlayableMp3File(const std::string& path, std::string* why) {
  auto head = ve::fs::ReadHead(path, kSongHeadBytes);
  if (!head) {
    Say(why, "cannot be read");
    return false;
  }
  // A tag bigger than the head: read on to the frames after it.
  const auto& b = *head;
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3' && Mp3AudioStart(b) < 0) {
    size_t tag = 0;
    for (int i = 6; i < 10; ++i) tag = (tag << 7) | (b[i] & 0x7F);
    if (tag + 10 + kCheckBytes > b.size() && tag <= kMaxSongTagBytes) {
      head = ve::fs::ReadHead(path, tag + 20 + 4096 + kCheckBytes);
      if (!head) {
        Say(why, "cannot be read");
        return false;
      }
    }
  }
  return IsPlayableMp3(*head, why);
}

}  // namespace vellora
