/*
 * Checks the desktop versions of the platform services (links, adverts, leaderboards, gallery,
 * sharing and clipboard) and the recording doubles that stand in for them. Files are written below
 * a temporary folder that goes away with the test, and launches from links and shares go to a
 * recorder, so no browser or file manager opens. Advert time moves only through Tick, which lets
 * hours pass at once and makes the sums in the comments exact to follow. Saving and sharing report
 * through a callback whose empty string means success, and the tests read the result as soon as
 * the call returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

// jpeglib.h needs size_t and FILE first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/desktop_services.h"
#include "engine/platform/files.h"
#include "engine/platform/recording_services.h"
#include "engine/store/store.h"

namespace stdfs = std::filesystem;

namespace {

// Declare it before whatever keeps files in it: locals are destroyed in reverse order, so an open
// store is closed before its folder is removed.
struct TempDir {
  TempDir() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X's in place.
    // It returns a pointer to this same array, so the string must take its copy before the
    // constructor ends.
    char tmpl[] = "/tmp/ve_services_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { stdfs::remove_all(path); }
  std::string path;
};

// With the error code passed in, a folder that can't be opened gives an empty list instead of an
// exception. Directory order is unspecified, hence the sort before names are compared.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds w * h * 4 bytes of opaque RGBA and leaves the encoded bytes empty, so a saver has to do
// the JPEG encoding itself.
ve::Picture Pixels(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  ve::Picture p;
  p.w = w;
  p.h = h;
  for (int i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return p;
}

// Rows follow each other without padding, three bytes a pixel, so the first pixel is rgb[0] to
// rgb[2].
struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
// Decodes with libjpeg directly, so a written file is judged without the engine's own decoder. The
// standard error handler ends the process on a fatal error: pass only bytes expected to be a whole
// JPEG.
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // Goes between the two calls: jpeg_read_header sets a default colour space that would overwrite
  // an earlier choice, and jpeg_start_decompress fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output size is filled in by jpeg_start_decompress, so it can't be read sooner.
  Decoded d{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
  d.rgb.resize(static_cast<size_t>(d.w) * d.h * 3);
  // Each read moves output_scanline on by one, which ends the loop and picks the next row's place:
  // for a picture 64 wide, row 1 starts at byte 192.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * d.w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// ------------------------------------------------------------------ links

TEST(Links, OnlyHttpAndHttpsOpen) {
  struct Case {
    std::string url;
    bool opens;
  };
  // Most refusals differ from a good address in one detail. The row with a NUL needs its explicit
  // length: 20 characters of address plus the NUL make 21, where a plain literal would stop early
  // and look valid. The last row has a proper scheme and host but is 8 + 9000 + 4 = 9012 bytes
  // long.
  const std::vector<Case> cases = {
      {"http://example.com", true},
      {"https://example.com/news?id=3#top", true},
      {"HTTPS://Example.COM/Path", true},
      {"hTTp://user@host:8080/x", true},
      {"https://[::1]:8443/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/file", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"data:text/html,<b>x</b>", false},
      {"market://details?id=x", false},
      {"http:example.com", false},
      {"https:/example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://user@/path", false},
      {"https://:80/", false},
      {"//example.com", false},
      {"example.com", false},
      {"", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\t", false},
      {"https://example.com/\nhttp://x", false},
      {std::string("https://example.com/\0x", 21), false},
      {"https://exa\x7fmple.com", false},
      {"https://example.com/\xc2\xa0", false},  // no-break space
      {"https://ex\\ample.com", false},
      {"-https://example.com", false},
      {"https" + std::string(":") + "//" + std::string(9000, 'a') + ".com", false},
  };
  ve::Log log;
  log.SetQuiet(true);
  for (const auto& c : cases) {
    // A new recorder for each address, so the two launches counted below are this address's own:
    // one from OpenExternal, one from OpenInApp.
    ve::RecordingLauncher launcher;
    ve::DesktopLinks links(launcher, &log);
    EXPECT_EQ(links.OpenExternal(c.url), c.opens) << c.url;
    EXPECT_EQ(links.OpenInApp(c.url), c.opens) << c.url;
    if (c.opens) {
      ASSERT_EQ(launcher.launched.size(), 2u);
      EXPECT_EQ(launcher.launched[0], (std::vector<std::string>{"xdg-open", c.url}));
    } else {
      EXPECT_TRUE(launcher.launched.empty()) << c.url;
    }
    // The recording double must refuse the same addresses, or a test using it would accept a link
    // that the desktop service turns down.
    ve::RecordingLinks rec;
    EXPECT_EQ(rec.OpenExternal(c.url), c.opens) << c.url;
  }
}

TEST(Links, LauncherFailureIsReported) {
  ve::Log log;
  log.SetQuiet(true);
  ve::RecordingLauncher launcher;
  launcher.succeed = false;
  ve::DesktopLinks links(launcher, &log);
  // The address is a good one, so the false can only come from the launcher's own result.
  EXPECT_FALSE(links.OpenExternal("https://example.com"));
}

TEST(ProcessLauncher, PassesArgumentsLiterallyAndReportsMissingPrograms) {
  TempDir t;
  const std::string src = t.path + "/src";
  ASSERT_TRUE(ve::fs::WriteAllAtomic(src, std::string_view("x")));
  // Through a shell this name would run a second command.
  const std::string dst = t.path + "/dst; touch pwned $(touch pwned2)";
  ve::ProcessLauncher launcher;
  ASSERT_TRUE(launcher.Launch({"cp", src, dst}));
  // The copy may still be running when Launch returns, so this polls for up to 500 * 10 ms = 5 s.
  // The file appearing under its full odd name shows that the argument reached cp in one piece.
  for (int i = 0; i < 500 && !ve::fs::Exists(dst); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ve::fs::Exists(dst));
  EXPECT_FALSE(launcher.Launch({"/nonexistent/vellora-no-such-program"}));
  EXPECT_FALSE(launcher.Launch({}));
}

// A path in a dialog: home as "~", lines cut at slashes only.
TEST(PathLines, CutAtSlashesNeverInsideAName) {
  // The expected lines show the width at work: "/tmp/vellora-test-123456/" stays whole at 25
  // characters, while "pictures/Vellora/" and "20261223.jpg" would make 29 and are parted. A
  // single name longer than that keeps a line to itself.
  struct Case {
    std::string path, home, want;
  } cases[] = {
      {"/root/Pictures/Vellora/202701030.jpg", "/root", "~/Pictures/Vellora/\n202701030.jpg"},
      {"/home/ann/Pictures/Vellora/Quarn0 (2).jpg", "/home/ann", "~/Pictures/Vellora/\nQuarn0 (2).jpg"},
      {"/tmp/a/b.jpg", "/root", "/tmp/a/b.jpg"},
      {"/rootless/x.jpg", "/root", "/rootless/x.jpg"},  // not inside home
      {"/tmp/vellora-test-123456/pictures/Vellora/20261223.jpg", "", "/tmp/vellora-test-123456/\npictures/Vellora/\n20261223.jpg"},
      {"/tmp/a-very-long-folder-name-that-does-not-fit/x.jpg", "", "/tmp/\na-very-long-folder-name-that-does-not-fit/\nx.jpg"},
  };
  for (const auto& c : cases) {
    const std::string got = ve::PathLines(c.path, c.home);
    EXPECT_EQ(got, c.want) << c.path;
  }
}

// ---------------------------------------------------------------- adverts

TEST(DesktopAdverts, InterstitialCloseComesAfterTwoSeconds) {
  ve::DesktopAdverts ads;  // load 1 s, reload 3 s, close after 2 s
  int closed = 0, rewarded = 0;
  ads.SetClosed([&] { ++closed; });
  ads.SetRewardedCompleted([&](const std::string&, const std::string&) { ++rewarded; });

  EXPECT_FALSE(ads.InterstitialReady());
  EXPECT_FALSE(ads.ShowInterstitial());
  ads.Tick(0.9);
  EXPECT_FALSE(ads.InterstitialReady());
  ads.Tick(0.2);
  ASSERT_TRUE(ads.InterstitialReady());
  ASSERT_TRUE(ads.ShowInterstitial("EndGame"));
  EXPECT_EQ(ads.showing(), ve::DesktopAdverts::Showing::Interstitial);
  EXPECT_EQ(ads.placement(), "EndGame");
  EXPECT_FALSE(ads.RewardedReady());  // one advert at a time
  EXPECT_FALSE(ads.ShowRewarded());
  EXPECT_FALSE(ads.CloseAvailable());
  EXPECT_FALSE(ads.Close());

  ads.Tick(1.0);
  EXPECT_NEAR(ads.Progress(), 0.5, 1e-9);
  // 1.9 s on screen, then 2.1 s after the next tick: one step on each side of the 2 s limit, clear
  // of rounding.
  ads.Tick(0.9);
  EXPECT_FALSE(ads.CloseAvailable());
  EXPECT_FALSE(ads.Close());
  ads.Tick(0.2);
  EXPECT_TRUE(ads.CloseAvailable());
  EXPECT_DOUBLE_EQ(ads.Progress(), 1.0);
  EXPECT_EQ(closed, 0);
  ASSERT_TRUE(ads.Close());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(rewarded, 0);
  EXPECT_FALSE(ads.IsShowing());
  EXPECT_TRUE(ads.RewardedReady());  // the other kind was not used

  // Ready again 3 s after it was shown (2.1 s have passed).
  EXPECT_FALSE(ads.InterstitialReady());
  // 2.9 s since the show, then 3.1 s. The reload runs from the show and not from the close, or the
  // advert would still be loading here.
  ads.Tick(0.8);
  EXPECT_FALSE(ads.InterstitialReady());
  ads.Tick(0.2);
  EXPECT_TRUE(ads.InterstitialReady());
}

// Frequency capping: a least gap from the close of the last interstitial and
// a cap per hour; rewarded videos, asked for by the player, are not capped.
TEST(DesktopAdverts, InterstitialsKeepTheirGapAndHourlyCap) {
  // Load and reload take no time here, so only the gap and the cap can hold an interstitial back.
  ve::DesktopAdverts::Timing t{0, 0, 2, 5};
  t.min_gap_sec = 60;
  t.cap_per_hour = 3;
  ve::DesktopAdverts ads(t);
  // Ticks just the 2 s after which closing is allowed, so a true result means shown and closed.
  // The next gap counts from that close, 2 s after the show.
  auto show_and_close = [&] {
    if (!ads.ShowInterstitial()) return false;
    ads.Tick(2);
    return ads.Close();
  };
  ads.Tick(0.01);
  ASSERT_TRUE(show_and_close());  // shown at 0.01 s, closed at 2.01 s
  ads.Tick(59.9);
  EXPECT_FALSE(ads.InterstitialReady()) << "59.9 s after the close";
  EXPECT_TRUE(ads.RewardedReady());
  ads.Tick(0.2);
  ASSERT_TRUE(show_and_close());  // 62.11 s
  ads.Tick(60);
  ASSERT_TRUE(show_and_close());  // 124.11 s
  // Three shown within the hour: the fourth waits for the first to age out.
  ads.Tick(60);
  EXPECT_FALSE(ads.InterstitialReady());
  // The clock stood at 186.11 s, so this brings it to 3599.51 s. The first show, at 0.01 s, leaves
  // the hour at 3600.01 s, and the tick after this one passes that. The 60 s gap was met long
  // before, so the cap alone refuses.
  ads.Tick(3600.01 - 186.11 - 0.5);
  EXPECT_FALSE(ads.InterstitialReady());
  ads.Tick(1);
  EXPECT_TRUE(ads.InterstitialReady());
  EXPECT_EQ(ads.shownCount(), 3);
}

TEST(DesktopAdverts, RewardedPaysOnlyWhenWatchedToTheEnd) {
  ve::DesktopAdverts ads(ve::DesktopAdverts::Timing{0.0, 3.0, 2.0, 5.0});
  std::vector<std::pair<std::string, std::string>> rewards;
  ads.SetRewardedCompleted([&](const std::string& n, const std::string& p) { rewards.emplace_back(n, p); });

  ads.Tick(1.0 / 120);
  ASSERT_TRUE(ads.ShowRewarded("Lives"));
  EXPECT_TRUE(ads.CloseAvailable());  // may be abandoned at any time
  // 480 frames of 1/120 s add up to 4 s of the 5 s video, hence 0.8. The sum of so many fractions
  // is not exact, so the check allows a small error.
  for (int i = 0; i < 4 * 120; ++i) ads.Tick(1.0 / 120);
  EXPECT_NEAR(ads.Progress(), 0.8, 1e-6);
  EXPECT_TRUE(rewards.empty());
  // 4.9 s, then 5.1 s, where the reward falls due, then 10.1 s. The last tick is there to show
  // that time past the end doesn't pay again.
  ads.Tick(0.9);
  ads.Tick(0.2);
  ads.Tick(5.0);
  ASSERT_EQ(rewards.size(), 1u);
  EXPECT_EQ(rewards[0], (std::pair<std::string, std::string>{"house", "Lives"}));
  EXPECT_TRUE(ads.RewardEarned());
  EXPECT_DOUBLE_EQ(ads.Progress(), 1.0);
  EXPECT_TRUE(ads.IsShowing());  // the player closes it
  ASSERT_TRUE(ads.Close());
  EXPECT_TRUE(ads.RewardedReady());  // 6.1 s after the show

  // Closed early: nothing, even after time keeps running.
  ASSERT_TRUE(ads.ShowRewarded("Flowers"));
  // A hundredth of a second short of the full 5 s, so closing now forfeits the reward.
  ads.Tick(4.99);
  ASSERT_TRUE(ads.Close());
  EXPECT_FALSE(ads.RewardEarned());
  ads.Tick(10);
  EXPECT_EQ(rewards.size(), 1u);

  // One long frame (a resume from sleep) still pays once.
  ASSERT_TRUE(ads.ShowRewarded("Lives"));
  // The first tick jumps from 0 to 60 s, far past the end, and must still notice that the end was
  // crossed. The second finds the reward already paid.
  ads.Tick(60);
  ads.Tick(60);
  EXPECT_EQ(rewards.size(), 2u);
  ads.Tick(-1);  // ignored
  EXPECT_TRUE(ads.Close());
}

TEST(DesktopAdverts, RewardHandlerMayShowTheNextAdvert) {
  ve::DesktopAdverts ads(ve::DesktopAdverts::Timing{0, 0, 2, 1});
  int shown_from_handler = 0;
  // The handler runs inside Tick, while the finished advert is still up, so it calls back into an
  // object that is in the middle of its own update. The refusal must leave that advert showing, as
  // the last check confirms.
  ads.SetRewardedCompleted([&](const std::string&, const std::string&) {
    // Still on screen: a new show is refused rather than stacked.
    if (!ads.ShowRewarded()) ++shown_from_handler;
  });
  ads.Tick(0.01);
  ASSERT_TRUE(ads.ShowRewarded());
  ads.Tick(2);
  EXPECT_EQ(shown_from_handler, 1);
  EXPECT_EQ(ads.showing(), ve::DesktopAdverts::Showing::Rewarded);
}

// ----------------------------------------------------------- leaderboards

TEST(DesktopLeaderboards, KeepsTheBestScoreAcrossRuns) {
  TempDir t;
  ve::Log log;
  log.SetQuiet(true);
  {
    // The inner scope destroys this store before the file is opened again below, so the second
    // half reads what reached the disk.
    ve::Store store(&log);
    ASSERT_TRUE(store.Open(t.path + "/v.db"));
    store.SetInt("Leaderboard5", 77);  // the game's own key is not a board
    ve::DesktopLeaderboards lb(store);
    lb.Init();
    lb.ReportScore("Leaderboard5", 30);
    lb.ReportScore("Leaderboard5", 12);
    lb.ReportScore("Leaderboard5", 45);
    lb.ReportScore("Leaderboard5", 44);
    // Below zero on purpose: a board with no score yet must not count as 0, or -5 would never be
    // kept. The 0 on the next board must likewise be stored as a real score.
    lb.ReportScore("Leaderboard0", -5);
    lb.ReportScore("Leaderboard0", -9);
    lb.ReportScore("Leaderboard1", 0);
    EXPECT_EQ(lb.BestScore("Leaderboard5"), 45);
    EXPECT_EQ(lb.BestScore("Leaderboard0"), -5);
    EXPECT_FALSE(lb.BestScore("Leaderboard9").has_value());

    EXPECT_FALSE(lb.RequestedOverlay().visible);
    lb.ShowBoard("Leaderboard5");
    EXPECT_TRUE(lb.RequestedOverlay().visible);
    EXPECT_EQ(lb.RequestedOverlay().board, "Leaderboard5");
    lb.ShowAll();
    EXPECT_TRUE(lb.RequestedOverlay().visible);
    // An empty board name stands for the list of all boards.
    EXPECT_EQ(lb.RequestedOverlay().board, "");
    lb.DismissOverlay();
    EXPECT_FALSE(lb.RequestedOverlay().visible);
    EXPECT_FALSE(store.HasPendingChanges());  // a new best is flushed at once
  }
  ve::Store store(&log);
  ASSERT_TRUE(store.Open(t.path + "/v.db"));
  ve::DesktopLeaderboards lb(store);
  // Ordered by board name, not by the order of the reports, which began with Leaderboard5.
  const std::vector<std::pair<std::string, int32_t>> want = {
      {"Leaderboard0", -5}, {"Leaderboard1", 0}, {"Leaderboard5", 45}};
  EXPECT_EQ(lb.Scores(), want);
  EXPECT_EQ(store.GetInt("Leaderboard5", 0), 77);
}

// ---------------------------------------------------------------- gallery

TEST(FileNames, AreSanitised) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the first climbing path each ".." and each slash becomes one underscore, four in all before
  // "etc". Picture endings are replaced whatever their case, but an unknown one such as ".tar"
  // stays part of the name. A name with nothing left after trimming becomes "picture".
  const Case cases[] = {
      {"photo", "photo.jpg"},
      {"photo.JPG", "photo.jpg"},
      {"photo.png", "photo.jpg"},
      {"my photo 3.jpeg", "my photo 3.jpg"},
      {"../../etc/passwd", "____etc_passwd.jpg"},
      {"a/b\\c:d", "a_b_c_d.jpg"},
      {"..", "_.jpg"},
      {"./", "_.jpg"},
      {". .", "picture.jpg"},
      {"...", "_.jpg"},
      {".hidden", "hidden.jpg"},
      {"", "picture.jpg"},
      {"line\nbreak\x01", "line_break_.jpg"},
      {"trailing. . ", "trailing.jpg"},
      {"archive.tar", "archive.tar.jpg"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9.jpg"},
  };
  for (const auto& c : cases) {
    const std::string s = ve::SanitizeFileName(c.in);
    EXPECT_EQ(s, c.out) << c.in;
    EXPECT_EQ(s.find('/'), std::string::npos);
    EXPECT_EQ(s.find(".."), std::string::npos);
  }
  // 130 bytes go in, and 124 leave room for 120 plus ".jpg". Byte E9 opens a three-byte UTF-8
  // character that never follows, so the shortening has to cope with malformed text as well.
  const std::string longname = ve::SanitizeFileName(std::string(100, 'a') + std::string(30, '\xe9'));
  EXPECT_LE(longname.size(), 124u);
}

TEST(DesktopGallerySaver, WritesJpegsIntoItsFolderWithoutOverwriting) {
  TempDir t;
  ve::Log log;
  log.SetQuiet(true);
  const std::string folder = t.path + "/Pictures/Vellora";
  ve::DesktopGallerySaver gallery(folder, &log);

  std::vector<std::string> results;
  auto done = [&](const std::string& e) { results.push_back(e); };
  gallery.Save(Pixels(64, 32, 200, 30, 40), "../../reward 3.png", done);
  ASSERT_EQ(results, std::vector<std::string>{""});
  EXPECT_EQ(gallery.LastSavedPath(), folder + "/____reward 3.jpg");
  auto bytes = ve::fs::ReadAll(gallery.LastSavedPath());
  ASSERT_TRUE(bytes.has_value());
  const Decoded d = DecodeJpeg(*bytes);
  EXPECT_EQ(d.w, 64);
  EXPECT_EQ(d.h, 32);
  // JPEG is lossy, so the colour may be a few steps off.
  EXPECT_NEAR(d.rgb[0], 200, 6);
  EXPECT_NEAR(d.rgb[1], 30, 6);
  EXPECT_NEAR(d.rgb[2], 40, 6);

  // An original JPEG is written byte for byte, under a new number.
  ve::Picture jpeg;
  jpeg.encoded = *bytes;
  jpeg.encoded.push_back(0x42);  // marks this copy
  gallery.Save(jpeg, "../../reward 3.png", done);
  EXPECT_EQ(gallery.LastSavedPath(), folder + "/____reward 3 (2).jpg");
  EXPECT_EQ(ve::fs::ReadAll(gallery.LastSavedPath()), jpeg.encoded);

  // Nothing usable: an error, and no file.
  ve::Picture png;
  // Only a PNG signature and no pixels: it can't be copied as a JPEG, and there is nothing to
  // encode one from.
  png.encoded = {0x89, 'P', 'N', 'G'};
  gallery.Save(png, "x", done);
  ve::Picture bad = Pixels(4, 4, 0, 0, 0);
  // 4 x 4 pixels need 64 bytes and 63 remain, so an encoder trusting w and h would read past the
  // end.
  bad.rgba.pop_back();
  gallery.Save(bad, "y", done);
  gallery.Save(ve::Picture{}, "z", done);
  ASSERT_EQ(results.size(), 5u);
  for (size_t i = 2; i < 5; ++i) EXPECT_FALSE(results[i].empty()) << i;
  // The numbered copy sorts first because a space comes before a dot. The next check shows that
  // the dots in the name put nothing beside the folder.
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"____reward 3 (2).jpg", "____reward 3.jpg"}));
  EXPECT_TRUE(FilesIn(t.path + "/Pictures") == std::vector<std::string>{"Vellora"});
}

TEST(DesktopGallerySaver, DefaultFolderFollowsXdgPictures) {
  TempDir t;
  const char* old = std::getenv("XDG_PICTURES_DIR");
  // Copied at once, since setenv may invalidate the pointer from getenv. Afterwards old serves
  // only to tell an unset variable from an empty one, so that the process-wide setting is put back
  // as it was for later tests.
  const std::string saved = old ? old : "";
  setenv("XDG_PICTURES_DIR", t.path.c_str(), 1);
  EXPECT_EQ(ve::PicturesFolder(), t.path);
  ve::DesktopGallerySaver gallery;
  EXPECT_EQ(gallery.folder(), t.path + "/Vellora");
  old ? setenv("XDG_PICTURES_DIR", saved.c_str(), 1) : unsetenv("XDG_PICTURES_DIR");
}

// ------------------------------------------------------------------ share

TEST(DesktopSharer, SavesThePictureCopiesTheMessageAndOpensTheFolder) {
  TempDir t;
  ve::Log log;
  log.SetQuiet(true);
  const std::string folder = t.path + "/data/Shared";
  ve::MemoryClipboard clipboard;
  ve::RecordingLauncher launcher;
  ve::DesktopSharer sharer(folder, clipboard, launcher, &log);

  std::vector<std::string> results;
  sharer.Share(Pixels(8, 8, 10, 200, 10), "202612231.jpg", "Look at my Vellora photo!", [&](const std::string& e) { results.push_back(e); });
  ASSERT_EQ(results, std::vector<std::string>{""});
  ASSERT_FALSE(sharer.LastSharedPath().empty());
  EXPECT_EQ(stdfs::path(sharer.LastSharedPath()).parent_path(), stdfs::path(folder));
  EXPECT_GT(ve::fs::Length(sharer.LastSharedPath()), 0);
  EXPECT_EQ(clipboard.GetText(), "Look at my Vellora photo!");
  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0], (std::vector<std::string>{"xdg-open", folder}));

  // A second share keeps the first picture.
  sharer.Share(Pixels(8, 8, 1, 2, 3), "202612231.jpg", "again", [&](const std::string& e) { results.push_back(e); });
  EXPECT_EQ(FilesIn(folder).size(), 2u);

  // A picture that cannot be saved fails the share and leaves the clipboard.
  sharer.Share(ve::Picture{}, "", "not this", [&](const std::string& e) { results.push_back(e); });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[2].empty());
  EXPECT_EQ(clipboard.GetText(), "again");
  EXPECT_EQ(launcher.launched.size(), 2u);
}

TEST(SdlClipboard, KeepsTextInMemoryWithoutVideo) {
  ve::SdlClipboard c;
  EXPECT_EQ(c.GetText(), "");
  EXPECT_TRUE(c.SetText("copied \xe2\x99\xaa"));
  EXPECT_EQ(c.GetText(), "copied \xe2\x99\xaa");
}

TEST(RecordingServices, LetATestDriveTheOutcome) {
  ve::RecordingAdverts ads;
  std::vector<std::string> got;
  ads.SetRewardedCompleted([&](const std::string& n, const std::string& p) { got.push_back(n + "/" + p); });
  // Refused, yet still recorded, which is why the call list below holds two entries for one advert
  // shown.
  EXPECT_FALSE(ads.ShowRewarded("Lives"));
  ads.SetRewardedReady(true);
  ASSERT_TRUE(ads.ShowRewarded("Lives"));
  EXPECT_FALSE(ads.RewardedReady());
  EXPECT_TRUE(ads.CompleteRewarded("ironsource"));
  // The first completion used up the shown advert, so a second has nothing to pay and the handler
  // isn't called again.
  EXPECT_FALSE(ads.CompleteRewarded());
  EXPECT_EQ(got, std::vector<std::string>{"ironsource/Lives"});
  EXPECT_EQ(ads.calls, (std::vector<std::string>{"ShowRewarded:Lives", "ShowRewarded:Lives"}));

  ve::RecordingGallerySaver gallery;
  // Applies to one save only. The failed picture is left out of the saves list, so "b" is its
  // first entry.
  gallery.fail_next = "no permission";
  std::vector<std::string> results;
  gallery.Save(Pixels(1, 1, 0, 0, 0), "a", [&](const std::string& e) { results.push_back(e); });
  gallery.Save(Pixels(1, 1, 0, 0, 0), "b", [&](const std::string& e) { results.push_back(e); });
  EXPECT_EQ(results, (std::vector<std::string>{"no permission", ""}));
  ASSERT_EQ(gallery.saves.size(), 1u);
  EXPECT_EQ(gallery.saves[0].file_name, "b");

  ve::RecordingServiceSet set;
  // Holds pointers to the set's own members, so the set must outlive it.
  const ve::Services s = set.services();
  EXPECT_EQ(s.adverts, &set.adverts);
  EXPECT_EQ(s.clipboard, &set.clipboard);
}

TEST(DesktopServiceSet, WiresSharingThroughItsClipboard) {
  TempDir t;
  ve::Log log;
  log.SetQuiet(true);
  ve::Store store(&log);
  ASSERT_TRUE(store.Open(t.path + "/v.db"));
  ve::DesktopServiceSet set(store, t.path, &log, t.path + "/gallery");
  const ve::Services s = set.services();
  ASSERT_NE(s.leaderboards, nullptr);
  s.leaderboards->ReportScore("Leaderboard2", 9);
  EXPECT_EQ(set.leaderboards.BestScore("Leaderboard2"), 9);
  // Starts as a non-empty text, so the empty string checked below proves that the callback ran and
  // reported success.
  std::string err = "not called";
  s.gallery->Save(Pixels(2, 2, 9, 9, 9), "p", [&](const std::string& e) { err = e; });
  EXPECT_EQ(err, "");
  EXPECT_EQ(set.gallery.LastSavedPath(), t.path + "/gallery/p.jpg");
  EXPECT_FALSE(s.links->OpenExternal("file:///etc/passwd"));
}

}  // namespace
