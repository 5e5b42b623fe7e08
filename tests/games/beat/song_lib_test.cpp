// Feel The Beat's song list through the headless runner: the connection
// check, the list's layout and availability, downloads with their progress,
// failures, cancel and retry against the local content server.
#include <algorithm>
#include <iterator>

#include "beat_fixture.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/platform/recording_services.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace beat_test {
namespace {

TEST_F(Beat, OfflineCheckRetriesUntilOnlineOrQuitsHome) {
  ASSERT_TRUE(server.Control("fail=/ping&status=503"));
  ASSERT_TRUE(app->Load("GM11"));
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  const ve::Alerts::Alert* a = app->alerts().Current();
  EXPECT_EQ(a->title, "Connection Error");
  EXPECT_EQ(a->message, "This game require internet connection");
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Try again", "Quit"}));
  EXPECT_FALSE(app->Shown("_CTNList"));

  // Still offline: the same alert again.
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  EXPECT_EQ(AlertTitle(), "Connection Error");

  // Back online: the list.
  ASSERT_TRUE(server.Control("clear=1"));
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return app->Shown("_CTNList"); }));
  EXPECT_FALSE(app->alerts().IsShowing());

  // Quit from the alert goes to the hub.
  ASSERT_TRUE(server.Control("fail=/ping&status=500"));
  ASSERT_TRUE(app->Load("GM11"));
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }));
  app->alerts().Press(1);
  app->Frames(2);
  EXPECT_EQ(app->engine().activeSceneName(), "Home");
}

TEST_F(Beat, ListLayoutTopToBottomAndAvailability) {
  PutBytes(3, 199);
  PutBytes(4, 200);
  PutSong(6);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(lib->_ListItems.size(), 22u);
  auto* first = lib->_ListItems[21]->GetComponent<ve::RectTransform>();
  const float h = first->sizeDelta.y;
  EXPECT_FLOAT_EQ(lib->_TheScroll->sizeDelta.y, 27.5f * h + 15);
  for (int i = 0; i < 22; ++i) {
    auto* rt = lib->_ListItems[i]->GetComponent<ve::RectTransform>();
    EXPECT_EQ(lib->_ListItems[i]->name(), "Item " + std::to_string(i));
    EXPECT_FLOAT_EQ(rt->anchoredPosition.y, -(21 - i) * 1.25f * h - 10) << i;
    EXPECT_EQ(app->Text("Item " + std::to_string(i)), lib->_SongsNames[i]);
  }
  EXPECT_EQ(lib->_SongsNames[0].rfind("Medley: ", 0), 0u);
  EXPECT_EQ(lib->_SongsNames[5].rfind("Medley: ", 0), std::string::npos);
  // Leftovers that are no songs are removed and offered again; a song plays.
  for (int i : {3, 4}) {
    EXPECT_FALSE(fs::exists(SongPath(i))) << i;
    EXPECT_FALSE(RowShowsPlay(i)) << i;
    EXPECT_FALSE(lib->_SongIsDownload[i]) << i;
  }
  EXPECT_TRUE(RowShowsPlay(6));
  EXPECT_TRUE(lib->_SongIsDownload[6]);
  for (int i : {0, 5, 21}) EXPECT_FALSE(RowShowsPlay(i));
  EXPECT_EQ(lib->PathOfThisSong(7), SongFolder() + "ftb7.mp3");
}

TEST_F(Beat, AllSongsPresentShowPlayIconsAndPickingPlays) {
  for (int i = 0; i < 22; ++i) PutSong(i);
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int i = 0; i < 22; ++i) EXPECT_TRUE(RowShowsPlay(i)) << i;
  ASSERT_TRUE(app->Tap("Item 21"));  // the top row
  EXPECT_EQ(lib->pickingItem, 21);
  EXPECT_FALSE(app->alerts().IsShowing());
  EXPECT_FALSE(app->Shown("_CTNList"));
  EXPECT_EQ(play->thePlayingSongID, 21);
  EXPECT_EQ(play->thePathOfSong, SongPath(21));
  EXPECT_EQ(play->theNameOfTheSong, lib->_SongsNames[21]);
  ASSERT_TRUE(Until([&] { return play->wePlaying; }));
}

TEST_F(Beat, DownloadQuestionThenProgressThenPlayIconAndAdvert) {
  MakeGateway();
  app->adverts().SetRewardedReady(false);
  app->adverts().SetInterstitialReady(true);
  ASSERT_NO_FATAL_FAILURE(Open());
  lib->PickASong(6);
  ASSERT_TRUE(app->alerts().IsShowing());
  EXPECT_EQ(AlertTitle(), "Download");
  EXPECT_EQ(app->alerts().Current()->message, "Download this song?");
  EXPECT_EQ(app->alerts().Current()->buttons, (std::vector<std::string>{"YEAH", "cancel"}));
  app->alerts().Press(1);  // "cancel": nothing changes
  app->Frames(3);
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(app->Shown("_DownloadDialog"));
  EXPECT_FALSE(fs::exists(SongPath(6)));

  // Slow enough to see the bar move: it runs 0..10, ten times the fraction.
  ASSERT_TRUE(server.Control("rate=400000"));
  lib->PickASong(6);
  app->alerts().Press(0);
  EXPECT_TRUE(app->Shown("_DownloadDialog"));
  EXPECT_FLOAT_EQ(lib->_DProgress->value(), 0);
  EXPECT_FLOAT_EQ(lib->_DProgress->maxValue, 10);
  float seen_mid = 0;
  ASSERT_TRUE(Until([&] {
    const float v = lib->_DProgress->value();
    if (v > 1.5f && v < 9.5f) seen_mid = v;
    return !lib->downloading();
  }, 200000));
  EXPECT_GT(seen_mid, 1.5f) << "the bar should pass through the middle of 0..10";
  EXPECT_FALSE(app->Shown("_DownloadDialog"));
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(app->alerts().IsShowing());
  ASSERT_TRUE(fs::exists(SongPath(6)));
  EXPECT_EQ(fs::file_size(SongPath(6)), fs::file_size(Served(6)));
  EXPECT_FALSE(fs::exists(SongPath(6) + ".part"));
  EXPECT_TRUE(RowShowsPlay(6));
  EXPECT_FLOAT_EQ(lib->_TheScroll->anchoredPosition.y, 0);
  // No rewarded video ready: an interstitial instead.
  app->Frames(2);
  const auto& calls = app->adverts().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowInterstitial:DefaultInterstitial"), calls.end());
  EXPECT_EQ(play->thePlayingSongID, -1) << "a downloaded song waits to be picked";
}

// A rewarded video after a download would end on "Reward earned!" with
// nothing granted: even with one ready, the download ends on an interstitial.
TEST_F(Beat, DownloadNeverPromisesARewardItCannotGrant) {
  MakeGateway();
  app->adverts().SetRewardedReady(true);
  app->adverts().SetInterstitialReady(true);
  ASSERT_NO_FATAL_FAILURE(Open());
  lib->PickASong(2);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return !lib->downloading(); }, 200000));
  app->Frames(2);
  EXPECT_EQ(app->adverts().rewarded_shown, 0);
  const auto& calls = app->adverts().calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowInterstitial:DefaultInterstitial"), calls.end());
  EXPECT_TRUE(RowShowsPlay(2));
}

struct Fault {
  const char* name;
  std::string query;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class BeatFault : public Beat, public ::testing::WithParamInterface<Fault> {};

// Every failed download ends in the error alert with nothing under the
// song's name: no half file is ever taken for a song.
TEST_P(BeatFault, FailureAlertsAndLeavesNoSong) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(server.Control(GetParam().query));
  lib->PickASong(8);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }, 200000));
  const ve::Alerts::Alert* a = app->alerts().Current();
  EXPECT_EQ(a->title, "Error");
  EXPECT_EQ(a->message, "Oops, connecting error");
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Try again", "Cancel"}));
  app->Frames(2);
  EXPECT_FALSE(app->Shown("_DownloadDialog"));
  EXPECT_FALSE(fs::exists(SongPath(8)));
  EXPECT_FALSE(fs::exists(SongPath(8) + ".part"));

  // "Cancel": back to the list, still to download.
  app->alerts().Press(1);
  EXPECT_TRUE(app->Shown("_CTNList"));
  EXPECT_FALSE(RowShowsPlay(8));

  // "Try again" once the server is well: a fresh bar, then the song.
  lib->PickASong(8);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }, 200000));
  ASSERT_TRUE(server.Control("clear=1"));
  app->alerts().Press(0);
  EXPECT_TRUE(app->Shown("_DownloadDialog"));
  EXPECT_FLOAT_EQ(lib->_DProgress->value(), 0);
  ASSERT_TRUE(Until([&] { return !lib->downloading(); }, 200000));
  EXPECT_FALSE(app->alerts().IsShowing());
  EXPECT_EQ(fs::file_size(SongPath(8)), fs::file_size(Served(8)));
  EXPECT_TRUE(RowShowsPlay(8));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BeatFault,
    ::testing::Values(Fault{"NotFound", "fail=/vellora/Beats/&status=404"},
                      Fault{"ServerError", "fail=/vellora/Beats/ftb8.mp3&status=500"},
                      Fault{"CutShort", "cut=/vellora/Beats/"},
                      // An error page served with 200 is too short to be a song.
                      Fault{"ShortBodyWith200", "fail=/vellora/Beats/&status=200"}),
    [](const ::testing::TestParamInfo<Fault>& p) { return std::string(p.param.name); });

// A web page answered with 200 where a song should be: the download fails
// with the error alert and the page is never offered as a song, neither
// after the download nor when it is already in the folder.
TEST_F(Beat, AWebPageServedAsASongNeverBecomesPlayable) {
  const std::string page = "<!DOCTYPE html><html><head><title>Welcome</title></head><body>" +
                           std::string(20000, '.') + "</body></html>";
  const std::vector<uint8_t> body(page.begin(), page.end());
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(served.Put("vellora/Beats/ftb8.mp3", body));
  LocalContentServer pages(served.root());
  ASSERT_TRUE(pages.ok());
  app.reset();
  TestApp::Options o = TestApp::Options::WithoutPixels();
  o.content_url = pages.url();
  app = std::make_unique<TestApp>(o);
  app->app().gameSettings().check_url = pages.url() + "/ping";

  ASSERT_NO_FATAL_FAILURE(Open());
  lib->PickASong(8);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }, 200000));
  EXPECT_EQ(app->alerts().Current()->message, "Oops, connecting error");
  EXPECT_FALSE(fs::exists(SongPath(8)));
  EXPECT_FALSE(fs::exists(SongPath(8) + ".new"));
  EXPECT_FALSE(fs::exists(SongPath(8) + ".new.part"));
  app->alerts().Press(1);
  EXPECT_FALSE(RowShowsPlay(8));

  // Already in the folder (an older build kept it): removed at the refresh.
  fs::create_directories(SongFolder());
  std::ofstream(SongPath(8), std::ios::binary) << page;
  ctrl->ClickShowCollection();
  EXPECT_FALSE(RowShowsPlay(8));
  // The folder is checked off the frame; the page goes when that is done.
  ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  EXPECT_FALSE(RowShowsPlay(8));
  EXPECT_FALSE(fs::exists(SongPath(8)));
  app->Frames(2);
  EXPECT_FALSE(app->alerts().IsShowing());
  app.reset();  // its connections close before the server goes
}

// A song whose start is good but whose rest is not: a download of it fails
// with the error alert and leaves no song, and the same file found in the
// folder is removed at the next visit, so it can be downloaded again.
TEST_F(Beat, ASongGoodOnlyAtItsStartIsNeverKept) {
  std::vector<uint8_t> song;
  {
    std::ifstream f(Served(8), std::ios::binary);
    song.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(song.size(), 100000u);
  const std::vector<uint8_t> head(song.begin(), song.begin() + 20000);
  const std::string page = "<!DOCTYPE html><html><body>" + std::string(60000, '.') + "</body></html>";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"20 KB of a song, then 1 MB of junk", head},
                             {"20 KB of a song, then a web page", head},
                             {"a song cut at 20 KB", head}};
  for (size_t i = 0; i < (1u << 20); ++i) cases[0].bytes.push_back(static_cast<uint8_t>((i * 2654435761u) >> 11));
  cases[1].bytes.insert(cases[1].bytes.end(), page.begin(), page.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vellora::ServedCopy served;
    ASSERT_TRUE(served.ok());
    ASSERT_TRUE(served.Put("vellora/Beats/ftb8.mp3", c.bytes));
    LocalContentServer bad(served.root());
    ASSERT_TRUE(bad.ok());
    app.reset();
    TestApp::Options o;
    o.content_url = bad.url();
    app = std::make_unique<TestApp>(o);
    ASSERT_NO_FATAL_FAILURE(Open());
    lib->PickASong(8);
    app->alerts().Press(0);
    ASSERT_TRUE(Until([&] { return app->alerts().IsShowing(); }, 200000));
    EXPECT_EQ(app->alerts().Current()->message, "Oops, connecting error");
    EXPECT_FALSE(fs::exists(SongPath(8)));
    EXPECT_FALSE(fs::exists(SongPath(8) + ".new"));
    app->alerts().Press(1);
    EXPECT_FALSE(RowShowsPlay(8));

    // Already in the folder: removed when the folder is checked.
    fs::create_directories(SongFolder());
    std::ofstream(SongPath(8), std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    ctrl->ClickShowCollection();
    ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
    EXPECT_FALSE(RowShowsPlay(8));
    EXPECT_FALSE(fs::exists(SongPath(8)));
    app.reset();
  }
}

// The folder's check decodes a song once: its verdict is kept beside it by
// length and change time, and a file changed since is checked again.
TEST_F(Beat, TheFolderCheckKeepsItsVerdictUntilTheFileChanges) {
  PutSong(3);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  EXPECT_TRUE(RowShowsPlay(3));
  const std::string verdict = SongPath(3) + ".checked";
  ASSERT_TRUE(fs::exists(verdict));
  const auto stamp = fs::last_write_time(verdict);

  // Another visit: the verdict stands, nothing is decoded or written again.
  ctrl->ClickShowCollection();
  ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  EXPECT_TRUE(RowShowsPlay(3));
  EXPECT_EQ(fs::last_write_time(verdict), stamp);

  // The same length, other bytes (junk from the middle on): checked again and removed.
  {
    std::fstream f(SongPath(3), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(SongPath(3)) / 2));
    f << std::string(50000, 'j');
  }
  fs::last_write_time(SongPath(3), fs::last_write_time(SongPath(3)) + std::chrono::seconds(5));
  ctrl->ClickShowCollection();
  ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  EXPECT_FALSE(RowShowsPlay(3));
  EXPECT_FALSE(fs::exists(SongPath(3)));
  EXPECT_FALSE(fs::exists(verdict));
}

TEST_F(Beat, CancelStopsTheDownloadAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(server.Control("rate=100000"));
  lib->PickASong(9);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return lib->_DProgress->value() > 0.5f; }, 200000));
  ASSERT_TRUE(app->Tap("Cancel"));
  EXPECT_FALSE(lib->downloading());
  EXPECT_FALSE(app->Shown("_DownloadDialog"));
  EXPECT_TRUE(app->Shown("_CTNList"));
  ASSERT_TRUE(Until([&] { return !fs::exists(SongPath(9) + ".part"); }, 5000));
  EXPECT_FALSE(fs::exists(SongPath(9)));
  EXPECT_FALSE(RowShowsPlay(9));
  EXPECT_FALSE(app->alerts().IsShowing());
}

}  // namespace
}  // namespace beat_test

namespace beat_test {
namespace {

// A downloaded song can be heard on the list before it is played: a third
// of the way in, on the music bus, for a few seconds; the same button stops
// it, another song's takes over, a pick stops it, a song not downloaded has
// no button.
TEST_F(Beat, DownloadedSongsPreviewOnTheList) {
  PutSong(21);
  PutSong(20);
  ASSERT_NO_FATAL_FAILURE(Open());
  auto item = [&](int id) { return lib->_ListItems.at(id)->GetComponent<vellora::FTBCItem>(); };
  auto tapPreview = [&](int id) {
    app->app().ui().LayoutAll();
    const ve::Rect r = item(id)->btnPreview->GetComponent<ve::RectTransform>()->ScreenRect();
    app->TapAt({r.x + r.w / 2, r.y + r.h / 2});
  };
  auto playing = [&] { return lib->previewSource() && lib->previewSource()->isPlaying(); };
  EXPECT_TRUE(item(21)->btnPreview->activeSelf());
  EXPECT_FALSE(item(19)->btnPreview->activeSelf()) << "a song not downloaded has nothing to preview";

  tapPreview(21);
  EXPECT_EQ(lib->previewing(), 21);
  EXPECT_EQ(item(21)->previewLabel->text, "Stop");
  ASSERT_TRUE(Until(playing));
  EXPECT_TRUE(app->Shown("_CTNList")) << "the preview's tap also picked the row";
  EXPECT_EQ(lib->pickingItem, 0);
  EXPECT_EQ(lib->previewSource()->bus(), ve::AudioBus::Music);
  const auto* clip = lib->previewSource()->clip().get();
  ASSERT_NE(clip, nullptr);
  const double length = static_cast<double>(clip->frames()) / clip->sampleRate();
  EXPECT_NEAR(lib->previewSource()->time(), length * FTBSongLib::kPreviewFrom, 0.5);

  tapPreview(20);  // another song takes over
  EXPECT_EQ(lib->previewing(), 20);
  EXPECT_EQ(item(21)->previewLabel->text, "Preview");
  ASSERT_TRUE(Until(playing));
  tapPreview(20);  // the same button stops it
  EXPECT_EQ(lib->previewing(), -1);
  EXPECT_FALSE(playing());

  tapPreview(21);
  ASSERT_TRUE(Until(playing));
  app->Advance(FTBSongLib::kPreviewSec + 0.5);  // it ends by itself
  EXPECT_FALSE(playing());
  EXPECT_EQ(lib->previewing(), -1);
  EXPECT_EQ(item(21)->previewLabel->text, "Preview");

  tapPreview(21);
  ASSERT_TRUE(Until(playing));
  ASSERT_TRUE(app->Tap("Item 20"));  // picking a song stops the preview
  EXPECT_EQ(lib->previewing(), -1);
  EXPECT_FALSE(playing());
  EXPECT_EQ(play->thePlayingSongID, 20);
}

}  // namespace
}  // namespace beat_test
