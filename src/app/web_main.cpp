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
#include "core/my_utils.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/render/text.h"
#include "engine/res/resources.h"
#include "engine/ui/alerts.h"
#include "hub/home_control.h"
#include "hub/unlock_game.h"
#include "engine/audio/audio.h"
#include "widgets/music_loop.h"
#include "engine/platform/services.h"
#include "engine/platform/web_services.h"
#include "engine/store/store.h"
#include "engine/store/web_sync.h"

#ifdef VELLORA_WEB_PROBES
// The test page's probes (web_probe.cpp).
void SetProbedApp(vellora::App* app);
void RecordFrameWork(double ms);
#endif

namespace {

struct WebGame {
  std::unique_ptr<vellora::App> app;
  std::unique_ptr<ve::WebServiceSet> services;
  double last_ms = 0;
  bool first_frame = true;
  bool stopped = false;
  // The tab came back: the first frame sees the focus loss queued when it
  // hid (a beat song pauses as on any focus loss), then sound comes back.
  bool returning = false;
  bool back_up = false;  // a back gesture's key goes up the frame after
  std::string scene;     // the scene the page was last told of
  bool keyboard = false;  // a key was pressed in this page
};

// Desktop key hints ("or press 1 to 4") are objects named "KeysHint": on a
// phone they say nothing, so they show only once a keyboard was used.
void HideKeyHints(WebGame& g) {
  if (g.keyboard) return;
  g.app->engine().ForEachObject([](ve::GameObject& o) {
    if (o.name() == "KeysHint") o.SetActive(false);
  });
}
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

// Sound stops the moment the tab hides (the browser gives a hidden tab no
// frames, but would go on playing what is queued), and starts again once
// the game has seen the focus come back.
EM_JS(void, ve_web_sound, (int on), {
  var ctx = Module.SDL2 && Module.SDL2.audioContext;
  if (!ctx) return;
  if (on) { if (ctx.state === 'suspended' && Module.audioUnlocked) ctx.resume().catch(function() {}); }
  else if (ctx.state === 'running') { Module.audioUnlocked = true; ctx.suspend().catch(function() {}); }
});

// The page hears of each scene change (a quiz fetches the songs).
EM_JS(void, ve_web_scene, (const char* name), {
  if (Module.onScene) Module.onScene(UTF8ToString(name));
});

// A quiz wants a song whose clip is not here yet: the page fetches it
// (vellora_web_song_arrived when it is in /res/Song).
EM_JS(void, ve_web_want_song, (int song), {
  if (Module.onWantSong) Module.onWantSong(song);
});

ve::Input* GameInput() { return g_game && g_game->app ? g_game->app->engine().Get<ve::Input>() : nullptr; }

void Frame() {
  WebGame& g = *g_game;
  const double now = emscripten_get_now();
  // A hidden tab gets no frames; coming back must not be one giant step.
  const double dt = g.first_frame ? 1.0 / 60 : std::clamp((now - g.last_ms) / 1000.0, 0.0, 0.1);
  g.last_ms = now;
  ve::audio_detail::PumpDecodes(kDecodeBudgetMs);
  if (g.back_up) {
    g.back_up = false;
    if (auto* in = GameInput()) in->InjectKey(ve::key::AcBack, false);
  }
  g.app->Frame(dt);
#ifdef VELLORA_WEB_PROBES
  RecordFrameWork(emscripten_get_now() - now);
#endif
  if (const std::string& now = g.app->engine().activeSceneName(); now != g.scene) {
    g.scene = now;
    HideKeyHints(g);
    ve_web_scene(now.c_str());
  }
  if (g.returning) {
    g.returning = false;
    if (auto* in = GameInput()) in->InjectFocus(true);
    ve_web_sound(1);
  }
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
// Hidden is a focus loss: silent at once, the game told, sound back on return.
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (!g_game) return EM_FALSE;
  if (e->hidden) {
    ve_web_sound(0);
    if (auto* in = GameInput()) in->InjectFocus(false);
    g_game->returning = false;
    SaveNow();
  } else {
    g_game->returning = true;
  }
  return EM_FALSE;
}

const char* OnUnload(int, const void*, void*) {
  SaveNow();
  return nullptr;  // no "leave this page?" prompt
}

}  // namespace

extern "C" void vellora_web_keep_helpers();

extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_save() { SaveNow(); }

// The page saw a key go down: hints of keys show from the next scene on.
extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_keyboard_seen() {
  if (g_game) g_game->keyboard = true;
}

// A package landed: music that had no clip gets it (it starts when its
// scene wants it), and text looks for the fallback font again.
extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_package_ready() {
  if (!g_game || !g_game->app) return;
  ve::Engine& e = g_game->app->engine();
  if (auto* fonts = e.Get<ve::FontCache>()) fonts->RecheckFallback();
  auto* res = e.Get<ve::Resources>();
  if (!res) return;
  e.ForEachObject([res](ve::GameObject& o) {
    auto* m = o.GetComponent<vellora::MusicLoop>();
    if (!m || m->path.empty() || (m->source() && m->source()->clip())) return;
    if (res->Find(m->path, ve::Resources::Kind::Clip)) m->SetClip(res->LoadClip(m->path));
  });
}

// A song's clip landed in /res/Song (ok 0: it cannot come now); the
// prefetches waiting for it look again.
extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_song_arrived(int song, int ok) {
  vellora::SongsOnDemand::Arrived(song, ok != 0);
}

// The phone's back gesture: the game's own back (an alert's Cancel, a
// dialog's close, a game's Quit). Answers 0 when there is nothing to go back
// from (Home's main screen with nothing on it): the page then lets the
// browser go back.
extern "C" EMSCRIPTEN_KEEPALIVE int vellora_web_back() {
  if (!g_game || !g_game->app) return 0;
  ve::Engine& e = g_game->app->engine();
  if (e.activeSceneName() == "Home") {
    auto* alerts = e.Get<ve::Alerts>();
    auto* home = e.FindComponent<vellora::HomeControl>();
    const bool idle = home && home->_CTNMain && home->_CTNMain->activeInHierarchy() && !(alerts && alerts->IsShowing()) &&
                      !(home->dlDisplay && home->dlDisplay->IsOpen()) && !(home->ulControl && home->ulControl->IsOpen()) &&
                      !(home->_GDPRDialog && home->_GDPRDialog->activeInHierarchy());
    if (idle) return 0;
  }
  if (auto* in = GameInput()) {
    in->InjectKey(ve::key::AcBack, true);
    g_game->back_up = true;
  }
  return 1;
}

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
#ifdef VELLORA_WEB_PROBES
  SetProbedApp(game.app.get());
#endif
  // Songs come one clip at a time, when a quiz first wants them.
  vellora::SongsOnDemand::Set(&ve_web_want_song);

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
  // pagehide also comes where beforeunload does not (a phone closing the tab).
  EM_ASM({ window.addEventListener('pagehide', function() { Module.ccall('vellora_web_save', null, [], []); }); });
  game.last_ms = emscripten_get_now();
  // 0: the browser's animation frame rate; never returns.
  emscripten_set_main_loop(&Frame, 0, 1);
  return 0;
}
