/*
 * Brings up a renderer for the chosen mode, then the fonts and text built on it, and runs an
 * ordered list of draw callbacks each frame. Init must succeed before anything can be drawn;
 * Attach runs it with defaults if no renderer exists, publishes the services to the engine and
 * hooks drawing to its Draw phase. World drawables are drawn by one such layer through the main
 * camera. A copy of the renderer's letterbox, refreshed on resize and each frame begun, turns
 * window positions into output pixels for the input.
 */
#include "engine/render/video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/input/event_clock.h"
#include "engine/input/input.h"
#include "engine/render/sprite.h"

namespace ve {

Video::Video() {
  layers_.reserve(16);
  drawables_.reserve(512);
}

Video::~Video() {
  // Text and fonts first: their textures belong to the renderer.
  text_.reset();
  // The text system holds a reference to the font cache, so the fonts go after it; the renderer in
  // turn goes before the window it was made on.
  fonts_.reset();
  renderer_.reset();
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// When a step fails, what was already started stays recorded in sdl_video_ and window_, so the
// destructor still releases it.
bool Video::Init(const VideoConfig& cfg) {
  mode_ = cfg.mode;
  if (cfg.mode == VideoMode::Window) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "[error] video: cannot start SDL video: %s\n", SDL_GetError());
      return false;
    }
    sdl_video_ = true;
    const int w = cfg.width > 0 ? cfg.width : 450, h = cfg.height > 0 ? cfg.height : 800;
    window_ = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      std::fprintf(stderr, "[error] video: cannot open the window: %s\n", SDL_GetError());
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 180, 320);
    renderer_ = MakeWindowRenderer(window_);
  } else {
    const int w = cfg.width > 0 ? cfg.width : kReferenceWidth, h = cfg.height > 0 ? cfg.height : kReferenceHeight;
    renderer_ = cfg.mode == VideoMode::Software ? MakeSoftwareRenderer(w, h) : MakeNullRenderer(w, h);
  }
  if (!renderer_) return false;
  letterbox_ = renderer_->letterbox();
  fonts_ = std::make_unique<FontCache>(cfg.font_dir);
  text_ = std::make_unique<TextSystem>(*renderer_, *fonts_);
  return true;
}

void Video::Attach(Engine& e) {
  engine_ = &e;
  if (!renderer_) Init(VideoConfig{});  // headless default: null 720 x 1280
  e.Set<Video>(this);
  e.Set<Renderer>(renderer_.get());
  e.Set<TextSystem>(text_.get());
  e.Set<FontCache>(fonts_.get());
  e.AddHook(Phase::Draw, [this] {
    if (drawEveryFrame) DrawFrame();
  });
  AddDrawLayer(kWorldLayer, [this](Renderer& r) { DrawWorld(r); });
  if (Input* in = e.Get<Input>()) ConnectInput(*in);
}

void Video::ConnectInput(Input& in) {
  if (mode_ != VideoMode::Window) return;
  in.SetPollSdl(true);
  in.SetEventClock(MakeEventClock(window_));
  if (engine_)
    engine_->log().Info(in.eventClock() ? std::string("input: event times from the ") + in.eventClock()->source()
                                        : std::string("input: no platform event times; events are timed when read"));
  // The mapper reads letterbox_ at each call, so positions follow a resize without being connected
  // again. It captures this, so the Video must outlive the input's use of it.
  in.SetMapper([this](Vec2 p) { return WindowToOutput(p); });
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  in.SetWindowSize({static_cast<float>(w), static_cast<float>(h)});
  in.SetSdlListener([this](const SDL_Event& ev) {
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      OnWindowResized(ev.window.data1, ev.window.data2);
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED && renderer_)
      renderer_->InvalidateOutput();
  });
}

Vec2 Video::ScreenSize() const {
  return renderer_ ? renderer_->OutputSize() : Vec2{kReferenceWidth, kReferenceHeight};
}

// With layers at 0, 100 and 200, another 100 is inserted just before the 200. Ids only count up,
// so a removed layer's id is not handed out again.
int Video::AddDrawLayer(int order, std::function<void(Renderer&)> fn) {
  const int id = next_layer_id_++;
  Layer l{order, id, std::move(fn)};
  // Stable by insertion: after every layer of the same order.
  auto it = std::upper_bound(layers_.begin(), layers_.end(), order,
                             [](int o, const Layer& x) { return o < x.order; });
  layers_.insert(it, std::move(l));
  return id;
}

void Video::RemoveDrawLayer(int id) {
  std::erase_if(layers_, [id](const Layer& l) { return l.id == id; });
}

// holdFrame is asked before BeginFrame, so a held frame leaves the renderer untouched. holdPresent
// is asked after the layers have run, because only then is it known which textures they drew; a
// discarded frame is not counted in frames_drawn_.
void Video::DrawFrame() {
  if (!renderer_) return;
  if (holdFrame && holdFrame()) return;
  renderer_->BeginFrame(clearColor);
  letterbox_ = renderer_->letterbox();
  // By index: a layer may add another layer while drawing.
  for (size_t i = 0; i < layers_.size(); ++i) {
    // Each layer starts from alpha blending, whatever mode the one before it left set.
    renderer_->SetBlendMode(BlendMode::Alpha);
    layers_[i].fn(*renderer_);
    while (renderer_->ClipActive()) renderer_->PopClip();  // an unbalanced layer must not clip the next
  }
  if (holdPresent && holdPresent()) return renderer_->DiscardFrame();
  ++frames_drawn_;
  renderer_->EndFrame();
}

void Video::RegisterDrawable(WorldDrawable* d) {
  // A second registration is ignored, as a duplicate entry would be drawn twice per frame.
  if (std::find(drawables_.begin(), drawables_.end(), d) != drawables_.end()) return;
  drawables_.push_back(d);
  drawables_dirty_ = true;
}

void Video::UnregisterDrawable(WorldDrawable* d) { std::erase(drawables_, d); }

void Video::DrawWorld(Renderer& r) {
  if (!engine_) return;
  Camera* cam = Camera::Main(*engine_);
  if (!cam) return;  // no camera: the world is not drawn (a UI-only scene)
  const Vec2 out = r.OutputSize();
  // The alpha is forced to 1 so the background covers what is behind it even if the camera's
  // colour is translucent.
  if (cam->clearBackground) r.FillRect({0, 0, out.x, out.y}, cam->backgroundColor.WithAlpha(1));
  // Sort orders change at run time; sorting every frame is cheap and
  // std::sort does not allocate. Creation order makes the order total.
  std::sort(drawables_.begin(), drawables_.end(), [](const WorldDrawable* a, const WorldDrawable* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
    return a->creationSeq() < b->creationSeq();
  });
  drawables_dirty_ = false;
  // This walks the vector itself, so a drawable must not register or unregister any while it
  // draws.
  for (WorldDrawable* d : drawables_) {
    if (!d->isActiveAndEnabled()) continue;
    r.SetBlendMode(BlendMode::Alpha);
    d->DrawWorld(r, *cam, out);
  }
  r.SetBlendMode(BlendMode::Alpha);
}

int Video::DisplayRefreshRate() const {
  if (!window_) return 0;
  SDL_DisplayMode m{};
  // SDL reports a rate of 0 when it is unspecified; the current mode of the display the window is
  // on is tried next.
  if (SDL_GetWindowDisplayMode(window_, &m) != 0 || m.refresh_rate <= 0) {
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &m) != 0) return 0;
  }
  return std::max(0, m.refresh_rate);
}

bool Video::VsyncFits(int refresh_hz, int fps) {
  // Rejects displays slower than the frame rate, allowing 1 Hz for rounding: 59 Hz passes for 60
  // fps, 60 Hz fails for 120.
  if (refresh_hz <= 0 || fps <= 0 || refresh_hz + 1 < fps) return false;
  // Displays report 119 or 59 for 119.88 and 59.94 Hz.
  const int n = (refresh_hz + fps / 2) / fps;
  // n is the nearest whole multiple, and the tolerance grows by 1 Hz with each. At 60 fps, 119 Hz
  // gives n = 2 and is 1 off 120, so it fits; 144 Hz also gives n = 2 but is 24 off, so it does
  // not.
  return std::abs(refresh_hz - n * fps) <= n;
}

bool Video::PresentOnVsync(int fps) {
  if (mode_ != VideoMode::Window || !renderer_) return false;
  // A rate that does not fit is still passed on, as false, so the renderer is asked to stop
  // waiting for the blank.
  return renderer_->SetVsync(VsyncFits(DisplayRefreshRate(), fps));
}

Vec2 Video::WindowToOutput(Vec2 p) const { return letterbox_.ToViewport(p); }

// The new size is not used: the renderer works out the letterbox, and this only refreshes the copy
// before the next frame does.
void Video::OnWindowResized(int, int) {
  if (renderer_) letterbox_ = renderer_->letterbox();
}

}  // namespace ve
