// CPU rasterizer behind the software back end: a premultiplied RGBA8 frame
// buffer and the few primitives the Renderer interface reduces to.
//
//   SoftImage    a texture's pixels: premultiplied RGBA8, or the coverage
//                bytes of a white one
//   SoftRaster   frame buffer, clip rectangle, and the drawing paths:
//                FillRect    solid upright rectangle, row fills
//                Blit        upright textured rectangle, bilinear sampling
//                            inside the source rectangle, exact copies at
//                            scale 1, mirroring, tint
//                Triangle    edge functions, top-left fill rule, per-vertex
//                            colour and uv (affine, bilinear), for
//                            everything else
//
// Coverage is the same everywhere: a pixel is drawn when its centre lies
// inside the shape (on a shared edge, the top or left shape owns it), so a
// rectangle drawn by FillRect or by two triangles covers the same pixels.
//
// Pixels are 32-bit words with R in the low byte (RGBA in memory on little
// endian, SDL_PIXELFORMAT_RGBA32), colour premultiplied by alpha:
//   alpha     d = s + d * (1 - s.a)
//   additive  d.rgb = min(1, d.rgb + s.rgb), d.a unchanged (SDL's ADD)
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace ve {

uint64_t NextSoftImageVersion();

struct SoftImage {
  int w = 0, h = 0;
  // A picture with colour keeps premultiplied pixels (px, w * h); a white
  // one with alpha (text, masks) keeps only its coverage (cov, w * h
  // bytes: premultiplied white c,c,c,c), a quarter of the memory. Drawing
  // gives the same bytes either way.
  std::vector<uint32_t> px;
  std::vector<uint8_t> cov;
  bool coverage = false;  // cov holds the pixels, px is empty
  // New on every Assign, unique in the process: a redraw can tell that the
  // pixels (or the image at this address) changed.
  uint64_t version = 0;
  bool opaque = false;  // every pixel has full alpha: drawn over anything, it replaces

  // Starts see-through, in colour: a texture made empty for pictures to
  // come gets them without allocating.
  SoftImage(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0u), version(NextSoftImageVersion()) {
    Count(1);
  }
  // Sized in the form the given pixels (straight-alpha RGBA8, not copied
  // yet) will take, so a label never takes colour memory first.
  SoftImage(int w_, int h_, const uint8_t* rgba, int pitch);
  SoftImage(const SoftImage& o)
      : w(o.w), h(o.h), px(o.px), cov(o.cov), coverage(o.coverage), version(o.version), opaque(o.opaque),
        assigned_(o.assigned_) {
    Count(1);
  }
  SoftImage& operator=(const SoftImage&) = delete;
  ~SoftImage() { Count(-1); }
  // Bytes of pixels every image holds now, colour and coverage (the memory
  // report).
  static size_t AllColourBytes();
  static size_t AllCoverageBytes();
  // Straight-alpha RGBA8 rows (pitch in bytes) into premultiplied pixels;
  // false when rgba is null. The first pixels given choose the form: white
  // ones make it coverage. Colour given to a coverage image makes it colour.
  bool Assign(const uint8_t* rgba, int pitch);
  // Rows [y0, y1) of the same, leaving version and opaque to the caller
  // (bands of one picture may be done at once, each band once); whether
  // they are opaque.
  bool AssignRows(const uint8_t* rgba, int pitch, int y0, int y1);
  // Heap bytes of the pixels.
  size_t bytes() const { return px.capacity() * sizeof(uint32_t) + cov.capacity(); }

 private:
  // Bands of one Assign share the decision of its form: the first to come
  // looks at the whole picture, the rest find it made.
  const uint8_t* assigning_ = nullptr;
  int rows_left_ = 0;
  bool assigned_ = false;  // pixels were given once
  void ChooseForm(const uint8_t* rgba, int pitch);
  void Count(int sign) const;  // this image's bytes into the totals, or out
};

class SoftRaster {
 public:
  SoftRaster(int w, int h);
  // Draws into frame's pixels with a clip, blend and scratch rows of its
  // own, so several can draw disjoint bands of one frame at once. The frame
  // must outlive it and keep its size.
  static SoftRaster SharingPixels(SoftRaster& frame);
  SoftRaster(SoftRaster&&) = default;
  SoftRaster& operator=(SoftRaster&&) = default;
  SoftRaster(const SoftRaster&) = delete;
  SoftRaster& operator=(const SoftRaster&) = delete;

  int width() const { return w_; }
  int height() const { return h_; }
  uint32_t* pixels() { return px_; }
  const uint32_t* pixels() const { return px_; }
  int pitchBytes() const { return w_ * 4; }

  // Fills the whole buffer (ignores the clip).
  void Clear(Color c);
  // Pixels whose centre lies in r; nullptr: the whole buffer.
  void SetClip(const Rect* r);
  // Narrows the clip to the pixel rectangle [x0, x1) x [y0, y1).
  void IntersectClip(int x0, int y0, int x1, int y1);
  // Sets the pixels of [x0, x1) x [y0, y1) (ignores the clip).
  void ClearPixels(int x0, int y0, int x1, int y1, Color c);
  void SetBlend(BlendMode m) { blend_ = m; }

  void FillRect(Rect dst, Color c);
  // src_px in texels (w or h <= 0: whole image); flip_x / flip_y mirror the
  // source inside dst. Samples never leave src_px.
  void Blit(const SoftImage& img, Rect src_px, Rect dst, Color tint, bool flip_x = false, bool flip_y = false);
  // img may be null (colour only); uv in 0..1 of img, clamped at its edges.
  void Triangle(const SoftImage* img, const Renderer::Vertex& a, const Renderer::Vertex& b, const Renderer::Vertex& c);
  // Triangles by index triples (or consecutive vertices when indices is
  // empty); triangles with an index out of range are skipped.
  void Triangles(const SoftImage* img, std::span<const Renderer::Vertex> verts, std::span<const int> indices);

  // The hand-written AVX2 kernels off (on is the default where the CPU has
  // AVX2): tests check that both give the same bytes.
  static void UsePortableKernels(bool on);

  // Straight-alpha RGBA of one pixel; false outside the buffer.
  bool ReadPixel(int x, int y, uint8_t rgba_out[4]) const;
  // Whether every pixel is opaque (the buffer then needs no conversion to
  // straight alpha).
  bool Opaque() const;
  // The buffer as straight-alpha RGBA32 words into out (resized to w * h).
  void Unpremultiplied(std::vector<uint32_t>& out) const;

 private:
  // Blends n source pixels (premultiplied) onto a row.
  void BlendRow(uint32_t* dst, const uint32_t* src, int n) const;
  void FillRow(uint32_t* dst, int n, uint32_t s) const;

  SoftRaster(int w, int h, uint32_t* shared);

  int w_, h_;
  std::vector<uint32_t> own_;  // empty when sharing another raster's pixels
  uint32_t* px_;               // w_ * h_; the vector's buffer moves with it
  // Scratch rows, sized once: shaded source pixels of a span (row_b_ holds
  // two texel rows mixed across columns), bilinear columns and weights.
  std::vector<uint32_t> row_a_, row_b_, row_c_, row_t_;  // row_t_: a coverage run as pixels
  std::vector<int32_t> cols_, cols1_, wx_;
  int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;  // clip, pixel edges [x0, x1)
  BlendMode blend_ = BlendMode::Alpha;
};

}  // namespace ve
