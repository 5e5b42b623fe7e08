// Renderer base (shapes, 9-slice, clips, texture loading) and the three
// back ends: window (SDL2 GPU or software), offscreen software, null.
#include "engine/render/renderer.h"

#include "engine/render/gpu_probe.h"
#include "engine/render/raster_workers.h"
#include "engine/render/soft_raster.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace ve {
namespace {

void Warn(const char* what, const std::string& detail) {
  std::fprintf(stderr, "[warn] render: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

Rect Intersect(Rect a, Rect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Surface in RGBA byte order, converted when needed; nullptr on failure.
SDL_Surface* ToRgba(SDL_Surface* s) {
  if (!s) return nullptr;
  if (s->format->format == SDL_PIXELFORMAT_RGBA32) return s;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  return c;
}

}  // namespace

// ---------------------------------------------------------------- texture

Texture::~Texture() {
  if (owner_) {
    owner_->live_.erase(this);
    --owner_->stats_.textures_alive;
    if (handle_) owner_->DestroyTextureHandle(handle_);
  }
}

bool Texture::Update(const uint8_t* rgba, int pitch) {
  if (!owner_) return false;
  return owner_->UpdateTextureHandle(handle_, w_, h_, rgba, pitch ? pitch : w_ * 4);
}

TexturePtr TextureCache::Get(const std::string& path) {
  auto it = map_.find(path);
  if (it != map_.end())
    if (auto t = it->second.lock()) return t;
  TexturePtr t = r_.LoadTexture(path);
  if (t) map_[path] = t;
  return t;
}

void TextureCache::Prune() {
  for (auto it = map_.begin(); it != map_.end();)
    it = it->second.expired() ? map_.erase(it) : std::next(it);
}

// ---------------------------------------------------------------- letterbox

Letterbox ComputeLetterbox(int output_w, int output_h, float pixel_ratio, int aspect_w, int aspect_h) {
  Letterbox lb;
  lb.pixel_ratio = pixel_ratio > 0 ? pixel_ratio : 1.0f;
  if (output_w <= 0 || output_h <= 0 || aspect_w <= 0 || aspect_h <= 0) return lb;
  // Integer pixels so the drawing area never straddles a pixel edge.
  int w = output_w, h = static_cast<int>(std::lround(static_cast<double>(output_w) * aspect_h / aspect_w));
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

void Renderer::DetachAllTextures() {
  for (Texture* t : live_) {
    if (t->handle_) DestroyTextureHandle(t->handle_);
    t->handle_ = nullptr;
    t->owner_ = nullptr;
  }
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
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Warn("bad texture size", std::to_string(w) + "x" + std::to_string(h));
    return nullptr;
  }
  if (pitch <= 0) pitch = w * 4;
  void* handle = CreateTextureHandle(w, h, rgba, pitch);
  if (!handle && kind_ != RendererKind::Null) {
    Warn("texture creation failed", SDL_GetError());
    return nullptr;
  }
  return Wrap(w, h, handle);
}

TexturePtr Renderer::CreatePendingTexture(int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  return Wrap(w, h, nullptr);
}

bool Renderer::GivePixels(Texture& t, const uint8_t* rgba, int pitch) {
  if (t.owner_ != this || t.handle_ || !rgba) return false;
  t.handle_ = CreateTextureHandle(t.w_, t.h_, rgba, pitch > 0 ? pitch : t.w_ * 4);
  return t.handle_ || kind_ == RendererKind::Null;
}

static TexturePtr FromSurface(Renderer& r, SDL_Surface* s, const std::string& what) {
  s = ToRgba(s);
  if (!s) {
    Warn("cannot decode picture", what + " (" + IMG_GetError() + ")");
    return nullptr;
  }
  SDL_LockSurface(s);
  TexturePtr t = r.CreateTexture(s->w, s->h, static_cast<const uint8_t*>(s->pixels), s->pitch);
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return t;
}

TexturePtr Renderer::LoadTexture(const std::string& path) {
  return FromSurface(*this, IMG_Load(path.c_str()), path);
}

bool ReadPictureFile(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  SDL_Surface* s = ToRgba(IMG_Load(path.c_str()));
  if (!s) {
    Warn("cannot decode picture", path + " (" + IMG_GetError() + ")");
    return false;
  }
  SDL_LockSurface(s);
  w = s->w;
  h = s->h;
  rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(rgba.data() + static_cast<size_t>(y) * w * 4, static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                static_cast<size_t>(w) * 4);
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return true;
}

TexturePtr Renderer::LoadTextureFromMemory(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    Warn("cannot decode picture", "no bytes");
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  return FromSurface(*this, rw ? IMG_Load_RW(rw, 1) : nullptr, "memory");
}

const Texture* Renderer::RoundedCornerTexture(int radius) {
  radius = std::clamp(radius, 1, 256);
  if (const Texture* t = corner_textures_[radius].get()) return t;
  // A disc split into four corners around a 2-pixel solid cross, so the
  // 9-slice middle samples solid pixels.
  const int n = radius * 2 + 2;
  std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float cx = x < radius ? radius : (x >= radius + 2 ? radius + 2 : x + 0.5f);
      const float cy = y < radius ? radius : (y >= radius + 2 ? radius + 2 : y + 0.5f);
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      px[(static_cast<size_t>(y) * n + x) * 4 + 3] = ToByte(radius - d + 0.5f);
    }
  TexturePtr t = CreateTexture(n, n, px.data());
  const Texture* raw = t.get();
  corner_textures_[radius] = std::move(t);
  return raw;
}

bool Renderer::PrepareRoundedCorners(int max_new) {
  for (int made = 0; corners_prepared_ < kMaxExactCornerRadius && made < max_new; ++made)
    RoundedCornerTexture(++corners_prepared_);
  return corners_prepared_ >= kMaxExactCornerRadius;
}

void Renderer::DrawTexture(const Texture* tex, Rect src, Rect d, Color tint) {
  const Vec2 c[4] = {{d.x, d.y}, {d.x + d.w, d.y}, {d.x + d.w, d.y + d.h}, {d.x, d.y + d.h}};
  DrawQuad(tex, src, c, tint);
}

void Renderer::FillRect(Rect d, Color c) { DrawTexture(nullptr, {}, d, c); }

void Renderer::FillRoundedRect(Rect d, float radius, Color c) {
  radius = std::min(radius, std::min(d.w, d.h) * 0.5f);
  if (radius < 0.5f) return FillRect(d, c);
  // Textures up to 64 px radius match the size exactly; larger ones are
  // scaled from the 64 px mask, which stays smooth.
  const int r = std::min(static_cast<int>(std::ceil(radius)), kMaxExactCornerRadius);
  const Texture* t = RoundedCornerTexture(r);
  const float b[4] = {static_cast<float>(r), static_cast<float>(r), static_cast<float>(r), static_cast<float>(r)};
  DrawNineSlice(t, Rect{}, b, d, c, radius / r);
}

void Renderer::DrawNineSlice(const Texture* tex, Rect src, const float border[4], Rect d, Color tint, float scale) {
  if (!tex) return FillRect(d, tint);
  if (src.w <= 0 || src.h <= 0) src = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  float l = border[0] * scale, t = border[1] * scale, r = border[2] * scale, b = border[3] * scale;
  // Borders wider than the destination shrink together so they never cross.
  if (l + r > d.w && l + r > 0) { const float k = d.w / (l + r); l *= k; r *= k; }
  if (t + b > d.h && t + b > 0) { const float k = d.h / (t + b); t *= k; b *= k; }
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
      const int a = j * 4 + i;
      const int q[6] = {a, a + 1, a + 5, a, a + 5, a + 4};
      for (int n : q) idx[k++] = n;
    }
  DrawUprightGeometry(tex, std::span<const Vertex>(v, 16), std::span<const int>(idx, 54));
}

void Renderer::PushClip(Rect r) {
  if (!clips_.empty()) r = Intersect(r, clips_.back());
  clips_.push_back(r);
  ApplyClip(&clips_.back());
}

void Renderer::PopClip() {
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
  std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  SDL_GetRGBA(v, s->format, &out[0], &out[1], &out[2], &out[3]);
  SDL_UnlockSurface(s);
  return true;
}

// ---------------------------------------------------------------- SDL back end

namespace {

// The window back end's drawing through an SDL_Renderer (GPU, or SDL's
// software renderer when there is no GPU). The offscreen back end is
// SoftwareRenderer below, on SoftRaster.
class SdlRenderer : public Renderer {
 public:
  SdlRenderer(RendererKind k, SDL_Renderer* r) : Renderer(k), r_(r) {
    sv_.reserve(256);
    clips_.reserve(16);
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  }
  ~SdlRenderer() override {
    DetachAllTextures();
    if (white_) SDL_DestroyTexture(white_);
    if (r_) SDL_DestroyRenderer(r_);
  }

  void BeginFrame(Color clear) override {
    clips_.clear();
    ApplyClip(nullptr);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
    SDL_RenderClear(r_);
  }
  void EndFrame() override { SDL_RenderPresent(r_); }

  void DrawQuad(const Texture* tex, Rect src, const Vec2 c[4], Color tint) override {
    Vertex v[4];
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (tex && src.w > 0 && src.h > 0) {
      const float iw = 1.0f / tex->width(), ih = 1.0f / tex->height();
      u0 = src.x * iw; v0 = src.y * ih; u1 = (src.x + src.w) * iw; v1 = (src.y + src.h) * ih;
    }
    v[0] = {c[0], tint, {u0, v0}};
    v[1] = {c[1], tint, {u1, v0}};
    v[2] = {c[2], tint, {u1, v1}};
    v[3] = {c[3], tint, {u0, v1}};
    static constexpr int kIdx[6] = {0, 1, 2, 0, 2, 3};
    // SDL's software path turns a pair of triangles that looks like an
    // upright rectangle into a plain blit, losing mirroring and quarter
    // turns (and it misjudges some shapes); other quads go one triangle
    // per call, which it never pairs.
    const bool upright = c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[3].x && c[1].x == c[2].x &&
                         c[0].x < c[1].x && c[0].y < c[3].y;
    if (upright && software_) return Blit(tex, src, c, tint);
    if (upright) Submit(tex, std::span<const Vertex>(v, 4), std::span<const int>(kIdx, 6));
    else DrawGeometry(tex, std::span<const Vertex>(v, 4), std::span<const int>(kIdx, 6));
  }

  void DrawGeometry(const Texture* tex, std::span<const Vertex> verts, std::span<const int> idx) override {
    if (!software_) return Submit(tex, verts, idx);
    // Software: one triangle per call, so no pair is mistaken for a blit.
    const size_t n = idx.empty() ? verts.size() / 3 : idx.size() / 3;
    for (size_t t = 0; t < n; ++t) {
      Vertex tri[3];
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        const size_t i = idx.empty() ? t * 3 + k : static_cast<size_t>(idx[t * 3 + k]);
        if (i >= verts.size()) { ok = false; break; }  // bad index: skip the triangle
        tri[k] = verts[i];
      }
      if (ok) Submit(tex, std::span<const Vertex>(tri, 3), {});
    }
  }

 protected:
  void DrawUprightGeometry(const Texture* tex, std::span<const Vertex> v, std::span<const int> idx) override {
    if (!software_ || !tex || idx.size() % 6 != 0) return Submit(tex, v, idx);
    // Software: each cell as a direct blit, SDL's fastest path.
    for (size_t q = 0; q + 5 < idx.size(); q += 6) {
      const Vertex& a = v[idx[q]];      // top-left of the cell
      const Vertex& b = v[idx[q + 2]];  // bottom-right
      if (b.pos.x <= a.pos.x || b.pos.y <= a.pos.y) continue;
      const Vec2 c[4] = {a.pos, {b.pos.x, a.pos.y}, b.pos, {a.pos.x, b.pos.y}};
      const Rect src{a.uv.x * tex->width(), a.uv.y * tex->height(), (b.uv.x - a.uv.x) * tex->width(),
                     (b.uv.y - a.uv.y) * tex->height()};
      Blit(tex, src, c, a.color);
    }
  }
  // Upright quad as SDL_RenderFillRectF / SDL_RenderCopyF.
  void Blit(const Texture* tex, Rect src, const Vec2 c[4], Color tint) {
    const bool add = blend_ == BlendMode::Additive;
    const SDL_FRect dst{c[0].x, c[0].y, c[1].x - c[0].x, c[3].y - c[0].y};
    ++stats_.quads;
    if (!tex) {
      SDL_SetRenderDrawBlendMode(r_, add ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r_, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte(tint.a));
      SDL_RenderFillRectF(r_, &dst);
      return;
    }
    auto* t = static_cast<SDL_Texture*>(tex->handle());
    if (!t) return;
    SDL_SetTextureBlendMode(t, add ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(t, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
    SDL_SetTextureAlphaMod(t, ToByte(tint.a));
    SDL_Rect sr{0, 0, tex->width(), tex->height()};
    if (src.w > 0 && src.h > 0)
      sr = {static_cast<int>(std::lround(src.x)), static_cast<int>(std::lround(src.y)),
            std::max(1, static_cast<int>(std::lround(src.w))), std::max(1, static_cast<int>(std::lround(src.h)))};
    SDL_RenderCopyF(r_, t, &sr, &dst);
    // Vertex colours carry the tint elsewhere; leave the texture neutral.
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
  }
  void Submit(const Texture* tex, std::span<const Vertex> verts, std::span<const int> idx) {
    if (verts.empty()) return;
    const bool add = blend_ == BlendMode::Additive;
    // Additive solid shapes need a white texture: SDL's software path
    // ignores the draw blend mode for untextured geometry. Alpha ones stay
    // untextured, which clips exactly (a stretched texel may not).
    SDL_Texture* t = tex ? static_cast<SDL_Texture*>(tex->handle()) : (add ? White() : nullptr);
    if (tex && !t) return;  // a detached texture draws nothing
    if (t) SDL_SetTextureBlendMode(t, add ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    else SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    sv_.resize(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
      const Vertex& s = verts[i];
      sv_[i].position = {s.pos.x, s.pos.y};
      sv_[i].color = {ToByte(s.color.r), ToByte(s.color.g), ToByte(s.color.b), ToByte(s.color.a)};
      sv_[i].tex_coord = {s.uv.x, s.uv.y};
    }
    SDL_RenderGeometry(r_, t, sv_.data(), static_cast<int>(sv_.size()), idx.empty() ? nullptr : idx.data(),
                       static_cast<int>(idx.size()));
    ++stats_.quads;
  }


 public:
  void DestroyTextureHandle(void* h) override { SDL_DestroyTexture(static_cast<SDL_Texture*>(h)); }
  bool UpdateTextureHandle(void* h, int, int, const uint8_t* rgba, int pitch) override {
    return h && SDL_UpdateTexture(static_cast<SDL_Texture*>(h), nullptr, rgba, pitch) == 0;
  }

 protected:
  void* CreateTextureHandle(int w, int h, const uint8_t* rgba, int pitch) override {
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    // Linear filtering on the GPU; the software stretcher is far faster
    // with nearest sampling, and headless frames are for tests.
    SDL_SetTextureScaleMode(t, software_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (rgba) SDL_UpdateTexture(t, nullptr, rgba, pitch);
    return t;
  }
  void ApplyClip(const Rect* r) override {
    if (!r) {
      SDL_RenderSetClipRect(r_, nullptr);
      return;
    }
    // Pixel edges: a clip covers every pixel whose centre lies inside.
    const int x0 = static_cast<int>(std::lround(r->x)), y0 = static_cast<int>(std::lround(r->y));
    const int x1 = static_cast<int>(std::lround(r->x + r->w)), y1 = static_cast<int>(std::lround(r->y + r->h));
    // SDL treats an empty clip as "no clip": keep one off-screen pixel.
    SDL_Rect sr = x1 > x0 && y1 > y0 ? SDL_Rect{x0, y0, x1 - x0, y1 - y0} : SDL_Rect{-10, -10, 1, 1};
    SDL_RenderSetClipRect(r_, &sr);
  }

  SDL_Texture* White() {
    if (!white_) {
      // 16 x 16 so a clipped stretch keeps at least a texel to sample.
      static const std::vector<uint8_t> kPx(16 * 16 * 4, 255);
      white_ = static_cast<SDL_Texture*>(CreateTextureHandle(16, 16, kPx.data(), 64));
    }
    return white_;
  }

  SDL_Renderer* r_;
  SDL_Texture* white_ = nullptr;
  bool software_ = false;
  std::vector<SDL_Vertex> sv_;
};

// Offscreen back end on SoftRaster: its own premultiplied frame buffer,
// textures kept as premultiplied pixels (the handle is a SoftImage*).
class SoftwareRenderer final : public Renderer {
 public:
  SoftwareRenderer(int w, int h, SDL_Surface* view) : Renderer(RendererKind::Software), raster_(w, h), view_(view) {
    clips_.reserve(16);
    // Both frames' lists sized once for a busy screen, so frames do not allocate.
    for (auto* l : {&cur_, &prev_}) l->reserve(1024);
    for (auto* l : {&cur_verts_, &prev_verts_}) l->reserve(8192);
    for (auto* l : {&cur_idx_, &prev_idx_}) l->reserve(12288);
    dirty_.reserve(16);
    present_.reserve(16);
    doomed_.reserve(16);
    bands_.reserve(13 * kMaxBands);
    MakeLanes();
  }
  ~SoftwareRenderer() override {
    recording_ = false;
    DetachAllTextures();
    for (SoftImage* img : doomed_) delete img;
    SDL_FreeSurface(view_);
  }
  static std::unique_ptr<Renderer> Make(int w, int h) {
    auto r = std::unique_ptr<SoftwareRenderer>(new SoftwareRenderer(w, h, nullptr));
    // A view over the frame buffer (no copy); the buffer never moves.
    r->view_ = SDL_CreateRGBSurfaceWithFormatFrom(r->raster_.pixels(), w, h, 32, r->raster_.pitchBytes(),
                                                  SDL_PIXELFORMAT_RGBA32);
    if (!r->view_) {
      Warn("cannot create the offscreen surface", SDL_GetError());
      return nullptr;
    }
    return r;
  }
  // A window without a GPU: the raster draws the 9:16 area and each frame is
  // copied into the window's surface (far faster than SDL's own software
  // renderer for this kind of scene).
  static std::unique_ptr<Renderer> MakeForWindow(SDL_Window* w) {
    // The window surface itself (XShm on X11): without this SDL makes a
    // hidden OpenGL window and context just to choose how to back it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    const Letterbox lb = ComputeLetterbox(ww, wh);
    auto r = Make(std::max(1, static_cast<int>(lb.viewport.w)), std::max(1, static_cast<int>(lb.viewport.h)));
    if (!r) return nullptr;
    auto* sw = static_cast<SoftwareRenderer*>(r.get());
    sw->kind_ = RendererKind::Window;  // it draws a window, whatever does the pixels
    sw->window_ = w;
    sw->lb_ = lb;
    return r;
  }

  // A frame is recorded, compared with the one before, and only the pixels
  // under what changed are drawn again (cleared, then every draw touching
  // them replayed in order): a still screen costs almost nothing, a moving
  // button costs its own area.
  void BeginFrame(Color clear) override {
    if (recording_) Flush();
    if (window_) FollowWindow();
    clips_.clear();
    clipped_ = false;
    raster_.SetClip(nullptr);
    if (!(clear == clear_)) redraw_all_ = true;
    clear_ = clear;
    cur_.clear();
    cur_verts_.clear();
    cur_idx_.clear();
    recording_ = true;
  }
  void EndFrame() override {
    Flush();
    if (!window_ || !view_) return;
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return;
    const SDL_Rect area{static_cast<int>(lb_.viewport.x), static_cast<int>(lb_.viewport.y), raster_.width(),
                        raster_.height()};
    SDL_SetSurfaceBlendMode(view_, SDL_BLENDMODE_NONE);
    if (ws != shown_surface_ || present_all_) {
      SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));  // the bars
      SDL_Rect dst = area;
      SDL_BlitSurface(view_, nullptr, ws, &dst);
      SDL_UpdateWindowSurface(window_);
      shown_surface_ = ws;
      present_all_ = false;
      return;
    }
    // Only what was drawn again goes to the window.
    present_.clear();
    for (const PixelRect& d : dirty_) {
      SDL_Rect src{d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0};
      SDL_Rect dst{area.x + d.x0, area.y + d.y0, src.w, src.h};
      SDL_BlitSurface(view_, &src, ws, &dst);
      present_.push_back({area.x + d.x0, area.y + d.y0, src.w, src.h});
    }
    if (!present_.empty()) SDL_UpdateWindowSurfaceRects(window_, present_.data(), static_cast<int>(present_.size()));
  }
  void InvalidateOutput() override {
    redraw_all_ = true;
    present_all_ = true;
  }
  // Fresh on every call, as for the GPU window: a resize maps the mouse at once.
  Letterbox letterbox() const override {
    if (!window_) return Renderer::letterbox();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return ComputeLetterbox(ww, wh);
  }
  Vec2 OutputSize() const override {
    return {static_cast<float>(raster_.width()), static_cast<float>(raster_.height())};
  }

  void DrawQuad(const Texture* tex, Rect src, const Vec2 c[4], Color tint) override {
    ++stats_.quads;
    const SoftImage* img = Image(tex);
    if (tex && !img) return;
    if (tex && !(src.w > 0 && src.h > 0))
      src = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
    if (recording_) {
      Cmd& cmd = Record(Cmd::kQuad, img);
      cmd.src = src;
      std::copy(c, c + 4, cmd.corners);
      cmd.tint = tint;
      Bound(cmd, std::span<const Vec2>(c, 4));
      return;
    }
    redraw_all_ = true;  // drawn outside a frame: the next frame starts afresh
    raster_.SetBlend(blend_);
    RasterQuad(raster_, img, src, c, tint);
  }
  static void RasterQuad(SoftRaster& raster, const SoftImage* img, Rect src, const Vec2 c[4], Color tint) {
    // Upright, possibly mirrored: the rectangle paths.
    if (c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[3].x && c[1].x == c[2].x) {
      const float x0 = std::min(c[0].x, c[1].x), y0 = std::min(c[0].y, c[3].y);
      const Rect d{x0, y0, std::max(c[0].x, c[1].x) - x0, std::max(c[0].y, c[3].y) - y0};
      if (!img) return raster.FillRect(d, tint);
      return raster.Blit(*img, src, d, tint, c[0].x > c[1].x, c[0].y > c[3].y);
    }
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (img) {
      const float iw = 1.0f / img->w, ih = 1.0f / img->h;
      u0 = src.x * iw; v0 = src.y * ih; u1 = (src.x + src.w) * iw; v1 = (src.y + src.h) * ih;
    }
    const Vertex v[4] = {
        {c[0], tint, {u0, v0}}, {c[1], tint, {u1, v0}}, {c[2], tint, {u1, v1}}, {c[3], tint, {u0, v1}}};
    raster.Triangle(img, v[0], v[1], v[2]);
    raster.Triangle(img, v[0], v[2], v[3]);
  }

  void DrawGeometry(const Texture* tex, std::span<const Vertex> verts, std::span<const int> idx) override {
    ++stats_.quads;
    const SoftImage* img = Image(tex);
    if (tex && !img) return;
    if (recording_) return RecordGeometry(Cmd::kGeometry, img, verts, idx);
    redraw_all_ = true;
    raster_.SetBlend(blend_);
    raster_.Triangles(img, verts, idx);
  }

  bool Screenshot(const std::string& path) override {
    Flush();
    SDL_Surface* s = view_;
    // PNG holds straight alpha: convert only when some pixel is see-through.
    if (!raster_.Opaque()) {
      raster_.Unpremultiplied(shot_);
      s = SDL_CreateRGBSurfaceWithFormatFrom(shot_.data(), raster_.width(), raster_.height(), 32,
                                             raster_.pitchBytes(), SDL_PIXELFORMAT_RGBA32);
      if (!s) {
        Warn("screenshot failed", path + " (" + SDL_GetError() + ")");
        return false;
      }
    }
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok) Warn("screenshot failed", path + " (" + IMG_GetError() + ")");
    if (s != view_) SDL_FreeSurface(s);
    return ok;
  }
  // The frame buffer itself: RGBA32 with premultiplied alpha (ReadPixel and
  // Screenshot give straight alpha).
  SDL_Surface* surface() const override {
    const_cast<SoftwareRenderer*>(this)->Flush();
    return view_;
  }
  bool ReadPixel(int x, int y, uint8_t rgba_out[4]) const override {
    const_cast<SoftwareRenderer*>(this)->Flush();
    return raster_.ReadPixel(x, y, rgba_out);
  }

  void DestroyTextureHandle(void* h) override {
    // A frame being recorded may still draw it.
    if (recording_)
      doomed_.push_back(static_cast<SoftImage*>(h));
    else
      delete static_cast<SoftImage*>(h);
  }
  bool UpdateTextureHandle(void* h, int w, int hh, const uint8_t* rgba, int pitch) override {
    auto* img = static_cast<SoftImage*>(h);
    if (!img || img->w != w || img->h != hh || !rgba) return false;
    // Draws recorded earlier in this frame keep the pixels they were given.
    if (recording_ && std::any_of(cur_.begin(), cur_.end(), [img](const Cmd& c) { return c.img == img; })) {
      auto* before = new SoftImage(*img);
      for (Cmd& c : cur_)
        if (c.img == img) c.img = before;
      doomed_.push_back(before);
    }
    return Assign(*img, rgba, pitch);
  }

 protected:
  void* CreateTextureHandle(int w, int h, const uint8_t* rgba, int pitch) override {
    SoftImage* img = nullptr;
    try {
      img = new SoftImage(w, h);
    } catch (const std::bad_alloc&) {
      SDL_SetError("out of memory for a %dx%d texture", w, h);  // CreateTexture reports it
      return nullptr;
    }
    if (rgba) Assign(*img, rgba, pitch);
    return img;
  }
  void ApplyClip(const Rect* r) override {
    clipped_ = r != nullptr;
    if (r) clip_ = *r;
    if (!recording_) raster_.SetClip(r);
  }
  // 9-slices: every cell is an upright blit.
  void DrawUprightGeometry(const Texture* tex, std::span<const Vertex> v, std::span<const int> idx) override {
    const SoftImage* img = Image(tex);
    if (!img || idx.size() % 6 != 0) return DrawGeometry(tex, v, idx);
    ++stats_.quads;
    if (recording_) return RecordGeometry(Cmd::kUpright, img, v, idx);
    redraw_all_ = true;
    raster_.SetBlend(blend_);
    RasterUpright(raster_, img, v, idx);
  }
  static void RasterUpright(SoftRaster& raster, const SoftImage* img, std::span<const Vertex> v,
                            std::span<const int> idx) {
    for (size_t q = 0; q + 5 < idx.size(); q += 6) {
      const size_t ia = static_cast<size_t>(idx[q]), ib = static_cast<size_t>(idx[q + 2]);
      if (ia >= v.size() || ib >= v.size()) continue;
      const Vertex& a = v[ia];  // top-left of the cell
      const Vertex& b = v[ib];  // bottom-right
      if (!(b.pos.x > a.pos.x && b.pos.y > a.pos.y)) continue;
      const Rect src{a.uv.x * img->w, a.uv.y * img->h, (b.uv.x - a.uv.x) * img->w, (b.uv.y - a.uv.y) * img->h};
      if (!(src.w > 0 && src.h > 0)) continue;
      raster.Blit(*img, src, {a.pos.x, a.pos.y, b.pos.x - a.pos.x, b.pos.y - a.pos.y}, a.color);
    }
  }

 private:
  // The pixels of a texture of this back end; nullptr for no texture, a
  // detached one, or one made by another renderer (its handle is not ours).
  const SoftImage* Image(const Texture* tex) const {
    if (!tex || tex->owner() != this) return nullptr;
    return static_cast<const SoftImage*>(tex->handle());
  }

  // Window mode: a resize makes a new frame buffer of the new 9:16 area.
  void FollowWindow() {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    lb_ = ComputeLetterbox(ww, wh);
    const int w = std::max(1, static_cast<int>(lb_.viewport.w)), h = std::max(1, static_cast<int>(lb_.viewport.h));
    if (w == raster_.width() && h == raster_.height()) return;
    raster_ = SoftRaster(w, h);
    MakeLanes();
    redraw_all_ = true;
    present_all_ = true;
    prev_.clear();
    SDL_FreeSurface(view_);
    view_ = SDL_CreateRGBSurfaceWithFormatFrom(raster_.pixels(), w, h, 32, raster_.pitchBytes(), SDL_PIXELFORMAT_RGBA32);
  }

  struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool Touches(const PixelRect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    bool Overlaps(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    void Add(const PixelRect& o) {
      x0 = std::min(x0, o.x0);
      y0 = std::min(y0, o.y0);
      x1 = std::max(x1, o.x1);
      y1 = std::max(y1, o.y1);
    }
    int64_t area() const { return empty() ? 0 : static_cast<int64_t>(x1 - x0) * (y1 - y0); }
  };
  // One recorded draw, with the state it was made in.
  struct Cmd {
    enum Kind : uint8_t { kQuad, kGeometry, kUpright };
    Kind kind = kQuad;
    BlendMode blend = BlendMode::Alpha;
    bool clipped = false;
    Rect clip;
    const SoftImage* img = nullptr;
    uint64_t version = 0;
    Rect src;
    Vec2 corners[4];
    Color tint;
    uint32_t v0 = 0, vn = 0, i0 = 0, in = 0;  // geometry: ranges of the frame's vertex and index lists
    PixelRect bounds;  // every pixel it may touch (a little more)
  };

  Cmd& Record(Cmd::Kind kind, const SoftImage* img) {
    Cmd& c = cur_.emplace_back();
    c.kind = kind;
    c.blend = blend_;
    c.clipped = clipped_;
    if (clipped_) c.clip = clip_;
    c.img = img;
    c.version = img ? img->version : 0;
    return c;
  }
  void RecordGeometry(Cmd::Kind kind, const SoftImage* img, std::span<const Vertex> v, std::span<const int> idx) {
    Cmd& c = Record(kind, img);
    c.v0 = static_cast<uint32_t>(cur_verts_.size());
    c.vn = static_cast<uint32_t>(v.size());
    c.i0 = static_cast<uint32_t>(cur_idx_.size());
    c.in = static_cast<uint32_t>(idx.size());
    cur_verts_.insert(cur_verts_.end(), v.begin(), v.end());
    cur_idx_.insert(cur_idx_.end(), idx.begin(), idx.end());
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool finite = true;
    for (const Vertex& p : v) {
      finite = finite && std::isfinite(p.pos.x) && std::isfinite(p.pos.y);
      x0 = std::min(x0, p.pos.x);
      y0 = std::min(y0, p.pos.y);
      x1 = std::max(x1, p.pos.x);
      y1 = std::max(y1, p.pos.y);
    }
    SetBounds(c, finite, x0, y0, x1, y1);
  }
  void Bound(Cmd& c, std::span<const Vec2> pts) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool finite = true;
    for (const Vec2& p : pts) {
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    SetBounds(c, finite, x0, y0, x1, y1);
  }
  // A pixel margin on every side: coverage is by pixel centres, so this is
  // always enough.
  void SetBounds(Cmd& c, bool finite, float x0, float y0, float x1, float y1) {
    const int w = raster_.width(), h = raster_.height();
    PixelRect b{0, 0, w, h};
    if (finite && x0 <= x1) {
      auto lo = [](float v, int hi) { return static_cast<int>(std::clamp(std::floor(v) - 1.0f, 0.0f, static_cast<float>(hi))); };
      auto up = [](float v, int hi) { return static_cast<int>(std::clamp(std::ceil(v) + 1.0f, 0.0f, static_cast<float>(hi))); };
      b = {lo(x0, w), lo(y0, h), up(x1, w), up(y1, h)};
    }
    if (c.clipped) {
      const Rect& r = c.clip;
      b.x0 = std::max(b.x0, static_cast<int>(std::floor(r.x)) - 1);
      b.y0 = std::max(b.y0, static_cast<int>(std::floor(r.y)) - 1);
      b.x1 = std::min(b.x1, static_cast<int>(std::ceil(r.x + r.w)) + 1);
      b.y1 = std::min(b.y1, static_cast<int>(std::ceil(r.y + r.h)) + 1);
    }
    c.bounds = b;
  }

  bool Same(const Cmd& a, const Cmd& b) const {
    if (a.kind != b.kind || a.blend != b.blend || a.clipped != b.clipped || a.img != b.img || a.version != b.version)
      return false;
    if (a.clipped && !(a.clip == b.clip)) return false;
    if (a.kind == Cmd::kQuad)
      return a.src == b.src && a.tint == b.tint && std::equal(a.corners, a.corners + 4, b.corners);
    return a.vn == b.vn && a.in == b.in &&
           std::memcmp(cur_verts_.data() + a.v0, prev_verts_.data() + b.v0, a.vn * sizeof(Vertex)) == 0 &&
           std::equal(cur_idx_.begin() + a.i0, cur_idx_.begin() + a.i0 + a.in, prev_idx_.begin() + b.i0);
  }

  void AddDirty(PixelRect r) {
    if (r.empty()) return;
    // Merge whatever it touches, again until nothing more does.
    for (size_t i = 0; i < dirty_.size();) {
      if (dirty_[i].Touches(r)) {
        r.Add(dirty_[i]);
        dirty_[i] = dirty_.back();
        dirty_.pop_back();
        i = 0;
      } else {
        ++i;
      }
    }
    dirty_.push_back(r);
    if (dirty_.size() > 12) {  // many scattered bits: one box is cheaper than many passes
      for (size_t i = 1; i < dirty_.size(); ++i) dirty_[0].Add(dirty_[i]);
      dirty_.resize(1);
    }
  }

  void Replay(SoftRaster& raster, const Cmd& c, const PixelRect& area) const {
    raster.SetClip(c.clipped ? &c.clip : nullptr);
    raster.IntersectClip(area.x0, area.y0, area.x1, area.y1);
    raster.SetBlend(c.blend);
    switch (c.kind) {
      case Cmd::kQuad:
        RasterQuad(raster, c.img, c.src, c.corners, c.tint);
        break;
      case Cmd::kGeometry:
        raster.Triangles(c.img, std::span<const Vertex>(cur_verts_.data() + c.v0, c.vn),
                         std::span<const int>(cur_idx_.data() + c.i0, c.in));
        break;
      case Cmd::kUpright:
        RasterUpright(raster, c.img, std::span<const Vertex>(cur_verts_.data() + c.v0, c.vn),
                      std::span<const int>(cur_idx_.data() + c.i0, c.in));
        break;
    }
  }
  // Whether the draw sets every pixel of d to its own opaque colour (an
  // upright opaque picture or fill over all of it, the clip too): nothing
  // drawn before it there can show.
  static bool Covers(const Cmd& c, const PixelRect& d) {
    if (c.kind != Cmd::kQuad || c.blend != BlendMode::Alpha || !(c.tint.a >= 1.0f)) return false;
    if (c.img && !c.img->opaque) return false;
    const Vec2* q = c.corners;
    if (!(q[0].y == q[1].y && q[2].y == q[3].y && q[0].x == q[3].x && q[1].x == q[2].x)) return false;
    // Every pixel centre of d inside the shape: its float edges hold d.
    auto holds = [&d](float x0, float y0, float x1, float y1) {
      return x0 <= d.x0 && y0 <= d.y0 && x1 >= d.x1 && y1 >= d.y1;
    };
    if (c.clipped && !holds(c.clip.x, c.clip.y, c.clip.x + c.clip.w, c.clip.y + c.clip.h)) return false;
    return holds(std::min(q[0].x, q[1].x), std::min(q[0].y, q[3].y), std::max(q[0].x, q[1].x),
                 std::max(q[0].y, q[3].y));
  }
  // Clears an area and replays every draw touching it, in order, from the
  // last one that hides the area entirely.
  void Redraw(SoftRaster& raster, const PixelRect& d) const {
    size_t first = cur_.size();
    while (first > 0 && !Covers(cur_[first - 1], d)) --first;
    if (first == 0) raster.ClearPixels(d.x0, d.y0, d.x1, d.y1, clear_);
    else --first;
    for (size_t i = first; i < cur_.size(); ++i)
      if (cur_[i].bounds.Overlaps(d)) Replay(raster, cur_[i], d);
  }

  // Large areas are cut into bands of rows drawn on the raster workers at
  // once: each band replays the draws over its own rows only, and every
  // path works a row out from the row's own position, so the pixels are
  // the same as one thread's.
  static constexpr int64_t kSharedArea = 48 * 1024;  // below it a hand-over costs more than it saves
  static constexpr int kBandRows = 24;               // at least, so a band's set-up stays small
  void MakeLanes() {
    lanes_.clear();
    for (int i = 1; i < workers_.lanes(); ++i) lanes_.push_back(SoftRaster::SharingPixels(raster_));
  }
  SoftRaster& Lane(int lane) { return lane == 0 ? raster_ : lanes_[static_cast<size_t>(lane - 1)]; }
  // A picture's pixels converted on the raster workers when it is large
  // (a photo arriving in play), in bands of rows.
  struct Conversion {
    SoftImage* img;
    const uint8_t* rgba;
    int pitch, bands;
    std::atomic<bool> opaque{true};
  };
  static void ConvertBand(void* job, int, int band) {
    auto* c = static_cast<Conversion*>(job);
    const int h = c->img->h;
    if (!c->img->AssignRows(c->rgba, c->pitch, h * band / c->bands, h * (band + 1) / c->bands))
      c->opaque.store(false, std::memory_order_relaxed);
  }
  bool Assign(SoftImage& img, const uint8_t* rgba, int pitch) {
    if (!rgba) return false;
    const int64_t area = static_cast<int64_t>(img.w) * img.h;
    if (workers_.lanes() == 1 || area < kSharedArea) return img.Assign(rgba, pitch);
    Conversion c{&img, rgba, pitch, std::clamp(img.h / kBandRows, 1, 3 * workers_.lanes())};
    workers_.Run(c.bands, &SoftwareRenderer::ConvertBand, &c);
    img.version = NextSoftImageVersion();
    img.opaque = c.opaque.load(std::memory_order_relaxed) && area > 0;
    return true;
  }
  static void DrawBand(void* self, int lane, int band) {
    auto* r = static_cast<SoftwareRenderer*>(self);
    r->Redraw(r->Lane(lane), r->bands_[static_cast<size_t>(band)]);
  }
  void RedrawDirty() {
    int64_t total = 0;
    for (const PixelRect& d : dirty_) total += d.area();
    if (workers_.lanes() == 1 || total < kSharedArea) {
      for (const PixelRect& d : dirty_) Redraw(raster_, d);
      return;
    }
    // As many lanes as have paid off lately, one included.
    const int use = workers_.ChooseLanes();
    const auto t0 = std::chrono::steady_clock::now();
    if (use == 1) {
      for (const PixelRect& d : dirty_) Redraw(raster_, d);
    } else {
      DrawInBands(total, use);
    }
    workers_.Measured(use, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), total);
  }
  void DrawInBands(int64_t total, int use) {
    // About three bands a lane, so a lane that finishes early takes another.
    bands_.clear();
    const int64_t want = 3 * static_cast<int64_t>(use);
    for (const PixelRect& d : dirty_) {
      const int rows = d.y1 - d.y0;
      const int64_t share = std::max<int64_t>(1, d.area() * want / total);
      const int n = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(share, rows / kBandRows), 1, kMaxBands));
      for (int i = 0; i < n && bands_.size() < bands_.capacity(); ++i)
        bands_.push_back({d.x0, d.y0 + rows * i / n, d.x1, d.y0 + rows * (i + 1) / n});
    }
    workers_.Run(static_cast<int>(bands_.size()), &SoftwareRenderer::DrawBand, this, use);
  }

  // Draws what changed since the last frame and keeps this one to compare.
  void Flush() {
    if (!recording_) return;
    recording_ = false;
    dirty_.clear();
    const PixelRect all{0, 0, raster_.width(), raster_.height()};
    if (redraw_all_) {
      dirty_.push_back(all);
    } else {
      const size_t n = std::max(cur_.size(), prev_.size());
      for (size_t i = 0; i < n; ++i) {
        const bool in_cur = i < cur_.size(), in_prev = i < prev_.size();
        if (in_cur && in_prev && Same(cur_[i], prev_[i])) continue;
        if (in_cur) AddDirty(cur_[i].bounds);
        if (in_prev) AddDirty(prev_[i].bounds);
      }
      int64_t total = 0;
      for (const PixelRect& d : dirty_) total += d.area();
      if (total * 10 > all.area() * 6) {
        dirty_.clear();
        dirty_.push_back(all);
      }
    }
    RedrawDirty();
    raster_.SetClip(clipped_ ? &clip_ : nullptr);
    raster_.SetBlend(blend_);
    redraw_all_ = false;
    std::swap(cur_, prev_);
    std::swap(cur_verts_, prev_verts_);
    std::swap(cur_idx_, prev_idx_);
    cur_.clear();
    cur_verts_.clear();
    cur_idx_.clear();
    for (SoftImage* img : doomed_) delete img;
    doomed_.clear();
  }

  SoftRaster raster_;
  RasterWorkers workers_;
  std::vector<SoftRaster> lanes_;  // lanes 1.. of workers_, drawing into raster_
  static constexpr int kMaxBands = 64;
  std::vector<PixelRect> bands_;
  SDL_Surface* view_;
  SDL_Window* window_ = nullptr;
  Letterbox lb_;
  std::vector<uint32_t> shot_;
  // Frame recording.
  bool recording_ = false;
  bool redraw_all_ = true;
  bool present_all_ = true;
  SDL_Surface* shown_surface_ = nullptr;
  Color clear_ = kBlack;
  bool clipped_ = false;
  Rect clip_;
  std::vector<Cmd> cur_, prev_;
  std::vector<Vertex> cur_verts_, prev_verts_;
  std::vector<int> cur_idx_, prev_idx_;
  std::vector<PixelRect> dirty_;
  std::vector<SDL_Rect> present_;
  std::vector<SoftImage*> doomed_;
};

class WindowRenderer final : public SdlRenderer {
 public:
  WindowRenderer(SDL_Window* w, SDL_Renderer* r) : SdlRenderer(RendererKind::Window, r), w_(w) { Relayout(); }

  void BeginFrame(Color clear) override {
    Relayout();
    // Bars black, the drawing area in the clear colour.
    SDL_RenderSetViewport(r_, nullptr);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
    const SDL_Rect vp = ViewportRect();
    SDL_RenderSetViewport(r_, &vp);
    clips_.clear();
    SDL_SetRenderDrawColor(r_, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), 255);
    SDL_RenderFillRect(r_, nullptr);
  }
  Vec2 OutputSize() const override { return {lb_.viewport.w, lb_.viewport.h}; }
  // Fresh on every call: a resize shows before the next frame begins.
  Letterbox letterbox() const override { return Compute(); }
  bool Screenshot(const std::string& path) override {
    const SDL_Rect vp = ViewportRect();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, vp.w, vp.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    // Reads the frame being drawn; the viewport makes (0,0) its corner.
    const bool ok = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels, s->pitch) == 0 &&
                    IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok) Warn("screenshot failed", path + " (" + SDL_GetError() + ")");
    SDL_FreeSurface(s);
    return ok;
  }

 private:
  SDL_Rect ViewportRect() const {
    return {static_cast<int>(lb_.viewport.x), static_cast<int>(lb_.viewport.y), static_cast<int>(lb_.viewport.w),
            static_cast<int>(lb_.viewport.h)};
  }
  Letterbox Compute() const {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(r_, &ow, &oh);
    SDL_GetWindowSize(w_, &ww, &wh);
    return ComputeLetterbox(ow, oh, ww > 0 ? static_cast<float>(ow) / ww : 1.0f);
  }
  void Relayout() { lb_ = Compute(); }
  SDL_Window* w_;
  Letterbox lb_;
};

// ---------------------------------------------------------------- null back end

class NullRenderer final : public Renderer {
 public:
  NullRenderer(int w, int h) : Renderer(RendererKind::Null), w_(w), h_(h) { clips_.reserve(16); }
  ~NullRenderer() override { DetachAllTextures(); }
  void BeginFrame(Color) override { clips_.clear(); }
  void EndFrame() override {}
  Vec2 OutputSize() const override { return {static_cast<float>(w_), static_cast<float>(h_)}; }
  void DrawQuad(const Texture*, Rect, const Vec2[4], Color) override { ++stats_.quads; }
  void DrawGeometry(const Texture*, std::span<const Vertex>, std::span<const int>) override { ++stats_.quads; }
  bool Screenshot(const std::string& path) override {
    Warn("screenshot needs the software or window renderer", path);
    return false;
  }
  void DestroyTextureHandle(void*) override {}
  bool UpdateTextureHandle(void*, int, int, const uint8_t*, int) override { return true; }

 protected:
  void* CreateTextureHandle(int, int, const uint8_t*, int) override { return nullptr; }
  void ApplyClip(const Rect*) override {}

 private:
  int w_, h_;
};

}  // namespace

namespace {
// An "accelerated" OpenGL renderer can still be a CPU rasterizer (Mesa's
// llvmpipe under Xvfb or a VM); ours is much faster for these scenes.
bool IsSoftwareGl(const SDL_RendererInfo& info) {
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
  if (!name) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
         renderer.find("Software") != std::string::npos;
}
}  // namespace

std::unique_ptr<Renderer> MakeWindowRenderer(SDL_Window* window) {
  if (!window) return nullptr;
  // Decided first, so no GPU renderer is made only to be thrown away.
  if (ProbeWindowGpu(window) == GpuAnswer::No) {
    std::fprintf(stderr, "[info] render: no GPU for this display, drawing in software\n");
    return SoftwareRenderer::MakeForWindow(window);
  }
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  SDL_RendererInfo info{};
  if (r && SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) &&
      !IsSoftwareGl(info)) {
    std::fprintf(stderr, "[info] render: window drawn by the GPU (%s)\n", info.name);
    return std::make_unique<WindowRenderer>(window, r);
  }
  // No GPU: our own rasterizer, presented through the window surface.
  if (r) SDL_DestroyRenderer(r);
  // Drawing in software is a full-speed path of its own, not a fault.
  std::fprintf(stderr, "[info] render: no GPU renderer, drawing in software\n");
  return SoftwareRenderer::MakeForWindow(window);
}

std::unique_ptr<Renderer> MakeSoftwareRenderer(int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Warn("bad offscreen size", std::to_string(w) + "x" + std::to_string(h));
    return nullptr;
  }
  return SoftwareRenderer::Make(w, h);
}

std::unique_ptr<Renderer> MakeNullRenderer(int w, int h) { return std::make_unique<NullRenderer>(w, h); }

}  // namespace ve
