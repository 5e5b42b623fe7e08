// Clip loading: an own RIFF/WAVE reader, MP3 through libmpg123 (gapless,
// float output) and the shared decode worker for streaming clips.
#include "engine/audio/audio_clip.h"

#include <mpg123.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace ve {

// ---------------------------------------------------------------- WAV ----

namespace audio_detail {
namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

bool LooksLikeWav(std::span<const uint8_t> b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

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
    if (len > avail) break;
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
  if (ch < 1 || ch > 8 || sr < 1000 || sr > 384000 || align != ch * (bits / 8)) {
    error = "WAV header is inconsistent";
    return false;
  }
  const size_t bps = bits / 8;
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
      v = (static_cast<int>(*p) - 128) / 128.0f;
    } else if (bits == 16) {
      v = static_cast<int16_t>(Le16(p)) / 32768.0f;
    } else if (bits == 24) {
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

  static mpg123_ssize_t Read(void* h, void* buf, size_t n) {
    auto* s = static_cast<Mp3Stream*>(h);
    const size_t k = std::min(n, s->bytes.size() - s->at);
    if (k) std::memcpy(buf, s->bytes.data() + s->at, k);  // an empty clip has no data pointer
    s->at += k;
    return static_cast<mpg123_ssize_t>(k);
  }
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
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(mh, &Read, &Seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, this) != MPG123_OK) {
      error = std::string("mpg123: ") + mpg123_strerror(mh);
      return false;
    }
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

// ------------------------------------------------------- decode worker ----

#ifdef __EMSCRIPTEN__
// The browser build has one thread: streaming clips are decoded in small
// turns from the frame loop (audio_detail::PumpDecodes), within a time
// budget, so a frame never waits for a whole song.
class DecodePool {
 public:
  static DecodePool& Get() {
    static DecodePool pool;
    return pool;
  }
  void Submit(std::weak_ptr<AudioClip> clip) { jobs_.push_back(std::move(clip)); }
  void Hold(bool) {}  // the page pumps it between frames anyway
  void Pump(double budget_ms) {
    constexpr int64_t kTurnFrames = 2048;
    const double end = emscripten_get_now() + budget_ms;
    while (!jobs_.empty() && emscripten_get_now() < end) {
      std::weak_ptr<AudioClip> job = std::move(jobs_.front());
      jobs_.pop_front();
      if (auto clip = job.lock())
        if (clip->DecodeChunk(kTurnFrames)) jobs_.push_back(std::move(job));
    }
  }

 private:
  std::deque<std::weak_ptr<AudioClip>> jobs_;
};
#else
// One background thread for every streaming clip of the process; clips are
// decoded in turns of a chunk so two songs started together both progress.
class DecodePool {
 public:
  static DecodePool& Get() {
    static DecodePool pool;
    return pool;
  }
  void Submit(std::weak_ptr<AudioClip> clip) {
    {
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(clip));
    }
    cv_.notify_one();
  }
  void Hold(bool hold) {
    {
      std::lock_guard lk(mu_);
      held_ = hold;
    }
    cv_.notify_one();
  }

 private:
  DecodePool() : thread_([this] { Run(); }) {}
  ~DecodePool() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Run() {
    constexpr int64_t kChunkFrames = 16384;
    for (;;) {
      std::weak_ptr<AudioClip> job;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return quit_ || (!held_ && !jobs_.empty()); });
        if (quit_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // A clip nobody holds any more is dropped with its decoder.
      if (auto clip = job.lock()) {
        if (clip->DecodeChunk(kChunkFrames)) {
          std::lock_guard lk(mu_);
          jobs_.push_back(std::move(job));
        }
      }
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::weak_ptr<AudioClip>> jobs_;
  bool quit_ = false;
  bool held_ = false;
  std::thread thread_;
};
#endif

// --------------------------------------------------------------- clip ----

namespace {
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

AudioClip::~AudioClip() = default;

std::shared_ptr<AudioClip> AudioClip::FromPcm(std::vector<float> interleaved, int channels, int sample_rate,
                                              std::string name) {
  if (channels < 1 || sample_rate <= 0) return nullptr;
  std::shared_ptr<AudioClip> c(new AudioClip());
  c->name_ = std::move(name);
  c->channels_ = channels;
  c->rate_ = sample_rate;
  const int64_t frames = static_cast<int64_t>(interleaved.size() / channels);
  c->pcm_ = std::move(interleaved);
  c->data_ = c->pcm_.data();
  c->frames_ = frames;
  c->decoded_ = frames;
  c->done_ = true;
  return c;
}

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
  // Sized once at the scanned length so the mixer can read while the
  // decoder writes further on. Left unfilled: only decoded frames are read.
  c->stream_pcm_.reset(new float[static_cast<size_t>(frames) * ch]);
  c->data_ = c->stream_pcm_.get();
  c->frames_ = frames;
  c->mp3_ = std::move(stream);
  c->on_demand_ = mode == Decode::OnDemand;
  if (mode == Decode::Worker) DecodePool::Get().Submit(c);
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

bool AudioClip::DecodeStep(int64_t max_frames) {
  if (!on_demand_) return !IsFullyDecoded();
  return DecodeChunk(max_frames);
}

bool AudioClip::DecodeChunk(int64_t max_frames) {
  if (done_.load(std::memory_order_relaxed) || !mp3_) return false;
  const int64_t total = frames_.load(std::memory_order_relaxed);
  int64_t at = decoded_.load(std::memory_order_relaxed);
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
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) {
      // Damaged frames: keep what decoded, end the clip there.
      if (done == 0) {
        end = failed = true;
        break;
      }
    }
  }
  decoded_.store(at + got, std::memory_order_release);
  if (at + got >= total) end = true;
  if (end) FinishDecode(failed);
  return !end;
}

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
  clip->on_demand_ = false;
  DecodePool::Get().Submit(clip);
}

void AudioClip::WaitDecoded() const {
#ifdef __EMSCRIPTEN__
  while (!done_.load(std::memory_order_acquire)) DecodePool::Get().Pump(1000);
#else
  while (!done_.load(std::memory_order_acquire)) done_.wait(false, std::memory_order_acquire);
#endif
}

void audio_detail::StartDecodeWorker() { DecodePool::Get(); }

void AudioClip::HoldBackgroundDecoding(bool hold) { DecodePool::Get().Hold(hold); }

#ifdef __EMSCRIPTEN__
void audio_detail::PumpDecodes(double budget_ms) { DecodePool::Get().Pump(budget_ms); }
#endif

}  // namespace ve
