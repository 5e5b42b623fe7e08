// The game's side of the shared boards, end to end through the runner: the
// end panel reports a new best, the outbox in the saved values sends it when
// the service answers, and the leaderboard screen shows the board, its three
// windows, and the local best when the service is away.
#include <gtest/gtest.h>

#include <thread>

#include "app/service_overlays.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/platform/desktop_services.h"
#include "engine/store/store.h"
#include "engine/ui/builder.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "lb_fixture.h"

namespace {

using vellora::LocalLeaderboardServer;
using vellora::TestApp;

class SharedBoards : public lbtest::OnStorage {
 protected:
  void SetUp() override {
    OnStorage::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server = std::make_unique<LocalLeaderboardServer>(true, Args({"--rate-address", "0"}));
    ASSERT_TRUE(server->running());
  }
  // A runner on a data folder of its own that reports to the service.
  std::unique_ptr<TestApp> Player(const std::string& folder) {
    TestApp::Options o = TestApp::Options::WithoutPixels();
    o.software_video = true;
    o.data_dir = folder;
    o.leaderboard_url = server->url();
    auto app = std::make_unique<TestApp>(o);
    app->engine().RegisterScene("PanelProbe", 61, [](ve::Engine& e) {
      ve::GameObject& canvas = ve::ui::NewCanvas(e, "Canvas");
      ve::GameObject& over = ve::ui::NewElement(e, "_Over", canvas, ve::ui::Fill());
      vellora::BuildEndGamePanel(e, over, "Probe", true);
    });
    return app;
  }
  static ve::LeaderboardClient& Client(TestApp& app) { return *app.app().leaderboardClient(); }

  // A round of `game` ends on the real end panel with `score`.
  static void EndRound(TestApp& app, int game, int score) {
    vellora::MyCommon::Get().playingGame = game;
    ASSERT_TRUE(app.Load("PanelProbe"));
    app.Frames(1);
    auto* panel = app.Find("_Over")->GetComponentInChildren<vellora::EndGame>();
    ASSERT_NE(panel, nullptr);
    panel->showTheOver(score);
  }

  // Runs frames until pred holds; the network works in real time meanwhile.
  template <class Pred>
  static bool Until(TestApp& app, Pred pred, int frames = 6000) {
    for (int i = 0; i < frames && !pred(); ++i) {
      app.Frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return pred();
  }

  std::string Folder(const char* name) {
    const std::string d = server->dataDir() + "/" + name;
    std::filesystem::create_directories(d);
    return d;
  }

  std::unique_ptr<LocalLeaderboardServer> server;
};
INSTANTIATE_TEST_SUITE_P(Storage, SharedBoards, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& i) { return std::string(i.param); });

TEST_P(SharedBoards, TwoPlayersOnTwoDevicesSeeEachOtherRanked) {
  const std::string ana_dir = Folder("ana"), bo_dir = Folder("bo");
  {
    auto ana = Player(ana_dir);
    ASSERT_TRUE(Client(*ana).SetName("Ana"));
    EndRound(*ana, 3, 20);
    ASSERT_TRUE(Until(*ana, [&] { return Client(*ana).acknowledged() == 1; }));
    EXPECT_EQ(Client(*ana).pending(), 0u);
  }
  auto bo = Player(bo_dir);
  EXPECT_TRUE(Client(*bo).name().rfind("Fan ", 0) == 0) << "a made-up name until the player picks one";
  ASSERT_FALSE(Client(*bo).SetName("x!")) << "too short once filtered";
  ASSERT_TRUE(Client(*bo).SetName("Bo the 2nd!"));
  EXPECT_EQ(Client(*bo).name(), "Bo the 2nd");
  EndRound(*bo, 3, 35);
  ASSERT_TRUE(Until(*bo, [&] { return Client(*bo).acknowledged() == 1; }));

  // Bo opens the board from the end panel.
  ASSERT_TRUE(bo->Tap("BtnLeaderboard"));
  ASSERT_TRUE(Until(*bo, [&] { return Client(*bo).view().state == ve::BoardView::State::Ready; }));
  const ve::BoardView& v = Client(*bo).view();
  ASSERT_EQ(v.top.size(), 2u);
  EXPECT_EQ(v.top[0].name, "Bo the 2nd");
  EXPECT_TRUE(v.top[0].me);
  EXPECT_EQ(v.top[1].name, "Ana");
  EXPECT_EQ(v.top[1].score, 20);
  EXPECT_EQ(v.my_rank, 1);
  bo->Draw();
  auto* overlay = bo->app().serviceOverlays();
  ASSERT_GE(overlay->boardLines().size(), 3u);
  EXPECT_EQ(overlay->boardLines()[0], "2 fans - you are #1");
  EXPECT_EQ(overlay->boardLines()[2], "2  Ana  20");
  bo->Screenshot("shared_board.png");

  // The week's tab asks for the week's board.
  bo->TapAt({overlay->tabRect(2).x + 20, overlay->tabRect(2).y + 20});
  EXPECT_EQ(overlay->boardWindow(), 2);
  ASSERT_TRUE(Until(*bo, [&] { return Client(*bo).view().window == 2 && Client(*bo).view().state == ve::BoardView::State::Ready; }));
  EXPECT_EQ(Client(*bo).view().top.size(), 2u);
  bo.reset();

  // Ana, back on her own device, sees Bo above her.
  auto ana = Player(ana_dir);
  EXPECT_EQ(Client(*ana).name(), "Ana");
  ana->app().engine().Get<ve::DesktopLeaderboards>()->ShowBoard("Leaderboard3");
  ASSERT_TRUE(Until(*ana, [&] { return Client(*ana).view().state == ve::BoardView::State::Ready; }));
  EXPECT_EQ(Client(*ana).view().my_rank, 2);
  EXPECT_EQ(Client(*ana).view().top[0].name, "Bo the 2nd");

  // The hub's button lists every game's best here; a game's row opens its shared board.
  auto* boards = ana->app().engine().Get<ve::DesktopLeaderboards>();
  boards->ShowAll();
  ana->Frames(1);
  ana->Draw();
  auto* list = ana->app().serviceOverlays();
  EXPECT_EQ(list->boardLines().at(3), "Up and Down  20");
  const ve::Rect row = list->listRect(3);
  ana->TapAt({row.x + row.w / 2, row.y + row.h / 2});
  EXPECT_EQ(boards->RequestedOverlay().board, "Leaderboard3");
}

TEST_P(SharedBoards, AReportMadeOfflineArrivesAfterARestartOnceTheServiceIsBack) {
  server->Stop();
  const std::string dir = Folder("offline");
  {
    auto app = Player(dir);
    EndRound(*app, 6, 12);
    ASSERT_TRUE(Until(*app, [&] { return !Client(*app).online() && Client(*app).pending() == 1; }, 600));
    // The screen says the service is away and shows the best kept here.
    ASSERT_TRUE(app->Tap("BtnLeaderboard"));
    ASSERT_TRUE(Until(*app, [&] { return Client(*app).view().state == ve::BoardView::State::Offline; }));
    app->Draw();
    EXPECT_EQ(app->app().serviceOverlays()->boardLines().at(0), "Offline - your best on this device: 12");
    // Another round, a better score: still one report waiting, the better one.
    app->app().engine().Get<ve::DesktopLeaderboards>()->DismissOverlay();
    EndRound(*app, 6, 15);
    app->Frames(2);
    EXPECT_EQ(Client(*app).pending(), 1u);
  }  // the app closes with the report unsent
  ASSERT_TRUE(server->Start());
  auto app = Player(dir);
  EXPECT_EQ(Client(*app).pending(), 1u) << "the outbox is a saved value";
  ASSERT_TRUE(Until(*app, [&] { return Client(*app).acknowledged() == 1; }));
  EXPECT_EQ(Client(*app).pending(), 0u);
  auto b = lbtest::Board(*server, 6, "all", Client(*app).playerId());
  EXPECT_EQ(b["me"]["score"], 15);
  app.reset();
  auto again = Player(dir);
  EXPECT_EQ(Client(*again).pending(), 0u) << "an acknowledged report is not sent twice";
}

TEST_P(SharedBoards, ThePlayerRenamesOnTheBoardScreen) {
  auto app = Player(Folder("rename"));
  EndRound(*app, 0, 7);
  ASSERT_TRUE(Until(*app, [&] { return Client(*app).acknowledged() == 1; }));
  ASSERT_TRUE(app->Tap("BtnLeaderboard"));
  ASSERT_TRUE(Until(*app, [&] { return Client(*app).view().state == ve::BoardView::State::Ready; }));
  app->Draw();
  auto* overlay = app->app().serviceOverlays();
  const ve::Rect r = overlay->renameRect();
  app->TapAt({r.x + r.w / 2, r.y + r.h / 2});
  ASSERT_TRUE(overlay->editingName());
  for (int i = 0; i < 8; ++i) app->PressKey(8);  // backspace over "Fan NNNN"
  for (int32_t k : {'k', 'i', 'm', ' ', ' ', '7', '!'}) app->PressKey(k);  // a second space and '!' are dropped
  app->TapAt({r.x + r.w / 2, r.y + r.h / 2});  // Save
  EXPECT_FALSE(overlay->editingName());
  EXPECT_EQ(Client(*app).name(), "kim 7");
  ASSERT_TRUE(Until(*app, [&] { return lbtest::Board(*server, 0, "all")["top"][0]["name"] == "kim 7"; }, 3000));
}

TEST_P(SharedBoards, ADeviceWhoseClockIsAnHourOffStillReports) {
  auto app = Player(Folder("skewed"));
  Client(*app).SetDeviceClockSkew(-3600 * 1000);
  EndRound(*app, 9, 4);
  ASSERT_TRUE(Until(*app, [&] { return Client(*app).acknowledged() == 1; }));
  EXPECT_EQ(Client(*app).refused(), 0);
  EXPECT_EQ(lbtest::Board(*server, 9, "all", Client(*app).playerId())["me"]["score"], 4);
}

TEST_P(SharedBoards, AScoreNoRoundCanReachIsRefusedAndNotRetried) {
  auto app = Player(Folder("cheat"));
  EndRound(*app, 5, 5000);  // Song Guess cannot pass 340
  ASSERT_TRUE(Until(*app, [&] { return Client(*app).refused() == 1; }));
  EXPECT_EQ(Client(*app).pending(), 0u);
  EXPECT_EQ(lbtest::Board(*server, 5, "all")["count"], 0);
  EXPECT_EQ(app->store().GetInt("Leaderboard5", 0), 5000) << "the local best is the game's own business";
}

}  // namespace
