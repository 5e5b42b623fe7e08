/*
 * Paints one 720 by 1280 PNG for a theme and layer. RenderBackdrop makes the surface, seeds a
 * random generator, branches on the theme and then usually on the layer, and saves the result; the
 * helpers above it draw into the context it passes them. Helpers that need randomness share its
 * generator by reference, so adding or reordering a draw changes the shapes that follow. Later
 * shapes are painted over earlier ones, which is why a sky gradient comes first wherever there is
 * one.
 */
#include "backdrops.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "face.h"
#include "gfx.h"

namespace art {
namespace {

constexpr int kBackW = 720, kBackH = 1280;

// The middle colour sits at 0.55 of the height, y = 704.
void SkyGradient(cairo_t* cr, Rgb top, Rgb mid, Rgb bottom) {
  FillWith(cr, Linear(0, 0, 0, kBackH, {{0, top}, {0.55, mid}, {1, bottom}}), Fill::Paint);
}

// Draws `f(y)` at y and one tile above and below, so shapes cut by an edge
// come back on the other: the tile repeats without a seam.
void Wrapped(double y, const std::function<void(double)>& f) {
  // With y = 1270 and a radius of 22, a disc runs 12 px past the bottom, and the copy at y = -10
  // shows that strip at the top. f runs three times, so draw random values before the call; drawn
  // inside f, they would make the copies differ and the cut halves would not meet.
  f(y);
  f(y - kBackH);
  f(y + kBackH);
}

// The gradient starts at 0.15 r, so the 0.7 stop falls at 0.15 r + 0.7 * 0.85 r = 0.745 r, where
// alpha is down to 45 %. It reaches zero at the rim, which leaves no hard edge. The path should be
// empty on entry, because cairo_arc adds a line from any current point.
void SoftDisc(cairo_t* cr, double x, double y, double r, Rgb c, double a) {
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  FillWith(cr, Radial(x, y, r * 0.15, x, y, r, {{0, c, a}, {0.7, c, a * 0.45}, {1, c, 0}}));
}

void Twinkles(cairo_t* cr, Rng& rng, int n, double r0, double r1, double a0, double a1) {
  for (int i = 0; i < n; ++i) {
    const double x = rng.Uniform(0, kBackW), y = rng.Uniform(0, kBackH), r = rng.Uniform(r0, r1);
    const double a = rng.Uniform(a0, a1);
    Wrapped(y, [&](double yy) {
      // The caller's radius range picks the look: 1 to 3 gives only dots, 4 to 7 only stars with a
      // halo, and 1.5 to 5 a mix.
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
  // The whole cloud is one fill, so overlapping puffs do not add up their alpha. The winding rule
  // keeps those overlaps solid, where even-odd would cut holes.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  FillWith(cr, Linear(0, y - 0.9 * s, 0, y + 0.45 * s, {{0, {1, 1, 1}, a}, {1, {0.86, 0.8, 1}, a * 0.8}}));
}

// The shaft's walls: bricks down both sides with a few lit windows.
// The shaft's walls, only as wide as the screen's rim beyond the loss line
// (3.2 units, 680 px): a ball that touches them is lost at once, it never
// rolls inside the art first.
void ShaftWalls(cairo_t* cr, Rng& rng) {
  constexpr double kWall = 24;
  for (int side = 0; side < 2; ++side) {
    const double x0 = side ? kBackW - kWall : 0;
    cairo_rectangle(cr, x0, 0, kWall, kBackH);
    // Both gradients run from the screen's edge inward, so the right wall mirrors the left.
    FillWith(cr, Linear(side ? kBackW : 0, 0, side ? kBackW - kWall : kWall, 0,
                        {{0, Hex("#1a0f3d"), 0.95}, {1, Hex("#2d1a63"), 0.85}}));
    // 1280 / 40 gives exactly 32 rows, an even number, so the half-brick offset still alternates
    // where one tile meets the next.
    for (int row = 0; row < kBackH / 40; ++row) {
      const double off = (row % 2) * 12;
      for (double bx = x0 - 24 + off; bx < x0 + kWall; bx += 24) {
        const double l = std::max(bx + 2, x0), r = std::min(bx + 22, x0 + kWall);
        // Bricks are trimmed to the wall, and slivers are dropped. An even row first yields -2 px,
        // which is skipped, then a 20 px brick; an odd row yields two pieces of 10 px.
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
    // The 6 px taken off the width is the gap between neighbours. The extra 40 px of height puts
    // every foot at base + 40, whatever h is.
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
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  // The highlight is shifted up and left. Its centre is about 0.57 r from the middle, and with its
  // own 0.1 r it stays inside the outer circle, as a smooth radial gradient needs.
  FillWith(cr, Radial(x - r * 0.4, y - r * 0.4, r * 0.1, x, y, r, {{0, Shade(c, 1.1), 0.4}, {1, Shade(c, 0.5), 0.4}}));
}

}  // namespace

void RenderBackdrop(const std::string& path, const std::string& theme, Layer layer) {
  Surface s = NewSurface(kBackW, kBackH);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // The layer adds 0, 977 or 1954 to the theme's hash, so the layers of one theme start from
  // different seeds. For "hearty" this is the layer's only effect.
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
        // Wrapped repeats vertically only, so x keeps clear of the sides: at most 22 px of radius
        // from x = 60 leaves the disc beyond the 24 px wall.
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
      // Base is 1160, so buildings span at most y = 900 to 1200 and never cross the top or bottom
      // edge; they need no Wrapped.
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
      // Moving the origin first makes each heart turn about its own position rather than the
      // picture's corner. The save and restore keep the turns from piling up.
      cairo_translate(cr, x, y);
      cairo_rotate(cr, rng.Uniform(-0.5, 0.5));
      HeartPath(cr, 0, 0, sz);
      SetRgb(cr, i % 3 ? Hex("#ff7eb6") : Hex("#ffd0e4"), rng.Uniform(0.08, 0.22));
      cairo_fill(cr);
      cairo_restore(cr);
    }
    Twinkles(cr, rng, 30, 1, 4, 0.2, 0.6);
  } else {  // angle: deep space
    // Any theme name not matched above is drawn as this one too.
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
  SavePng(s, path);
}

}  // namespace art
