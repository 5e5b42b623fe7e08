// Sources on the virtual mixer: play positions, backward play, pause, loop,
// levels, streaming, lifetime; clip decoding from generated WAV and MP3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cstring>
#include <chrono>
#include <algorithm>
#include <thread>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "fixtures.h"

using namespace ve;

namespace {

// At 120 frames a second the durations used here are whole numbers of frames, for example 4.5 s is
// 540 frames and 0.25 s is 30.
constexpr double kFrame = 1.0 / 120;
constexpr double kTol = 1.0 / 1000;  // a millisecond

// Each test gets its own engine, mixer and one source. Time moves only when a test calls Advance,
// e.Frame or audio.RenderVirtual, so positions can be checked to the millisecond without waiting.
struct AudioTest : ::testing::Test {
  Engine e;
  // Declared after the engine, so it is destroyed before it.
  Audio audio;
  // Both pointers refer to things the engine created; the fixture does not own them, and they must
  // not be used once a test has destroyed the object.
  AudioSource* src = nullptr;
  GameObject* obj = nullptr;

  void SetUp() override {
    e.log().SetQuiet(true);
    audio.Attach(e);
    obj = &e.CreateObject("Speaker");
    src = &obj->AddComponent<AudioSource>();
  }
  void Advance(double seconds) {
    // Rounded, not truncated: a quotient such as 4.4 / kFrame may land just under 528, and losing
    // one frame would put the position 8.3 ms off, well outside kTol.
    const int n = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 0; i < n; ++i) e.Frame(kFrame);
  }
  // The default 441 Hz at 44100 Hz gives exactly 100 samples a cycle, so a sample falls on the
  // crest and the measured peak equals amp.
  static std::shared_ptr<AudioClip> Tone(double seconds, int rate = 44100, float amp = 0.5f, int ch = 1,
                                         float freq = 441) {
    return AudioClip::FromPcm(fixtures::Sine(seconds, rate, ch, freq, amp), ch, rate, "tone");
  }
};

TEST_F(AudioTest, BackwardFromNineSecondsReachesZeroAndStops) {
  src->SetClip(Tone(12.0));
  // A position set while stopped is where Play begins. From 9 s the steps of 4.5 and 4.4 s leave
  // 0.1 s, so the last 0.2 s crosses the start.
  src->SetTime(9);
  src->SetPitch(-1);
  src->Play();
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), 9.0, kTol);
  Advance(4.5);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), 4.5, kTol);  // backward at normal speed
  Advance(4.4);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), 0.1, kTol);
  Advance(0.2);
  EXPECT_FALSE(src->isPlaying());  // stops at the start, does not wrap
  EXPECT_EQ(src->time(), 0.0);
  EXPECT_EQ(audio.PlayingCount(), 0);
}

TEST_F(AudioTest, BackwardPlayFromTheStartBeginsAtTheEnd) {
  src->SetClip(Tone(2.0));
  // With the position still at 0 there is nothing to play backward, so Play has to move to the end
  // first: 2.0 s, then 1.5 s after half a second.
  src->SetPitch(-1);
  src->Play();
  EXPECT_NEAR(src->time(), 2.0, kTol);
  Advance(0.5);
  EXPECT_NEAR(src->time(), 1.5, kTol);
}

TEST_F(AudioTest, PauseKeepsPositionAndDirection) {
  src->SetClip(Tone(12.0));
  src->PlayAt(9);
  // The direction is turned while the voice is already running: 9 s goes down to 7 s, stays there
  // through three paused seconds, then goes on to 6 s.
  src->SetPitch(-1);
  Advance(2);
  EXPECT_NEAR(src->time(), 7.0, kTol);
  src->Pause();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_TRUE(src->isPaused());
  Advance(3);
  EXPECT_NEAR(src->time(), 7.0, kTol);
  src->UnPause();
  EXPECT_TRUE(src->isPlaying());
  Advance(1);
  EXPECT_NEAR(src->time(), 6.0, kTol);  // still backward
  EXPECT_EQ(src->pitch(), -1);
}

TEST_F(AudioTest, PlayRestartsFromTheStartAndStopRewinds) {
  src->SetClip(Tone(5.0));
  src->Play();
  Advance(1.5);
  src->Pause();
  src->Play();  // not UnPause: from the start
  EXPECT_NEAR(src->time(), 0.0, kTol);
  Advance(0.5);
  EXPECT_NEAR(src->time(), 0.5, kTol);
  src->Stop();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(src->time(), 0.0);
  src->Play();
  EXPECT_NEAR(src->time(), 0.0, kTol);
}

TEST_F(AudioTest, SeekWhilePlayingAndTimeClampedToTheClip) {
  src->SetClip(Tone(3.0));
  src->Play();
  Advance(0.5);
  src->SetTime(2.0);
  EXPECT_NEAR(src->time(), 2.0, kTol);
  Advance(0.25);
  EXPECT_NEAR(src->time(), 2.25, kTol);
  src->SetTime(50);  // past the end: the clip ends
  // One frame is needed for the mixer to run into the end after the seek; the stop is checked
  // after it, not straight after SetTime.
  Advance(kFrame);
  EXPECT_FALSE(src->isPlaying());
  // The source is stopped by now, so this checks the lower clamp without playback.
  src->SetTime(-4);
  EXPECT_EQ(src->time(), 0.0);
}

// Times are in seconds, and advance is elapsed time, not clip time. On the 1 s clip the expected
// position is start + pitch * advance, wrapped into the clip: 2 * 1.25 = 2.5 gives 0.5, and 0.5 -
// 1.0 = -0.5 also gives 0.5.
struct LoopCase {
  float pitch;
  double start, advance, expect;
};

TEST_F(AudioTest, LoopWrapsBothWays) {
  const LoopCase cases[] = {
      {1, 0, 2.5, 0.5},     // forward past the end twice
      {-1, 0.5, 1.0, 0.5},  // backward past the start wraps to the end
      {2, 0, 1.25, 0.5},    // double speed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    src->SetClip(Tone(1.0));
    src->SetLoop(true);
    src->SetPitch(c.pitch);
    src->PlayAt(c.start);
    Advance(c.advance);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), c.expect, 2 * kTol);
    src->Stop();
  }
}

TEST_F(AudioTest, NonLoopingClipEndsAndReleasesItsVoice) {
  std::weak_ptr<AudioClip> weak;
  {
    // The local pointer ends with this block, so afterwards only the source and its voice can keep
    // the clip alive. The weak pointer then shows whether both let go.
    auto clip = Tone(0.5);
    weak = clip;
    src->SetClip(clip);
  }
  src->Play();
  Advance(0.6);
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(src->time(), 0.0);
  // The voice must be gone before the clip is taken from the source, or a finished voice could
  // hide behind the last check.
  EXPECT_TRUE(audio.Voices().empty());
  src->SetClip(nullptr);
  EXPECT_TRUE(weak.expired());  // released once nothing uses it
}

TEST_F(AudioTest, VirtualMixerFollowsTheVirtualClockNotTheTimeScale) {
  src->SetClip(Tone(10.0, 22050));
  src->Play();
  for (int i = 0; i < 100; ++i) e.Frame(0.01);
  EXPECT_NEAR(src->time(), 1.0, kTol);
  e.time().SetTimeScale(0);  // game paused: sound goes on, like on a device
  for (int i = 0; i < 50; ++i) e.Frame(0.01);
  EXPECT_NEAR(src->time(), 1.5, kTol);
  e.time().SetTimeScale(1);
  // A single long frame must move the sound by its full length, here from 1.5 to 1.833 s, not by a
  // fixed step.
  e.Frame(0.333);
  EXPECT_NEAR(src->time(), 1.833, kTol);
  ASSERT_EQ(audio.Voices().size(), 1u);
  EXPECT_EQ(audio.Voices()[0].owner, obj);
  EXPECT_NEAR(audio.Voices()[0].timeSec, 1.833, kTol);
}

// Levels: a 0.5 sine through the source volume, one-shot scale, master and mute.
TEST_F(AudioTest, MixLevelsFollowVolumes) {
  // The expected peak is 0.5 * volume * master, so two halves give 0.5 * 0.5 * 0.5 = 0.125; muting
  // gives 0 whatever the volumes are.
  struct Case {
    float volume, master;
    bool muted;
    float expect;
  } cases[] = {
      {1, 1, false, 0.5f}, {0.5f, 1, false, 0.25f}, {1, 0.5f, false, 0.25f}, {0.5f, 0.5f, false, 0.125f},
      {1, 1, true, 0},     {0, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.master << " " << c.muted);
    src->SetClip(Tone(2.0, 48000, 0.5f));
    // All three levels are set in every case because the source and the mixer are shared;
    // otherwise the mute of one case would carry into the next.
    src->SetVolume(c.volume);
    audio.SetMasterVolume(c.master);
    audio.SetMuted(c.muted);
    src->Play();
    audio.RenderVirtual(0.05);  // past the volume ramps
    const auto mix = audio.RenderVirtual(0.1);
    EXPECT_NEAR(fixtures::Peak(mix), c.expect, 0.01f);
    src->Stop();
  }
}

TEST(AudioMuteTest, MutedFromTheStartIsSilentFromTheFirstSample) {
  // --mute: no ramp down from full volume in the first block.
  Engine e;
  // Muting is passed to the constructor instead of set later, because a later SetMuted would start
  // a ramp and the first block would not be silent.
  Audio audio({.muted = true});
  audio.Attach(e);
  auto& src = e.CreateObject("Speaker").AddComponent<AudioSource>(
      AudioClip::FromPcm(fixtures::Sine(1.0, 48000, 1, 440, 0.5f), 1, 48000, "tone"));
  src.Play();
  EXPECT_EQ(fixtures::Peak(audio.RenderVirtual(0.05)), 0.0f);
  audio.SetMuted(false);
  // Unmuting ramps up, so this short block is thrown away before the level is measured.
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.5f, 0.01f);
}

TEST_F(AudioTest, VolumeChangeWhilePlayingAndOneShotsOnTheSource) {
  auto tone = Tone(2.0, 48000, 0.4f);
  src->SetClip(tone);
  src->Play();
  audio.RenderVirtual(0.02);
  src->SetVolume(0.5f);
  // Lets the ramp to the new volume finish; measured at once, the peak would still contain the
  // louder start. Settled, it is 0.4 * 0.5 = 0.2.
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.2f, 0.01f);
  src->Stop();

  // A one-shot plays alongside, scaled by the source volume.
  src->SetVolume(1);
  src->PlayOneShot(Tone(1.0, 48000, 0.4f), 0.5f);
  EXPECT_FALSE(src->isPlaying());  // the main clip is not playing
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.2f, 0.01f);
  src->PlayOneShot(Tone(1.0, 48000, 0.4f), 0.5f);
  // Started 22.05 cycles apart: the two nearly add up.
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.4f * std::cos(0.05f * kPi), 0.01f);
  src->Stop();  // stops one-shots too
  EXPECT_EQ(fixtures::Peak(audio.RenderVirtual(0.05)), 0.0f);
}

TEST_F(AudioTest, BusVolumeScalesItsVoicesOnlyAndAppliesToLaterOnes) {
  auto& music = e.CreateObject("Music").AddComponent<AudioSource>(Tone(2.0, 48000, 0.4f));
  music.SetBus(AudioBus::Music);
  music.Play();
  audio.SetBusVolume(AudioBus::Music, 0.5f);  // while playing
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.2f, 0.01f);
  src->PlayOneShot(Tone(1.0, 48000, 0.4f));  // effects stay at full volume
  // With the music stopped, the next block contains only the one-shot, so a peak of 0.4 means the
  // music bus setting did not reach it.
  music.Stop();
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.4f, 0.01f);
  src->Stop();
  music.Play();  // started after the change: still halved
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.2f, 0.01f);
  EXPECT_NEAR(music.volume(), 1.0f, 1e-6f);  // the source's own volume is untouched
}

// A song source: its clip follows the music volume, the one-shots it plays
// (right and wrong) the effects volume, also after its bus is set again.
TEST_F(AudioTest, OneShotsCanKeepABusOfTheirOwn) {
  src->SetClip(Tone(2.0, 48000, 0.4f));
  src->SetBus(AudioBus::Music);
  src->SetOneShotBus(AudioBus::Effects);
  audio.SetBusVolume(AudioBus::Music, 0);
  src->Play();
  audio.RenderVirtual(0.02);
  EXPECT_LT(fixtures::Peak(audio.RenderVirtual(0.05)), 1e-6f);
  src->PlayOneShot(Tone(1.0, 48000, 0.3f));
  src->SetBus(AudioBus::Music);
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.3f, 0.01f);
  audio.SetBusVolume(AudioBus::Effects, 0);
  audio.SetBusVolume(AudioBus::Music, 1);
  audio.RenderVirtual(0.02);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.05)), 0.4f, 0.01f);
}

// The master limiter: two loud voices together stay under -1 dBFS, and once
// they are gone a quiet one plays at its own level again.
TEST_F(AudioTest, TheOutputLimiterKeepsSumsUnderTheCeiling) {
  auto& other = e.CreateObject("Other").AddComponent<AudioSource>(Tone(0.5, 48000, 0.7f));
  src->SetClip(Tone(0.5, 48000, 0.7f));
  src->Play();
  other.Play();
  const auto loud = audio.RenderVirtual(0.4);
  EXPECT_LE(fixtures::Peak(loud), Mixer::kLimitCeiling + 1e-6f);
  EXPECT_GT(fixtures::Peak(loud), 0.85f) << "limited, not muted";
  audio.RenderVirtual(0.6);  // both end; the gain recovers
  src->SetClip(Tone(1.0, 48000, 0.3f));
  src->Play();
  audio.RenderVirtual(0.05);
  EXPECT_NEAR(fixtures::Peak(audio.RenderVirtual(0.1)), 0.3f, 0.01f);
}

TEST_F(AudioTest, ClipsOfOtherRatesAreResampledToTime) {
  const int rates[] = {8000, 22050, 44100, 48000, 96000};
  for (int rate : rates) {
    SCOPED_TRACE(rate);
    src->SetClip(Tone(3.0, rate, 0.5f, 2, 1000));
    src->Play();
    // Ten milliseconds is ten whole cycles of the 1 kHz tone. It also counts as playing time,
    // hence the 1.01 s expected below.
    audio.RenderVirtual(0.01);
    const auto mix = audio.RenderVirtual(1.0);
    EXPECT_NEAR(src->time(), 1.01, kTol);
    // 1 kHz stays 1 kHz at the output: count rising zero crossings of the left channel.
    int rising = 0;
    // The mix is interleaved stereo, so stepping by two stays on the left channel. Data played
    // without regard to its own rate would shift the count by the ratio of the rates; the
    // tolerance of 2 only covers crossings at the block edges.
    for (size_t i = 2; i < mix.size(); i += 2)
      if (mix[i - 2] < 0 && mix[i] >= 0) ++rising;
    EXPECT_NEAR(rising, 1000, 2);
    src->Stop();
  }
}

TEST_F(AudioTest, SourceStopsWhenItsObjectIsHiddenOrDestroyed) {
  src->SetClip(Tone(5.0));
  src->Play();
  // Hiding the object stops the source immediately, with no frame in between.
  obj->SetActive(false);
  EXPECT_FALSE(src->isPlaying());
  obj->SetActive(true);
  src->Play();
  src->PlayOneShot(Tone(5.0));
  // The main clip and the one-shot are separate voices and count separately.
  EXPECT_EQ(audio.PlayingCount(), 2);
  // From here on the test asks only the mixer, since the source goes away with its object. The
  // frame that follows lets the removal take effect.
  e.Destroy(*obj);
  e.Frame(kFrame);
  EXPECT_EQ(audio.PlayingCount(), 0);
  EXPECT_EQ(fixtures::Peak(audio.RenderVirtual(0.02)), 0.0f);
}

TEST_F(AudioTest, SourcesAddedAtRunTimeAndPlayOnAwake) {
  auto tone = Tone(2.0);
  struct Adder : Component {
    std::shared_ptr<AudioClip> clip;
    void Update() override {
      // Update runs in both frames below; without this check the second would add another source.
      if (gameObject().GetComponent<AudioSource>()) return;
      auto& s = gameObject().AddComponent<AudioSource>(clip);
      // Set after AddComponent has returned, so it works only because the source reads it in its
      // Start, a frame later, and not while being added.
      s.playOnAwake = true;
    }
  };
  auto& o = e.CreateObject("Adder");
  o.AddComponent<Adder>().clip = tone;
  e.Frame(kFrame);  // adds the source
  e.Frame(kFrame);  // its Start plays it
  ASSERT_NE(o.GetComponent<AudioSource>(), nullptr);
  EXPECT_TRUE(o.GetComponent<AudioSource>()->isPlaying());
}

TEST_F(AudioTest, NothingPlaysWithoutAClip) {
  src->Play();
  src->PlayOneShot(nullptr);
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(audio.PlayingCount(), 0);
}

TEST_F(AudioTest, CaptureRecordsWhatTheFramesPlayed) {
  src->SetClip(Tone(1.0, 48000, 0.3f));
  audio.SetCapture(true);
  src->Play();
  Advance(0.5);
  const auto cap = audio.TakeCapture();
  // Two floats per mix frame, left and right. The size must match exactly, so sixty small frames
  // may not gain or lose samples through rounding.
  EXPECT_EQ(cap.size(), static_cast<size_t>(0.5 * kMixRate) * 2);
  EXPECT_NEAR(fixtures::Peak(cap), 0.3f, 0.01f);
}

// ---- clips ----

TEST(AudioClipTest, WavEncodingsDecode) {
  // Tag 1 is integer PCM and tag 3 is IEEE float, as in the WAV fmt chunk; the extensible cases
  // carry the same data behind the longer header form.
  struct Case {
    int bits, tag;
    bool extensible;
  } cases[] = {{8, 1, false}, {16, 1, false}, {24, 1, false}, {32, 1, false},
               {32, 3, false}, {64, 3, false}, {16, 1, true},  {32, 3, true}};
  const std::vector<float> src = fixtures::Sine(0.1, 16000, 2, 300, 0.6f);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "/" << c.tag << (c.extensible ? " ext" : ""));
    std::vector<uint8_t> data;
    for (float v : src) {
      if (c.tag == 3 && c.bits == 32) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        fixtures::Put32(data, u);
      } else if (c.tag == 3) {
        double d = v;
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // WAV is little-endian, so the low half of the double goes first.
        fixtures::Put32(data, static_cast<uint32_t>(u));
        fixtures::Put32(data, static_cast<uint32_t>(u >> 32));
      } else if (c.bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128: 0.5 becomes 64 + 128 = 192 and -0.5
        // becomes 64. The wider integer formats are signed.
        data.push_back(static_cast<uint8_t>(std::lround(v * 127) + 128));
      } else if (c.bits == 16) {
        fixtures::Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
      } else if (c.bits == 24) {
        const int32_t s = static_cast<int32_t>(std::lround(v * 8388607));
        // Low byte first. A sample of 0.5 rounds to 4194304, which is 0x400000, and is stored as
        // 00 00 40; for negative values the three low bytes keep the two's complement form.
        data.push_back(s & 255);
        data.push_back((s >> 8) & 255);
        data.push_back((s >> 16) & 255);
      } else {
        // The factor is a double because a float cannot hold 2147483647 and would round it up to
        // 2147483648, one more than an int32_t can store.
        fixtures::Put32(data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 2147483647.0))));
      }
    }
    std::string err;
    auto clip = AudioClip::LoadBytes(fixtures::WavBytes(data, 2, 16000, c.bits, c.tag, c.extensible), "w", &err);
    ASSERT_TRUE(clip) << err;
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->sampleRate(), 16000);
    EXPECT_EQ(clip->frames(), 1600);
    EXPECT_NEAR(clip->LengthSeconds(), 0.1, 1e-9);
    EXPECT_TRUE(clip->IsFullyDecoded());
    float worst = 0;
    for (size_t i = 0; i < src.size(); ++i) worst = std::max(worst, std::fabs(clip->data()[i] - src[i]));
    // One 8-bit step is about 1/127, so rounding alone can cost 0.004; for 16 bits it is near
    // 0.000015.
    EXPECT_LT(worst, c.bits == 8 ? 0.01f : 1e-4f);
  }
}

TEST(AudioClipTest, DamagedInputIsRefusedWithAReason) {
  // 0.05 s at 8000 Hz is 400 mono frames, or 800 bytes of samples. The cuts below follow the
  // header layout: the RIFF header ends at 12, the fmt body starts at 20 and the data chunk at 36.
  const auto good = fixtures::Wav16(fixtures::Sine(0.05, 8000, 1, 200, 0.5f), 1, 8000);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"random", std::vector<uint8_t>(3000, 0x5A)},
      {"riff header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
      {"cut inside fmt", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
      {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
  };
  // An encoding the reader does not know (ADPCM).
  auto adpcm = good;
  // Byte 20 is the low byte of the format tag; the rest of the file stays well formed, so only the
  // encoding can be the reason for refusal.
  adpcm[20] = 2;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_FALSE(AudioClip::LoadBytes(c.bytes, c.what, &err));
    EXPECT_FALSE(err.empty());
  }
  std::string err;
  EXPECT_FALSE(AudioClip::LoadBytes(adpcm, "adpcm", &err));
  EXPECT_NE(err.find("not supported"), std::string::npos) << err;
  EXPECT_FALSE(AudioClip::LoadFile("/nonexistent/clip.mp3", &err));
  EXPECT_NE(err.find("/nonexistent/clip.mp3"), std::string::npos);
  // Data shorter than its header says: what is there plays.
  auto cut = good;
  // 100 bytes are 50 samples of 16 bits, while the header still announces all 400.
  cut.resize(cut.size() - 100);
  auto clip = AudioClip::LoadBytes(cut, "cut", &err);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frames(), 400 - 50);
}

TEST(AudioClipTest, Mp3DecodesGaplessToItsExactLength) {
  const struct {
    int rate, channels;
  } cases[] = {{44100, 1}, {44100, 2}, {48000, 2}, {22050, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels);
    const auto pcm = fixtures::Sine(1.5, c.rate, c.channels, 440, 0.5f);
    std::string err;
    auto clip = AudioClip::LoadBytes(fixtures::Mp3(pcm, c.channels, c.rate), "sine.mp3", &err);
    ASSERT_TRUE(clip) << err;
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->sampleRate(), c.rate);
    EXPECT_EQ(clip->frames(), static_cast<int64_t>(pcm.size() / c.channels));  // no encoder delay or padding
    EXPECT_TRUE(clip->IsFullyDecoded());
    EXPECT_FALSE(clip->decodeFailed());
    // Gapless alignment: the decoded wave lines up with the source.
    double err_sum = 0, ref_sum = 0;
    // The index runs over interleaved values, so a tenth of a second is rate / 10 frames times the
    // channels, 8820 values for 44100 Hz stereo. Both ends are skipped to compare only the steady
    // part of the wave.
    for (size_t i = c.rate / 10 * c.channels; i < pcm.size() - c.rate / 10 * c.channels; ++i) {
      err_sum += (clip->data()[i] - pcm[i]) * (clip->data()[i] - pcm[i]);
      ref_sum += pcm[i] * pcm[i];
    }
    // The error energy is relative to that of the source. For 440 Hz at 44100 Hz a shift of one
    // frame gives about 0.004 and a shift of two about 0.016, so misalignment by two frames
    // already fails.
    EXPECT_LT(err_sum / ref_sum, 0.01);
  }
}

TEST(AudioClipTest, LoadFileReadsWavAndMp3FromDisk) {
  const std::string dir = ::testing::TempDir();
  const auto pcm = fixtures::Sine(0.5, 44100, 1, 440, 0.5f);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } files[] = {{"t.wav", fixtures::Wav16(pcm, 1, 44100)}, {"t.mp3", fixtures::Mp3(pcm, 1, 44100)}};
  for (auto& f : files) {
    const std::string path = dir + "/" + f.name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before LoadFile opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    std::string err;
    auto clip = AudioClip::LoadFile(path, &err);
    ASSERT_TRUE(clip) << err;
    EXPECT_EQ(clip->frames(), 22050);
    EXPECT_EQ(clip->name(), path);
  }
}

// A streaming clip knows its length at once and plays what is decoded;
// the play position waits at the decoded edge instead of running into silence.
TEST_F(AudioTest, StreamedClipPlaysWhileDecoding) {
  const auto pcm = fixtures::Sine(6.0, 44100, 2, 440, 0.5f);
  // OnDemand leaves decoding to the DecodeStep calls below, so the test decides exactly how much
  // is available at each moment.
  auto clip = AudioClip::LoadStreaming(fixtures::Mp3(pcm, 2, 44100), "song", nullptr, AudioClip::Decode::OnDemand);
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->LengthSeconds(), 6.0, 1e-9);  // from the scan, nothing decoded yet
  EXPECT_EQ(clip->decodedFrames(), 0);
  src->SetClip(clip);
  src->Play();
  Advance(0.5);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_EQ(src->time(), 0.0);  // waiting for the decoder
  clip->DecodeStep(44100 * 2);  // two seconds in
  Advance(1.0);
  EXPECT_NEAR(src->time(), 1.0, kTol);
  EXPECT_GT(fixtures::Peak(audio.RenderVirtual(0.1)), 0.4f);
  // The block rendered above also moved the position, to about 1.1 s; without the hold, another
  // 1.5 s would reach 2.6 s, past the two decoded seconds.
  Advance(1.5);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_LE(src->time(), 2.0);  // held at the decoded edge
  EXPECT_GT(src->time(), 1.95);
  EXPECT_FALSE(clip->IsFullyDecoded());
  // DecodeStep returns false once there is nothing left to decode, which ends the loop.
  while (clip->DecodeStep(44100)) {
  }
  EXPECT_TRUE(clip->IsFullyDecoded());
  // Playback goes on from the held position near 2 s, so nothing was skipped while waiting; the 4
  // s after this run past the 6 s end.
  Advance(1.0);
  EXPECT_GT(src->time(), 2.9);
  Advance(4.0);
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioTest, WorkerDecodesStreamingClipsToTheSamePcm) {
  const auto pcm = fixtures::Sine(4.0, 48000, 2, 330, 0.5f);
  const auto mp3 = fixtures::Mp3(pcm, 2, 48000);
  auto whole = AudioClip::LoadBytes(mp3, "whole");
  auto a = AudioClip::LoadStreaming(mp3, "a");
  auto b = AudioClip::LoadStreaming(mp3, "b");
  ASSERT_TRUE(whole && a && b);
  src->SetClip(a);
  src->Play();  // right away, while the worker runs
  // Waiting comes before the comparison because the worker is still filling the samples until
  // then.
  a->WaitDecoded();
  b->WaitDecoded();
  ASSERT_EQ(a->frames(), whole->frames());
  EXPECT_EQ(std::memcmp(a->data(), whole->data(), sizeof(float) * whole->frames() * 2), 0);
  EXPECT_EQ(std::memcmp(b->data(), whole->data(), sizeof(float) * whole->frames() * 2), 0);
  Advance(1.0);
  EXPECT_TRUE(src->isPlaying());
}

TEST(AudioClipTest, StreamingClipDroppedMidDecodeIsFreed) {
  // Twenty seconds of audio make it likely that the worker is still busy when the last outside
  // pointer goes away.
  const auto mp3 = fixtures::Mp3(fixtures::Sine(20.0, 44100, 2, 440, 0.5f), 2, 44100);
  std::weak_ptr<AudioClip> weak;
  {
    auto clip = AudioClip::LoadStreaming(mp3, "dropped");
    ASSERT_TRUE(clip);
    weak = clip;
  }
  // The worker holds it only for the chunk in hand.
  for (int i = 0; i < 2000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(weak.expired());
}

// The device path: SDL's dummy driver runs the real callback thread.
TEST(AudioDeviceTest, DeviceMixerPlaysInTheCallbackThread) {
  // Has to be set before the Audio object opens the device, since SDL looks at the variable when
  // it chooses its driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Engine e;
  e.log().SetQuiet(true);
  Audio audio({.device = true});
  audio.Attach(e);
  ASSERT_TRUE(audio.usingDevice());
  auto& src = e.CreateObject("s").AddComponent<AudioSource>(
      AudioClip::FromPcm(fixtures::Sine(30.0, 44100, 1, 440, 0.5f), 1, 44100));
  src.Play();
  EXPECT_TRUE(src.isPlaying());
  // No engine frame runs here, so only the callback thread can move the position. The loop gives
  // up after 5000 sleeps, and the 30 s clip is long enough not to end first.
  for (int i = 0; i < 5000 && src.time() < 0.05; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(src.time(), 0.05);  // the callback advanced it
  EXPECT_TRUE(audio.RenderVirtual(0.1).empty());  // no virtual rendering with a device
  std::weak_ptr<AudioClip> weak = src.clip();
  src.SetClip(nullptr);
  for (int i = 0; i < 5000 && !weak.expired(); ++i) {
    e.Frame(kFrame);  // collects the voice once the callback has let go
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(weak.expired());
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

// Songs held compressed: the worker keeps decoded blocks ahead of the voice
// and frees those behind; what the mixer plays is sample for sample what the
// whole clip gives, through a seek, a loop round the end and backward play.
namespace {
struct Rig {
  Engine e;
  Audio audio;
  AudioSource* src = nullptr;
  explicit Rig(std::shared_ptr<AudioClip> clip) {
    e.log().SetQuiet(true);
    audio.Attach(e);
    src = &e.CreateObject("Speaker").AddComponent<AudioSource>();
    src->SetClip(std::move(clip));
  }
};

// Waits (for the worker, not for time) until the blocks from `sec` on for
// `span` seconds are decoded, round the end when looping.
void WaitAhead(const AudioClip& c, double sec, double span, bool loop) {
  const int64_t from = static_cast<int64_t>(sec * c.sampleRate());
  const int64_t n = static_cast<int64_t>(span * c.sampleRate());
  for (int i = 0; i < 20000; ++i) {
    bool ready = true;
    for (int64_t f = from; f < from + n && ready; f += 1024) {
      const int64_t at = loop ? f % c.frames() : std::min(f, c.frames() - 1);
      ready = c.Frame(at) != nullptr;
    }
    if (ready) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the decode worker never got ahead of " << sec << " s";
}
}  // namespace

TEST(AudioClipAheadTest, PlaysWhatTheWholeClipPlaysHoldingOnlyBlocksNearTheVoice) {
  const auto pcm = fixtures::Sine(20.0, 44100, 2, 437, 0.5f);
  const auto mp3 = fixtures::Mp3(pcm, 2, 44100);
  auto whole = AudioClip::LoadBytes(mp3, "whole");
  auto ahead = AudioClip::LoadStreaming(mp3, "ahead", nullptr, AudioClip::Decode::Ahead);
  ASSERT_TRUE(whole && ahead);
  ASSERT_TRUE(ahead->heldCompressed());
  EXPECT_EQ(ahead->frames(), whole->frames());
  EXPECT_EQ(ahead->data(), nullptr);
  Rig ref(whole), got(ahead);
  const size_t whole_bytes = whole->DecodedBytes();
  size_t most = 0;
  // Steps of a quarter second: from the start, a seek to 12.3 s, then a
  // loop over the end.
  auto play = [&](double seconds, bool loop) {
    for (double t = 0; t < seconds; t += 0.25) {
      WaitAhead(*ahead, got.src->time(), 1.0, loop);
      const auto a = ref.audio.RenderVirtual(0.25), b = got.audio.RenderVirtual(0.25);
      ASSERT_EQ(a.size(), b.size());
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "at " << got.src->time() << " s";
      EXPECT_NEAR(got.src->time(), ref.src->time(), 1e-9);
      most = std::max(most, ahead->DecodedBytes());
    }
  };
  ref.src->Play();
  got.src->Play();
  play(2.0, false);
  ref.src->SetTime(12.3);
  got.src->SetTime(12.3);
  play(1.5, false);
  ref.src->SetLoop(true);
  got.src->SetLoop(true);
  ref.src->SetTime(18.9);
  got.src->SetTime(18.9);
  play(2.5, true);
  EXPECT_LT(got.src->time(), 2.0);  // went round
  EXPECT_GT(most, 0u);
  EXPECT_LT(most, whole_bytes / 4) << "held " << most << " of " << whole_bytes << " bytes";
}

TEST(AudioClipAheadTest, PlayedBackwardsItIsDecodedWholeAndKept) {
  const auto pcm = fixtures::Sine(12.0, 48000, 2, 330, 0.5f);
  const auto mp3 = fixtures::Mp3(pcm, 2, 48000);
  auto whole = AudioClip::LoadBytes(mp3, "whole");
  auto ahead = AudioClip::LoadStreaming(mp3, "ahead", nullptr, AudioClip::Decode::Ahead);
  ASSERT_TRUE(whole && ahead);
  Rig ref(whole), got(ahead);
  ref.src->SetPitch(-1);
  got.src->SetPitch(-1);
  ref.src->PlayAt(9.0);
  got.src->PlayAt(9.0);
  got.audio.RenderVirtual(0.01);  // the voice takes its start and asks for all of it
  ahead->WaitDecoded();
  EXPECT_TRUE(ahead->IsFullyDecoded());
  EXPECT_GE(ahead->DecodedBytes(), whole->DecodedBytes());
  for (int64_t f = 0; f < whole->frames(); f += 997)
    ASSERT_EQ(std::memcmp(ahead->Frame(f), whole->Frame(f), 2 * sizeof(float)), 0) << "frame " << f;
  // From the same place both play the same samples down to the start.
  ref.src->SetTime(9.0);
  got.src->SetTime(9.0);
  for (int i = 0; i < 20; ++i) {
    const auto a = ref.audio.RenderVirtual(0.5), b = got.audio.RenderVirtual(0.5);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "at " << got.src->time() << " s";
  }
  EXPECT_FALSE(got.src->isPlaying());  // reached the start and stopped
}

// Not heard (the output muted, its bus or its own volume at 0), a song held
// compressed holds and decodes nothing while its voice runs on in time;
// heard again it plays what the whole clip plays there.
TEST(AudioClipAheadTest, UnheardItDecodesNothingAndComesBackInTime) {
  const auto mp3 = fixtures::Mp3(fixtures::Sine(12.0, 44100, 2, 523, 0.5f), 2, 44100);
  struct Case {
    const char* name;
    std::function<void(Rig&, bool)> quiet;
    bool before_load;  // unheard from before the clip is made: not even its start is decoded
  };
  const Case cases[] = {
      {"muted", [](Rig& r, bool q) { r.audio.SetMuted(q); }, true},
      {"master at 0", [](Rig& r, bool q) { r.audio.SetMasterVolume(q ? 0.0f : 1.0f); }, true},
      {"bus at 0", [](Rig& r, bool q) { r.audio.SetBusVolume(AudioBus::Effects, q ? 0.0f : 1.0f); }, false},
      {"volume 0", [](Rig& r, bool q) { r.src->SetVolume(q ? 0.0f : 1.0f); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = AudioClip::LoadBytes(mp3, "whole");
    Rig ref(whole), got(nullptr);
    c.quiet(ref, true);
    c.quiet(got, true);
    const uint64_t blocks = AudioClip::BlocksDecoded();
    auto ahead = AudioClip::LoadStreaming(mp3, "ahead", nullptr, AudioClip::Decode::Ahead);
    ASSERT_TRUE(ahead && ahead->heldCompressed());
    got.src->SetClip(ahead);
    ref.src->Play();
    got.src->Play();
    for (double t = 0; t < 3.0; t += 0.25) {
      ref.audio.RenderVirtual(0.25);
      got.audio.RenderVirtual(0.25);
      ASSERT_NEAR(got.src->time(), ref.src->time(), 1e-6);
    }
    EXPECT_NEAR(got.src->time(), 3.0, 0.02) << "it ran on in time";
    if (c.before_load) EXPECT_EQ(AudioClip::BlocksDecoded() - blocks, 0u);
    // What the worker may have made of the start before the voice came is let go.
    for (int i = 0; i < 5000 && ahead->DecodedBytes() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ahead->DecodedBytes(), 0u);

    c.quiet(ref, false);
    c.quiet(got, false);
    ref.audio.RenderVirtual(0.05);  // it asks for its block, and runs on meanwhile
    got.audio.RenderVirtual(0.05);
    ASSERT_NEAR(got.src->time(), ref.src->time(), 1e-6);
    for (int i = 0; i < 6; ++i) {
      WaitAhead(*ahead, got.src->time(), 0.5, false);
      const auto a = ref.audio.RenderVirtual(0.25), b = got.audio.RenderVirtual(0.25);
      ASSERT_EQ(a.size(), b.size());
      ASSERT_NEAR(got.src->time(), ref.src->time(), 1e-6);
      if (i == 0) {
        float peak = 0;
        for (float x : b) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1f) << "heard again";
        EXPECT_LT(std::fabs(b[0]), 0.02f) << "from silence";
      } else {  // past its fade in: the same samples
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "at " << got.src->time() << " s";
      }
    }
  }
}

TEST(AudioClipAheadTest, LongSongsAreHeldCompressedOnlyWhenAsked) {
  const auto mp3 = fixtures::Mp3(fixtures::Sine(9.0, 44100, 2, 440, 0.5f), 2, 44100);
  auto before = AudioClip::LoadStreaming(mp3, "default");
  AudioClip::SetDecodeAhead(8.0);
  auto longer = AudioClip::LoadStreaming(mp3, "longer than 8 s");
  AudioClip::SetDecodeAhead(10.0);
  auto shorter = AudioClip::LoadStreaming(mp3, "shorter than 10 s");
  auto on_demand = AudioClip::LoadStreaming(mp3, "on demand", nullptr, AudioClip::Decode::OnDemand);
  AudioClip::SetDecodeAhead(0);
  ASSERT_TRUE(before && longer && shorter && on_demand);
  EXPECT_FALSE(before->heldCompressed());
  EXPECT_TRUE(longer->heldCompressed());
  EXPECT_FALSE(shorter->heldCompressed());
  EXPECT_FALSE(on_demand->heldCompressed());
  // Nobody plays it yet: only its start is decoded.
  WaitAhead(*longer, 0, 1.0, false);
  EXPECT_EQ(longer->Frame(longer->frames() - 1), nullptr);
}
