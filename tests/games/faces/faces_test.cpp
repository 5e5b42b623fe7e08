// Eyes, Noses, Lips end to end through the headless runner and a content
// server on loopback: photo download and cache, the options, the window,
// wrong and right answers, progress, lives, the wider window, the alert.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>

#include "app/headless/test_app.h"
#include "content/puzzle_levels.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/flowers.h"
#include "economy/lives.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "games/faces/faces.h"
#include "../../engine/platform/picture_fixtures.h"
#include "../../hub/thread_allocs.h"

namespace {
namespace fs = std::filesystem;
using vellora::ENL_Main;
using vellora::ENL_Play;
using vellora::LocalContentServer;
using vellora::TestApp;

// Each test gets its own content server and app. Open loads the scene and fills play and main,
// then Until or Ready runs frames until the state a test needs is reached. The private helpers
// read expected values from the game's own table, store and cache folder, so tests compare against
// data rather than copies of it.
class Faces : public ::testing::Test {
 protected:
  // A failed assert or a skip here keeps the test body from running, so the tests may take a
  // running server and a made app for granted.
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << "content-server did not start (build the content-server target)";
    if (!fs::exists(std::string(VELLORA_BUILD_DIR) + "/served/vellora/puzzle/pz0.jpg"))
      GTEST_SKIP() << "puzzle photos are not in this build's served/";
    // The server's address goes in through the options, so it has to be set before the app is
    // made.
    TestApp::Options o;
    o.content_url = server.url();
    app = std::make_unique<TestApp>(o);
  }
  // Opens the scene; its Start runs on the first frame.
  void Open() {
    ASSERT_TRUE(app->Load("GM10"));
    app->Frames(1);
    // These pointers belong to the scene just loaded. After Restart a test calls Open again before
    // it touches play or main.
    play = app->engine().FindComponent<ENL_Play>();
    main = app->engine().FindComponent<ENL_Main>();
    ASSERT_NE(play, nullptr);
    ASSERT_NE(main, nullptr);
  }
  // Frames until the condition holds; the transfer runs on loopback in real
  // time, so each frame gives it a moment.
  bool Until(const std::function<bool()>& done, int max_frames = 3000) {
    // The limit makes a condition that never comes true end as a failed check instead of a hang:
    // 3000 frames with a 1 ms sleep each is at least three seconds of real time.
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      app->Frames(1);
      usleep(1000);
    }
    // The last frame of the loop may have met the condition, so it is asked once more.
    return done();
  }
  // Tests call this straight after CallNextLevel, so it relies on canTap being false from that
  // call until the new level opens. Otherwise it would return at once with the old level still up.
  bool Ready() { return Until([&] { return play->canTap; }); }
  // Line number photo of the answer list, counted from 0: for photo 2 the loop reads three lines
  // and keeps the third. A trailing carriage return is dropped so that the text compares equal to
  // an option's label.
  std::string Answer(int photo) {
    auto text = app->engine().Get<ve::Resources>()->LoadText("PuzzleAnswer");
    std::string line;
    std::istringstream in(*text);
    for (int i = 0; i <= photo && std::getline(in, line); ++i) {}
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // The first option still on screen that is not the answer, or -1 when there is none. Options
  // hidden by an earlier wrong tap are passed over. With the answer at 0 and all showing, it gives
  // 1.
  int WrongOption() const {
    for (int i = 0; i < static_cast<int>(play->_Opts.size()); ++i)
      if (i != play->theCorrectChoice && play->_Opts[i]->activeSelf()) return i;
    return -1;
  }
  std::string Cached(int photo) const { return vellora::MyUtils::NameOfCacheFolder() + "pz" + std::to_string(photo) + ".jpg"; }
  // A store without the key counts as the full five lives, which is why one wrong answer on a
  // fresh store is expected to leave 4.
  int Lives() { return app->store().GetInt(vellora::LifeManager::kLivesKey, 5); }
  ve::Vec2 WinPos() const { return play->theWindow->anchoredPosition; }
  ve::Vec2 WinSize() const { return play->theWindow->size(); }
  float WinAngle() const { return play->theWindow->transform().localEulerAngles.z; }

  // Declared before app, so it is destroyed after it: the app's connections are closed while the
  // server still runs.
  LocalContentServer server;
  std::unique_ptr<TestApp> app;
  ENL_Play* play = nullptr;
  ENL_Main* main = nullptr;
};

TEST_F(Faces, FirstVisitDownloadsLevelZeroAfterTheDelay) {
  Open();
  EXPECT_TRUE(app->Shown("_Loading"));
  EXPECT_FALSE(app->Shown("_PlayArea"));
  app->Screenshot("faces_loading.png");
  // Stops just short of the 1.5 s delay; the 0.2 s further down crosses it. Together the two
  // checks pin the delay from both sides.
  app->Advance(1.4);
  EXPECT_EQ(play->downloadsStarted(), 0);  // the download waits 1.5 s
  EXPECT_FALSE(play->canTap);
  app->Advance(0.2);
  EXPECT_EQ(play->downloadsStarted(), 1);
  ASSERT_TRUE(Ready());
  EXPECT_TRUE(app->Shown("_PlayArea"));
  EXPECT_FALSE(app->Shown("_Loading"));
  EXPECT_EQ(app->Text("_LvlText"), "Level 1");
  EXPECT_EQ(play->currentLevel, 0);
  EXPECT_EQ(play->thePZName, "pz0");
  EXPECT_EQ(play->linkToLoad, "pz0.jpg");
  EXPECT_TRUE(fs::exists(Cached(0)));
  EXPECT_FALSE(fs::exists(Cached(0) + ".part"));
  EXPECT_NE(play->thePhoto->texture, nullptr);
  EXPECT_FLOAT_EQ(WinPos().x, -83);
  EXPECT_FLOAT_EQ(WinPos().y, -60);
  EXPECT_FLOAT_EQ(WinSize().x, 80);
  EXPECT_FLOAT_EQ(WinSize().y, 50);
  EXPECT_FLOAT_EQ(WinAngle(), 0);
  EXPECT_EQ(app->Text("_PriceWide"), "20");
  EXPECT_EQ(app->Text("_PriceRemove"), "15");
  EXPECT_FALSE(app->Shown("_BTNHelpRemove"));
  ASSERT_GE(play->theCorrectChoice, 0);
  EXPECT_EQ(play->_MNames[play->theCorrectChoice]->text, Answer(0));
  app->Screenshot("faces_play.png");
}

TEST_F(Faces, CachedPhotoIsShownWithoutAnyRequest) {
  Open();
  ASSERT_TRUE(Ready());
  // A server that answers nothing any more cannot matter to a cached photo.
  ASSERT_TRUE(server.Control("fail=/vellora/puzzle&status=500"));
  // The cache folder outlives the restart and the server keeps refusing, so the photo can now come
  // only from disk.
  app->Restart();
  Open();
  app->Frames(3);
  ASSERT_TRUE(Until([&] { return play->canTap; }, 200));
  // The count starts again with the new scene's ENL_Play; the first visit had brought its own to
  // 1.
  EXPECT_EQ(play->downloadsStarted(), 0);
  EXPECT_FALSE(app->alerts().IsShowing());
  EXPECT_EQ(app->Text("_LvlText"), "Level 1");
}

TEST_F(Faces, EveryLevelDownloadsItsPhotoFramesItsWindowAndOffersItsAnswerOnce) {
  Open();
  ASSERT_TRUE(Ready());
  const auto& members = vellora::MyCommon::_Members();
  for (int lvl = 0; lvl < content::kPuzzleLevelCount; ++lvl) {
    SCOPED_TRACE(lvl);
    play->CallNextLevel(lvl);
    ASSERT_TRUE(Ready());
    const auto row = content::ParsePuzzleLevel(content::kPuzzleLevels[lvl]);
    ASSERT_TRUE(row);
    EXPECT_EQ(play->photoNumber(), row->photo);
    EXPECT_TRUE(fs::exists(Cached(row->photo)));
    EXPECT_FLOAT_EQ(WinPos().x, static_cast<float>(row->x));
    EXPECT_FLOAT_EQ(WinPos().y, static_cast<float>(row->y));
    EXPECT_FLOAT_EQ(WinSize().x, static_cast<float>(row->w));
    EXPECT_FLOAT_EQ(WinSize().y, static_cast<float>(row->h));
    EXPECT_FLOAT_EQ(WinAngle(), static_cast<float>(row->angle));
    // The answer goes by photo number, not by level: the two drift apart along the table, as level
    // index 67 shows pz90.
    const std::string answer = Answer(row->photo);
    int hits = 0;
    std::vector<std::string> shown;
    for (size_t i = 0; i < play->_MNames.size(); ++i) {
      const std::string& t = play->_MNames[i]->text;
      EXPECT_TRUE(play->_Opts[i]->activeSelf());
      EXPECT_NE(std::find(members.begin(), members.end(), t), members.end()) << t;
      hits += t == answer;
      shown.push_back(t);
    }
    EXPECT_EQ(hits, 1);
    // Sorting puts equal names side by side, which is what adjacent_find needs to see a repeat.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "an option twice";
    EXPECT_EQ(play->_MNames[play->theCorrectChoice]->text, answer);
  }
  // Spot rows: the fractional y and a tilt.
  play->CallNextLevel(2);
  ASSERT_TRUE(Ready());
  EXPECT_FLOAT_EQ(WinPos().y, 2.5f);
  EXPECT_FLOAT_EQ(WinAngle(), 345);
}

TEST_F(Faces, TheAnswerLandsOnEveryOption) {
  Open();
  ASSERT_TRUE(Ready());
  std::vector<int> seen(play->_Opts.size(), 0);
  // The answer's place is drawn anew at each opening, even of the same level, so 40 openings of
  // level 0 are tallied by place and none may stay at zero.
  for (int i = 0; i < 40; ++i) {
    play->CallNextLevel(0);
    ASSERT_TRUE(Ready());
    ++seen[play->theCorrectChoice];
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_GT(seen[i], 0) << "option " << i;
}

TEST_F(Faces, WrongCostsALifeRightRevealsOnceAndAdvances) {
  Open();
  ASSERT_TRUE(Ready());
  const int wrong = WrongOption();
  ASSERT_GE(wrong, 0);
  ASSERT_TRUE(app->Tap("Option" + std::to_string(wrong)));
  EXPECT_FALSE(app->Shown("Option" + std::to_string(wrong)));
  EXPECT_EQ(Lives(), 4);
  EXPECT_TRUE(play->canTap);  // the others stay open
  EXPECT_TRUE(app->Shown("_PlayArea"));

  const std::string right = "Option" + std::to_string(play->theCorrectChoice);
  ASSERT_TRUE(app->Tap(right));
  EXPECT_FALSE(play->canTap);
  EXPECT_TRUE(play->revealing());
  app->Advance(0.5);
  // Called directly, so the guard against a second answer is tested in UserAnswer itself and not
  // only in the button. It comes 0.5 s into the reveal.
  play->UserAnswer(play->theCorrectChoice);  // a second tap starts nothing
  app->Advance(0.5);
  app->Screenshot("faces_reveal.png");
  app->Advance(1.9);  // 2.9 s: the window covers the photo, the level not yet done
  EXPECT_FLOAT_EQ(WinPos().x, 0);
  EXPECT_FLOAT_EQ(WinPos().y, 0);
  EXPECT_NEAR(WinAngle(), 0, 1e-3);
  EXPECT_NEAR(WinSize().x, main->_PContainer->size().x, 1e-2);
  EXPECT_NEAR(WinSize().y, main->_PContainer->size().y, 1e-2);
  EXPECT_EQ(app->store().GetInt(ENL_Main::_MyProgessKey, 0), 0);
  // Now 3.05 s after the right tap. Progress was still 0 at 2.9 s, so the level is completed
  // between those two moments, at the end of the reveal.
  app->Advance(0.15);
  EXPECT_EQ(app->store().GetInt(ENL_Main::_MyProgessKey, 0), 1);
  EXPECT_EQ(main->myProgress, 1);
  EXPECT_TRUE(app->Shown("_Loading"));
  EXPECT_FALSE(app->Shown("_PlayArea"));
  // A second reveal begun at 0.5 s would end about 3.5 s after the first tap. This runs the clock
  // to 6.55 s, well past that and past the next level's 1.5 s delay.
  app->Advance(3.5);  // a doubled reveal would complete a second level here
  ASSERT_TRUE(Ready());
  EXPECT_EQ(app->store().GetInt(ENL_Main::_MyProgessKey, 0), 1);
  EXPECT_EQ(play->currentLevel, 1);
  EXPECT_EQ(app->Text("_LvlText"), "Level 2");
  const auto lvl1 = content::ParsePuzzleLevel(content::kPuzzleLevels[1]);
  ASSERT_TRUE(lvl1);
  EXPECT_FLOAT_EQ(WinSize().x, static_cast<float>(lvl1->w));  // level 1's window, from the table again
  for (auto* o : play->_Opts) EXPECT_TRUE(o->activeSelf());
  EXPECT_EQ(Lives(), 4);

  // The progress survives a restart.
  app->Restart();
  Open();
  ASSERT_TRUE(Ready());
  EXPECT_EQ(app->Text("_LvlText"), "Level 2");
}

TEST_F(Faces, AFinishedGameReplaysTheLastLevelAndGoesHome) {
  // Progress counts finished levels and so is also the index of the next one. 68 is one past the
  // last index, 67, and has to be held back to it.
  app->store().SetInt(ENL_Main::_MyProgessKey, 68);
  Open();
  ASSERT_TRUE(Ready());
  EXPECT_EQ(play->currentLevel, 67);
  EXPECT_EQ(play->thePZName, "pz90");
  EXPECT_EQ(app->Text("_LvlText"), "Level 68");
  ASSERT_TRUE(app->Tap("Option" + std::to_string(play->theCorrectChoice)));
  app->Advance(3.1);
  // Finishing the last level again must not push the progress on to 69.
  EXPECT_EQ(app->store().GetInt(ENL_Main::_MyProgessKey, 0), 68);
  EXPECT_EQ(app->engine().activeSceneName(), "Home");
}

TEST_F(Faces, LastLifeLostHidesTheLevelAndRestoredLivesResumeIt) {
  app->store().SetInt(vellora::LifeManager::kLivesKey, 1);
  Open();
  ASSERT_TRUE(Ready());
  const int wrong = WrongOption();
  ASSERT_TRUE(app->Tap("Option" + std::to_string(wrong)));
  EXPECT_EQ(Lives(), 0);
  EXPECT_FALSE(app->Shown("_PlayArea"));
  EXPECT_TRUE(app->Shown("NoLifeDialog"));
  app->Screenshot("faces_nolife.png");
  // The texture and the download count are noted before the lives return, to prove that the same
  // level resumes and is not loaded again.
  const auto* photo = play->thePhoto->texture.get();
  const int downloads = play->downloadsStarted();
  main->lManager->LivesToChange(5);
  EXPECT_FALSE(app->Shown("NoLifeDialog"));
  EXPECT_TRUE(app->Shown("_PlayArea"));
  EXPECT_FALSE(app->Shown("Option" + std::to_string(wrong)));
  EXPECT_TRUE(play->canTap);
  EXPECT_EQ(play->thePhoto->texture.get(), photo);
  app->Frames(5);
  EXPECT_EQ(play->downloadsStarted(), downloads);
}

TEST_F(Faces, NoLivesOnEntryShowsNoLevelUntilTheyComeBack) {
  app->store().SetInt(vellora::LifeManager::kLivesKey, 0);
  Open();
  // Longer than the 1.5 s delay, so a count of 0 afterwards means that no download was waiting to
  // start.
  app->Advance(2.0);
  EXPECT_TRUE(app->Shown("NoLifeDialog"));
  EXPECT_FALSE(app->Shown("_PlayArea"));
  EXPECT_FALSE(app->Shown("_Loading"));
  EXPECT_EQ(play->downloadsStarted(), 0);
  main->lManager->LivesToChange(5);
  ASSERT_TRUE(Ready());
  EXPECT_TRUE(app->Shown("_PlayArea"));
  EXPECT_EQ(app->Text("_LvlText"), "Level 1");
}

TEST_F(Faces, WiderWindowCostsTwentyFlowersAndResetsNextLevel) {
  const std::string cash = vellora::FlowerManager::kCashKey;
  // One flower short of the price of 20, so the tap must leave both the purse and the window as
  // they were.
  app->store().SetInt(cash, 19);
  Open();
  ASSERT_TRUE(Ready());
  const ve::Vec2 base = WinSize();
  ASSERT_TRUE(app->Tap("BtnHelpWider"));
  EXPECT_EQ(app->store().GetInt(cash, -1), 19);
  EXPECT_FLOAT_EQ(WinSize().x, base.x);
  EXPECT_TRUE(app->Shown("_PanelCollect"));  // the wallet's own refusal

  main->fManager->ClosePanel();
  app->store().SetInt(cash, 40);
  // Forty flowers pay for exactly two widenings. Each one multiplies both sides by 1.5, so the 80
  // x 50 window becomes 120 x 75 and then 180 x 112.5.
  main->ClickHelpWider();
  main->ClickHelpWider();
  EXPECT_EQ(app->store().GetInt(cash, -1), 0);
  EXPECT_NEAR(WinSize().x, base.x * 2.25f, 1e-3);
  EXPECT_NEAR(WinSize().y, base.y * 2.25f, 1e-3);

  // No sale while the next level loads: nothing could be seen for it.
  app->store().SetInt(cash, 20);
  // No frame runs between this call and the click, so the level is certainly still loading when
  // the sale is tried.
  play->CallNextLevel(1);
  main->ClickHelpWider();
  EXPECT_EQ(app->store().GetInt(cash, -1), 20);
  ASSERT_TRUE(Ready());
  const auto lvl1 = content::ParsePuzzleLevel(content::kPuzzleLevels[1]);
  ASSERT_TRUE(lvl1);
  EXPECT_FLOAT_EQ(WinSize().x, static_cast<float>(lvl1->w));
  EXPECT_FLOAT_EQ(WinSize().y, static_cast<float>(lvl1->h));
}

TEST_F(Faces, FailedDownloadAlertRetriesOrQuits) {
  ASSERT_TRUE(server.Control("fail=/vellora/puzzle&status=500"));
  Open();
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  const ve::Alerts::Alert* a = app->alerts().Current();
  EXPECT_EQ(a->title, "Connection Error");
  EXPECT_EQ(a->message, "Fail to load photo");
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Try again", "Quit"}));
  EXPECT_FALSE(fs::exists(Cached(0)));
  EXPECT_FALSE(fs::exists(Cached(0) + ".part"));
  EXPECT_TRUE(app->Shown("_Loading"));
  // The cover's spinner turns with game time, and how much passed depends on
  // when the failure arrived: shoot at the start of its turn.
  const double turn = 1 / 1.6, now = app->engine().time().time();
  // A turn takes 0.625 s. If the alert came at 2.0 s, the remainder is 0.125, and advancing 0.5 s
  // lands on 2.5 s, the start of the fifth turn.
  app->Advance(turn - std::fmod(now, turn));
  app->Screenshot("faces_alert.png");

  // The failure is lifted before the button is pressed, so the retry finds a working server.
  ASSERT_TRUE(server.Control("clear=1"));
  ASSERT_TRUE(app->alerts().Press(0));
  app->Advance(1.4);
  EXPECT_EQ(play->downloadsStarted(), 1);  // the retry waits 1.5 s again
  app->Advance(0.2);
  EXPECT_EQ(play->downloadsStarted(), 2);
  ASSERT_TRUE(Ready());

  ASSERT_TRUE(server.Control("fail=/vellora/puzzle&status=404"));
  // Level 1's photo has not been fetched in this test, so opening it needs the server and meets
  // the 404.
  play->CallNextLevel(1);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  ASSERT_TRUE(app->alerts().Press(1));
  app->Frames(2);
  EXPECT_EQ(app->engine().activeSceneName(), "Home");
}

// A photo that came but is refused is not a connection fault: the alert says
// the photo could not be shown.
TEST_F(Faces, APictureBombSaysThePhotoCannotBeShown) {
  // 46 bytes of header promising 30000 x 30000 pixels.
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(served.Put("vellora/puzzle/pz0.jpg", fixtures::JpegDeclaring(30000, 30000)));
  // A second server is needed because the fixture's one serves the real photo. The copy is
  // declared first and so outlives the server that reads from it.
  LocalContentServer bombs(served.root());
  ASSERT_TRUE(bombs.ok());
  app.reset();
  TestApp::Options o;
  o.content_url = bombs.url();
  app = std::make_unique<TestApp>(o);
  // Peak memory never falls, so it is read before the scene opens and only the growth is judged.
  // Decoding 30000 x 30000 pixels at three bytes each would take about 2.7 GB.
  const long before = fixtures::PeakRssKb();
  Open();
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  EXPECT_EQ(app->alerts().Current()->title, "Photo");
  EXPECT_EQ(app->alerts().Current()->message, "This photo could not be shown");
  EXPECT_FALSE(fs::exists(Cached(0))) << "the refused file is not kept as the level's photo";
  EXPECT_FALSE(play->canTap);
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
  // The server is local to this test while app belongs to the fixture, so without this reset the
  // server would be destroyed first.
  app.reset();  // its connections close before the server goes
}

TEST_F(Faces, DamagedCachedPhotoIsFetchedAgain) {
  fs::create_directories(vellora::MyUtils::NameOfCacheFolder());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the scene reads it. Its 13 bytes are why a size above 100 proves a replacement.
  std::ofstream(Cached(0), std::ios::binary) << "not a picture";
  Open();
  ASSERT_TRUE(Ready());
  EXPECT_EQ(play->downloadsStarted(), 1);
  EXPECT_GT(fs::file_size(Cached(0)), 100u);
  EXPECT_NE(play->thePhoto->texture, nullptr);
}

TEST_F(Faces, LayoutFollowsTheScreen) {
  Open();
  // The test screen is 720 x 1280 pixels, the reference height 1280.
  EXPECT_FLOAT_EQ(main->_SCRWidth, 720);
  EXPECT_FLOAT_EQ(main->_SCRHei, 1280);
  EXPECT_FLOAT_EQ(main->_PContainer->size().x, 720);
  // The photo area is 16:9 across the full width: 720 x 9 / 16 = 405. The options below get what
  // is left, 1280 - 405 - 90 = 785.
  EXPECT_FLOAT_EQ(main->_PContainer->size().y, 405);
  EXPECT_FLOAT_EQ(main->_QContainer->size().x, 720);
  EXPECT_FLOAT_EQ(main->_QContainer->size().y, 1280 - 405 - 90);
  EXPECT_FLOAT_EQ(main->_QContainer->anchoredPosition.y, -80 - 405);
}

TEST_F(Faces, AuthoringAidWritesTheLevelString) {
  Open();
  ASSERT_TRUE(Ready());
  play->CallNextLevel(2);
  ASSERT_TRUE(Ready());
  auto& edit = play->gameObject().AddComponent<vellora::ENLEdit>();
  edit.theWindow = play->theWindow;
  edit.thePhoto = play->thePhoto;
  edit.pictureName = play->thePZName;
  // The fields are photo name, x, y, width, height and angle, the same values that level 2's row
  // put into the window, so the string makes the round trip.
  EXPECT_EQ(edit.LevelString(), "pz3_150_2.5_150_50_345");
  // A negative angle has to be written in the 0 to 360 range, so -5 becomes 355. The y of 16.1
  // below must come out without float digits trailing it.
  play->theWindow->transform().localEulerAngles.z = -5;
  play->theWindow->anchoredPosition = {-83, 16.1f};
  EXPECT_EQ(edit.LevelString(), "pz3_-83_16.1_150_50_355");
}


// Every level's photo is read off the frame and refilled into the texture
// made with the scene; the frame that opens a level (photo handed over,
// options and window already set) allocates nothing on the game thread.
TEST_F(Faces, LevelsRefillOneTextureAndOpenWithoutAllocating) {
  Open();
  ASSERT_TRUE(Ready());
  const ve::Texture* tex = play->thePhoto->texture.get();
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->width(), ENL_Play::kPhotoW);
  EXPECT_EQ(tex->height(), ENL_Play::kPhotoH);
  // Besides checking the texture, this leaves the photos of levels 0, 1 and 2 in the cache, which
  // the rounds below count on.
  for (int lvl : {1, 2, 0, 1}) {
    play->CallNextLevel(lvl);
    ASSERT_TRUE(Ready());
    EXPECT_EQ(play->thePhoto->texture.get(), tex) << "level " << lvl;
  }
  const int downloads = play->downloadsStarted();

  // Placed after the texture checks, so those still run in a build that cannot count allocations.
  SKIP_WITHOUT_ALLOC_COUNT();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // The rounds open levels 0, 1, 2 and 0 again.
    play->CallNextLevel(round % 3);
    long long opening = -1;
    for (int i = 0; i < 3000 && !play->canTap; ++i) {
      // Counted afresh for each frame, and only the frame in which canTap turns true is kept. The
      // frames spent waiting may allocate without failing the test.
      const long long before = hubtest::ThreadAllocs();
      app->Frames(1);
      if (play->canTap) opening = hubtest::ThreadAllocs() - before;
      usleep(500);
    }
    ASSERT_GE(opening, 0) << "the level never opened";
    // The first round warms the labels of level 3.
    if (round > 0) {
      EXPECT_EQ(opening, 0);
    }
  }
  EXPECT_EQ(play->downloadsStarted(), downloads) << "cached photos are read, not fetched";
}

// A tilted window (level 4, turned 25 degrees): the frame's edges are
// smooth over the photo and the shutters, not stair-stepped.
TEST_F(Faces, ATiltedWindowHasSmoothEdges) {
  // Progress 3 opens the level at index 3, shown to the player as level 4. Its 25 degree turn is
  // stored as 360 - 25 = 335.
  app->store().SetInt("EyesNoseLipsProgress", 3);
  Open();
  ASSERT_TRUE(Ready());
  ASSERT_FLOAT_EQ(WinAngle(), 335);
  EXPECT_TRUE(app->Screenshot("faces_tilted.png"));
}

}  // namespace
