/*
 * Draws the game's small symbols, such as stars, coins, locks and play buttons, as vector shapes
 * whose parts are fractions of a given size, so the same code serves a tile and a large icon. Many
 * shapes hand a path-building function to Glossy, which fills, outlines and shines it, and then
 * paint flat details such as eyes or a keyhole on top. Later paint covers earlier paint, so the
 * order of calls decides what lies in front. The functions leave colour and line settings on the
 * cairo context and expect an empty current path when called.
 */
#include "icons.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace art {

// `path` runs twice, so it must build the same outline each time and have no other effect. y0 and
// y1 are the shape's top and bottom and place both the gradient and the gloss.
void Glossy(cairo_t* cr, const std::function<void()>& path, Rgb c, double y0, double y1,
            double outline) {
  path();
  FillWith(cr, Linear(0, y0, 0, y1, {{0, Shade(c, 1.35)}, {1, Shade(c, 0.85)}}), Fill::Preserve);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, outline);
  SetRgb(cr, Shade(c, 0.55));
  // The stroke consumes the path that Preserve kept, which is why it is built again for the clip.
  cairo_stroke(cr);
  cairo_save(cr);
  path();
  cairo_clip(cr);
  // The band is 20000 units wide around x = 0, and the clip trims it to the outline. With y0 = 20
  // and y1 = 100 it covers 20 to 60, where the white fades from 0.55 to nothing.
  cairo_rectangle(cr, -1e4, y0, 2e4, (y1 - y0) / 2);
  FillWith(cr, Linear(0, y0, 0, (y0 + y1) / 2, {{0, {1, 1, 1}, 0.55}, {1, {1, 1, 1}, 0}}));
  // Drops the clip, which would otherwise cut off later drawing. The outline's colour, width and
  // round joins were set before the save, so they remain in force for the caller.
  cairo_restore(cr);
}

// ---------------------------------------------------------------- icons (128 px frame)

void DrawStar(cairo_t* cr, double cx, double cy, double r, bool filled) {
  auto path = [&] { StarPath(cr, cx, cy, r, r * 0.48, 5); };
  if (filled) {
    Glossy(cr, path, Hex("#ffc928"), cy - r, cy + r, r * 0.1);
  } else {
    path();
    SetRgb(cr, Hex("#9aa0b8"), 0.55);
    cairo_fill_preserve(cr);
    SetRgb(cr, Hex("#6e7490"));
    cairo_set_line_width(cr, r * 0.1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
}

void DrawHeart(cairo_t* cr, double cx, double cy, double s, Rgb c) {
  Glossy(cr, [&] { HeartPath(cr, cx, cy, s); }, c, cy - 0.45 * s, cy + 0.45 * s, s * 0.05);
}

void DrawFlower(cairo_t* cr, double cx, double cy, double r) {
  Glossy(cr, [&] { FlowerPath(cr, cx, cy, r, 5); }, Hex("#ff7eb6"), cy - r, cy + r, r * 0.07);
  // Glossy leaves no current point, so this arc starts a fresh path without a line leading into
  // it.
  cairo_arc(cr, cx, cy, r * 0.3, 0, 2 * M_PI);
  SetRgb(cr, Hex("#ffd23f"));
  cairo_fill_preserve(cr);
  SetRgb(cr, Hex("#e59a00"));
  cairo_set_line_width(cr, r * 0.06);
  cairo_stroke(cr);
}

void DrawCoin(cairo_t* cr, double cx, double cy, double r) {
  Glossy(cr, [&] { cairo_new_sub_path(cr); cairo_arc(cr, cx, cy, r, 0, 2 * M_PI); },
         Hex("#ffbf1f"), cy - r, cy + r, r * 0.1);
  // For r = 50 the inner ring has radius 36 and width 3.5, while the star's tips reach 22.5 and
  // stay clear of it.
  cairo_arc(cr, cx, cy, r * 0.72, 0, 2 * M_PI);
  SetRgb(cr, Hex("#d98a00"), 0.8);
  cairo_set_line_width(cr, r * 0.07);
  cairo_stroke(cr);
  StarPath(cr, cx, cy, r * 0.45, r * 0.2, 5);
  SetRgb(cr, Hex("#fff1b0"));
  cairo_fill(cr);
}

void DrawRoundButton(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  Glossy(cr, [&] { cairo_new_sub_path(cr); cairo_arc(cr, cx, cy, r, 0, 2 * M_PI); }, c, cy - r,
         cy + r, r * 0.09);
}

// The white, round-ended strokes drawn on a round button.
void WhitePen(cairo_t* cr, double width) {
  // Comes after DrawRoundButton, whose outline leaves a dark colour and its own line width on the
  // context.
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, width);
}

void DrawPlay(cairo_t* cr, double cx, double cy, double r) {
  DrawRoundButton(cr, cx, cy, r, Hex("#35c46a"));
  // The three corners average to cx - 0.04 r, so the triangle looks centred although its tip
  // reaches further out than its left edge.
  cairo_move_to(cr, cx - r * 0.3, cy - r * 0.42);
  cairo_line_to(cr, cx + r * 0.48, cy);
  cairo_line_to(cr, cx - r * 0.3, cy + r * 0.42);
  cairo_close_path(cr);
  WhitePen(cr, r * 0.12);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
}

void DrawDownload(cairo_t* cr, double cx, double cy, double r) {
  DrawRoundButton(cr, cx, cy, r, Hex("#3a8dff"));
  WhitePen(cr, r * 0.16);
  // The shaft stops at 0.15 r, just above the head's tip at 0.2 r, and its round cap closes the
  // difference. The bar at 0.45 r stays 0.09 r clear of the head, counting half the pen width on
  // both.
  cairo_move_to(cr, cx, cy - r * 0.5);
  cairo_line_to(cr, cx, cy + r * 0.15);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - r * 0.3, cy - r * 0.1);
  cairo_line_to(cr, cx, cy + r * 0.2);
  cairo_line_to(cr, cx + r * 0.3, cy - r * 0.1);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - r * 0.45, cy + r * 0.45);
  cairo_line_to(cr, cx + r * 0.45, cy + r * 0.45);
  cairo_stroke(cr);
}

void DrawCheck(cairo_t* cr, double cx, double cy, double r) {
  DrawRoundButton(cr, cx, cy, r, Hex("#2fc46b"));
  WhitePen(cr, r * 0.2);
  cairo_move_to(cr, cx - r * 0.45, cy + r * 0.02);
  cairo_line_to(cr, cx - r * 0.12, cy + r * 0.35);
  cairo_line_to(cr, cx + r * 0.48, cy - r * 0.32);
  cairo_stroke(cr);
}

void DrawLock(cairo_t* cr, double cx, double cy, double s) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The shackle comes first so that the body hides its ends: the legs reach down to cy + 0.05 s
  // and the body starts at cy - 0.05 s. The arc ends on the right, where the right leg continues
  // it; the left leg is a separate line up to the arc's start.
  cairo_arc(cr, cx, cy - s * 0.12, s * 0.24, M_PI, 2 * M_PI);
  cairo_line_to(cr, cx + s * 0.24, cy + s * 0.05);
  cairo_move_to(cr, cx - s * 0.24, cy + s * 0.05);
  cairo_line_to(cr, cx - s * 0.24, cy - s * 0.12);
  SetRgb(cr, Hex("#8a90a8"));
  cairo_set_line_width(cr, s * 0.1);
  cairo_stroke(cr);
  Glossy(cr, [&] { RoundedRect(cr, cx - s * 0.38, cy - s * 0.05, s * 0.76, s * 0.52, s * 0.1); },
         Hex("#ffb627"), cy - s * 0.05, cy + s * 0.47, s * 0.05);
  cairo_arc(cr, cx, cy + s * 0.16, s * 0.07, 0, 2 * M_PI);
  cairo_rectangle(cr, cx - s * 0.03, cy + s * 0.16, s * 0.06, s * 0.15);
  SetRgb(cr, Hex("#8a4a00"));
  cairo_fill(cr);
}

void DrawMonster(cairo_t* cr, double cx, double cy, double s) {
  auto body = [&] {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx - s * 0.4, cy + s * 0.4);
    cairo_curve_to(cr, cx - s * 0.5, cy - s * 0.2, cx - s * 0.3, cy - s * 0.42, cx, cy - s * 0.42);
    cairo_curve_to(cr, cx + s * 0.3, cy - s * 0.42, cx + s * 0.5, cy - s * 0.2, cx + s * 0.4, cy + s * 0.4);
    // Walks the hem from right to left in four zigzags of width 0.2 s. For s = 100 the points lie
    // at cx + 30, cx + 20 and so on to cx - 40, where the path began.
    for (int i = 0; i < 4; ++i) {
      const double x0 = cx + s * 0.4 - i * s * 0.2;
      cairo_line_to(cr, x0 - s * 0.1, cy + s * 0.3);
      cairo_line_to(cr, x0 - s * 0.2, cy + s * 0.4);
    }
    cairo_close_path(cr);
  };
  // Horns.
  for (int d = -1; d <= 1; d += 2) {
    // Drawn before the body, which covers the roots of the horns; d mirrors left and right.
    cairo_move_to(cr, cx + d * s * 0.22, cy - s * 0.34);
    cairo_line_to(cr, cx + d * s * 0.34, cy - s * 0.55);
    cairo_line_to(cr, cx + d * s * 0.36, cy - s * 0.28);
    cairo_close_path(cr);
    SetRgb(cr, Hex("#ffe9a8"));
    cairo_fill(cr);
  }
  Glossy(cr, body, Hex("#9b5cf6"), cy - s * 0.42, cy + s * 0.4, s * 0.04);
  for (int d = -1; d <= 1; d += 2) {
    cairo_arc(cr, cx + d * s * 0.15, cy - s * 0.08, s * 0.11, 0, 2 * M_PI);
    SetRgb(cr, {1, 1, 1});
    cairo_fill(cr);
    cairo_arc(cr, cx + d * s * 0.13, cy - s * 0.06, s * 0.05, 0, 2 * M_PI);
    SetRgb(cr, Hex("#22123a"));
    cairo_fill(cr);
  }
  cairo_move_to(cr, cx - s * 0.18, cy + s * 0.12);
  cairo_curve_to(cr, cx - s * 0.08, cy + s * 0.22, cx + s * 0.08, cy + s * 0.22, cx + s * 0.18, cy + s * 0.12);
  cairo_close_path(cr);
  SetRgb(cr, Hex("#3a1060"));
  cairo_fill(cr);
  for (int d = -1; d <= 1; d += 2) {
    // The mouth's curve dips to cy + 0.195 s, so the tips at 0.2 s just cross its lower edge.
    // cairo_fill closes the open triangles itself.
    cairo_move_to(cr, cx + d * s * 0.1, cy + s * 0.135);
    cairo_line_to(cr, cx + d * s * 0.06, cy + s * 0.2);
    cairo_line_to(cr, cx + d * s * 0.03, cy + s * 0.15);
    SetRgb(cr, {1, 1, 1});
    cairo_fill(cr);
  }
}

void DrawPlanet(cairo_t* cr, double cx, double cy, double r, Rgb c, bool ring) {
  if (ring) {
    // The upper half of the ring is painted before the planet and the lower half after it, which
    // makes the ring seem to wrap round.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, -0.35);
    cairo_scale(cr, 1.55, 0.42);
    cairo_arc(cr, 0, 0, r, M_PI, 2 * M_PI);
    // Restoring before the stroke undoes the squashing for the pen but not for the path, which
    // cairo does not save with the state. Otherwise the line's thickness would vary along the
    // ring.
    cairo_restore(cr);
    SetRgb(cr, Hex("#ffd27a"));
    cairo_set_line_width(cr, r * 0.12);
    cairo_stroke(cr);
  }
  Glossy(cr, [&] { cairo_new_sub_path(cr); cairo_arc(cr, cx, cy, r, 0, 2 * M_PI); }, c, cy - r,
         cy + r, r * 0.07);
  cairo_save(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_clip(cr);
  SetRgb(cr, Shade(c, 0.75), 0.5);
  for (int i = 0; i < 3; ++i) Ellipse(cr, cx - r * 0.3 + i * r * 0.35, cy + r * (0.1 + 0.2 * (i % 2)),
                                      r * 0.16, r * 0.1);
  cairo_fill(cr);
  cairo_restore(cr);
  if (ring) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, -0.35);
    cairo_scale(cr, 1.55, 0.42);
    cairo_arc(cr, 0, 0, r, 0, M_PI);
    cairo_restore(cr);
    SetRgb(cr, Hex("#ffd27a"));
    cairo_set_line_width(cr, r * 0.12);
    cairo_stroke(cr);
  }
}

void DrawSkull(cairo_t* cr, double cx, double cy, double s) {
  auto path = [&] {
    cairo_new_sub_path(cr);
    // The arc runs over the top from 144 to 396 degrees and leaves a gap of 108 degrees below,
    // which the jaw lines close.
    cairo_arc(cr, cx, cy - s * 0.08, s * 0.36, M_PI * 0.8, M_PI * 2.2);
    cairo_line_to(cr, cx + s * 0.2, cy + s * 0.4);
    cairo_line_to(cr, cx - s * 0.2, cy + s * 0.4);
    cairo_close_path(cr);
  };
  Glossy(cr, path, Hex("#eef0f6"), cy - s * 0.44, cy + s * 0.4, s * 0.04);
  SetRgb(cr, Hex("#2a2438"));
  for (int d = -1; d <= 1; d += 2) {
    Ellipse(cr, cx + d * s * 0.14, cy - s * 0.05, s * 0.1, s * 0.11);
    cairo_fill(cr);
  }
  cairo_move_to(cr, cx, cy + s * 0.08);
  cairo_line_to(cr, cx - s * 0.05, cy + s * 0.17);
  cairo_line_to(cr, cx + s * 0.05, cy + s * 0.17);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, s * 0.025);
  for (int i = -1; i <= 1; ++i) {
    cairo_move_to(cr, cx + i * s * 0.08, cy + s * 0.27);
    cairo_line_to(cr, cx + i * s * 0.08, cy + s * 0.4);
    cairo_stroke(cr);
  }
}

// Points right; a caller gets another direction by rotating cr first, and the shading turns with
// it.
void DrawArrow(cairo_t* cr, double cx, double cy, double s) {
  auto path = [&] {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx - s * 0.4, cy - s * 0.13);
    cairo_line_to(cr, cx + s * 0.05, cy - s * 0.13);
    cairo_line_to(cr, cx + s * 0.05, cy - s * 0.33);
    cairo_line_to(cr, cx + s * 0.44, cy);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.33);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.13);
    cairo_line_to(cr, cx - s * 0.4, cy + s * 0.13);
    cairo_close_path(cr);
  };
  Glossy(cr, path, Hex("#ffcf33"), cy - s * 0.33, cy + s * 0.33, s * 0.05);
}

void DrawOrb(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  // The halo's gradient starts at 0.5 r, beneath the core's edge at 0.6 r, so no gap shows between
  // them.
  FillWith(cr, Radial(cx, cy, r * 0.5, cx, cy, r, {{0, c, 0.6}, {1, c, 0}}));
  cairo_arc(cr, cx, cy, r * 0.6, 0, 2 * M_PI);
  FillWith(cr, Radial(cx - r * 0.2, cy - r * 0.2, r * 0.05, cx, cy, r * 0.6,
                      {{0, {1, 1, 1}}, {0.5, Shade(c, 1.3)}, {1, Shade(c, 0.8)}}));
}

// x and y are the top left corner here, not the centre.
void DrawBlock(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  Glossy(cr, [&] { RoundedRect(cr, x, y, w, h, h * 0.3); }, c, y, y + h, h * 0.08);
  SetRgb(cr, {1, 1, 1}, 0.35);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, x + w * (0.2 + i * 0.3), y + h * 0.55, h * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// x and y are the centre of the left note's head; the second head lies 0.5 s to the right and the
// stems rise from both.
void DrawNote(cairo_t* cr, double x, double y, double s, Rgb c) {
  // An eighth-note pair.
  SetRgb(cr, c);
  Ellipse(cr, x, y, s * 0.16, s * 0.12);
  cairo_fill(cr);
  Ellipse(cr, x + s * 0.5, y - s * 0.1, s * 0.16, s * 0.12);
  cairo_fill(cr);
  cairo_set_line_width(cr, s * 0.07);
  cairo_move_to(cr, x + s * 0.13, y);
  cairo_line_to(cr, x + s * 0.13, y - s * 0.7);
  cairo_line_to(cr, x + s * 0.63, y - s * 0.8);
  cairo_line_to(cr, x + s * 0.63, y - s * 0.1);
  cairo_stroke(cr);
  // The thick stroke lies 0.08 s below the thin top line and overlaps it, so the two merge into
  // one beam.
  cairo_move_to(cr, x + s * 0.13, y - s * 0.62);
  cairo_line_to(cr, x + s * 0.63, y - s * 0.72);
  cairo_set_line_width(cr, s * 0.14);
  cairo_stroke(cr);
}

// s is the body's diameter, not its radius.
void TinyChar(cairo_t* cr, double cx, double cy, double s, Rgb c) {
  // Round mascot: body, eyes and cheeks.
  Glossy(cr, [&] { cairo_new_sub_path(cr); cairo_arc(cr, cx, cy, s * 0.5, 0, 2 * M_PI); }, c,
         cy - s * 0.5, cy + s * 0.5, s * 0.06);
  SetRgb(cr, Hex("#2a2040"));
  for (int d = -1; d <= 1; d += 2) {
    Ellipse(cr, cx + d * s * 0.16, cy - s * 0.05, s * 0.06, s * 0.09);
    cairo_fill(cr);
  }
  SetRgb(cr, Hex("#ff7e9a"), 0.7);
  for (int d = -1; d <= 1; d += 2) {
    Ellipse(cr, cx + d * s * 0.3, cy + s * 0.12, s * 0.08, s * 0.05);
    cairo_fill(cr);
  }
}

}  // namespace art
