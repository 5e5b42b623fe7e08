// Clip loading: an own RIFF/WAVE reader, MP3 through libmpg123 (gapless,
// float output) and the shared decode worker for streaming clips.
#include "engine/audio/audio_clip.h"

#include <mpg123.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/audio/decode_pool.h"

namespace ve {

// ---------------------------------------------------------------- WAV ----

namespace audio_detail {
namespace {
// The top byte is cast before its shift: a plain byte is promoted to signed int, and 0x80 or more
// shifted by 24 would run into the sign bit. Bytes 10 27 00 00 (hex) give 10000.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Bytes 4 to 7, the RIFF size, are skipped unchecked; the chunk walk in DecodeWav goes by the real
// buffer size instead.
bool LooksLikeWav(std::span<const uint8_t> b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

// Works in two passes: walk the chunks up to the sample data, then check the format and convert to
// floats. Every check comes before the first write to out, channels and rate, so a failure leaves
// those three as they were and sets error alone.
bool DecodeWav(std::span<const uint8_t> b, std::vector<float>& out, int& channels, int& rate, std::string& error) {
  if (!LooksLikeWav(b)) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  size_t pos = 12;
  bool have_fmt = false;
  uint16_t tag = 0, ch = 0, bits = 0, align = 0;
  uint32_t sr = 0;
  const uint8_t* data = nullptr;
  size_t data_len = 0;
  // Going on only while a whole 8-byte chunk header fits keeps the reads of h in bounds and the
  // subtraction for avail from wrapping. The walk ends at the data chunk, so the fmt chunk has to
  // come before it.
  while (pos + 8 <= b.size()) {
    const uint8_t* h = b.data() + pos;
    const uint32_t len = Le32(h + 4);
    const size_t body = pos + 8;
    const size_t avail = b.size() - body;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (len < 16 || avail < 16) {
        error = "WAV fmt chunk is too short";
        return false;
      }
      const uint8_t* f = b.data() + body;
      tag = Le16(f);
      ch = Le16(f + 2);
      sr = Le32(f + 4);
      align = Le16(f + 12);
      bits = Le16(f + 14);
      if (tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
        if (len < 40 || avail < 40) {
          error = "WAV extensible fmt chunk is too short";
          return false;
        }
        tag = Le16(f + 24);
      }
      have_fmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      data = b.data() + body;
      // Writers that stream leave the size open (0 or 0xFFFFFFFF): take what is there.
      data_len = std::min<size_t>(len == 0 ? avail : len, avail);
      break;
    }
    // A chunk that claims more than is left ends the walk, so pos can't pass the end of the
    // buffer.
    if (len > avail) break;
    // Chunks are padded to an even length, and len leaves the pad byte out: a 5-byte chunk whose
    // body is at 20 puts the next header at 26, not 25.
    pos = body + len + (len & 1);
  }
  if (!have_fmt) {
    error = "WAV has no fmt chunk";
    return false;
  }
  if (!data) {
    error = "WAV has no data chunk";
    return false;
  }
  const bool is_pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool is_float = tag == 3 && (bits == 32 || bits == 64);
  if (!is_pcm && !is_float) {
    error = "WAV encoding " + std::to_string(tag) + "/" + std::to_string(bits) + " bit is not supported";
    return false;
  }
  // align must be the exact size of one frame, such as 4 for 16-bit stereo. With ch and bits
  // already known to be above zero, this also keeps the division by align below from dividing by
  // zero.
  if (ch < 1 || ch > 8 || sr < 1000 || sr > 384000 || align != ch * (bits / 8)) {
    error = "WAV header is inconsistent";
    return false;
  }
  const size_t bps = bits / 8;
  // Rounds down, so a cut-off last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
  const size_t frames = data_len / align;
  out.resize(frames * ch);
  const uint8_t* p = data;
  float* o = out.data();
  const size_t n = frames * ch;
  for (size_t i = 0; i < n; ++i, p += bps) {
    float v;
    if (is_float) {
      if (bits == 32) {
        std::memcpy(&v, p, 4);
      } else {
        double d;
        std::memcpy(&d, p, 8);
        v = static_cast<float>(d);
      }
      if (!(v == v)) v = 0;  // NaN would poison the whole mix
    } else if (bits == 8) {
      // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
      // becomes about 0.992.
      v = (static_cast<int>(*p) - 128) / 128.0f;
    } else if (bits == 16) {
      v = static_cast<int16_t>(Le16(p)) / 32768.0f;
    } else if (bits == 24) {
      // The three bytes go into the top of the int so that the sample's sign bit lands in bit 31;
      // the shift right by 8 then extends the sign. FF FF FF becomes 0xFFFFFF00, then -1.
      int32_t s = (p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24);
      v = (s >> 8) / 8388608.0f;
    } else {
      v = static_cast<int32_t>(Le32(p)) / 2147483648.0f;
    }
    o[i] = v;
  }
  channels = ch;
  rate = static_cast<int>(sr);
  return true;
}
}  // namespace audio_detail

// ---------------------------------------------------------------- MP3 ----

namespace {
void Mpg123InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}
}  // namespace

// The compressed bytes together with the mpg123 handle that reads them. The handle keeps a pointer
// to this object for its callbacks, so the object must stay at one address while open; clips pass
// it on by unique_ptr, which doesn't move it.
struct AudioClip::Mp3Stream {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  mpg123_handle* mh = nullptr;

  ~Mp3Stream() {
    if (mh) {
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }

  // Hands out what is left, up to n bytes; a result of 0 tells mpg123 that the stream has ended.
  static mpg123_ssize_t Read(void* h, void* buf, size_t n) {
    auto* s = static_cast<Mp3Stream*>(h);
    const size_t k = std::min(n, s->bytes.size() - s->at);
    if (k) std::memcpy(buf, s->bytes.data() + s->at, k);  // an empty clip has no data pointer
    s->at += k;
    return static_cast<mpg123_ssize_t>(k);
  }
  // Follows lseek: the position just past the last byte is allowed, anything outside returns -1
  // and leaves the read position alone.
  static off_t Seek(void* h, off_t off, int whence) {
    auto* s = static_cast<Mp3Stream*>(h);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(s->at)
                                                            : static_cast<off_t>(s->bytes.size());
    off_t to = base + off;
    if (to < 0 || to > static_cast<off_t>(s->bytes.size())) return -1;
    s->at = static_cast<size_t>(to);
    return to;
  }

  // Opens, scans for the exact (gapless) length and fixes float output.
  bool Open(int& channels, int& rate, int64_t& frames, std::string& error) {
    Mpg123InitOnce();
    int err = MPG123_OK;
    mh = mpg123_new(nullptr, &err);
    if (!mh) {
      error = std::string("mpg123: ") + mpg123_plain_strerror(err);
      return false;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Clears the accepted output formats, then allows 32-bit float alone at each rate the library
    // supports. The decoder thus keeps the file's own rate and channels while its samples can be
    // stored as they come.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // From here on a failed return leaves the handle in mh, and the destructor closes and deletes
    // it.
    if (mpg123_replace_reader_handle(mh, &Read, &Seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, this) != MPG123_OK) {
      error = std::string("mpg123: ") + mpg123_strerror(mh);
      return false;
    }
    // The scan walks the whole stream, so the length asked for below is exact and not an estimate.
    // Buffers and block counts are sized from it.
    if (mpg123_scan(mh) != MPG123_OK) {
      error = "MP3 stream could not be scanned";
      return false;
    }
    long r = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(mh, &r, &ch, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 || ch < 1 || ch > 2) {
      error = "MP3 has no decodable audio";
      return false;
    }
    const off_t len = mpg123_length(mh);
    if (len <= 0) {
      error = "MP3 holds no frames";
      return false;
    }
    channels = ch;
    rate = static_cast<int>(r);
    frames = static_cast<int64_t>(len);
    return true;
  }
};



// --------------------------------------------------------------- clip ----

namespace {
// Takes the size from the end position, then reads in one go. An empty file counts as success with
// an empty vector, and it is left to the decoders to reject it.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open '" + path + "'";
    return false;
  }
  f.seekg(0, std::ios::end);
  const std::streamoff n = f.tellg();
  if (n < 0) {
    error = "cannot read '" + path + "'";
    return false;
  }
  f.seekg(0);
  out.resize(static_cast<size_t>(n));
  if (n > 0 && !f.read(reinterpret_cast<char*>(out.data()), n)) {
    error = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

void SetError(std::string* dst, const std::string& e) {
  if (dst) *dst = e;
}
}  // namespace

namespace {
// Length in seconds above which LoadStreaming turns a Worker clip into an Ahead clip; 0 switches
// that off.
std::atomic<double> g_ahead_min_sec{0};
// Decoded before a block that is reached by a seek: a margin over the frames
// mpg123 decodes ahead of a seek itself, so the block's samples are those a
// decode from the start gives (the tests compare them).
constexpr int64_t kWarmFrames = 4 * 1152;
constexpr double kAheadSeconds = 1.5;
}  // namespace

namespace {
// Sample memory held by all clips together. A clip with one buffer adds its full size when it is
// created, a block clip adds each block as it is decoded and takes it off when the block is freed.
std::atomic<int64_t> g_pcm_bytes{0};
std::atomic<uint64_t> g_blocks_decoded{0};
std::atomic<int> g_quiet_outputs{0};
// Every block is allocated at full size, even a short last one, so adding and subtracting this
// same amount keeps the total in balance.
size_t BlockBytes(int channels) { return static_cast<size_t>(AudioClip::kBlockFrames) * channels * sizeof(float); }
}  // namespace

// Gives back to the global count exactly what this clip added: its single buffer through
// counted_bytes_, or the blocks still held. The test of blocks_ in the loop condition skips the
// walk for clips without blocks.
AudioClip::~AudioClip() {
  int64_t held = 0;
  for (int64_t b = 0; blocks_ && b < nblocks_; ++b)
    if (float* p = blocks_[b].load(std::memory_order_relaxed)) {
      delete[] p;
      ++held;
    }
  g_pcm_bytes.fetch_sub(static_cast<int64_t>(counted_bytes_ + held * BlockBytes(channels_)), std::memory_order_relaxed);
}

size_t AudioClip::AllDecodedBytes() {
  // A negative count would turn into a huge size_t, so it is held at 0.
  return static_cast<size_t>(std::max<int64_t>(0, g_pcm_bytes.load(std::memory_order_relaxed)));
}
uint64_t AudioClip::BlocksDecoded() { return g_blocks_decoded.load(std::memory_order_relaxed); }

// Calls must come in pairs, true and later false. fetch_sub returns the value before the change,
// so 1 means that the last quiet output has just gone: from 2 to 1 nothing is woken, from 1 to 0
// the worker is.
void AudioClip::CountQuietOutput(bool quiet) {
  if (quiet) {
    g_quiet_outputs.fetch_add(1, std::memory_order_relaxed);
  } else if (g_quiet_outputs.fetch_sub(1, std::memory_order_relaxed) == 1) {
    decode_pool::Wake();  // heard again: starts are decoded ahead as before
  }
}

// A count, not a switch, so several holders can overlap and each must let go once. While it is
// above zero, Work doesn't keep the clip's start decoded for a voice that may come.
void AudioClip::HoldQuiet(bool on) const {
  if (!blocks_) return;
  if (on) quiet_.fetch_add(1, std::memory_order_relaxed);
  else quiet_.fetch_sub(1, std::memory_order_relaxed);
  decode_pool::Wake();  // what it no longer needs is let go
}

void AudioClip::SetDecodeAhead(double min_seconds) {
  // Negative values and NaN fail the comparison and store 0. Clips already loaded keep the mode
  // they were given.
  g_ahead_min_sec.store(min_seconds > 0 ? min_seconds : 0, std::memory_order_relaxed);
}

size_t AudioClip::DecodedBytes() const {
  const size_t frame = sizeof(float) * static_cast<size_t>(channels_);
  if (blocks_) return static_cast<size_t>(resident_.load(std::memory_order_relaxed)) * kBlockFrames * frame;
  return static_cast<size_t>(frames()) * frame;
}

// Claims a reader slot by compare-exchange, so two voices starting together can't get the same
// one. Returns -1 when the clip has no blocks or when all slots are taken.
int AudioClip::AttachReader(int64_t pos, bool backward) const {
  if (!blocks_) return -1;
  for (int i = 0; i < kMaxReaders; ++i) {
    bool free = false;
    if (!readers_[i].used.compare_exchange_strong(free, true)) continue;
    // No real block has this number, so the Reading call that follows sees a change of block and
    // wakes the worker.
    readers_[i].last_block = -1;
    Reading(i, pos, backward, false);
    return i;
  }
  return -1;
}

// Accepts the -1 that AttachReader may have returned. The wake lets the worker free the blocks
// that were kept for this voice.
void AudioClip::DetachReader(int reader) const {
  if (!blocks_ || reader < 0 || reader >= kMaxReaders) return;
  readers_[reader].used.store(false, std::memory_order_release);
  decode_pool::Wake();
}

// Publishes where a voice reads, and wakes the worker just when that can change its work: the
// voice ran dry, backward play began, or the position entered another block. Calls within one
// block stay cheap. The reader must be a slot that AttachReader returned.
void AudioClip::Reading(int reader, int64_t pos, bool backward, bool starved) const {
  Reader& r = readers_[reader];
  r.pos.store(pos, std::memory_order_relaxed);
  r.backward.store(backward, std::memory_order_relaxed);
  // Paired with the fence in Work: either the worker sees this position
  // before it frees a block, or this reader sees the block gone.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  bool wake = starved;
  // The window in Work reaches forward from a voice, which is no help to one going backward, so
  // the clip is switched to being decoded whole and kept.
  if (backward && !whole_.load(std::memory_order_relaxed)) {
    whole_.store(true, std::memory_order_relaxed);
    wake = true;
  }
  const int64_t blk = pos >> kBlockShift;
  if (blk != r.last_block) {
    r.last_block = blk;
    wake = true;
  }
  if (wake) decode_pool::Wake();
}

// True when a voice is in block b or in one next to it, with the blocks taken as a ring. With 10
// blocks and a voice in block 9, block 0 is at distance min(9, 10 - 9) = 1 and so counts as near.
bool AudioClip::NearReader(int64_t b) const {
  const int64_t nb = nblocks_;
  for (const Reader& r : readers_) {
    if (!r.used.load(std::memory_order_relaxed)) continue;
    int64_t d = std::abs(b - (r.pos.load(std::memory_order_relaxed) >> kBlockShift));
    d = std::min(d, nb - d);  // a looping voice reads the start after the end
    if (d <= 1) return true;
  }
  return false;
}

// Decodes block b into a new buffer and publishes it. Returns false if nothing was decoded. It
// moves the clip's one decoder, so two calls must not run at the same time.
bool AudioClip::DecodeBlock(int64_t b) {
  const int64_t total = frames_.load(std::memory_order_relaxed);
  const int64_t start = b * kBlockFrames;
  const int64_t n = std::min(kBlockFrames, total - start);
  if (n <= 0) return false;
  const size_t frame_bytes = sizeof(float) * channels_;
  std::unique_ptr<float[]> buf(new float[static_cast<size_t>(kBlockFrames) * channels_]);
  // Fills buf from its beginning, so each call overwrites the one before. An error that still
  // delivered samples is read past; one that delivered none ends the stream.
  auto read = [&](int64_t want, bool& end) {
    int64_t got = 0;
    while (got < want) {
      size_t done = 0;
      const int r = mpg123_read(mp3_->mh, reinterpret_cast<unsigned char*>(buf.get() + got * channels_),
                                static_cast<size_t>(want - got) * frame_bytes, &done);
      got += static_cast<int64_t>(done / frame_bytes);
      if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT && done == 0)) {
        end = true;
        break;
      }
    }
    return got;
  };
  bool end = false;
  // Blocks decoded in order need no seek, since dec_at_ already stands at the next start.
  // Otherwise decoding begins earlier: for a start at frame 65536 it seeks to 60928, reads 4608
  // frames into buf and lets the real read overwrite them. kWarmFrames must therefore not exceed
  // kBlockFrames.
  if (dec_at_ != start) {
    const off_t to = mpg123_seek(mp3_->mh, static_cast<off_t>(std::max<int64_t>(0, start - kWarmFrames)), SEEK_SET);
    if (to < 0) {
      // The next call of Work sees this flag and finishes the clip instead of trying the block
      // again.
      failed_.store(true, std::memory_order_release);
      return false;
    }
    dec_at_ = to;
    if (dec_at_ < start) dec_at_ += read(start - dec_at_, end);
  }
  // If the warm-up already ran into the end of the stream, there is nothing left for this block.
  const int64_t got = end ? 0 : read(n, end);
  dec_at_ += got;
  if (got < n) {
    // Damaged or short: the clip ends where decoding did.
    frames_.store(start + got, std::memory_order_release);
    // Rounded up, so a partly filled last block still counts. The number can only shrink here,
    // which keeps every index within blocks_ and want_ as they were allocated.
    nblocks_ = (start + got + kBlockFrames - 1) >> kBlockShift;
    if (got == 0) failed_.store(true, std::memory_order_release);
    if (got == 0) return false;
  }
  // Stored with release once the samples are written, so a reader that loads the pointer with
  // acquire sees the finished block.
  blocks_[b].store(buf.release(), std::memory_order_release);
  resident_.fetch_add(1, std::memory_order_relaxed);
  g_pcm_bytes.fetch_add(static_cast<int64_t>(BlockBytes(channels_)), std::memory_order_relaxed);
  g_blocks_decoded.fetch_add(1, std::memory_order_relaxed);
  // decoded_ marks how far the clip was decoded without a gap from its start. Block 0 moves it on;
  // block 5 decoded right after that does not.
  if (decoded_.load(std::memory_order_relaxed) == start) decoded_.store(start + got, std::memory_order_release);
  return true;
}

// One small step for the decode worker: More asks to be called again, Idle means nothing is wanted
// until a wake, Done means the decoder is finished with. max_frames matters for clips with a
// single buffer; a block clip decodes at most one block per call.
AudioClip::Step AudioClip::Work(int64_t max_frames) {
  if (!blocks_) return DecodeChunk(max_frames) ? Step::More : Step::Done;
  if (done_.load(std::memory_order_relaxed) || !mp3_) return Step::Done;
  const int64_t nb = nblocks_;
  auto have = [&](int64_t b) { return blocks_[b].load(std::memory_order_relaxed) != nullptr; };
  if (whole_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) {
    // Decoded whole from the start, in order, and kept.
    for (int64_t b = 0; b < nblocks_; ++b)
      if (!have(b)) {
        if (!failed_.load(std::memory_order_relaxed) && DecodeBlock(b)) return Step::More;
        break;
      }
    // Reached when no block is missing or decoding has failed. The decoder and the compressed
    // bytes are dropped, and done_ is set last, so whoever sees it set finds the other state
    // final.
    decoded_.store(frames_.load(std::memory_order_relaxed), std::memory_order_release);
    mp3_.reset();
    done_.store(true, std::memory_order_release);
    done_.notify_all();
    return Step::Done;
  }
  // 1.5 seconds are 72000 frames at 48 kHz. The division rounds down, and the two extra blocks
  // make up for the lost fraction and for the block a voice has partly played. The limit of nb
  // keeps a short clip from going round its ring twice.
  const int64_t ahead =
      std::min<int64_t>(nb, static_cast<int64_t>(kAheadSeconds * rate_ / kBlockFrames) + 2);
  // What is wanted: the blocks ahead of every voice (round to the start: a
  // loop goes on there), or the start while nobody plays.
  std::fill(want_.get(), want_.get() + nb, uint8_t{0});
  bool any = false;
  // The missing block closest ahead of its voice, over all voices. If one voice lacks its third
  // block (k = 2) and another its second (k = 1), the latter is decoded first because it is needed
  // sooner.
  int64_t missing = -1, missing_rank = INT64_MAX;
  auto mark = [&](int64_t from) {
    for (int64_t k = 0; k < ahead; ++k) {
      // With 10 blocks, a voice in block 8 and a window of 4, this marks blocks 8, 9, 0 and 1.
      const int64_t b = (from + k) % nb;
      want_[b] = 1;
      if (!have(b) && k < missing_rank) {
        missing = b;
        missing_rank = k;
      }
    }
  };
  for (const Reader& r : readers_) {
    if (!r.used.load(std::memory_order_acquire)) continue;
    any = true;
    // A position at or past the end, or below zero, is brought back to a real block before it is
    // used as an index.
    mark(std::clamp<int64_t>(r.pos.load(std::memory_order_relaxed) >> kBlockShift, 0, nb - 1));
  }
  // Nobody reads it: its start, ready for a voice, unless the voices it
  // has play unheard or no output can be heard.
  if (!any && quiet_.load(std::memory_order_relaxed) == 0 && g_quiet_outputs.load(std::memory_order_relaxed) == 0)
    mark(0);
  // Let go of what is not wanted first (after a seek: the blocks around the
  // old place), so the clip holds little more than its window, but never of
  // a block a voice may be reading this moment.
  for (int64_t b = 0; b < nb; ++b) {
    if (want_[b] || !have(b)) continue;
    // The pointer is taken out before the voices' positions are checked. Checking first would
    // leave a gap in which a voice could step into the block just before it is deleted. If a voice
    // turns out to be near, the same block is put back.
    float* p = blocks_[b].exchange(nullptr, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (NearReader(b)) {
      blocks_[b].store(p, std::memory_order_release);
      continue;
    }
    delete[] p;
    resident_.fetch_sub(1, std::memory_order_relaxed);
    g_pcm_bytes.fetch_sub(static_cast<int64_t>(BlockBytes(channels_)), std::memory_order_relaxed);
  }
  // Freeing comes before decoding, which keeps the peak memory down. More is returned even if the
  // decode failed, so that the next call finds failed_ set and finishes the clip.
  if (missing >= 0) {
    DecodeBlock(missing);
    return Step::More;
  }
  return Step::Idle;
}

// Takes over ready samples, so the clip is complete at once and needs no worker. Returns nullptr
// for a channel count or rate below 1. Samples that don't fill a last frame are ignored: 7 samples
// in stereo make 3 frames.
std::shared_ptr<AudioClip> AudioClip::FromPcm(std::vector<float> interleaved, int channels, int sample_rate,
                                              std::string name) {
  if (channels < 1 || sample_rate <= 0) return nullptr;
  std::shared_ptr<AudioClip> c(new AudioClip());
  c->name_ = std::move(name);
  c->channels_ = channels;
  c->rate_ = sample_rate;
  const int64_t frames = static_cast<int64_t>(interleaved.size() / channels);
  c->pcm_ = std::move(interleaved);
  // Taken after the move, from the clip's own vector; pcm_ must not be resized from here on, or
  // data_ would dangle.
  c->data_ = c->pcm_.data();
  c->counted_bytes_ = c->pcm_.capacity() * sizeof(float);
  g_pcm_bytes.fetch_add(static_cast<int64_t>(c->counted_bytes_), std::memory_order_relaxed);
  c->frames_ = frames;
  c->decoded_ = frames;
  c->done_ = true;
  return c;
}

// WAV data is decoded in full here whatever the mode, and anything else is tried as MP3. An MP3 is
// opened and scanned on the calling thread, so its length is known on return, while its samples
// come later as mode says.
std::shared_ptr<AudioClip> AudioClip::LoadStreaming(std::vector<uint8_t> bytes, std::string name,
                                                    std::string* error, Decode mode) {
  std::string err;
  if (audio_detail::LooksLikeWav(bytes)) {
    std::vector<float> pcm;
    int ch = 0, rate = 0;
    if (!audio_detail::DecodeWav(bytes, pcm, ch, rate, err)) {
      SetError(error, name + ": " + err);
      return nullptr;
    }
    return FromPcm(std::move(pcm), ch, rate, std::move(name));
  }
  auto stream = std::make_unique<Mp3Stream>();
  // Filled before Open, because the decoder reads from these bytes through the callbacks.
  stream->bytes = std::move(bytes);
  int ch = 0, rate = 0;
  int64_t frames = 0;
  if (!stream->Open(ch, rate, frames, err)) {
    SetError(error, name + ": " + err);
    return nullptr;
  }
  std::shared_ptr<AudioClip> c(new AudioClip());
  c->name_ = std::move(name);
  c->channels_ = ch;
  c->rate_ = rate;
  const double ahead_min = g_ahead_min_sec.load(std::memory_order_relaxed);
  // Applies to Worker clips alone. With a minimum of 30, a clip of 2880000 frames at 48 kHz lasts
  // 60 seconds and is decoded in blocks ahead of its voices.
  if (mode == Decode::Worker && ahead_min > 0 && static_cast<double>(frames) / rate > ahead_min) mode = Decode::Ahead;
  if (mode == Decode::Ahead) {
    c->nblocks_ = (frames + kBlockFrames - 1) >> kBlockShift;
    c->blocks_.reset(new std::atomic<float*>[static_cast<size_t>(c->nblocks_)]);
    // Work and the destructor take a non-null pointer for a decoded block, so each entry must be
    // null before the worker gets the clip.
    for (int64_t b = 0; b < c->nblocks_; ++b) c->blocks_[b].store(nullptr, std::memory_order_relaxed);
    c->want_.reset(new uint8_t[static_cast<size_t>(c->nblocks_)]);
    c->frames_ = frames;
    c->mp3_ = std::move(stream);
    // Comes last: from here the worker may use the clip at any moment, so its fields have to be
    // complete.
    decode_pool::Submit(c);
    return c;
  }
  // Sized once at the scanned length so the mixer can read while the
  // decoder writes further on. Left unfilled: only decoded frames are read.
  c->stream_pcm_.reset(new float[static_cast<size_t>(frames) * ch]);
  c->data_ = c->stream_pcm_.get();
  c->counted_bytes_ = static_cast<size_t>(frames) * ch * sizeof(float);
  g_pcm_bytes.fetch_add(static_cast<int64_t>(c->counted_bytes_), std::memory_order_relaxed);
  c->frames_ = frames;
  c->mp3_ = std::move(stream);
  // Set before the clip can reach the worker, since it decides who may drive the decoder:
  // DecodeStep while true, the worker otherwise.
  c->on_demand_ = mode == Decode::OnDemand;
  if (mode == Decode::Worker) decode_pool::Submit(c);
  return c;
}

std::shared_ptr<AudioClip> AudioClip::LoadStreamingFile(const std::string& path, std::string* error, Decode mode) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!ReadFile(path, bytes, err)) {
    SetError(error, err);
    return nullptr;
  }
  return LoadStreaming(std::move(bytes), path, error, mode);
}

// Decodes everything before it returns, on the calling thread, in steps of 65536 frames. A WAV is
// complete already, so the loop ends at once. An MP3 that breaks off midway still gives a clip,
// cut where decoding stopped.
std::shared_ptr<AudioClip> AudioClip::LoadBytes(std::span<const uint8_t> bytes, std::string name, std::string* error) {
  auto c = LoadStreaming(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::move(name), error, Decode::OnDemand);
  if (c) {
    while (c->DecodeChunk(1 << 16)) {
    }
  }
  return c;
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!ReadFile(path, bytes, err)) {
    SetError(error, err);
    return nullptr;
  }
  return LoadBytes(bytes, path, error);
}

// Returns true while there is more to decode. For a clip that isn't on demand it just reports that
// state, because the decoder then belongs to the worker.
bool AudioClip::DecodeStep(int64_t max_frames) {
  if (!on_demand_ || blocks_) return !IsFullyDecoded();
  return DecodeChunk(max_frames);
}

// Decodes the next stretch of a clip with a single buffer, going on from decoded_. Returns false
// once the clip is finished.
bool AudioClip::DecodeChunk(int64_t max_frames) {
  if (done_.load(std::memory_order_relaxed) || !mp3_) return false;
  const int64_t total = frames_.load(std::memory_order_relaxed);
  int64_t at = decoded_.load(std::memory_order_relaxed);
  // Limited to what is left of the scanned length, so the decoder can't write past the buffer.
  // max_frames must be above 0, as a want of 0 is taken for the end of the clip.
  const int64_t want = std::min(max_frames, total - at);
  const size_t frame_bytes = sizeof(float) * channels_;
  int64_t got = 0;
  bool end = want <= 0, failed = false;
  while (got < want) {
    size_t done = 0;
    unsigned char* dst = reinterpret_cast<unsigned char*>(data_ + (at + got) * channels_);
    const int r = mpg123_read(mp3_->mh, dst, static_cast<size_t>(want - got) * frame_bytes, &done);
    got += static_cast<int64_t>(done / frame_bytes);
    if (r == MPG123_DONE) {
      end = true;
      break;
    }
    // This result announces the output format and is no error; the loop simply reads on.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) {
      // Damaged frames: keep what decoded, end the clip there.
      if (done == 0) {
        end = failed = true;
        break;
      }
    }
  }
  // Raised after the samples are in place, so a reader that loads it with acquire may read every
  // frame below it while decoding goes on above.
  decoded_.store(at + got, std::memory_order_release);
  // Reaching the scanned length ends the clip right away, without another read to be told that the
  // stream is done.
  if (at + got >= total) end = true;
  if (end) FinishDecode(failed);
  return !end;
}

// Cuts the length to what was really decoded: 100000 frames scanned and 99000 decoded leave a clip
// of 99000. done_ is stored after the length and the failure flag, so a thread that sees it set
// also sees both.
void AudioClip::FinishDecode(bool failed) {
  const int64_t got = decoded_.load(std::memory_order_relaxed);
  if (got < frames_.load(std::memory_order_relaxed)) frames_.store(got, std::memory_order_release);
  failed_.store(failed, std::memory_order_release);
  mp3_.reset();
  done_.store(true, std::memory_order_release);
  done_.notify_all();
}

void AudioClip::DecodeRestOnWorker(const std::shared_ptr<AudioClip>& clip) {
  if (!clip || !clip->on_demand_ || clip->IsFullyDecoded()) return;
  // Cleared before the hand-over, so that DecodeStep no longer touches the decoder the worker is
  // about to use. The worker goes on from decoded_, and what was decoded so far is kept.
  clip->on_demand_ = false;
  decode_pool::Submit(clip);
}

void AudioClip::WaitDecoded() const {
  // A clip with a window goes Idle in Work once its window is filled, so without this switch the
  // wait could go on for ever.
  if (blocks_ && !whole_.load(std::memory_order_acquire)) {
    // Whoever waits wants all of it: decode it whole and keep it.
    whole_.store(true, std::memory_order_release);
    decode_pool::Wake();
  }
  decode_pool::WaitDone(*this);
}

void audio_detail::StartDecodeWorker() { decode_pool::Start(); }

void AudioClip::HoldBackgroundDecoding(bool hold) { decode_pool::Hold(hold); }

}  // namespace ve
