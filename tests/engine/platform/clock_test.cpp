#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/platform/clock.h"
#include "engine/store/store.h"

namespace {

using ve::LocalDateTime;

TEST(DateTicks, KnownInstants) {
  struct Case {
    LocalDateTime t;
    int64_t ticks;
  };
  // A millisecond is 10000 ticks. The 2024 row therefore ends 10000 short of midnight, and the
  // last millisecond of year 9999 starts 9999 ticks before the largest value.
  const Case cases[] = {
      {{1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 1, 0, 0, 0, 0}, 621355968000000000},
      {{2000, 1, 1, 0, 0, 0, 0}, 630822816000000000},
      {{2000, 3, 1, 0, 0, 0, 0}, 630822816000000000 + 60ll * ve::kTicksPerDay},  // 2000 is a leap year
      {{2024, 2, 29, 23, 59, 59, 999}, 638448479999990000},
      {{9999, 12, 31, 23, 59, 59, 999}, ve::kMaxTicks - 9999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ve::ToTicks(c.t), c.ticks) << c.t.year << "-" << c.t.month;
    EXPECT_EQ(ve::FromTicks(c.ticks), c.t);
  }
  // Each row breaks one field by the smallest step or nearly so, such as 29 February in 1900,
  // which is divisible by 100 but not by 400 and so is no leap year.
  const LocalDateTime invalid[] = {
      {0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 4, 31},
      {2024, 1, 1, 24}, {2024, 1, 1, 0, 60}, {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, 0, 0, 0, 1000},
  };
  for (const auto& t : invalid) EXPECT_FALSE(ve::ToTicks(t).has_value()) << t.year << "-" << t.month << "-" << t.day;
}

TEST(DateTimeText, EncodesUtcTicksWithTheLocalFlag) {
  // Values worked out by hand: ticks | 1 << 63, read as signed.
  EXPECT_EQ(ve::EncodeDateTimeText({2000, 1, 1, 0, 0, 0, 0}, 0), "-8592549220854775808");
  EXPECT_EQ(ve::EncodeDateTimeText({1970, 1, 1, 0, 0, 0, 0}, 0), "-8602016068854775808");
  // Local 01:00 at UTC+1 is the same instant as 00:00 UTC.
  EXPECT_EQ(ve::EncodeDateTimeText({2000, 1, 1, 1, 0, 0, 0}, 3600), "-8592549220854775808");
  // Five hours are 180000000000 ticks. The same wall time at UTC+5 is an earlier instant, so the
  // second text is lower by exactly that much.
  EXPECT_EQ(ve::EncodeDateTimeText({2024, 2, 29, 23, 59, 59, 999}, 0), "-8584923556854785808");
  EXPECT_EQ(ve::EncodeDateTimeText({2024, 2, 29, 23, 59, 59, 999}, 5 * 3600), "-8584923736854785808");
  EXPECT_EQ(ve::EncodeDateTimeText({2024, 2, 30}, 0), "");
}

TEST(DateTimeText, RoundTripsAndFollowsTheCurrentOffset) {
  const int offsets[] = {0, 3600, -5 * 3600, 5 * 3600 + 1800, 14 * 3600, -12 * 3600};
  // The first and last rows sit at the ends of the range on purpose. Midnight of year 1 at UTC+14
  // lies before tick 0 in UTC, and 23:00 on the last day at UTC-12 lies past year 9999, yet both
  // must come back unchanged.
  const LocalDateTime times[] = {{2024, 12, 31, 23, 59, 59, 999}, {2000, 2, 29, 12, 30, 0, 5}, {1, 1, 1, 0, 0, 0, 0},
                                 {9999, 12, 31, 23, 0, 0, 0}};
  for (int off : offsets)
    for (const auto& t : times) {
      const std::string text = ve::EncodeDateTimeText(t, off);
      ASSERT_FALSE(text.empty());
      // The local flag is the sign bit, so the number is negative whatever the date.
      EXPECT_EQ(text[0], '-');
      const auto back = ve::ParseDateTimeText(text, off);
      ASSERT_TRUE(back.has_value()) << text << " at " << off;
      EXPECT_EQ(*back, t) << text << " at " << off;
    }
  // Saved at UTC+2, read at UTC+1: the same instant, an hour earlier on the wall.
  const auto moved = ve::ParseDateTimeText(ve::EncodeDateTimeText({2024, 10, 27, 2, 30, 0, 0}, 7200), 3600);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, (LocalDateTime{2024, 10, 27, 1, 30, 0, 0}));
}

TEST(DateTimeText, BadTextIsRefused) {
  // The whole string has to be one plain number. A lenient parser such as strtoll would skip the
  // leading space and stop quietly at the trailing "x".
  const char* bad[] = {
      "", " ", "abc", "-", "--8592549220854775808", "-8592549220854775808 ", " -8592549220854775808",
      "-8592549220854775808x", "630822816000000000",  // no local flag
      "-4000000000000000000",                          // bit 62 set as well
      "-9223372036854775809",                          // out of 64-bit range
      "99999999999999999999999", "-0x1", "+630822816000000000", "-8592549220854775808\n",
      "-6067993060854775808",  // one tick past year 9999
  };
  for (const char* t : bad) EXPECT_FALSE(ve::ParseDateTimeText(t, 0).has_value()) << "'" << t << "'";
  // Out of range once the offset is added.
  EXPECT_FALSE(ve::ParseDateTimeText(ve::EncodeDateTimeText({9999, 12, 31, 23, 0, 0, 0}, 0), 7200).has_value());
}

TEST(FakeClock, AdvancesAcrossBoundaries) {
  ve::FakeClock c({2023, 12, 31, 23, 59, 59, 500}, 3600);
  c.AdvanceMs(600);
  EXPECT_EQ(c.LocalNow(), (LocalDateTime{2024, 1, 1, 0, 0, 0, 100}));
  // 1 January plus 59 days is 29 February in a leap year: 31 days reach 1 February and 28 more
  // reach the 29th. Stepping back 1.5 s from 00:00:00.100 then crosses midnight again.
  c.AdvanceSeconds(59 * 86400.0);
  EXPECT_EQ(ve::DayStamp(c.LocalNow()), "20240229");
  c.AdvanceSeconds(-1.5);
  EXPECT_EQ(c.LocalNow(), (LocalDateTime{2024, 2, 28, 23, 59, 58, 600}));
  EXPECT_DOUBLE_EQ(ve::SecondsBetween({2024, 3, 5, 0, 0, 0, 0}, {2024, 3, 6, 0, 0, 1, 250}), 86401.25);
  EXPECT_EQ(ve::DayStamp({2025, 3, 5}), "20250305");
  // The year is padded to four digits, which keeps the stamp at eight characters.
  EXPECT_EQ(ve::DayStamp({33, 11, 9}), "00331109");
  const auto back = ve::ParseDateTimeText(ve::NowAsDateTimeText(c), c);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c.LocalNow());
}

TEST(SystemClock, MatchesTheTimeZone) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. After that, old
  // only tells whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("TZ", "XYZ-3", 1);  // POSIX sign: three hours east of UTC
  tzset();
  ve::SystemClock c;
  EXPECT_EQ(c.UtcOffsetSeconds(), 3 * 3600);
  // The local reading minus the offset is the current UTC instant.
  const auto ticks = ve::ToTicks(c.LocalNow());
  ASSERT_TRUE(ticks.has_value());
  // 62135596800 is the number of seconds from year 1 to 1970, or 621355968000000000 ticks divided
  // by 10000000.
  const int64_t unix_sec = (*ticks / ve::kTicksPerSecond) - 62135596800 - 3 * 3600;
  EXPECT_NEAR(static_cast<double>(unix_sec), static_cast<double>(time(nullptr)), 60.0);
  old ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}

double Since(const ve::LocalDateTime& a, const ve::Clock& c) { return ve::SecondsBetween(a, c.LocalNow()); }

TEST(SteadyClock, MovesOnlyWithRealTimeAcrossRestartsAndReboots) {
  ve::FakeClock device({2026, 12, 23, 10, 0, 0, 0}, 3600);
  ve::Store store;  // in memory
  const ve::LocalDateTime start = device.LocalNow();
  {
    ve::SteadyClock c(device, &store);
    EXPECT_EQ(c.LocalNow(), start);
    device.AdvanceSeconds(90);
    // AdvanceSeconds passes real time, while MoveWallSeconds is someone setting the device's
    // clock. Only the 90 s of real time may show, whichever way the wall is moved.
    device.MoveWallSeconds(86400);
    EXPECT_NEAR(Since(start, c), 90, 1e-3);
    device.MoveWallSeconds(-3 * 86400);
    EXPECT_NEAR(Since(start, c), 90, 1e-3);
    c.Keep();
  }
  // A restart in the same boot carries on from the record.
  ve::SteadyClock again(device, &store);
  EXPECT_NEAR(Since(start, again), 90, 1e-3);
  device.AdvanceSeconds(10);
  // A reboot: the device clock's advance counts when it is more than the
  // time since the boot, else the time since the boot.
  struct Case {
    // In seconds. The expected advance is the larger of the first two: 3600 against 60, 60 against
    // -86400, and 60 against 5.
    double wall_move, uptime, expect;
  } cases[] = {{3600, 60, 3600}, {-86400, 60, 60}, {5, 60, 60}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wall_move);
    ve::Store s;
    // Keep is not called here. The case with the wall moved back gives 60 only if building or
    // reading this clock has already left a record in the store.
    ve::SteadyClock before(device, &s);
    const ve::LocalDateTime t0 = before.LocalNow();
    device.MoveWallSeconds(k.wall_move);
    device.Reboot(k.uptime);
    ve::SteadyClock after(device, &s);
    EXPECT_NEAR(Since(t0, after), k.expect, 1e-3);
  }
  // The local time follows the time zone the device is in.
  ve::Store s;
  ve::SteadyClock zoned(device, &s);
  const ve::LocalDateTime t1 = zoned.LocalNow();
  device.SetUtcOffset(7200);
  EXPECT_NEAR(Since(t1, zoned), 3600, 1e-3);
}

TEST(SteadyClock, UnreadableRecordOrNoBootClockFollowTheDevice) {
  ve::FakeClock device({2026, 12, 23, 10, 0, 0, 0});
  for (const char* rec : {"", "garbage", "1 -5 3 4 x", "2 1 2 3 id"}) {
    SCOPED_TRACE(rec);
    ve::Store store;
    // The bad record is planted before the clock is built, so the clock meets it as it would after
    // a restart and must start from the device's time.
    store.SetString(ve::SteadyClock::kRecordKey, rec);
    ve::SteadyClock c(device, &store);
    EXPECT_EQ(c.LocalNow(), device.LocalNow());
  }
  // Overrides just the two functions shown, so whatever Clock answers by default about the time
  // since boot applies. Without that measure a wall move cannot be told from real time, and the
  // 600 s show in full.
  struct NoBoot final : ve::Clock {
    ve::FakeClock& f;
    explicit NoBoot(ve::FakeClock& fc) : f(fc) {}
    ve::LocalDateTime LocalNow() const override { return f.LocalNow(); }
    int32_t UtcOffsetSeconds() const override { return 0; }
  } no_boot(device);
  ve::Store store;
  ve::SteadyClock c(no_boot, &store);
  device.MoveWallSeconds(600);
  EXPECT_EQ(c.LocalNow(), device.LocalNow());
}

// A device without a readable boot id: five launches in one boot, a reboot
// among them and the wall clock moved: the clock never runs ahead of the
// device clock, and the uptime (an hour here) is never added again.
TEST(SteadyClock, WithoutABootIdLaunchesNeverRunAheadOfTheDevice) {
  ve::FakeClock device({2026, 12, 23, 10, 0, 0, 0}, 3600);
  device.SetBootIdKnown(false);
  ve::Store store;
  const ve::LocalDateTime start = device.LocalNow();
  double real = 0;
  for (int launch = 0; launch < 5; ++launch) {
    SCOPED_TRACE(launch);
    ve::SteadyClock c(device, &store);
    EXPECT_LE(ve::SecondsBetween(device.LocalNow(), c.LocalNow()), 1e-3) << "ahead of the device";
    EXPECT_NEAR(Since(start, c), real, 1e-3) << "the same boot: only real time passed";
    device.AdvanceSeconds(600);
    real += 600;
    c.Keep();
  }
  device.Reboot(120);
  device.AdvanceSeconds(0);
  ve::SteadyClock rebooted(device, &store);
  EXPECT_LE(ve::SecondsBetween(device.LocalNow(), rebooted.LocalNow()), 1e-3);
  EXPECT_GE(Since(start, rebooted), real) << "a reboot never goes back";
  device.MoveWallSeconds(-86400);
  ve::SteadyClock moved_back(device, &store);
  EXPECT_EQ(moved_back.LocalNow(), device.LocalNow()) << "untrusted: the device clock as it is";
}

}  // namespace
