// Renderer base: letterbox, shapes, 9-slice, clips, texture bookkeeping.
// The back ends are in sdl_renderer.cpp, software_renderer.cpp and
// null_renderer.cpp; picture files in picture_file.cpp.
#include "engine/render/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/render_common.h"

namespace ve {
using render_detail::ToByte;
using render_detail::Warn;
namespace {

// Rectangles that do not meet give a width or height of 0, never a negative one.
Rect Intersect(Rect a, Rect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

}  // namespace

// ---------------------------------------------------------------- letterbox

Letterbox ComputeLetterbox(int output_w, int output_h, float pixel_ratio, int aspect_w, int aspect_h) {
  Letterbox lb;
  lb.pixel_ratio = pixel_ratio > 0 ? pixel_ratio : 1.0f;
  // The pixel ratio is already set here; only the viewport keeps its default.
  if (output_w <= 0 || output_h <= 0 || aspect_w <= 0 || aspect_h <= 0) return lb;
  // Integer pixels so the drawing area never straddles a pixel edge.
  int w = output_w, h = static_cast<int>(std::lround(static_cast<double>(output_w) * aspect_h / aspect_w));
  // Full width is tried first. At 16:9, 1920x1200 gives a height of 1080 and bars of 60 above and
  // below; 2560x1080 would need 1440, so the height becomes 1080, the width 1920 and the side bars
  // 320.
  if (h > output_h) {
    h = output_h;
    w = static_cast<int>(std::lround(static_cast<double>(output_h) * aspect_w / aspect_h));
  }
  lb.viewport = {static_cast<float>((output_w - w) / 2), static_cast<float>((output_h - h) / 2),
                 static_cast<float>(w), static_cast<float>(h)};
  return lb;
}

// ---------------------------------------------------------------- base

Renderer::~Renderer() = default;

Letterbox Renderer::letterbox() const {
  Letterbox lb;
  const Vec2 s = OutputSize();
  lb.viewport = {0, 0, s.x, s.y};
  return lb;
}

// A back end calls this from its own destructor, as the null one does: in the base destructor its
// DestroyTextureHandle override can no longer be reached. Textures still held elsewhere live on
// with no handle and no owner.
void Renderer::DetachAllTextures() {
  for (Texture* t : live_) {
    if (t->handle_) DestroyTextureHandle(t->handle_);
    t->handle_ = nullptr;
    t->owner_ = nullptr;
  }
  // live_ holds plain pointers, so it is emptied before the corner textures are let go.
  live_.clear();
  for (TexturePtr& t : corner_textures_) t.reset();
  corners_prepared_ = 0;
}

TexturePtr Renderer::Wrap(int w, int h, void* handle) {
  auto t = std::make_shared<Texture>(this, w, h, handle);
  live_.insert(t.get());
  ++stats_.textures_created;
  ++stats_.textures_alive;
  return t;
}

TexturePtr Renderer::CreateTexture(int w, int h, const uint8_t* rgba, int pitch) {
  // At the limit a texture takes 1 GiB as RGBA, and w * 4 still fits an int.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Warn("bad texture size", std::to_string(w) + "x" + std::to_string(h));
    return nullptr;
  }
  if (pitch <= 0) pitch = w * 4;
  void* handle = CreateTextureHandle(w, h, rgba, pitch);
  if (rgba && kind_ != RendererKind::Null) stats_.bytes_converted += static_cast<uint64_t>(w) * h * 4;
  // The null back end has no handles, so there a null one is normal and the texture is still made.
  if (!handle && kind_ != RendererKind::Null) {
    Warn("texture creation failed", SDL_GetError());
    return nullptr;
  }
  return Wrap(w, h, handle);
}

// The size is known at once, so layout can go on; GivePixels or AdoptPixels brings the picture
// later.
TexturePtr Renderer::CreatePendingTexture(int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  TexturePtr t = Wrap(w, h, nullptr);
  t->pending_ = true;
  return t;
}

bool Renderer::GivePixels(Texture& t, const uint8_t* rgba, int pitch) {
  // Pixels are given once: a texture that already has a handle is refused, as is one of another
  // renderer.
  if (t.owner_ != this || t.handle_ || !rgba) return false;
  t.handle_ = CreateTextureHandle(t.w_, t.h_, rgba, pitch > 0 ? pitch : t.w_ * 4);
  // Cleared even when the handle could not be made, so a failed picture does not stay pending.
  t.pending_ = false;
  if (kind_ != RendererKind::Null) stats_.bytes_converted += static_cast<uint64_t>(t.w_) * t.h_ * 4;
  return t.handle_ || kind_ == RendererKind::Null;
}

TexturePtr Renderer::AdoptTexture(TexturePixels&& px) {
  if (px.empty() || px.form() != pixelForm()) return nullptr;
  TexturePtr t = Wrap(px.w_, px.h_, px.data_);
  // The texture owns the buffer from here, so px must forget it before its reset. On the early
  // return above px keeps its pixels.
  px.data_ = nullptr;
  px.reset();
  ++stats_.textures_adopted;
  return t;
}

bool Renderer::AdoptPixels(Texture& t, TexturePixels& px) {
  // The texture keeps its own width and height, so the new pixels must match them exactly.
  if (t.owner_ != this || px.empty() || px.form() != pixelForm() || px.w_ != t.w_ || px.h_ != t.h_) return false;
  void* old = t.handle_;
  t.handle_ = px.data_;
  t.pending_ = false;
  px.data_ = nullptr;
  // The old pixels leave with px (freed off this thread when px goes to a
  // worker), unless a recorded draw still needs them.
  if (old && ReleaseHandle(old)) px.data_ = old;
  else px.reset();
  ++stats_.textures_adopted;
  return true;
}

const Texture* Renderer::RoundedCornerTexture(int radius) {
  // The clamped radius is also the cache index, so each size is built on first use and then
  // shared. The cache owns the texture, and the pointer returned is good until DetachAllTextures.
  radius = std::clamp(radius, 1, 256);
  if (const Texture* t = corner_textures_[radius].get()) return t;
  // A disc split into four corners around a 2-pixel solid cross, so the
  // 9-slice middle samples solid pixels.
  const int n = radius * 2 + 2;
  // White everywhere with the shape in alpha alone, so the tint decides the colour.
  std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Each pixel is measured from the centre of its own corner; in the two middle columns the
      // distance in x is 0. For radius 16 the mask is 34 wide, with centres at 16 and 18.
      const float cx = x < radius ? radius : (x >= radius + 2 ? radius + 2 : x + 0.5f);
      const float cy = y < radius ? radius : (y >= radius + 2 ? radius + 2 : y + 0.5f);
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      // The half pixel gives a soft edge one pixel wide. With radius 16, a distance of 15.5 is
      // solid, 16 is half and 16.5 or more is clear.
      px[(static_cast<size_t>(y) * n + x) * 4 + 3] = ToByte(radius - d + 0.5f);
    }
  TexturePtr t = CreateTexture(n, n, px.data());
  const Texture* raw = t.get();
  // If creation failed the slot stays empty: the caller gets null and the next call tries again.
  corner_textures_[radius] = std::move(t);
  return raw;
}

bool Renderer::PrepareRoundedCorners(int max_new) {
  // Spreads the work over several calls: with max_new 8 the first makes radii 1 to 8, the next 9
  // to 16. A radius already cached still counts towards the limit.
  for (int made = 0; corners_prepared_ < kMaxExactCornerRadius && made < max_new; ++made)
    RoundedCornerTexture(++corners_prepared_);
  return corners_prepared_ >= kMaxExactCornerRadius;
}

void Renderer::DrawTexture(const Texture* tex, Rect src, Rect d, Color tint) {
  // Corners go clockwise from the top left, with y down.
  const Vec2 c[4] = {{d.x, d.y}, {d.x + d.w, d.y}, {d.x + d.w, d.y + d.h}, {d.x, d.y + d.h}};
  DrawQuad(tex, src, c, tint);
}

void Renderer::FillRect(Rect d, Color c) { DrawTexture(nullptr, {}, d, c); }

void Renderer::FillRoundedRect(Rect d, float radius, Color c) {
  // At most half the shorter side: a 100x20 box with radius 30 gets 10 and round ends.
  radius = std::min(radius, std::min(d.w, d.h) * 0.5f);
  if (radius < 0.5f) return FillRect(d, c);
  // Textures up to 64 px radius match the size exactly; larger ones are
  // scaled from the 64 px mask, which stays smooth.
  const int r = std::min(static_cast<int>(std::ceil(radius)), kMaxExactCornerRadius);
  const Texture* t = RoundedCornerTexture(r);
  const float b[4] = {static_cast<float>(r), static_cast<float>(r), static_cast<float>(r), static_cast<float>(r)};
  // The scale makes up for the whole-pixel mask: radius 9.5 uses the 10 px mask at 0.95, and 100
  // the 64 px mask at 1.5625.
  DrawNineSlice(t, Rect{}, b, d, c, radius / r);
}

void Renderer::DrawNineSlice(const Texture* tex, Rect src, const float border[4], Rect d, Color tint, float scale) {
  if (!tex) return FillRect(d, tint);
  // An empty src means the whole texture.
  if (src.w <= 0 || src.h <= 0) src = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  // Only the destination borders are scaled; the texture coordinates below use the borders as
  // given.
  float l = border[0] * scale, t = border[1] * scale, r = border[2] * scale, b = border[3] * scale;
  // Borders wider than the destination shrink together so they never cross.
  if (l + r > d.w && l + r > 0) { const float k = d.w / (l + r); l *= k; r *= k; }
  if (t + b > d.h && t + b > 0) { const float k = d.h / (t + b); t *= k; b *= k; }
  // If both side borders are 30 and the width is 40, each has shrunk to 20 and the middle column
  // is empty.
  const float xs[4] = {d.x, d.x + l, d.x + d.w - r, d.x + d.w};
  const float ys[4] = {d.y, d.y + t, d.y + d.h - b, d.y + d.h};
  const float iw = 1.0f / tex->width(), ih = 1.0f / tex->height();
  const float us[4] = {src.x * iw, (src.x + border[0]) * iw, (src.x + src.w - border[2]) * iw, (src.x + src.w) * iw};
  const float vs[4] = {src.y * ih, (src.y + border[1]) * ih, (src.y + src.h - border[3]) * ih, (src.y + src.h) * ih};
  Vertex v[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) v[j * 4 + i] = {{xs[i], ys[j]}, tint, {us[i], vs[j]}};
  int idx[54];
  int k = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // Vertices lie in rows of four, so a + 4 is right below a. Nine cells of two triangles fill
      // the 54 indices.
      const int a = j * 4 + i;
      const int q[6] = {a, a + 1, a + 5, a, a + 5, a + 4};
      for (int n : q) idx[k++] = n;
    }
  DrawUprightGeometry(tex, std::span<const Vertex>(v, 16), std::span<const int>(idx, 54));
}

void Renderer::PushClip(Rect r) {
  // Stored already cut to the clip around it, so PopClip can restore the outer one as it stands.
  if (!clips_.empty()) r = Intersect(r, clips_.back());
  clips_.push_back(r);
  ApplyClip(&clips_.back());
}

void Renderer::PopClip() {
  // A pop without a push is ignored; removing the last clip passes null to ApplyClip.
  if (clips_.empty()) return;
  clips_.pop_back();
  ApplyClip(clips_.empty() ? nullptr : &clips_.back());
}

bool Renderer::ReadPixel(int x, int y, uint8_t out[4]) const {
  SDL_Surface* s = surface();
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return false;
  SDL_LockSurface(s);
  const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
  uint32_t v = 0;
  // Copies just this pixel's bytes, so a format under 4 bytes is not read past the end of the last
  // row.
  std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  SDL_GetRGBA(v, s->format, &out[0], &out[1], &out[2], &out[3]);
  SDL_UnlockSurface(s);
  return true;
}

}  // namespace ve
