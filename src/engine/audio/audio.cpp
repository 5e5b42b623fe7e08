/*
 * Plays sound through a main-thread side and a mixing side that share only commands and status.
 * AudioSource methods take a slot in Audio, which records the wanted state and sends the mixer a
 * numbered command. The mixer applies commands and renders in the SDL callback or, with no device,
 * on the main thread as host time passes. It reports state and position per voice, and these count
 * as current once its acknowledged serial equals the slot's last one. A slot is reused only after
 * Collect sees an acknowledged, idle voice, so stopping a sound does not free its slot at once.
 */
#include "engine/audio/audio.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/quiet_alsa.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/core/engine.h"
#include "engine/time/time.h"

namespace ve {

namespace {
void SdlCallback(void* user, Uint8* stream, int len) {
  // The block mixed now waits behind what the device plays: it is heard
  // about one buffer from now.
  const int frames = len / static_cast<int>(sizeof(float) * kMixChannels);
  // The block size is passed twice: as the frames to render and as the frames still queued ahead
  // of them. A stream of 4096 bytes is 512 stereo float frames.
  static_cast<Mixer*>(user)->RenderTimed(reinterpret_cast<float*>(stream), frames, HostSeconds(), frames);
}
constexpr size_t kSimLogMax = 1 << 17;
constexpr double kHeardSlackSec = 0.005;
}  // namespace

// ------------------------------------------------------------- Audio ----

Audio::Audio(AudioOptions opt) : opt_(opt), master_(std::clamp(opt.masterVolume, 0.0f, 1.0f)), muted_(opt.muted) {
  // Set before Attach can open a device, so the first callback already mixes at this level.
  mixer_.SetInitialMasterGain(muted_ ? 0.0f : master_);
  CountQuiet();
}

// Songs held compressed decode nothing ahead of their voices while no one
// can hear this output.
void Audio::CountQuiet() {
  // Only a change is reported, and quiet_counted_ remembers what this object has added to the
  // shared count. Muting an output whose volume is already 0 therefore adds nothing, and the
  // destructor can take back exactly its own share.
  const bool quiet = muted_ || master_ <= 0;
  if (quiet == quiet_counted_) return;
  quiet_counted_ = quiet;
  AudioClip::CountQuietOutput(quiet);
}

Audio::~Audio() {
  if (quiet_counted_) AudioClip::CountQuietOutput(false);
  // The PreUpdate hook outlives this object and holds the same shared pointer; clearing it turns
  // the hook into a no-op.
  if (alive_) *alive_ = nullptr;
  if (device_) {
    // The device closes before the slots go away, because the callback uses mixer_ and the raw
    // clip pointers that the slots keep alive.
    SDL_CloseAudioDevice(device_);  // waits for a callback in flight
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
  }
  for (auto& s : slots_)
    if (s.owner) {
      // A source may outlive the service; without this it would keep an index into slots that no
      // longer exist.
      s.owner->voice_ = -1;
    }
  // Another Audio may have been registered since; that one stays.
  if (engine_ && engine_->Get<Audio>() == this) engine_->Set<Audio>(nullptr);
}

void Audio::Attach(Engine& e) {
  if (engine_) return;  // one engine, one set of hooks
  engine_ = &e;
  e.Set<Audio>(this);
  // Both clocks start at the current host time, so the first hook does not mix all the time that
  // passed before attaching.
  last_host_ = sim_host_ = e.time().hostTime();
  if (opt_.device && !device_ && !OpenDevice())
    e.log().Warn("audio: no output device (" + std::string(SDL_GetError()) + "); using the virtual mixer");
  alive_ = std::make_shared<Audio*>(this);
  e.AddHook(Phase::PreUpdate, [alive = alive_] {
    Audio* a = *alive;
    if (!a) return;
    const double now = a->engine_->time().hostTime();
    const double dt = now - a->last_host_;
    a->last_host_ = now;
    // Without a device the hook produces the mix itself, through the simulated buffer if one is
    // set, else ideally. With a device the callback does the mixing, and the hook steps in only
    // while the device is held.
    if (!a->device_) {
      if (a->sim_.bufferFrames > 0) a->SimulateUntil(now);
      else a->Advance(dt);
    } else if (audio_device::Held()) {
      a->Advance(dt);
    }
    // Runs after the mixing above, so a voice that ended in this step gives its slot back in the
    // same frame.
    a->Collect();
  });
}

bool Audio::OpenDevice() {
  QuietAlsaErrors();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = kMixChannels;
  // An explicit size is kept within 64..8192 frames, so a request for 10 opens with 64; zero or
  // less takes the mixer's own block size.
  want.samples = static_cast<Uint16>(opt_.deviceFrames > 0 ? std::clamp(opt_.deviceFrames, 64, 8192) : Mixer::kBlockFrames);
  want.callback = &SdlCallback;
  want.userdata = &mixer_;
  // No changes allowed: SDL converts to whatever the hardware wants, so the
  // mixer always sees 48 kHz stereo float.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    // Undoes the init above, since the destructor quits the subsystem only when a device was
    // opened.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // SDL opens a device paused; callbacks begin here.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Audio::SetMasterVolume(float v) {
  master_ = std::clamp(v, 0.0f, 1.0f);
  ApplyMaster();
}

void Audio::SetMuted(bool on) {
  // master_ is left alone, so unmuting returns to the volume last set, even one set while muted.
  muted_ = on;
  ApplyMaster();
}

void Audio::SetBusVolume(AudioBus bus, float v) {
  bus_[static_cast<int>(bus)] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  // The mixer knows only a final gain per voice, so each voice on this bus is sent a new one.
  for (int i = 0; i < kMaxVoices; ++i)
    if (slots_[i].used && slots_[i].bus == bus) SendGain(i);
}

void Audio::SendGain(int v) {
  MixCommand c;
  c.type = MixCommand::Type::SetGain;
  c.gain = MixGain(slots_[v]);
  Send(v, c);
}

void Audio::ApplyMaster() {
  mixer_.SetMasterGain(muted_ ? 0.0f : master_);
  CountQuiet();
}

void Audio::Advance(double seconds) {
  // Written as !(seconds > 0) so that NaN is turned away along with zero and negative steps. A
  // running device also returns here, because its callback is then the one that renders.
  if ((device_ && !audio_device::Held()) || !(seconds > 0)) return;
  const double stamp = engine_ ? engine_->time().hostTime() : 0;
  if (stamp < sim_stall_until_) return;  // the ideal output stalls too: the mix waits
  // The fraction of a frame is carried over, so short steps do not lose time. At rate 1 a step of
  // 0.0101 s is 484.8 frames: 484 are mixed now and 0.8 is added to the next step.
  virt_acc_ += seconds * sim_.rate * kMixRate;
  const double whole = std::floor(virt_acc_);
  virt_acc_ -= whole;
  int frames = static_cast<int>(whole);
  // Waiting for the decode workers keeps the rendered sound independent of how fast they run.
  if (wait_for_decodes_ && !device_)
    for (const Slot& s : slots_)
      if (s.used && s.clip && s.clip->decodesOnWorker() && !s.clip->IsFullyDecoded()) s.clip->WaitDecoded();
  if (!capture_) {
    mixer_.RenderTimed(nullptr, frames, stamp, 0);
    return;
  }
  const size_t at = captured_.size();
  captured_.resize(at + static_cast<size_t>(frames) * kMixChannels);
  mixer_.RenderTimed(captured_.data() + at, frames, stamp, 0);
}

void Audio::SetSimulatedOutput(const SimulatedOutput& o) {
  sim_ = o;
  if (!(sim_.rate > 0) || !std::isfinite(sim_.rate)) sim_.rate = 1;
  sim_.bufferFrames = std::max(0, sim_.bufferFrames);
  sim_.blockFrames = std::clamp(sim_.blockFrames, 16, 8192);
  // A buffer smaller than one block could never take a callback, so 256 with a block of 512
  // becomes 512.
  if (sim_.bufferFrames > 0 && sim_.bufferFrames < sim_.blockFrames) sim_.bufferFrames = sim_.blockFrames;
  sim_host_ = engine_ ? engine_->time().hostTime() : 0;
  // Played equal to mixed, with no silence counted, means nothing is queued.
  sim_played_ = static_cast<double>(mixer_.mixedFrames());  // an empty buffer
  sim_silence_ = 0;
  sim_log_.clear();
  if (sim_.bufferFrames > 0) sim_log_.reserve(kSimLogMax);
}

void Audio::StallOutput(double seconds) {
  const double now = engine_ ? engine_->time().hostTime() : 0;
  // Replaces any earlier stall; zero or a negative value ends it now.
  sim_stall_until_ = now + std::max(0.0, seconds);
}

void Audio::SimulateUntil(double t1) {
  // The device clock plays frames at its own rate; a callback runs whenever
  // a block fits in its buffer (unless stalled), mixes one block, and is
  // stamped with the host time it ran at. Callbacks of a long frame run at
  // their own times within it, as a device thread would.
  const double fps = sim_.rate * kMixRate;
  const int block = sim_.blockFrames;
  // The most frames that may be queued while a block still fits. With a buffer of 1024 and a block
  // of 256, a callback runs once 768 or fewer remain.
  const double room_at = static_cast<double>(sim_.bufferFrames - block);
  auto play_to = [&](double t) {
    if (t <= sim_host_) return;
    sim_played_ += (t - sim_host_) * fps;
    sim_host_ = t;
    // An empty buffer plays silence: the mix falls behind by that much.
    const double consumed = sim_played_ - sim_silence_;
    const double mixed = static_cast<double>(mixer_.mixedFrames());
    // If 1000 frames were consumed but only 900 mixed, 100 are booked as silence, which brings
    // consumption back to 900. The queue thus never goes below empty.
    if (consumed > mixed) sim_silence_ += consumed - mixed;
  };
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const double queued = static_cast<double>(mixer_.mixedFrames()) - (sim_played_ - sim_silence_);
    // The time at which the queue has drained to room_at. With 1024 queued, a limit of 768 and
    // 48000 frames per second, that is 256 / 48000 s, about 5.3 ms ahead. After a stall the wait
    // is zero, so several callbacks run at the same instant until the buffer is full.
    double t = sim_host_ + std::max(0.0, (queued - room_at) / fps);
    if (t < sim_stall_until_) t = sim_stall_until_;
    if (t > t1) break;
    play_to(t);
    float* out = nullptr;
    if (capture_) {
      const size_t at = captured_.size();
      captured_.resize(at + static_cast<size_t>(block) * kMixChannels);
      out = captured_.data() + at;
    }
    const double consumed = sim_played_ - sim_silence_;
    const int64_t after = mixer_.mixedFrames() + block;
    // The last argument is what waits in the buffer once this block is added: frames mixed so far
    // less frames consumed.
    mixer_.RenderTimed(out, block, t, after - static_cast<int64_t>(consumed));
    // Dropping the older half at once keeps the costly shift of a full log rare; leave times of
    // very old frames are lost with it.
    if (sim_log_.size() >= kSimLogMax) sim_log_.erase(sim_log_.begin(), sim_log_.begin() + kSimLogMax / 2);
    sim_log_.push_back({t, consumed, after});
  }
  // Plays out the rest of the step after the last callback, so the next call starts from t1.
  play_to(t1);
}

std::optional<double> Audio::SimulatedLeaveTime(int64_t frame) const {
  // The last callback whose buffer already reached the frame, then the
  // device clock from there (no underrun can come before a buffered frame).
  const SimCallback* best = nullptr;
  // Searched from the newest entry back. Once an entry's mix ends at or before the frame, older
  // ones cannot hold it either.
  for (auto it = sim_log_.rbegin(); it != sim_log_.rend(); ++it) {
    if (it->mixed_after <= frame) break;
    if (it->consumed <= static_cast<double>(frame)) {
      best = &*it;
      break;
    }
  }
  if (!best) return std::nullopt;
  // For a callback at 2.0 s with 48000 frames consumed, frame 48480 leaves 480 frames later, at
  // 2.01 s when the rate is 1.
  return best->host + (static_cast<double>(frame) - best->consumed) / (sim_.rate * kMixRate);
}

double Audio::outputLatency() const {
  // An estimate of two device buffers: 512 frames give 1024 / 48000 s, about 21 ms.
  if (device_) return 2.0 * (opt_.deviceFrames > 0 ? opt_.deviceFrames : Mixer::kBlockFrames) / kMixRate;
  if (sim_.bufferFrames > 0) return static_cast<double>(sim_.bufferFrames + sim_.blockFrames) / (sim_.rate * kMixRate);
  return 0;
}

std::optional<Audio::HeardTime> Audio::HeardOf(int v) const {
  if (v < 0 || v >= kMaxVoices) return std::nullopt;
  const Slot& s = slots_[v];
  if (!s.used || !s.clip) return std::nullopt;
  Mixer::Heard h;
  // The start serial ties the record to this sound; one left by an earlier sound in the same slot
  // is refused.
  if (!mixer_.ReadHeard(v, &h) || h.start_serial != s.start_serial) return std::nullopt;
  const double sr = s.clip->sampleRate();
  HeardTime out;
  out.sec = h.pos / sr;
  out.stamp = h.stamp;
  // Clip seconds per second of output. A 44100 Hz clip stepping 0.91875 source frames per mixed
  // frame gives 1.
  out.rate = h.step * kMixRate / sr;
  out.playing = h.state == VoiceState::Playing;
  // A voice that plays on gets a little more: the next callback may come late.
  out.buffered = static_cast<double>(h.queued) / kMixRate + (h.stops ? 0.0 : kHeardSlackSec);
  return out;
}

std::vector<float> Audio::RenderVirtual(double seconds) {
  std::vector<float> out;
  // With a device open the callback owns the rendering, so the result is empty.
  if (device_ || !(seconds > 0)) return out;
  const int frames = static_cast<int>(std::lround(seconds * kMixRate));
  out.resize(static_cast<size_t>(frames) * kMixChannels);
  mixer_.RenderTimed(out.data(), frames, engine_ ? engine_->time().hostTime() : 0, 0);
  if (capture_) captured_.insert(captured_.end(), out.begin(), out.end());
  Collect();
  return out;
}

void Audio::SetCapture(bool on) {
  capture_ = on;
  if (!on) captured_.clear();
}

std::vector<float> Audio::TakeCapture() {
  std::vector<float> out;
  out.swap(captured_);
  return out;
}

int Audio::Acquire(AudioSource* owner, bool oneshot) {
  // Takes the lowest free slot and never steals a busy one. A stopped voice still counts as busy
  // until Collect, so a restart briefly uses two slots.
  for (int i = 0; i < kMaxVoices; ++i) {
    Slot& s = slots_[i];
    if (s.used) continue;
    s.used = true;
    s.owner = owner;
    s.oneshot = oneshot;
    s.bus = owner ? owner->bus() : AudioBus::Effects;
    return i;
  }
  if (engine_) engine_->log().Warn("audio: all " + std::to_string(kMaxVoices) + " voices are busy; sound skipped");
  return -1;
}

void Audio::Send(int v, MixCommand c) {
  Slot& s = slots_[v];
  c.voice = static_cast<uint16_t>(v);
  // Each command gets the slot's next serial; until the mixer acknowledges it, StateOf answers
  // from the slot's wanted state.
  c.serial = ++s.serial;
  if (!device_ || audio_device::SingleThread()) {
    // The main thread is the consumer too: apply at once.
    mixer_.Push(c);
    mixer_.ApplyCommands();
    return;
  }
  // The callback drains the ring every few milliseconds; a full ring means
  // it has stalled, so wait a little rather than lose a stop.
  for (int tries = 0; !mixer_.Push(c); ++tries) {
    // Gives up after about 50 sleeps of a millisecond or more, so a dead callback cannot hang the
    // main thread; the error is logged once.
    if (tries > 50) {
      if (!warned_full_ && engine_) engine_->log().Error("audio: command queue is full; a command was dropped");
      warned_full_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Audio::Start(int v, const std::shared_ptr<AudioClip>& clip, double pos_sec, float pitch, float gain, bool loop,
                  bool paused) {
  Slot& s = slots_[v];
  // The slot's shared pointer keeps the clip alive, as the command carries only a raw one.
  s.clip = clip;
  s.pitch = pitch;
  s.gain = gain;
  s.loop = loop;
  s.want_paused = paused;
  // Positions travel in clip frames: 1.5 s of a 44100 Hz clip is 66150.
  s.want_pos = pos_sec * clip->sampleRate();
  s.pos_pending = true;
  MixCommand c;
  c.type = MixCommand::Type::Start;
  c.clip = clip.get();
  c.pos = s.want_pos;
  c.pitch = pitch;
  c.gain = MixGain(s);
  c.loop = loop;
  c.paused = paused;
  Send(v, c);
  // Read after Send, which is what assigns the serial; HeardOf compares against it.
  s.start_serial = s.serial;
}

void Audio::StopVoice(int v) {
  Slot& s = slots_[v];
  // Detaching the owner at once hides the voice from Voices and PlayingCount, and keeps Collect
  // from calling OnVoiceFreed for a deliberate stop.
  s.owner = nullptr;
  s.want_paused = false;
  MixCommand c;
  c.type = MixCommand::Type::Stop;
  Send(v, c);
}

void Audio::Seek(int v, double pos_sec) {
  Slot& s = slots_[v];
  if (!s.clip) return;
  s.want_pos = pos_sec * s.clip->sampleRate();
  s.pos_pending = true;
  MixCommand c;
  c.type = MixCommand::Type::Seek;
  c.pos = s.want_pos;
  Send(v, c);
}

bool Audio::Acked(int v) const {
  // The acquire load keeps the relaxed reads of state and position that follow it from moving
  // ahead of it.
  return mixer_.status(v).ack.load(std::memory_order_acquire) == slots_[v].serial;
}

VoiceState Audio::StateOf(int v) const {
  const Slot& s = slots_[v];
  if (!s.used) return VoiceState::Idle;
  if (Acked(v)) return static_cast<VoiceState>(mixer_.status(v).state.load(std::memory_order_relaxed));
  // Not acknowledged yet: answer with what was asked for, so a source reads as playing right after
  // Play.
  return s.want_paused ? VoiceState::Paused : VoiceState::Playing;
}

double Audio::TimeOf(int v) const {
  const Slot& s = slots_[v];
  if (!s.used || !s.clip) return 0;
  const bool acked = Acked(v);
  // The wanted position stands in only while a start or seek is pending; for other commands the
  // mixer's position still holds.
  const double frames = (!acked && s.pos_pending) ? s.want_pos : mixer_.status(v).pos.load(std::memory_order_relaxed);
  return std::max(0.0, frames / s.clip->sampleRate());
}

void Audio::ReleaseOwner(AudioSource* owner) {
  for (int i = 0; i < kMaxVoices; ++i)
    if (slots_[i].used && slots_[i].owner == owner) StopVoice(i);
  owner->voice_ = -1;
}

void Audio::Collect() {
  for (int i = 0; i < kMaxVoices; ++i) {
    Slot& s = slots_[i];
    // An idle status with an older serial may describe the slot's previous sound, so freeing on it
    // would cut off one that is just starting.
    if (!s.used || !Acked(i)) continue;
    s.pos_pending = false;
    if (mixer_.status(i).state.load(std::memory_order_relaxed) != static_cast<uint8_t>(VoiceState::Idle)) continue;
    AudioSource* owner = s.owner;
    s.used = false;
    s.owner = nullptr;
    s.clip.reset();  // freed here, on the main thread, never in the callback
    // Called last, with the slot already free. Owners are still set only for voices that ended by
    // themselves.
    if (owner) owner->OnVoiceFreed(i);
  }
}

std::vector<Audio::VoiceInfo> Audio::Voices() const {
  std::vector<VoiceInfo> out;
  for (int i = 0; i < kMaxVoices; ++i) {
    const Slot& s = slots_[i];
    if (!s.used || !s.owner) continue;
    const VoiceState st = StateOf(i);
    if (st == VoiceState::Idle) continue;
    out.push_back({s.clip.get(), s.owner ? &s.owner->gameObject() : nullptr, TimeOf(i), s.pitch, s.gain,
                   st == VoiceState::Paused, s.loop, s.oneshot, s.bus});
  }
  return out;
}

int Audio::PlayingCount() const {
  int n = 0;
  for (int i = 0; i < kMaxVoices; ++i)
    if (slots_[i].used && slots_[i].owner && StateOf(i) == VoiceState::Playing) ++n;
  return n;
}

// ------------------------------------------------------- AudioSource ----

AudioSource::~AudioSource() {
  // Normally OnDisable has stopped everything already.
  if (Audio* a = audio()) a->ReleaseOwner(this);
}

Audio* AudioSource::audio() const { return engine().Get<Audio>(); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> c) {
  // Setting the same clip again leaves it playing. A new clip stops the main voice but not the
  // one-shots.
  if (c == clip_) return;
  if (Audio* a = audio(); a && voice_ >= 0) a->StopVoice(voice_);
  voice_ = -1;
  paused_ = false;
  start_pos_ = 0;
  clip_ = std::move(c);
}

double AudioSource::ClampTime(double t) const {
  // Also turns NaN into 0; without a clip the result is 0 for any time.
  if (!(t > 0)) return 0;
  const double len = clip_ ? clip_->LengthSeconds() : 0;
  return std::min(t, len);
}

void AudioSource::Play() {
  Audio* a = audio();
  if (!a) {
    engine().log().Warn("AudioSource on '" + gameObject().name() + "': no Audio service attached");
    return;
  }
  if (!clip_) return;  // a missing clip plays nothing
  if (!isActiveAndEnabled()) {
    engine().log().Dev("AudioSource on '" + gameObject().name() + "' is hidden or disabled; Play ignored");
    return;
  }
  if (voice_ >= 0) a->StopVoice(voice_);
  voice_ = -1;
  // A paused source that plays again is no longer paused: its one-shots go on.
  if (paused_) UnPause();
  double pos = ClampTime(start_pos_);
  // Backward playback from 0 would end at once, so it starts at the end: a 3 s clip at pitch -1
  // begins at 3 s.
  if (pitch_ < 0 && pos <= 0) pos = clip_->LengthSeconds();
  // The stored start applies to one Play only.
  start_pos_ = 0;
  const int v = a->Acquire(this, false);
  if (v < 0) return;
  a->Start(v, clip_, pos, pitch_, volume_, loop_, false);
  voice_ = v;
}

void AudioSource::PlayAt(double seconds) {
  start_pos_ = ClampTime(seconds);
  if (Audio* a = audio(); a && voice_ >= 0) a->StopVoice(voice_);
  voice_ = -1;
  Play();
}

void AudioSource::Stop() {
  // Stops the one-shots as well as the main voice, since both carry this source as owner.
  if (Audio* a = audio()) a->ReleaseOwner(this);
  voice_ = -1;
  paused_ = false;
  start_pos_ = 0;
}

void AudioSource::Pause() {
  paused_ = true;
  Audio* a = audio();
  if (!a) return;
  for (int i = 0; i < kMaxVoices; ++i) {
    auto& s = a->slots_[i];
    if (!s.used || s.owner != this) continue;
    // Set before the command goes out, so StateOf reports the pause without waiting for the mixer.
    s.want_paused = true;
    MixCommand c;
    c.type = MixCommand::Type::Pause;
    a->Send(i, c);
  }
}

void AudioSource::UnPause() {
  paused_ = false;
  Audio* a = audio();
  if (!a) return;
  for (int i = 0; i < kMaxVoices; ++i) {
    auto& s = a->slots_[i];
    if (!s.used || s.owner != this) continue;
    s.want_paused = false;
    MixCommand c;
    c.type = MixCommand::Type::Resume;
    a->Send(i, c);
  }
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> c, float volume_scale) {
  Audio* a = audio();
  if (!a || !c || !isActiveAndEnabled()) return;
  // voice_ is not touched, so one-shots overlap freely and do not show in isPlaying or time.
  const int v = a->Acquire(this, true);
  if (v < 0) return;
  volume_scale = std::max(0.0f, volume_scale);
  a->slots_[v].oneshot_scale = volume_scale;
  // Must come before Start, which works out the sent gain from the slot.
  if (has_oneshot_bus_) a->slots_[v].bus = oneshot_bus_;
  a->Start(v, c, pitch_ < 0 ? c->LengthSeconds() : 0.0, pitch_, OneShotGain(volume_scale), false, false);
}

bool AudioSource::isPlaying() const {
  return voice_ >= 0 && audio() && audio()->StateOf(voice_) == VoiceState::Playing;
}

bool AudioSource::isPaused() const {
  return voice_ >= 0 && audio() && audio()->StateOf(voice_) == VoiceState::Paused;
}

std::optional<Audio::HeardTime> AudioSource::Heard() const {
  Audio* a = audio();
  if (!a || voice_ < 0) return std::nullopt;
  return a->HeardOf(voice_);
}

double AudioSource::time() const {
  if (Audio* a = audio(); a && voice_ >= 0) return a->TimeOf(voice_);
  return start_pos_;
}

void AudioSource::SetTime(double seconds) {
  const double t = ClampTime(seconds);
  // A live voice is moved; otherwise the time is kept for the next Play.
  if (Audio* a = audio(); a && voice_ >= 0) a->Seek(voice_, t);
  else start_pos_ = t;
}

void AudioSource::SetPitch(float p) {
  // A non-finite pitch keeps the old one, whereas SetVolume and SetBusVolume turn such values into
  // 0.
  if (!std::isfinite(p)) return;
  pitch_ = p;
  Audio* a = audio();
  if (!a) return;
  for (int i = 0; i < kMaxVoices; ++i) {
    auto& s = a->slots_[i];
    if (!s.used || s.owner != this) continue;
    s.pitch = p;
    MixCommand c;
    c.type = MixCommand::Type::SetPitch;
    c.pitch = p;
    a->Send(i, c);
  }
}

void AudioSource::SetVolume(float v) {
  volume_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  Audio* a = audio();
  if (!a) return;
  for (int i = 0; i < kMaxVoices; ++i) {
    auto& s = a->slots_[i];
    if (!s.used || s.owner != this) continue;
    // One-shots are rescaled with the factor stored when they began, so their loudness relative to
    // the source is kept.
    s.gain = s.oneshot ? OneShotGain(s.oneshot_scale) : volume_;
    a->SendGain(i);
  }
}

void AudioSource::SetBus(AudioBus b) {
  bus_ = b;
  Audio* a = audio();
  if (!a) return;
  for (int i = 0; i < kMaxVoices; ++i) {
    auto& s = a->slots_[i];
    // One-shots with a bus of their own stay on it.
    if (!s.used || s.owner != this || (s.oneshot && has_oneshot_bus_)) continue;
    s.bus = b;
    a->SendGain(i);
  }
}

void AudioSource::SetLoop(bool on) {
  loop_ = on;
  Audio* a = audio();
  if (voice_ < 0 || !a) return;
  // Only the main voice loops; one-shots are started without it and are left so.
  a->slots_[voice_].loop = on;
  MixCommand c;
  c.type = MixCommand::Type::SetLoop;
  c.loop = on;
  a->Send(voice_, c);
}

void AudioSource::OnVoiceFreed(int v) {
  // One-shots report here too, and their end must not reset the main voice.
  if (v != voice_) return;
  voice_ = -1;
  start_pos_ = 0;
  paused_ = false;
}

void AudioSource::Start() {
  if (playOnAwake && clip_) Play();
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

}  // namespace ve
