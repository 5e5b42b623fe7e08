// A small disk that fills during play and frees again: the log stays
// bounded, the player hears when saving stops, every value kept in memory
// reaches the file once there is room (without another save or a flush),
// and the player hears again when it stops again after having worked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "small_disk.h"
#include "store_fixture.h"

namespace {

class StoreFullDiskTest : public StoreFixture {
 protected:
  // Waits (bounded) for the file to hold what the store holds in memory.
  bool FileCatchesUp(const ve::Store& s, int texts) {
    for (int tries = 0; tries < 500; ++tries) {
      bool all = RawValue("Round") == std::to_string(s.GetInt("Round", -1));
      for (int k = 0; all && k < texts; ++k) {
        const std::string key = "Text" + std::to_string(k);
        all = RawValue(key) == s.GetString(key, "<absent>");
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static bool Told(ve::Store& s) {
    bool told = false;
    while (auto n = s.TakeNotice()) told |= n->kind == ve::Store::NoticeKind::CannotSave;
    return told;
  }
};

TEST_F(StoreFullDiskTest, ASmallDiskThatFillsAndFreesCatchesUpWithMemory) {
  fixtures::SmallDisk disk(2 << 20);
  ve::Store s(&log_);
  ASSERT_TRUE(s.Open(path_));
  for (int k = 0; k < 50; ++k) s.SetInt("Start" + std::to_string(k), k);
  ASSERT_TRUE(s.Flush());
  disk.FillLeaving(100 << 10);

  constexpr int kTexts = 200;
  std::string text(150, 'x');
  int64_t peak_log = 0;
  bool told = false;
  constexpr int kFull = 400, kFreed = 800, kEnd = 1200;
  for (int i = 0; i < kEnd; ++i) {
    text[i % text.size()] = static_cast<char>('a' + i % 26);
    s.SetString("Text" + std::to_string(i % kTexts), text);
    s.SetInt("Round", i);
    if (i >= kFull && i < kFreed) s.SetString("New" + std::to_string(i), text);  // rows that need new pages
    s.Commit();
    if (i == kFull) disk.FillLeaving(0);
    if (i == kFreed) disk.Free(1900 << 10);
    told |= Told(s);
    peak_log = std::max(peak_log, fixtures::SmallDisk::SizeOf(path_ + "-wal"));
  }
  EXPECT_TRUE(told) << "the player hears that saving stopped";
  EXPECT_TRUE(FileCatchesUp(s, kTexts)) << "no flush: the writer keeps trying";
  EXPECT_EQ(RawValue("New" + std::to_string(kFreed - 1)), s.GetString("New" + std::to_string(kFreed - 1), "?"));
  EXPECT_LE(peak_log, (1 << 20) + (64 << 10)) << "the log stays bounded";
  EXPECT_TRUE(s.CanSave());
  EXPECT_FALSE(Told(s));

  // Full again after having worked: told again, and caught up again.
  disk.FillLeaving(0);
  for (int i = 0; i < 2000 && !told; ++i) {
    s.SetString("Later" + std::to_string(i), text);
    s.Commit();
  }
  told = false;
  for (int tries = 0; tries < 250 && !told; ++tries) {
    s.SetString("Later" + std::to_string(5000 + tries), text);
    s.Commit();
    told = Told(s);
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(told) << "told again";
  disk.Free(1 << 20);
  s.SetInt("Round", 4000);
  s.Commit();
  EXPECT_TRUE(FileCatchesUp(s, kTexts));
  EXPECT_TRUE(s.Flush());
}

}  // namespace
