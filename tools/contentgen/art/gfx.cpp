/*
 * Drawing and file helpers over cairo and libjpeg. The shape functions and CentredText only append
 * to the current path, so the caller sets a colour and fills or strokes afterwards. Finished
 * surfaces go through EncodePng or EncodeJpeg to bytes in memory, and WriteFileAtomic puts those
 * on disk. Failures to create a surface or context, to encode or to write are thrown as
 * std::runtime_error.
 */
#include "gfx.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace art {

// Expects six digits, with or without the #: "#ff9f43" gives 1.0, 0.624, 0.263. Short forms aren't
// expanded, and text that isn't hex parses as 0, which is black.
Rgb Hex(const char* hex) {
  if (hex[0] == '#') ++hex;
  const unsigned long v = std::strtoul(hex, nullptr, 16);
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

Rgb Hex(uint32_t v) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0}; }

// t = 0 gives a and t = 1 gives b; t isn't clamped, so values outside that range overshoot.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Up to 1 the factor darkens by scaling; above 1 the excess is the share of white mixed in. A
// channel of 0.5 becomes 0.4 at 0.8 and 0.65 at 1.3, and from 2 on the result is white.
Rgb Shade(Rgb c, double f) {
  if (f <= 1.0) return {c.r * f, c.g * f, c.b * f};
  return Mix(c, {1, 1, 1}, std::min(1.0, f - 1.0));
}

void SetRgb(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void AddStop(cairo_pattern_t* p, double at, Rgb c, double alpha) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, alpha);
}

namespace {
Pattern WithStops(cairo_pattern_t* p, std::initializer_list<Stop> stops) {
  for (const Stop& s : stops) AddStop(p, s.at, s.c, s.alpha);
  return Pattern(p);
}
}  // namespace

Pattern Linear(double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops) {
  return WithStops(cairo_pattern_create_linear(x0, y0, x1, y1), stops);
}

Pattern Radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1,
               std::initializer_list<Stop> stops) {
  return WithStops(cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1), stops);
}

// cairo takes its own reference to the pattern, so a temporary may be passed. Paint ignores the
// path and covers the whole clip, Preserve keeps the path for a later stroke, and a plain fill
// uses it up.
void FillWith(cairo_t* cr, const Pattern& p, Fill how) {
  cairo_set_source(cr, p.get());
  if (how == Fill::Paint) cairo_paint(cr);
  else if (how == Fill::Preserve) cairo_fill_preserve(cr);
  else cairo_fill(cr);
}

// This is SplitMix64: the state steps by an odd constant with wraparound, so it visits all 64-bit
// values before repeating, and the shifts and multiplications scramble the result. Changing a
// constant changes every seeded picture.
uint64_t Rng::Next() {
  uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits are what a double holds exactly, so the fraction runs from 0 up to but not
// including 1.
double Rng::Uniform(double lo, double hi) {
  return lo + (hi - lo) * (double(Next() >> 11) / double(1ull << 53));
}

// Both ends are included: Int(2, 5) adds a remainder of 0 to 3 to 2. hi must not be below lo, as
// hi = lo - 1 would divide by zero.
int Rng::Int(int lo, int hi) {
  return lo + int(Next() % uint64_t(hi - lo + 1));
}

// cairo reports failure through the status of the object it returns, not with a null pointer,
// hence the check. A new surface starts fully transparent.
Surface NewSurface(int w, int h) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a " + std::to_string(w) + "x" + std::to_string(h) +
                             " surface");
  return s;
}

Context NewContext(const Surface& s) {
  Context c(cairo_create(s.get()));
  if (cairo_status(c.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a drawing context");
  return c;
}

// Draws a unit circle under a scaled matrix. The path outlives the restore, so a later stroke has
// an even line width. Neither radius may be 0, since that matrix can't be inverted and puts the
// context into an error state.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Capping the radius at half the shorter side keeps the corner arcs from overlapping; at the cap
  // the ends become half circles.
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points,
              double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    // Starts straight up and alternates outer and inner corners. Five points make ten corners, 36
    // degrees apart.
    const double a = rotation - M_PI / 2 + i * M_PI / points;
    const double r = (i % 2) ? inner : outer;
    cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

void HeartPath(cairo_t* cr, double cx, double cy, double s) {
  // s is the heart's width; the point sits at cy + 0.45 s.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy + 0.45 * s);
  // Runs from the bottom point up the left side, over the lobe to the notch at cy - 0.25 s, then
  // mirrors that on the right. The handles at the sides are vertical, which keeps the joins smooth
  // and the width exactly s.
  cairo_curve_to(cr, cx - 0.2 * s, cy + 0.28 * s, cx - 0.5 * s, cy + 0.1 * s, cx - 0.5 * s,
                 cy - 0.13 * s);
  cairo_curve_to(cr, cx - 0.5 * s, cy - 0.38 * s, cx - 0.16 * s, cy - 0.48 * s, cx,
                 cy - 0.25 * s);
  cairo_curve_to(cr, cx + 0.16 * s, cy - 0.48 * s, cx + 0.5 * s, cy - 0.38 * s, cx + 0.5 * s,
                 cy - 0.13 * s);
  cairo_curve_to(cr, cx + 0.5 * s, cy + 0.1 * s, cx + 0.2 * s, cy + 0.28 * s, cx,
                 cy + 0.45 * s);
  cairo_close_path(cr);
}

// A petal is an ellipse centred half of r out with a half-length of half of r, so it reaches from
// the flower's centre to r. The petals overlap but wind the same way, so cairo's default fill rule
// leaves no holes.
void FlowerPath(cairo_t* cr, double cx, double cy, double r, int petals) {
  for (int i = 0; i < petals; ++i) {
    const double a = i * 2 * M_PI / petals - M_PI / 2;
    cairo_save(cr);
    cairo_translate(cr, cx + 0.5 * r * std::cos(a), cy + 0.5 * r * std::sin(a));
    cairo_rotate(cr, a);
    cairo_scale(cr, 0.5 * r, 0.34 * r);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
}

static void SelectFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold) {
  SelectFont(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// y is the baseline, not the middle of the text. The font must be selected before measuring,
// because the extents depend on it; it stays selected afterwards.
void CentredText(cairo_t* cr, const std::string& text, double cx, double y, double size,
                 bool bold) {
  SelectFont(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, cx - e.x_advance / 2, y);
  cairo_text_path(cr, text.c_str());
}

// cairo hands over the PNG in pieces, so the bytes are appended; closure is the vector from
// EncodePng.
static cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int len) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + len);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<unsigned char> EncodePng(cairo_surface_t* s) {
  cairo_surface_flush(s);
  std::vector<unsigned char> out;
  if (cairo_surface_write_to_png_stream(s, AppendBytes, &out) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("PNG encoding failed");
  return out;
}

namespace {
// mgr must stay the first member: the error handler gets a pointer to it and casts that back to
// the whole JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};
}  // namespace

std::vector<unsigned char> EncodeJpeg(cairo_surface_t* s, int quality) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);

  // Created before setjmp, so a longjmp out of libjpeg doesn't skip its destructor.
  std::vector<unsigned char> row(size_t(w) * 3);
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // libjpeg's default handler exits the process; jump back and report instead.
  err.mgr.error_exit = [](j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    longjmp(e->jump, 1);
  };
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    throw std::runtime_error(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also reset the
  // quality and coding options, so those come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The stride is in bytes and may be larger than w * 4, so rows are found through it.
    const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(cinfo.next_scanline) * stride);
    for (int x = 0; x < w; ++x) {
      // Photos are opaque; anything transparent is flattened onto white.
      const uint32_t p = px[x];
      // cairo stores colours already multiplied by alpha, so adding the missing alpha is the blend
      // with white. Half-transparent black, 0x80000000, gives 0 + 127 in each channel. No channel
      // exceeds alpha, so the sum stays within 255.
      const unsigned add = 255 - (p >> 24);
      row[size_t(x) * 3 + 0] = static_cast<unsigned char>(((p >> 16) & 0xff) + add);
      row[size_t(x) * 3 + 1] = static_cast<unsigned char>(((p >> 8) & 0xff) + add);
      row[size_t(x) * 3 + 2] = static_cast<unsigned char>((p & 0xff) + add);
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  // Finishing flushes the last data and sets buf and size, so the copy must come after it and
  // before the free.
  jpeg_finish_compress(&cinfo);
  std::vector<unsigned char> out(buf, buf + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buf);
  return out;
}

Surface ScaledCrop(cairo_surface_t* src, int w, int h) {
  const double sw = cairo_image_surface_get_width(src);
  const double sh = cairo_image_surface_get_height(src);
  // The larger ratio makes the image cover the target, and the excess is cropped evenly. For
  // 400x300 into 200x200, k is 0.667, the width becomes 266.7 and the shift is -33.3.
  const double k = std::max(w / sw, h / sh);
  Surface dst = NewSurface(w, h);
  Context c = NewContext(dst);
  cairo_translate(c.get(), (w - sw * k) / 2, (h - sh * k) / 2);
  cairo_scale(c.get(), k, k);
  cairo_set_source_surface(c.get(), src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c.get()), CAIRO_FILTER_BEST);
  cairo_paint(c.get());
  return dst;
}

void WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The temporary file sits beside the target, so the rename stays on one file system and readers
  // see the old file or the complete new one. The name is fixed, so a path must not have two
  // writers at once.
  const std::string tmp = path + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing first flushes the buffer, so the check also catches errors such as a full disk.
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + path);
    }
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot move " + tmp + " to " + path);
  }
}

void WriteFileAtomic(const std::string& path, const std::string& text) {
  WriteFileAtomic(path, std::vector<unsigned char>(text.begin(), text.end()));
}

void SavePng(const Surface& s, const std::string& path) { WriteFileAtomic(path, EncodePng(s.get())); }

}  // namespace art
