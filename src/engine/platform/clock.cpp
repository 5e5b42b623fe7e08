/*
 * Turns calendar dates into ticks counted from 0001-01-01 and back, stores them as text, and
 * supplies the clocks that read the time. ToTicks and FromTicks are the base the other conversions
 * go through. SteadyClock takes the device's time once, at construction, corrects it with the
 * record left in the store, and from then on counts only time since boot, so changing the device
 * clock during play does not move it. Without a time since boot it just passes on the device's
 * time.
 */
#include "engine/platform/clock.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "engine/store/store.h"

namespace ve {
namespace {

constexpr int64_t kDaysTo1970 = 719'162;  // 0001-01-01 .. 1970-01-01
// The top two bits of a stored value tell its kind, the low 62 carry UTC ticks.
constexpr uint64_t kLocalBit = 1ull << 63;
constexpr uint64_t kUtcBit = 1ull << 62;
constexpr int64_t kTicksMask = (1ll << 62) - 1;
constexpr int64_t kTicksCeiling = 1ll << 62;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, which is 1
// January, and the year goes up by one to 1970.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

}  // namespace

// Checks every field first, since DaysInMonth indexes its table by month. 29 February 2023 gives
// nullopt, not 1 March.
std::optional<int64_t> ToTicks(const LocalDateTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
    return std::nullopt;
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDaysTo1970;
  const int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return secs * kTicksPerSecond + t.millisecond * kTicksPerMs;
}

// Out of range ticks are clamped, so the result is a valid date; what is left below a millisecond
// is dropped.
LocalDateTime FromTicks(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  if (ticks > kMaxTicks) ticks = kMaxTicks;
  LocalDateTime t;
  const int64_t days = ticks / kTicksPerDay;
  int64_t rem = ticks % kTicksPerDay;
  CivilFromDays(days - kDaysTo1970, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rem / (3600 * kTicksPerSecond));
  rem %= 3600 * kTicksPerSecond;
  t.minute = static_cast<int>(rem / (60 * kTicksPerSecond));
  rem %= 60 * kTicksPerSecond;
  t.second = static_cast<int>(rem / kTicksPerSecond);
  t.millisecond = static_cast<int>(rem % kTicksPerSecond / kTicksPerMs);
  return t;
}

// Positive when b is later than a. An invalid date also gives 0, so 0 does not prove the two are
// equal.
double SecondsBetween(const LocalDateTime& a, const LocalDateTime& b) {
  const auto ta = ToTicks(a), tb = ToTicks(b);
  if (!ta || !tb) return 0.0;
  return static_cast<double>(*tb - *ta) / kTicksPerSecond;
}

// 5 March 2024 gives "20240305"; with four-digit years, stamps sort as text in date order. The
// fields are not checked.
std::string DayStamp(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  return buf;
}

// Leaves out empty for an invalid date. The local bit is the sign bit, so the number written is
// negative.
void EncodeDateTimeText(const LocalDateTime& local, int32_t utc_offset_sec, std::string& out) {
  out.clear();
  const auto ticks = ToTicks(local);
  if (!ticks) return;
  int64_t utc = *ticks - static_cast<int64_t>(utc_offset_sec) * kTicksPerSecond;
  if (utc < 0) utc += kTicksCeiling;  // a local time just after year 1 east of UTC
  const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(utc) | kLocalBit);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.assign(buf, r.ptr);
}

std::string EncodeDateTimeText(const LocalDateTime& local, int32_t utc_offset_sec) {
  std::string out;
  EncodeDateTimeText(local, utc_offset_sec, out);
  return out;
}

// The offset is the reader's, so a text written in another zone comes back as the same instant in
// local time here. Anything but one whole number marked local is refused.
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text, int32_t utc_offset_sec) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  const uint64_t bits = static_cast<uint64_t>(value);
  if (!(bits & kLocalBit) || (bits & kUtcBit)) return std::nullopt;
  int64_t utc = value & kTicksMask;
  // Midnight of 0001-01-01 at offset 3600 is stored as the ceiling less one hour; that lies within
  // a day of the ceiling, so it becomes minus one hour here and 0 once the offset is added.
  if (utc > kTicksCeiling - kTicksPerDay) utc -= kTicksCeiling;  // undo the wrap of EncodeDateTimeText
  const int64_t local = utc + static_cast<int64_t>(utc_offset_sec) * kTicksPerSecond;
  if (local < 0 || local > kMaxTicks) return std::nullopt;
  return FromTicks(local);
}

LocalDateTime SystemClock::LocalNow() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  LocalDateTime t;
  t.year = lt.tm_year + 1900;
  t.month = lt.tm_mon + 1;
  t.day = lt.tm_mday;
  t.hour = lt.tm_hour;
  t.minute = lt.tm_min;
  // ToTicks refuses second 60.
  t.second = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // leap second
  t.millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
  return t;
}

// Seconds east of UTC, daylight saving included, as it stands at this moment.
int32_t SystemClock::UtcOffsetSeconds() const {
  const time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  return static_cast<int32_t>(lt.tm_gmtoff);
}

// Counts time asleep too. The -1 makes SteadyClock fall back to the device's time.
int64_t SystemClock::BootMs() const {
#ifdef CLOCK_BOOTTIME
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
#endif
  return -1;
}

// Read once per process; stays empty where the file cannot be read.
std::string SystemClock::BootId() const {
  static const std::string id = [] {
    std::string s;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, f)) s = buf;
      std::fclose(f);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }();
  return id;
}

FakeClock::FakeClock(const LocalDateTime& now, int32_t utc_offset_sec) : ticks_(0), offset_sec_(utc_offset_sec) {
  Set(now);
}

// Moves the date but not the time since boot, like a player changing the device's clock. An
// invalid date becomes tick 0.
void FakeClock::Set(const LocalDateTime& now) {
  const auto t = ToTicks(now);
  ticks_ = t ? *t : 0;
}

LocalDateTime FakeClock::LocalNow() const { return FromTicks(ticks_); }

void FakeClock::AdvanceMs(int64_t ms) {
  ticks_ += ms * kTicksPerMs;
  boot_ms_ += ms;
}

// Restarts the uptime and leaves the date alone: 12.5 gives 12500 ms.
void FakeClock::Reboot(double uptime_sec) {
  ++boot_count_;
  boot_ms_ = static_cast<int64_t>(uptime_sec * 1000.0);
}

// ---- SteadyClock ----

namespace {
constexpr int64_t kRecordEveryMs = 30'000;

struct Record {
  int64_t utc = 0;         // this clock's time when written
  int64_t boot_ms = 0;     // the time since boot then
  int64_t device_utc = 0;  // the device clock then
  std::string boot_id;
};

// The boot id may be missing, but the three numbers must be there and in range; an empty text
// fails too.
std::optional<Record> ParseRecord(const std::string& text) {
  Record r;
  char id[80] = {};
  long long utc = 0, boot = 0, dev = 0;
  if (std::sscanf(text.c_str(), "1 %lld %lld %lld %79s", &utc, &boot, &dev, id) < 3) return std::nullopt;
  if (utc <= 0 || utc > kMaxTicks || boot < 0 || dev <= 0 || dev > kMaxTicks) return std::nullopt;
  r.utc = utc;
  r.boot_ms = boot;
  r.device_utc = dev;
  r.boot_id = id;
  return r;
}
}  // namespace

SteadyClock::SteadyClock(const Clock& device, Store* store) : device_(device), store_(store) {
  const int64_t boot = device_.BootMs();
  steady_ = boot >= 0;
  if (!steady_) return;
  const int64_t device_utc = DeviceUtcTicks();
  anchor_boot_ms_ = boot;
  anchor_utc_ = device_utc;
  // Read once: the record is refreshed during play without allocating.
  boot_id_ = device_.BootId();
  // The record is read back with %79s, which stops at a space and takes 79 characters at most. The
  // id is brought to that form here, or it would not match itself on the next start.
  for (char& c : boot_id_)
    if (c <= ' ' || c > '~') c = '_';
  if (boot_id_.size() > 79) boot_id_.resize(79);
  std::optional<Record> rec;
  if (store_) rec = ParseRecord(store_->GetString(kRecordKey, ""));
  // SaveRecord writes "-" for an empty id.
  const bool known = !boot_id_.empty() && rec && !rec->boot_id.empty() && rec->boot_id != "-";
  if (rec && !known) {
    // No boot id to tell a restart from a reboot. Uptime that went back is a
    // reboot; uptime that went on may be the same boot, so only the uptime
    // since the record counts (never the whole uptime again). Without a name
    // for the boot this clock is not trusted ahead of the device's.
    int64_t t = boot >= rec->boot_ms ? rec->utc + (boot - rec->boot_ms) * kTicksPerMs
                                     : rec->utc + std::max(device_utc - rec->device_utc, boot * kTicksPerMs);
    // Never ahead of the device here, unlike the branch below.
    anchor_utc_ = std::min({t, device_utc, kMaxTicks});
  } else if (rec) {
    const std::string& id = boot_id_;
    if (id == rec->boot_id && boot >= rec->boot_ms) {
      // The same boot: exactly the time since the record.
      anchor_utc_ = rec->utc + (boot - rec->boot_ms) * kTicksPerMs;
    } else {
      // A new boot: at least the time since it started has passed; the
      // device clock's advance when it says more (the phone was off).
      const int64_t device_advance = device_utc - rec->device_utc;
      // Five minutes after a boot, a device clock two hours past the record adds two hours; one
      // that was set back adds the five minutes.
      anchor_utc_ = rec->utc + std::max(device_advance, boot * kTicksPerMs);
    }
    anchor_utc_ = std::min(anchor_utc_, kMaxTicks);
  }
  // Must follow the choice of anchor, because SaveRecord writes UtcNowTicks.
  SaveRecord();
  if (store_) store_->Flush();
}

int64_t SteadyClock::DeviceUtcTicks() const {
  const auto t = ToTicks(device_.LocalNow());
  return (t ? *t : 0) - static_cast<int64_t>(device_.UtcOffsetSeconds()) * kTicksPerSecond;
}

// The anchor plus the uptime since it was taken. An uptime below the anchor's, or a failed read of
// -1, holds the time at the anchor.
int64_t SteadyClock::UtcNowTicks() const {
  if (!steady_) return DeviceUtcTicks();
  const int64_t boot = device_.BootMs();
  return anchor_utc_ + std::max<int64_t>(0, boot - anchor_boot_ms_) * kTicksPerMs;
}

// The offset is asked for on each call, so a change of zone shows at once while the UTC time runs
// on.
LocalDateTime SteadyClock::LocalNow() const {
  return FromTicks(UtcNowTicks() + static_cast<int64_t>(device_.UtcOffsetSeconds()) * kTicksPerSecond);
}

// Can be called often: it writes only after 30 seconds of uptime since the last record.
void SteadyClock::Keep() {
  if (!steady_ || device_.BootMs() - saved_boot_ms_ < kRecordEveryMs) return;
  SaveRecord();  // written with the next flush of the store
}

void SteadyClock::SaveRecord() {
  // Set even without a store, so that Keep still waits its interval.
  saved_boot_ms_ = device_.BootMs();
  if (!store_) return;
  char buf[160];
  // The order must match ParseRecord, which also expects the leading 1.
  std::snprintf(buf, sizeof buf, "1 %lld %lld %lld %s", static_cast<long long>(UtcNowTicks()),
                static_cast<long long>(saved_boot_ms_), static_cast<long long>(DeviceUtcTicks()),
                boot_id_.empty() ? "-" : boot_id_.c_str());
  store_->SetString(kRecordKey, buf);
}

}  // namespace ve
