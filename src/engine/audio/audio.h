// The audio service and the AudioSource component.
//
//   Audio audio({.device = true, .muted = flags.mute});
//   audio.Attach(engine);                      // registers, hooks PreUpdate
//   auto& src = obj.AddComponent<AudioSource>();
//   src.SetClip(clip); src.SetPitch(-1); src.SetTime(9); src.Play();
//
// With a device the mixer runs in the SDL audio callback (48 kHz stereo
// float, 512-frame buffer). Without one (headless, or when no device opens)
// the virtual mixer advances by each frame's real dt at PreUpdate, so tests
// can ask what plays where, and render the mix to measure levels; it can
// also act as a sound card (SetSimulatedOutput: a buffer, a clock of its
// own, stalls) for tests and benchmarks of timing.
//
// Every render is stamped with the host time it ran at and what still waits
// in the device buffer, so AudioSource::Heard says what the player hears now
// (SongClock turns that into a game's song time).
// Lifetime: destroy the Audio before its Engine (declare it after the
// Engine); its hooks then find it gone and do nothing.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/mixer.h"
#include "engine/scene/component.h"

namespace ve {

class Engine;
class GameObject;
class AudioSource;

// Music and effects have their own volume (settings, ducking under effects).
enum class AudioBus : uint8_t { Effects = 0, Music = 1 };
constexpr int kAudioBuses = 2;

struct AudioOptions {
  bool device = false;  // open the SDL audio device; false: virtual mixer
  bool muted = false;   // --mute: the device stays open, output is silent
  float masterVolume = 1;
  int deviceFrames = 0;  // frames per device callback; 0: the mixer's block
};

class Audio {
 public:
  explicit Audio(AudioOptions opt = {});
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  void Attach(Engine& e);
  Engine* engine() const { return engine_; }

  bool usingDevice() const { return device_ != 0; }
  void SetMasterVolume(float v);
  float masterVolume() const { return master_; }
  void SetMuted(bool on);
  bool muted() const { return muted_; }
  // Scales every voice of the bus, playing or started later.
  void SetBusVolume(AudioBus bus, float v);
  float busVolume(AudioBus bus) const { return bus_[static_cast<int>(bus)]; }

  // ---- virtual mixer (no device) ----
  // Advances every voice by `seconds` (the PreUpdate hook does this, on the
  // host clock of the frames).
  void Advance(double seconds);

  // The virtual mixer as a sound card: the real mixer pulled in blocks by a
  // device clock of its own, with a buffer, and callbacks that can stall.
  // The default (no buffer, rate 1) mixes exactly what each frame spans.
  struct SimulatedOutput {
    double rate = 1;        // device clock against the host clock (1.005: 0.5 % fast)
    int bufferFrames = 0;   // device buffer; 0: ideal, nothing waits in it
    int blockFrames = 512;  // frames a callback mixes
  };
  void SetSimulatedOutput(const SimulatedOutput& o);
  const SimulatedOutput& simulatedOutput() const { return sim_; }
  // A new device clock rate from now on, the buffer kept as it is.
  void SetSimulatedRate(double rate) { if (rate > 0 && std::isfinite(rate)) sim_.rate = rate; }
  // No callback runs for `seconds` of host time from now: the output plays
  // what is buffered, then silence, and the mix resumes where it was.
  void StallOutput(double seconds);
  // The simulated device's record: host time at which output frame `frame`
  // (counted over everything mixed) leaves it; nullopt before it was mixed
  // or with no simulated device.
  std::optional<double> SimulatedLeaveTime(int64_t frame) const;
  int64_t mixedFrames() const { return mixer_.mixedFrames(); }
  // Seconds from mixing a frame to hearing it, as the output reports it now.
  double outputLatency() const;
  // Without a device, the virtual output waits for a playing clip that is
  // still decoding on the worker instead of reading silence from it, so a
  // song keeps the same time in every run however busy the machine is
  // (test runners; a window never waits).
  void WaitForDecodes(bool on) { wait_for_decodes_ = on; }
  // Advances by `seconds` and returns the stereo mix (interleaved) of that span.
  std::vector<float> RenderVirtual(double seconds);
  // While capturing, every advanced span is also mixed and kept.
  void SetCapture(bool on);
  std::vector<float> TakeCapture();

  // ---- what plays now (tests, debug overlays) ----
  struct VoiceInfo {
    const AudioClip* clip;
    const GameObject* owner;  // nullptr once its source let go
    double timeSec;
    float pitch;
    float volume;
    bool paused;
    bool loop;
    bool oneShot;
    AudioBus bus = AudioBus::Effects;
  };
  std::vector<VoiceInfo> Voices() const;
  int PlayingCount() const;

  // What a source plays at the output now (see AudioSource::Heard).
  struct HeardTime {
    double sec = 0;    // clip seconds at `stamp`
    double stamp = 0;  // host seconds
    double rate = 0;   // clip seconds per output second while playing
    bool playing = false;
    double buffered = 0;  // output seconds it plays on in what is already mixed: how far it runs unread
  };

 private:
  friend class AudioSource;
  struct Slot {
    std::shared_ptr<AudioClip> clip;  // keeps the PCM alive while the mixer may read it
    AudioSource* owner = nullptr;
    uint32_t serial = 0;
    bool used = false;
    bool oneshot = false;
    // What the main thread asked for, valid until the mixer acknowledges.
    bool want_paused = false;
    bool pos_pending = false;
    double want_pos = 0;
    float pitch = 1, gain = 1, oneshot_scale = 1;
    bool loop = false;
    AudioBus bus = AudioBus::Effects;
    uint32_t start_serial = 0;  // serial of the Start that put the clip on
  };

  int Acquire(AudioSource* owner, bool oneshot);
  void Send(int v, MixCommand c);
  void Start(int v, const std::shared_ptr<AudioClip>& clip, double pos_sec, float pitch, float gain, bool loop,
             bool paused);
  void StopVoice(int v);  // the slot is freed once the mixer has let go
  void Seek(int v, double pos_sec);
  bool Acked(int v) const;
  VoiceState StateOf(int v) const;
  double TimeOf(int v) const;
  void ReleaseOwner(AudioSource* owner);
  void Collect();
  void ApplyMaster();
  void SendGain(int v);
  float MixGain(const Slot& s) const { return s.gain * bus_[static_cast<int>(s.bus)]; }
  bool OpenDevice();
  void SimulateUntil(double host_now);
  std::optional<HeardTime> HeardOf(int v) const;

  AudioOptions opt_;
  Engine* engine_ = nullptr;
  std::shared_ptr<Audio*> alive_;  // hooks outlive us in the engine; they check this
  Mixer mixer_;
  Slot slots_[kMaxVoices];
  uint32_t device_ = 0;
  float master_ = 1;
  float bus_[kAudioBuses] = {1, 1};
  bool muted_ = false;
  bool quiet_counted_ = false;  // counted as an output nobody hears (AudioClip::CountQuietOutput)
  void CountQuiet();
  double virt_acc_ = 0;
  double last_host_ = 0;
  SimulatedOutput sim_;
  // Simulated device state: host time simulated to, frames its clock has
  // played (silence included), silence played after an underrun.
  double sim_host_ = 0;
  double sim_played_ = 0;
  double sim_silence_ = 0;
  double sim_stall_until_ = -1;
  // Per callback: host time, frames consumed then, frames mixed after it
  // (to tell when a frame leaves the output).
  struct SimCallback {
    double host;
    double consumed;
    int64_t mixed_after;
  };
  std::vector<SimCallback> sim_log_;
  bool capture_ = false;
  bool wait_for_decodes_ = false;
  std::vector<float> captured_;
  bool warned_full_ = false;
};

// Plays clips on its object. Stops when the object is hidden or destroyed.
class AudioSource : public Component {
 public:
  AudioSource() = default;
  explicit AudioSource(std::shared_ptr<AudioClip> c) : clip_(std::move(c)) {}
  ~AudioSource() override;

  // Changing the clip stops what plays.
  void SetClip(std::shared_ptr<AudioClip> c);
  const std::shared_ptr<AudioClip>& clip() const { return clip_; }

  // From the start, or from the position set while stopped. Backward play
  // (pitch < 0) from the very start begins at the clip's end.
  void Play();
  void PlayAt(double seconds);
  void Stop();
  void Pause();
  void UnPause();
  // Fire and forget on this source (follows its volume, pitch and pause).
  void PlayOneShot(std::shared_ptr<AudioClip> c, float volume_scale = 1);

  bool isPlaying() const;
  bool isPaused() const;
  double time() const;
  // Where the clip is at the output (the sample leaving the device now,
  // taken with the host time it was read): what the player hears, not what
  // the mixer has reached. nullopt while nothing plays or a start is not
  // yet taken up by the mixer.
  std::optional<Audio::HeardTime> Heard() const;
  void SetTime(double seconds);
  float pitch() const { return pitch_; }
  void SetPitch(float p);
  float volume() const { return volume_; }
  void SetVolume(float v);
  bool loop() const { return loop_; }
  void SetLoop(bool on);
  AudioBus bus() const { return bus_; }
  void SetBus(AudioBus b);
  // The bus of the one-shots started from now on, when it is not the
  // source's own (a song source whose right/wrong sounds are effects). Such
  // one-shots are sounds of their own: the source's volume leaves them be.
  void SetOneShotBus(AudioBus b) { oneshot_bus_ = b; has_oneshot_bus_ = true; }

  bool playOnAwake = false;  // plays in Start when a clip is set

  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Audio;
  Audio* audio() const;
  void OnVoiceFreed(int v);
  double ClampTime(double t) const;
  float OneShotGain(float scale) const { return has_oneshot_bus_ ? scale : volume_ * scale; }

  std::shared_ptr<AudioClip> clip_;
  int voice_ = -1;
  double start_pos_ = 0;
  float pitch_ = 1;
  float volume_ = 1;
  bool loop_ = false;
  bool paused_ = false;
  AudioBus bus_ = AudioBus::Effects;
  AudioBus oneshot_bus_ = AudioBus::Effects;
  bool has_oneshot_bus_ = false;
};

}  // namespace ve
