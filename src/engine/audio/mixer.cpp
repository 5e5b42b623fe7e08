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
  // Head and tail run freely and wrap as unsigned numbers, so their difference is the fill level:
  // head 4097 and tail 1 give 4096, which is full. Only the index is masked, so 4097 lands in slot
  // 1.
  if (h - t >= static_cast<uint32_t>(kRingSize)) return false;
  ring_[h & kRingMask] = c;
  // The release store comes after the slot is written, so a consumer that sees the new head also
  // sees the whole command.
  head_.store(h + 1, std::memory_order_release);
  return true;
}

void Mixer::ApplyCommands() {
  uint32_t t = tail_.load(std::memory_order_relaxed);
  const uint32_t h = head_.load(std::memory_order_acquire);
  if (t == h) return;
  for (; t != h; ++t) Apply(ring_[t & kRingMask]);
  // Slots go back to the producer only after they have been applied; an earlier store would let
  // Push overwrite a command still being read.
  tail_.store(t, std::memory_order_release);
  Publish();
  PublishHeard();
}

// A clip held compressed keeps decoded blocks where its voices read.
void Mixer::LetGo(Voice& v) {
  if (v.clip && v.reader >= 0) v.clip->DetachReader(v.reader);
  v.reader = -1;
  if (v.clip && v.quiet) v.clip->HoldQuiet(false);
  v.quiet = v.rejoin = false;
}

void Mixer::Quiet(Voice& v, bool on) {
  if (v.quiet == on || !v.clip) return;
  v.quiet = on;
  v.clip->HoldQuiet(on);
  if (on) {
    if (v.reader >= 0) v.clip->DetachReader(v.reader);
    v.reader = -1;
    v.starved = false;
  } else {
    v.rejoin = true;
  }
}

void Mixer::RunOn(Voice& v, int n) {
  const AudioClip& c = *v.clip;
  const double total = static_cast<double>(c.frames());
  const double step = static_cast<double>(v.pitch) * c.sampleRate() / kMixRate;
  if (step == 0 || total <= 0) return;
  // Stepped as MixVoice steps, so the voice is where a heard one would be
  // to the last bit.
  double pos = v.pos;
  for (int i = 0; i < n; ++i) {
    if (pos >= total && step > 0) {
      if (!v.loop) goto ended;
      pos = std::fmod(pos, total);
    } else if (pos < 0) {
      if (!v.loop) goto ended;
      pos = std::fmod(pos, total) + total;
      if (pos >= total) pos = 0;
    }
    pos += step;
  }
  v.pos = pos;
  return;
ended:
  LetGo(v);
  v.state = VoiceState::Idle;
  v.clip = nullptr;
  v.pos = 0;
}

void Mixer::Apply(const MixCommand& c) {
  if (c.voice >= kMaxVoices) return;
  Voice& v = voices_[c.voice];
  serial_[c.voice] = c.serial;
  switch (c.type) {
    case MixCommand::Type::Start:
      LetGo(v);
      v.clip = c.clip;
      v.pos = c.pos;
      v.pitch = c.pitch;
      v.gain = v.cur_gain = c.gain;
      // Started unheard (or as the output fades out): it reads nothing
      // until it is heard.
      if (c.clip && c.clip->heldCompressed()) {
        const float m = master_.load(std::memory_order_relaxed);
        if (Unheard(v, m, m))
          Quiet(v, true);
        else
          v.reader = static_cast<int8_t>(c.clip->AttachReader(static_cast<int64_t>(c.pos), c.pitch < 0));
      }
      v.loop = c.loop;
      v.starved = false;
      v.start_serial = c.serial;
      v.state = c.clip ? (c.paused ? VoiceState::Paused : VoiceState::Playing) : VoiceState::Idle;
      break;
    case MixCommand::Type::Stop:
      LetGo(v);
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
      if (v.clip && v.reader >= 0) v.clip->Reading(v.reader, static_cast<int64_t>(v.pos), v.pitch < 0, false);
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
    // Stored last with release: a reader that acquires this serial also sees a position and state
    // at least as new as that command.
    s.ack.store(serial_[i], std::memory_order_release);
  }
}

void Mixer::Render(float* out, int frames) { RenderTimed(out, frames, stamp_, 0); }

void Mixer::RenderTimed(float* out, int frames, double stamp, int64_t queued_after) {
  ApplyCommands();
  while (frames > 0) {
    const int n = std::min(frames, kBlockFrames);
    float* dst = out ? out : scratch_;
    // The mark must precede the mix, because it pairs the voice's position with the value of
    // mixed_ at the block's first frame. A 1200-frame request gives blocks of 512, 512 and 176,
    // each with its own mark.
    MarkBlock();
    MixBlock(dst, n);
    mixed_ += n;
    if (out) out += n * kMixChannels;
    frames -= n;
  }
  stamp_ = stamp;
  queued_ = std::clamp<int64_t>(queued_after, 0, mixed_);
  Publish();
  PublishHeard();
}

void Mixer::MarkBlock() {
  for (int i = 0; i < kMaxVoices; ++i) {
    const Voice& v = voices_[i];
    Mark& m = marks_[i][mark_head_];
    m.at = mixed_;
    m.pos = v.pos;
    // A 44100 Hz clip at pitch 1 moves 0.91875 clip frames per output frame.
    m.step = v.clip ? static_cast<double>(v.pitch) * v.clip->sampleRate() / kMixRate : 0;
    m.start_serial = v.start_serial;
    m.state = v.clip ? v.state : VoiceState::Idle;
  }
  mark_head_ = (mark_head_ + 1) % kMarks;
  mark_count_ = std::min(mark_count_ + 1, kMarks);
}

Mixer::Heard Mixer::HeardOf(int i, int64_t frame) const {
  // Marks of the voice's current start, newest first; the voice as it
  // stands now counts as a mark at the next block start.
  const Voice& v = voices_[i];
  const Mark live{mixed_, v.pos, v.clip ? static_cast<double>(v.pitch) * v.clip->sampleRate() / kMixRate : 0,
                  v.start_serial, v.clip ? v.state : VoiceState::Idle};
  auto mark = [&](int k) -> const Mark& { return k == 0 ? live : marks_[i][(mark_head_ - k + kMarks) % kMarks]; };
  int found = -1, first = 0;
  for (int k = 0; k <= mark_count_; ++k) {
    const Mark& m = mark(k);
    // A different serial means the slot held another sound then, so older marks say nothing about
    // this one.
    if (m.start_serial != v.start_serial) break;
    first = k;
    if (m.at <= frame) {
      found = k;
      break;
    }
  }
  Heard h;
  h.start_serial = v.start_serial;
  h.stamp = stamp_;
  const int from = found >= 0 ? found : first;
  const Mark& m = mark(from);
  h.step = m.step;
  if (found >= 0) {
    h.state = m.state;
    // With mixed_ 2048 and 1000 frames queued, frame is 1048; the mark at 1024 is chosen and the
    // position is its pos plus 24 steps.
    h.pos = m.pos + (m.state == VoiceState::Playing ? static_cast<double>(frame - m.at) * m.step : 0);
  } else {
    // Mixed after the frame the output plays now: not heard yet. Counting
    // back from its first block gives where it will be heard from.
    h.state = m.state == VoiceState::Playing ? VoiceState::Playing : VoiceState::Paused;
    // A voice first marked at 2048 with pos 0 and step 1 reads -1000 at frame 1048.
    h.pos = m.pos - (m.state == VoiceState::Playing ? static_cast<double>(m.at - frame) * m.step : 0);
  }
  // How long it plays on unbroken in what is already mixed.
  int64_t end = mixed_;
  // Walks from the chosen mark towards the present; the first mark that isn't playing sets the
  // end, so a stop inside a block counts from the next block start.
  for (int k = from - 1; k >= 0; --k)
    if (mark(k).state != VoiceState::Playing) {
      end = mark(k).at;
      h.stops = true;
      break;
    }
  h.queued = h.state == VoiceState::Playing ? std::max<int64_t>(0, end - frame) : 0;
  return h;
}

void Mixer::PublishHeard() {
  const int64_t frame = mixed_ - queued_;
  heard_seq_.fetch_add(1, std::memory_order_relaxed);
  // Keeps the slot writes below from becoming visible without the odd count that warns readers.
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < kMaxVoices; ++i) {
    const Heard h = HeardOf(i, frame);
    HeardSlot& s = heard_[i];
    s.pos.store(h.pos, std::memory_order_relaxed);
    s.step.store(h.step, std::memory_order_relaxed);
    s.serial.store(h.start_serial, std::memory_order_relaxed);
    s.queued.store(h.queued, std::memory_order_relaxed);
    s.stops.store(h.stops, std::memory_order_relaxed);
    s.state.store(static_cast<uint8_t>(h.state), std::memory_order_relaxed);
  }
  heard_stamp_.store(stamp_, std::memory_order_relaxed);
  heard_seq_.fetch_add(1, std::memory_order_release);
}

bool Mixer::ReadHeard(int voice, Heard* out) const {
  if (voice < 0 || voice >= kMaxVoices) return false;
  for (int tries = 0; tries < 4; ++tries) {
    const uint32_t s0 = heard_seq_.load(std::memory_order_acquire);
    if (s0 & 1) continue;
    const HeardSlot& s = heard_[voice];
    Heard h;
    h.pos = s.pos.load(std::memory_order_relaxed);
    h.step = s.step.load(std::memory_order_relaxed);
    h.start_serial = s.serial.load(std::memory_order_relaxed);
    h.state = static_cast<VoiceState>(s.state.load(std::memory_order_relaxed));
    h.stamp = heard_stamp_.load(std::memory_order_relaxed);
    h.queued = s.queued.load(std::memory_order_relaxed);
    h.stops = s.stops.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed count means a publish overlapped the reads, so the copy may mix two reports and is
    // dropped. After four failed tries *out is left untouched.
    if (heard_seq_.load(std::memory_order_relaxed) != s0) continue;
    *out = h;
    return true;
  }
  return false;
}

void Mixer::MixBlock(float* out, int n) {
  std::memset(out, 0, sizeof(float) * n * kMixChannels);
  const float m0 = cur_master_, m1 = master_.load(std::memory_order_relaxed);
  for (Voice& v : voices_) {
    if (!v.clip || !v.clip->heldCompressed()) continue;
    // A song nobody hears decodes nothing; it runs on in time, so it is
    // heard again where it would be. Quiet once silent now and asked to
    // be (a fade out ends first), heard again once asked to be.
    Quiet(v, v.quiet ? (m1 == 0 || v.gain == 0) : Unheard(v, m0, m1));
    if (v.quiet && v.state == VoiceState::Playing) RunOn(v, n);
  }
  for (Voice& v : voices_) {
    if (v.state != VoiceState::Playing || !v.clip || v.quiet) continue;
    const float g0 = v.rejoin ? 0.0f : v.cur_gain, g1 = v.gain;
    v.cur_gain = g1;
    const int mixed = MixVoice(v, out, n, g0, g1);
    if (!v.clip || !v.clip->heldCompressed()) continue;
    if (v.rejoin) {
      if (mixed == 0 && v.starved) {
        // Its block is not decoded yet: on in time, silent, and asked again.
        RunOn(v, n);
        if (v.clip && v.reader >= 0) v.clip->Reading(v.reader, static_cast<int64_t>(v.pos), v.pitch < 0, true);
      } else {
        v.rejoin = false;  // faded in from silence over this block
      }
    } else if (v.starved && mixed < n && (m1 == 0 || g1 == 0)) {
      // Fading out to silence where nothing is decoded: nothing of it would
      // be heard, so it runs on in time rather than wait.
      RunOn(v, n - mixed);
    }
  }
  // Master gain ramps over the block so a volume change never clicks.
  cur_master_ = m1;
  const float dm = (m1 - m0) / n;
  float m = m0;
  // A peak limiter without look-ahead (no added latency): the gain drops at
  // once to what keeps the sample under the ceiling and recovers smoothly,
  // so overlapping sounds never clip.
  static const float kRelease = 1.0f - std::exp(-1.0f / (kLimitReleaseSec * kMixRate));
  float g = limit_gain_;
  for (int i = 0; i < n; ++i, m += dm) {
    float& l = out[2 * i];
    float& r = out[2 * i + 1];
    l *= m;
    r *= m;
    const float peak = std::max(std::fabs(l), std::fabs(r));
    const float want = peak > kLimitCeiling ? kLimitCeiling / peak : 1.0f;
    g = want < g ? want : g + (want - g) * kRelease;
    l = std::clamp(l * g, -kLimitCeiling, kLimitCeiling);
    r = std::clamp(r * g, -kLimitCeiling, kLimitCeiling);
  }
  limit_gain_ = std::isfinite(g) ? g : 1.0f;
}

int Mixer::MixVoice(Voice& v, float* out, int n, float g0, float g1) {
  const AudioClip& c = *v.clip;
  const int64_t total = c.frames();
  const int64_t avail = c.decodedFrames();
  const bool complete = avail >= total;
  const float* d = c.data();
  const int ch = c.channels();
  // Linear resampling: one output frame advances the clip by `step` frames.
  const double step = static_cast<double>(v.pitch) * c.sampleRate() / kMixRate;
  const bool was_starved = v.starved;
  v.starved = false;
  if (step == 0 || total <= 0) {
    if (total <= 0 && complete) {
      LetGo(v);
      v.state = VoiceState::Idle;
      v.clip = nullptr;
      v.pos = 0;
    }
    return 0;
  }
  const bool held = c.heldCompressed();
  if (held) {
    if (v.reader < 0) v.reader = static_cast<int8_t>(c.AttachReader(static_cast<int64_t>(v.pos), step < 0));
    if (v.reader < 0) {  // every slot taken: wait for one
      v.starved = true;
      return 0;
    }
    c.Reading(v.reader, static_cast<int64_t>(v.pos), step < 0, was_starved);
  }
  double pos = v.pos;
  const float dg = (g1 - g0) / n;
  float gain = g0;
  int i = 0;
  for (; i < n; ++i, gain += dg) {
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
      const float *a, *b;
      if (held) {
        a = c.Frame(i0);
        b = c.Frame(i1);
        if (!a || !b) {  // that block is not decoded yet: hold as below
          v.starved = true;
          break;
        }
      } else {
        if (!complete && std::max(i0, i1) >= avail) {
          // Not decoded yet: hold the position until the decoder gets there.
          v.starved = true;
          break;
        }
        a = d + i0 * ch;
        b = d + i1 * ch;
      }
      float l, r;
      if (ch == 1) {
        l = r = a[0] + (b[0] - a[0]) * frac;
      } else {
        l = a[0] + (b[0] - a[0]) * frac;
        r = a[1] + (b[1] - a[1]) * frac;
      }
      out[2 * i] += l * gain;
      out[2 * i + 1] += r * gain;
      pos += step;
    }
  }
  v.pos = pos;
  return i;
ended:
  LetGo(v);
  v.state = VoiceState::Idle;
  v.clip = nullptr;
  v.pos = 0;
  return i;
}

}  // namespace ve
