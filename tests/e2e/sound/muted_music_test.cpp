// Muted, the hub's greeting song decodes nothing: its voice runs on in time
// without reading the song. Heard again, it plays from where it would have been,
// fading in from silence rather than starting with a click.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"

namespace {
using vellora::TestApp;

// The song or music that plays (held compressed, as in the window).
const ve::Audio::VoiceInfo* Music(ve::Audio& a, std::vector<ve::Audio::VoiceInfo>& voices) {
  voices = a.Voices();
  for (const auto& v : voices)
    if (v.clip && v.clip->heldCompressed() && !v.oneShot) return &v;
  return nullptr;
}

// The decode worker, not the game, is waited for: until the song has the
// frames around where its voice reads.
bool WaitForBlockAt(const ve::AudioClip& clip, double sec) {
  const int64_t f = static_cast<int64_t>(sec * clip.sampleRate()) % std::max<int64_t>(1, clip.frames());
  for (int i = 0; i < 5000; ++i) {
    if (clip.Frame(f)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(MutedMusic, DecodesNothingUntilHeardThenPlaysFromWhereItWouldBe) {
  // As in the window: songs over 8 s held compressed.
  ve::AudioClip::SetDecodeAhead(8);
  struct Restore {
    ~Restore() { ve::AudioClip::SetDecodeAhead(0); }
  } restore;
  TestApp app(TestApp::Options::WithoutPixels());
  // A returning player: the hub greets with a song.
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  app.store().SetInt(vellora::MyCommon::_OpenCountKey, 5);
  app.store().Flush();
  ve::Audio& a = app.app().audio();
  a.SetMuted(true);
  const uint64_t blocks = ve::AudioClip::BlocksDecoded();
  ASSERT_TRUE(app.Load("Home"));
  std::vector<ve::Audio::VoiceInfo> voices;
  for (int i = 0; i < 240 && !Music(a, voices); ++i) app.Frames(1);
  const ve::Audio::VoiceInfo* music = Music(a, voices);
  ASSERT_NE(music, nullptr) << "the hub greets with a song";
  const ve::AudioClip* clip = music->clip;
  ASSERT_TRUE(clip->heldCompressed());
  const double length = clip->LengthSeconds();
  ASSERT_GT(length, 4.0);

  // Three seconds muted: it plays on in time, nothing decoded.
  const double start = music->timeSec;
  app.Advance(3.0);
  music = Music(a, voices);
  ASSERT_NE(music, nullptr);
  EXPECT_FALSE(music->paused);
  EXPECT_NEAR(std::fmod(start + 3.0, length), music->timeSec, 0.05);
  EXPECT_EQ(ve::AudioClip::BlocksDecoded() - blocks, 0u);
  EXPECT_EQ(clip->DecodedBytes(), 0u);

  // Heard again: from the right place, faded in.
  a.SetCapture(true);
  const double unmuted_at = music->timeSec;
  a.SetMuted(false);
  app.Frames(1);  // the voice asks for its block
  double heard_from = 0;
  for (int i = 0; i < 12; ++i) {  // a tenth of a second at a time, the worker keeping up
    music = Music(a, voices);
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(WaitForBlockAt(*clip, music->timeSec + 0.1)) << "the song is decoded once heard";
    if (i == 0) heard_from = music->timeSec;
    app.Advance(0.1);
  }
  const std::vector<float> mix = a.TakeCapture();
  a.SetCapture(false);
  music = Music(a, voices);
  ASSERT_NE(music, nullptr);
  EXPECT_NEAR(heard_from, std::fmod(unmuted_at + 1.0 / 120, length), 0.2) << "it goes on where it was";
  EXPECT_NEAR(music->timeSec, std::fmod(unmuted_at + 1.0 / 120 + 1.2, length), 0.2) << "and keeps time";
  EXPECT_GT(ve::AudioClip::BlocksDecoded() - blocks, 0u);
  double sum = 0;
  size_t first = mix.size();
  for (size_t i = 0; i < mix.size(); ++i) {
    sum += double(mix[i]) * mix[i];
    if (first == mix.size() && mix[i] != 0) first = i;
  }
  ASSERT_LT(first, mix.size()) << "the music is heard";
  EXPECT_GT(10 * std::log10(sum / mix.size()), -50.0) << "the music is heard";
  EXPECT_LT(std::fabs(mix[first]), 0.02f) << "it fades in from silence";
}

}  // namespace
