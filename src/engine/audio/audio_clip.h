// Audio clips: decoded PCM (interleaved float), shared through shared_ptr
// and freed when the last user lets go.
//
//   auto clip = AudioClip::LoadFile("res/Sfx/coin.wav");          // decoded now
//   auto song = AudioClip::LoadStreaming(std::move(mp3_bytes));  // returns at once
//
// A streaming clip knows its length from the MP3 scan before any sample is
// decoded; a worker thread fills the PCM from the start while sources
// already play what is there. The PCM buffer is allocated once at full
// length and never moves, so the mixer reads it without a lock: it only
// looks below decodedFrames() (release/acquire).
//
// A long song can instead be held compressed (Decode::Ahead): its MP3 bytes
// stay in memory and the worker keeps blocks of decoded PCM ahead of each
// voice that plays it (a second and a half), freeing those behind. Voices
// read it through Frame(); the mixer tells the clip where it reads
// (AttachReader, Reading, DetachReader) and never waits: a block that is not
// there yet holds the voice, as an undecoded frame of a streaming clip does.
// Played backwards, such a clip is decoded whole and kept.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ve {

class AudioClip {
 public:
  enum class Decode : uint8_t {
    Worker,    // the shared decode worker fills the clip
    OnDemand,  // the owner calls DecodeStep (tests, a caller with its own thread)
    Ahead,     // held compressed, decoded in blocks ahead of the voices (long MP3s)
  };
  // Blocks of decoded PCM of a Decode::Ahead clip.
  static constexpr int kBlockShift = 13;
  static constexpr int64_t kBlockFrames = int64_t{1} << kBlockShift;
  static constexpr int kMaxReaders = 8;
  // Decode::Worker loads of MP3s longer than `min_seconds` are held
  // compressed from now on (0: never; the default). The window sets it.
  static void SetDecodeAhead(double min_seconds);

  // Whole decode before returning (short effects). nullptr on failure, with
  // the reason in *error when given.
  static std::shared_ptr<AudioClip> LoadFile(const std::string& path, std::string* error = nullptr);
  static std::shared_ptr<AudioClip> LoadBytes(std::span<const uint8_t> bytes, std::string name,
                                              std::string* error = nullptr);
  // MP3: header scan now, decode off the caller's thread. WAV decodes at
  // once (a copy, no decode cost).
  static std::shared_ptr<AudioClip> LoadStreaming(std::vector<uint8_t> bytes, std::string name,
                                                  std::string* error = nullptr, Decode mode = Decode::Worker);
  static std::shared_ptr<AudioClip> LoadStreamingFile(const std::string& path, std::string* error = nullptr,
                                                      Decode mode = Decode::Worker);
  // From samples already decoded (generated tones, tests).
  static std::shared_ptr<AudioClip> FromPcm(std::vector<float> interleaved, int channels, int sample_rate,
                                            std::string name = {});

  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& name() const { return name_; }
  int channels() const { return channels_; }
  int sampleRate() const { return rate_; }
  // Total frames (one sample per channel). Can shrink once when a damaged
  // stream ends early.
  int64_t frames() const { return frames_.load(std::memory_order_acquire); }
  double LengthSeconds() const { return static_cast<double>(frames()) / rate_; }
  // Frames readable now; equals frames() once decoding is over.
  int64_t decodedFrames() const { return decoded_.load(std::memory_order_acquire); }
  bool IsFullyDecoded() const { return done_.load(std::memory_order_acquire); }
  // True when decoding stopped on bad data (what was decoded stays playable).
  bool decodeFailed() const { return failed_.load(std::memory_order_acquire); }
  // Interleaved samples; valid below decodedFrames() * channels().
  // nullptr for a clip held compressed (read it through Frame).
  const float* data() const { return data_; }
  bool heldCompressed() const { return blocks_ != nullptr; }
  // Decoded whole by the decode worker (not held compressed, not driven by
  // DecodeStep): WaitDecoded() returns once it is all there.
  bool decodesOnWorker() const { return !blocks_ && !on_demand_; }
  // The frame's samples (channels() of them), nullptr while not decoded.
  // Any thread; lock-free.
  const float* Frame(int64_t f) const {
    if (!blocks_) return f < decodedFrames() ? data_ + f * channels_ : nullptr;
    if (f < 0 || f >= frames()) return nullptr;
    const float* b = blocks_[f >> kBlockShift].load(std::memory_order_acquire);
    return b ? b + (f & (kBlockFrames - 1)) * channels_ : nullptr;
  }
  // Decoded PCM held now, in bytes.
  size_t DecodedBytes() const;
  // Decoded PCM every clip holds now, and blocks of clips held compressed
  // decoded so far (the memory report, tests).
  static size_t AllDecodedBytes();
  static uint64_t BlocksDecoded();

  // ---- nothing decoded for what nobody hears ----
  // An output that cannot be heard (muted, master at 0) counts itself
  // here: while one does, clips held compressed decode only for voices
  // that read them, not their start ahead of any voice.
  static void CountQuietOutput(bool quiet);
  // A voice plays the clip unheard (the mixer's thread): it reads nothing,
  // so nothing is decoded for it, not even the start.
  void HoldQuiet(bool on) const;

  // ---- readers of a clip held compressed (the mixer's thread) ----
  // A slot for one voice, -1 when all are taken (the voice then waits).
  int AttachReader(int64_t pos, bool backward) const;
  void DetachReader(int reader) const;
  // Where the voice reads from now; call before reading its frames. Keeps
  // the blocks near `pos` from being freed and wakes the worker when the
  // voice enters a new block.
  void Reading(int reader, int64_t pos, bool backward, bool starved) const;

  // Decodes up to max_frames more; returns false once nothing is left.
  // Only for clips loaded with Decode::OnDemand (the worker drives the rest).
  bool DecodeStep(int64_t max_frames);
  // Blocks until decoding is over (tools, tests; never in a frame). A
  // Decode::OnDemand clip must be driven by DecodeStep instead.
  void WaitDecoded() const;
  // Hands the rest of an OnDemand clip's decode to the shared worker (a
  // loader that decoded the first block itself). Once called, DecodeStep
  // no longer decodes.
  static void DecodeRestOnWorker(const std::shared_ptr<AudioClip>& clip);
  // Holds the shared decode worker (clips already decoded as far as they
  // are stay playable; the rest waits) until called with false: a start
  // keeps the cores for its first frame. A held worker never finishes a
  // clip, so nothing may wait for one meanwhile.
  static void HoldBackgroundDecoding(bool hold);

 private:
  struct Mp3Stream;
  friend class DecodePool;
  AudioClip() = default;
  struct Reader {
    std::atomic<bool> used{false};
    std::atomic<int64_t> pos{0};
    std::atomic<bool> backward{false};
    int64_t last_block = -1;  // the reader's own
  };
  enum class Step : uint8_t { More, Idle, Done };
  bool DecodeChunk(int64_t max_frames);
  Step Work(int64_t max_frames);  // one turn of the worker
  bool DecodeBlock(int64_t b);
  bool NearReader(int64_t b) const;
  void FinishDecode(bool failed);

  std::string name_;
  int channels_ = 1;
  int rate_ = 48000;
  std::vector<float> pcm_;                 // whole clips
  std::unique_ptr<float[]> stream_pcm_;    // streaming clips: allocated, not zeroed
  float* data_ = nullptr;
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> decoded_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  bool on_demand_ = false;
  std::unique_ptr<Mp3Stream> mp3_;  // owned by whoever decodes (worker or caller)
  // Held compressed: one pointer per block (nullptr: not decoded).
  std::unique_ptr<std::atomic<float*>[]> blocks_;
  int64_t nblocks_ = 0;
  int64_t dec_at_ = 0;  // the frame the decoder gives next (the worker's)
  std::unique_ptr<uint8_t[]> want_;  // the worker's, per block
  mutable std::atomic<bool> whole_{false};   // played backwards: decode every block and keep it
  std::atomic<int> resident_{0};     // blocks held
  mutable std::atomic<int> quiet_{0};  // voices playing it unheard
  size_t counted_bytes_ = 0;         // whole or streaming PCM, in AllDecodedBytes
  mutable Reader readers_[kMaxReaders];
};

// Decoders, exposed for tests and tools.
namespace audio_detail {
// RIFF/WAVE: PCM 8/16/24/32-bit, float 32/64, WAVE_FORMAT_EXTENSIBLE.
bool DecodeWav(std::span<const uint8_t> bytes, std::vector<float>& out, int& channels, int& rate,
               std::string& error);
bool LooksLikeWav(std::span<const uint8_t> bytes);
// Starts the shared decode worker now, so a thread made after it that hands
// clips over is torn down before it at exit.
void StartDecodeWorker();
#ifdef __EMSCRIPTEN__
// Browser (one thread): decodes streaming clips for up to budget_ms; the
// frame loop calls it once per frame.
void PumpDecodes(double budget_ms);
#endif
}  // namespace audio_detail

}  // namespace ve
