// Screenshots of both games before play, during play and on the end panel
// (into build/screenshots/), with a scripted player.
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/physics/physics.h"
#include "games/arcade/razi/razi.h"
#include "games/quiz/song_guess/song_guess.h"

namespace {
using vellora::TestApp;

TEST(Screens, SongGuess) {
  TestApp app;
  ASSERT_TRUE(app.Load("GM5"));
  app.Frames(3);
  EXPECT_TRUE(app.Screenshot("song_guess_pregame.png"));
  app.Tap("Play");
  auto* quiz = app.engine().FindComponent<vellora::SongQuiz>();
  for (int q = 0; q < 9; ++q) {
    for (int i = 0; i < 4; ++i)
      if (quiz->_OptionsText[i] == quiz->_CorrectName) app.Tap("Answer" + std::to_string(i));
    app.Advance(q == 8 ? 0.1 : 0.5);
  }
  EXPECT_TRUE(app.Screenshot("song_guess_pick.png"));
  app.Advance(0.4);
  EXPECT_TRUE(app.Screenshot("song_guess_play.png"));
  app.Advance(31);
  EXPECT_TRUE(app.Screenshot("song_guess_over.png"));
}

TEST(Screens, Razi) {
  TestApp app;
  ASSERT_TRUE(app.Load("GM0"));
  app.Advance(0.6);
  EXPECT_TRUE(app.Screenshot("razi_pregame.png"));
  auto* ctrl = app.engine().FindComponent<vellora::DownControl>();
  app.KeyDown(ve::key::Right);
  app.Advance(0.06);
  app.KeyUp(ve::key::Right);
  app.Advance(0.7);
  EXPECT_TRUE(app.Screenshot("razi_play.png"));
  for (int i = 0; i < 600 && ctrl->currentState != vellora::DownState::Over; ++i) app.Frames(1);
  app.Advance(1.2);
  EXPECT_TRUE(app.Screenshot("razi_over.png"));
}

// Razi's ball at the right edge of the shaft, a hair before it is lost
// (centre at 3.2 units): it has not rolled into the wall art.
TEST(Screens, RaziBallAtTheEdge) {
  TestApp app;
  ASSERT_TRUE(app.Load("GM0"));
  app.Advance(0.6);
  auto* ctrl = app.engine().FindComponent<vellora::DownControl>();
  ASSERT_TRUE(ctrl && ctrl->_TheCharacter);
  auto* rb = ctrl->_TheCharacter->GetComponent<ve::Rigidbody2D>();
  ASSERT_NE(rb, nullptr);
  rb->SetKinematic(true);
  rb->SetVelocity({0, 0});
  const ve::Vec3 p = ctrl->_TheCharacter->transform().position();
  ctrl->_TheCharacter->transform().SetPosition({3.15f, p.y, p.z});
  app.Frames(1);
  EXPECT_NE(ctrl->currentState, vellora::DownState::Over);
  EXPECT_TRUE(app.Screenshot("razi_ball_at_the_edge.png"));
}

}  // namespace
