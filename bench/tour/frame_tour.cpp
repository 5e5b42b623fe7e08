// frame_tour [--frames N] [--scene NAME]... [--trace N] [--trace-at F] [--full]
// Plays every scene headless the way a player moves through it (a script of
// taps, keys and answers per scene, repeated), with the local content
// server for downloads. Every frame is drawn by the software renderer at
// 720 x 1280. Reports per scene: logic and drawing time per frame (p50, p99,
// worst) and heap allocations per frame on the game thread, counted at the
// malloc level, over the whole run and over its second half (after the
// first visit of every page has warmed the text and picture caches).
// --trace N prints the backtraces of the first N allocations made inside
// measured frames from the middle one, or from frame F with --trace-at F
// (pipe through c++filt). --full redraws the whole screen every frame (no
// reuse of the last frame's pixels): the cost
// of a frame where everything moves.
#include <SDL_keycode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../common/malloc_counter.h"
#include "app/app.h"
#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/render/video.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"

namespace {

using Clock = std::chrono::steady_clock;

// One scripted move; `wait` frames pass after it before the next.
struct Step {
  enum Kind { TapName, TapAt, KeyDown, KeyUp, AnswerKey, TapRandom, AlertYes } kind;
  int wait = 30;
  const char* name = nullptr;  // TapName: an object's name or a button's label
  ve::Vec2 at{};
  int key = 0;
};

Step Name(const char* n, int wait) { return {Step::TapName, wait, n}; }
Step At(float x, float y, int wait) { return {Step::TapAt, wait, nullptr, {x, y}}; }
Step Down(int key, int wait) { return {Step::KeyDown, wait, nullptr, {}, key}; }
Step Up(int key, int wait) { return {Step::KeyUp, wait, nullptr, {}, key}; }
Step Answer(int wait) { return {Step::AnswerKey, wait}; }
Step Anywhere(int wait) { return {Step::TapRandom, wait}; }
Step Yes(int wait) { return {Step::AlertYes, wait}; }

// The start and replay buttons of every game come first in each round.
std::vector<Step> GameRound(std::vector<Step> play) {
  std::vector<Step> s = {Name("Play", 30), Name("Play again", 30)};
  s.insert(s.end(), play.begin(), play.end());
  return s;
}

std::vector<Step> ScriptFor(const std::string& scene) {
  if (scene == "Home")
    return {Name("Close", 60),     Name("BtnGroup0", 90), Name("Back", 60),      Name("BtnGroup1", 90),
            Name("Back", 60),      Name("BtnGroup2", 90), Name("Back", 60),      Name("BtnDaily", 120),
            Down(SDLK_ESCAPE, 1),  Up(SDLK_ESCAPE, 60),   Name("BtnDaily", 120), Name("Close", 60)};
  if (scene == "GM1")
    return GameRound({At(360, 880, 15), Anywhere(15), At(230, 740, 15), At(500, 1030, 15), Anywhere(15)});
  if (scene == "GM0" || scene == "GM2" || scene == "GM3" || scene == "GM4")
    return GameRound({Down(SDLK_RIGHT, 24), Up(SDLK_RIGHT, 6), Down(SDLK_SPACE, 3), Up(SDLK_SPACE, 12),
                      At(360, 900, 18), Down(SDLK_LEFT, 24), Up(SDLK_LEFT, 6), Anywhere(20)});
  if (scene == "GM5" || scene == "GM6" || scene == "GM7" || scene == "GM8" || scene == "GM9")
    return GameRound({Answer(70), Answer(70), Answer(70), Name("Continue", 30)});
  if (scene == "GM10")  // the names under the photo, while they are shown
    return GameRound({Name("Option0", 25), Name("Option1", 25), Name("Option2", 25), Name("Option3", 25)});
  if (scene == "GM11")
    return GameRound({At(300, 258, 30), Yes(120), Down(SDLK_SPACE, 2), Up(SDLK_SPACE, 28), At(360, 1000, 30),
                      Down(SDLK_SPACE, 2), Up(SDLK_SPACE, 28), Down(SDLK_SPACE, 2), Up(SDLK_SPACE, 28)});
  if (scene == "Multi")
    return GameRound({At(180, 1050, 40), At(540, 250, 40), Answer(40), Anywhere(40)});
  if (scene == "Gallery")  // a photo, its neighbours, back to the grid, the next page and back; never home
    return {Name("Slot1", 240),       Name("_BTNNext", 240), Name("_BTNNext", 240), Name("_BTNPrev", 240),
            Down(SDLK_ESCAPE, 1),     Up(SDLK_ESCAPE, 60),   Name("_PageSelect", 60), Name("Item1", 300),
            Name("Slot4", 240),       Name("BtnClose", 60),  Name("_PageSelect", 60), Name("Item0", 240)};
  return {Anywhere(60)};
}

// Where a named object, or the button labelled so, is on screen.
std::optional<ve::Vec2> Locate(vellora::TestApp& app, const char* what) {
  if (auto at = app.ScreenCenter(what)) return at;
  std::optional<ve::Vec2> at;
  app.engine().ForEachObject([&](ve::GameObject& o) {
    if (at || !o.activeInHierarchy()) return;
    auto* t = o.GetComponent<ve::Text>();
    if (!t || t->text != what) return;
    for (ve::GameObject* p = &o; p; p = p->parent()) {
      if (!p->GetComponent<ve::Button>()) continue;
      if (auto* rt = p->GetComponent<ve::RectTransform>()) {
        const ve::Rect r = rt->ScreenRect();
        at = ve::Vec2{r.x + r.w / 2, r.y + r.h / 2};
      }
      return;
    }
  });
  return at;
}

struct Figures {
  std::vector<double> logic, draw;
  long long allocs = 0;
  std::vector<long long> per_frame_allocs;
  long long warm_allocs = 0;  // in the second half, once every page was seen
  uint64_t rasters = 0;  // text images made
  int frames = 0;
  std::string ended_in;
};

double Pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int g_trace_at = -1;

Figures Play(const std::string& scene, int frames, const std::string& content_url, int trace, bool full) {
  vellora::TestApp::Options o;
  o.content_url = content_url;
  o.wait_for_clips = false;  // songs open ahead on their worker in real time, as in the game
  vellora::TestApp app(o);
  app.engine().log().SetQuiet(true);
  // The hub asks for consent and the entrance quiz first; a tour wants the games open.
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  Figures f;
  if (!app.Load(scene)) return f;
  ve::Video& video = app.app().video();
  video.drawEveryFrame = false;  // drawn and timed on its own below
  ve::Input& input = app.app().input();
  // Settle: loads, first tweens and the first drawing of the scene, which is
  // part of its load.
  for (int i = 0; i < 240; ++i) {
    app.Frames(1);
    video.DrawFrame();
  }
  const std::vector<Step> script = ScriptFor(scene);
  std::mt19937 rng(7);
  size_t next = 0;
  int wait = 0;
  const uint64_t r0 = video.text().rasterCount();
  f.logic.reserve(frames);
  f.draw.reserve(frames);
  f.per_frame_allocs.reserve(frames);
  // A press is held for one measured frame and let go before the next, so
  // every frame the player causes is timed and counted.
  std::optional<ve::Vec2> release;
  int release_key = 0;
  for (int i = 0; i < frames; ++i) {
    if (release) {
      input.InjectPointerUp(*release);
      release.reset();
    } else if (release_key) {
      input.InjectKey(release_key, false);
      release_key = 0;
    } else if (--wait <= 0) {
      const Step& s = script[next++ % script.size()];
      wait = s.wait;
      switch (s.kind) {
        case Step::TapName:
          if (std::getenv("VE_TOUR_VERBOSE"))
            std::fprintf(stderr, "%s frame %d: %s %s\n", scene.c_str(), i, s.name, Locate(app, s.name) ? "tapped" : "not shown");
          if (auto at = Locate(app, s.name)) {
            input.InjectPointerDown(*at);
            release = *at;
          }
          break;
        case Step::TapAt:
        case Step::TapRandom: {
          const ve::Vec2 at = s.kind == Step::TapAt ? s.at
                                                    : ve::Vec2{static_cast<float>(60 + rng() % 600),
                                                               static_cast<float>(200 + rng() % 1000)};
          input.InjectPointerDown(at);
          release = at;
          break;
        }
        case Step::AlertYes:
          if (app.alerts().IsShowing()) app.alerts().Press(0);
          break;
        case Step::KeyDown:
          input.InjectKey(s.key, true);
          break;
        case Step::KeyUp:
          input.InjectKey(s.key, false);
          break;
        case Step::AnswerKey: {
          const int key = SDLK_1 + static_cast<int>(rng() % 4);
          input.InjectKey(key, true);
          release_key = key;
          break;
        }
      }
    }
    if (const char* shots = std::getenv("VE_TOUR_SHOTS"); shots && i % std::max(1, std::atoi(shots)) == 0)
      app.Screenshot("tour_" + scene + "_" + std::to_string(i) + ".png");
    if (trace > 0 && i == (g_trace_at >= 0 ? g_trace_at : frames / 2)) bench::TraceNext(trace);
    const long long a0 = bench::ThreadAllocations();
    const auto t0 = Clock::now();
    app.Frames(1);
    if (full) video.renderer().InvalidateOutput();
    const auto t1 = Clock::now();
    video.DrawFrame();
    const auto t2 = Clock::now();
    f.allocs += bench::ThreadAllocations() - a0;
    f.per_frame_allocs.push_back(bench::ThreadAllocations() - a0);
    if (i >= frames / 2) f.warm_allocs += bench::ThreadAllocations() - a0;
    f.logic.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    f.draw.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    ++f.frames;
  }
  bench::TraceNext(0);
  if (const char* worst = std::getenv("VE_TOUR_WORST")) {
    // The slowest frames with what they did, to find what to move off the frame.
    std::vector<int> order(f.logic.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return f.logic[a] + f.draw[a] > f.logic[b] + f.draw[b]; });
    for (int k = 0; k < std::min<int>(std::atoi(worst), static_cast<int>(order.size())); ++k)
      std::fprintf(stderr, "%s worst frame %d: logic %.0f us, draw %.0f us, %lld allocations\n", scene.c_str(),
                   order[k], f.logic[order[k]], f.draw[order[k]], f.per_frame_allocs[order[k]]);
  }
  f.rasters = video.text().rasterCount() - r0;
  f.ended_in = app.engine().activeSceneName();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 2400;
  int trace = 0;
  bool full = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc) only.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace") && i + 1 < argc) trace = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace-at") && i + 1 < argc) g_trace_at = std::max(0, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--full")) full = true;
  }
  vellora::LocalContentServer server;
  if (!server.ok()) std::fprintf(stderr, "no content server: downloads fail (build content-server)\n");
  std::vector<std::string> scenes = only;
  if (scenes.empty()) {
    vellora::TestApp probe;
    scenes = probe.engine().SceneNames();
  }
  std::printf("%d driven frames per scene, software renderer 720x1280%s, machine under load\n", frames,
              full ? ", whole screen redrawn every frame" : "");
  std::printf("%-10s %9s %9s %9s | %9s %9s %9s | %9s %9s | %12s %9s %11s  %s\n", "scene", "logic p50", "p99", "max",
              "draw p50", "p99", "max", "frame p99", "max", "allocs/frame", "2nd half", "texts/frame", "ended in");
  for (const std::string& name : scenes) {
    Figures f = Play(name, frames, server.ok() ? server.url() : "", trace, full);
    if (f.frames == 0) continue;
    std::vector<double> total(f.logic.size());
    for (size_t i = 0; i < total.size(); ++i) total[i] = f.logic[i] + f.draw[i];
    std::printf("%-10s %9.1f %9.1f %9.1f | %9.1f %9.1f %9.1f | %9.1f %9.1f | %12.3f %9.3f %11.3f  %s\n", name.c_str(),
                Pct(f.logic, 0.5), Pct(f.logic, 0.99), Pct(f.logic, 1), Pct(f.draw, 0.5), Pct(f.draw, 0.99),
                Pct(f.draw, 1), Pct(total, 0.99), Pct(total, 1), static_cast<double>(f.allocs) / f.frames,
                static_cast<double>(f.warm_allocs) / std::max(1, f.frames - f.frames / 2),
                static_cast<double>(f.rasters) / f.frames,
                f.ended_in.c_str());
    std::fflush(stdout);
  }
  std::printf("times in microseconds\n");
  return 0;
}
