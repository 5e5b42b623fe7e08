// Screenshots of the hub as a player sees it (build/screenshots/hub_*.png),
// from the software renderer; each shot also checks that it was written.
#include <gtest/gtest.h>
#include <unistd.h>

#include "hub_fixture.h"

namespace {

using namespace hubtest;

// The runner draws only for screenshots, and an alert pops in over its
// first 0.16 s on screen: draw once to start it, then shoot it settled.
void ShotWithAlert(TestApp& app, const std::string& name) {
  app.Draw();
  app.Frames(30);
  EXPECT_TRUE(app.Screenshot(name));
}

TEST(HubScreens, ConsentLockedAndQuiz) {
  TestApp app;
  OpenHub(app);
  EXPECT_TRUE(app.Screenshot("hub_consent.png"));
  ASSERT_TRUE(app.Tap("Accept"));
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_locked.png"));
  ASSERT_TRUE(app.Tap("BtnPlayQuiz"));
  app.Advance(0.5);
  EXPECT_TRUE(app.Screenshot("hub_quiz_reveal.png"));
  app.Advance(0.8);
  ASSERT_TRUE(app.Tap("Answer1"));  // the right answer of the first question
  EXPECT_TRUE(app.Screenshot("hub_quiz_right.png"));
  app.Advance(1.8);
  EXPECT_TRUE(app.Screenshot("hub_quiz_question2.png"));
  ASSERT_TRUE(app.Tap("Answer2"));  // wrong: marked a moment, then back to the hub with a note
  app.Frames(30);
  EXPECT_TRUE(app.Screenshot("hub_quiz_wrong.png"));
  app.Advance(1.0);
  EXPECT_TRUE(app.Screenshot("hub_quiz_wrong_closed.png"));
}

TEST(HubScreens, UnlockedHomeGroupsAndDaily) {
  TestApp app;
  SeedPlayer(app, true);
  for (int g = 0; g < 10; ++g) app.store().SetInt("BestStarOfTheGame" + std::to_string(g), g % 4);
  for (int g = 0; g < 10; g += 2) app.store().SetInt("GamesPlayed" + std::to_string(g), g * 3 + 1);
  app.store().SetInt("EyesNoseLipsProgress", 23);
  app.store().SetInt("OpenCount", 5);
  OpenHub(app);
  app.Frames(10);
  EXPECT_TRUE(app.Screenshot("hub_daily.png"));
  CloseDaily(app);
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_unlocked.png"));
  // Each face carries the name Name Check asks about with the same picture.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(app.Text("MemberName" + std::to_string(i)), vellora::MyCommon::_Members()[static_cast<size_t>(i)]) << i;
  const char* names[3] = {"hub_group_arcade.png", "hub_group_quiz.png", "hub_group_online.png"};
  for (int g = 0; g < 3; ++g) {
    ASSERT_TRUE(app.Tap("BtnGroup" + std::to_string(g)));
    app.Frames(2);
    EXPECT_TRUE(app.Screenshot(names[g]));
    ASSERT_TRUE(app.Tap("Back"));
  }
  const int missing = AMissingGame(app);
  if (missing < 0) return;
  ASSERT_TRUE(app.Tap("BtnGroup" + std::to_string(GroupOf(missing))));
  ASSERT_TRUE(app.Tap("Tile" + std::to_string(missing)));
  ShotWithAlert(app, "hub_coming_soon.png");
}

TEST(HubScreens, RewardPhoto) {
  vellora::LocalContentServer server;
  ASSERT_TRUE(server.ok());
  TestApp::Options o;
  o.content_url = server.url();
  TestApp app(o);
  SeedPlayer(app, true);
  OpenHub(app);
  ASSERT_TRUE(Missions(app)->AMissionCompleted(Missions(app)->myMissionGameID[1]));
  OpenHub(app);  // a later visit lights the indicator; the dialog stays shut
  ASSERT_TRUE(app.Tap("BtnDaily"));
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_daily_done.png"));
  ASSERT_TRUE(server.Control("delay_ms=3000"));  // long enough to see the spinner
  ASSERT_TRUE(app.Tap("Mission1"));
  app.Frames(20);
  EXPECT_TRUE(app.Screenshot("hub_reward_loading.png"));
  for (int i = 0; i < 2000 && !Daily(app)->PhotoReady(); ++i) {
    app.Frames(1);
    usleep(2000);
  }
  ASSERT_TRUE(server.Control("clear=1"));
  for (int i = 0; i < 2500 && !Daily(app)->PhotoReady(); ++i) {
    app.Frames(1);
    usleep(2000);
  }
  ASSERT_TRUE(Daily(app)->PhotoReady());
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_reward_photo.png"));
  ASSERT_TRUE(app.Tap("Save"));
  // The alert names the file inside this run's temporary folder, so the shot
  // is kept for a person to look at but has no reference picture.
  app.Draw();
  app.Frames(30);
  EXPECT_TRUE(app.Screenshot(std::string(VELLORA_BUILD_DIR) + "/screenshots/hub_reward_saved.png"));
}

}  // namespace
