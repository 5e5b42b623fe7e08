/*
 * Paints a head and shoulders with cairo and reports where the eyes, nose and lips landed. A table
 * row of colours, styles and measurements describes each member, and the drawing steps branch on
 * its style values or on the member index. DrawPerson runs the steps back to front, because later
 * shapes cover earlier ones. PoseForPart works in the other direction: it finds the scale and head
 * position that put one part at a wanted point, using the same PartInFace boxes that DrawPerson
 * reports. The steps share one cairo context, so colour, line width, cap and join carry over until
 * a restore.
 */
#include "face.h"

#include <algorithm>
#include <cmath>

namespace art {
namespace {

// Poses hold their tilt in degrees while cairo and the math functions take radians; a tilt of 10
// becomes about 0.175.
constexpr double kDeg = M_PI / 180.0;

// Face layout (face units: face width 1, y down, origin at the face centre).
constexpr double kEyeX = 0.2, kEyeY = -0.04;
// DrawPerson moves the origin here before drawing the lips, so lip measurements count from the
// mouth line. PartInFace has to add the value back to get face units.
constexpr double kMouthY = 0.35;

// The style enums are unscoped so that their values convert to the plain int fields of Look. A new
// style needs a case in the function that switches on it, otherwise that switch draws nothing
// special for it.
enum EyeStyle { kAlmond, kCatWing, kRound, kGlasses, kDoeLashes, kFox, kSparkle };
enum NoseStyle { kButton, kNarrow, kBroad, kPointedStud, kUpturned, kSharp, kTiny };
enum LipStyle { kHeartRed, kThinNude, kSmileTeeth, kPlumPout, kCupidGloss, kSmirk, kRoundGradient };
enum HairStyle { kLongStraight, kUndercut, kCurly, kBob, kLongWavy, kSpiky, kBuns };

// Rows are filled by position, so a field added or moved here shifts the later values of each row
// in kLooks. Lengths are in face units, so nothing in a row depends on the output size.
struct Look {
  // Hex strings, parsed at each use. hairHi is the top colour of the front hair gradient and the
  // colour of its light strands; irisDark is both the end of the iris gradient and its rim.
  const char *skin, *blush, *hair, *hairHi, *iris, *irisDark, *brow, *lip, *lipDark, *lid;
  int eye;
  // eyeW is the full width, which the drawing code halves. eyeH sets the height of curve control
  // points, so the opening itself is lower: a curve with both controls at -h peaks at about 0.75
  // h. eyeLift raises the outer corner above the inner one.
  double eyeW, eyeH, eyeLift, irisR;
  // A positive browTilt raises the outer end of the brow by the full amount and lowers the inner
  // end by a fifth of it.
  double browThick, browArch, browTilt;
  int nose;
  double noseW;
  int lips;
  // Unlike eyeW and noseW, lipHalfW is already a half width. lipUp and lipLow are measured from
  // the mouth line, up and down. A negative lipCorner lifts the corners into a smile; the smirk
  // style replaces it with two values of its own.
  double lipHalfW, lipUp, lipLow, lipCorner;
  // jaw is a half width that shapes the outline around y 0.44, and chin is the y of the lowest
  // point of the face.
  double jaw, chin;
  int hairStyle;
  const char* theme;
};

// One row per member, index = member index.
const Look kLooks[kMembers] = {
    // Arin: almond brown eyes with a mole under the right eye, button nose,
    // full red heart lips, long straight black hair with blunt bangs.
    {"#f7dac8", "#f4a0a0", "#1d1b26", "#4a4860", "#6b3f24", "#2e1a0f", "#24202a", "#d6253f",
     "#9c1030", "#c98b8b", kAlmond, 0.209, 0.0862, 0.012, 0.047, 0.022, 0.02, 0.0, kButton, 0.12,
     kHeartRed, 0.105, 0.045, 0.055, 0.0, 0.42, 0.66, kLongStraight, "#e2435b"},
    // Juno: upturned grey cat eyes with a silver wing and a brow slit, long
    // straight narrow nose, thin wide nude lips, blue undercut.
    {"#eec7a8", "#e8a088", "#2f5ee0", "#7fa6ff", "#8e9aa6", "#3b4450", "#1e2a55", "#d99a86",
     "#a8685a", "#9aa7c4", kCatWing, 0.22, 0.0713, 0.03, 0.0414, 0.018, 0.008, 0.03, kNarrow,
     0.11, kThinNude, 0.14, 0.022, 0.03, -0.006, 0.40, 0.64, kUndercut, "#3a6df0"},
    // Leto: big round green eyes with freckles, broad nose, wide coral smile
    // with teeth, sandy curly hair, tanned skin.
    {"#d8a07a", "#d9826a", "#d8ac5e", "#f4d896", "#2f9e6e", "#134d35", "#7a5a2c", "#f07a62",
     "#b84a3a", "#b98a6a", kRound, 0.198, 0.109, 0.0, 0.0538, 0.02, 0.03, -0.01, kBroad, 0.2,
     kSmileTeeth, 0.14, 0.03, 0.045, -0.02, 0.45, 0.62, kCurly, "#17b3a3"},
    // Mira: violet eyes behind round gold glasses, pointed nose with a stud,
    // small dark plum pout, violet side-parted bob.
    {"#f3cfba", "#e99aa8", "#7b4bd0", "#b18cf2", "#8a4fd8", "#3a1a66", "#3b2a55", "#7a2456",
     "#4a1036", "#a88ac9", kGlasses, 0.198, 0.0805, 0.008, 0.0448, 0.016, 0.025, 0.0, kPointedStud,
     0.13, kPlumPout, 0.085, 0.04, 0.05, 0.0, 0.41, 0.68, kBob, "#8a55e0"},
    // Suri: amber doe eyes with long lashes and pink lids, small upturned
    // nose, glossy pink cupid-bow lips, long wavy pink hair.
    {"#fce3d6", "#f7a3b8", "#f49ac4", "#ffd0e6", "#d08a1e", "#6b3f08", "#a8607a", "#f07ca4",
     "#c24a76", "#f2a0c0", kDoeLashes, 0.209, 0.103, 0.004, 0.0515, 0.014, 0.035, 0.0, kUpturned,
     0.12, kCupidGloss, 0.1, 0.042, 0.048, 0.0, 0.41, 0.68, kLongWavy, "#ff7eb6"},
    // Teo: narrow golden fox eyes with orange shadow, sharp nose, rose smirk
    // with a mole above the lip, orange spiky fringe.
    {"#efc29c", "#ee9a7a", "#f27a22", "#ffbf73", "#e0a412", "#7a4a00", "#8a3a10", "#cf6472",
     "#973a48", "#f08a3c", kFox, 0.22, 0.0575, 0.035, 0.0381, 0.02, 0.0, 0.06, kSharp, 0.14,
     kSmirk, 0.11, 0.028, 0.036, 0.0, 0.40, 0.66, kSpiky, "#ff8a1f"},
    // Yena: huge sparkling blue eyes with a star sticker, tiny nose with a blush
    // band, small round gradient lips, mint space buns.
    {"#f9dccb", "#ff9fb2", "#6fd6c2", "#c2f5ea", "#2f7fe8", "#0f3a88", "#6a8a80", "#ff3f86",
     "#e0206a", "#a8d8ff", kSparkle, 0.22, 0.127, -0.004, 0.0627, 0.013, 0.03, -0.01, kTiny, 0.09,
     kRoundGradient, 0.07, 0.036, 0.046, 0.0, 0.43, 0.63, kBuns, "#2ec4b6"},
};

// The remainder keeps the sign of m in C++, so a second step brings negative indexes into range.
// With seven members, -1 gives -1, then 6, and 7 gives 0.
const Look& L(int m) { return kLooks[((m % kMembers) + kMembers) % kMembers]; }

// Radial fill helper.
void FillRadial(cairo_t* cr, double cx, double cy, double r, Rgb inner, Rgb outer,
                double a_in = 1, double a_out = 1, bool preserve = false) {
  // Fills the path the caller has already built, in the caller's current units. Both circles share
  // a centre and the inner radius is 0, so the colour depends on the distance from (cx, cy) alone.
  // Pass preserve when the same outline is to be stroked or clipped afterwards.
  FillWith(cr, Radial(cx, cy, 0, cx, cy, r, {{0, inner, a_in}, {1, outer, a_out}}),
           preserve ? Fill::Preserve : Fill::Path);
}

// Both ends have x 0, so the colour changes with y alone. The y range belongs to the gradient and
// not to the path, which lets several shapes share one shading range.
void FillVertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, bool preserve = false) {
  FillWith(cr, Linear(0, y0, 0, y1, {{0, top}, {1, bottom}}), preserve ? Fill::Preserve : Fill::Path);
}

// Soft glow: an ellipse that fades out to its edge.
void Glow(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb c, double alpha) {
  // Call with no path pending: cairo_save does not set the path aside, and the arc would be joined
  // to a leftover one by a straight line.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // Stretching a unit circle makes the gradient elliptical together with the outline, which a
  // plain radial gradient could not do. Both radii must be nonzero, since a zero scale puts the
  // cairo context into an error state.
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The colour is the same at both ends and just the opacity falls to 0, so the edge blends into
  // whatever lies below without a visible rim.
  FillRadial(cr, 0, 0, 1, c, c, alpha, 0);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- hair

void HairFill(cairo_t* cr, const Look& k, double y0, double y1, bool preserve = false) {
  // Front hair runs from the highlight at y0 to a darker shade of the base colour at y1, so y0
  // should be near the crown and y1 near the tips.
  FillVertical(cr, y0, y1, Hex(k.hairHi), Shade(Hex(k.hair), 0.8), preserve);
}

void HairBack(cairo_t* cr, const Look& k) {
  const Rgb dark = Shade(Hex(k.hair), 0.7);
  switch (k.hairStyle) {
    case kLongStraight:
      cairo_move_to(cr, -0.6, -0.2);
      cairo_curve_to(cr, -0.62, -0.75, 0.62, -0.75, 0.6, -0.2);
      cairo_curve_to(cr, 0.64, 0.4, 0.7, 1.0, 0.72, 1.45);
      cairo_line_to(cr, -0.72, 1.45);
      cairo_curve_to(cr, -0.7, 1.0, -0.64, 0.4, -0.6, -0.2);
      cairo_close_path(cr);
      FillVertical(cr, -0.7, 1.45, Shade(Hex(k.hair), 1.0), dark);
      break;
    case kUndercut:
      Ellipse(cr, 0, -0.2, 0.53, 0.5);
      SetRgb(cr, dark);
      cairo_fill(cr);
      break;
    case kCurly:
      // With y pointing down, angles between pi and 2 pi lie above the centre. The eleven circles
      // run from 0.95 pi to 2.05 pi, over the top of the head and slightly below the centre line
      // at each side.
      for (int i = 0; i < 11; ++i) {
        const double a = M_PI * (0.95 + i * 0.11);
        Ellipse(cr, 0.55 * std::cos(a), -0.12 + 0.58 * std::sin(a), 0.14, 0.14);
      }
      Ellipse(cr, -0.5, 0.05, 0.12, 0.14);
      Ellipse(cr, 0.5, 0.05, 0.12, 0.14);
      SetRgb(cr, Shade(Hex(k.hair), 0.78));
      cairo_fill(cr);
      break;
    case kBob:
      cairo_move_to(cr, -0.62, -0.1);
      cairo_curve_to(cr, -0.64, -0.8, 0.64, -0.8, 0.62, -0.1);
      cairo_curve_to(cr, 0.64, 0.25, 0.66, 0.45, 0.6, 0.56);
      cairo_curve_to(cr, 0.3, 0.62, -0.3, 0.62, -0.6, 0.56);
      cairo_curve_to(cr, -0.66, 0.45, -0.64, 0.25, -0.62, -0.1);
      cairo_close_path(cr);
      FillVertical(cr, -0.7, 0.6, Hex(k.hair), dark);
      break;
    case kLongWavy: {
      cairo_move_to(cr, -0.6, -0.2);
      cairo_curve_to(cr, -0.62, -0.78, 0.62, -0.78, 0.6, -0.2);
      // Walks down the right edge in four waves of 0.42 each, from y -0.2 to 1.48, with the wave
      // ends drifting outwards from x 0.76 to 0.82.
      double y = -0.2;
      for (int i = 0; i < 4; ++i, y += 0.42)
        cairo_curve_to(cr, 0.78, y + 0.12, 0.62, y + 0.3, 0.76 + 0.02 * i, y + 0.42);
      cairo_curve_to(cr, 0.4, 1.62, -0.4, 1.62, -0.74, 1.48);
      // The left edge climbs back through the same four heights. The last wave drops the 0.02
      // offset so that it ends at (-0.6, -0.2), the starting point, and the outline closes without
      // a visible edge.
      y = 1.48;
      for (int i = 0; i < 4; ++i, y -= 0.42)
        cairo_curve_to(cr, -0.62, y - 0.12, -0.8, y - 0.3, -0.6 - (i == 3 ? 0 : 0.02), y - 0.42);
      cairo_close_path(cr);
      FillVertical(cr, -0.7, 1.55, Hex(k.hair), dark);
      break;
    }
    case kSpiky:
      cairo_move_to(cr, -0.56, -0.1);
      cairo_curve_to(cr, -0.6, -0.72, 0.6, -0.72, 0.56, -0.1);
      cairo_line_to(cr, 0.5, 0.35);
      cairo_line_to(cr, 0.36, 0.28);
      cairo_line_to(cr, -0.36, 0.28);
      cairo_line_to(cr, -0.5, 0.35);
      cairo_close_path(cr);
      SetRgb(cr, dark);
      cairo_fill(cr);
      break;
    case kBuns:
      // Here and in the loops below, s takes the values -1 and 1 and mirrors the x coordinates, so
      // one set of numbers serves both sides.
      for (int s = -1; s <= 1; s += 2) {
        Ellipse(cr, s * 0.42, -0.62, 0.2, 0.19);
        // The inner circle is moved 0.04 towards the middle of the head and 0.06 up, which puts
        // the light spot off centre and makes the bun look round.
        FillWith(cr, Radial(s * 0.38, -0.68, 0.02, s * 0.42, -0.62, 0.2,
                            {{0, Hex(k.hairHi)}, {1, Shade(Hex(k.hair), 0.85)}}));
        // A swirl so the buns read as twisted hair.
        SetRgb(cr, Shade(Hex(k.hair), 0.7), 0.6);
        cairo_set_line_width(cr, 0.012);
        cairo_arc(cr, s * 0.42, -0.62, 0.11, 0.3, 4.5);
        cairo_stroke(cr);
      }
      // The cap of hair goes on after the buns and hides their lower edges, so they seem to grow
      // out of it.
      cairo_move_to(cr, -0.58, -0.1);
      cairo_curve_to(cr, -0.62, -0.76, 0.62, -0.76, 0.58, -0.1);
      cairo_curve_to(cr, 0.6, 0.15, 0.56, 0.3, 0.5, 0.36);
      cairo_line_to(cr, -0.5, 0.36);
      cairo_curve_to(cr, -0.56, 0.3, -0.6, 0.15, -0.58, -0.1);
      cairo_close_path(cr);
      SetRgb(cr, dark);
      cairo_fill(cr);
      break;
  }
}

// Painted last, over the finished face, so bangs may cover the forehead and brows. Most outlines
// run over the crown first and then return along the hairline; the space inside that return path
// is what keeps the face visible. Moving a hairline point down covers more of the eyes.
void HairFront(cairo_t* cr, const Look& k) {
  switch (k.hairStyle) {
    case kLongStraight:
      // Blunt bangs and two side locks framing the face.
      cairo_move_to(cr, -0.58, 0.5);
      cairo_curve_to(cr, -0.66, -0.1, -0.66, -0.72, 0, -0.74);
      cairo_curve_to(cr, 0.66, -0.72, 0.66, -0.1, 0.58, 0.5);
      cairo_line_to(cr, 0.45, 0.5);
      cairo_curve_to(cr, 0.46, 0.1, 0.44, -0.1, 0.42, -0.25);
      cairo_curve_to(cr, 0.2, -0.23, -0.2, -0.23, -0.42, -0.25);
      cairo_curve_to(cr, -0.44, -0.1, -0.46, 0.1, -0.45, 0.5);
      cairo_close_path(cr);
      HairFill(cr, k, -0.74, 0.5);
      SetRgb(cr, Hex(k.hairHi), 0.5);
      cairo_set_line_width(cr, 0.025);
      // Negative angles are above the centre, so this shine runs over the top of the head from
      // about -149 to -32 degrees.
      cairo_arc(cr, 0, -0.1, 0.5, -2.6, -0.55);
      cairo_stroke(cr);
      break;
    case kUndercut:
      // Tall quiff swept to the right; shaved sides show as a darker shadow.
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.5, -0.08);
        cairo_curve_to(cr, s * 0.52, -0.3, s * 0.48, -0.4, s * 0.4, -0.45);
        cairo_line_to(cr, s * 0.44, -0.2);
        cairo_close_path(cr);
        SetRgb(cr, Shade(Hex(k.hair), 0.55), 0.8);
        cairo_fill(cr);
      }
      cairo_move_to(cr, -0.48, -0.3);
      cairo_curve_to(cr, -0.6, -0.75, -0.2, -0.98, 0.25, -0.9);
      cairo_curve_to(cr, 0.6, -0.84, 0.7, -0.5, 0.5, -0.3);
      cairo_curve_to(cr, 0.46, -0.26, 0.4, -0.24, 0.36, -0.25);
      cairo_curve_to(cr, 0.1, -0.4, -0.2, -0.38, -0.48, -0.3);
      cairo_close_path(cr);
      HairFill(cr, k, -0.95, -0.25);
      SetRgb(cr, Hex(k.hairHi), 0.55);
      cairo_set_line_width(cr, 0.02);
      // The strands start 0.12 apart but end 0.05 apart, at x 0.35, 0.40 and 0.45, so they draw
      // together towards the tip of the quiff.
      for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, -0.38 + i * 0.12, -0.36);
        cairo_curve_to(cr, -0.35 + i * 0.12, -0.7, 0.0 + i * 0.1, -0.85, 0.35 + i * 0.05, -0.78);
        cairo_stroke(cr);
      }
      break;
    case kCurly:
      cairo_move_to(cr, -0.5, -0.1);
      cairo_curve_to(cr, -0.6, -0.86, 0.6, -0.86, 0.5, -0.1);
      cairo_curve_to(cr, 0.3, -0.36, -0.3, -0.36, -0.5, -0.1);
      cairo_close_path(cr);
      HairFill(cr, k, -0.7, -0.1);
      // Ring of curls around the crown, then a row along the hairline.
      for (int i = 0; i < 6; ++i) {
        // Six curls from 1.1 pi to 1.9 pi. Each one is filled by itself, so that each gets its own
        // highlight and overlaps the one before.
        const double a = M_PI * (1.1 + i * 0.16);
        const double x = 0.46 * std::cos(a), y = -0.2 + 0.46 * std::sin(a);
        Ellipse(cr, x, y, 0.1, 0.1);
        FillRadial(cr, x - 0.02, y - 0.03, 0.12, Hex(k.hairHi), Hex(k.hair));
      }
      for (int i = 0; i < 9; ++i) {
        const double x = -0.4 + i * 0.1;
        // A parabola bends the row along the hairline: y is -0.4 in the middle and about -0.32 at
        // x -0.4 and 0.4.
        const double y = -0.3 - 0.1 * (1 - (x / 0.45) * (x / 0.45));
        Ellipse(cr, x, y, 0.07, 0.065);
        FillRadial(cr, x - 0.015, y - 0.025, 0.085, Hex(k.hairHi), Shade(Hex(k.hair), 0.92));
        SetRgb(cr, Shade(Hex(k.hair), 0.7), 0.45);
        cairo_set_line_width(cr, 0.007);
        cairo_arc(cr, x + 0.005, y + 0.005, 0.035, 0.6, 3.9);
        cairo_stroke(cr);
      }
      break;
    case kBob:
      // Deep side part: the long sweep covers the left forehead.
      cairo_move_to(cr, -0.6, 0.56);
      cairo_curve_to(cr, -0.68, 0.0, -0.62, -0.7, 0.12, -0.74);
      cairo_curve_to(cr, 0.66, -0.72, 0.68, -0.1, 0.6, 0.56);
      cairo_line_to(cr, 0.47, 0.56);
      cairo_curve_to(cr, 0.48, 0.1, 0.46, -0.2, 0.4, -0.32);
      // The parting sits at x 0.12. From here the next curve sweeps down across the forehead to x
      // -0.44, while the right side stays short.
      cairo_curve_to(cr, 0.3, -0.45, 0.15, -0.5, 0.12, -0.52);
      cairo_curve_to(cr, 0.0, -0.35, -0.25, -0.24, -0.44, -0.24);
      cairo_curve_to(cr, -0.47, 0.0, -0.48, 0.3, -0.47, 0.56);
      cairo_close_path(cr);
      HairFill(cr, k, -0.74, 0.56);
      SetRgb(cr, Hex(k.hairHi), 0.5);
      cairo_set_line_width(cr, 0.02);
      cairo_move_to(cr, 0.1, -0.66);
      cairo_curve_to(cr, -0.15, -0.6, -0.35, -0.45, -0.42, -0.3);
      cairo_stroke(cr);
      break;
    case kLongWavy:
      // Curtain bangs parted in the middle.
      cairo_move_to(cr, -0.6, 0.7);
      cairo_curve_to(cr, -0.7, 0.0, -0.66, -0.72, 0, -0.74);
      cairo_curve_to(cr, 0.66, -0.72, 0.7, 0.0, 0.6, 0.7);
      cairo_curve_to(cr, 0.52, 0.5, 0.5, 0.3, 0.46, 0.1);
      cairo_curve_to(cr, 0.44, -0.15, 0.3, -0.3, 0.0, -0.56);
      cairo_curve_to(cr, -0.3, -0.3, -0.44, -0.15, -0.46, 0.1);
      cairo_curve_to(cr, -0.5, 0.3, -0.52, 0.5, -0.6, 0.7);
      cairo_close_path(cr);
      HairFill(cr, k, -0.74, 0.7);
      SetRgb(cr, Hex(k.hairHi), 0.55);
      cairo_set_line_width(cr, 0.018);
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.05, -0.62);
        cairo_curve_to(cr, s * 0.35, -0.45, s * 0.55, -0.1, s * 0.55, 0.4);
        cairo_stroke(cr);
      }
      break;
    case kSpiky: {
      // Fox-like fringe: sharp locks falling over the forehead.
      cairo_move_to(cr, -0.56, -0.05);
      cairo_curve_to(cr, -0.64, -0.6, -0.4, -0.8, -0.1, -0.84);
      cairo_line_to(cr, 0.02, -0.94);
      cairo_line_to(cr, 0.1, -0.82);
      cairo_curve_to(cr, 0.45, -0.8, 0.66, -0.55, 0.56, -0.05);
      cairo_line_to(cr, 0.47, -0.2);
      // Listed from right to left, because the outline arrives from the right temple at (0.47,
      // -0.2). The points with larger y are the tips of the locks and those near -0.4 are the
      // gaps; sorting or reversing them would make the outline cross itself.
      const double pts[][2] = {{0.38, -0.26}, {0.3, -0.38}, {0.2, -0.24}, {0.1, -0.4}, {0.0, -0.25},
                               {-0.1, -0.4}, {-0.2, -0.24}, {-0.3, -0.38}, {-0.38, -0.27}};
      for (auto& p : pts) cairo_line_to(cr, p[0], p[1]);
      cairo_line_to(cr, -0.47, -0.2);
      cairo_close_path(cr);
      HairFill(cr, k, -0.94, -0.1);
      SetRgb(cr, Hex(k.hairHi), 0.6);
      cairo_set_line_width(cr, 0.016);
      for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, -0.3 + i * 0.18, -0.72);
        cairo_line_to(cr, -0.32 + i * 0.18, -0.45);
        cairo_stroke(cr);
      }
      break;
    }
    case kBuns:
      // Wispy fringe with two thin tendrils.
      cairo_move_to(cr, -0.56, 0.0);
      cairo_curve_to(cr, -0.66, -0.88, 0.66, -0.88, 0.56, 0.0);
      // Six scallops from right to left. Each ends at x0 - 0.14, which is the x0 of the next, so
      // they run without gaps from 0.42 to -0.42; the first also bridges from the temple at 0.56.
      for (int i = 0; i < 6; ++i) {
        const double x0 = 0.42 - i * 0.14;
        cairo_curve_to(cr, x0 - 0.02, -0.2, x0 - 0.1, -0.3, x0 - 0.14, -0.24);
      }
      cairo_close_path(cr);
      HairFill(cr, k, -0.66, -0.2);
      SetRgb(cr, Hex(k.hair));
      cairo_set_line_width(cr, 0.02);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.44, -0.2);
        cairo_curve_to(cr, s * 0.5, 0.0, s * 0.42, 0.15, s * 0.48, 0.32);
        cairo_stroke(cr);
      }
      // Star hair clip.
      StarPath(cr, 0.36, -0.44, 0.06, 0.026, 5, 0.2);
      SetRgb(cr, Hex("#ffd84a"));
      // Keeping the path lets the darker outline below follow the same star without building it
      // twice.
      cairo_fill_preserve(cr);
      SetRgb(cr, Hex("#e0a400"));
      cairo_set_line_width(cr, 0.006);
      cairo_stroke(cr);
      break;
  }
}

// ---------------------------------------------------------------- eyes

// Path of the eye opening in eye-local units (outer corner at +x).
void EyeOpening(cairo_t* cr, const Look& k, double up, double low) {
  // up and low scale the upper and lower control points separately, so a style can narrow the eye
  // without changing eyeH. Both curves share the corners (-w, 0.004) and (w, -lift), and part of
  // the lift also goes into the control points so that the lid leans with the raised corner.
  const double w = k.eyeW / 2, h = k.eyeH, lift = k.eyeLift;
  cairo_move_to(cr, -w, 0.004);
  cairo_curve_to(cr, -w * 0.55, -h * up, w * 0.45, -h * up - lift * 0.7, w, -lift);
  cairo_curve_to(cr, w * 0.55, h * low - lift * 0.3, -w * 0.5, h * low, -w, 0.004);
  cairo_close_path(cr);
}

// The upper curve of EyeOpening, left open so that a stroke follows the lid alone. Change the two
// together, or the lash line and lid shadow will drift off the edge of the eyeball.
void UpperLid(cairo_t* cr, const Look& k, double up) {
  const double w = k.eyeW / 2, h = k.eyeH, lift = k.eyeLift;
  cairo_move_to(cr, -w, 0.004);
  cairo_curve_to(cr, -w * 0.55, -h * up, w * 0.45, -h * up - lift * 0.7, w, -lift);
}

// Draws one eye around its own centre with +x towards the ear; DrawEyes mirrors the axes for the
// other side. The order is lid colour, eyeball inside a clip, then lashes, crease and the extras
// of each style, which all have to lie on top and may reach outside the opening.
void DrawEye(cairo_t* cr, const Look& k, double gaze, bool right) {
  const double w = k.eyeW / 2, h = k.eyeH;
  const Rgb lash = Hex("#231516");
  // These defaults serve the almond eyes and the eyes behind glasses. A smaller low flattens the
  // lower lid: 0.45 gives the narrow fox eye, 0.85 the round one.
  double up = 1.0, low = 0.55;
  switch (k.eye) {
    case kRound: up = 1.05, low = 0.85; break;
    case kDoeLashes: up = 1.05, low = 0.75; break;
    case kSparkle: up = 1.0, low = 0.8; break;
    case kFox: up = 0.9, low = 0.45; break;
    case kCatWing: up = 0.95, low = 0.5; break;
    default: break;
  }
  // Lid colour.
  Glow(cr, 0.01, -h * 0.6, w * 1.25, h * 1.3, Hex(k.lid), k.eye == kFox ? 0.75 : 0.45);
  if (k.eye == kFox) Glow(cr, w * 0.9, -h * 0.2, w * 0.6, h * 0.9, Hex("#e0452a"), 0.45);

  // White and iris, clipped to the opening.
  cairo_save(cr);
  EyeOpening(cr, k, up, low);
  // Keeping the path lets one outline serve as the clip and as the shape of the white. From here
  // to the matching restore, iris, lid shadow and highlights are cut off at the lids.
  cairo_clip_preserve(cr);
  FillVertical(cr, -h, h * low, Hex("#e9e2e6"), Hex("#fffdfd"));
  // gaze moves the iris sideways by up to 0.3 of the half width for a gaze of 1: with eyeW 0.22
  // that is 0.033. The iris also sits a little above the centre of the eye.
  const double ix = gaze * w * 0.3, iy = -h * 0.12;
  const double r = k.irisR;
  cairo_arc(cr, ix, iy, r, 0, 2 * M_PI);
  {
    // The bright start of the gradient lies 0.3 r below the iris centre, so the lower part glows
    // and the upper part looks shaded by the lid.
    FillWith(cr, Radial(ix, iy + r * 0.3, r * 0.1, ix, iy, r,
                        {{0, Shade(Hex(k.iris), 1.45)}, {0.55, Hex(k.iris)}, {1, Hex(k.irisDark)}}));
  }
  SetRgb(cr, Hex(k.irisDark));
  cairo_set_line_width(cr, r * 0.12);
  // At radius 0.95 r and width 0.12 r the rim covers 0.89 r to 1.01 r, which hides the edge of the
  // gradient fill.
  cairo_arc(cr, ix, iy, r * 0.95, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_arc(cr, ix, iy, r * 0.42, 0, 2 * M_PI);
  SetRgb(cr, Hex("#120a10"));
  cairo_fill(cr);
  // Shadow of the upper lid on the eyeball.
  UpperLid(cr, k, up);
  SetRgb(cr, Hex("#3a2020"), 0.28);
  cairo_set_line_width(cr, h * 0.5);
  cairo_stroke(cr);
  // Highlights.
  if (k.eye == kSparkle) {
    // Highlight positions are in eye units and therefore mirrored with the eye: the large one lies
    // on the nose side in both eyes.
    StarPath(cr, ix - r * 0.35, iy - r * 0.35, r * 0.42, r * 0.14, 4);
    SetRgb(cr, {1, 1, 1}, 0.95);
    cairo_fill(cr);
    cairo_arc(cr, ix + r * 0.4, iy + r * 0.4, r * 0.16, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, ix + r * 0.05, iy + r * 0.55, r * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
  } else {
    cairo_arc(cr, ix - r * 0.35, iy - r * 0.38, r * 0.28, 0, 2 * M_PI);
    SetRgb(cr, {1, 1, 1}, 0.95);
    cairo_fill(cr);
    cairo_arc(cr, ix + r * 0.38, iy + r * 0.36, r * 0.12, 0, 2 * M_PI);
    SetRgb(cr, {1, 1, 1}, 0.8);
    cairo_fill(cr);
  }
  // Ends the clip. The lashes, liner and crease below extend past the opening and would be cut
  // away if they were drawn before this.
  cairo_restore(cr);

  // Lash line, thicker towards the outer corner.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  UpperLid(cr, k, up);
  SetRgb(cr, lash);
  cairo_set_line_width(cr, k.eye == kFox || k.eye == kCatWing ? 0.016 : 0.013);
  cairo_stroke(cr);
  // A cairo stroke has one width along its length, so the taper comes from a second, thicker
  // stroke laid over the outer part, from 0.2 w to just past the corner.
  cairo_move_to(cr, w * 0.2, -h * up * 0.8 - k.eyeLift * 0.5);
  cairo_curve_to(cr, w * 0.6, -h * up * 0.7 - k.eyeLift, w * 0.9, -h * 0.4 - k.eyeLift, w * 1.05,
                 -k.eyeLift - 0.004);
  cairo_set_line_width(cr, 0.02);
  cairo_stroke(cr);
  // Lower lid.
  cairo_move_to(cr, w, -k.eyeLift);
  // The same lower curve as in EyeOpening, starting at the outer corner; it has to change with
  // that one.
  cairo_curve_to(cr, w * 0.55, h * low - k.eyeLift * 0.3, -w * 0.5, h * low, -w, 0.004);
  SetRgb(cr, Hex("#5a3030"), 0.45);
  cairo_set_line_width(cr, 0.005);
  cairo_stroke(cr);
  // Crease above the lid, except on the fox eyes.
  if (k.eye != kFox) {
    cairo_move_to(cr, -w * 0.7, -h * up * 0.75 - 0.015);
    cairo_curve_to(cr, -w * 0.3, -h * up - 0.03, w * 0.4, -h * up - k.eyeLift - 0.03, w * 0.9,
                   -k.eyeLift - h * 0.45);
    SetRgb(cr, Hex("#6a3a3a"), 0.35);
    cairo_set_line_width(cr, 0.005);
    cairo_stroke(cr);
  }

  switch (k.eye) {
    case kCatWing:
      // Silver winged liner.
      cairo_move_to(cr, w * 0.7, -k.eyeLift - h * 0.2);
      cairo_line_to(cr, w * 1.5, -k.eyeLift - h * 0.9);
      cairo_line_to(cr, w * 1.02, -k.eyeLift + 0.004);
      cairo_close_path(cr);
      SetRgb(cr, lash);
      cairo_fill(cr);
      cairo_move_to(cr, -w * 0.2, -h * up - 0.006);
      cairo_curve_to(cr, w * 0.4, -h * up - k.eyeLift - 0.012, w * 1.1, -k.eyeLift - h * 0.7,
                     w * 1.45, -k.eyeLift - h * 0.95);
      SetRgb(cr, Hex("#cfd8e6"));
      cairo_set_line_width(cr, 0.007);
      cairo_stroke(cr);
      break;
    case kFox:
      // Sharp red-orange flick.
      cairo_move_to(cr, w * 0.6, -k.eyeLift - h * 0.1);
      cairo_line_to(cr, w * 1.45, -k.eyeLift - h * 0.7);
      cairo_line_to(cr, w * 1.0, -k.eyeLift + 0.006);
      cairo_close_path(cr);
      SetRgb(cr, Hex("#c8361a"));
      cairo_fill(cr);
      break;
    case kDoeLashes:
      // Long curled lashes along the outer half.
      SetRgb(cr, lash);
      cairo_set_line_width(cr, 0.006);
      for (int i = 0; i < 6; ++i) {
        // t is the position along the lid, 0 at the inner and 1 at the outer corner. Six values
        // from 0.15 to 0.95 place the lashes between -0.7 w and 0.9 w.
        const double t = 0.15 + i * 0.16;
        const double x = -w + 2 * w * t;
        // A parabola stands in for the lid curve: it is zero at both corners and 0.78 of h * up in
        // the middle, close to the real peak of the curve. The lift is added in proportion to t,
        // so the roots stay near the lid on raised eyes.
        const double y = -h * up * (1 - std::pow(2 * t - 1, 2)) * 0.78 - k.eyeLift * t;
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + 0.01, y - 0.03, x + 0.02 + t * 0.02, y - 0.045,
                       x + 0.035 + t * 0.03, y - 0.05 + t * 0.02);
        cairo_stroke(cr);
      }
      for (int i = 0; i < 3; ++i) {
        const double x = w * (0.1 + i * 0.3);
        cairo_move_to(cr, x, h * low * 0.85);
        cairo_line_to(cr, x + 0.008, h * low * 0.85 + 0.02);
        cairo_stroke(cr);
      }
      break;
    case kSparkle:
      // Bottom lashes in little clusters and glitter under the eye.
      SetRgb(cr, lash);
      cairo_set_line_width(cr, 0.005);
      for (int i = 0; i < 4; ++i) {
        const double x = -w * 0.5 + i * w * 0.45;
        cairo_move_to(cr, x, h * low * 0.95);
        cairo_line_to(cr, x - 0.004, h * low * 0.95 + 0.022);
        cairo_stroke(cr);
      }
      for (int i = 0; i < 5; ++i) {
        // The i % 2 term lowers every second star by 0.008, so the glitter does not form a
        // straight row.
        StarPath(cr, -w * 0.6 + i * w * 0.33, h * low + 0.045 + 0.008 * (i % 2), 0.009, 0.004, 4);
        SetRgb(cr, Hex("#ffe680"), 0.95);
        cairo_fill(cr);
      }
      break;
    default:
      break;
  }
  (void)right;
}

// Uses the same mirrored eye frame as DrawEye, so the inner end is at -x on both sides.
void DrawBrow(cairo_t* cr, const Look& k, bool slit) {
  const double w = k.eyeW / 2;
  // Taller eyes push the brow up. An eyeH of 0.127 gives about -0.159, one of 0.0575 about -0.135.
  const double y = -0.115 - k.eyeH * 0.35;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SetRgb(cr, Hex(k.brow));
  // Thick at the inner end, tapering to the outer end.
  cairo_move_to(cr, -w * 0.95, y + 0.012 + k.browTilt * 0.2);
  // The outline follows the top edge to a single point at 1.15 w and returns along the underside.
  // It ends browThick below its start, so closing the path forms the blunt inner end.
  cairo_curve_to(cr, -w * 0.3, y - k.browArch - k.browThick * 0.6, w * 0.5,
                 y - k.browArch - k.browTilt * 0.5 - k.browThick * 0.5, w * 1.15,
                 y + 0.01 - k.browTilt);
  cairo_curve_to(cr, w * 0.5, y - k.browArch - k.browTilt * 0.5 + k.browThick * 0.3, -w * 0.3,
                 y - k.browArch + k.browThick * 0.6, -w * 0.95, y + 0.012 + k.browThick + k.browTilt * 0.2);
  cairo_close_path(cr);
  cairo_fill(cr);
  if (slit) {
    // Juno's shaved slit in the outer brow.
    cairo_save(cr);
    // cairo transforms points as they are added to the path, so the rectangle stays rotated
    // although the transform is restored before the fill. The slit is painted in skin colour over
    // the brow, so it must come after the brow fill.
    cairo_translate(cr, w * 0.55, y - k.browArch - k.browTilt * 0.6);
    cairo_rotate(cr, 0.35);
    cairo_rectangle(cr, -0.006, -0.03, 0.012, 0.06);
    cairo_restore(cr);
    SetRgb(cr, Hex(k.skin));
    cairo_fill(cr);
  }
}

void DrawEyes(cairo_t* cr, int m, const Look& k, double gaze) {
  for (int side = -1; side <= 1; side += 2) {
    cairo_save(cr);
    cairo_translate(cr, side * kEyeX, kEyeY);
    // Scaling x by -1 for the left eye turns the one eye description into a mirrored pair, with +x
    // pointing outwards on both sides.
    cairo_scale(cr, side, 1);
    // Gaze is in face space; the mirrored eye needs it mirrored back.
    DrawEye(cr, k, gaze * side, side > 0);
    // Only the brow on the left of the picture gets the slit, and only for member 1.
    DrawBrow(cr, k, m == 1 && side < 0);
    cairo_restore(cr);
  }
  // These extras belong to a member and not to an eye style. They are drawn in face units after
  // the eye transforms are gone, so "right" means +x in the picture and the marks lie on top of
  // the eyes.
  switch (m) {
    case 0:  // mole under the right eye
      cairo_arc(cr, kEyeX + 0.075, kEyeY + 0.07, 0.0095, 0, 2 * M_PI);
      SetRgb(cr, Hex("#4a2a1c"));
      cairo_fill(cr);
      break;
    case 2: {  // freckles over the cheeks and nose
      // Each pair is an x distance from the centre line and a y distance below the eye line. The
      // eight pairs are mirrored, which gives sixteen dots.
      const double f[][2] = {{0.13, 0.06},  {0.17, 0.085}, {0.21, 0.07},  {0.25, 0.095},
                             {0.15, 0.11},  {0.23, 0.125}, {0.06, 0.05},  {0.285, 0.07}};
      SetRgb(cr, Hex("#a0603a"), 0.7);
      for (auto& p : f)
        for (int s = -1; s <= 1; s += 2) {
          cairo_arc(cr, s * p[0], kEyeY + p[1], 0.0065, 0, 2 * M_PI);
          cairo_fill(cr);
        }
      break;
    }
    case 3: {  // round gold glasses
      // The lenses are centred close to the eyes at x 0.2, so their inner rims are at 0.082 on
      // each side and the bridge below spans the 0.164 between them.
      const double r = 0.118;
      cairo_set_line_width(cr, 0.014);
      for (int s = -1; s <= 1; s += 2) {
        cairo_arc(cr, s * kEyeX, kEyeY - 0.005, r, 0, 2 * M_PI);
        SetRgb(cr, Hex("#ffffff"), 0.12);
        cairo_fill_preserve(cr);
        SetRgb(cr, Hex("#c8962a"));
        cairo_stroke(cr);
        // Lens glint.
        cairo_arc(cr, s * kEyeX, kEyeY - 0.005, r * 0.78, -2.6, -1.9);
        SetRgb(cr, {1, 1, 1}, 0.7);
        cairo_set_line_width(cr, 0.008);
        cairo_stroke(cr);
        // The glint used a thinner line. Frame width and gold have to be set again here, because
        // the side arm, the next lens and finally the bridge rely on them.
        cairo_set_line_width(cr, 0.014);
        cairo_move_to(cr, s * (kEyeX + r), kEyeY - 0.02);
        cairo_line_to(cr, s * 0.46, kEyeY - 0.04);
        SetRgb(cr, Hex("#c8962a"));
        cairo_stroke(cr);
      }
      cairo_move_to(cr, -kEyeX + r, kEyeY - 0.02);
      cairo_curve_to(cr, -0.04, kEyeY - 0.06, 0.04, kEyeY - 0.06, kEyeX - r, kEyeY - 0.02);
      cairo_stroke(cr);
      break;
    }
    case 6:  // star sticker under the right eye
      StarPath(cr, kEyeX + 0.1, kEyeY + 0.11, 0.03, 0.013, 5, 0.3);
      SetRgb(cr, Hex("#ffd23f"));
      cairo_fill_preserve(cr);
      SetRgb(cr, Hex("#f5a300"));
      cairo_set_line_width(cr, 0.004);
      cairo_stroke(cr);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- nose

void DrawNose(cairo_t* cr, int m, const Look& k) {
  // Works in face units around the centre line, with the shadow colour derived from the skin so
  // that each member's nose matches the face. The tip is at the same y for each style; width and
  // shape are what differ.
  const Rgb sh = Shade(Hex(k.skin), 0.72);
  const double w = k.noseW / 2;
  const double tip = 0.2;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Soft side shadow along the bridge.
  Glow(cr, -w * 0.55, 0.09, w * 0.5, 0.11, sh, 0.35);
  switch (k.nose) {
    case kButton:
      Glow(cr, 0, tip - 0.005, w * 0.9, 0.035, sh, 0.5);
      Ellipse(cr, 0, tip - 0.02, w * 0.45, 0.022);
      SetRgb(cr, {1, 1, 1}, 0.35);
      cairo_fill(cr);
      cairo_move_to(cr, -w * 0.55, tip + 0.005);
      cairo_curve_to(cr, -w * 0.3, tip + 0.025, w * 0.3, tip + 0.025, w * 0.55, tip + 0.005);
      SetRgb(cr, sh, 0.8);
      cairo_set_line_width(cr, 0.008);
      cairo_stroke(cr);
      break;
    case kNarrow:
      cairo_move_to(cr, -0.03, -0.05);
      cairo_curve_to(cr, -0.035, 0.05, -0.04, 0.12, -w * 0.8, tip - 0.01);
      SetRgb(cr, sh, 0.85);
      cairo_set_line_width(cr, 0.008);
      cairo_stroke(cr);
      cairo_move_to(cr, 0.012, -0.04);
      cairo_line_to(cr, 0.012, tip - 0.04);
      SetRgb(cr, {1, 1, 1}, 0.5);
      cairo_set_line_width(cr, 0.01);
      cairo_stroke(cr);
      cairo_move_to(cr, -w, tip + 0.002);
      cairo_curve_to(cr, -w * 0.4, tip + 0.02, w * 0.4, tip + 0.02, w, tip + 0.002);
      SetRgb(cr, sh);
      cairo_set_line_width(cr, 0.007);
      cairo_stroke(cr);
      break;
    case kBroad:
      Glow(cr, 0, tip - 0.01, w * 0.8, 0.05, sh, 0.45);
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * w * 0.55, tip - 0.04);
        cairo_curve_to(cr, s * w * 1.05, tip - 0.035, s * w * 1.05, tip + 0.02, s * w * 0.45,
                       tip + 0.018);
        SetRgb(cr, sh);
        cairo_set_line_width(cr, 0.009);
        cairo_stroke(cr);
        // A nostril on each side in a still darker shade, drawn after the wing of the nose so that
        // it stays visible.
        Ellipse(cr, s * w * 0.35, tip + 0.012, 0.016, 0.009);
        SetRgb(cr, Shade(sh, 0.7), 0.7);
        cairo_fill(cr);
      }
      Ellipse(cr, 0, tip - 0.025, w * 0.35, 0.022);
      SetRgb(cr, {1, 1, 1}, 0.3);
      cairo_fill(cr);
      break;
    case kPointedStud:
      cairo_move_to(cr, -0.025, -0.03);
      cairo_curve_to(cr, -0.03, 0.08, -0.02, 0.16, 0.0, tip + 0.01);
      cairo_curve_to(cr, 0.03, tip + 0.015, 0.05, tip, w, tip - 0.012);
      SetRgb(cr, sh, 0.9);
      cairo_set_line_width(cr, 0.008);
      cairo_stroke(cr);
      cairo_move_to(cr, -w, tip - 0.012);
      cairo_curve_to(cr, -0.04, tip, -0.03, tip + 0.01, -0.012, tip + 0.008);
      cairo_stroke(cr);
      // Silver stud on the right nostril.
      cairo_arc(cr, w * 0.82, tip - 0.022, 0.011, 0, 2 * M_PI);
      // The centre of the gradient is slightly up and left of the stud, which gives the small ball
      // a shine.
      FillRadial(cr, w * 0.8, tip - 0.026, 0.012, Hex("#ffffff"), Hex("#8890a0"));
      break;
    case kUpturned:
      Glow(cr, 0, tip - 0.02, w * 0.8, 0.035, sh, 0.35);
      Ellipse(cr, 0.004, tip - 0.03, w * 0.5, 0.024);
      SetRgb(cr, {1, 1, 1}, 0.5);
      cairo_fill(cr);
      for (int s = -1; s <= 1; s += 2) {
        Ellipse(cr, s * w * 0.42, tip - 0.002, 0.013, 0.007);
        SetRgb(cr, Shade(sh, 0.8), 0.8);
        cairo_fill(cr);
      }
      cairo_move_to(cr, -w, tip - 0.015);
      cairo_curve_to(cr, -w * 0.6, tip + 0.01, w * 0.6, tip + 0.01, w, tip - 0.015);
      SetRgb(cr, sh, 0.8);
      cairo_set_line_width(cr, 0.006);
      cairo_stroke(cr);
      break;
    case kSharp:
      // Angular shadow plane on the left of the bridge.
      cairo_move_to(cr, -0.02, -0.05);
      cairo_line_to(cr, -w * 0.9, tip - 0.02);
      cairo_line_to(cr, -0.005, tip - 0.005);
      cairo_close_path(cr);
      SetRgb(cr, sh, 0.45);
      cairo_fill(cr);
      cairo_move_to(cr, -w, tip - 0.01);
      cairo_line_to(cr, -0.005, tip + 0.012);
      cairo_line_to(cr, w, tip - 0.01);
      SetRgb(cr, Shade(sh, 0.85));
      cairo_set_line_width(cr, 0.008);
      // DrawEye left the joins round. A mitred join keeps the corner at the nose tip pointed.
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
      cairo_move_to(cr, 0.01, 0.0);
      cairo_line_to(cr, 0.01, tip - 0.035);
      SetRgb(cr, {1, 1, 1}, 0.45);
      cairo_set_line_width(cr, 0.008);
      cairo_stroke(cr);
      break;
    case kTiny:
      // Blush band across the bridge, and a tiny tip.
      Glow(cr, 0, 0.1, 0.34, 0.045, Hex(k.blush), 0.6);
      cairo_move_to(cr, -w * 0.6, tip - 0.005);
      cairo_curve_to(cr, -w * 0.2, tip + 0.01, w * 0.2, tip + 0.01, w * 0.6, tip - 0.005);
      SetRgb(cr, sh, 0.8);
      cairo_set_line_width(cr, 0.007);
      cairo_stroke(cr);
      Ellipse(cr, 0, tip - 0.022, w * 0.4, 0.014);
      SetRgb(cr, {1, 1, 1}, 0.55);
      cairo_fill(cr);
      // Three little blush hatch lines on each cheek.
      SetRgb(cr, Hex("#ff6f8e"), 0.8);
      cairo_set_line_width(cr, 0.006);
      for (int s = -1; s <= 1; s += 2)
        for (int i = 0; i < 3; ++i) {
          // The three lines start at x 0.22, 0.245 and 0.27, and each leans outwards at the top by
          // 0.01.
          cairo_move_to(cr, s * (0.22 + i * 0.025), 0.12);
          cairo_line_to(cr, s * (0.21 + i * 0.025), 0.15);
          cairo_stroke(cr);
        }
      break;
  }
  (void)m;
}

// ---------------------------------------------------------------- lips

void LipsPath(cairo_t* cr, const Look& k, bool upper, double cornerL, double cornerR) {
  // Builds one lip as a closed path around the mouth centre, ready for a fill or a stroke. cornerL
  // and cornerR are the heights of the two ends, passed separately so that a smirk can raise one
  // side.
  const double w = k.lipHalfW, u = k.lipUp, d = k.lipLow;
  // peak moves the two upper points sideways and dip sets the height of the notch between them.
  // The heart and cupid styles have peaks at 0.252 w instead of 0.3 w and a deeper notch: with
  // lipUp 0.045 it lies at -0.028 instead of -0.037.
  const double peak = (k.lips == kHeartRed || k.lips == kCupidGloss) ? 0.42 : 0.5;
  const double dip = (k.lips == kHeartRed || k.lips == kCupidGloss) ? 0.62 : 0.82;
  if (upper) {
    cairo_move_to(cr, -w, cornerL);
    cairo_curve_to(cr, -w * 0.8, -u * 0.4 + cornerL * 0.5, -w * peak * 1.4, -u * 1.05, -w * peak * 0.6,
                   -u);
    cairo_curve_to(cr, -w * 0.12, -u * 0.98, -w * 0.05, -u * dip, 0, -u * dip);
    cairo_curve_to(cr, w * 0.05, -u * dip, w * 0.12, -u * 0.98, w * peak * 0.6, -u);
    cairo_curve_to(cr, w * peak * 1.4, -u * 1.05, w * 0.8, -u * 0.4 + cornerR * 0.5, w, cornerR);
    // The lower edge of the upper lip is the same curve as the upper edge of the lower lip, walked
    // the other way. The mouth line in DrawLips repeats it as well, so the three must change
    // together or a gap appears.
    cairo_curve_to(cr, w * 0.5, 0.006, -w * 0.5, 0.006, -w, cornerL);
  } else {
    cairo_move_to(cr, -w, cornerL);
    cairo_curve_to(cr, -w * 0.5, 0.006, w * 0.5, 0.006, w, cornerR);
    cairo_curve_to(cr, w * 0.7, d * 1.25, -w * 0.7, d * 1.25, -w, cornerL);
  }
  cairo_close_path(cr);
}

// Expects the origin at the mouth centre. The lower lip goes first, then the upper lip, the dark
// line between them and the gloss, so that each covers the seams of the one before.
void DrawLips(cairo_t* cr, int m, const Look& k) {
  const Rgb lip = Hex(k.lip), dark = Hex(k.lipDark);
  // cr_ is the height of the right corner; the underscore keeps it apart from the cairo context
  // cr.
  double cl = k.lipCorner, cr_ = k.lipCorner;
  // The smirk lowers the left corner by 0.004 and raises the right one by 0.02, ignoring
  // lipCorner.
  if (k.lips == kSmirk) cl = 0.004, cr_ = -0.02;
  const double w = k.lipHalfW;

  // This style has its own shapes and returns early, so the shared lip code and the marks of
  // members 5 and 6 at the end are not reached. Those two members use other lip styles.
  if (k.lips == kSmileTeeth) {
    // Open smile: dark mouth, a row of teeth, thin lips around.
    cairo_move_to(cr, -w, cl);
    cairo_curve_to(cr, -w * 0.5, 0.01, w * 0.5, 0.01, w, cr_);
    cairo_curve_to(cr, w * 0.6, 0.07, -w * 0.6, 0.07, -w, cl);
    cairo_close_path(cr);
    SetRgb(cr, Hex("#6a1a22"));
    // The mouth outline is kept for the clip, which trims the teeth and the ellipse below them to
    // the opening. The lip bands come after the restore, because they lie outside it.
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    Ellipse(cr, 0, 0.012, w * 0.8, 0.022);
    SetRgb(cr, Hex("#fffaf4"));
    cairo_fill(cr);
    Ellipse(cr, 0, 0.07, w * 0.5, 0.03);
    SetRgb(cr, Hex("#e0606a"));
    cairo_fill(cr);
    cairo_restore(cr);
    // Upper lip band.
    cairo_move_to(cr, -w, cl);
    cairo_curve_to(cr, -w * 0.6, -0.03, -w * 0.2, -0.03, 0, -0.022);
    cairo_curve_to(cr, w * 0.2, -0.03, w * 0.6, -0.03, w, cr_);
    cairo_curve_to(cr, w * 0.5, 0.01, -w * 0.5, 0.01, -w, cl);
    cairo_close_path(cr);
    SetRgb(cr, lip);
    cairo_fill(cr);
    // Lower lip band.
    cairo_move_to(cr, -w, cl);
    cairo_curve_to(cr, -w * 0.6, 0.07, w * 0.6, 0.07, w, cr_);
    cairo_curve_to(cr, w * 0.6, 0.1, -w * 0.6, 0.1, -w, cl);
    cairo_close_path(cr);
    SetRgb(cr, Shade(lip, 1.1));
    cairo_fill(cr);
    Ellipse(cr, w * 0.15, 0.078, w * 0.25, 0.006);
    SetRgb(cr, {1, 1, 1}, 0.5);
    cairo_fill(cr);
    // Dimples.
    for (int s = -1; s <= 1; s += 2) {
      cairo_arc(cr, s * (w + 0.018), cl - 0.01, 0.012, s > 0 ? 1.5 : 1.6, s > 0 ? 2.8 : 2.9);
      SetRgb(cr, Shade(Hex(k.skin), 0.7), 0.7);
      cairo_set_line_width(cr, 0.005);
      cairo_stroke(cr);
    }
    return;
  }

  // Lower lip.
  LipsPath(cr, k, false, cl, cr_);
  if (k.lips == kRoundGradient) {
    // The deep colour starts in the middle of the mouth and fades to a lighter tint at the edge.
    // The upper lip uses nearly the same centre and the same radius, so the two halves read as one
    // gradient.
    FillRadial(cr, 0, 0.005, k.lipHalfW * 1.1, dark, Shade(lip, 1.35));
  } else {
    FillVertical(cr, 0, k.lipLow, Shade(lip, 1.08), Shade(lip, 0.9));
  }
  // Upper lip.
  LipsPath(cr, k, true, cl, cr_);
  if (k.lips == kRoundGradient) {
    FillRadial(cr, 0, 0.0, k.lipHalfW * 1.1, dark, Shade(lip, 1.35));
  } else {
    // The upper lip starts from the dark colour and reaches the plain lip colour at the mouth
    // line, so it looks shaded next to the lighter lower lip.
    FillVertical(cr, -k.lipUp, 0, Shade(dark, 1.05), lip);
  }
  // Mouth line.
  cairo_move_to(cr, -w, cl);
  cairo_curve_to(cr, -w * 0.5, 0.006, w * 0.5, 0.006, w, cr_);
  SetRgb(cr, Shade(dark, 0.6), 0.9);
  cairo_set_line_width(cr, 0.006);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  // Gloss.
  const bool glossy = k.lips == kCupidGloss || k.lips == kPlumPout || k.lips == kHeartRed;
  Ellipse(cr, w * 0.12, k.lipLow * 0.5, w * 0.32, k.lipLow * 0.16);
  SetRgb(cr, {1, 1, 1}, glossy ? 0.6 : 0.3);
  cairo_fill(cr);
  // The glossy styles get a second light spot on the upper lip as well as a stronger one on the
  // lower lip.
  if (glossy) {
    Ellipse(cr, -w * 0.35, -k.lipUp * 0.5, w * 0.14, k.lipUp * 0.13);
    SetRgb(cr, {1, 1, 1}, 0.45);
    cairo_fill(cr);
  }
  // Lip ring of the heart lips: a soft outline in a deeper red.
  if (k.lips == kHeartRed) {
    // The fill used up the earlier path, so the upper lip is built again for the outline.
    LipsPath(cr, k, true, cl, cr_);
    SetRgb(cr, dark, 0.7);
    cairo_set_line_width(cr, 0.004);
    cairo_stroke(cr);
  }
  if (m == 5) {
    // Teo's mole above the right corner of the lips.
    cairo_arc(cr, w * 0.85, -k.lipUp - 0.03, 0.009, 0, 2 * M_PI);
    SetRgb(cr, Hex("#4a2a1c"));
    cairo_fill(cr);
  }
  if (m == 6) {
    // Yena's little heart sticker beside the lips.
    HeartPath(cr, -w - 0.055, -0.02, 0.035);
    SetRgb(cr, Hex("#ff5c9a"));
    cairo_fill(cr);
  }
}

// ---------------------------------------------------------------- head

void HeadPath(cairo_t* cr, const Look& k) {
  const double j = k.jaw, c = k.chin;
  cairo_move_to(cr, 0, -0.62);
  cairo_curve_to(cr, 0.3, -0.62, 0.5, -0.45, 0.5, -0.1);
  // The head is widest, 0.5 each side, at y -0.1. At y 0.44 it has narrowed to jaw - 0.04, so a
  // jaw of 0.45 gives 0.41 there.
  cairo_curve_to(cr, 0.5, 0.15, j + 0.03, 0.3, j - 0.04, 0.44);
  cairo_curve_to(cr, j - 0.14, 0.58, 0.12, c, 0, c);
  cairo_curve_to(cr, -0.12, c, -j + 0.14, 0.58, -j + 0.04, 0.44);
  cairo_curve_to(cr, -j - 0.03, 0.3, -0.5, 0.15, -0.5, -0.1);
  cairo_curve_to(cr, -0.5, -0.45, -0.3, -0.62, 0, -0.62);
  cairo_close_path(cr);
}

// Drawn after the ears and before the head, so the face covers whatever reaches inwards past its
// edge. Members without a case wear none.
void Earrings(cairo_t* cr, int m) {
  for (int s = -1; s <= 1; s += 2) {
    const double x = s * 0.5, y = 0.12;
    switch (m) {
      case 0:  // gold hoops
        cairo_arc(cr, x, y + 0.05, 0.045, 0, 2 * M_PI);
        SetRgb(cr, Hex("#e6b422"));
        cairo_set_line_width(cr, 0.012);
        cairo_stroke(cr);
        break;
      case 4:  // pearl drops
        cairo_arc(cr, x, y + 0.06, 0.022, 0, 2 * M_PI);
        FillRadial(cr, x - 0.006, y + 0.052, 0.025, Hex("#ffffff"), Hex("#e0d6e8"));
        break;
      case 5:  // silver studs
      case 2:
        cairo_arc(cr, x, y, 0.014, 0, 2 * M_PI);
        FillRadial(cr, x - 0.004, y - 0.004, 0.016, Hex("#ffffff"), Hex("#9098a8"));
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------- body

void Body(cairo_t* cr, const Look& k, const Outfit& o) {
  // Draws in a frame whose origin is the base of the neck, at the same scale as the face. The skin
  // goes down first and stays visible wherever the neckline leaves it open.
  const Rgb skinSh = Shade(Hex(k.skin), 0.86);
  // Skin of the chest under the collar.
  cairo_move_to(cr, -0.18, -0.15);
  cairo_line_to(cr, 0.18, -0.15);
  cairo_line_to(cr, 0.1, 0.4);
  cairo_line_to(cr, -0.1, 0.4);
  cairo_close_path(cr);
  SetRgb(cr, skinSh);
  cairo_fill(cr);

  // Comes before the torso, which then hides the front half of the hood.
  if (o.collar == 3) {  // hood behind the neck
    Ellipse(cr, 0, 0.02, 0.42, 0.16);
    SetRgb(cr, Shade(o.main, 0.75));
    cairo_fill(cr);
  }
  auto torso = [&] {
    cairo_move_to(cr, -0.17, -0.02);
    cairo_curve_to(cr, -0.35, 0.05, -0.6, 0.08, -0.76, 0.22);
    cairo_curve_to(cr, -0.9, 0.34, -0.95, 0.6, -1.0, 1.8);
    cairo_line_to(cr, 1.0, 1.8);
    cairo_curve_to(cr, 0.95, 0.6, 0.9, 0.34, 0.76, 0.22);
    cairo_curve_to(cr, 0.6, 0.08, 0.35, 0.05, 0.17, -0.02);
    // The last edge is the neckline: collars 1 and 4 cut a V down to y 0.34, the others a shallow
    // scoop. The collar trims below repeat these points and must follow any change here.
    switch (o.collar) {
      case 1:
      case 4: cairo_line_to(cr, 0, 0.34); break;
      default: cairo_curve_to(cr, 0.1, 0.08, -0.1, 0.08, -0.17, -0.02); break;
    }
    cairo_close_path(cr);
  };
  torso();
  {
    // The torso path is kept because the clip right after it needs the same outline; it stops the
    // pattern and shoulder light at the edge of the garment.
    FillWith(cr, Linear(-1, 0, 1, 1.4, {{0, Shade(o.main, 1.12)}, {1, Shade(o.main, 0.78)}}), Fill::Preserve);
  }
  cairo_save(cr);
  cairo_clip(cr);
  // Set once for all patterns; at 0.55 opacity the garment's own shading shows through stripes,
  // dots and stars.
  SetRgb(cr, o.accent, 0.55);
  switch (o.pattern) {
    case 1:
      for (int i = 0; i < 12; ++i) {
        cairo_rectangle(cr, -1.1, 0.1 + i * 0.14, 2.2, 0.05);
      }
      cairo_fill(cr);
      break;
    case 2:
      for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 14; ++c) {
          // Odd rows move by 0.075, half the spacing, so the dots are staggered. The stars use the
          // same trick with 0.15 of 0.3.
          cairo_arc(cr, -1.0 + c * 0.15 + (r % 2) * 0.075, 0.12 + r * 0.13, 0.025, 0, 2 * M_PI);
          cairo_fill(cr);
        }
      break;
    case 3:
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
          StarPath(cr, -0.9 + c * 0.3 + (r % 2) * 0.15, 0.25 + r * 0.26, 0.05, 0.02, 5);
          cairo_fill(cr);
        }
      break;
    default:
      break;
  }
  // Shoulder light.
  Glow(cr, -0.4, 0.25, 0.5, 0.3, {1, 1, 1}, 0.18);
  // Drops the clip, since collars, trims and hood strings straddle or cross the edge of the torso.
  cairo_restore(cr);

  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (o.collar) {
    case 0:  // ribbed crew neck
      cairo_move_to(cr, -0.17, -0.02);
      cairo_curve_to(cr, -0.1, 0.08, 0.1, 0.08, 0.17, -0.02);
      SetRgb(cr, o.accent);
      cairo_set_line_width(cr, 0.045);
      cairo_stroke(cr);
      break;
    case 1:  // v-neck trim
      cairo_move_to(cr, -0.17, -0.02);
      cairo_line_to(cr, 0, 0.34);
      cairo_line_to(cr, 0.17, -0.02);
      SetRgb(cr, o.accent);
      cairo_set_line_width(cr, 0.035);
      cairo_stroke(cr);
      break;
    case 2:  // shirt collar points
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.19, -0.06);
        cairo_line_to(cr, s * 0.3, 0.14);
        cairo_line_to(cr, s * 0.03, 0.12);
        cairo_close_path(cr);
        SetRgb(cr, o.accent);
        cairo_fill_preserve(cr);
        SetRgb(cr, Shade(o.accent, 0.75));
        cairo_set_line_width(cr, 0.01);
        cairo_stroke(cr);
      }
      for (int i = 0; i < 4; ++i) {
        cairo_arc(cr, 0, 0.22 + i * 0.2, 0.018, 0, 2 * M_PI);
        SetRgb(cr, Shade(o.accent, 0.8));
        cairo_fill(cr);
      }
      break;
    case 3:  // hoodie strings
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.12, 0.05);
        cairo_line_to(cr, s * 0.14, 0.45);
        SetRgb(cr, o.accent);
        cairo_set_line_width(cr, 0.02);
        cairo_stroke(cr);
        // The end knob takes the accent colour still set from the string.
        cairo_arc(cr, s * 0.14, 0.47, 0.02, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      break;
    case 4:  // jacket lapels over a light tee
      // A light patch fills the V so that no skin shows there; the lapels are then laid over its
      // slanted sides.
      cairo_move_to(cr, -0.16, 0.0);
      cairo_line_to(cr, 0, 0.34);
      cairo_line_to(cr, 0.16, 0.0);
      cairo_curve_to(cr, 0.1, 0.06, -0.1, 0.06, -0.16, 0.0);
      SetRgb(cr, Hex("#f7f4f0"));
      cairo_fill(cr);
      for (int s = -1; s <= 1; s += 2) {
        cairo_move_to(cr, s * 0.17, -0.02);
        cairo_line_to(cr, s * 0.02, 0.36);
        cairo_line_to(cr, s * 0.05, 0.9);
        cairo_line_to(cr, s * 0.26, 0.42);
        cairo_line_to(cr, s * 0.36, 0.34);
        cairo_line_to(cr, s * 0.3, 0.06);
        cairo_close_path(cr);
        SetRgb(cr, Shade(o.main, 0.7));
        cairo_fill_preserve(cr);
        SetRgb(cr, o.accent, 0.9);
        cairo_set_line_width(cr, 0.012);
        cairo_stroke(cr);
      }
      break;
  }
}

}  // namespace

// The strings are literals, so callers need not free them. The switch has no default, which lets a
// compiler warn when a Part is added; a value outside the enum ends up as "?".
const char* PartName(Part p) {
  switch (p) {
    case Part::Eyes: return "eyes";
    case Part::Nose: return "nose";
    case Part::Lips: return "lips";
  }
  return "?";
}

// Both colours go through L, so the member index wraps round in the same way as for the face.
Rgb ThemeColour(int member) { return Hex(L(member).theme); }
Rgb HairColour(int member) { return Hex(L(member).hair); }

// The draws happen in a set order: colour scheme, neutral where the scheme uses one, collar, then
// pattern. Adding or moving a draw changes what later draws from the same generator return, and
// with it everything that follows for a given seed.
Outfit MemberOutfit(int member, Rng& rng) {
  static const char* const kNeutrals[] = {"#ffffff", "#f4efe6", "#2b2d42", "#1f1f24", "#d9dde8"};
  const Rgb theme = ThemeColour(member);
  Outfit o;
  switch (rng.Int(0, 3)) {
    // The index ranges pick from the neutrals by brightness: entries 0 and 1 are light and go with
    // a garment in the theme colour, 2 and 3 are dark and get the theme colour as trim.
    case 0: o.main = theme, o.accent = Hex(kNeutrals[rng.Int(0, 1)]); break;
    case 1: o.main = Hex(kNeutrals[rng.Int(2, 3)]), o.accent = theme; break;
    case 2: o.main = Shade(theme, 1.55), o.accent = Shade(theme, 0.75); break;
    default: o.main = Hex(kNeutrals[rng.Int(0, 4)]), o.accent = Shade(theme, 0.9); break;
  }
  o.collar = rng.Int(0, 4);
  // A bit under half of the outfits get a pattern; 0 means plain, which Body leaves to its default
  // case.
  o.pattern = rng.Chance(0.45) ? rng.Int(1, 3) : 0;
  return o;
}

// Gives the centre and size of a part in face units, before scale and tilt. PoseForPart and
// DrawPerson both use it, so aiming at a part and reporting it agree.
FaceBox PartInFace(int member, Part p) {
  const Look& k = L(member);
  switch (p) {
    // Spans both eyes plus a small margin: with eyeW 0.209 the width is 0.4 + 0.209 + 0.05 =
    // 0.659. The centre lies slightly above the eye line to take in the brows.
    case Part::Eyes: return {0, kEyeY - 0.035, 2 * kEyeX + k.eyeW + 0.05, 0.2};
    // The floor of 0.1 keeps the box usable for tiny noses: a noseW of 0.09 gives 0.15 instead of
    // 0.14.
    case Part::Nose: return {0, 0.1, std::max(k.noseW, 0.1) + 0.05, 0.26};
    case Part::Lips:
      // The centre moves towards the fuller lip. With lipUp 0.045 and lipLow 0.055 it is 0.355
      // rather than 0.35, and the height is 0.13.
      return {0, kMouthY + (k.lipLow - k.lipUp) / 2, 2 * k.lipHalfW + 0.03,
              k.lipUp + k.lipLow + 0.03};
  }
  return {};
}

// Chooses the part whose shape suits the window; h must be above zero. 300 by 100 has ratio 3 and
// gets the eyes, 60 by 60 the nose. 50 by 50 is square too but under the height of 55, so it gets
// the lips, like the ratios in between.
Part PartForWindow(double w, double h) {
  const double r = w / h;
  if (r >= 2.5) return Part::Eyes;
  if (r <= 1.25 && h >= 55) return Part::Nose;
  return Part::Lips;
}

// Works backwards from a window: it chooses the scale, finds where the part would lie relative to
// the head's origin, and subtracts that from (px, py). The caller still decides gaze and bodyTilt,
// which are not set here.
Pose PoseForPart(int member, Part part, double px, double py, double w_px, double h_px,
                 double tilt) {
  // Nominal part sizes (face units) keep the faces of one part type at one
  // scale for a given window, whatever the member's own proportions.
  double s = 300;
  switch (part) {
    // The pair of eyes counts as 0.7 wide and should fill 85 percent of the window width: 280
    // pixels give a scale of 340.
    case Part::Eyes: s = 0.85 * w_px / 0.7; break;
    // Width and height each suggest a scale and the smaller wins, so the nose fits both ways. A
    // window 80 wide and 100 high gives 423 and 346, so 346 is used.
    case Part::Nose: s = std::min(0.9 * h_px / 0.26, 0.9 * w_px / 0.17); break;
    case Part::Lips: s = std::min(0.72 * w_px / 0.26, 0.9 * h_px / 0.1); break;
  }
  // Beyond these limits the shares above no longer hold: an eye window 100 pixels wide asks for
  // 121 and gets 200, so the part then spreads past the window.
  s = std::clamp(s, 200.0, 700.0);
  const FaceBox b = PartInFace(member, part);
  // The sign must match the rotation in DrawPerson, or tilted parts would miss their target. A
  // positive tilt turns the head anticlockwise on screen.
  const double a = -tilt * kDeg;  // screen y points down
  // The part's centre, rotated and scaled just as DrawPerson will do it. For a centre at (0,
  // 0.355), scale 300 and no tilt, the offset is 106.5 pixels down, so the head's origin goes that
  // far above py.
  const double ox = s * (b.cx * std::cos(a) - b.cy * std::sin(a));
  const double oy = s * (b.cx * std::sin(a) + b.cy * std::cos(a));
  Pose pose;
  pose.x = px - ox;
  pose.y = py - oy;
  pose.scale = s;
  pose.tilt = tilt;
  return pose;
}

// Draws the whole figure from back to front and returns the three part boxes. The context's state
// is saved and restored around it, so the caller's transform and line settings survive. Box
// positions include the caller's transform but box sizes use pose.scale alone, so the two agree
// when the caller has not scaled or rotated the context.
std::array<PartBox, 3> DrawPerson(cairo_t* cr, int member, const Pose& pose,
                                  const Outfit& outfit) {
  const Look& k = L(member);
  const Rgb skin = Hex(k.skin);
  cairo_save(cr);
  cairo_translate(cr, pose.x, pose.y);
  cairo_rotate(cr, -pose.tilt * kDeg);
  cairo_scale(cr, pose.scale, pose.scale);
  cairo_matrix_t head;
  // Saved before the later steps change the transform, so that the boxes at the end use the frame
  // the face was drawn in.
  cairo_get_matrix(cr, &head);

  HairBack(cr, k);

  // Neck, then the body in its own frame (the shoulders follow the head's
  // tilt only partly, as a real pose does).
  cairo_rectangle(cr, -0.16, 0.4, 0.32, 0.62);
  // The neck ends at y 1.02, below the body's origin at 0.9. The overlap keeps the joint closed
  // when head and body tilt by different amounts.
  FillVertical(cr, 0.4, 1.02, Shade(skin, 0.8), Shade(skin, 0.92));
  // The base of the neck is turned into device coordinates under the head's tilt, so the shoulders
  // stay attached to the neck wherever the head leans.
  double nx = 0, ny = 0.9;
  cairo_user_to_device(cr, &nx, &ny);
  cairo_save(cr);
  // Starts from a clean matrix to get rid of the head's rotation. This drops a transform set by
  // the caller too, but (nx, ny) already contains it, so the position is kept.
  cairo_identity_matrix(cr);
  cairo_translate(cr, nx, ny);
  // bodyTilt is the share of the head's tilt that the shoulders take: a tilt of 10 with a share of
  // 0.4 turns them by 4 degrees.
  cairo_rotate(cr, -pose.tilt * pose.bodyTilt * kDeg);
  cairo_scale(cr, pose.scale, pose.scale);
  Body(cr, k, outfit);
  cairo_restore(cr);

  // Ears and head.
  for (int s = -1; s <= 1; s += 2) {
    // The ears are centred almost on the edge of the head, which is painted next and hides their
    // inner halves.
    Ellipse(cr, s * 0.49, 0.03, 0.06, 0.1);
    SetRgb(cr, Shade(skin, 0.93));
    cairo_fill(cr);
  }
  Earrings(cr, member);
  HeadPath(cr, k);
  {
    // The bright inner circle lies up and to the left of the face centre, and the outer 30 percent
    // of the gradient darkens, which rounds off the cheeks and jaw.
    FillWith(cr, Radial(-0.08, -0.1, 0.1, 0, 0, 0.75, {{0, Shade(skin, 1.06)}, {0.7, skin}, {1, Shade(skin, 0.86)}}));
  }
  // Cheeks.
  for (int s = -1; s <= 1; s += 2) Glow(cr, s * 0.26, 0.16, 0.1, 0.06, Hex(k.blush), 0.45);
  // Soft shadow under the hairline.
  Glow(cr, 0, -0.42, 0.45, 0.16, Shade(skin, 0.7), 0.25);

  DrawEyes(cr, member, k, pose.gaze);
  DrawNose(cr, member, k);
  cairo_save(cr);
  cairo_translate(cr, 0, kMouthY);
  DrawLips(cr, member, k);
  cairo_restore(cr);
  HairFront(cr, k);

  // Report the boxes through the same transform the face was drawn with.
  std::array<PartBox, 3> boxes;
  for (int i = 0; i < 3; ++i) {
    // Relies on the Part values running from 0 to 2, so a box can be looked up by the value of its
    // part. A new part needs a larger array and loop.
    const Part p = Part(i);
    const FaceBox b = PartInFace(member, p);
    double x = b.cx, y = b.cy;
    cairo_matrix_transform_point(&head, &x, &y);
    // The width and height are measured along the tilted axes of the face and not along the
    // screen, which is why the tilt is returned with them.
    boxes[i] = {p, x, y, b.w * pose.scale, b.h * pose.scale, pose.tilt};
  }
  cairo_restore(cr);
  return boxes;
}

}  // namespace art
