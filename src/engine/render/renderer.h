// The renderer interface and its three back ends.
//
//   Renderer        drawing in output pixels: origin top-left, y down; a
//                   Rect here is {x, y} = top-left corner, w, h
//   MakeWindowRenderer    SDL2 renderer of a window (GPU, software fallback)
//   MakeSoftwareRenderer  offscreen CPU rasterizer (SoftRaster), PNG screenshots,
//                         no display
//   MakeNullRenderer      draws nothing, still knows texture sizes
//
// Quads go through SDL_RenderGeometry, so rotation, flips and a card's turn
// about its vertical axis are only corner positions. Rounded rectangles use
// one cached rounded-corner texture per radius drawn as a 9-slice, so the
// corners stay crisp at every size.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Surface;

namespace ve {

enum class BlendMode : uint8_t { Alpha, Additive };

enum class RendererKind : uint8_t { Window, Software, Null };

// Letterbox: the largest 9:16 rectangle centred in the window's pixels.
// Drawing happens inside it at the window's own resolution (crisp text);
// the bars stay black.
struct Letterbox {
  Rect viewport;            // in renderer output pixels
  float pixel_ratio = 1.0f; // output pixels per window coordinate (high DPI)
  // Window coordinate (mouse, touch) -> drawing-area pixel.
  Vec2 ToViewport(Vec2 window_pt) const {
    return {window_pt.x * pixel_ratio - viewport.x, window_pt.y * pixel_ratio - viewport.y};
  }
};
Letterbox ComputeLetterbox(int output_w, int output_h, float pixel_ratio = 1.0f, int aspect_w = 9, int aspect_h = 16);

class Renderer {
 public:
  virtual ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  RendererKind kind() const { return kind_; }

  // ---- frame ----
  virtual void BeginFrame(Color clear) = 0;
  virtual void EndFrame() = 0;  // present (window), nothing offscreen
  // Ends a frame without showing it: the last frame shown stays.
  virtual void DiscardFrame() {}
  // Size of the drawing area in pixels (the 9:16 viewport in a window).
  virtual Vec2 OutputSize() const = 0;

  // ---- drawing ----
  // corners: top-left, top-right, bottom-right, bottom-left of the
  // destination; src_px in texture pixels (w or h of 0: whole texture).
  // texture nullptr: solid tint.
  virtual void DrawQuad(const Texture* tex, Rect src_px, const Vec2 corners[4], Color tint) = 0;
  void DrawQuad(const Texture* tex, const Vec2 corners[4], Color tint) { DrawQuad(tex, Rect{}, corners, tint); }
  // Axis-aligned: the texture (or part) stretched over dst.
  void DrawTexture(const Texture* tex, Rect src_px, Rect dst, Color tint = kWhite);
  void FillRect(Rect dst, Color c);
  // Rounded rectangle; radius is clamped to half the shorter side.
  void FillRoundedRect(Rect dst, float radius_px, Color c);
  // 9-slice: border_px = left, top, right, bottom insets in texture pixels;
  // in dst they are drawn dst_scale times as large (the corners keep shape).
  void DrawNineSlice(const Texture* tex, Rect src_px, const float border_px[4], Rect dst, Color tint,
                     float dst_scale = 1.0f);
  // Triangles with per-vertex colour and uv (uv in 0..1 of tex); for meshes
  // such as the prize wheel's slices. indices may be empty.
  struct Vertex {
    Vec2 pos;
    Color color;
    Vec2 uv;
  };
  virtual void DrawGeometry(const Texture* tex, std::span<const Vertex> verts, std::span<const int> indices) = 0;

  // Clips nest; each push intersects with the current clip.
  void PushClip(Rect r);
  void PopClip();
  bool ClipActive() const { return !clips_.empty(); }

  void SetBlendMode(BlendMode m) { blend_ = m; }
  BlendMode blendMode() const { return blend_; }

  // ---- textures ----
  TexturePtr LoadTexture(const std::string& path);                 // PNG, JPEG
  TexturePtr LoadTextureFromMemory(std::span<const uint8_t> bytes);  // encoded file bytes
  // RGBA8 rows, pitch in bytes (0: w*4).
  TexturePtr CreateTexture(int w, int h, const uint8_t* rgba, int pitch = 0);
  TextureCache& textures() { return cache_; }
  // A texture whose pixels come later (decoded on a worker): it has its
  // size for layout and draws nothing until GivePixels, once.
  TexturePtr CreatePendingTexture(int w, int h);
  bool GivePixels(Texture& t, const uint8_t* rgba, int pitch = 0);
  // Pixels in the form of the back ends that keep one of their own (the
  // software one: premultiplied), made on the calling thread: for decode
  // workers, so a big picture costs the game thread no copy. Empty when no
  // such back end is alive (a GPU window uploads on the game thread).
  static TexturePixels PreparePixels(int w, int h, const uint8_t* rgba, int pitch = 0);
  virtual PixelForm pixelForm() const { return PixelForm::None; }
  // A texture that takes px's buffer as it is; nullptr (px kept) when px is
  // empty or not in this back end's form.
  TexturePtr AdoptTexture(TexturePixels&& px);
  // t (this renderer's, px's size, pending or drawn) takes px's buffer and
  // px gets t's old pixels, to be freed where px goes (or nothing, when a
  // frame being recorded still draws them). False, both unchanged, when px
  // does not fit t.
  bool AdoptPixels(Texture& t, TexturePixels& px);
  // The rounded-corner mask for a radius (cached; white with alpha).
  const Texture* RoundedCornerTexture(int radius_px);
  // Makes up to max_new of the masks FillRoundedRect uses (every radius it
  // can ask for), so no rounded rectangle makes one while drawing; true
  // once all exist. Call at load.
  bool PrepareRoundedCorners(int max_new = 1 << 30);
  static constexpr int kMaxExactCornerRadius = 64;

  // ---- screenshots ----
  // Writes the last drawn frame as PNG; false (and a log line) when the
  // back end has no pixels (null) or the file cannot be written.
  virtual bool Screenshot(const std::string& path) = 0;
  // A view over the software back end's frame (premultiplied pixels).
  virtual SDL_Surface* surface() const { return nullptr; }
  // RGBA of one output pixel; false when there are no pixels.
  virtual bool ReadPixel(int x, int y, uint8_t rgba_out[4]) const;

  // Counters for tests and benchmarks.
  struct Stats {
    uint64_t quads = 0;  // draw calls submitted
    uint64_t textures_created = 0;
    uint64_t textures_alive = 0;
    uint64_t bytes_converted = 0;  // RGBA bytes copied or converted into textures here
    uint64_t textures_adopted = 0;  // prepared pixels taken as they were
    uint64_t drawn_without_pixels = 0;  // draws of pending textures (pixels still on their way)
  };
  const Stats& stats() const { return stats_; }

  // Where the drawing area sits in the window (offscreen: the whole area).
  virtual Letterbox letterbox() const;
  // The window's contents were lost (uncovered, moved between screens): the
  // next frame shows everything again.
  virtual void InvalidateOutput() {}
  // Present waits for the display's vertical blank; false when this back
  // end cannot (offscreen, the software window's surface).
  virtual bool SetVsync(bool) { return false; }

  // Back-end hooks used by Texture.
  virtual void DestroyTextureHandle(void* handle) = 0;
  virtual bool UpdateTextureHandle(void* handle, int w, int h, const uint8_t* rgba, int pitch) = 0;

 protected:
  explicit Renderer(RendererKind k) : kind_(k), cache_(*this) {}
  // Back ends: upload RGBA8 pixels; returns the handle (may be nullptr on
  // the null back end).
  virtual void* CreateTextureHandle(int w, int h, const uint8_t* rgba, int pitch) = 0;
  // A texture gives up its handle for another: true when the caller may
  // free it now, false when the back end keeps it until its frame is drawn.
  virtual bool ReleaseHandle(void*) { return true; }
  virtual void ApplyClip(const Rect* r) = 0;
  // Geometry made only of upright rectangles in texture orientation
  // (9-slices): back ends may submit it in one go.
  virtual void DrawUprightGeometry(const Texture* tex, std::span<const Vertex> v, std::span<const int> idx) {
    DrawGeometry(tex, v, idx);
  }
  TexturePtr Wrap(int w, int h, void* handle);
  // Back ends call this first in their destructor: frees every texture's
  // handle while the back end still exists and detaches the textures.
  void DetachAllTextures();
  // Scratch buffers reused by every draw so frames do not allocate.
  std::vector<Vertex> vbuf_;
  std::vector<int> ibuf_;

  RendererKind kind_;
  // Every live texture, so textures that outlive the renderer are detached
  // instead of freeing through a dead back end.
  std::unordered_set<Texture*> live_;
  BlendMode blend_ = BlendMode::Alpha;
  std::vector<Rect> clips_;
  Stats stats_;
  TextureCache cache_;
  std::array<TexturePtr, 257> corner_textures_;  // by radius, 1..256
  int corners_prepared_ = 0;  // radii 1..this are made

 private:
  friend class Texture;
};

// Window back end over an existing window: GPU renderer, falling back to the
// software renderer; keeps the 9:16 letterbox as the window is resized.
// nullptr when SDL can make neither.
std::unique_ptr<Renderer> MakeWindowRenderer(SDL_Window* window);
// Offscreen back end of w x h pixels; works with no display (SDL video is
// not initialised).
std::unique_ptr<Renderer> MakeSoftwareRenderer(int w, int h);
std::unique_ptr<Renderer> MakeNullRenderer(int w, int h);

// The straight-alpha RGBA8 pixels of a picture file (rows top to bottom,
// w * 4 bytes each), for pictures worked on before they become a texture;
// false (and a warning) when it cannot be read or decoded.
bool ReadPictureFile(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba);

}  // namespace ve
