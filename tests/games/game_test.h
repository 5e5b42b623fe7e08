// What the game tests share: a fresh app (the null renderer unless the test
// looks at pixels), the seeded player, and the game's scene loaded with its
// controller found. The app registers every scene and marks a "GM<n>" scene
// as the game being played, as the hub does; tests need do neither.
//
//   class Razi : public vellora::GameTest<DownControl> {
//    protected:
//     Razi() : GameTest("GM0") {}
//   };
//   TEST_F(Razi, ...) { app.Tap("Play"); EXPECT_EQ(ctrl->theScore, 0); }
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "games/round_control.h"

namespace vellora {

// The null renderer with `seed` for the player's random source.
inline TestApp::Options NoPixels(uint64_t seed = TestApp::Options{}.seed) {
  TestApp::Options o = TestApp::Options::WithoutPixels();
  o.seed = seed;
  return o;
}

// Loads `scene`, runs `frames` and finds the scene's `Control`; a scene
// that does not load or has none fails the test (and gives nullptr).
template <class Control>
Control* OpenGame(TestApp& app, const std::string& scene, int frames = 2) {
  EXPECT_TRUE(app.Load(scene)) << scene;
  app.Frames(frames);
  Control* c = app.engine().FindComponent<Control>();
  EXPECT_NE(c, nullptr) << scene << " has no controller";
  return c;
}

// A fixture per game: `app` with `scene` open and `ctrl` its controller.
// A derived SetUp that adds steps calls GameTest::SetUp() first.
template <class Control>
class GameTest : public ::testing::Test {
 protected:
  explicit GameTest(std::string scene, TestApp::Options o = TestApp::Options::WithoutPixels(), int frames = 2)
      : app(o), scene_(std::move(scene)), frames_(frames) {}
  void SetUp() override { Open(); }
  void Open() {
    ctrl = OpenGame<Control>(app, scene_, frames_);
    ASSERT_NE(ctrl, nullptr);
  }

  TestApp app;
  Control* ctrl = nullptr;

 private:
  std::string scene_;
  int frames_;
};

// An arcade game sets its round up over its first frames: runs frames (at
// most `frames`) until the start card is up.
inline void WaitForTheCard(TestApp& app, const RoundControl& c, int frames = 20) {
  for (int i = 0; i < frames && c.currentState != RoundState::Ready; ++i) app.Frames(1);
}

// A bot's round: every frame while `going()` holds, for at most `seconds`,
// `move(frame)` says where to tap (nullopt: no tap, one frame runs). A tap
// runs its own frame.
inline void PlayBot(TestApp& app, double seconds, const std::function<bool()>& going,
                    const std::function<std::optional<ve::Vec2>(int frame)>& move) {
  const int frames = static_cast<int>(seconds * 120);
  for (int f = 0; f < frames && going(); ++f) {
    if (const std::optional<ve::Vec2> at = move(f)) app.TapAt(*at);
    else app.Frames(1);
  }
}

}  // namespace vellora
