// The video service: the window (or the offscreen surface), its renderer,
// fonts and text, and the ordered draw layers of the Draw phase.
//
//   Init(mode)     window (SDL2, resizable, letterboxed 9:16), software
//                  offscreen (w x h, default 720 x 1280) or null
//   Attach(engine) registers Video, Renderer, TextSystem and hooks Draw:
//                  BeginFrame, layers in order, EndFrame
//   AddDrawLayer   world 0, UI 100, overlays 200 and up
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"
#include "engine/render/text.h"

struct SDL_Window;

namespace ve {

class Engine;
class Input;
class WorldDrawable;

enum class VideoMode : uint8_t { Window, Software, Null };

struct VideoConfig {
  VideoMode mode = VideoMode::Null;
  // Drawing-area size. Offscreen: the surface; window: the initial window
  // size (450 x 800 when left at 0) and the logical area is kept 9:16.
  int width = 0;
  int height = 0;
  std::string title = "Vellora";
  std::string font_dir = {};  // "" = the bundled fonts
};

class Video {
 public:
  static constexpr int kWorldLayer = 0;
  static constexpr int kUiLayer = 100;
  static constexpr int kOverlayLayer = 200;
  static constexpr int kReferenceWidth = 720;
  static constexpr int kReferenceHeight = 1280;

  Video();
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // False (with a log line) when the window cannot be made; the caller may
  // fall back to Software or Null.
  bool Init(const VideoConfig& cfg);
  // Attach after Input's Attach (or call ConnectInput) so the window's
  // events and letterbox reach the input.
  void Attach(Engine& e);
  void ConnectInput(Input& in);
  bool initialised() const { return renderer_ != nullptr; }

  VideoMode mode() const { return mode_; }
  Renderer& renderer() { return *renderer_; }
  TextSystem& text() { return *text_; }
  FontCache& fonts() { return *fonts_; }

  // Output size in pixels (the 9:16 drawing area) for the canvas scaler.
  Vec2 ScreenSize() const;
  Color clearColor = kBlack;  // behind everything (the camera paints over)
  // Headless tests draw only when they take a screenshot.
  bool drawEveryFrame = true;

  // Layers draw in ascending order; equal orders in the order added.
  // Returns an id for RemoveDrawLayer.
  int AddDrawLayer(int order, std::function<void(Renderer&)> fn);
  void RemoveDrawLayer(int id);

  // The world layer (order 0): the main camera's background, then every
  // enabled sprite and particle system, by sortingOrder then creation.
  void RegisterDrawable(WorldDrawable* d);
  void UnregisterDrawable(WorldDrawable* d);
  void DrawWorld(Renderer& r);
  size_t drawableCount() const { return drawables_.size(); }

  // Draws one frame now (the Draw hook calls this), unless holdFrame says
  // to leave the last one on screen (a loaded scene's text still being
  // prepared, behind the loading cover the last frame shows). holdPresent
  // is asked once the frame is drawn: true leaves it unshown (pictures it
  // draws still on their way; at start, the first frame waits for the
  // pictures it shows, not for those it does not).
  void DrawFrame();
  std::function<bool()> holdFrame;
  std::function<bool()> holdPresent;
  uint64_t framesDrawn() const { return frames_drawn_; }
  bool Screenshot(const std::string& path) { return renderer_ && renderer_->Screenshot(path); }

  // Window: pixel of the window -> pixel of the drawing area.
  Vec2 WindowToOutput(Vec2 window_px) const;
  // Window mode: follows a resize (Input calls it on SDL window events).
  void OnWindowResized(int w, int h);
  SDL_Window* window() const { return window_; }
  // Window: presents on the display's vertical blank when its refresh rate
  // is the frame rate or a whole multiple of it (a 60 Hz display would
  // halve a 120 fps game: there the game's own pacing shows the frames).
  // True when frames now wait for the blank.
  bool PresentOnVsync(int fps);
  // The window's display, in Hz (0: not known, or no window).
  int DisplayRefreshRate() const;
  static bool VsyncFits(int refresh_hz, int fps);
  const Letterbox& letterbox() const { return letterbox_; }

 private:
  struct Layer {
    int order;
    int id;
    std::function<void(Renderer&)> fn;
  };
  Engine* engine_ = nullptr;
  VideoMode mode_ = VideoMode::Null;
  SDL_Window* window_ = nullptr;
  bool sdl_video_ = false;
  int logical_w_ = kReferenceWidth, logical_h_ = kReferenceHeight;
  Letterbox letterbox_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<FontCache> fonts_;
  std::unique_ptr<TextSystem> text_;
  std::vector<Layer> layers_;
  std::vector<WorldDrawable*> drawables_;
  bool drawables_dirty_ = false;
  int next_layer_id_ = 1;
  uint64_t frames_drawn_ = 0;
};

}  // namespace ve
