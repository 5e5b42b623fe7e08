// Window back end through an SDL_Renderer (GPU, or SDL's software renderer);
// a window with no GPU goes to the software back end instead.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/render/gpu_probe.h"
#include "engine/render/render_common.h"
#include "engine/render/renderer.h"

namespace ve {
using render_detail::ToByte;
using render_detail::Warn;

namespace {

// The window back end's drawing through an SDL_Renderer (GPU, or SDL's
// software renderer when there is no GPU). The offscreen back end is in
// software_renderer.cpp, on SoftRaster.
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
    if (!t) return tex->NoteDrawnWithoutPixels();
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
    if (tex && !t) return tex->NoteDrawnWithoutPixels();  // pending or detached: nothing to draw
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
  bool SetVsync(bool on) override { return SDL_RenderSetVSync(r_, on ? 1 : 0) == 0 && on; }
  // Fresh on every call: a resize shows before the next frame begins.
  Letterbox letterbox() const override { return Compute(); }
  bool Screenshot(const std::string& path) override {
    const SDL_Rect vp = ViewportRect();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, vp.w, vp.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    // Reads the frame being drawn; the viewport makes (0,0) its corner.
    const bool read = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels, s->pitch) == 0;
    if (!read) Warn("screenshot failed", path + " (" + SDL_GetError() + ")");
    const bool ok = read && render_detail::WritePng(path, s->w, s->h, s->pixels, s->pitch);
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
    return render_detail::MakeSoftwareWindowRenderer(window);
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
  return render_detail::MakeSoftwareWindowRenderer(window);
}

}  // namespace ve
