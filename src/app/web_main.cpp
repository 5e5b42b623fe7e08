// vellora in the browser: the page mounts the saved folder and the packaged
// content, then main starts the game; the browser calls one frame per
// animation frame and nothing here ever blocks.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"
#include "engine/platform/web_services.h"
#include "engine/store/store.h"
#include "engine/store/web_sync.h"

void SetProbedApp(vellora::App* app);
void RecordFrameWork(double ms);

namespace {

struct WebGame {
  std::unique_ptr<vellora::App> app;
  std::unique_ptr<ve::WebServiceSet> services;
  double last_ms = 0;
  bool first_frame = true;
  bool stopped = false;
};
WebGame* g_game = nullptr;

// Streaming songs decode within this much of each frame (one thread).
constexpr double kDecodeBudgetMs = 2.0;

void SaveNow() {
  if (!g_game || !g_game->app) return;
  if (auto* store = g_game->app->engine().Get<ve::Store>()) ve::WebSync::Get().FlushDurably(*store);
}

EM_JS(void, ve_web_first_frame, (), {
  if (Module.onVelloraFirstFrame) Module.onVelloraFirstFrame();
});

void Frame() {
  WebGame& g = *g_game;
  const double now = emscripten_get_now();
  // A hidden tab gets no frames; coming back must not be one giant step.
  const double dt = g.first_frame ? 1.0 / 60 : std::clamp((now - g.last_ms) / 1000.0, 0.0, 0.1);
  g.last_ms = now;
  ve::audio_detail::PumpDecodes(kDecodeBudgetMs);
  g.app->Frame(dt);
  RecordFrameWork(emscripten_get_now() - now);
  if (g.first_frame) {
    g.first_frame = false;
    ve_web_first_frame();
  }
  if (g.app->engine().quitRequested() && !g.stopped) {
    g.stopped = true;
    SaveNow();
    emscripten_cancel_main_loop();
  }
}

// Phones kill background tabs without warning: save whenever the page hides.
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (e->hidden) SaveNow();
  return EM_FALSE;
}

const char* OnUnload(int, const void*, void*) {
  SaveNow();
  return nullptr;  // no "leave this page?" prompt
}

}  // namespace

extern "C" void vellora_web_keep_helpers();

extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_save() { SaveNow(); }

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vellora::ParseResult parsed = vellora::ParseSettings(args, [](const char* k) -> const char* { return std::getenv(k); });
  if (!parsed.settings) {
    std::fputs(parsed.message.c_str(), parsed.exit_code ? stderr : stdout);
    return parsed.exit_code;
  }
  const vellora::AppSettings& s = *parsed.settings;
  vellora_web_keep_helpers();

  vellora::AppConfig cfg;
  cfg.settings = s;
  cfg.video = ve::VideoMode::Window;
  cfg.res_dir = "/res";
  static WebGame game;
  g_game = &game;
  game.app = std::make_unique<vellora::App>(cfg);
  SetProbedApp(game.app.get());

  // The browser's own forms of links, photos and sharing.
  ve::Services& svc = game.app->services();
  game.services = std::make_unique<ve::WebServiceSet>(&game.app->engine().log());
  svc.links = &game.services->links;
  svc.gallery = &game.services->gallery;
  svc.sharer = &game.services->sharer;
  svc.clipboard = &game.services->clipboard;

  if (!game.app->Start(s.scene)) {
    std::fprintf(stderr, "unknown scene '%s'\n", s.scene.c_str());
    return 2;
  }
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, &OnVisibility);
  emscripten_set_beforeunload_callback(nullptr, &OnUnload);
  game.last_ms = emscripten_get_now();
  // 0: the browser's animation frame rate; never returns.
  emscripten_set_main_loop(&Frame, 0, 1);
  return 0;
}
