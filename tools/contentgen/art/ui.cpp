/*
 * Builds the list of drawing jobs for the hub and game art. Nothing is drawn while the list is
 * built: each entry pairs a name with a function that renders and saves one picture when it is
 * called. Those functions may run after the builder has returned, so they hold their own copies of
 * paths, sizes and drawing functions. Small icons go through RenderIcon, while tiles, logo,
 * backdrops and app icons have renderers of their own.
 */
#include "ui.h"

#include <functional>
#include <string>
#include <utility>

#include "backdrops.h"
#include "brand.h"
#include "content/games.h"
#include "gfx.h"
#include "icons.h"
#include "tiles.h"

namespace art {
namespace {

// Gives each icon a new surface of w by h and passes its context to draw without scaling, so the
// numbers in the lambdas below are pixels.
void RenderIcon(const std::string& path, int w, int h, const std::function<void(cairo_t*)>& draw) {
  Surface s = NewSurface(w, h);
  Context c = NewContext(s);
  draw(c.get());
  SavePng(s, path);
}

}  // namespace

void AddUiJobs(const std::string& res, std::vector<Job>& jobs) {
  const std::string img = res + "/Images/";
  // Each job keeps a reference to the table row itself, not to a loop copy, so kGameRows must
  // outlive the jobs. Tiles go straight into res, not into Images.
  for (const content::GameRow& game : content::kGameRows)
    jobs.push_back({"tile" + std::to_string(game.id), [res, &game] { RenderTile(game, res); }});
  auto icon = [&](const std::string& name, int w, int h, std::function<void(cairo_t*)> draw) {
    // The name serves as both job name and file name: "star" writes Images/star.png. The helper's
    // own arguments are gone when the job runs, hence the copies.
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
  // A margin of 4 on each side keeps the block off the canvas edge: 4 + 248 = 252 of 256, and 4 +
  // 56 = 60 of 64.
  icon("block", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#ffb84d")); });
  icon("block_pink", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#ff7eb6")); });
  icon("block_blue", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#4fb0ff")); });
  icon("block_green", 256, 64, [](cairo_t* cr) { DrawBlock(cr, 4, 4, 248, 56, Hex("#4fd08a")); });
  icon("smoke", 128, 128, [](cairo_t* cr) {
    // The alpha reaches 0 at radius 62, inside the half-width of 64, so the puff fades out before
    // the edge.
    FillWith(cr, Radial(64, 64, 0, 64, 64, 62,
                        {{0, {1, 1, 1}, 0.85}, {0.5, {1, 1, 1}, 0.35}, {1, {1, 1, 1}, 0}}), Fill::Paint);
  });
  icon("spark", 64, 64, [](cairo_t* cr) {
    FillWith(cr, Radial(32, 32, 0, 32, 32, 30, {{0, {1, 1, 0.85}, 0.9}, {1, {1, 0.8, 0.3}, 0}}), Fill::Paint);
    StarPath(cr, 32, 32, 30, 5, 4);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_fill(cr);
  });
  jobs.push_back({"logo", [p = img + "logo.png"] { RenderLogo(p); }});
  jobs.push_back({"bg_home", [p = img + "bg_home.png"] { RenderHomeBackground(p); }});
  // This backdrop is one far layer and has no layer suffix, unlike the themes below.
  jobs.push_back({"bg_hearty", [p = img + "bg_hearty.png"] { RenderBackdrop(p, "hearty", Layer::Far); }});
  for (const char* theme : {"razi", "jump", "updown", "angle"}) {
    const std::pair<const char*, Layer> layers[] = {{"far", Layer::Far}, {"mid", Layer::Mid}, {"near", Layer::Near}};
    for (const auto& [n, l] : layers) {
      const std::string name = std::string("bg_") + theme + "_" + n;
      // The first pass writes bg_razi_far.png, and four themes with three layers give twelve jobs.
      // Writing l = l copies the layer into the job, as C++17 lambdas can't capture a structured
      // binding by its bare name.
      jobs.push_back({name, [p = img + name + ".png", t = std::string(theme), l = l] { RenderBackdrop(p, t, l); }});
    }
  }
}

void AddAppIconJobs(const std::string& dir, std::vector<Job>& jobs) {
  // The size n goes into the job name, the file name and the renderer, so another size needs just
  // another number here.
  for (int n : {192, 512})
    jobs.push_back({"icon-" + std::to_string(n), [p = dir + "/icon-" + std::to_string(n) + ".png", n] { RenderAppIcon(p, n); }});
}

}  // namespace art
