// Small drawing toolkit over cairo shared by the picture generators:
// colours, a seeded random source, paths, and PNG/JPEG output.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace art {

// One unit of work of the generator; jobs share nothing but read-only tables.
struct Job {
  std::string name;
  std::function<void()> run;
};

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// "#rrggbb" colours keep the look tables readable.
Rgb Hex(const char* hex);
Rgb Hex(uint32_t rgb);  // 0xRRGGBB
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Shade(Rgb c, double f);  // f < 1 darker, f > 1 lighter (towards white)

void SetRgb(cairo_t* cr, Rgb c, double alpha = 1.0);
void AddStop(cairo_pattern_t* p, double at, Rgb c, double alpha = 1.0);

// Deterministic random numbers (splitmix64): every picture seeds its own, so
// the output does not depend on thread scheduling.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next();
  double Uniform(double lo, double hi);  // [lo, hi)
  int Int(int lo, int hi);               // [lo, hi]
  bool Chance(double p) { return Uniform(0, 1) < p; }

 private:
  uint64_t s_;
};

// Owning handles so that every exit path releases cairo objects.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

Surface NewSurface(int w, int h);  // ARGB32, cleared to transparent
Context NewContext(const Surface& s);

// Gradients, given by their stops in order.
struct Stop {
  double at;
  Rgb c;
  double alpha = 1.0;
};
Pattern Linear(double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops);
Pattern Radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1,
               std::initializer_list<Stop> stops);
// Fills the current path with the pattern (keeping the path with Preserve),
// or paints the whole clip with Paint.
enum class Fill { Path, Preserve, Paint };
void FillWith(cairo_t* cr, const Pattern& p, Fill how = Fill::Path);

// Paths.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points,
              double rotation = 0);
void HeartPath(cairo_t* cr, double cx, double cy, double size);
void FlowerPath(cairo_t* cr, double cx, double cy, double r, int petals);

// Text centred on (cx, baseline y) in the bundled sans face.
void CentredText(cairo_t* cr, const std::string& text, double cx, double y, double size,
                 bool bold = true);
double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold = true);

// Encoders. Both return the file's bytes; nothing in them depends on time.
std::vector<unsigned char> EncodePng(cairo_surface_t* s);
std::vector<unsigned char> EncodeJpeg(cairo_surface_t* s, int quality = 90);

// Scales a picture into a new w x h surface (centre crop to the target aspect).
Surface ScaledCrop(cairo_surface_t* src, int w, int h);

// Writes through a temporary file and a rename, so a reader never sees half a
// file; creates missing folders. Throws std::runtime_error on failure.
void WriteFileAtomic(const std::string& path, const std::vector<unsigned char>& bytes);
void WriteFileAtomic(const std::string& path, const std::string& text);
// EncodePng then WriteFileAtomic.
void SavePng(const Surface& s, const std::string& path);

}  // namespace art
