/*
 * Draws the game's fixed artwork: a logo, a square app icon and a home-screen background. Each
 * function is independent, makes its own surface, paints from back to front and saves a PNG.
 * Outlined shapes keep their path after one operation so that the next can reuse it.
 */
#include "brand.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "face.h"
#include "gfx.h"

namespace art {

void RenderLogo(const std::string& path) {
  Surface s = NewSurface(512, 256);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // Seven stars on an arc, one per member, in the members' colours.
  for (int i = 0; i < kMembers; ++i) {
    // The middle star (i = 3) is highest at (256, 52); the outer ones sit at x = 100 and 412, 21
    // px lower.
    StarPath(cr, 256 + (i - 3) * 52, 52 + std::abs(i - 3) * 7, 16, 7, 5);
    SetRgb(cr, ThemeColour(i));
    cairo_fill_preserve(cr);
    SetRgb(cr, {1, 1, 1});
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  const std::string word = "VELLORA";
  double size = 112;
  const double tw = TextWidth(cr, word, size);
  // Shrinks the word only when it is too wide: a width of 560 gives 112 * 470 / 560 = 94. The 470
  // limit leaves room for the 11 px that the widest stroke adds on each side.
  if (tw > 470) size *= 470 / tw;
  CentredText(cr, word, 256, 178, size);
  // The outline is needed several times, and strokes and fills consume the current path, so a copy
  // is kept. It must be released with cairo_path_destroy.
  cairo_path_t* text = cairo_copy_path(cr);
  cairo_new_path(cr);
  // Thick white rim, then a pink-to-violet fill with a gloss.
  cairo_append_path(cr, text);
  SetRgb(cr, Hex("#5a2a8a"), 0.35);
  cairo_set_line_width(cr, 22);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_save(cr);
  cairo_translate(cr, 0, 6);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, text);
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_width(cr, 16);
  cairo_stroke_preserve(cr);
  // Filling after the stroke covers the rim's inner half, leaving 8 px of white outside the
  // letters.
  FillWith(cr, Linear(0, 90, 0, 180, {{0, Hex("#ff7eb6")}, {1, Hex("#7a4bff")}}));
  cairo_append_path(cr, text);
  // The clip confines the gloss band to the letters. It must be reset before the heart, which lies
  // below them and would otherwise be cut away.
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 90, 512, 40);
  SetRgb(cr, {1, 1, 1}, 0.3);
  cairo_fill(cr);
  cairo_reset_clip(cr);
  cairo_path_destroy(text);
  HeartPath(cr, 256, 218, 30);
  SetRgb(cr, Hex("#ff4f8b"));
  cairo_fill_preserve(cr);
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  SavePng(s, path);
}

// The browser build's home-screen icon: full bleed (a maskable icon may be
// cut to a circle, so the drawing keeps to the middle 80 %).
void RenderAppIcon(const std::string& path, int size) {
  Surface s = NewSurface(size, size);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // Everything below is laid out on a 512 grid; a size of 192 scales it by 0.375. Dividing by
  // 512.0 avoids integer division, which would give 0.
  cairo_scale(cr, size / 512.0, size / 512.0);
  FillWith(cr, Linear(0, 0, 0, 512, {{0, Hex("#2a1650")}, {1, Hex("#1b1030")}}), Fill::Paint);
  for (int i = 0; i < kMembers; ++i) {
    StarPath(cr, 256 + (i - 3) * 40, 150 + std::abs(i - 3) * 6, 13, 6, 5);
    SetRgb(cr, ThemeColour(i));
    cairo_fill(cr);
  }
  HeartPath(cr, 256, 300, 250);
  FillWith(cr, Linear(0, 200, 0, 400, {{0, Hex("#ff7eb6")}, {1, Hex("#7a4bff")}}), Fill::Preserve);
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_width(cr, 10);
  cairo_stroke(cr);
  CentredText(cr, "V", 256, 340, 150, true);
  SetRgb(cr, {1, 1, 1});
  cairo_fill(cr);
  SavePng(s, path);
}

void RenderHomeBackground(const std::string& path) {
  Surface s = NewSurface(720, 1280);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  FillWith(cr, Linear(0, 0, 0, 1280, {{0, Hex("#ffd6ec")}, {0.5, Hex("#e4d4ff")}, {1, Hex("#c8e8ff")}}), Fill::Paint);
  // The fixed seed is separate from any input, so changing the draws below is what changes the
  // picture.
  Rng rng(42);
  for (int i = 0; i < 30; ++i) {
    const double x = rng.Uniform(0, 720), y = rng.Uniform(0, 1280), r = rng.Uniform(30, 120);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    FillWith(cr, Radial(x, y, 0, x, y, r, {{0, {1, 1, 1}, rng.Uniform(0.25, 0.5)}, {1, {1, 1, 1}, 0}}));
  }
  for (int i = 0; i < 40; ++i) {
    // The inner radius stays at 2.2 while the outer one varies, so larger stars look spikier.
    StarPath(cr, rng.Uniform(0, 720), rng.Uniform(0, 1280), rng.Uniform(4, 12), 2.2, 4);
    SetRgb(cr, {1, 1, 1}, rng.Uniform(0.5, 0.9));
    cairo_fill(cr);
  }
  SavePng(s, path);
}

}  // namespace art
