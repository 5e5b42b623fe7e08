// Saved progress on a disk that will not take writes, and in a damaged file,
// played through the headless runner: the hub shows what was saved and the
// player is told, once, in an alert.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../engine/store/faulty_disk.h"
#include "app/headless/test_app.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"

namespace {
namespace fs = std::filesystem;
using fixtures::FaultyDisk;
using vellora::TestApp;

// Flushes so that the values are on disk before a test restarts the app or damages the file.
void Seed(TestApp& app) {
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  ASSERT_TRUE(app.store().Flush());
}

// A failed ASSERT here returns from this helper only; the calling test carries on.
void OpenHub(TestApp& app) {
  ASSERT_TRUE(app.Load("Home"));
  app.Frames(2);
}

// Gives empty text when no alert is up, so a comparison with a title fails cleanly instead of
// reading through null.
std::string AlertTitle(TestApp& app) { return app.alerts().Current() ? app.alerts().Current()->title : ""; }

TEST(StoreNotices, UnwritableDataFolderShowsProgressAndTellsOnce) {
  for (auto mode : {FaultyDisk::Mode::ReadOnly, FaultyDisk::Mode::Full}) {
    SCOPED_TRACE(mode == FaultyDisk::Mode::ReadOnly ? "read-only" : "full");
    TestApp app;
    Seed(app);
    {
      // Put in place only after Seed has flushed, so the restart below has saved progress to read
      // while new writes fail.
      FaultyDisk disk(mode);
      app.Restart();
      OpenHub(app);
      EXPECT_FALSE(app.Shown("_GDPRDialog")) << "consent was saved";
      EXPECT_TRUE(app.Shown("_CTNMain"));
      EXPECT_EQ(app.store().GetInt("GameIsUnlocked", 0), 1);
      app.store().SetInt("Probe", 1);
      EXPECT_FALSE(app.store().Flush());
      app.Frames(1);
      EXPECT_EQ(AlertTitle(app), "Progress not saved");
      EXPECT_EQ(app.alerts().Count(), 1u);
      // Dismisses the first alert, so that if one is showing after the next failed flush it can
      // only be a second telling.
      app.alerts().Press(0);
      app.store().SetInt("Probe", 2);
      EXPECT_FALSE(app.store().Flush());
      app.Frames(2);
      EXPECT_FALSE(app.alerts().IsShowing()) << "told once";

      // The same store object goes on after the disk heals; the restart below then shows that the
      // value 3 really reached the file.
      disk.Set(FaultyDisk::Mode::Fine);
      app.store().SetInt("Probe", 3);
      EXPECT_TRUE(app.store().Flush());
    }
    app.Restart();
    EXPECT_EQ(app.store().GetInt("Probe", 0), 3) << "kept in memory, saved once writing worked";
  }
}

TEST(StoreNotices, DamagedStoreIsRestoredFromItsCopyAndThePlayerIsTold) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/vellora-store-notice-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  TestApp::Options o;
  // Both apps below use this folder, so the second opens what the first left behind. The first is
  // confined to its own block so that it is gone before the file is overwritten.
  o.data_dir = tmpl;
  {
    TestApp app(o);
    Seed(app);
    app.Restart();  // a clean open takes the copy
    OpenHub(app);
    EXPECT_FALSE(app.alerts().IsShowing());
  }
  const std::string db = std::string(tmpl) + "/data/saved.db";
  ASSERT_TRUE(fs::exists(db + ".backup"));
  // The stream is a temporary, closed at the end of this statement, so all 8192 bytes are written
  // before the next app opens the file. Truncating first leaves nothing of the old content.
  std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  {
    TestApp app(o);
    OpenHub(app);
    EXPECT_EQ(AlertTitle(app), "Progress restored");
    EXPECT_FALSE(app.Shown("_GDPRDialog"));
    EXPECT_EQ(app.store().GetInt("PolicyAccept", 0), 1000);
    EXPECT_TRUE(fs::exists(db + ".corrupt"));
    app.alerts().Press(0);
    app.Restart();
    OpenHub(app);
    EXPECT_FALSE(app.alerts().IsShowing()) << "the restored file opens clean";
  }
  fs::remove_all(tmpl);
}

// An emptied or deleted file beside a good copy is damage, not a new player:
// no consent screen, the progress back, the player told once; the launches
// after it keep the progress.
TEST(StoreNotices, EmptiedOrDeletedStoreIsRestoredNotStartedAfresh) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "0 bytes");
    char tmpl[] = "/tmp/vellora-store-notice-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    TestApp::Options o;
    o.data_dir = tmpl;
    {
      TestApp app(o);
      Seed(app);
      app.Restart();  // a clean open takes the copy
    }
    const std::string db = std::string(tmpl) + "/data/saved.db";
    ASSERT_TRUE(fs::exists(db + ".backup"));
    if (deleted)
      fs::remove(db);
    else
      fs::resize_file(db, 0);
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");
    {
      TestApp app(o);
      OpenHub(app);
      EXPECT_EQ(AlertTitle(app), "Progress restored");
      EXPECT_FALSE(app.Shown("_GDPRDialog"));
      EXPECT_EQ(app.store().GetInt("GameIsUnlocked", 0), 1);
      app.alerts().Press(0);
      for (int launch = 0; launch < 2; ++launch) {
        app.Restart();
        OpenHub(app);
        EXPECT_FALSE(app.alerts().IsShowing());
        EXPECT_FALSE(app.Shown("_GDPRDialog"));
        EXPECT_EQ(app.store().GetInt("PolicyAccept", 0), 1000);
      }
    }
    fs::remove_all(tmpl);
  }
}

}  // namespace
