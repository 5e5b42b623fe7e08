/*
 * Holds the puzzle level table to its expected content and checks the parser that the other checks
 * depend on. A few rows are compared as they stand, then every row is parsed and its numbers are
 * tested for photo order, bounds and unique extremes. The last test gives the parser strings of
 * its own, both good and malformed. A row joins photo, x, y, width, height and angle with
 * underscores. The tests share no state, so their order does not matter.
 */
#include "content/puzzle_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using content::kPuzzleLevels;
using content::ParsePuzzleLevel;

TEST(PuzzleLevels, QuotedRowsAreVerbatimAtTheirLevels) {
  const struct {
    int level;
    const char* row;
  } cases[] = {
      {0, "pz0_-83_-60_80_50_0"},       {2, "pz3_150_2.5_150_50_345"},
      {10, "pz12_5_-72_70_40_355"},     {16, "pz19_50_-5_260_50_340"},
      {18, "pz22_5_10_140_50_322"},     {30, "pz37_-98_92_130_40_5"},
      {49, "pz67_-312_-65_80_60_0"},    {59, "pz81_-50_16.1_170_40_348"},
      {67, "pz90_170_-120_60_70_0"},
  };
  for (const auto& c : cases) EXPECT_EQ(kPuzzleLevels[c.level], c.row) << "level " << c.level;
}

TEST(PuzzleLevels, PhotoNumbersFollowTheLevelOrder) {
  // The index is the level and the value its photo. Numbers rise but skip some photos, so level 2
  // shows photo 3. A list that is too short would be padded with zeros and fail the comparison.
  const int photos[content::kPuzzleLevelCount] = {
      0,  1,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 22, 23, 24, 25, 27,
      28, 29, 30, 31, 33, 35, 36, 37, 38, 39, 40, 41, 42, 44, 45, 49, 50, 52, 53, 54, 56, 57, 59,
      61, 63, 66, 67, 69, 70, 71, 73, 74, 76, 78, 79, 80, 81, 82, 83, 84, 85, 87, 88, 89, 90};
  for (int i = 0; i < content::kPuzzleLevelCount; ++i) {
    const auto lv = ParsePuzzleLevel(kPuzzleLevels[i]);
    ASSERT_TRUE(lv) << kPuzzleLevels[i];
    EXPECT_EQ(lv->photo, photos[i]) << "level " << i;
    // The photo name is written without leading zeros or signs.
    EXPECT_EQ(std::string(kPuzzleLevels[i]).rfind("pz" + std::to_string(photos[i]) + "_", 0), 0u);
  }
}

TEST(PuzzleLevels, RowsStayWithinTheBoundsAndReachThem) {
  // Each minimum starts far above and each maximum far below the real values, so the first row
  // replaces them all.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9, minW = 1e9, maxW = -1e9;
  double minH = 1e9, maxH = -1e9, minA = 1e9, maxA = -1e9;
  int fractional = 0;
  for (int i = 0; i < content::kPuzzleLevelCount; ++i) {
    const auto lv = ParsePuzzleLevel(kPuzzleLevels[i]);
    ASSERT_TRUE(lv) << kPuzzleLevels[i];
    SCOPED_TRACE(kPuzzleLevels[i]);
    EXPECT_GE(lv->x, -312);
    EXPECT_LE(lv->x, 240);
    EXPECT_GE(lv->y, -155);
    EXPECT_LE(lv->y, 92);
    EXPECT_GE(lv->w, 60);
    EXPECT_LE(lv->w, 260);
    EXPECT_GE(lv->h, 30);
    EXPECT_LE(lv->h, 80);
    EXPECT_GE(lv->angle, 0);
    EXPECT_LE(lv->angle, 357);
    // The whole window lies on the photo container before it turns.
    EXPECT_LE(std::abs(lv->x) + lv->w / 2, content::kPuzzleCanvasWidth / 2);
    // x and y are the window's centre measured from the middle of the canvas, so the far edge is
    // the distance plus half the size. Level 30, with y 92 and height 40, reaches 112.
    EXPECT_LE(std::abs(lv->y) + lv->h / 2, content::kPuzzleCanvasHeight / 2);
    minX = std::min(minX, lv->x), maxX = std::max(maxX, lv->x);
    minY = std::min(minY, lv->y), maxY = std::max(maxY, lv->y);
    minW = std::min(minW, lv->w), maxW = std::max(maxW, lv->w);
    minH = std::min(minH, lv->h), maxH = std::max(maxH, lv->h);
    minA = std::min(minA, lv->angle), maxA = std::max(maxA, lv->angle);
    // Each comparison adds 0 or 1, so this counts fields with a fraction, such as 2.5 in level 2
    // and 16.1 in level 59.
    for (double v : {lv->x, lv->y, lv->w, lv->h, lv->angle}) fractional += v != std::floor(v);
  }
  // The loop shows that no row passes a bound; these show that some row reaches it. Whole numbers
  // of this size are exact in a double, so plain equality works.
  EXPECT_EQ(minX, -312);
  EXPECT_EQ(maxX, 240);
  EXPECT_EQ(minY, -155);
  EXPECT_EQ(maxY, 92);
  EXPECT_EQ(minW, 60);
  EXPECT_EQ(maxW, 260);
  EXPECT_EQ(minH, 30);
  EXPECT_EQ(maxH, 80);
  EXPECT_EQ(minA, 0);
  EXPECT_EQ(maxA, 357);
  EXPECT_EQ(fractional, 2);  // levels 2 and 59
}

TEST(PuzzleLevels, TellingRowsAreTheOnlyExtremes) {
  // Level 16 is the only widest window, 30 the only highest, 49 the only one
  // furthest left, and 18 the most tilted.
  for (int i = 0; i < content::kPuzzleLevelCount; ++i) {
    const auto lv = ParsePuzzleLevel(kPuzzleLevels[i]);
    ASSERT_TRUE(lv);
    // Tilt is the shorter way round to upright: 322 gives min(322, 38) = 38, and 5 stays 5.
    const double tilt = std::min(lv->angle, 360 - lv->angle);
    // The strict comparison makes a tie fail too. The named level is skipped because it holds the
    // extreme itself.
    if (i != 16) {
      EXPECT_LT(lv->w, 260) << i;
    }
    if (i != 30) {
      EXPECT_LT(lv->y, 92) << i;
    }
    if (i != 49) {
      EXPECT_GT(lv->x, -312) << i;
    }
    if (i != 18) {
      EXPECT_LT(tilt, 38) << i;
    }
  }
}

TEST(PuzzleLevels, ParseReadsFieldsAndRejectsMalformedRows) {
  const auto lv = ParsePuzzleLevel("pz81_-50_16.1_170_40_348");
  ASSERT_TRUE(lv);
  EXPECT_EQ(lv->photo, 81);
  EXPECT_DOUBLE_EQ(lv->x, -50);
  EXPECT_DOUBLE_EQ(lv->y, 16.1);
  EXPECT_DOUBLE_EQ(lv->w, 170);
  EXPECT_DOUBLE_EQ(lv->h, 40);
  EXPECT_DOUBLE_EQ(lv->angle, 348);
  // The strings cover wrong field counts, a wrong prefix, a missing, non-numeric or negative
  // photo, trailing letters, an empty field, zero width, negative height, a decimal comma and a
  // trailing underscore.
  for (const char* bad : {"", "pz1_1_2_3_4", "pz1_1_2_3_4_5_6", "px1_1_2_3_4_5", "pz_1_2_3_4_5",
                          "pzA_1_2_3_4_5", "pz-1_1_2_3_4_5", "pz1_1x_2_3_4_5", "pz1_1__3_4_5",
                          "pz1_1_2_0_4_5", "pz1_1_2_3_-4_5", "pz1_1,5_2_3_4_5", "pz1_1_2_3_4_5_"})
    EXPECT_FALSE(ParsePuzzleLevel(bad)) << bad;
}

}  // namespace
