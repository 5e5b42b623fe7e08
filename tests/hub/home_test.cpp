// The home hub played through the headless runner: consent, persistent
// objects, the lock display, groups, the greeting song and scene changes.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "app/app.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"
#include "engine/render/video.h"
#include "engine/ui/alerts.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"
#include "hub/home_item.h"
#include "hub_fixture.h"
#include "promo/my_promotion.h"
#include "thread_allocs.h"

namespace {

using namespace hubtest;
using vellora::MyCommon;

float AlphaOf(TestApp& app, int id) {
  return app.Find("TileVisual" + std::to_string(id))->GetComponent<ve::CanvasGroup>()->alpha;
}
ve::Vec2 SizeOf(TestApp& app, int id) {
  return app.Find("TileVisual" + std::to_string(id))->GetComponent<ve::RectTransform>()->size();
}
// Voices other than the hub's own soft music loop and the buttons' click:
// songs and effects.
int SongsPlaying(TestApp& app) {
  int n = 0;
  for (const auto& v : app.app().audio().Voices())
    if (!(v.owner && (v.owner->name() == "Music" || v.owner->name() == "ButtonClick")) && !v.paused) ++n;
  return n;
}

bool NameShown(TestApp& app, int id) { return app.Find("TileName" + std::to_string(id))->activeSelf(); }

void ExpectLockedTiles(TestApp& app) {
  for (const int id : GameIds()) {
    SCOPED_TRACE(id);
    EXPECT_FLOAT_EQ(AlphaOf(app, id), 0.3f);
    EXPECT_EQ(SizeOf(app, id).x, 140);
    EXPECT_EQ(SizeOf(app, id).y, 140);
    EXPECT_FALSE(NameShown(app, id));
  }
}

// Escape (Back) on the consent dialog offers to leave; staying keeps the
// dialog, which only Accept passes.
TEST(HomeHub, EscapeOnTheConsentDialogOffersToLeave) {
  TestApp app(TestApp::Options::WithoutPixels());
  OpenHub(app);
  ASSERT_TRUE(app.Shown("_GDPRDialog"));
  app.PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(app.alerts().IsShowing());
  EXPECT_EQ(app.alerts().Current()->title, "Leave Vellora?");
  app.PressKey(SDLK_ESCAPE);  // Escape again: the last button, "Stay"
  EXPECT_FALSE(app.alerts().IsShowing());
  EXPECT_TRUE(app.Shown("_GDPRDialog"));
  EXPECT_FALSE(app.engine().quitRequested());
  app.PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(app.alerts().IsShowing());
  app.alerts().Press(0);
  EXPECT_TRUE(app.engine().quitRequested());
  EXPECT_EQ(app.store().GetInt("PolicyAccept", 0), 0);
}

TEST(HomeHub, FirstLaunchAsksOnlyForConsentThenStartsLocked) {
  TestApp app;
  OpenHub(app);
  EXPECT_TRUE(app.Shown("_GDPRDialog"));
  for (const char* c : {"_CTNMain", "_CTNCasual", "_CTNGoodies", "_CTNOnline", "DailyDialog", "UnlockPanel"})
    EXPECT_FALSE(app.Shown(c)) << c;
  // Nothing past consent runs: no persistent objects, no missions.
  EXPECT_EQ(app.engine().FindAny("Adnetworks"), nullptr);
  EXPECT_EQ(app.engine().FindAny("DailyMissions"), nullptr);
  EXPECT_FALSE(MyCommon::Get()._CreatedGeneral);

  // The policy link opens our page inside the game (no in-app browser on
  // the desktop), above the consent dialog, and closes back to it.
  ASSERT_TRUE(app.Tap("BtnViewPolicy"));
  EXPECT_TRUE(app.links().opened.empty());
  EXPECT_TRUE(app.Shown("_PolicyView"));
  ASSERT_TRUE(app.Tap("BtnClosePolicy"));
  EXPECT_FALSE(app.Shown("_PolicyView"));
  EXPECT_TRUE(app.Shown("_GDPRDialog"));

  ASSERT_TRUE(app.Tap("Accept"));
  app.Frames(2);
  EXPECT_EQ(app.store().GetInt("PolicyAccept", 0), 1000);
  EXPECT_FALSE(app.Shown("_GDPRDialog"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  // The three persistent objects, in their order, kept across loads.
  ve::GameObject* ads = app.engine().FindAny("Adnetworks");
  ve::GameObject* promo = app.engine().FindAny("MyPromotion");
  ve::GameObject* daily = app.engine().FindAny("DailyMissions");
  ASSERT_TRUE(ads && promo && daily);
  EXPECT_TRUE(ads->persistent() && promo->persistent() && daily->persistent());
  EXPECT_LT(ads->handle().index, daily->handle().index);
  EXPECT_TRUE(MyCommon::Get()._CreatedGeneral);
  // Missions are made for today, but the dialog stays closed while locked.
  EXPECT_EQ(app.store().GetString("LastDayMissionsCreated", ""), "20261223");
  EXPECT_TRUE(Missions(app)->missionsAreReady);
  EXPECT_FALSE(app.Shown("DailyDialog"));
  ExpectLockedTiles(app);
  EXPECT_TRUE(app.Shown("_UnlockGame"));
  EXPECT_FALSE(app.Shown("_Footer"));
  EXPECT_EQ(SongsPlaying(app), 0);
  EXPECT_EQ(app.store().GetInt("OpenCount", 0), 0);  // locked visits do not count
  // Start-up reset what a game may have changed.
  EXPECT_EQ(app.engine().time().targetFrameRate(), 120);
  EXPECT_EQ(app.engine().time().timeScale(), 1.0f);
}

// Where the links open pages inside the game (a phone's web view), the
// policy opens there rather than in our own page.
TEST(HomeHub, WithAnInAppBrowserThePolicyOpensInIt) {
  TestApp app(TestApp::Options::WithoutPixels());
  app.links().in_app_browser = true;
  OpenHub(app);
  ASSERT_TRUE(app.Shown("_GDPRDialog"));
  ASSERT_TRUE(app.Tap("BtnViewPolicy"));
  ASSERT_EQ(app.links().opened.size(), 1u);
  EXPECT_TRUE(app.links().opened[0].in_app);
  EXPECT_EQ(app.links().opened[0].url, app.app().gameSettings().policy_url);
  EXPECT_FALSE(app.Shown("_PolicyView"));
  EXPECT_TRUE(app.Shown("_GDPRDialog"));
}

TEST(HomeHub, AcceptedPolicySkipsTheDialogAndObjectsAreMadeOncePerRun) {
  TestApp app;
  app.store().SetInt("PolicyAccept", 10);  // anything from 10 up counts as accepted
  app.engine().time().SetTimeScale(0);      // as a paused game would leave it
  OpenHub(app);
  EXPECT_FALSE(app.Shown("_GDPRDialog"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  EXPECT_EQ(app.engine().time().timeScale(), 1.0f);
  ve::GameObject* daily = app.engine().FindAny("DailyMissions");
  ASSERT_NE(daily, nullptr);
  const size_t objects_per_visit = app.engine().ObjectCount();

  // Back to the hub later in the run: the same three objects, found by name.
  OpenHub(app);
  OpenHub(app);
  EXPECT_EQ(app.engine().FindAny("DailyMissions"), daily);
  EXPECT_EQ(app.engine().ObjectCount(), objects_per_visit);
  int copies = 0;
  app.engine().ForEachObject([&](ve::GameObject& o) { copies += o.name() == "Adnetworks"; });
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(Hub(app)->dmManager.Get(), daily->GetComponent<vellora::DailyMission>());
}

TEST(HomeHub, UnlockedTilesShowStarsAndThePuzzleLevel) {
  TestApp app;
  SeedPlayer(app, true);
  app.store().SetInt("BestStarOfTheGame5", 2);
  app.store().SetInt("BestStarOfTheGame0", 3);
  app.store().SetInt("EyesNoseLipsProgress", 17);
  app.store().SetInt("GamesPlayed5", 12);
  app.store().SetInt("GamesPlayed0", 1);
  OpenHub(app);
  // A new day while unlocked: the day's missions greet the player.
  EXPECT_TRUE(app.Shown("DailyDialog"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  app.PressKey(SDLK_ESCAPE);  // the desktop's back key closes it
  EXPECT_FALSE(app.Shown("DailyDialog"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  for (const int id : GameIds()) {
    SCOPED_TRACE(id);
    EXPECT_FLOAT_EQ(AlphaOf(app, id), 1.0f);
    EXPECT_EQ(SizeOf(app, id).x, 180);
    EXPECT_TRUE(NameShown(app, id));
  }
  EXPECT_FALSE(app.Shown("_UnlockGame"));
  EXPECT_TRUE(app.Shown("_Footer"));
  auto stars = [&](int id) {
    auto* item = app.Find("Tile" + std::to_string(id))->GetComponent<vellora::HomeItem>();
    int earned = 0;
    for (ve::Image* s : item->myStars) earned += s->color == item->cForStar[1];
    return earned;
  };
  EXPECT_EQ(stars(5), 2);
  EXPECT_EQ(stars(0), 3);
  EXPECT_EQ(stars(7), 0);
  EXPECT_EQ(app.Text("TileLevel10"), "level 17 / 68");  // the puzzle has 68 levels
  // Games played, shown once a game has been played.
  EXPECT_EQ(app.Text("TilePlayed5"), "12 plays");
  EXPECT_EQ(app.Text("TilePlayed0"), "1 play");
  EXPECT_TRUE(app.Find("TilePlayedChip5")->activeSelf());
  EXPECT_FALSE(app.Find("TilePlayedChip7")->activeSelf());
  // The rhythm game's tile has neither stars nor a level.
  auto* beat = app.Find("Tile11")->GetComponent<vellora::HomeItem>();
  EXPECT_TRUE(beat->myStars.empty());
  EXPECT_EQ(beat->myProgress, nullptr);
}

TEST(HomeHub, LockedGroupsSayWhyAndUnlockedGroupsOpen) {
  TestApp app;
  SeedPlayer(app, false);
  OpenHub(app);
  ASSERT_TRUE(app.Tap("BtnGroup1"));
  ASSERT_TRUE(app.alerts().Current());
  EXPECT_EQ(app.alerts().Current()->title, "Locked");
  EXPECT_EQ(app.alerts().Current()->message, "Complete the entrance quiz to unlock");
  app.alerts().Press(0);
  EXPECT_TRUE(app.Shown("_CTNMain"));
  EXPECT_FALSE(app.Shown("_CTNGoodies"));

  TestApp open;
  SeedPlayer(open, true);
  OpenHub(open);
  CloseDaily(open);
  const char* groups[3] = {"_CTNCasual", "_CTNGoodies", "_CTNOnline"};
  for (int g = 0; g < 3; ++g) {
    ASSERT_TRUE(open.Tap("BtnGroup" + std::to_string(g)));
    EXPECT_TRUE(open.Shown(groups[g]));
    EXPECT_FALSE(open.Shown("_CTNMain"));
    // Escape goes back, as the back button does.
    if (g == 0) open.PressKey(SDLK_ESCAPE);
    else ASSERT_TRUE(open.Tap("Back"));
    EXPECT_TRUE(open.Shown("_CTNMain"));
    EXPECT_FALSE(open.Shown(groups[g]));
  }
}

TEST(HomeHub, PickingAGameCoversTheScreenThenLoadsItsScene) {
  TestApp app;
  SeedPlayer(app, true);
  RegisterStandIn(app, "GM7", 8);
  OpenHub(app);
  CloseDaily(app);
  ASSERT_TRUE(app.Tap("BtnGroup1"));
  // Press and release on the tile: the release frame shows the cover and
  // the load happens at that frame's end, after drawing.
  auto at = app.ScreenCenter("Tile7");
  ASSERT_TRUE(at);
  app.PointerDown(*at);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
  app.PointerUp(*at);
  EXPECT_EQ(MyCommon::Get().playingGame, 7);
  EXPECT_EQ(app.engine().activeSceneName(), "GM7");
  // The persistent objects came along.
  EXPECT_NE(app.engine().Find("DailyMissions"), nullptr);
  EXPECT_NE(app.engine().Find("Adnetworks"), nullptr);
}

TEST(HomeHub, GamesNotInThisBuildSayComingSoon) {
  TestApp app;
  SeedPlayer(app, true);
  OpenHub(app);
  CloseDaily(app);
  const int id = AMissingGame(app);
  if (id < 0) GTEST_SKIP() << "every game is in this build";
  const std::string group = std::vector<std::string>{"_CTNCasual", "_CTNGoodies", "_CTNOnline"}[GroupOf(id)];
  ASSERT_TRUE(app.Tap("BtnGroup" + std::to_string(GroupOf(id))));
  ASSERT_TRUE(app.Tap("Tile" + std::to_string(id)));
  ASSERT_TRUE(app.alerts().Current());
  EXPECT_EQ(app.alerts().Current()->title, "Coming soon");
  EXPECT_EQ(app.alerts().Current()->buttons.size(), 1u);
  app.alerts().Press(0);
  app.Frames(2);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
  EXPECT_FALSE(app.Shown("_Loading"));
  EXPECT_TRUE(app.Shown(group));
  // The duel and the gallery are rooms of their own.
  app.PressKey(SDLK_ESCAPE);
  if (!app.engine().HasScene("Gallery")) {
    ASSERT_TRUE(app.Tap("BtnGroup4"));
    ASSERT_TRUE(app.alerts().Current());
    EXPECT_EQ(app.alerts().Current()->title, "Coming soon");
    app.alerts().Press(0);
  }
  EXPECT_TRUE(app.Shown("_CTNMain"));
}

TEST(HomeHub, GreetingSongPlaysFromTheFourthUnlockedVisit) {
  TestApp app;
  SeedPlayer(app, true);
  for (int visit = 1; visit <= 5; ++visit) {
    SCOPED_TRACE(visit);
    if (visit == 3) app.Restart();  // the counter is saved, so it carries across runs
    OpenHub(app);
    app.Frames(3);
    EXPECT_EQ(app.store().GetInt("OpenCount", 0), visit);
    vellora::HomeControl* hub = Hub(app);
    if (visit <= 3) {
      EXPECT_EQ(hub->greetingSong(), -1);
      EXPECT_EQ(SongsPlaying(app), 0);
    } else {
      ASSERT_GE(hub->greetingSong(), 0);
      EXPECT_LT(hub->greetingSong(), 93);
      EXPECT_EQ(SongsPlaying(app), 1);
      bool from_hub = false;
      for (const auto& v : app.app().audio().Voices()) from_hub |= v.owner == &hub->gameObject() && !v.paused;
      EXPECT_TRUE(from_hub);
      for (const auto& v : app.app().audio().Voices())
        if (v.owner && v.owner->name() == "Music") EXPECT_TRUE(v.paused) << "the hub's music waits for the song";
      EXPECT_EQ(app.Text("_WelcomeText"), "Now playing: " + MyCommon::SongList()[hub->greetingSong()]);
      if (visit == 5) {
        // Once the song has ended the card no longer claims it plays.
        auto* src = hub->gameObject().GetComponent<ve::AudioSource>();
        ASSERT_TRUE(src && src->clip());
        // The mixer follows its own clock: run until the song is over. Past
        // its length a loaded machine's decode worker may still be behind:
        // give it real time to catch up.
        for (int i = 0; i < 2400 && src->isPlaying(); ++i) {
          app.Advance(0.25);
          if (i >= 240) usleep(5000);
        }
        ASSERT_FALSE(src->isPlaying());
        app.Frames(1);
        EXPECT_EQ(SongsPlaying(app), 0);
        EXPECT_EQ(app.Text("_WelcomeText").rfind("Now playing", 0), std::string::npos) << app.Text("_WelcomeText");
        EXPECT_FALSE(app.Text("_WelcomeText").empty());
      }
    }
  }
}

// The mission button stays usable while locked, but a mission's game is as
// shut as its tile: the same alert, and no game starts.
TEST(HomeHub, MissionsOfALockedHubAnswerAsALockedTile) {
  TestApp app;
  SeedPlayer(app, false);
  OpenHub(app);
  MyCommon::Get().playingGame = -1;
  ASSERT_TRUE(app.Tap("BtnDaily"));
  app.Frames(2);
  ASSERT_TRUE(app.Shown("DailyDialog"));
  ASSERT_TRUE(app.Tap("Mission0"));
  app.Frames(3);
  ASSERT_TRUE(app.alerts().Current());
  EXPECT_EQ(app.alerts().Current()->title, "Locked");
  app.alerts().Press(0);
  app.Frames(3);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
  EXPECT_EQ(MyCommon::Get().playingGame, -1);
  EXPECT_TRUE(app.Shown("DailyDialog"));  // still open under the answer
}

TEST(HomeHub, LeaderboardAndSocialButtons) {
  TestApp app;
  SeedPlayer(app, true);
  OpenHub(app);
  CloseDaily(app);
  // Start-up initialised the services, so the first tap shows the boards.
  EXPECT_EQ(app.leaderboards().inits, 1);
  ASSERT_TRUE(app.Tap("BtnLeaderboard"));
  ASSERT_EQ(app.leaderboards().shown.size(), 1u);
  EXPECT_EQ(app.leaderboards().shown[0], "");
  // A later visit does not initialise them again.
  OpenHub(app);
  EXPECT_EQ(app.leaderboards().inits, 1);
  ASSERT_TRUE(app.Tap("BtnSocial"));
  ASSERT_EQ(app.links().opened.size(), 1u);
  EXPECT_FALSE(app.links().opened[0].in_app);
  EXPECT_EQ(app.links().opened[0].url, app.app().gameSettings().social_url);
}


// The daily dialog is built with the hub and only shown and hidden: once
// seen, opening and closing it again allocates nothing on the game thread,
// and it still reads the day's missions.
TEST(HomeHub, ReopeningTheDailyDialogAllocatesNothing) {
  TestApp app;
  SeedPlayer(app, true);
  OpenHub(app);
  CloseDaily(app);
  app.Frames(2);
  app.app().ui().FinishPreparing();  // Home's hidden pages are otherwise made over its first frames
  vellora::DailyDisplay* dd = Daily(app);
  vellora::DailyMission* dm = Missions(app);
  ASSERT_NE(dd, nullptr);
  ASSERT_NE(dm, nullptr);
  auto open_and_close = [&] {
    ASSERT_TRUE(app.Tap("BtnDaily"));
    app.Frames(2);
    ASSERT_TRUE(app.Shown("DailyDialog"));
    ASSERT_TRUE(app.Tap("BtnCloseDaily"));
    app.Frames(2);
    ASSERT_FALSE(app.Shown("DailyDialog"));
  };
  for (int warm = 0; warm < 2; ++warm) open_and_close();
  // The banners' list and feed are asked for at start: their answers come
  // at a time of their own, and are not the dialog's.
  ve::GameObject* promo_obj = app.engine().FindAny(MyCommon::_PromoObjectName);
  auto* promo = promo_obj ? promo_obj->GetComponent<vellora::MyPromotion>() : nullptr;
  for (int i = 0; i < 4000 && promo && !(promo->crossDone() && promo->newsDone() && promo->photoLoadsRunning() == 0); ++i) {
    app.Frames(1);
    usleep(500);
  }
  SKIP_WITHOUT_ALLOC_COUNT();
  const long long before = ThreadAllocs();
  for (int i = 0; i < 3; ++i) open_and_close();
  EXPECT_EQ(ThreadAllocs() - before, 0);
  for (int i = 0; i < vellora::DailyDisplay::kMissions; ++i)
    EXPECT_EQ(dd->_txtMissions[i]->text,
              vellora::DailyDisplay::kMissionText + MyCommon::_ListGameNames()[dm->myMissionGameID[i]]);
}

// An alert can come up at any moment of play: the first ones of a scene,
// with a message of a few lines, one or two buttons and one waiting behind
// another, are shown, drawn and answered without allocating on the game
// thread (their labels got textures with room when the scene loaded).
TEST(HomeHub, TheFirstAlertsOfASceneAllocateNothing) {
  TestApp app;
  SeedPlayer(app, true);
  OpenHub(app);
  CloseDaily(app);
  app.Frames(2);
  app.app().ui().FinishPreparing();
  ve::Alerts& alerts = app.alerts();
  ASSERT_FALSE(alerts.IsShowing());
  int answers = 0;
  auto draw = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      app.Frames(1);
      app.app().video().DrawFrame();
    }
  };
  draw(2);
  SKIP_WITHOUT_ALLOC_COUNT();
  const long long before = ThreadAllocs();
  alerts.Show("Download", "Download this song? It takes a moment on a slow connection, and the song stays for the next time.",
              {"YEAH", "cancel"}, [&answers](int) { ++answers; });
  alerts.Show("Connection Error", "Fail to load photos", {"Try again", "Quit"}, [&answers](int) { ++answers; });
  draw(20);
  EXPECT_TRUE(alerts.Press(1));
  draw(20);
  EXPECT_TRUE(alerts.Press(0));
  alerts.Show("Oops!", "You don't have enough flowers", {"OK"});
  draw(20);
  EXPECT_TRUE(alerts.Press(0));
  draw(2);
  EXPECT_EQ(ThreadAllocs() - before, 0);
  EXPECT_EQ(answers, 2);
  EXPECT_FALSE(alerts.IsShowing());
}

}  // namespace
