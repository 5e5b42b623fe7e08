/*
 * Holds the puzzle's level rows as text and turns one row into numbers. ParsePuzzleLevel cuts a
 * row at its underscores, reads the photo number from the first field and passes the other five to
 * ParseNumber. The first failure ends the parse with nullopt, so a caller never gets a half-filled
 * level. A row's index is not its photo number, since the table skips photos: row 2 is pz3.
 */
#include "content/puzzle_levels.h"

#include <charconv>
#include <system_error>

namespace content {

// The picture generator poses each photo's face from its row: the window's
// shape picks the part (wide: eyes, tall: nose, otherwise lips), its size the
// face's scale and its tilt the head's, so the part fills the window.
const std::string_view kPuzzleLevels[kPuzzleLevelCount] = {
    "pz0_-83_-60_80_50_0",
    "pz1_-275_-21_140_30_357",
    "pz3_150_2.5_150_50_345",
    "pz4_-11_-72_65_75_335",
    "pz5_-67_41_120_55_355",
    "pz7_240_16_80_65_7",
    "pz8_-191_-37_65_75_0",
    "pz9_-180_62_220_45_340",
    "pz10_-209_-130_95_50_357",
    "pz11_-138_-36_90_50_357",
    "pz12_5_-72_70_40_355",
    "pz13_-97_-155_75_70_12",
    "pz14_-53_-53_130_45_0",
    "pz15_41_-121_75_75_15",
    "pz16_-177_-100_190_50_3",
    "pz18_212_20_70_50_345",
    "pz19_50_-5_260_50_340",
    "pz20_-210_-142_110_50_25",
    "pz22_5_10_140_50_322",
    "pz23_142_-63_110_60_340",
    "pz24_-259_83_80_70_355",
    "pz25_178_-2_120_30_348",
    "pz27_-217_-27_130_50_0",
    "pz28_-230_-125_100_55_345",
    "pz29_78_44_65_60_0",
    "pz30_-217_74_130_45_0",
    "pz31_-279_-119_80_70_345",
    "pz33_84_-124_120_55_20",
    "pz35_-23_-37_60_75_0",
    "pz36_133_-66_80_50_352",
    "pz37_-98_92_130_40_5",
    "pz38_53_13_130_40_5",
    "pz39_172_1_170_40_0",
    "pz40_179_42_180_40_25",
    "pz41_-3_-2_200_35_0",
    "pz42_-105_26_90_60_0",
    "pz44_46_-103_130_50_0",
    "pz45_-197_20_130_80_345",
    "pz49_26_-119_75_75_352",
    "pz50_-192_33_70_65_10",
    "pz52_-214_-112_100_60_25",
    "pz53_-154_54_90_40_340",
    "pz54_-283_-25_65_65_345",
    "pz56_-236_15_130_40_0",
    "pz57_-11_-44_80_65_357",
    "pz59_-175_-121_70_60_10",
    "pz61_206_51_220_40_335",
    "pz63_-4_-33_80_70_3",
    "pz66_194_2_160_50_8",
    "pz67_-312_-65_80_60_0",
    "pz69_206_-149_100_50_20",
    "pz70_-284_69_75_70_0",
    "pz71_-291_20_70_50_345",
    "pz73_201_-46_65_70_7",
    "pz74_-148_-25_220_45_0",
    "pz76_72_-90_130_60_7",
    "pz78_205_-30_75_75_335",
    "pz79_35_15_130_60_340",
    "pz80_-169_62_80_60_0",
    "pz81_-50_16.1_170_40_348",
    "pz82_100_-14_90_50_8",
    "pz83_-225_76_140_50_352",
    "pz84_84_-98_120_60_335",
    "pz85_-66_-86_60_60_7",
    "pz87_109_30_110_45_8",
    "pz88_-282_-104_130_40_357",
    "pz89_-41_8_65_70_15",
    "pz90_170_-120_60_70_0",
};

namespace {

bool ParseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  // The fixed format takes decimals such as "2.5" but no exponent: "1e2" stops at the e, so p
  // falls short of end and the field is refused. By then out may already hold the 1, so it counts
  // only when the result is true.
  auto [p, ec] = std::from_chars(s.data(), end, out, std::chars_format::fixed);
  return ec == std::errc() && p == end;
}

}  // namespace

// "pz3_150_2.5_150_50_345" gives photo 3, centre (150, 2.5), size 150 x 50 and angle 345. The
// fields are views into row, but the result holds only numbers and may outlive it.
std::optional<PuzzleLevel> ParsePuzzleLevel(std::string_view row) {
  std::string_view f[6];
  int n = 0;
  size_t start = 0;
  while (true) {
    const size_t cut = row.find('_', start);
    // f has room for indexes 0 to 5, so a seventh field must be refused before the write below; a
    // trailing underscore after the angle already counts as one.
    if (n == 6) return std::nullopt;
    f[n++] = row.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (n != 6) return std::nullopt;
  if (f[0].size() < 3 || f[0].substr(0, 2) != "pz") return std::nullopt;
  PuzzleLevel lv;
  const std::string_view num = f[0].substr(2);
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), lv.photo);
  // from_chars accepts a minus sign and stops quietly at the first non-digit, so "pz-4" needs the
  // sign test and "pz3a" the end test; a number too big for int sets ec.
  if (ec != std::errc() || p != num.data() + num.size() || lv.photo < 0) return std::nullopt;
  if (!ParseNumber(f[1], lv.x) || !ParseNumber(f[2], lv.y) || !ParseNumber(f[3], lv.w) ||
      !ParseNumber(f[4], lv.h) || !ParseNumber(f[5], lv.angle))
    return std::nullopt;
  if (lv.w <= 0 || lv.h <= 0) return std::nullopt;
  return lv;
}

}  // namespace content
