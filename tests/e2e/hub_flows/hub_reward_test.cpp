// Reward photos end to end: a completed mission's photo comes from a content
// server on loopback, is saved into the pictures folder and shared; a failing
// server shows the alert, and "Try again" works once it heals.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/platform/desktop_services.h"
#include "engine/platform/recording_services.h"
#include "engine/platform/services.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "hub/policy_view.h"
#include "hub_fixture.h"
#include "../../engine/platform/picture_fixtures.h"

namespace {

using namespace hubtest;
using vellora::DailyDisplay;
using vellora::LocalContentServer;
namespace fs = std::filesystem;

// Frames until the condition holds; the transfer itself runs on loopback in
// real time, so each frame gives it a moment.
bool FramesUntil(TestApp& app, const std::function<bool()>& done, int max_frames = 2500) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    app.Frames(1);
    usleep(2000);
  }
  return done();
}

class RewardPhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "content-server did not start (build the content-server target)";
    if (!fs::exists(std::string(VELLORA_BUILD_DIR) + "/served/vellora/rewards/rw0.jpg"))
      GTEST_SKIP() << "reward photos are not in this build's served/";
    TestApp::Options o;
    o.content_url = server_.url();
    app_ = std::make_unique<TestApp>(o);
    SeedPlayer(*app_, true);
    OpenHub(*app_);
    CloseDaily(*app_);
  }
  // Completes mission `order` and opens the dialog on a fresh hub visit.
  void CompleteAndOpen(int order) {
    ASSERT_TRUE(Missions(app())->AMissionCompleted(Missions(app())->myMissionGameID[order]));
    OpenHub(app());
    ASSERT_TRUE(app().Tap("BtnDaily"));
  }
  bool PhotoShown() { return Daily(app())->PhotoReady() && app().Shown("RewardPhoto"); }
  TestApp& app() { return *app_; }

  LocalContentServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(RewardPhoto, DownloadedSavedAndShared) {
  CompleteAndOpen(2);
  DailyDisplay* dd = Daily(app());
  // The list: mission 2 done, the others still to play; the hub's indicator 2 lit.
  EXPECT_TRUE(app().Shown("IconCompleted2"));
  EXPECT_FALSE(app().Shown("IconPlay2"));
  EXPECT_TRUE(app().Shown("IconPlay0") && app().Shown("IconPlay1"));
  EXPECT_FALSE(app().Shown("IconCompleted0"));
  EXPECT_EQ(dd->_CPLIndicators[2]->color, dd->_CPLColor);
  EXPECT_NE(dd->_CPLIndicators[0]->color, dd->_CPLColor);
  const std::string name = vellora::MyCommon::_ListGameNames()[Missions(app())->myMissionGameID[0]];
  EXPECT_EQ(app().Text("_txtMissions0"), "Get 2 stas in the game " + name);

  ASSERT_TRUE(app().Tap("Mission2"));
  EXPECT_TRUE(app().Shown("RewardView"));
  EXPECT_FALSE(app().Shown("DailyList"));
  EXPECT_EQ(dd->currentFileName, "202612232.jpg");
  EXPECT_EQ(dd->currentLoading, Missions(app())->myRewards[2]);
  // While it downloads: a spinner, and save and share do nothing.
  EXPECT_TRUE(app().Shown("PhotoLoading"));
  EXPECT_FALSE(dd->_BtnSave->IsInteractable());
  dd->ClickSavePhoto();
  dd->ClickSharePhoto();
  EXPECT_EQ(app().alerts().Count(), 0u);
  EXPECT_EQ(dd->saves() + dd->shares(), 0);

  ASSERT_TRUE(FramesUntil(app(), [&] { return PhotoShown(); }));
  EXPECT_FALSE(app().Shown("PhotoLoading"));
  EXPECT_EQ(app().alerts().Count(), 0u);
  EXPECT_GT(dd->currentTexture->width(), 0);

  ASSERT_TRUE(app().Tap("Save"));
  ASSERT_TRUE(app().alerts().Current());
  EXPECT_EQ(app().alerts().Current()->title, "Completed");
  const fs::path saved = fs::path(app().picturesDir()) / "202612232.jpg";
  // ... and where: the desktop has no phone gallery, so the player is told the file.
  const char* home = std::getenv("HOME");
  EXPECT_EQ(app().alerts().Current()->message,
            "Saved to your gallery\nIt is in\n" + ve::PathLines(saved.string(), home ? home : ""));
  app().alerts().Press(0);
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_GT(fs::file_size(saved), 1000u);

  ASSERT_TRUE(app().Tap("Share"));
  EXPECT_EQ(dd->shares(), 1);
  EXPECT_EQ(app().app().services().clipboard->GetText(), "From Vellora with love");
  const fs::path shared = fs::path(app().app().gameSettings().data_dir) / "Shared" / "202612232.jpg";
  EXPECT_TRUE(fs::exists(shared)) << "shared under the day stamp and the mission order";
  // The player learns where the picture and the text went.
  ASSERT_TRUE(app().alerts().Current());
  EXPECT_EQ(app().alerts().Current()->title, "Ready to share");
  std::string flat = app().alerts().Current()->message;
  std::erase(flat, '\n');  // the path comes in lines cut at its slashes
  EXPECT_NE(flat.find(shared.string()), std::string::npos) << app().alerts().Current()->message;
  EXPECT_NE(app().alerts().Current()->message.find("clipboard"), std::string::npos);
  app().alerts().Press(0);

  // A save that cannot be written shows nothing: no "Completed", which is
  // how the player tells it from a save that worked. Nothing is counted.
  fs::remove_all(app().picturesDir());
  { std::ofstream(app().picturesDir()) << "not a folder"; }
  const int saves = dd->saves();
  ASSERT_TRUE(app().Tap("Save"));
  app().Frames(2);
  EXPECT_FALSE(app().alerts().IsShowing());
  EXPECT_EQ(dd->saves(), saves);
  fs::remove(app().picturesDir());
  // So does a share that cannot be made.
  const fs::path share_dir = fs::path(app().app().gameSettings().data_dir) / "Shared";
  fs::remove_all(share_dir);
  { std::ofstream(share_dir) << "not a folder"; }
  const int shares = dd->shares();
  ASSERT_TRUE(app().Tap("Share"));
  app().Frames(2);
  EXPECT_FALSE(app().alerts().IsShowing());
  EXPECT_EQ(dd->shares(), shares);
  fs::remove(share_dir);

  // The same mission again: the same photo, and the cycle did not move.
  const std::string link = dd->currentLoading;
  ASSERT_TRUE(app().Tap("BtnCloseReward"));
  EXPECT_FALSE(app().Shown("DailyDialog"));
  EXPECT_TRUE(app().Shown("_CTNMain"));
  ASSERT_TRUE(app().Tap("BtnDaily"));
  ASSERT_TRUE(app().Tap("Mission2"));
  EXPECT_FALSE(dd->PhotoReady());  // fetched again, never taken from a stale picture
  EXPECT_EQ(dd->currentLoading, link);
  EXPECT_EQ(app().store().GetInt("TheLastRewardOrder", -9), 0);
  ASSERT_TRUE(FramesUntil(app(), [&] { return PhotoShown(); }));
}

TEST_F(RewardPhoto, FailureAlertThenTryAgainAfterTheServerHeals) {
  ASSERT_TRUE(server_.Control("fail=/vellora/rewards&status=500"));
  CompleteAndOpen(0);
  ASSERT_TRUE(app().Tap("Mission0"));
  ASSERT_TRUE(FramesUntil(app(), [&] { return app().alerts().IsShowing(); }));
  const ve::Alerts::Alert* a = app().alerts().Current();
  EXPECT_EQ(a->title, "Cannot load the photo");
  EXPECT_EQ(a->message, "Please check your internet connection and try again!");
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Try again", "Cancel"}));
  DailyDisplay* dd = Daily(app());
  EXPECT_FALSE(dd->PhotoReady());
  EXPECT_FALSE(dd->_BtnShare->IsInteractable());

  // Still failing: the alert comes back, as often as the player asks.
  ASSERT_TRUE(app().alerts().Press(0));
  ASSERT_TRUE(FramesUntil(app(), [&] { return app().alerts().IsShowing(); }));
  EXPECT_FALSE(dd->PhotoReady());

  ASSERT_TRUE(server_.Control("clear=1"));
  ASSERT_TRUE(app().alerts().Press(0));
  ASSERT_TRUE(FramesUntil(app(), [&] { return PhotoShown(); }));
  EXPECT_EQ(app().alerts().Count(), 0u);
  EXPECT_TRUE(dd->_BtnSave->IsInteractable());
}

TEST_F(RewardPhoto, APictureBombEndsInTheLoadAlert) {
  // Every reward photo a header promising 30000 x 30000 pixels.
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  for (const auto& f : fs::directory_iterator(served.root() + "/vellora/rewards"))
    ASSERT_TRUE(served.Put("vellora/rewards/" + f.path().filename().string(), fixtures::JpegDeclaring(30000, 30000)));
  LocalContentServer bombs(served.root());
  ASSERT_TRUE(bombs.ok());
  app_.reset();
  TestApp::Options o;
  o.content_url = bombs.url();
  app_ = std::make_unique<TestApp>(o);
  SeedPlayer(*app_, true);
  OpenHub(*app_);
  CloseDaily(*app_);
  const long before = fixtures::PeakRssKb();
  CompleteAndOpen(0);
  ASSERT_TRUE(app().Tap("Mission0"));
  ASSERT_TRUE(FramesUntil(app(), [&] { return app().alerts().IsShowing(); }));
  EXPECT_EQ(app().alerts().Current()->title, "Cannot load the photo");
  DailyDisplay* dd = Daily(app());
  EXPECT_FALSE(dd->PhotoReady());
  EXPECT_FALSE(dd->_BtnSave->IsInteractable());
  EXPECT_FALSE(app().Shown("PhotoLoading"));
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
  app_.reset();  // its connections close before the server goes
}

TEST_F(RewardPhoto, CancelClosesTheDialog) {
  ASSERT_TRUE(server_.Control("fail=/vellora/rewards&status=404"));
  CompleteAndOpen(1);
  ASSERT_TRUE(app().Tap("Mission1"));
  ASSERT_TRUE(FramesUntil(app(), [&] { return app().alerts().IsShowing(); }));
  ASSERT_TRUE(app().alerts().Press(1));
  app().Frames(1);
  EXPECT_FALSE(app().Shown("DailyDialog"));
  EXPECT_TRUE(app().Shown("_CTNMain"));
  ASSERT_TRUE(server_.Control("clear=1"));
}

TEST_F(RewardPhoto, AnOpenMissionPlaysItsGame) {
  const int game = Missions(app())->myMissionGameID[0];
  RegisterStandIn(app(), "GM" + std::to_string(game), game + 1);
  ASSERT_TRUE(app().Tap("BtnDaily"));
  ASSERT_TRUE(app().Tap("Mission0"));
  EXPECT_EQ(vellora::MyCommon::Get().playingGame, game);
  EXPECT_EQ(app().engine().activeSceneName(), "GM" + std::to_string(game));
  // A two-star result there completes the mission.
  EXPECT_TRUE(Missions(app())->AMissionCompleted(game));
  EXPECT_TRUE(Missions(app())->myCompletion[0]);
}

// The privacy policy is our page on the content server, read in the game;
// when it cannot be fetched the player is told why and where it is, and can
// try again.
TEST(PolicyPage, ReadInTheGameWithAFailureThatSaysWhere) {
  LocalContentServer server;
  ASSERT_TRUE(server.ok());
  if (!fs::exists(std::string(VELLORA_BUILD_DIR) + "/served/policy.html")) GTEST_SKIP() << "no policy page served";
  TestApp::Options o;
  o.content_url = server.url();
  TestApp app(o);
  ASSERT_TRUE(server.Control("fail=/policy.html&status=500"));
  OpenHub(app);
  ASSERT_TRUE(app.Tap("BtnViewPolicy"));
  ASSERT_TRUE(FramesUntil(app, [&] { return app.Shown("BtnRetryPolicy"); }));
  EXPECT_NE(app.Text("_PolicyText").find(app.app().gameSettings().policy_url), std::string::npos)
      << app.Text("_PolicyText");
  EXPECT_TRUE(app.links().opened.empty());  // the address holds the server's free port: no reference shot

  ASSERT_TRUE(server.Control("clear=1"));
  ASSERT_TRUE(app.Tap("BtnRetryPolicy"));
  auto* view = app.engine().FindComponent<vellora::PolicyView>();
  ASSERT_TRUE(FramesUntil(app, [&] { return view->loaded(); }));
  EXPECT_FALSE(app.Shown("BtnRetryPolicy"));
  const std::string text = app.Text("_PolicyText");
  EXPECT_EQ(text.rfind("Privacy policy", 0), 0u) << text;
  EXPECT_NE(text.find("What stays on your device"), std::string::npos);
  EXPECT_EQ(text.find('<'), std::string::npos);  // no markup shown
  EXPECT_EQ(text.find("<title>"), std::string::npos);
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_policy.png"));
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("_PolicyView"));
  EXPECT_TRUE(app.Shown("_GDPRDialog"));
}

TEST(PolicyPage, TextFromHtml) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<html><head><title>T</title></head><body><h1>Hi</h1><p>a &amp; b</p><p>c</p></body></html>",
       "Hi\n\na & b\n\nc"},
      {"<p>one\n   two</p>", "one two"},
      {"plain &lt;text&gt;", "plain <text>"},
      {"<p>cut <b", "cut"},  // an unclosed tag ends the text
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vellora::PolicyTextFromHtml(c.html), c.text) << c.html;
  EXPECT_EQ(vellora::PolicyTextFromHtml(std::string(100000, 'x')).size(), 64u * 1024);
}

}  // namespace
