/*
 * Draws one square picture per game and saves it as a PNG. RenderTile paints a shadow and a
 * gradient square in shades of the row's colour, clips to that square, has TileSymbol draw the
 * game's picture over it, then strokes the rim and writes the file. The two share the cairo
 * context and a 256-unit frame whose y grows downward, so the symbols' coordinates are plain
 * pixels of the tile. Later shapes cover earlier ones, which makes the order of the calls part of
 * the picture.
 */
#include "tiles.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "face.h"
#include "gfx.h"
#include "icons.h"

namespace art {
namespace {

// Each game's tile, in its row's colour (content/games.h).
void TileSymbol(cairo_t* cr, const content::GameRow& game) {
  const int id = game.id;
  // Drawn in a 256 frame.
  const Rgb white{1, 1, 1};
  // The id picks the picture; an id without a case falls to the default, which draws text from the
  // row, so a new row still gets a tile.
  switch (id) {
    case 0:  // a character falling onto tilting blocks
      cairo_save(cr);
      // Moving the origin first makes the block turn about (128, 170) and not about the tile's
      // corner. With y down, a negative angle lifts the block's right end.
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
      // A quarter turn by a negative angle points the x axis up the screen; the positive one in
      // case 3 points it down.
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
        // The dots follow half a sine wave from x 100 to 160. For i = 2, t is 0.4, so the dot
        // lands at x 124 and y about 82.
        cairo_arc(cr, 100 + t * 60, 120 - std::sin(t * M_PI) * 40 + t * 0, 5, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      DrawOrb(cr, 100, 122, 18, Hex("#ffe066"));
      break;
    case 5:  // guess the song
      DrawNote(cr, 62, 186, 120, white);
      SetRgb(cr, Hex("#ffe066"));
      CentredText(cr, "?", 190, 130, 110);
      // Keeping the path after the fill lets the stroke below outline the same glyph.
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
      // From pi to 2 pi the arc runs over the top, as y points down, so the fill is an upper half
      // disc that covers the top of the face.
      cairo_arc(cr, 88, 100, 27, M_PI, 2 * M_PI);
      SetRgb(cr, Hex("#3a2e5a"));
      cairo_fill(cr);
      SetRgb(cr, Hex("#b9bfd6"));
      for (int i = 0; i < 3; ++i) {
        // The lines get shorter going down: 70, 56 and 42 wide at y 86, 108 and 130.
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
      // The stem starts at 148, two units above the glass's point at 150, so no gap shows between
      // them.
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
        // With the centre as the current point, cairo joins it to the start of the arc, which
        // makes a pie slice. Each slice spans 60 degrees, and the six colours in seg must match
        // the loop count.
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
      // The wheel's top edge is at y 48 (132 - 84), so the pointer's tip at 62 reaches into the
      // slices.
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
      // The angle falls from -0.4 to about -5.34, which runs counter-clockwise on screen and
      // leaves a gap of about 77 degrees at the right. The end point is near (174, 191).
      cairo_arc_negative(cr, 128, 128, 78, -0.4, -M_PI * 1.7);
      cairo_stroke(cr);
      {
        // Arrow head at the end of the loop, pointing on counter-clockwise.
        const double e = -M_PI * 1.7, ex = 128 + 78 * std::cos(e), ey = 128 + 78 * std::sin(e);
        // (tx, ty) is the direction of travel for a falling angle, and (nx, ny) points out from
        // the centre. The head is 30 long and 40 wide, against a line of 14.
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
      // This clip adds to the tile's own clip and ends with the restore, so the portrait can't
      // spill out of the circle.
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
      // The circle is added before the move and tilt because cairo fixes path points when they are
      // added. With the even-odd rule, the tilted window inside it becomes a hole in the dimming.
      // The restore also puts the fill rule back.
      cairo_arc(cr, 128, 128, 96, 0, 2 * M_PI);
      cairo_translate(cr, 128, 140);
      cairo_rotate(cr, -0.12);
      RoundedRect(cr, -76, -26, 152, 44, 10);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      SetRgb(cr, Hex("#2a2040"), 0.7);
      cairo_fill(cr);
      // The fill used up the path, so the window is traced again for its frame.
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
        // x is the middle of the lane. The remainder scatters the heights: y is 70, 123, 176 and
        // 119 for the four lanes.
        DrawOrb(cr, 62 + i * 44, 70 + ((i * 53) % 110), 24, Hex(lane[i]));
      }
      RoundedRect(cr, 36, 186, 184, 10, 5);
      SetRgb(cr, white);
      cairo_fill(cr);
      break;
    }
    default:  // a game without its own picture yet: its initial
      SetRgb(cr, white);
      // An empty name gives empty text, as substr accepts a start equal to the length.
      CentredText(cr, std::string(game.name.substr(0, 1)), 128, 170, 140);
      cairo_fill(cr);
      break;
  }
}

}  // namespace

void RenderTile(const content::GameRow& game, const std::string& res) {
  Surface s = NewSurface(256, 256);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  const Rgb base = Hex(game.tile_colour);
  // Drop shadow, then the rounded square.
  RoundedRect(cr, 10, 16, 236, 236, 52);
  // The shadow ends at y 252 and the square at 246, so it shows as a strip below the square.
  SetRgb(cr, Shade(base, 0.45), 0.35);
  cairo_fill(cr);
  RoundedRect(cr, 8, 6, 240, 240, 52);
  FillWith(cr, Linear(0, 6, 0, 246, {{0, Shade(base, 1.3)}, {1, Shade(base, 0.85)}}));
  cairo_save(cr);
  RoundedRect(cr, 8, 6, 240, 240, 52);
  // Up to the restore, drawing is cut to the rounded square. The highlight circle needs this,
  // since it runs past the left and top edges.
  cairo_clip(cr);
  SetRgb(cr, {1, 1, 1}, 0.14);
  cairo_arc(cr, 40, 20, 150, 0, 2 * M_PI);
  cairo_fill(cr);
  TileSymbol(cr, game);
  cairo_restore(cr);
  // The rim is stroked after the clip is gone; inside it, the outer half of the 5-unit line would
  // be cut off.
  RoundedRect(cr, 8, 6, 240, 240, 52);
  SetRgb(cr, {1, 1, 1}, 0.7);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);
  SavePng(s, res + "/" + std::string(game.tile) + ".png");
}

}  // namespace art
