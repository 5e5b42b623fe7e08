// The mixing core shared by the device and the virtual mixer: a fixed set
// of voices, a single-producer/single-consumer command ring from the main
// thread, and per-voice status the main thread reads back.
//
// Threads: Push and status reads on the main thread; ApplyCommands and
// Render on the consumer (the SDL audio callback, or the main thread when
// virtual). Render never allocates, locks or frees: voices hold raw clip
// pointers and the main thread keeps each clip alive until the voice has
// acknowledged its stop.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace ve {

class AudioClip;

inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;
inline constexpr int kMaxVoices = 96;

enum class VoiceState : uint8_t { Idle, Playing, Paused };

struct MixCommand {
  enum class Type : uint8_t { Start, Stop, Pause, Resume, Seek, SetPitch, SetGain, SetLoop };
  Type type = Type::Stop;
  uint16_t voice = 0;
  uint32_t serial = 0;
  const AudioClip* clip = nullptr;  // Start
  double pos = 0;                   // Start, Seek: clip frames
  float pitch = 1;                  // Start, SetPitch
  float gain = 1;                   // Start, SetGain
  bool loop = false;                // Start, SetLoop
  bool paused = false;              // Start
};

class Mixer {
 public:
  static constexpr int kRingSize = 4096;  // power of two
  static constexpr int kBlockFrames = 512;
  // The output never goes over this (-1 dBFS): voices that add up louder are
  // turned down at once and come back over kLimitReleaseSec.
  static constexpr float kLimitCeiling = 0.891f;
  static constexpr float kLimitReleaseSec = 0.15f;

  Mixer();

  // ---- producer ----
  // False when the ring is full (the consumer has stalled).
  bool Push(const MixCommand& c);

  // ---- consumer ----
  void ApplyCommands();
  // Mixes `frames` stereo frames into out (interleaved), or only advances
  // the voices when out is null. Applies pending commands first.
  void Render(float* out, int frames);
  // The same for an output device: `stamp` is the host time (HostSeconds())
  // of the call, `queued_after` the frames that wait in the device buffer
  // once this render is handed over, so the frame leaving the output at
  // `stamp` is mixedFrames() - queued_after.
  void RenderTimed(float* out, int frames, double stamp, int64_t queued_after);
  int64_t mixedFrames() const { return mixed_; }

  // ---- status (any thread) ----
  struct Status {
    std::atomic<double> pos{0};  // clip frames
    std::atomic<uint8_t> state{0};
    std::atomic<uint32_t> ack{0};  // serial of the last command applied
    std::atomic<bool> starved{false};  // waiting for a streaming clip's decoder
  };
  const Status& status(int voice) const { return status_[voice]; }

  // What a voice plays at the output: its clip position (frames) at the
  // frame leaving the device at `stamp`, and whether it was playing there.
  // Before its start the position runs negative, so a song clock can follow
  // it from the first callback. `start_serial` names the Start it belongs to.
  struct Heard {
    double pos = 0;
    double step = 0;  // clip frames per output frame while playing
    double stamp = 0;
    int64_t queued = 0;  // frames it plays on unbroken in what is already mixed
    bool stops = false;  // and then it stops (paused, ended) rather than play on
    uint32_t start_serial = 0;
    VoiceState state = VoiceState::Idle;
  };
  // False while the consumer is publishing (rare); the caller keeps its last reading.
  bool ReadHeard(int voice, Heard* out) const;
  void SetMasterGain(float g) { master_.store(g, std::memory_order_relaxed); }
  // Before the consumer first runs: the first block starts at this gain
  // instead of ramping from full volume (a muted start stays silent).
  void SetInitialMasterGain(float g) {
    master_.store(g, std::memory_order_relaxed);
    cur_master_ = g;
  }
  float masterGain() const { return master_.load(std::memory_order_relaxed); }

 private:
  struct Voice {
    const AudioClip* clip = nullptr;
    double pos = 0;
    float pitch = 1;
    float gain = 1, cur_gain = 1;
    bool loop = false;
    VoiceState state = VoiceState::Idle;
    bool starved = false;
    int8_t reader = -1;  // its slot on a clip held compressed
    bool quiet = false;    // on a clip held compressed, playing unheard: reads nothing
    bool rejoin = false;   // heard again: runs on in time until its block is there, then fades in
    uint32_t start_serial = 0;
  };
  // A voice nobody can hear (its gain and the master at 0, now and asked).
  bool Unheard(const Voice& v, float m0, float m1) const {
    return (m0 == 0 && m1 == 0) || (v.cur_gain == 0 && v.gain == 0);
  }
  void Quiet(Voice& v, bool on);
  // Moves an unheard voice on by n output frames without reading its clip.
  void RunOn(Voice& v, int n);
  static void LetGo(Voice& v);
  // Voice state at the start of each recent block, to look up what the
  // device plays now (it plays what was mixed a buffer ago).
  struct Mark {
    int64_t at = 0;  // output frame of the block start
    double pos = 0;
    double step = 0;
    uint32_t start_serial = 0;
    VoiceState state = VoiceState::Idle;
  };
  static constexpr int kMarks = 32;  // with 512-frame blocks: 340 ms of history
  void Apply(const MixCommand& c);
  void MarkBlock();
  Heard HeardOf(int voice, int64_t frame) const;
  void PublishHeard();
  void MixBlock(float* out, int frames);
  // Returns the frames mixed (fewer when the clip is not decoded there yet).
  int MixVoice(Voice& v, float* out, int frames, float g0, float g1);
  void Publish();

  std::array<Voice, kMaxVoices> voices_{};
  std::array<Status, kMaxVoices> status_{};
  std::array<uint32_t, kMaxVoices> serial_{};
  std::unique_ptr<MixCommand[]> ring_;
  alignas(64) std::atomic<uint32_t> head_{0};  // written by the producer
  alignas(64) std::atomic<uint32_t> tail_{0};  // written by the consumer
  std::array<std::array<Mark, kMarks>, kMaxVoices> marks_{};
  int mark_head_ = 0;   // next slot to write
  int mark_count_ = 0;
  int64_t mixed_ = 0;   // output frames mixed so far
  int64_t queued_ = 0;  // of them, still in the device buffer at stamp_
  double stamp_ = 0;
  struct HeardSlot {
    std::atomic<double> pos{0}, step{0};
    std::atomic<uint32_t> serial{0};
    std::atomic<int64_t> queued{0};
    std::atomic<uint8_t> state{0};
    std::atomic<bool> stops{false};
  };
  std::array<HeardSlot, kMaxVoices> heard_{};
  std::atomic<double> heard_stamp_{0};
  std::atomic<uint32_t> heard_seq_{0};  // odd while the consumer writes
  std::atomic<float> master_{1};
  float cur_master_ = 1;
  // The output limiter's gain (consumer thread only).
  float limit_gain_ = 1;
  alignas(16) float scratch_[kBlockFrames * kMixChannels];
};

}  // namespace ve
