// The volume sliders as a player uses them: the group's songs are music.
// With the effects at 0 and the music up, every place that plays a song
// (the five quizzes, the duel, the hub's greeting, Feel The Beat) is heard,
// and goes silent with the music at 0 %.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "games/beat/feel_the_beat.h"
#include "games/quiz/wheel_of_song/wheel_of_song.h"

namespace {
using vellora::TestApp;

double RmsDb(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  return 10 * std::log10(std::max(sum / std::max<size_t>(v.size(), 1), 1e-20));
}

// A song: a clip the scene plays (not a one-shot effect, not the scene's
// music loop or the result panel's).
const ve::Audio::VoiceInfo* PlayingSong(TestApp& app, std::vector<ve::Audio::VoiceInfo>& voices) {
  voices = app.app().audio().Voices();
  for (const auto& v : voices) {
    const bool loop_object = v.owner && (v.owner->name() == "Music" || v.owner->name() == "EndMusic");
    if (!v.oneShot && !v.paused && !loop_object) return &v;
  }
  return nullptr;
}

struct Place {
  const char* name;
  const char* scene;
  std::function<void(TestApp&)> toSong;  // from the loaded scene to a song playing
};

const Place kPlaces[] = {
    {"SongGuess", "GM5", [](TestApp& a) { a.Tap("Play"); }},
    {"MusicCocktail", "GM7", [](TestApp& a) { a.Tap("BtnPlay"); }},
    {"WheelOfSong", "GM8",
     [](TestApp& a) {
       auto* ctrl = a.engine().FindComponent<vellora::WHControl>();
       ASSERT_TRUE(ctrl && ctrl->awaitingSpin());
       ctrl->resOfSpin(5);  // five seconds of listening
       a.Advance(0.81);
       a.Tap("_PLButton");
     }},
    {"ReverseSong", "GM9", [](TestApp& a) { a.Tap("Play"); }},
    {"Duel", "Multi",
     [](TestApp& a) {
       a.Tap("P0BtnReady");
       a.Tap("P1BtnReady");
     }},
    {"Greeting", "Home", [](TestApp&) {}},
};

class SongsAreMusic : public ::testing::TestWithParam<Place> {};

TEST_P(SongsAreMusic, HeardWithTheEffectsOffAndFollowTheMusicVolume) {
  const Place& p = GetParam();
  TestApp app(TestApp::Options::WithoutPixels());
  // A returning player on the fourth visit: the hub greets with a song.
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  app.store().SetInt("OpenCount", 3);
  app.store().Flush();
  ve::Audio& audio = app.app().audio();
  audio.SetBusVolume(ve::AudioBus::Effects, 0);
  audio.SetBusVolume(ve::AudioBus::Music, 1);
  // Not a "GM" scene, whose load sets the game being played itself.
  if (std::string(p.scene) == "Multi") vellora::MyCommon::Get().playingGame = 12;
  ASSERT_TRUE(app.Load(p.scene));
  app.Frames(2);
  p.toSong(app);
  std::vector<ve::Audio::VoiceInfo> voices;
  const ve::Audio::VoiceInfo* song = nullptr;
  for (int i = 0; i < 1200 && !(song = PlayingSong(app, voices)); ++i) app.Frames(1);
  ASSERT_NE(song, nullptr) << p.name << ": no song started";
  EXPECT_EQ(song->bus, ve::AudioBus::Music) << p.name;
  // The virtual clock outruns the stream decoder: let it finish, as real
  // time would.
  if (song->clip) song->clip->WaitDecoded();
  app.Advance(0.5);  // into the song
  audio.SetCapture(true);
  app.Advance(1.0);
  const double heard = RmsDb(audio.TakeCapture());
  EXPECT_GT(heard, -45) << p.name << ": the song is not heard with the effects at 0 %";
  // The music slider down: the song goes with it.
  audio.SetBusVolume(ve::AudioBus::Music, 0);
  audio.SetCapture(false);
  app.Advance(0.1);  // what was mixed before
  audio.SetCapture(true);
  app.Advance(0.3);
  ASSERT_NE(PlayingSong(app, voices), nullptr) << p.name;
  const auto cap = audio.TakeCapture();
  EXPECT_LT(RmsDb(cap), -90) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Places, SongsAreMusic, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// Feel The Beat's song plays from its player, which is on the music bus from
// the start (the song itself needs a download).
TEST(SongsAreMusicToo, FeelTheBeatsPlayer) {
  TestApp app(TestApp::Options::WithoutPixels());
  ASSERT_TRUE(app.Load("GM11"));
  app.Frames(2);
  auto* play = app.engine().FindComponent<vellora::FTBPlay>(true);
  ASSERT_NE(play, nullptr);
  ASSERT_NE(play->sPlayer, nullptr);
  EXPECT_EQ(play->sPlayer->bus(), ve::AudioBus::Music);
}

}  // namespace
