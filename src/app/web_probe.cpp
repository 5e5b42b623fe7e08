// What the page, the browser tests and the benchmarks may ask the running
// game: the scene, where a button is (so a test taps it with real touch
// events), the alert on screen, saved values, what plays, work per frame, and
// how far IndexedDB has caught up, the leaderboard screen's lines. A few act: the benchmark's scene change, and
// requests on a Net of the probe's own (never the game's).
#include <emscripten/emscripten.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/platform/files.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/platform/services.h"
#include "engine/render/video.h"
#include "engine/scene/game_object.h"
#include "engine/store/store.h"
#include "engine/store/web_sync.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "app/service_overlays.h"
#include "hub/unlock_game.h"

namespace {
vellora::App* g_app = nullptr;
std::string g_out;

const char* Out(std::string s) {
  g_out = std::move(s);
  return g_out.c_str();
}

// A rect in output pixels as "x,y" fractions of the screen (its centre).
const char* Centre(const ve::Rect& r) {
  const ve::Vec2 size = g_app->video().ScreenSize();
  if (size.x <= 0 || size.y <= 0) return Out("");
  const float fx = (r.x + r.w / 2) / size.x, fy = (r.y + r.h / 2) / size.y;
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return Out("");  // scrolled away: not tappable
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f,%.4f", fx, fy);
  return Out(buf);
}
}  // namespace

void SetProbedApp(vellora::App* app) { g_app = app; }

// Work per frame (decoding, update, draw) in 0.1 ms steps up to 50 ms, for
// the benchmarks: no allocation, one add per frame.
namespace {
constexpr int kBuckets = 500;
struct FrameWork {
  uint32_t hist[kBuckets + 1] = {};
  uint32_t count = 0;
  double sum = 0, max = 0;
} g_work;
}  // namespace

void RecordFrameWork(double ms) {
  const int b = ms <= 0 ? 0 : ms >= kBuckets / 10.0 ? kBuckets : static_cast<int>(ms * 10);
  ++g_work.hist[b];
  ++g_work.count;
  g_work.sum += ms;
  if (ms > g_work.max) g_work.max = ms;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* vellora_web_scene() {
  return Out(g_app ? g_app->engine().activeSceneName() : "");
}

EMSCRIPTEN_KEEPALIVE const char* vellora_web_scenes() {
  std::string all;
  if (g_app)
    for (const auto& n : g_app->engine().SceneNames()) all += (all.empty() ? "" : ",") + n;
  return Out(all);
}

// "frames,mean,p99,max" (ms of work per frame) since the last call; resets.
EMSCRIPTEN_KEEPALIVE const char* vellora_web_frame_work() {
  double p99 = 0;
  uint32_t seen = 0;
  for (int b = 0; b <= kBuckets && g_work.count; ++b) {
    seen += g_work.hist[b];
    if (seen * 100.0 >= g_work.count * 99.0) {
      p99 = (b + 1) / 10.0;
      break;
    }
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "%u,%.3f,%.1f,%.3f", g_work.count, g_work.count ? g_work.sum / g_work.count : 0.0,
                p99, g_work.max);
  g_work = FrameWork{};
  return Out(buf);
}

// Bytes the allocator holds now (the heap's high-water size is memory.buffer).
EMSCRIPTEN_KEEPALIVE double vellora_web_heap_used() {
  struct mallinfo mi = mallinfo();
  return static_cast<double>(mi.uordblks);
}

EMSCRIPTEN_KEEPALIVE double vellora_web_persisted() { return static_cast<double>(ve::WebSync::Get().persisted()); }
EMSCRIPTEN_KEEPALIVE double vellora_web_requested() { return static_cast<double>(ve::WebSync::Get().requested()); }

// An alert's button by its label first (alerts swallow every other tap),
// then the named UI object, then the active button labelled so.
EMSCRIPTEN_KEEPALIVE const char* vellora_web_locate(const char* what) {
  if (!g_app) return Out("");
  const std::string name = what;
  ve::Alerts& alerts = g_app->alerts();
  if (const ve::Alerts::Alert* a = alerts.Current()) {
    for (size_t i = 0; i < a->buttons.size(); ++i)
      if (a->buttons[i] == name) return Centre(alerts.buttonRect(static_cast<int>(i)));
    return Out("");
  }
  ve::Engine& e = g_app->engine();
  g_app->ui().LayoutAll();
  ve::GameObject* target = e.Find(name);
  if (target && (!target->activeInHierarchy() || !target->GetComponent<ve::RectTransform>())) target = nullptr;
  if (!target) {
    e.ForEachObject([&](ve::GameObject& o) {
      if (target || !o.activeInHierarchy()) return;
      auto* t = o.GetComponent<ve::Text>();
      if (!t || t->text != name) return;
      for (ve::GameObject* p = &o; p; p = p->parent())
        if (p->GetComponent<ve::Button>() && p->GetComponent<ve::RectTransform>()) {
          target = p;
          return;
        }
    });
  }
  if (!target) return Out("");
  return Centre(target->GetComponent<ve::RectTransform>()->ScreenRect());
}

// 1 when an active text on screen says exactly this (a caption, a label).
EMSCRIPTEN_KEEPALIVE int vellora_web_has_text(const char* what) {
  if (!g_app) return 0;
  const std::string_view want = what;
  bool found = false;
  g_app->engine().ForEachObject([&](ve::GameObject& o) {
    if (found || !o.activeInHierarchy()) return;
    if (auto* t = o.GetComponent<ve::Text>()) found = t->text == want;
  });
  return found ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* vellora_web_alert() {
  if (!g_app) return Out("");
  const ve::Alerts::Alert* a = g_app->alerts().Current();
  return Out(a ? a->title + "\n" + a->message : "");
}

// The entrance quiz: the question on screen while it takes a pick, -1 while
// it reveals, marks or is closed, so a test taps when the game is ready
// rather than after a guessed pause.
EMSCRIPTEN_KEEPALIVE int vellora_web_entrance_pick() {
  if (!g_app) return -1;
  int at = -1;
  g_app->engine().ForEachObject([&](ve::GameObject& o) {
    auto* q = o.GetComponent<vellora::UnlockGame>();
    if (q && o.activeInHierarchy() && q->IsOpen() && q->uCanPick) at = q->myProgress;
  });
  return at;
}

EMSCRIPTEN_KEEPALIVE int vellora_web_int(const char* key, int def) {
  return g_app ? g_app->store().GetInt(key, def) : def;
}

// The value of the slider on the named object, -1 when there is none.
EMSCRIPTEN_KEEPALIVE double vellora_web_slider(const char* name) {
  if (!g_app) return -1;
  ve::GameObject* o = g_app->engine().Find(name);
  auto* s = o ? o->GetComponent<ve::Slider>() : nullptr;
  return s ? s->value() : -1;
}

// "voices,audible,furthest" : voices playing, those whose clip has decoded
// samples at the play position, and the furthest play position in seconds.
EMSCRIPTEN_KEEPALIVE const char* vellora_web_audio() {
  if (!g_app) return Out("");
  int voices = 0, audible = 0;
  double furthest = 0;
  for (const auto& v : g_app->audio().Voices()) {
    if (v.paused || !v.clip) continue;
    ++voices;
    if (v.clip->decodedFrames() > static_cast<int64_t>(v.timeSec * v.clip->sampleRate())) ++audible;
    if (v.timeSec > furthest) furthest = v.timeSec;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d,%d,%.3f", voices, audible, furthest);
  return Out(buf);
}

// Changes scene from inside the game, as the game's own buttons do (the
// benchmark tour); 0 when no scene has that name.
EMSCRIPTEN_KEEPALIVE int vellora_web_load_scene(const char* name) {
  if (!g_app) return 0;
  for (const auto& n : g_app->engine().SceneNames())
    if (n == name) {
      g_app->engine().LoadScene(n);
      return 1;
    }
  return 0;
}

// Requests on a Net of their own (the game's settings untouched), for the
// tests of the browser's request form: kind 0 text, 1 bytes, 2 file.
namespace {
struct NetProbe {
  std::unique_ptr<ve::Net> net;
  std::map<int, ve::HttpRequest> requests;
  int next = 0;
};
NetProbe& Probe() {
  static NetProbe p;
  return p;
}
}  // namespace

EMSCRIPTEN_KEEPALIVE int vellora_web_net_start(int kind, const char* url, const char* path, double cap_bytes,
                                               double connect_ms, double stall_sec) {
  NetProbe& p = Probe();
  ve::NetSettings s;
  if (cap_bytes > 0) s.max_body_bytes = static_cast<int64_t>(cap_bytes);
  if (connect_ms > 0) s.connect_timeout_ms = static_cast<long>(connect_ms);
  if (stall_sec > 0) s.low_speed_time_sec = static_cast<long>(stall_sec);
  if (!p.net) p.net = std::make_unique<ve::Net>(s);
  p.net->SetSettings(s);
  const int id = ++p.next;
  p.requests[id] = kind == 0 ? p.net->GetText(url) : kind == 1 ? p.net->GetBytes(url) : p.net->GetFile(url, path);
  return id;
}

// "done|ok|network|http|cancelled|status|progress|received|bytes|error"
EMSCRIPTEN_KEEPALIVE const char* vellora_web_net_state(int id) {
  NetProbe& p = Probe();
  if (p.net) p.net->Pump();
  auto it = p.requests.find(id);
  if (it == p.requests.end()) return Out("");
  const ve::HttpRequest& r = it->second;
  char head[160];
  std::snprintf(head, sizeof head, "%d|%d|%d|%d|%d|%ld|%.3f|%lld|%zu|", r.IsDone(), r.Succeeded(), r.IsNetworkError(),
                r.IsHttpError(), r.IsCancelled(), r.Status(), r.Progress(), static_cast<long long>(r.BytesReceived()),
                r.Text().size() + r.Bytes().size());
  return Out(head + r.Error());
}

EMSCRIPTEN_KEEPALIVE void vellora_web_net_cancel(int id) {
  auto it = Probe().requests.find(id);
  if (it != Probe().requests.end()) it->second.Cancel();
}

EMSCRIPTEN_KEEPALIVE double vellora_web_file_length(const char* path) {
  return static_cast<double>(ve::fs::Length(path));
}

// The leaderboards as the end panel reaches them: a new best reported, a
// board's screen opened; then what that screen drew last (its status line
// first, "" when it shows nothing) and the shared boards' client
// ("" without a service: the boards stay on this device).
EMSCRIPTEN_KEEPALIVE void vellora_web_board_report(int board, int score) {
  if (g_app && g_app->services().leaderboards)
    g_app->services().leaderboards->ReportScore("Leaderboard" + std::to_string(board), score);
}

EMSCRIPTEN_KEEPALIVE void vellora_web_board_show(int board) {
  if (g_app && g_app->services().leaderboards)
    g_app->services().leaderboards->ShowBoard("Leaderboard" + std::to_string(board));
}

EMSCRIPTEN_KEEPALIVE const char* vellora_web_board_lines() {
  vellora::ServiceOverlays* o = g_app ? g_app->serviceOverlays() : nullptr;
  if (!o) return Out("");
  std::string all;
  for (const std::string& l : o->boardLines()) all += l + "\n";
  return Out(all);
}

EMSCRIPTEN_KEEPALIVE const char* vellora_web_board_client() {
  const ve::LeaderboardClient* c = g_app ? g_app->leaderboardClient() : nullptr;
  if (!c) return Out("");
  return Out(c->playerId() + "|" + c->name() + "|" + std::to_string(c->acknowledged()) + "|" +
             std::to_string(c->pending()));
}

}  // extern "C"
