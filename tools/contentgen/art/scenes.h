// Photos built from the member portraits: puzzle photos, reward photo cards,
// gallery photos and the games' member pictures.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "face.h"

namespace art {

inline constexpr int kPhotoW = 1280, kPhotoH = 720;
inline constexpr int kGalleryCount = 40;
inline constexpr int kGallerySize = 1080, kThumbSize = 200;
inline constexpr int kRewardW = 720, kRewardH = 1280;

// A scene behind a portrait, in one of several styles tinted by `theme`.
void Background(cairo_t* cr, int w, int h, Rng& rng, Rgb theme);

// Member on puzzle photo N (0..90): every member appears 13 times, never on
// two photos in a row.
int PuzzlePhotoMember(int photo);

// Where a photo's parts ended up, in the puzzle's canvas units (720 x 405
// over the photo, origin at its centre, y up, angle counter-clockwise).
struct CanvasBox {
  Part part;
  double x, y, w, h, angle;
};
struct PuzzlePhotoReport {
  int photo = 0;
  int member = 0;
  int level = -1;            // level that uses the photo, or -1
  int windowPart = -1;       // Part the level's window frames, or -1
  std::array<CanvasBox, 3> parts{};
};

// Draws and writes served/vellora/puzzle/pzN.jpg.
PuzzlePhotoReport RenderPuzzlePhoto(int photo, const std::string& served);

int RewardMember(int n);
void RenderReward(int n, const std::string& served);
void RenderGalleryPhoto(int n, const std::string& served);
void RenderMemberPicture(int member, const std::string& res);

}  // namespace art
