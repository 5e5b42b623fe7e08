// Rounds of the arcade games after the first: the round's set-up from its
// kept objects, play, the game over and the end panel, and the replay make
// no heap allocation in the game's code.
#include <gtest/gtest.h>

#include "core/my_common.h"
#include "engine/input/keys.h"
#include "engine/time/time.h"
#include "engine/store/store.h"
#include "games/arcade/hearty/hearty.h"
#include "hub/end_game.h"
#include "games/play_allocs.h"

namespace {
using vellora::TestApp;

struct Game {
  const char* scene;
  int id;
};

// A player who has played the game before: its saved keys exist and its
// plot is full of long scores. A first game over in a fresh profile adds
// the keys to the store, and a plot growing to ten scores grows the store's
// copy of it; both are the store's, once per profile or run.
void ReturningPlayer(TestApp& app, int id) {
  const std::string n = std::to_string(id);
  std::string plot = "999999999";
  for (int i = 1; i < vellora::EndGame::kRecentCount; ++i) plot += ",999999999";
  app.store().SetString("RecentScores" + n, plot);
  app.store().SetInt("GamesPlayed" + n, 0);
  app.store().SetInt("Leaderboard" + n, 1);
  app.store().SetInt("BestStarOfTheGame" + n, 0);
}

// Steers, jumps and taps the way the frame tour does, until the end panel
// offers a replay. False when no game over came within the cap.
bool PlayToTheEnd(TestApp& app, int cap_frames) {
  for (int f = 0; f < cap_frames; ++f) {
    if (app.Shown("BtnReplay")) return true;
    switch (f % 120) {
      case 0: app.KeyDown(ve::key::Right); break;
      case 24: app.KeyUp(ve::key::Right); break;
      case 30: app.PressKey(ve::key::Space); break;
      case 45: app.TapAt({360, 900}); break;
      case 64: app.KeyDown(ve::key::Left); break;
      case 88: app.KeyUp(ve::key::Left); break;
      case 100: app.TapAt({f % 240 ? 150.0f : 570.0f, 500}); break;
      default: app.Frames(1);
    }
  }
  return false;
}

TEST(ArcadeRounds, ReplayedRoundsAllocateNothing) {
  VELLORA_SKIP_UNLESS_COUNTING();
  for (const Game g : {Game{"GM0", 0}, Game{"GM2", 2}, Game{"GM3", 3}, Game{"GM4", 4}}) {
    SCOPED_TRACE(g.scene);
    TestApp app;
    ReturningPlayer(app, g.id);
    ASSERT_TRUE(app.Load(g.scene));
    app.Advance(0.5);
    // Rounds with a score are counted as played; a round without one is not.
    int scored = 0;
    auto two_rounds = [&] {
      for (int r = 0; r < 2; ++r) {
        ASSERT_TRUE(PlayToTheEnd(app, 120 * 60));
        app.Advance(0.3);
        if (app.Text("_TxtEndScore") != "NO SCORE") ++scored;
        ASSERT_TRUE(app.Tap("Play again"));
        app.Advance(0.3);
      }
    };
    // Two rounds warm what a first use grows (the saved keys, tweens, contacts).
    ASSERT_NO_FATAL_FAILURE(two_rounds());
    const auto c = vellora::play_allocs::During(app, two_rounds);
    EXPECT_EQ(c.game(), 0) << c;
    EXPECT_EQ(app.store().GetInt("GamesPlayed" + std::to_string(g.id), 0), scored);
  }
}

// Hearty has one round a scene: after its first pictures, the later ones,
// the wrong taps, the clock running out and the end panel allocate nothing.
TEST(ArcadeRounds, HeartyPicturesAndItsGameOverAllocateNothing) {
  VELLORA_SKIP_UNLESS_COUNTING();
  TestApp app;
  ReturningPlayer(app, 1);
  ASSERT_TRUE(app.Load("GM1"));
  auto* c = app.engine().FindComponent<vellora::HeartControl>();
  app.Advance(0.5);
  int seen = -1;
  // The hearts of each new picture, and a miss on the third of them.
  auto play = [&](double seconds) {
    const double end = app.engine().time().time() + seconds;
    while (app.engine().time().time() < end && c->currentState != vellora::HeartState::Over) {
      if (c->roundCount == seen) {
        app.Frames(1);
        continue;
      }
      seen = c->roundCount;
      app.Advance(0.3);
      if (seen % 3 == 0)
        for (size_t i = 0; i < c->_ChosenHeart.size(); ++i)
          if (!c->_ChosenHeart[i]) {
            if (auto at = app.ScreenCenter("Spot" + std::to_string(i))) app.TapAt(*at);
            break;
          }
      for (size_t i = 0; i < c->_ChosenHeart.size() && c->roundCount == seen; ++i)
        if (c->_ChosenHeart[i])
          if (auto at = app.ScreenCenter("Spot" + std::to_string(i))) app.TapAt(*at);
    }
  };
  play(12);
  const int warm_rounds = c->roundCount;
  const auto n = vellora::play_allocs::During(app, [&] {
    play(60);
    app.Advance(1.5);
  });
  EXPECT_EQ(c->currentState, vellora::HeartState::Over);
  EXPECT_TRUE(app.Shown("BtnHome"));
  EXPECT_GT(c->roundCount, warm_rounds + 5);
  EXPECT_EQ(n.game(), 0) << n;
}

}  // namespace
