// The desktop's house adverts and leaderboard screen, drawn by the game and
// closed by a tap on their button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/headless/screen_compare.h"
#include "app/headless/test_app.h"
#include "app/service_overlays.h"
#include "content/games.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/desktop_services.h"
#include "engine/platform/recording_services.h"
#include "engine/platform/services.h"
#include "engine/platform/clock.h"
#include "engine/ui/ui.h"

namespace {

std::string Shot(const char* name) {
  auto d = std::filesystem::path(VELLORA_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(d);
  return (d / name).string();
}

// The shot compared with its reviewed picture, as the runner's screenshots are.
void ExpectLooksRight(vellora::App& app, const char* name) {
  ASSERT_TRUE(app.Screenshot(Shot(name)));
  const auto v = vellora::CompareWithReference(Shot(name), std::string(VELLORA_REFERENCE_DIR) + "/" + name,
                                               (std::filesystem::path(VELLORA_BUILD_DIR) / "screenshots" / "diff" / name).string());
  EXPECT_TRUE(v.ok) << v.message;
}

struct DesktopApp : ::testing::Test {
  std::filesystem::path dir;
  ve::FakeClock clock;
  std::unique_ptr<vellora::App> app;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("vellora-overlay-" + std::to_string(::getpid()));
    vellora::AppConfig cfg;
    cfg.settings.data_dir = (dir / "data").string();
    cfg.settings.pictures_dir = (dir / "pics").string();
    cfg.video = ve::VideoMode::Software;
    cfg.audio_device = false;
    cfg.clock = &clock;
    app = std::make_unique<vellora::App>(cfg);
    app->engine().log().SetQuiet(true);
    app->engine().RegisterScene("Empty", 60, [](ve::Engine&) {});
    ASSERT_TRUE(app->Start("Empty"));
  }
  void TearDown() override {
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void Run(double sec) {
    for (int i = 0; i < static_cast<int>(sec * 120 + 0.5); ++i) app->Frame(1.0 / 120);
  }
  // Taps where the overlay last drew its close button: the bottom centre
  // card button for adverts and boards, probed over a column of points.
  void TapColumn(float x, float y0, float y1) {
    for (float y = y0; y <= y1; y += 20) {
      app->input().InjectPointerDown({x, y});
      Run(1.0 / 120);
      app->input().InjectPointerUp({x, y});
      Run(1.0 / 120);
    }
  }
};

TEST_F(DesktopApp, InterstitialClosesOnlyAfterTwoSeconds) {
  auto* ads = app->engine().Get<ve::DesktopAdverts>();
  ASSERT_NE(ads, nullptr);
  Run(1.5);  // first advert loads
  ASSERT_TRUE(ads->InterstitialReady());
  ASSERT_TRUE(ads->ShowInterstitial());
  EXPECT_FALSE(app->ui().OverlayCaptures()) << "not before the player can have seen it";
  Run(0.5);
  EXPECT_TRUE(app->ui().OverlayCaptures());
  ExpectLooksRight(*app, "interstitial.png");
  TapColumn(360, 900, 1100);
  EXPECT_TRUE(ads->IsShowing()) << "the close button waits 2 s";
  Run(2.0);
  TapColumn(360, 900, 1100);
  EXPECT_FALSE(ads->IsShowing());
  EXPECT_FALSE(app->ui().OverlayCaptures());
}

TEST_F(DesktopApp, RewardedVideoPaysOnlyWhenWatchedToTheEnd) {
  auto* ads = app->engine().Get<ve::DesktopAdverts>();
  int rewards = 0;
  ads->SetRewardedCompleted([&](const std::string&, const std::string&) { ++rewards; });
  Run(1.5);
  ASSERT_TRUE(ads->ShowRewarded());
  Run(1.0);
  // Skip sits in the video's top-right corner.
  for (float x = 560; x <= 660; x += 25) TapColumn(x, 220, 300);
  EXPECT_FALSE(ads->IsShowing());
  EXPECT_EQ(rewards, 0);
  Run(4.0);
  ASSERT_TRUE(ads->ShowRewarded());
  Run(1.0);
  ExpectLooksRight(*app, "rewarded.png");
  Run(4.5);
  EXPECT_EQ(rewards, 1);
}

// The advert names one game for as long as it is up, and never the game
// being played.
TEST_F(DesktopApp, HouseAdvertKeepsItsGameAndNeverShowsTheOneBeingPlayed) {
  auto* ads = app->engine().Get<ve::DesktopAdverts>();
  auto* overlays = app->serviceOverlays();
  ASSERT_TRUE(overlays);
  int index = 70;
  for (int id : {11, 10, 8}) {
    const content::GameRow* game = content::FindGame(id);
    ASSERT_TRUE(game);
    const std::string scene(game->scene), played(game->name);
    app->engine().RegisterScene(scene, index++, [](ve::Engine& e) { e.CreateObject("Stand-in"); });
    ASSERT_TRUE(app->engine().LoadSceneNow(scene));
    for (int k = 0; k < 3; ++k) {
      bool shown = false;
      for (int i = 0; i < 20 && !(shown = ads->ShowRewarded()); ++i) Run(0.5);  // the next video loads
      ASSERT_TRUE(shown) << scene << " " << k;
      Run(0.1);
      const std::string title = overlays->advertTitle();
      ASSERT_FALSE(title.empty());
      const auto games = content::Games();
      EXPECT_TRUE(std::any_of(games.begin(), games.end(), [&](const content::GameRow& g) { return g.name == title; }))
          << title;
      for (int i = 0; i < 12 && !ads->RewardEarned(); ++i) {
        Run(0.5);
        EXPECT_EQ(overlays->advertTitle(), title) << scene;
      }
      ASSERT_TRUE(ads->Close());
      EXPECT_NE(title, played) << scene;
      Run(1.0);
    }
  }
}

TEST_F(DesktopApp, LeaderboardScreenShowsAndCloses) {
  auto* boards = app->engine().Get<ve::DesktopLeaderboards>();
  ASSERT_NE(boards, nullptr);
  boards->Init();
  boards->ReportScore("Leaderboard5", 42);
  boards->ShowAll();
  Run(0.1);
  EXPECT_TRUE(app->ui().OverlayCaptures());
  ExpectLooksRight(*app, "leaderboards.png");
  TapColumn(360, 1000, 1200);
  EXPECT_FALSE(app->ui().OverlayCaptures());
}

// The list has a row for every game of the table with a board, however many
// the table grows to: three more than the shipped ones, added after the
// screen was made, are listed with their bests, and Close still closes it.
TEST_F(DesktopApp, LeaderboardListGrowsWithTheGamesTable) {
  auto* boards = app->engine().Get<ve::DesktopLeaderboards>();
  ASSERT_NE(boards, nullptr);
  boards->Init();
  size_t shipped = 0;
  for (const content::GameRow& g : content::Games()) shipped += !g.leaderboard.empty();
  struct Added {
    content::GameRow row;
    int best;
  };
  const Added added[] = {
      {{20, "GM20", "Extra One", content::HubGroup::Arcade, 5, {1, 2, 3}, false, "LeaderboardX1", "", "", 0}, 31},
      {{21, "GM21", "Extra Two", content::HubGroup::Arcade, 6, {1, 2, 3}, false, "LeaderboardX2", "", "", 0}, 0},
      {{22, "GM22", "Extra Three", content::HubGroup::Arcade, 7, {1, 2, 3}, false, "LeaderboardX3", "", "", 0}, 7},
  };
  struct DropRows {
    ~DropRows() { content::DropAddedGameRows(); }
  } drop;
  for (const Added& a : added) {
    ASSERT_TRUE(content::AddGameRow(a.row));
    if (a.best) boards->ReportScore(std::string(a.row.leaderboard), a.best);
  }
  boards->ShowAll();
  Run(0.1);
  app->video().DrawFrame();
  const std::vector<std::string>& lines = app->serviceOverlays()->boardLines();
  ASSERT_EQ(lines.size(), shipped + std::size(added));
  EXPECT_EQ(lines[shipped], "Extra One  31");
  EXPECT_EQ(lines[shipped + 1], "Extra Two  -");
  EXPECT_EQ(lines[shipped + 2], "Extra Three  7");
  TapColumn(360, 1000, 1200);
  EXPECT_FALSE(app->ui().OverlayCaptures());
}

}  // namespace

// An interstitial that comes up late, while the player is already reaching
// for "Play again", must not eat that tap.
namespace {

struct LateAdvert : ::testing::Test {
  vellora::TestApp app{[] {
    vellora::TestApp::Options o;
    o.software_video = false;
    return o;
  }()};
  ve::DesktopAdverts ads{ve::DesktopAdverts::Timing{0, 0, 2, 5}};
  std::unique_ptr<vellora::ServiceOverlays> overlays;

  void SetUp() override {
    app.engine().Get<ve::Services>()->adverts = &ads;
    app.engine().Set<ve::DesktopAdverts>(&ads);
    overlays = std::make_unique<vellora::ServiceOverlays>(app.engine(), &ads, nullptr);
    ASSERT_TRUE(app.Load("GM2"));
    app.Advance(0.3);
    app.TapAt({360, 1000});
    app.Advance(4);  // one jump, then a fall out of view: the end panel
    ASSERT_TRUE(app.Shown("_Over"));
    app.Advance(1);  // the panel's own advert request found none ready
  }
  void TearDown() override {
    app.engine().Get<ve::Services>()->adverts = &app.adverts();
    app.engine().Set<ve::DesktopAdverts>(nullptr);
    overlays.reset();
  }
  ve::Vec2 Replay() { return *app.ScreenCenter("BtnReplay"); }
  // A retry puts the play field back (without the start hint).
  bool Replayed() { return app.Shown("_PlayLayout") && !app.Shown("_Over"); }
};

TEST_F(LateAdvert, APressUnderWayGoesToTheScreenBelow) {
  app.PointerDown(Replay());
  ASSERT_TRUE(ads.ShowInterstitial());
  app.Frames(3);
  app.PointerUp(Replay());
  app.Advance(0.2);
  EXPECT_TRUE(Replayed());
  EXPECT_TRUE(ads.IsShowing());  // still there for the next tap
}

TEST_F(LateAdvert, ATapTooSoonAfterItAppearsGoesBelowALaterOneToTheAdvert) {
  ASSERT_TRUE(ads.ShowInterstitial());
  app.Advance(1.0);
  app.TapAt(Replay());
  app.Advance(0.2);
  EXPECT_FALSE(Replayed()) << "seen for a second: the tap was for the advert";
  EXPECT_FALSE(ads.Close());
  app.Advance(1.5);
  EXPECT_TRUE(ads.Close());
  app.Advance(0.5);
  EXPECT_FALSE(Replayed());
  ASSERT_TRUE(ads.ShowInterstitial());
  app.Advance(0.1);
  app.TapAt(Replay());
  app.Advance(0.2);
  EXPECT_TRUE(Replayed());
}

}  // namespace
