// Software back end on SoftRaster: offscreen (tests, screenshots) or a
// window without a GPU, drawing only what changed between frames.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/render/raster_workers.h"
#include "engine/render/render_common.h"
#include "engine/render/renderer.h"
#include "engine/render/soft_raster.h"

namespace ve {
using render_detail::Warn;

namespace {

// Software back ends alive in the process: while there is one, decode
// workers prepare pictures in its form.
std::atomic<int> g_premultiplied_takers{0};

void FreeSoftImage(void* p) { delete static_cast<SoftImage*>(p); }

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
    g_premultiplied_takers.fetch_add(1, std::memory_order_relaxed);
  }
  ~SoftwareRenderer() override {
    g_premultiplied_takers.fetch_sub(1, std::memory_order_relaxed);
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
  void DiscardFrame() override {
    if (!recording_) return;
    recording_ = false;
    cur_.clear();
    cur_verts_.clear();
    cur_idx_.clear();
    raster_.SetClip(nullptr);
    for (SoftImage* img : doomed_) delete img;
    doomed_.clear();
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
    if (tex && !img) return tex->NoteDrawnWithoutPixels();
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
    if (tex && !img) return tex->NoteDrawnWithoutPixels();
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
    const bool ok = render_detail::WritePng(path, s->w, s->h, s->pixels, s->pitch);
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

  PixelForm pixelForm() const override { return PixelForm::Premultiplied; }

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
  bool ReleaseHandle(void* h) override {
    if (!recording_ || std::none_of(cur_.begin(), cur_.end(), [h](const Cmd& c) { return c.img == h; })) return true;
    doomed_.push_back(static_cast<SoftImage*>(h));  // this frame still draws it
    return false;
  }
  void* CreateTextureHandle(int w, int h, const uint8_t* rgba, int pitch) override {
    SoftImage* img = nullptr;
    try {
      img = new SoftImage(w, h, rgba, pitch);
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

}  // namespace

TexturePixels Renderer::PreparePixels(int w, int h, const uint8_t* rgba, int pitch) {
  TexturePixels px;
  if (g_premultiplied_takers.load(std::memory_order_relaxed) == 0 || !rgba || w <= 0 || h <= 0 || w > 16384 ||
      h > 16384)
    return px;
  SoftImage* img = nullptr;
  try {
    img = new SoftImage(w, h, rgba, pitch);
  } catch (const std::bad_alloc&) {
    return px;  // the game thread converts it then, as without workers
  }
  img->Assign(rgba, pitch);
  px.data_ = img;
  px.free_ = &FreeSoftImage;
  px.w_ = w;
  px.h_ = h;
  px.form_ = PixelForm::Premultiplied;
  return px;
}

std::unique_ptr<Renderer> render_detail::MakeSoftwareWindowRenderer(SDL_Window* window) {
  return SoftwareRenderer::MakeForWindow(window);
}

std::unique_ptr<Renderer> MakeSoftwareRenderer(int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Warn("bad offscreen size", std::to_string(w) + "x" + std::to_string(h));
    return nullptr;
  }
  return SoftwareRenderer::Make(w, h);
}

}  // namespace ve
