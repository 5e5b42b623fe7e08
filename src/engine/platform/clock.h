// Local date and time, and the saved date-and-time text.
//
// The text form is the decimal of a signed 64-bit value: bit 63 set (a local
// time, so the number is negative), bit 62 clear, bits 0..61 the instant as
// 100 ns ticks since 0001-01-01 00:00 UTC, proleptic Gregorian. It is written
// from local time by subtracting the current UTC offset and read back by
// adding the then-current offset, so elapsed times measured against LocalNow()
// stay right across offset changes and app restarts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ve {

struct LocalDateTime {
  int year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const LocalDateTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime LocalNow() const = 0;
  // Local time minus UTC, in seconds (east of Greenwich is positive).
  virtual int32_t UtcOffsetSeconds() const = 0;
  // Milliseconds since the device started, sleep included: the player cannot
  // move it. -1 when the platform has no such clock.
  virtual int64_t BootMs() const { return -1; }
  // Names this start of the device (empty when unknown): BootMs of two
  // different boots cannot be compared.
  virtual std::string BootId() const { return {}; }
};

class SystemClock final : public Clock {
 public:
  LocalDateTime LocalNow() const override;
  int32_t UtcOffsetSeconds() const override;
  int64_t BootMs() const override;
  std::string BootId() const override;
};

// Settable clock for tests and the headless runner.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(const LocalDateTime& now = {2024, 1, 1, 12, 0, 0, 0}, int32_t utc_offset_sec = 0);
  LocalDateTime LocalNow() const override;
  int32_t UtcOffsetSeconds() const override { return offset_sec_; }
  void Set(const LocalDateTime& now);
  void SetUtcOffset(int32_t sec) { offset_sec_ = sec; }
  // Real time passing: the wall clock and the time since boot move together.
  void AdvanceMs(int64_t ms);
  void AdvanceSeconds(double sec) { AdvanceMs(static_cast<int64_t>(sec * 1000.0 + (sec >= 0 ? 0.5 : -0.5))); }
  // The player moving the device clock: only the wall time moves.
  void MoveWallSeconds(double sec) { ticks_ += static_cast<int64_t>(sec * kTicksPerSecondF); }
  // The device restarting: a new boot, `uptime_sec` into it.
  void Reboot(double uptime_sec = 30);
  int64_t BootMs() const override { return boot_ms_; }
  std::string BootId() const override { return boot_id_known_ ? "fake-boot-" + std::to_string(boot_count_) : std::string(); }
  // A device whose boot id cannot be read.
  void SetBootIdKnown(bool known) { boot_id_known_ = known; }

 private:
  static constexpr double kTicksPerSecondF = 10'000'000.0;
  int64_t ticks_;  // local wall time
  int32_t offset_sec_;
  int64_t boot_ms_ = 3'600'000;  // an hour after the device started
  int boot_count_ = 1;
  bool boot_id_known_ = true;
};

constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

// Ticks since 0001-01-01 00:00 of the fields read as one wall time; nullopt
// when a field is out of range (month 13, 30 February, year 0).
std::optional<int64_t> ToTicks(const LocalDateTime& t);
// Inverse of ToTicks for 0..kMaxTicks (sub-millisecond ticks are dropped).
LocalDateTime FromTicks(int64_t ticks);
// b - a in seconds.
double SecondsBetween(const LocalDateTime& a, const LocalDateTime& b);

// The local date as "yyyyMMdd".
std::string DayStamp(const LocalDateTime& t);

// Empty when the date is invalid (ParseDateTimeText refuses empty text).
std::string EncodeDateTimeText(const LocalDateTime& local, int32_t utc_offset_sec);
// The same text into out, replacing what it held: a kept string reuses its
// buffer, so saving a time allocates nothing.
void EncodeDateTimeText(const LocalDateTime& local, int32_t utc_offset_sec, std::string& out);
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text, int32_t utc_offset_sec);
inline std::string NowAsDateTimeText(const Clock& c) { return EncodeDateTimeText(c.LocalNow(), c.UtcOffsetSeconds()); }
inline std::optional<LocalDateTime> ParseDateTimeText(std::string_view text, const Clock& c) {
  return ParseDateTimeText(text, c.UtcOffsetSeconds());
}

class Store;

// The time the game goes by. The device clock can be moved by the player; this
// one moves only as real time passes: it follows the time since boot from a
// record kept in the store (key "ClockRecord"), so a clock set forward gives
// nothing early and a clock set back stalls nothing, also across restarts.
// After a reboot, when the time since boot starts over, it takes the device
// clock's advance, but never less than the time since that boot. Where the
// boot cannot be named (no boot id), a launch adds only the uptime since the
// record, and the clock is never ahead of the device clock.
class SteadyClock final : public Clock {
 public:
  static inline const std::string kRecordKey = "ClockRecord";

  // Reads the record from the store (may be null: then a fresh start) and writes the new one.
  SteadyClock(const Clock& device, Store* store);
  LocalDateTime LocalNow() const override;
  int32_t UtcOffsetSeconds() const override { return device_.UtcOffsetSeconds(); }
  int64_t BootMs() const override { return device_.BootMs(); }
  std::string BootId() const override { return device_.BootId(); }
  // Once a frame: refreshes the record now and then (no work in between).
  void Keep();
  // UTC ticks of now on this clock.
  int64_t UtcNowTicks() const;

 private:
  int64_t DeviceUtcTicks() const;
  void SaveRecord();

  const Clock& device_;
  Store* store_;
  bool steady_ = false;   // false: no boot clock here, the device clock as it is
  int64_t anchor_utc_ = 0;
  int64_t anchor_boot_ms_ = 0;
  int64_t saved_boot_ms_ = 0;
  std::string boot_id_;
};

}  // namespace ve
