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

  Mixer();

  // ---- producer ----
  // False when the ring is full (the consumer has stalled).
  bool Push(const MixCommand& c);

  // ---- consumer ----
  void ApplyCommands();
  // Mixes `frames` stereo frames into out (interleaved), or only advances
  // the voices when out is null. Applies pending commands first.
  void Render(float* out, int frames);

  // ---- status (any thread) ----
  struct Status {
    std::atomic<double> pos{0};  // clip frames
    std::atomic<uint8_t> state{0};
    std::atomic<uint32_t> ack{0};  // serial of the last command applied
    std::atomic<bool> starved{false};  // waiting for a streaming clip's decoder
  };
  const Status& status(int voice) const { return status_[voice]; }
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
  };
  void Apply(const MixCommand& c);
  void MixBlock(float* out, int frames);
  void MixVoice(Voice& v, float* out, int frames, float g0, float g1);
  void Publish();

  std::array<Voice, kMaxVoices> voices_{};
  std::array<Status, kMaxVoices> status_{};
  std::array<uint32_t, kMaxVoices> serial_{};
  std::unique_ptr<MixCommand[]> ring_;
  alignas(64) std::atomic<uint32_t> head_{0};  // written by the producer
  alignas(64) std::atomic<uint32_t> tail_{0};  // written by the consumer
  std::atomic<float> master_{1};
  float cur_master_ = 1;
  alignas(16) float scratch_[kBlockFrames * kMixChannels];
};

}  // namespace ve
