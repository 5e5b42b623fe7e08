// The face-part puzzle's level table: one string per level, "pzN_x_y_w_h_angle".
// x, y: window centre in photo-container canvas units (origin at the photo
// centre, y up); w, h: window size; angle: counter-clockwise degrees.
#pragma once

#include <optional>
#include <string_view>

namespace content {

inline constexpr int kPuzzleLevelCount = 68;
inline constexpr int kPuzzlePhotoCount = 91;  // photos pz0 .. pz90; not all are levels

// Size of the photo container the window coordinates refer to.
inline constexpr double kPuzzleCanvasWidth = 720.0;
inline constexpr double kPuzzleCanvasHeight = 405.0;

extern const std::string_view kPuzzleLevels[kPuzzleLevelCount];

struct PuzzleLevel {
  int photo = 0;  // N of "pzN"
  double x = 0, y = 0, w = 0, h = 0, angle = 0;
};

// Strict parse of one level string; nullopt on anything malformed (wrong
// field count, a photo name that is not "pz" digits, a number with trailing
// junk, a negative or zero size).
std::optional<PuzzleLevel> ParsePuzzleLevel(std::string_view row);

}  // namespace content
