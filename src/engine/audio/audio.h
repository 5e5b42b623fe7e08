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
// can ask what plays where, and render the mix to measure levels.
//
// Lifetime: destroy the Audio before its Engine (declare it after the
// Engine); its hooks then find it gone and do nothing.
#pragma once
#include <cstdint>
#include <memory>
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
  // Advances every voice by `seconds` (the PreUpdate hook does this).
  void Advance(double seconds);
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
  };
  std::vector<VoiceInfo> Voices() const;
  int PlayingCount() const;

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

  AudioOptions opt_;
  Engine* engine_ = nullptr;
  std::shared_ptr<Audio*> alive_;  // hooks outlive us in the engine; they check this
  Mixer mixer_;
  Slot slots_[kMaxVoices];
  uint32_t device_ = 0;
  float master_ = 1;
  float bus_[kAudioBuses] = {1, 1};
  bool muted_ = false;
  double virt_acc_ = 0;
  double last_realtime_ = 0;
  bool capture_ = false;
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
  void SetTime(double seconds);
  float pitch() const { return pitch_; }
  void SetPitch(float p);
  float volume() const { return volume_; }
  void SetVolume(float v);
  bool loop() const { return loop_; }
  void SetLoop(bool on);
  AudioBus bus() const { return bus_; }
  void SetBus(AudioBus b);

  bool playOnAwake = false;  // plays in Start when a clip is set

  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Audio;
  Audio* audio() const;
  void OnVoiceFreed(int v);
  double ClampTime(double t) const;

  std::shared_ptr<AudioClip> clip_;
  int voice_ = -1;
  double start_pos_ = 0;
  float pitch_ = 1;
  float volume_ = 1;
  bool loop_ = false;
  bool paused_ = false;
  AudioBus bus_ = AudioBus::Effects;
};

}  // namespace ve
