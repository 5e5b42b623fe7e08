/*
 * Paints the full pictures (puzzle photos, reward cards, gallery photos with thumbnails, member
 * portraits) and writes them to their files. A render function goes from surface to background,
 * posed person, overlays and encoder; the portrait leaves out background and overlays. Apart from
 * the portrait, a picture seeds its own Rng from its number and takes its random values from that
 * one stream, so adding or moving a draw changes what is drawn after it. Puzzle photos also follow
 * the level table: a photo used by a level is posed to put a body part in that level's window.
 */
#include "scenes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "content/puzzle_levels.h"
#include "content/texts.h"

namespace art {
namespace {

constexpr double kUnit = double(kPhotoW) / content::kPuzzleCanvasWidth;  // pixels per canvas unit

std::string MemberName(int m) { return std::string(content::kMembers[m]); }

void Bokeh(cairo_t* cr, int w, int h, Rng& rng, Rgb tint, int count, double rmin, double rmax) {
  for (int i = 0; i < count; ++i) {
    const double x = rng.Uniform(0, w), y = rng.Uniform(0, h), r = rng.Uniform(rmin, rmax);
    const Rgb c = Mix(tint, {1, 1, 1}, rng.Uniform(0.2, 0.9));
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    FillWith(cr, Radial(x, y, r * 0.2, x, y, r, {{0, c, rng.Uniform(0.25, 0.55)}, {0.8, c, 0.2}, {1, c, 0}}));
  }
}

void Vignette(cairo_t* cr, int w, int h) {
  // Half the diagonal, so the darkening is strongest exactly in the corners. An 800 x 600 picture
  // gives r = 500 and stays clear up to 275 from the centre.
  const double r = std::hypot(w, h) / 2;
  FillWith(cr, Radial(w / 2.0, h / 2.0, r * 0.55, w / 2.0, h / 2.0, r,
                      {{0, {0, 0, 0}, 0}, {1, {0.1, 0.05, 0.2}, 0.28}}), Fill::Paint);
}

// Canvas units of the puzzle container from device pixels of the photo.
CanvasBox ToCanvas(const PartBox& b) {
  // The canvas has its origin in the middle and y pointing up, hence the swapped subtraction for
  // y. This undoes the conversion that RenderPuzzlePhoto applies to a level's window.
  return {b.part, (b.cx - kPhotoW / 2.0) / kUnit, (kPhotoH / 2.0 - b.cy) / kUnit, b.w / kUnit,
          b.h / kUnit, b.angle};
}

// Deals the members out in shuffled rounds, so each appears once per full round. The photos and
// the answer list both rest on this table, so another seed changes both.
std::array<int, content::kPuzzlePhotoCount> MakePhotoMembers() {
  std::array<int, content::kPuzzlePhotoCount> out{};
  Rng rng(0x5eed0f00d);
  int last = -1;
  for (int round = 0; round * kMembers < content::kPuzzlePhotoCount; ++round) {
    int order[kMembers];
    for (int i = 0; i < kMembers; ++i) order[i] = i;
    for (int i = kMembers - 1; i > 0; --i) std::swap(order[i], order[rng.Int(0, i)]);
    // A round starting with the member who ended the previous one would show that member twice in
    // a row. Swapping the ends avoids it: after a 3, the round 3 ... 5 becomes 5 ... 3.
    if (order[0] == last) std::swap(order[0], order[kMembers - 1]);
    for (int i = 0; i < kMembers && round * kMembers + i < content::kPuzzlePhotoCount; ++i)
      out[size_t(round * kMembers + i)] = order[i];
    last = order[kMembers - 1];
  }
  return out;
}

}  // namespace

void Background(cairo_t* cr, int w, int h, Rng& rng, Rgb theme) {
  const Rgb a = Mix(theme, {1, 1, 1}, rng.Uniform(0.45, 0.75));
  const Rgb b = Mix(Hex(rng.Chance(0.5) ? "#a9c8ff" : "#ffc2dd"), {1, 1, 1}, rng.Uniform(0.1, 0.4));
  // Int includes both ends, so 5 can come up and falls to the default case.
  const int style = rng.Int(0, 5);
  FillWith(cr, Linear(0, 0, w * rng.Uniform(0.2, 1.0), h, {{0, a}, {1, b}}), Fill::Paint);
  switch (style) {
    case 0:  // soft bokeh lights
      Bokeh(cr, w, h, rng, theme, 26, h * 0.04, h * 0.16);
      break;
    case 1: {  // diagonal stripes
      cairo_save(cr);
      cairo_translate(cr, w / 2.0, h / 2.0);
      cairo_rotate(cr, rng.Uniform(-0.8, 0.8));
      const double step = h * rng.Uniform(0.08, 0.14);
      SetRgb(cr, {1, 1, 1}, 0.22);
      // Stripes and gaps are equally wide. The bands reach 1.5 w from the centre each way so that
      // the turned pattern still covers the corners, which are 0.71 w away in a square picture.
      for (double x = -w * 1.5; x < w * 1.5; x += step * 2) cairo_rectangle(cr, x, -w * 1.5, step, w * 3);
      cairo_fill(cr);
      cairo_restore(cr);
      Bokeh(cr, w, h, rng, theme, 8, h * 0.03, h * 0.08);
      break;
    }
    case 2: {  // studio spotlight
      const double x = w * rng.Uniform(0.3, 0.7);
      FillWith(cr, Radial(x, h * 0.35, 0, x, h * 0.35, h * 0.9,
                          {{0, {1, 1, 1}, 0.75}, {1, Shade(theme, 0.5), 0.55}}), Fill::Paint);
      break;
    }
    case 3:  // confetti stars
      for (int i = 0; i < 40; ++i) {
        StarPath(cr, rng.Uniform(0, w), rng.Uniform(0, h), h * rng.Uniform(0.012, 0.035),
                 h * 0.007, 5, rng.Uniform(0, 3));
        SetRgb(cr, Mix(theme, Hex(rng.Chance(0.5) ? "#ffe066" : "#ffffff"), 0.6), 0.8);
        cairo_fill(cr);
      }
      break;
    case 4:  // sky with clouds
      for (int i = 0; i < 6; ++i) {
        const double x = rng.Uniform(0, w), y = rng.Uniform(0, h * 0.7), r = h * rng.Uniform(0.06, 0.11);
        SetRgb(cr, {1, 1, 1}, 0.65);
        for (int j = 0; j < 4; ++j) {
          // The circles sit at -1.35 r, -0.45 r, 0.45 r and 1.35 r; the odd ones are larger and
          // raised, which gives the bumpy top.
          cairo_arc(cr, x + (j - 1.5) * r * 0.9, y - (j % 2) * r * 0.4, r * (0.7 + 0.3 * (j % 2)), 0,
                    2 * M_PI);
          cairo_fill(cr);
        }
      }
      break;
    default:  // floating shapes
      for (int i = 0; i < 14; ++i) {
        const double x = rng.Uniform(0, w), y = rng.Uniform(0, h), r = h * rng.Uniform(0.03, 0.1);
        SetRgb(cr, Mix(theme, {1, 1, 1}, rng.Uniform(0, 0.6)), 0.35);
        switch (i % 3) {
          case 0: cairo_arc(cr, x, y, r, 0, 2 * M_PI); break;
          case 1: HeartPath(cr, x, y, r * 1.8); break;
          default: StarPath(cr, x, y, r, r * 0.45, 5, rng.Uniform(0, 3)); break;
        }
        cairo_fill(cr);
      }
      break;
  }
}

int PuzzlePhotoMember(int photo) {
  // C++ initialises a local static once even when several worker threads arrive together, and the
  // table is only read afterwards.
  static const auto members = MakePhotoMembers();
  if (photo < 0 || photo >= content::kPuzzlePhotoCount)
    throw std::out_of_range("puzzle photo " + std::to_string(photo));
  return members[size_t(photo)];
}

PuzzlePhotoReport RenderPuzzlePhoto(int photo, const std::string& served) {
  PuzzlePhotoReport rep;
  rep.photo = photo;
  rep.member = PuzzlePhotoMember(photo);
  Rng rng(1000 + uint64_t(photo));

  Surface s = NewSurface(kPhotoW, kPhotoH);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  Background(cr, kPhotoW, kPhotoH, rng, ThemeColour(rep.member));

  Pose pose;
  for (int i = 0; i < content::kPuzzleLevelCount; ++i) {
    const auto lv = content::ParsePuzzleLevel(content::kPuzzleLevels[i]);
    // Rows are read up to the first that uses this photo, so a malformed row before it fails this
    // picture too, whatever photo it was meant for.
    if (!lv) throw std::runtime_error("bad level row " + std::to_string(i));
    if (lv->photo != photo) continue;
    rep.level = i;
    const Part part = PartForWindow(lv->w, lv->h);
    rep.windowPart = int(part);
    // Turns angles above 180 into the short way round: 350 becomes -10, while 180 stays as it is.
    const double tilt = lv->angle > 180 ? lv->angle - 360 : lv->angle;
    pose = PoseForPart(rep.member, part, kPhotoW / 2.0 + lv->x * kUnit, kPhotoH / 2.0 - lv->y * kUnit,
                       lv->w * kUnit, lv->h * kUnit, tilt);
    break;
  }
  if (rep.level < 0) {
    pose.x = kPhotoW / 2.0 + rng.Uniform(-320, 320);
    pose.y = kPhotoH * rng.Uniform(0.42, 0.5);
    pose.scale = rng.Uniform(300, 420);
    pose.tilt = rng.Uniform(-12, 12);
  }
  // Set after the branch because PoseForPart's result replaces the whole pose.
  pose.gaze = rng.Uniform(-0.45, 0.45);
  pose.bodyTilt = rng.Uniform(0.25, 0.5);
  const Outfit outfit = MemberOutfit(rep.member, rng);
  const auto boxes = DrawPerson(cr, rep.member, pose, outfit);
  Vignette(cr, kPhotoW, kPhotoH);
  for (int i = 0; i < 3; ++i) rep.parts[size_t(i)] = ToCanvas(boxes[size_t(i)]);

  WriteFileAtomic(served + "/vellora/puzzle/pz" + std::to_string(photo) + ".jpg",
                  EncodeJpeg(s.get(), 88));
  return rep;
}

// Each full block of kMembers cards holds every member once, and each block starts one member
// later. With 7 members, card 6 shows member 6, card 7 shows 1 and card 13 shows 0.
int RewardMember(int n) { return (n + n / kMembers) % kMembers; }

void RenderReward(int n, const std::string& served) {
  const int m = RewardMember(n);
  Rng rng(5000 + uint64_t(n));
  Surface s = NewSurface(kRewardW, kRewardH);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  const Rgb theme = ThemeColour(m);
  Background(cr, kRewardW, kRewardH, rng, theme);
  // Big soft halo behind the portrait.
  {
    // The halo's centre and the pose below are fixed pixel positions that do not follow kRewardW,
    // so a new card size means moving them too.
    FillWith(cr, Radial(360, 560, 40, 360, 560, 460, {{0, {1, 1, 1}, 0.7}, {1, {1, 1, 1}, 0}}), Fill::Paint);
  }
  Pose pose;
  pose.x = 360 + rng.Uniform(-40, 40);
  pose.y = 540 + rng.Uniform(-30, 30);
  pose.scale = rng.Uniform(380, 440);
  pose.tilt = rng.Uniform(-9, 9);
  pose.gaze = rng.Uniform(-0.4, 0.4);
  DrawPerson(cr, m, pose, MemberOutfit(m, rng));

  // Photo-card frame and caption band.
  RoundedRect(cr, 18, 18, kRewardW - 36, kRewardH - 36, 36);
  // The line is centred on the 18 pixel inset, so it covers 11 to 25 pixels from the edge.
  cairo_set_line_width(cr, 14);
  SetRgb(cr, {1, 1, 1}, 0.95);
  cairo_stroke(cr);
  RoundedRect(cr, 60, kRewardH - 250, kRewardW - 120, 170, 30);
  SetRgb(cr, {1, 1, 1}, 0.92);
  cairo_fill(cr);
  SetRgb(cr, Shade(theme, 0.75));
  CentredText(cr, MemberName(m), kRewardW / 2.0, kRewardH - 160, 72);
  cairo_fill(cr);
  SetRgb(cr, Hex("#6b6b80"));
  char line[64];
  std::snprintf(line, sizeof line, "VELLORA  PHOTO CARD  No.%02d", n + 1);
  CentredText(cr, line, kRewardW / 2.0, kRewardH - 110, 26, false);
  cairo_fill(cr);
  for (int i = 0; i < 7; ++i) {
    StarPath(cr, kRewardW / 2.0 + (i - 3) * 34, 80, i == m ? 14 : 9, i == m ? 6 : 4, 5);
    SetRgb(cr, i == m ? Hex("#ffd23f") : Rgb{1, 1, 1}, 0.95);
    cairo_fill(cr);
  }
  WriteFileAtomic(served + "/vellora/rewards/rw" + std::to_string(n) + ".jpg",
                  EncodeJpeg(s.get(), 88));
}

void RenderGalleryPhoto(int n, const std::string& served) {
  Rng rng(9000 + uint64_t(n));
  Surface s = NewSurface(kGallerySize, kGallerySize);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // Every fifth photo is a group shot of three; the others are solo.
  const bool group = n % 5 == 4;
  const int lead = (n * 3 + 1) % kMembers;
  Background(cr, kGallerySize, kGallerySize, rng, ThemeColour(lead));
  if (group) {
    const int ms[3] = {(lead + 1) % kMembers, lead, (lead + 4) % kMembers};
    const double xs[3] = {250, 540, 830};
    // The middle person is drawn last, so the larger lead stands in front of the two at the sides.
    for (int i : {0, 2, 1}) {
      Pose p;
      p.x = xs[i];
      p.y = i == 1 ? 460 : 500;
      p.scale = i == 1 ? 300 : 270;
      p.tilt = (i - 1) * -7 + rng.Uniform(-3, 3);
      p.gaze = (1 - i) * 0.4;
      DrawPerson(cr, ms[i], p, MemberOutfit(ms[i], rng));
    }
  } else {
    Pose p;
    p.x = kGallerySize / 2.0 + rng.Uniform(-160, 160);
    p.y = rng.Uniform(440, 520);
    p.scale = rng.Uniform(400, 520);
    p.tilt = rng.Uniform(-12, 12);
    p.gaze = rng.Uniform(-0.5, 0.5);
    DrawPerson(cr, lead, p, MemberOutfit(lead, rng));
  }
  Vignette(cr, kGallerySize, kGallerySize);
  SetRgb(cr, {1, 1, 1}, 0.8);
  CentredText(cr, "VELLORA", kGallerySize - 120, kGallerySize - 40, 30);
  cairo_fill(cr);

  const std::string base = served + "/vellora/gallery/glr_" + std::to_string(n);
  WriteFileAtomic(base + ".jpg", EncodeJpeg(s.get(), 88));
  // Both sizes are square, so the centre crop cuts nothing off and the thumbnail shows the whole
  // photo.
  Surface t = ScaledCrop(s.get(), kThumbSize, kThumbSize);
  WriteFileAtomic(base + "_thumb.jpg", EncodeJpeg(t.get(), 88));
}

void RenderMemberPicture(int member, const std::string& res) {
  // With no background painted, the surface stays transparent around the figure, which PNG keeps
  // and JPEG could not. Pose and outfit are fixed, so the portraits share one framing.
  Surface s = NewSurface(256, 256);
  Context c = NewContext(s);
  Pose p;
  p.x = 128;
  p.y = 140;
  p.scale = 138;
  Outfit o;
  o.main = ThemeColour(member);
  o.accent = {1, 1, 1};
  o.collar = 0;
  DrawPerson(c.get(), member, p, o);
  SavePng(s, res + "/Members/m" + std::to_string(member) + ".png");
}

}  // namespace art
