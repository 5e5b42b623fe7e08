#include "games/beat/song_check.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/mp3_check.h"
#include "engine/platform/files.h"

namespace vellora {

namespace {

void Say(std::string* why, const char* text) {
  if (why) *why = text;
}

// A plausible MPEG-1/2/2.5 audio frame header: sync, no reserved version or
// layer, a real sample rate, and a listed bitrate or none (free format).
bool IsFrameHeader(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) return false;
  if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return false;
  const int version = (b[at + 1] >> 3) & 3;
  const int layer = (b[at + 1] >> 1) & 3;
  const int bitrate = b[at + 2] >> 4;
  const int rate = (b[at + 2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

// Two headers of one stream: the same version, layer, sample rate, and both
// free format or neither.
bool SameStream(std::span<const uint8_t> b, size_t a, size_t c) {
  return (b[a + 1] & 0xFE) == (b[c + 1] & 0xFE) && (b[a + 2] & 0x0C) == (b[c + 2] & 0x0C) &&
         ((b[a + 2] >> 4) == 0) == ((b[c + 2] >> 4) == 0);
}

int PaddingBytes(std::span<const uint8_t> b, size_t at) {
  const int layer = 4 - ((b[at + 1] >> 1) & 3);
  return ((b[at + 2] >> 1) & 1) * (layer == 1 ? 4 : 1);
}

// A free-format frame says nothing of its length: it is the distance to the
// next header of the same stream (less this frame's padding), confirmed by
// the header after that. 0 when no such pair is found.
size_t FreeFormatLength(std::span<const uint8_t> b, size_t at) {
  constexpr size_t kMaxFreeFrame = 8192;
  for (size_t p = at + 24; p < at + kMaxFreeFrame && p + 4 <= b.size(); ++p) {
    if (!IsFrameHeader(b, p) || !SameStream(b, at, p)) continue;
    const size_t len = p - at - static_cast<size_t>(PaddingBytes(b, at));
    const size_t next = p + len + static_cast<size_t>(PaddingBytes(b, p));
    if (next + 4 > b.size() || (IsFrameHeader(b, next) && SameStream(b, at, next))) return len;
  }
  return 0;
}

// Length in bytes of the frame whose header is at `at`; 0 when unknown.
// `free_len` is the stream's free-format length (without padding), if any.
size_t FrameLength(std::span<const uint8_t> b, size_t at, size_t free_len = 0) {
  if ((b[at + 2] >> 4) == 0) return free_len ? free_len + static_cast<size_t>(PaddingBytes(b, at)) : 0;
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
  const size_t free_len = (b[at + 2] >> 4) == 0 ? FreeFormatLength(b, at) : 0;
  // A lone sync word is easy to hit by chance: the next frames must follow
  // where the first one says they do.
  size_t next = at;
  for (int i = 0; i < 3; ++i) {
    const size_t len = FrameLength(b, next, free_len);
    if (len < 4) return -1;
    next += len;
    if (next + 4 > b.size()) break;  // a head that ends here
    if (!IsFrameHeader(b, next) || !SameStream(b, at, next)) return -1;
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

bool IsWholeMp3(std::span<const uint8_t> b, std::string* why) {
  const long first = Mp3AudioStart(b);
  if (first < 0) {
    Say(why, "does not start like an MP3");
    return false;
  }
  const size_t start = static_cast<size_t>(first);
  const size_t free_len = (b[start + 2] >> 4) == 0 ? FreeFormatLength(b, start) : 0;
  // Every frame must follow the one before, to the last byte.
  size_t at = start;
  int64_t frames = 0;
  while (at + 4 <= b.size() && IsFrameHeader(b, at) && SameStream(b, start, at)) {
    const size_t len = FrameLength(b, at, free_len);
    if (len < 4) break;
    if (at + len > b.size()) {
      Say(why, "is cut short (its last frame ends past the file)");
      return false;
    }
    at += len;
    ++frames;
  }
  if (at < b.size()) {
    // Only the usual end tags may follow the audio.
    auto tag = [&](std::string_view t) {
      return b.size() - at >= t.size() && std::equal(t.begin(), t.end(), b.begin() + static_cast<long>(at));
    };
    const bool id3v1 = tag("TAG") && b.size() - at == 128;
    if (!id3v1 && !tag("APETAGEX") && !tag("LYRICSBEGIN")) {
      Say(why, b.size() - at < 4 ? "is cut short" : "has bytes after its audio that are no song");
      return false;
    }
  }
  if (frames < kMinSongFrames) {
    Say(why, "has too little audio to be a song");
    return false;
  }
  // And every frame must decode.
  const ve::Mp3Decoded d = ve::DecodeMp3ToEnd(b, kSongCheckSeconds);
  if (!d.ok) {
    if (why) *why = d.error;
    return false;
  }
  const int layer = 4 - ((b[start + 1] >> 1) & 3);
  const bool mpeg1 = ((b[start + 1] >> 3) & 3) == 3;
  const int64_t per_frame = layer == 1 ? 384 : (layer == 3 && !mpeg1) ? 576 : 1152;
  // (An encoder's info frame at the start carries no audio.)
  if (d.frames < (frames - 2) * per_frame) {
    Say(why, "does not decode to its end");
    return false;
  }
  return true;
}

bool IsWholeMp3File(const std::string& path, std::string* why) {
  const int64_t len = ve::fs::Length(path);
  if (len < 0 || len > kMaxSongBytes) {
    Say(why, len < 0 ? "cannot be read" : "is too large to be a song");
    return false;
  }
  auto bytes = ve::fs::ReadAll(path);
  if (!bytes) {
    Say(why, "cannot be read");
    return false;
  }
  return IsWholeMp3(*bytes, why);
}

}  // namespace vellora
