#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/audio_clip.h"

namespace ve {

namespace {
constexpr uint32_t kRingMask = Mixer::kRingSize - 1;
static_assert((Mixer::kRingSize & kRingMask) == 0, "ring size must be a power of two");
}  // namespace

Mixer::Mixer() : ring_(new MixCommand[kRingSize]) {}

bool Mixer::Push(const MixCommand& c) {
  const uint32_t h = head_.load(std::memory_order_relaxed);
  const uint32_t t = tail_.load(std::memory_order_acquire);
  if (h - t >= static_cast<uint32_t>(kRingSize)) return false;
  ring_[h & kRingMask] = c;
  head_.store(h + 1, std::memory_order_release);
  return true;
}

void Mixer::ApplyCommands() {
  uint32_t t = tail_.load(std::memory_order_relaxed);
  const uint32_t h = head_.load(std::memory_order_acquire);
  if (t == h) return;
  for (; t != h; ++t) Apply(ring_[t & kRingMask]);
  tail_.store(t, std::memory_order_release);
  Publish();
}

void Mixer::Apply(const MixCommand& c) {
  if (c.voice >= kMaxVoices) return;
  Voice& v = voices_[c.voice];
  serial_[c.voice] = c.serial;
  switch (c.type) {
    case MixCommand::Type::Start:
      v.clip = c.clip;
      v.pos = c.pos;
      v.pitch = c.pitch;
      v.gain = v.cur_gain = c.gain;
      v.loop = c.loop;
      v.starved = false;
      v.state = c.clip ? (c.paused ? VoiceState::Paused : VoiceState::Playing) : VoiceState::Idle;
      break;
    case MixCommand::Type::Stop:
      v.clip = nullptr;
      v.state = VoiceState::Idle;
      v.pos = 0;
      break;
    case MixCommand::Type::Pause:
      if (v.state == VoiceState::Playing) v.state = VoiceState::Paused;
      break;
    case MixCommand::Type::Resume:
      if (v.state == VoiceState::Paused) v.state = VoiceState::Playing;
      break;
    case MixCommand::Type::Seek:
      if (v.clip) v.pos = c.pos;
      break;
    case MixCommand::Type::SetPitch: v.pitch = c.pitch; break;
    case MixCommand::Type::SetGain: v.gain = c.gain; break;
    case MixCommand::Type::SetLoop: v.loop = c.loop; break;
  }
}

void Mixer::Publish() {
  for (int i = 0; i < kMaxVoices; ++i) {
    const Voice& v = voices_[i];
    Status& s = status_[i];
    s.pos.store(v.pos, std::memory_order_relaxed);
    s.state.store(static_cast<uint8_t>(v.state), std::memory_order_relaxed);
    s.starved.store(v.starved, std::memory_order_relaxed);
    s.ack.store(serial_[i], std::memory_order_release);
  }
}

void Mixer::Render(float* out, int frames) {
  ApplyCommands();
  while (frames > 0) {
    const int n = std::min(frames, kBlockFrames);
    float* dst = out ? out : scratch_;
    MixBlock(dst, n);
    if (out) out += n * kMixChannels;
    frames -= n;
  }
  Publish();
}

void Mixer::MixBlock(float* out, int n) {
  std::memset(out, 0, sizeof(float) * n * kMixChannels);
  for (Voice& v : voices_) {
    if (v.state != VoiceState::Playing || !v.clip) continue;
    const float g0 = v.cur_gain, g1 = v.gain;
    v.cur_gain = g1;
    MixVoice(v, out, n, g0, g1);
  }
  // Master gain ramps over the block so a volume change never clicks.
  const float m0 = cur_master_, m1 = master_.load(std::memory_order_relaxed);
  cur_master_ = m1;
  const float dm = (m1 - m0) / n;
  float m = m0;
  for (int i = 0; i < n; ++i, m += dm) {
    float& l = out[2 * i];
    float& r = out[2 * i + 1];
    l = std::clamp(l * m, -1.0f, 1.0f);
    r = std::clamp(r * m, -1.0f, 1.0f);
  }
}

void Mixer::MixVoice(Voice& v, float* out, int n, float g0, float g1) {
  const AudioClip& c = *v.clip;
  const int64_t total = c.frames();
  const int64_t avail = c.decodedFrames();
  const bool complete = avail >= total;
  const float* d = c.data();
  const int ch = c.channels();
  // Linear resampling: one output frame advances the clip by `step` frames.
  const double step = static_cast<double>(v.pitch) * c.sampleRate() / kMixRate;
  v.starved = false;
  if (step == 0 || total <= 0) {
    if (total <= 0 && complete) {
      v.state = VoiceState::Idle;
      v.clip = nullptr;
      v.pos = 0;
    }
    return;
  }
  double pos = v.pos;
  const float dg = (g1 - g0) / n;
  float gain = g0;
  for (int i = 0; i < n; ++i, gain += dg) {
    if (pos >= static_cast<double>(total) && step > 0) {
      if (!v.loop) goto ended;
      pos = std::fmod(pos, static_cast<double>(total));
    } else if (pos < 0) {
      if (!v.loop) goto ended;
      pos = std::fmod(pos, static_cast<double>(total)) + static_cast<double>(total);
      if (pos >= static_cast<double>(total)) pos = 0;
    }
    {
      int64_t i0 = static_cast<int64_t>(pos);
      float frac = static_cast<float>(pos - static_cast<double>(i0));
      if (i0 >= total) {  // backward play that starts at the very end
        i0 = total - 1;
        frac = 0;
      }
      int64_t i1 = i0 + 1;
      if (i1 >= total) i1 = v.loop ? 0 : i0;
      if (!complete && std::max(i0, i1) >= avail) {
        // Not decoded yet: hold the position until the decoder gets there.
        v.starved = true;
        break;
      }
      float l, r;
      if (ch == 1) {
        const float a = d[i0], b = d[i1];
        l = r = a + (b - a) * frac;
      } else {
        const float* a = d + i0 * ch;
        const float* b = d + i1 * ch;
        l = a[0] + (b[0] - a[0]) * frac;
        r = a[1] + (b[1] - a[1]) * frac;
      }
      out[2 * i] += l * gain;
      out[2 * i + 1] += r * gain;
      pos += step;
    }
  }
  v.pos = pos;
  return;
ended:
  v.state = VoiceState::Idle;
  v.clip = nullptr;
  v.pos = 0;
}

}  // namespace ve
