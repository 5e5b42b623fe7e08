// The seven members' portraits. Each member has one fixed look (eyes, nose,
// lips, hair, skin); a photo varies only the pose, gaze, outfit and scene, so
// any face part on its own still tells the member.
#pragma once

#include <array>

#include "gfx.h"

namespace art {

inline constexpr int kMembers = 7;

enum class Part { Eyes = 0, Nose = 1, Lips = 2 };
const char* PartName(Part p);

// Where a part was drawn, in device pixels; angle in degrees counter-clockwise
// as seen on screen (the face's tilt).
struct PartBox {
  Part part = Part::Eyes;
  double cx = 0, cy = 0, w = 0, h = 0, angle = 0;
};

struct Pose {
  double x = 0, y = 0;  // face centre, device pixels
  double scale = 300;   // face width, device pixels
  double tilt = 0;      // degrees counter-clockwise
  double gaze = 0;      // -1 (looking left) .. 1 (looking right)
  double bodyTilt = 0.4;  // share of the tilt the shoulders follow
};

struct Outfit {
  Rgb main, accent;
  int collar = 0;   // 0 crew, 1 v-neck, 2 shirt collar, 3 hoodie, 4 jacket
  int pattern = 0;  // 0 plain, 1 stripes, 2 dots, 3 stars
};

// A member's own palette, for backgrounds and cards that match the member.
Rgb ThemeColour(int member);
Rgb HairColour(int member);

// An outfit in the member's colours, varied by the random source.
Outfit MemberOutfit(int member, Rng& rng);

// Draws hair, body, head and face; returns the boxes of the eyes, the nose
// and the lips (in Part order).
std::array<PartBox, 3> DrawPerson(cairo_t* cr, int member, const Pose& pose,
                                  const Outfit& outfit);

// The part's box in face units (face width 1, y down, origin at the face
// centre), before any pose.
struct FaceBox {
  double cx, cy, w, h;
};
FaceBox PartInFace(int member, Part p);

// Which part a puzzle window shows best: wide windows frame the eyes, tall
// ones the nose, the rest the lips.
Part PartForWindow(double w, double h);

// Pose that puts the part's centre on (px, py) with the given tilt, sized so
// the part fills a window of w_px x h_px.
Pose PoseForPart(int member, Part part, double px, double py, double w_px, double h_px,
                 double tilt);

}  // namespace art
