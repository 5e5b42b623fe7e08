#include "ui.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "content/games.h"
#include "face.h"

namespace art {
namespace {

// The shared look: a vertical gradient fill, a darker outline and a soft
// gloss on the top half. `path` draws the shape's path in the current frame.
void Glossy(cairo_t* cr, const std::function<void()>& path, Rgb c, double y0, double y1,
            double outline) {
  path();
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
  AddStop(g, 0, Shade(c, 1.35));
  AddStop(g, 1, Shade(c, 0.85));
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, outline);
  SetRgb(cr, Shade(c, 0.55));
  cairo_stroke(cr);
  cairo_save(cr);
  path();
  cairo_clip(cr);
  cairo_pattern_t* h = cairo_pattern_create_linear(0, y0, 0, (y0 + y1) / 2);
  cairo_pattern_add_color_stop_rgba(h, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(h, 1, 1, 1, 1, 0);
  cairo_set_source(cr, h);
  cairo_rectangle(cr, -1e4, y0, 2e4, (y1 - y0) / 2);
  cairo_fill(cr);
  cairo_pattern_destroy(h);
  cairo_restore(cr);
}

void Save(const Surface& s, const std::string& path) { WriteFileAtomic(path, EncodePng(s.get())); }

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

void DrawPlay(cairo_t* cr, double cx, double cy, double r) {
  DrawRoundButton(cr, cx, cy, r, Hex("#35c46a"));
  cairo_move_to(cr, cx - r * 0.3, cy - r * 0.42);
  cairo_line_to(cr, cx + r * 0.48, cy);
  cairo_line_to(cr, cx - r * 0.3, cy + r * 0.42);
  cairo_close_path(cr);
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, r * 0.12);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
}

void DrawDownload(cairo_t* cr, double cx, double cy, double r) {
  DrawRoundButton(cr, cx, cy, r, Hex("#3a8dff"));
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, r * 0.16);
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
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, r * 0.2);
  cairo_move_to(cr, cx - r * 0.45, cy + r * 0.02);
  cairo_line_to(cr, cx - r * 0.12, cy + r * 0.35);
  cairo_line_to(cr, cx + r * 0.48, cy - r * 0.32);
  cairo_stroke(cr);
}

void DrawLock(cairo_t* cr, double cx, double cy, double s) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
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
    for (int i = 0; i < 4; ++i) {
      const double x0 = cx + s * 0.4 - i * s * 0.2;
      cairo_line_to(cr, x0 - s * 0.1, cy + s * 0.3);
      cairo_line_to(cr, x0 - s * 0.2, cy + s * 0.4);
    }
    cairo_close_path(cr);
  };
  // Horns.
  for (int d = -1; d <= 1; d += 2) {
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
    cairo_move_to(cr, cx + d * s * 0.1, cy + s * 0.135);
    cairo_line_to(cr, cx + d * s * 0.06, cy + s * 0.2);
    cairo_line_to(cr, cx + d * s * 0.03, cy + s * 0.15);
    SetRgb(cr, {1, 1, 1});
    cairo_fill(cr);
  }
}

void DrawPlanet(cairo_t* cr, double cx, double cy, double r, Rgb c, bool ring) {
  if (ring) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, -0.35);
    cairo_scale(cr, 1.55, 0.42);
    cairo_arc(cr, 0, 0, r, M_PI, 2 * M_PI);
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
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, r * 0.5, cx, cy, r);
  AddStop(g, 0, c, 0.6);
  AddStop(g, 1, c, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_pattern_t* b = cairo_pattern_create_radial(cx - r * 0.2, cy - r * 0.2, r * 0.05, cx, cy, r * 0.6);
  AddStop(b, 0, {1, 1, 1});
  AddStop(b, 0.5, Shade(c, 1.3));
  AddStop(b, 1, Shade(c, 0.8));
  cairo_set_source(cr, b);
  cairo_arc(cr, cx, cy, r * 0.6, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(b);
}

void DrawBlock(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  Glossy(cr, [&] { RoundedRect(cr, x, y, w, h, h * 0.3); }, c, y, y + h, h * 0.08);
  SetRgb(cr, {1, 1, 1}, 0.35);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, x + w * (0.2 + i * 0.3), y + h * 0.55, h * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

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
  cairo_move_to(cr, x + s * 0.13, y - s * 0.62);
  cairo_line_to(cr, x + s * 0.63, y - s * 0.72);
  cairo_set_line_width(cr, s * 0.14);
  cairo_stroke(cr);
}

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

// ---------------------------------------------------------------- tiles

// Each game's tile, in its row's colour (content/games.h).
void TileSymbol(cairo_t* cr, const content::GameRow& game) {
  const int id = game.id;
  // Drawn in a 256 frame.
  const Rgb white{1, 1, 1};
  switch (id) {
    case 0:  // a character falling onto tilting blocks
      cairo_save(cr);
      cairo_translate(cr, 128, 170);
      cairo_rotate(cr, -0.25);
      DrawBlock(cr, -90, -10, 110, 34, Hex("#7ee0ff"));
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, 168, 200);
      cairo_rotate(cr, 0.3);
      DrawBlock(cr, -40, -10, 100, 34, Hex("#b3ff8a"));
      cairo_restore(cr);
      TinyChar(cr, 118, 92, 70, Hex("#ffe066"));
      SetRgb(cr, white, 0.8);
      cairo_set_line_width(cr, 6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, 118 + i * 20, 38);
        cairo_line_to(cr, 118 + i * 20, 52);
        cairo_stroke(cr);
      }
      break;
    case 1:  // hearts falling into a basket
      DrawHeart(cr, 80, 70, 52, Hex("#ff3d6e"));
      DrawHeart(cr, 170, 60, 40, Hex("#ff9ab8"));
      DrawHeart(cr, 128, 112, 60, Hex("#ff3d6e"));
      Glossy(cr, [&] {
        cairo_new_sub_path(cr);
        cairo_move_to(cr, 58, 150);
        cairo_line_to(cr, 198, 150);
        cairo_line_to(cr, 180, 212);
        cairo_line_to(cr, 76, 212);
        cairo_close_path(cr);
      }, Hex("#ffb84d"), 150, 212, 5);
      break;
    case 2:  // jump through a gap in the bars
      DrawBlock(cr, 20, 150, 80, 30, Hex("#ffffff"));
      DrawBlock(cr, 156, 150, 80, 30, Hex("#ffffff"));
      TinyChar(cr, 128, 110, 62, Hex("#ffe066"));
      cairo_save(cr);
      cairo_translate(cr, 128, 50);
      cairo_rotate(cr, -M_PI / 2);
      DrawArrow(cr, 0, 0, 60);
      cairo_restore(cr);
      break;
    case 3:  // up and down with a coin
      cairo_save(cr);
      cairo_translate(cr, 80, 128);
      cairo_rotate(cr, -M_PI / 2);
      DrawArrow(cr, 0, 0, 110);
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, 176, 128);
      cairo_rotate(cr, M_PI / 2);
      DrawArrow(cr, 0, 0, 110);
      cairo_restore(cr);
      DrawCoin(cr, 128, 128, 30);
      break;
    case 4:  // a ball jumping between planets
      DrawPlanet(cr, 78, 170, 44, Hex("#5aa0ff"), false);
      DrawPlanet(cr, 182, 88, 38, Hex("#ff9f43"), true);
      SetRgb(cr, white, 0.9);
      for (int i = 0; i < 6; ++i) {
        const double t = i / 5.0;
        cairo_arc(cr, 100 + t * 60, 120 - std::sin(t * M_PI) * 40 + t * 0, 5, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      DrawOrb(cr, 100, 122, 18, Hex("#ffe066"));
      break;
    case 5:  // guess the song
      DrawNote(cr, 62, 186, 120, white);
      SetRgb(cr, Hex("#ffe066"));
      CentredText(cr, "?", 190, 130, 110);
      cairo_fill_preserve(cr);
      SetRgb(cr, Hex("#b07a00"));
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
      break;
    case 6: {  // name card with a check
      Glossy(cr, [&] { RoundedRect(cr, 40, 56, 176, 130, 18); }, Hex("#ffffff"), 56, 186, 5);
      cairo_arc(cr, 88, 110, 26, 0, 2 * M_PI);
      SetRgb(cr, Hex("#ffc6a5"));
      cairo_fill(cr);
      cairo_arc(cr, 88, 100, 27, M_PI, 2 * M_PI);
      SetRgb(cr, Hex("#3a2e5a"));
      cairo_fill(cr);
      SetRgb(cr, Hex("#b9bfd6"));
      for (int i = 0; i < 3; ++i) {
        RoundedRect(cr, 128, 86 + i * 22, 70 - i * 14, 10, 5);
        cairo_fill(cr);
      }
      DrawCheck(cr, 186, 182, 34);
      break;
    }
    case 7:  // music cocktail
      Glossy(cr, [&] {
        cairo_new_sub_path(cr);
        cairo_move_to(cr, 60, 70);
        cairo_line_to(cr, 196, 70);
        cairo_line_to(cr, 128, 150);
        cairo_close_path(cr);
      }, Hex("#7ef0ff"), 70, 150, 5);
      SetRgb(cr, white);
      cairo_rectangle(cr, 122, 148, 12, 52);
      cairo_fill(cr);
      Ellipse(cr, 128, 206, 44, 10);
      cairo_fill(cr);
      DrawNote(cr, 150, 60, 60, Hex("#ffe066"));
      cairo_arc(cr, 84, 76, 14, 0, 2 * M_PI);
      SetRgb(cr, Hex("#ff4f6e"));
      cairo_fill(cr);
      break;
    case 8: {  // wheel of song
      const char* seg[] = {"#ff5c8a", "#ffe066", "#3fb8ff", "#35c46a", "#a78bfa", "#ff9f43"};
      for (int i = 0; i < 6; ++i) {
        cairo_move_to(cr, 128, 132);
        cairo_arc(cr, 128, 132, 84, i * M_PI / 3, (i + 1) * M_PI / 3);
        cairo_close_path(cr);
        SetRgb(cr, Hex(seg[i]));
        cairo_fill(cr);
      }
      cairo_arc(cr, 128, 132, 84, 0, 2 * M_PI);
      SetRgb(cr, white);
      cairo_set_line_width(cr, 8);
      cairo_stroke(cr);
      cairo_arc(cr, 128, 132, 16, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_move_to(cr, 112, 34);
      cairo_line_to(cr, 144, 34);
      cairo_line_to(cr, 128, 62);
      cairo_close_path(cr);
      SetRgb(cr, Hex("#2a2040"));
      cairo_fill(cr);
      break;
    }
    case 9:  // reverse song: a note inside a backwards loop
      SetRgb(cr, white);
      cairo_set_line_width(cr, 14);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_arc_negative(cr, 128, 128, 78, -0.4, -M_PI * 1.7);
      cairo_stroke(cr);
      {
        // Arrow head at the end of the loop, pointing on counter-clockwise.
        const double e = -M_PI * 1.7, ex = 128 + 78 * std::cos(e), ey = 128 + 78 * std::sin(e);
        const double tx = std::sin(e), ty = -std::cos(e), nx = std::cos(e), ny = std::sin(e);
        cairo_move_to(cr, ex + tx * 30, ey + ty * 30);
        cairo_line_to(cr, ex + nx * 20, ey + ny * 20);
        cairo_line_to(cr, ex - nx * 20, ey - ny * 20);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
      DrawNote(cr, 96, 160, 80, Hex("#ffe066"));
      break;
    case 10: {  // face puzzle: a face seen through a tilted window
      cairo_save(cr);
      cairo_arc(cr, 128, 128, 96, 0, 2 * M_PI);
      cairo_clip(cr);
      Pose p;
      p.x = 128;
      p.y = 150;
      p.scale = 200;
      Outfit o;
      o.main = Hex("#ffffff");
      o.accent = Hex("#ff7eb6");
      DrawPerson(cr, 4, p, o);
      cairo_restore(cr);
      // Dim everything but the eyes window.
      cairo_save(cr);
      cairo_arc(cr, 128, 128, 96, 0, 2 * M_PI);
      cairo_translate(cr, 128, 140);
      cairo_rotate(cr, -0.12);
      RoundedRect(cr, -76, -26, 152, 44, 10);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      SetRgb(cr, Hex("#2a2040"), 0.7);
      cairo_fill(cr);
      RoundedRect(cr, -76, -26, 152, 44, 10);
      SetRgb(cr, white);
      cairo_set_line_width(cr, 6);
      cairo_stroke(cr);
      cairo_restore(cr);
      break;
    }
    case 11: {  // rhythm lanes with orbs
      const char* lane[] = {"#ff5c8a", "#ffe066", "#3fb8ff", "#35c46a"};
      for (int i = 0; i < 4; ++i) {
        RoundedRect(cr, 44 + i * 44, 36, 36, 184, 18);
        SetRgb(cr, white, 0.25);
        cairo_fill(cr);
        DrawOrb(cr, 62 + i * 44, 70 + ((i * 53) % 110), 24, Hex(lane[i]));
      }
      RoundedRect(cr, 36, 186, 184, 10, 5);
      SetRgb(cr, white);
      cairo_fill(cr);
      break;
    }
    default:  // a game without its own picture yet: its initial
      SetRgb(cr, white);
      CentredText(cr, std::string(game.name.substr(0, 1)), 128, 170, 140);
      cairo_fill(cr);
      break;
  }
}

void RenderTile(const content::GameRow& game, const std::string& res) {
  Surface s = NewSurface(256, 256);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  const Rgb base = Hex(game.tile_colour);
  // Drop shadow, then the rounded square.
  RoundedRect(cr, 10, 16, 236, 236, 52);
  SetRgb(cr, Shade(base, 0.45), 0.35);
  cairo_fill(cr);
  RoundedRect(cr, 8, 6, 240, 240, 52);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 6, 0, 246);
  AddStop(g, 0, Shade(base, 1.3));
  AddStop(g, 1, Shade(base, 0.85));
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_save(cr);
  RoundedRect(cr, 8, 6, 240, 240, 52);
  cairo_clip(cr);
  SetRgb(cr, {1, 1, 1}, 0.14);
  cairo_arc(cr, 40, 20, 150, 0, 2 * M_PI);
  cairo_fill(cr);
  TileSymbol(cr, game);
  cairo_restore(cr);
  RoundedRect(cr, 8, 6, 240, 240, 52);
  SetRgb(cr, {1, 1, 1}, 0.7);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);
  Save(s, res + "/" + std::string(game.tile) + ".png");
}

void RenderIcon(const std::string& path, int w, int h, const std::function<void(cairo_t*)>& draw) {
  Surface s = NewSurface(w, h);
  Context c = NewContext(s);
  draw(c.get());
  Save(s, path);
}

void RenderLogo(const std::string& path) {
  Surface s = NewSurface(512, 256);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // Seven stars on an arc, one per member, in the members' colours.
  for (int i = 0; i < kMembers; ++i) {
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
  if (tw > 470) size *= 470 / tw;
  CentredText(cr, word, 256, 178, size);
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
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 90, 0, 180);
  AddStop(g, 0, Hex("#ff7eb6"));
  AddStop(g, 1, Hex("#7a4bff"));
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_append_path(cr, text);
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
  Save(s, path);
}

// The browser build's home-screen icon: full bleed (a maskable icon may be
// cut to a circle, so the drawing keeps to the middle 80 %).
void RenderAppIcon(const std::string& path, int size) {
  Surface s = NewSurface(size, size);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  cairo_scale(cr, size / 512.0, size / 512.0);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, 512);
  AddStop(bg, 0, Hex("#2a1650"));
  AddStop(bg, 1, Hex("#1b1030"));
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);
  for (int i = 0; i < kMembers; ++i) {
    StarPath(cr, 256 + (i - 3) * 40, 150 + std::abs(i - 3) * 6, 13, 6, 5);
    SetRgb(cr, ThemeColour(i));
    cairo_fill(cr);
  }
  HeartPath(cr, 256, 300, 250);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 200, 0, 400);
  AddStop(g, 0, Hex("#ff7eb6"));
  AddStop(g, 1, Hex("#7a4bff"));
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  SetRgb(cr, {1, 1, 1});
  cairo_set_line_width(cr, 10);
  cairo_stroke(cr);
  CentredText(cr, "V", 256, 340, 150, true);
  SetRgb(cr, {1, 1, 1});
  cairo_fill(cr);
  Save(s, path);
}

void RenderHomeBackground(const std::string& path) {
  Surface s = NewSurface(720, 1280);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 1280);
  AddStop(g, 0, Hex("#ffd6ec"));
  AddStop(g, 0.5, Hex("#e4d4ff"));
  AddStop(g, 1, Hex("#c8e8ff"));
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  Rng rng(42);
  for (int i = 0; i < 30; ++i) {
    const double x = rng.Uniform(0, 720), y = rng.Uniform(0, 1280), r = rng.Uniform(30, 120);
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, rng.Uniform(0.25, 0.5));
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  for (int i = 0; i < 40; ++i) {
    StarPath(cr, rng.Uniform(0, 720), rng.Uniform(0, 1280), rng.Uniform(4, 12), 2.2, 4);
    SetRgb(cr, {1, 1, 1}, rng.Uniform(0.5, 0.9));
    cairo_fill(cr);
  }
  Save(s, path);
}

// ---------------------------------------------------------------- arcade backdrops
// Each arcade game stands on three layers: a far sky that stays with the
// camera, and two layers that tile vertically without a seam and drift at
// different speeds as the camera moves (the game sets the speeds).

constexpr int kBackW = 720, kBackH = 1280;

void SkyGradient(cairo_t* cr, Rgb top, Rgb mid, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kBackH);
  AddStop(g, 0, top);
  AddStop(g, 0.55, mid);
  AddStop(g, 1, bottom);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
}

// Draws `f(y)` at y and one tile above and below, so shapes cut by an edge
// come back on the other: the tile repeats without a seam.
void Wrapped(double y, const std::function<void(double)>& f) {
  f(y);
  f(y - kBackH);
  f(y + kBackH);
}

void SoftDisc(cairo_t* cr, double x, double y, double r, Rgb c, double a) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, r * 0.15, x, y, r);
  AddStop(p, 0, c, a);
  AddStop(p, 0.7, c, a * 0.45);
  AddStop(p, 1, c, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void Twinkles(cairo_t* cr, Rng& rng, int n, double r0, double r1, double a0, double a1) {
  for (int i = 0; i < n; ++i) {
    const double x = rng.Uniform(0, kBackW), y = rng.Uniform(0, kBackH), r = rng.Uniform(r0, r1);
    const double a = rng.Uniform(a0, a1);
    Wrapped(y, [&](double yy) {
      if (r > 3.2) {
        StarPath(cr, x, yy, r, r * 0.28, 4);
        SetRgb(cr, {1, 1, 1}, a);
        cairo_fill(cr);
        SoftDisc(cr, x, yy, r * 1.6, {1, 0.95, 1}, a * 0.35);
      } else {
        cairo_arc(cr, x, yy, r, 0, 2 * M_PI);
        SetRgb(cr, {1, 1, 1}, a);
        cairo_fill(cr);
      }
    });
  }
}

void Cloud(cairo_t* cr, double x, double y, double s, double a) {
  // Puffs over a flat base, lit from above.
  const double puffs[][3] = {{-0.9, 0.1, 0.45}, {-0.35, -0.25, 0.6}, {0.3, -0.15, 0.55}, {0.85, 0.12, 0.4}};
  cairo_new_path(cr);
  for (const auto& p : puffs) cairo_arc(cr, x + p[0] * s, y + p[1] * s, p[2] * s, 0, 2 * M_PI);
  RoundedRect(cr, x - 1.25 * s, y, 2.5 * s, 0.42 * s, 0.2 * s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y - 0.9 * s, 0, y + 0.45 * s);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, a);
  cairo_pattern_add_color_stop_rgba(g, 1, 0.86, 0.8, 1, a * 0.8);
  cairo_set_source(cr, g);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// The shaft's walls: bricks down both sides with a few lit windows.
// The shaft's walls, only as wide as the screen's rim beyond the loss line
// (3.2 units, 680 px): a ball that touches them is lost at once, it never
// rolls inside the art first.
void ShaftWalls(cairo_t* cr, Rng& rng) {
  constexpr double kWall = 24;
  for (int side = 0; side < 2; ++side) {
    const double x0 = side ? kBackW - kWall : 0;
    cairo_pattern_t* g = cairo_pattern_create_linear(side ? kBackW : 0, 0, side ? kBackW - kWall : kWall, 0);
    AddStop(g, 0, Hex("#1a0f3d"), 0.95);
    AddStop(g, 1, Hex("#2d1a63"), 0.85);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, x0, 0, kWall, kBackH);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (int row = 0; row < kBackH / 40; ++row) {
      const double off = (row % 2) * 12;
      for (double bx = x0 - 24 + off; bx < x0 + kWall; bx += 24) {
        const double l = std::max(bx + 2, x0), r = std::min(bx + 22, x0 + kWall);
        if (r - l < 4) continue;
        RoundedRect(cr, l, row * 40 + 3, r - l, 34, 4);
        SetRgb(cr, Hex("#3b2680"), rng.Uniform(0.35, 0.6));
        cairo_fill(cr);
      }
    }
    for (int w = 0; w < 7; ++w) {
      const double y = rng.Uniform(0, kBackH);
      const Rgb lit = rng.Chance(0.5) ? Hex("#ffd27a") : Hex("#ff8fc8");
      Wrapped(y, [&](double yy) {
        RoundedRect(cr, x0 + 5, yy, kWall - 10, 40, 5);
        SetRgb(cr, lit, 0.85);
        cairo_fill(cr);
        SoftDisc(cr, x0 + kWall / 2, yy + 20, 40, lit, 0.2);
      });
    }
    // The inner edge catches the light.
    cairo_rectangle(cr, side ? x0 : x0 + kWall - 4, 0, 4, kBackH);
    SetRgb(cr, Hex("#ff7eb6"), 0.6);
    cairo_fill(cr);
  }
}

void Skyline(cairo_t* cr, Rng& rng, double base, Rgb c, double a) {
  for (double x = -20; x < kBackW + 20;) {
    const double w = rng.Uniform(50, 110), h = rng.Uniform(90, 260);
    RoundedRect(cr, x, base - h, w - 6, h + 40, 6);
    SetRgb(cr, c, a);
    cairo_fill(cr);
    for (double wy = base - h + 18; wy < base - 16; wy += 30)
      for (double wx = x + 10; wx < x + w - 22; wx += 22)
        if (rng.Chance(0.35)) {
          cairo_rectangle(cr, wx, wy, 10, 14);
          SetRgb(cr, Hex("#ffd27a"), 0.55);
          cairo_fill(cr);
        }
    x += w;
  }
}

// Far away and dim, with no ring: nothing like the planets the ball lands on.
void DistantPlanet(cairo_t* cr, double x, double y, double r, Rgb c) {
  SoftDisc(cr, x, y, r * 1.8, c, 0.08);
  cairo_pattern_t* g = cairo_pattern_create_radial(x - r * 0.4, y - r * 0.4, r * 0.1, x, y, r);
  AddStop(g, 0, Shade(c, 1.1), 0.4);
  AddStop(g, 1, Shade(c, 0.5), 0.4);
  cairo_set_source(cr, g);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

enum class Layer { Far, Mid, Near };

void RenderBackdrop(const std::string& path, const std::string& theme, Layer layer) {
  Surface s = NewSurface(kBackW, kBackH);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  Rng rng(std::hash<std::string>{}(theme) + static_cast<int>(layer) * 977);
  if (theme == "razi") {
    if (layer == Layer::Far) {
      SkyGradient(cr, Hex("#2b1766"), Hex("#1d1048"), Hex("#120a2e"));
      for (int i = 0; i < 9; ++i) SoftDisc(cr, rng.Uniform(100, 620), rng.Uniform(0, kBackH), rng.Uniform(120, 260),
                                           i % 2 ? Hex("#ff4f8b") : Hex("#3fd0c8"), 0.12);
    } else if (layer == Layer::Mid) {
      ShaftWalls(cr, rng);
    } else {
      for (int i = 0; i < 14; ++i) {
        const double x = rng.Uniform(60, 660), y = rng.Uniform(0, kBackH), r = rng.Uniform(8, 22);
        const Rgb col = rng.Chance(0.5) ? Hex("#ff9ecf") : Hex("#8fe8ff");
        Wrapped(y, [&](double yy) { SoftDisc(cr, x, yy, r, col, 0.5); });
      }
      Twinkles(cr, rng, 18, 1.5, 5, 0.3, 0.8);
    }
  } else if (theme == "jump") {
    if (layer == Layer::Far) {
      SkyGradient(cr, Hex("#3b2a8f"), Hex("#8a5ad8"), Hex("#ff9ec8"));
      SoftDisc(cr, 560, 980, 300, Hex("#ffd27a"), 0.35);
    } else if (layer == Layer::Mid) {
      for (int i = 0; i < 6; ++i) {
        const double x = rng.Uniform(60, 660), y = rng.Uniform(0, kBackH), sc = rng.Uniform(50, 90);
        Wrapped(y, [&](double yy) { Cloud(cr, x, yy, sc, 0.45); });
      }
    } else {
      for (int i = 0; i < 4; ++i) {
        const double x = rng.Uniform(0, kBackW), y = rng.Uniform(0, kBackH), sc = rng.Uniform(80, 130);
        Wrapped(y, [&](double yy) { Cloud(cr, x, yy, sc, 0.3); });
      }
      Twinkles(cr, rng, 16, 2, 7, 0.4, 0.9);
    }
  } else if (theme == "updown") {
    if (layer == Layer::Far) {
      SkyGradient(cr, Hex("#150d36"), Hex("#24185a"), Hex("#3a2378"));
      Twinkles(cr, rng, 60, 1, 3, 0.2, 0.7);
      SoftDisc(cr, 560, 200, 120, Hex("#fff1c9"), 0.3);
      cairo_arc(cr, 560, 200, 46, 0, 2 * M_PI);
      SetRgb(cr, Hex("#fff1c9"), 0.9);
      cairo_fill(cr);
    } else if (layer == Layer::Mid) {
      Skyline(cr, rng, kBackH - 120, Hex("#1b1240"), 0.95);
    } else {
      for (int i = 0; i < 10; ++i) SoftDisc(cr, rng.Uniform(0, kBackW), rng.Uniform(0, kBackH), rng.Uniform(30, 90),
                                            i % 2 ? Hex("#ff4f8b") : Hex("#5ad8ff"), 0.12);
    }
  } else if (theme == "hearty") {
    // One still picture behind the two photos: a warm night with drifting hearts.
    SkyGradient(cr, Hex("#2a1658"), Hex("#3a1a5e"), Hex("#4a1d5a"));
    for (int i = 0; i < 8; ++i) SoftDisc(cr, rng.Uniform(0, kBackW), rng.Uniform(0, kBackH), rng.Uniform(120, 280),
                                         i % 2 ? Hex("#ff4f8b") : Hex("#ff9a62"), 0.12);
    for (int i = 0; i < 26; ++i) {
      const double x = rng.Uniform(0, kBackW), y = rng.Uniform(0, kBackH), sz = rng.Uniform(18, 54);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_rotate(cr, rng.Uniform(-0.5, 0.5));
      HeartPath(cr, 0, 0, sz);
      SetRgb(cr, i % 3 ? Hex("#ff7eb6") : Hex("#ffd0e4"), rng.Uniform(0.08, 0.22));
      cairo_fill(cr);
      cairo_restore(cr);
    }
    Twinkles(cr, rng, 30, 1, 4, 0.2, 0.6);
  } else {  // angle: deep space
    if (layer == Layer::Far) {
      SkyGradient(cr, Hex("#0c0a26"), Hex("#1b1250"), Hex("#2a1a66"));
      for (int i = 0; i < 6; ++i) SoftDisc(cr, rng.Uniform(0, kBackW), rng.Uniform(0, kBackH), rng.Uniform(200, 380),
                                           i % 3 == 0 ? Hex("#ff4f8b") : i % 3 == 1 ? Hex("#7a4bff") : Hex("#3fd0c8"), 0.13);
    } else if (layer == Layer::Mid) {
      Twinkles(cr, rng, 120, 0.8, 2.4, 0.25, 0.8);
      Twinkles(cr, rng, 8, 4, 7, 0.5, 0.9);
    } else {
      for (int i = 0; i < 3; ++i) {
        const double x = rng.Uniform(60, 660), y = rng.Uniform(0, kBackH), r = rng.Uniform(7, 14);
        const Rgb col = ThemeColour(rng.Int(0, kMembers - 1));
        Wrapped(y, [&](double yy) { DistantPlanet(cr, x, yy, r, col); });
      }
      Twinkles(cr, rng, 20, 2.5, 6, 0.5, 1.0);
    }
  }
  Save(s, path);
}

}  // namespace

void AddUiJobs(const std::string& res, std::vector<Job>& jobs) {
  const std::string img = res + "/Images/";
  for (const content::GameRow& game : content::kGameRows)
    jobs.push_back({"tile" + std::to_string(game.id), [res, &game] { RenderTile(game, res); }});
  auto icon = [&](const std::string& name, int w, int h, std::function<void(cairo_t*)> draw) {
    jobs.push_back({name, [path = img + name + ".png", w, h, draw] { RenderIcon(path, w, h, draw); }});
  };
  icon("star", 128, 128, [](cairo_t* cr) { DrawStar(cr, 64, 68, 56, true); });
  icon("star_empty", 128, 128, [](cairo_t* cr) { DrawStar(cr, 64, 68, 56, false); });
  icon("heart", 128, 128, [](cairo_t* cr) { DrawHeart(cr, 64, 66, 116, Hex("#ff3d6e")); });
  icon("flower", 128, 128, [](cairo_t* cr) { DrawFlower(cr, 64, 64, 58); });
  icon("lock", 128, 128, [](cairo_t* cr) { DrawLock(cr, 64, 58, 120); });
  icon("play", 128, 128, [](cairo_t* cr) { DrawPlay(cr, 64, 64, 58); });
  icon("download", 128, 128, [](cairo_t* cr) { DrawDownload(cr, 64, 64, 58); });
  icon("check", 128, 128, [](cairo_t* cr) { DrawCheck(cr, 64, 64, 58); });
  icon("coin", 128, 128, [](cairo_t* cr) { DrawCoin(cr, 64, 64, 58); });
  icon("monster", 128, 128, [](cairo_t* cr) { DrawMonster(cr, 64, 70, 110); });
  icon("planet", 128, 128, [](cairo_t* cr) { DrawPlanet(cr, 64, 64, 40, Hex("#5aa0ff"), true); });
  icon("skull", 128, 128, [](cairo_t* cr) { DrawSkull(cr, 64, 62, 120); });
  icon("arrow", 128, 128, [](cairo_t* cr) { DrawArrow(cr, 64, 64, 120); });
  icon("orb", 128, 128, [](cairo_t* cr) { DrawOrb(cr, 64, 64, 62, Hex("#3fd0ff")); });
  icon("block", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#ffb84d")); });
  icon("block_pink", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#ff7eb6")); });
  icon("block_blue", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#4fb0ff")); });
  icon("block_green", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#4fd08a")); });
  icon("smoke", 128, 128, [](cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_radial(64, 64, 0, 64, 64, 62);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  });
  icon("spark", 64, 64, [](cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_radial(32, 32, 0, 32, 32, 30);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.85, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.8, 0.3, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    StarPath(cr, 32, 32, 30, 5, 4);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_fill(cr);
  });
  jobs.push_back({"logo", [p = img + "logo.png"] { RenderLogo(p); }});
  jobs.push_back({"bg_home", [p = img + "bg_home.png"] { RenderHomeBackground(p); }});
  jobs.push_back({"bg_hearty", [p = img + "bg_hearty.png"] { RenderBackdrop(p, "hearty", Layer::Far); }});
  for (const char* theme : {"razi", "jump", "updown", "angle"}) {
    const std::pair<const char*, Layer> layers[] = {{"far", Layer::Far}, {"mid", Layer::Mid}, {"near", Layer::Near}};
    for (const auto& [n, l] : layers) {
      const std::string name = std::string("bg_") + theme + "_" + n;
      jobs.push_back({name, [p = img + name + ".png", t = std::string(theme), l = l] { RenderBackdrop(p, t, l); }});
    }
  }
}

void AddAppIconJobs(const std::string& dir, std::vector<Job>& jobs) {
  for (int n : {192, 512})
    jobs.push_back({"icon-" + std::to_string(n), [p = dir + "/icon-" + std::to_string(n) + ".png", n] { RenderAppIcon(p, n); }});
}

}  // namespace art
