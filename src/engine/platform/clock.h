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
};

class SystemClock final : public Clock {
 public:
  LocalDateTime LocalNow() const override;
  int32_t UtcOffsetSeconds() const override;
};

// Settable clock for tests and the headless runner.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(const LocalDateTime& now = {2024, 1, 1, 12, 0, 0, 0}, int32_t utc_offset_sec = 0);
  LocalDateTime LocalNow() const override;
  int32_t UtcOffsetSeconds() const override { return offset_sec_; }
  void Set(const LocalDateTime& now);
  void SetUtcOffset(int32_t sec) { offset_sec_ = sec; }
  void AdvanceMs(int64_t ms);
  void AdvanceSeconds(double sec) { AdvanceMs(static_cast<int64_t>(sec * 1000.0 + (sec >= 0 ? 0.5 : -0.5))); }

 private:
  int64_t ticks_;  // local wall time
  int32_t offset_sec_;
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
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text, int32_t utc_offset_sec);
inline std::string NowAsDateTimeText(const Clock& c) { return EncodeDateTimeText(c.LocalNow(), c.UtcOffsetSeconds()); }
inline std::optional<LocalDateTime> ParseDateTimeText(std::string_view text, const Clock& c) {
  return ParseDateTimeText(text, c.UtcOffsetSeconds());
}

}  // namespace ve
