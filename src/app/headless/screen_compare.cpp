/*
 * Decides whether a screenshot still looks like its stored reference picture. CompareWithReference
 * loads the shot, shrinks it, has CountDiffering mark the pixels that are off in a mask, and has
 * WorstCell search that mask for clusters; both results must stay within the tolerance. While
 * references are being updated, a mismatch replaces the reference instead of failing. A picture
 * that cannot be loaded comes back as an empty ScreenImage, so callers test empty() before they
 * use it.
 */
#include "app/headless/screen_compare.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vellora {

namespace fs = std::filesystem;

namespace {
constexpr int kReferenceWidth = 360;
}

ScreenImage LoadPng(const std::string& path) {
  ScreenImage out;
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) return out;
  // RGBA32 fixes the order of the bytes in memory as red, green, blue, alpha on every machine,
  // which the i * 4 + c indexing in the functions below depends on.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!s) return out;
  out.w = s->w;
  out.h = s->h;
  out.rgba.resize(static_cast<size_t>(out.w) * out.h * 4);
  SDL_LockSurface(s);
  // Copied row by row because SDL may pad its rows: pitch can be larger than w * 4, while our rows
  // are packed.
  for (int y = 0; y < out.h; ++y)
    std::memcpy(&out.rgba[static_cast<size_t>(y) * out.w * 4], static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                static_cast<size_t>(out.w) * 4);
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return out;
}

bool SavePng(const ScreenImage& img, const std::string& path) {
  if (img.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The surface borrows the pixels of img and does not free them, so img must outlive it. The
  // const_cast is needed only because SDL takes a plain pointer.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.rgba.data()), img.w, img.h, 32,
                                                      img.w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

ScreenImage Shrink(const ScreenImage& img, int f) {
  if (f <= 1) return img;
  ScreenImage out;
  // Columns and rows that do not fill a whole box are dropped: a width of 725 with f = 2 gives
  // 362.
  out.w = img.w / f;
  out.h = img.h / f;
  out.rgba.resize(static_cast<size_t>(out.w) * out.h * 4);
  const int n = f * f;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx)
            sum += img.rgba[(static_cast<size_t>(y * f + dy) * img.w + (x * f + dx)) * 4 + c];
        // Adding n / 2 rounds to the nearest value: with f = 2 a sum of 1002 becomes (1002 + 2) /
        // 4 = 251, where plain division would give 250.
        out.rgba[(static_cast<size_t>(y) * out.w + x) * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
  return out;
}

long CountDiffering(const ScreenImage& a, const ScreenImage& b, int tol, std::vector<uint8_t>* mask) {
  // Pictures of different sizes count as wholly different, and the mask is left as the caller
  // passed it.
  if (a.w != b.w || a.h != b.h) return static_cast<long>(a.w) * a.h;
  const size_t px = static_cast<size_t>(a.w) * a.h;
  if (mask) mask->assign(px, 0);
  long diff = 0;
  for (size_t i = 0; i < px; ++i) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])) > tol) {
        ++diff;
        if (mask) (*mask)[i] = 1;
        // One channel is enough, and stopping here counts the pixel once even if all four are off.
        break;
      }
    }
  }
  return diff;
}

int WorstCell(const std::vector<uint8_t>& mask, int w, int h, int cell) {
  if (cell <= 0 || mask.size() != static_cast<size_t>(w) * h) return 0;
  int worst = 0;
  // Squares on a grid and on the grid shifted by half a cell, so a cluster
  // astride a grid line is still counted whole in one of them.
  for (int off = 0; off <= cell / 2; off += cell / 2 ? cell / 2 : 1) {
    // With a cell of 16 the passes start at 0 and at -8. A mark over columns 14 to 17 is split
    // between 0-15 and 16-31 in the first pass, but lies whole within 8-23 in the second.
    for (int y0 = -off; y0 < h; y0 += cell)
      for (int x0 = -off; x0 < w; x0 += cell) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y0 + cell); ++y)
          for (int x = std::max(0, x0); x < std::min(w, x0 + cell); ++x) n += mask[static_cast<size_t>(y) * w + x];
        worst = std::max(worst, n);
      }
    if (cell / 2 == 0) break;
  }
  return worst;
}

ScreenImage DiffPicture(const ScreenImage& ref, const ScreenImage& shot, const std::vector<uint8_t>& mask) {
  ScreenImage out;
  // Each of the three panels is as wide as the wider picture, so a smaller one leaves a
  // transparent margin instead of running into its neighbour.
  const int w = std::max(ref.w, shot.w), h = std::max(ref.h, shot.h);
  out.w = w * 3;
  out.h = h;
  out.rgba.assign(static_cast<size_t>(out.w) * out.h * 4, 0);
  auto put = [&](int x, int y, const uint8_t* p) {
    uint8_t* d = &out.rgba[(static_cast<size_t>(y) * out.w + x) * 4];
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
    d[3] = 255;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x < ref.w && y < ref.h) put(x, y, &ref.rgba[(static_cast<size_t>(y) * ref.w + x) * 4]);
      if (x < shot.w && y < shot.h) {
        const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.w + x) * 4];
        put(w + x, y, p);
        // A faint grey copy of the shot, with what differs in red.
        const bool differs = mask.size() == static_cast<size_t>(shot.w) * shot.h && mask[y * shot.w + x];
        // Brightness is squeezed into 150 (black) to 235 (white: 255 / 3 + 150), pale enough for
        // the red to stand out.
        const uint8_t g = static_cast<uint8_t>(((p[0] * 3 + p[1] * 6 + p[2]) / 10) / 3 + 150);
        const uint8_t red[3] = {255, 0, 0}, grey[3] = {g, g, g};
        put(2 * w + x, y, differs ? red : grey);
      }
    }
  return out;
}

bool UpdatingReferences() {
  const char* v = std::getenv("VELLORA_UPDATE_REFERENCES");
  // Unset, empty and "0" mean no; any other value, even "false", means yes.
  return v && *v && std::strcmp(v, "0") != 0;
}

ScreenVerdict CompareWithReference(const std::string& shot_path, const std::string& reference_path,
                                   const std::string& diff_path, ScreenTolerance tol) {
  ScreenVerdict v;
  const ScreenImage full = LoadPng(shot_path);
  if (full.empty()) {
    v.message = "could not read the shot " + shot_path;
    return v;
  }
  // A shot 720 wide gives a factor of 2. One 800 wide is no whole multiple of 360, so it is
  // compared at its full size.
  const int factor = full.w % kReferenceWidth == 0 ? full.w / kReferenceWidth : 1;
  const ScreenImage shot = Shrink(full, factor);
  v.total = static_cast<long>(shot.w) * shot.h;
  std::error_code ec;
  // Removed before any comparison, so a match does not leave the picture of an earlier mismatch
  // behind.
  fs::remove(diff_path, ec);
  const ScreenImage ref = LoadPng(reference_path);
  if (UpdatingReferences()) {
    // Only what no longer matches is rewritten, so accepting one change of
    // look does not churn every other picture of the test.
    if (!ref.empty() && ref.w == shot.w && ref.h == shot.h) {
      std::vector<uint8_t> mask;
      const long d = CountDiffering(ref, shot, tol.channel_tolerance, &mask);
      // At 360 x 640 the default fraction allows 230400 * 0.001 = 230.4, cut to 230 pixels. The
      // test must stay the same as the one in the normal comparison below, or a refresh would
      // accept other shots than a test run does.
      if (d <= static_cast<long>(tol.max_fraction * static_cast<double>(v.total)) &&
          WorstCell(mask, shot.w, shot.h, tol.cell) <= tol.max_in_cell) {
        // Touched, not rewritten: the refresh script tells references no
        // test wrote this time (shots renamed or removed) by their age.
        std::error_code tec;
        fs::last_write_time(reference_path, fs::file_time_type::clock::now(), tec);
        v.ok = true;
        return v;
      }
    }
    v.ok = v.updated = SavePng(shot, reference_path);
    v.message = v.ok ? "reference written: " + reference_path : "could not write " + reference_path;
    return v;
  }
  if (ref.empty()) {
    v.no_reference = true;
    v.message = "no reference picture " + reference_path + "; look at " + shot_path +
                " and run scripts/refresh-references.sh to accept it";
    return v;
  }
  std::vector<uint8_t> mask;
  if (ref.w != shot.w || ref.h != shot.h) {
    // The mask stays empty here, so DiffPicture paints its third panel without any red.
    v.differing = v.total;
    v.message = "size " + std::to_string(shot.w) + "x" + std::to_string(shot.h) + " against the reference's " +
                std::to_string(ref.w) + "x" + std::to_string(ref.h);
  } else {
    v.differing = CountDiffering(ref, shot, tol.channel_tolerance, &mask);
    v.worst_cell = WorstCell(mask, shot.w, shot.h, tol.cell);
    v.ok = v.differing <= static_cast<long>(tol.max_fraction * static_cast<double>(v.total)) &&
           v.worst_cell <= tol.max_in_cell;
    if (v.ok) return v;
    v.message = std::to_string(v.differing) + " of " + std::to_string(v.total) + " pixels differ from " +
                reference_path + ", " + std::to_string(v.worst_cell) + " of them in one " + std::to_string(tol.cell) +
                "-pixel square";
  }
  // Failing to save this picture does not change the verdict; the message just leaves out its
  // path.
  if (SavePng(DiffPicture(ref, shot, mask), diff_path)) v.message += "; reference | shot | difference in " + diff_path;
  v.message += " (scripts/refresh-references.sh accepts the new look once a person has checked it)";
  return v;
}

}  // namespace vellora
