// Up and Down through the headless runner: the waiting screen and the first
// tap, turning, the coin's two ends and the score label, the release
// schedule and its pool, monsters crossing and leaving, the hit, the end
// panel and replay.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/tween/tweens.h"
#include "games/arcade/up_and_down/up_and_down.h"
#include "games/game_test.h"

namespace {
using vellora::TestApp;
using vellora::UDControl;
using vellora::UDEnm;
using vellora::UDSpawn;
using vellora::UDState;

class UpAndDown : public vellora::GameTest<UDControl> {
 protected:
  explicit UpAndDown(TestApp::Options o = TestApp::Options::WithoutPixels()) : GameTest("GM3", o, 1) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    spawn = ctrl->_Spawnner;
    ASSERT_NE(spawn, nullptr);
  }
  float CharY() { return ctrl->_Character->transform().position().y; }
  float CoinY() { return ctrl->_TheCoin->transform().position().y; }
  int ShownMonsters() {
    int n = 0;
    for (UDEnm* m : spawn->mtPool) n += m->gameObject().activeSelf() ? 1 : 0;
    return n;
  }
  void Start() {
    app.TapAt({360, 1100});
    ASSERT_EQ(ctrl->currentState, UDState::Playing);
  }
  // Sends monster `lane` at the character from just beside it (the character
  // leaves a lane in a tenth of a second).
  void AimMonsterAtCharacter(int lane) {
    UDEnm& m = *spawn->mtPool[lane];
    const float lane_y = m.transform().position().y;
    ctrl->_Character->transform().SetPosition({0, lane_y, 0});
    ctrl->goingUp = true;
    m.transform().SetPosition({0.45f, lane_y, 0});
    m.gameObject().SetActive(true);
    m.SetUpMove(true, 6);
  }

  UDSpawn* spawn = nullptr;
};

TEST_F(UpAndDown, WaitsForTheFirstTapWhichOnlyStarts) {
  EXPECT_EQ(ctrl->currentState, UDState::Ready);
  EXPECT_TRUE(app.Shown("_Instruct"));
  EXPECT_TRUE(app.Shown("_Playlayout"));
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("_ScoreTxt"));
  EXPECT_FLOAT_EQ(CoinY(), 3.5f);
  EXPECT_FLOAT_EQ(CharY(), -2);
  EXPECT_FLOAT_EQ(ctrl->_Character->transform().localScale.x, 0.5f);
  EXPECT_EQ(ctrl->mbPhoto.size(), 7u);
  // Seven pooled monsters, one per lane, all hidden, parented to the container.
  ASSERT_EQ(spawn->mtPool.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    ve::GameObject& m = spawn->mtPool[i]->gameObject();
    EXPECT_EQ(m.name(), "Monster");
    EXPECT_EQ(m.parent(), spawn->_Container);
    EXPECT_FALSE(m.activeSelf());
    EXPECT_NEAR(m.transform().position().y, 0.8f * i - 3.2f, 1e-5);
  }
  // Nothing moves while waiting.
  app.Advance(2.0);
  EXPECT_FLOAT_EQ(CharY(), -2);
  EXPECT_EQ(ShownMonsters(), 0);

  Start();
  EXPECT_FALSE(app.Shown("_Instruct"));
  EXPECT_TRUE(ctrl->goingUp);  // the first tap did not turn it
  EXPECT_TRUE(spawn->wePlaying);
  app.Advance(0.35);
  EXPECT_FLOAT_EQ(ctrl->_Character->transform().localScale.x, 0.25f);
  EXPECT_GT(CharY(), -2 + 6 * 0.3f);  // 6 units a second, upward
  EXPECT_LT(CharY(), -2 + 6 * 0.4f);
}

TEST_F(UpAndDown, TapsAndSpaceTurnTheCharacterWhichStaysOnScreen) {
  Start();
  const float start = CharY();
  app.Frames(12);
  const float y0 = CharY();
  EXPECT_NEAR(y0 - start, 6 * 12 * app.frameSeconds(), 1e-4);
  app.TapAt({100, 200});
  EXPECT_FALSE(ctrl->goingUp);
  app.Frames(10);
  EXPECT_LT(CharY(), y0);
  app.PressKey(ve::key::Space);
  EXPECT_TRUE(ctrl->goingUp);
  // Left alone it stops at the top of the screen instead of leaving it.
  spawn->CallStop();
  ctrl->lingerSec = 1e9f;  // no sweeper: only the limits are watched here
  app.Advance(3.0);
  EXPECT_FLOAT_EQ(CharY(), ctrl->topLimit);
  app.TapAt({100, 200});
  app.Advance(3.0);
  EXPECT_FLOAT_EQ(CharY(), ctrl->bottomLimit);
}

TEST_F(UpAndDown, CoinAlternatesEndsAndShowsTheScore) {
  Start();
  spawn->CallStop();  // no monsters in the way
  // Up to the top coin.
  app.Advance(1.2);
  EXPECT_EQ(ctrl->theScore, 1);
  EXPECT_TRUE(app.Shown("_ScoreTxt"));
  EXPECT_EQ(app.Text("_ScoreTxt"), "score: 1");
  EXPECT_FLOAT_EQ(CoinY(), -3.5f);
  // Sitting at the top does not score again.
  app.Advance(1.0);
  EXPECT_EQ(ctrl->theScore, 1);
  app.TapAt({360, 640});
  app.Advance(1.8);
  EXPECT_EQ(ctrl->theScore, 2);
  EXPECT_EQ(app.Text("_ScoreTxt"), "score: 2");
  EXPECT_FLOAT_EQ(CoinY(), 3.5f);
  // A coin anywhere but exactly at the top goes to the top.
  for (float y : {3.4999f, -3.5f, 0.0f}) {
    ctrl->_TheCoin->transform().SetPosition({0, y, 0});
    ctrl->aCoinCollected();
    EXPECT_FLOAT_EQ(CoinY(), 3.5f) << y;
  }
  ctrl->aCoinCollected();
  EXPECT_FLOAT_EQ(CoinY(), -3.5f);
  EXPECT_TRUE(ctrl->_TheCoin->activeSelf());
}

TEST_F(UpAndDown, ReleasesSpeedUpEveryFiveAttemptsToTheirLimits) {
  // Attempts called directly: the schedule, not the clock.
  struct Row {
    int attempts;
    float step, speed;
  };
  const Row rows[] = {{4, 1.0f, 3.2f}, {5, 0.9f, 3.3f}, {24, 0.6f, 3.6f}, {25, 0.5f, 3.7f},
                      {30, 0.5f, 3.8f}, {140, 0.5f, 6.0f}, {200, 0.5f, 6.0f}};
  int done = 0;
  for (const Row& r : rows) {
    for (; done < r.attempts; ++done) {
      spawn->ReleaseOne();
      // Free them again so each attempt can release.
      if (done % 7 == 6)
        for (UDEnm* m : spawn->mtPool) m->gameObject().SetActive(false);
    }
    EXPECT_EQ(spawn->spCount, r.attempts);
    EXPECT_FLOAT_EQ(spawn->timeStep, r.step) << r.attempts;
    EXPECT_FLOAT_EQ(spawn->mtSpeed, r.speed) << r.attempts;
  }
}

TEST_F(UpAndDown, FullLanesReleaseNothingButStillCount) {
  for (int i = 0; i < 7; ++i) spawn->ReleaseOne();
  EXPECT_EQ(ShownMonsters(), 7);
  for (int i = 0; i < 7; ++i) {
    UDEnm& m = *spawn->mtPool[i];
    const ve::Vec3 p = m.transform().position();
    const ve::Vec3 s = m.transform().localScale;
    EXPECT_NEAR(p.y, 0.8f * i - 3.2f, 1e-5);  // lanes for good
    EXPECT_FLOAT_EQ(std::fabs(p.x), 3.8f);
    // Starting right it faces and moves left (mirrored), and the other way.
    EXPECT_EQ(m.toLeft, p.x > 0);
    EXPECT_EQ(s.x < 0, m.toLeft);
    EXPECT_FLOAT_EQ(std::fabs(s.x), s.y);
    EXPECT_GE(s.y, 0.7f);
    EXPECT_LE(s.y, 1.3f);
    EXPECT_TRUE(m.movingE);
    EXPECT_GE(m.mSpeed, 3.0f);
    EXPECT_LE(m.mSpeed, 3.4f);
  }
  std::vector<ve::Vec3> at;
  for (UDEnm* m : spawn->mtPool) at.push_back(m->transform().position());
  spawn->ReleaseOne();
  EXPECT_EQ(spawn->spCount, 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(spawn->mtPool[i]->transform().position().x, at[i].x) << i;
}

TEST_F(UpAndDown, MonstersCrossLeaveAndAreReusedWithoutNewObjects) {
  Start();
  const size_t objects = app.engine().ObjectCount();
  // Park the character at the top, above every lane, with no sweeper.
  ctrl->lingerSec = 1e9f;
  app.Advance(2.0);
  ASSERT_FLOAT_EQ(CharY(), ctrl->topLimit);
  int most = 0, left_field = 0;
  for (int f = 0; f < 120 * 20; ++f) {
    std::vector<bool> before;
    for (UDEnm* m : spawn->mtPool) before.push_back(m->gameObject().activeSelf());
    app.Frames(1);
    for (size_t i = 0; i < before.size(); ++i) {
      ve::GameObject& m = spawn->mtPool[i]->gameObject();
      if (before[i] && !m.activeSelf()) {
        ++left_field;
        // Hidden only once past the far side.
        EXPECT_GT(std::fabs(m.transform().position().x), 3.8f);
      }
    }
    most = std::max(most, ShownMonsters());
  }
  EXPECT_EQ(ctrl->currentState, UDState::Playing);
  EXPECT_GT(left_field, 20);
  EXPECT_GE(most, 3);
  EXPECT_GT(spawn->spCount, 20);
  EXPECT_EQ(app.engine().ObjectCount(), objects);
}

TEST_F(UpAndDown, AHitFreezesEverythingThenShowsThePanelAndReplayResets) {
  Start();
  app.Advance(0.4);
  // Two coins first: the top one, then the bottom one.
  spawn->CallStop();
  spawn->CallStart();
  ctrl->aCoinCollected();
  ctrl->aCoinCollected();
  ASSERT_EQ(ctrl->theScore, 2);
  AimMonsterAtCharacter(3);
  for (int i = 0; i < 60 && ctrl->currentState == UDState::Playing; ++i) app.Frames(1);
  ASSERT_EQ(ctrl->currentState, UDState::Over);
  EXPECT_FALSE(spawn->wePlaying);
  for (UDEnm* m : spawn->mtPool) EXPECT_FALSE(m->movingE);
  // Everything stands still, and a second contact changes nothing.
  const float y = CharY();
  const int shown = ShownMonsters();
  ctrl->imHit();
  app.PointerDown({360, 640});
  app.PointerUp({360, 640});
  app.Advance(0.7);
  EXPECT_FLOAT_EQ(CharY(), y);
  EXPECT_FALSE(app.Shown("_Over"));
  app.Advance(0.15);
  EXPECT_TRUE(app.Shown("_Over"));
  EXPECT_FALSE(app.Shown("_Playlayout"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 2");
  EXPECT_EQ(vellora::MyUtils::GetSaveInt("Leaderboard3", 0), 2);
  // Releases that were due never come after the hit.
  app.Advance(3.0);
  EXPECT_EQ(ShownMonsters(), shown);
  EXPECT_EQ(spawn->spCount, 0);

  ASSERT_TRUE(app.Tap("Play again"));
  EXPECT_EQ(ctrl->currentState, UDState::Ready);
  EXPECT_FALSE(app.Shown("_Over"));
  EXPECT_TRUE(app.Shown("_Instruct"));
  EXPECT_FALSE(app.Shown("_ScoreTxt"));
  EXPECT_EQ(ctrl->theScore, 0);
  EXPECT_EQ(ShownMonsters(), 0);
  EXPECT_EQ(spawn->mtPool.size(), 7u);
  EXPECT_EQ(spawn->spCount, 0);
  EXPECT_FLOAT_EQ(spawn->timeStep, 1.0f);
  EXPECT_FLOAT_EQ(spawn->mtSpeed, 3.2f);
  EXPECT_FLOAT_EQ(CharY(), -2);
  EXPECT_FLOAT_EQ(CoinY(), 3.5f);
  app.Advance(2.0);
  EXPECT_EQ(ShownMonsters(), 0);
  // The new game plays as the first did.
  Start();
  EXPECT_TRUE(ctrl->goingUp);
  app.Advance(1.05);
  EXPECT_EQ(spawn->spCount, 1);
}

TEST_F(UpAndDown, TheEndScreenForNoCoin) {
  Start();
  AimMonsterAtCharacter(0);
  app.Advance(1.0);
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
}

// Pictures: before, during and after a game.
class UpAndDownLook : public UpAndDown {
 protected:
  UpAndDownLook() : UpAndDown(TestApp::Options{}) {}
};

TEST_F(UpAndDownLook, Screens) {
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("updown_ready.png"));
  ctrl->lingerSec = 1e9f;  // the picture is of the lanes, not of the sweeper
  Start();
  app.TapAt({360, 640});
  app.Advance(0.2);
  app.TapAt({360, 640});
  app.Advance(4.5);
  EXPECT_TRUE(app.Screenshot("updown_play.png"));
  AimMonsterAtCharacter(4);
  app.Advance(1.2);
  EXPECT_TRUE(app.Screenshot("updown_over.png"));
}

// The ends of the screen are no hiding place: waiting beyond the lanes sends
// a sweeper along the character's height; going back among the lanes resets
// the wait.
TEST_F(UpAndDown, WaitingAtAnEndSendsASweeper) {
  ASSERT_NE(ctrl->_Sweeper, nullptr);
  for (bool top : {true, false}) {
    ctrl->clickReplay();
    app.Frames(2);
    EXPECT_FALSE(ctrl->_Sweeper->gameObject().activeSelf());  // each game starts clear
    Start();
    spawn->CallStop();  // only the sweeper moves
    if (!top) app.TapAt({100, 200});
    const float end = top ? ctrl->topLimit : ctrl->bottomLimit;
    for (int i = 0; i < 400 && CharY() != end; ++i) app.Frames(1);
    ASSERT_FLOAT_EQ(CharY(), end);
    EXPECT_FALSE(ctrl->_Sweeper->gameObject().activeSelf());
    EXPECT_GT(ctrl->lingered(), 0);  // counted since it left the last lane behind
    app.Advance(ctrl->lingerSec - ctrl->lingered() - 0.1);
    EXPECT_FALSE(ctrl->_Sweeper->gameObject().activeSelf()) << top;
    app.Advance(0.2);
    ASSERT_TRUE(ctrl->_Sweeper->gameObject().activeSelf()) << top;
    EXPECT_FLOAT_EQ(ctrl->_Sweeper->transform().position().y, end);
    app.Advance(1.5);
    EXPECT_EQ(ctrl->currentState, UDState::Over) << top;
    app.Advance(1.0);
  }
  // Back among the lanes before the wait is over: no sweeper.
  ctrl->clickReplay();
  app.Frames(2);
  Start();
  spawn->CallStop();
  for (int i = 0; i < 400 && CharY() != ctrl->topLimit; ++i) app.Frames(1);
  app.Advance(ctrl->lingerSec - ctrl->lingered() - 0.6);  // the way back counts too
  app.TapAt({100, 200});
  app.Advance(0.4);  // down into the lanes
  EXPECT_LT(CharY(), ctrl->laneTop);
  app.TapAt({100, 200});
  app.Advance(0.4);
  EXPECT_FALSE(ctrl->_Sweeper->gameObject().activeSelf());
  EXPECT_LT(ctrl->lingered(), ctrl->lingerSec);
}

}  // namespace
