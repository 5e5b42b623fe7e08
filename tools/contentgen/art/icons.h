// The small icons' shapes (stars, hearts, coins, blocks, ...) in one glossy
// look, drawn at a given centre and size so tiles and icons share them.
#pragma once

#include <functional>

#include "gfx.h"

namespace art {

// The shared look: a vertical gradient fill, a darker outline and a soft
// gloss on the top half. `path` draws the shape's path in the current frame.
void Glossy(cairo_t* cr, const std::function<void()>& path, Rgb c, double y0, double y1,
            double outline);

void DrawStar(cairo_t* cr, double cx, double cy, double r, bool filled);
void DrawHeart(cairo_t* cr, double cx, double cy, double s, Rgb c);
void DrawFlower(cairo_t* cr, double cx, double cy, double r);
void DrawCoin(cairo_t* cr, double cx, double cy, double r);
void DrawRoundButton(cairo_t* cr, double cx, double cy, double r, Rgb c);
void DrawPlay(cairo_t* cr, double cx, double cy, double r);
void DrawDownload(cairo_t* cr, double cx, double cy, double r);
void DrawCheck(cairo_t* cr, double cx, double cy, double r);
void DrawLock(cairo_t* cr, double cx, double cy, double s);
void DrawMonster(cairo_t* cr, double cx, double cy, double s);
void DrawPlanet(cairo_t* cr, double cx, double cy, double r, Rgb c, bool ring);
void DrawSkull(cairo_t* cr, double cx, double cy, double s);
void DrawArrow(cairo_t* cr, double cx, double cy, double s);
void DrawOrb(cairo_t* cr, double cx, double cy, double r, Rgb c);
void DrawBlock(cairo_t* cr, double x, double y, double w, double h, Rgb c);
void DrawNote(cairo_t* cr, double x, double y, double s, Rgb c);
void TinyChar(cairo_t* cr, double cx, double cy, double s, Rgb c);

}  // namespace art
