// frame_tour [--path | --no-path] [--path-frames N] [--goal-ms MS] [--play-goal-ms MS]
//            [--frames N] [--scene NAME]... [--trace N] [--trace-at F] [--full]
// First the player's path (see PlayPath): every change of scene timed from
// its first frame, reported apart from play; exits 1 when a transition frame
// or the in-play p99 misses its goal (8.3 ms: 120 fps). Then, unless --path,
// plays every scene headless the way a player moves through it (a script of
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
#include <sys/resource.h>
#include <random>
#include <string>
#include <vector>

#include "../common/malloc_counter.h"
#include "app/app.h"
#include "app/headless/test_app.h"
#include "content/games.h"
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

// Plays a script one frame at a time: a press is held for one frame and let
// go before the next, so every frame the player causes is timed.
class Driver {
 public:
  Driver(vellora::TestApp& app, std::vector<Step> script) : app_(app), script_(std::move(script)) {}

  // The move due before the next frame, if any.
  void Next(const std::string& scene, int frame) {
    ve::Input& input = app_.app().input();
    if (release_) {
      input.InjectPointerUp(*release_);
      release_.reset();
      return;
    }
    if (release_key_) {
      input.InjectKey(release_key_, false);
      release_key_ = 0;
      return;
    }
    if (--wait_ > 0 || script_.empty()) return;
    const Step& s = script_[next_++ % script_.size()];
    wait_ = s.wait;
    switch (s.kind) {
      case Step::TapName:
        if (std::getenv("VE_TOUR_VERBOSE"))
          std::fprintf(stderr, "%s frame %d: %s %s\n", scene.c_str(), frame, s.name,
                       Locate(app_, s.name) ? "tapped" : "not shown");
        if (auto at = Locate(app_, s.name)) {
          input.InjectPointerDown(*at);
          release_ = *at;
        }
        break;
      case Step::TapAt:
      case Step::TapRandom: {
        const ve::Vec2 at = s.kind == Step::TapAt ? s.at
                                                  : ve::Vec2{static_cast<float>(60 + rng_() % 600),
                                                             static_cast<float>(200 + rng_() % 1000)};
        input.InjectPointerDown(at);
        release_ = at;
        break;
      }
      case Step::AlertYes:
        if (app_.alerts().IsShowing()) app_.alerts().Press(0);
        break;
      case Step::KeyDown:
        input.InjectKey(s.key, true);
        break;
      case Step::KeyUp:
        input.InjectKey(s.key, false);
        break;
      case Step::AnswerKey: {
        const int key = SDLK_1 + static_cast<int>(rng_() % 4);
        input.InjectKey(key, true);
        release_key_ = key;
        break;
      }
    }
  }

 private:
  vellora::TestApp& app_;
  std::vector<Step> script_;
  std::mt19937 rng_{7};
  size_t next_ = 0;
  int wait_ = 0;
  std::optional<ve::Vec2> release_;
  int release_key_ = 0;
};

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
  o.load_off_frame = true;
  vellora::TestApp app(o);
  app.engine().log().SetQuiet(true);
  // The hub asks for consent and the entrance quiz first; a tour wants the games open.
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  Figures f;
  if (!app.Load(scene)) return f;
  ve::Video& video = app.app().video();
  video.drawEveryFrame = false;  // drawn and timed on its own below
  // Settle: loads, first tweens and the first drawing of the scene, which is
  // part of its load.
  for (int i = 0; i < 240; ++i) {
    app.Frames(1);
    video.DrawFrame();
  }
  const uint64_t r0 = video.text().rasterCount();
  f.logic.reserve(frames);
  f.draw.reserve(frames);
  f.per_frame_allocs.reserve(frames);
  Driver drive(app, ScriptFor(scene));
  for (int i = 0; i < frames; ++i) {
    drive.Next(scene, i);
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

// ---- the player's path ----
//
// One run, as a player goes: Home from the start, then each game (its group
// page, its tile), a round of play with its end panel, Escape back to Home;
// then the duel and the gallery. Nothing waits before measuring: every frame
// from the first is timed. A transition is the frames from the tap (or key)
// that leaves a scene to kSettle frames after the next one is loaded.

constexpr int kSettle = 60;

struct Transition {
  std::string from, to;
  double worst_ms = 0;
  int over = 0;  // frames over the goal
  int frames = 0;
  long long allocs = 0;
};

struct PathFigures {
  std::vector<Transition> transitions;
  std::vector<std::pair<std::string, std::vector<double>>> play;  // scene, frame times in play
  // Per scene in play: the most pixel bytes one frame copied or converted
  // into textures on the game thread (a photo arriving should cost none).
  std::vector<std::pair<std::string, uint64_t>> play_converted;
  double start_ms = 0;  // the first load of Home (the run's start)
  double wall_s = 0, cpu_s = 0;
  int frames = 0;
  bool lost = false;  // a destination was never reached
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

PathFigures PlayPath(const std::string& content_url, int play_frames, double goal_ms) {
  vellora::TestApp::Options o;
  o.content_url = content_url;
  o.wait_for_clips = false;
  o.load_off_frame = true;  // as in the game's window
  const auto w0 = Clock::now();
  const double c0 = CpuSeconds();
  PathFigures f;
  vellora::TestApp app(o);
  app.engine().log().SetQuiet(true);
  app.store().SetInt("PolicyAccept", 1000);
  app.store().SetInt("GameIsUnlocked", 1);
  ve::Video& video = app.app().video();
  video.drawEveryFrame = false;
  {
    const auto t0 = Clock::now();
    app.Load("Home");
    video.DrawFrame();
    f.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  ve::Engine& e = app.engine();
  Transition* open = nullptr;  // the transition being timed
  int settle = 0;
  std::vector<double>* play = nullptr;
  auto begin = [&](const std::string& to) {
    f.transitions.push_back({e.activeSceneName(), to});
    open = &f.transitions.back();
    settle = -1;  // until the scene changes
    play = nullptr;
  };
  // One frame, timed; its time goes to the open transition or to the play of the scene.
  auto tick = [&] {
    const std::string before = e.activeSceneName();
    const long long a0 = bench::ThreadAllocations();
    const uint64_t conv0 = video.renderer().stats().bytes_converted;
    const auto t0 = Clock::now();
    app.Frames(1);
    video.DrawFrame();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const uint64_t converted = video.renderer().stats().bytes_converted - conv0;
    ++f.frames;
    const bool changed = e.activeSceneName() != before;
    if (changed && !open) {  // a change nobody asked for (a game's own way home)
      f.transitions.push_back({before, e.activeSceneName()});
      open = &f.transitions.back();
      settle = kSettle;
    } else if (changed && open) {
      open->to = e.activeSceneName();
      settle = kSettle;
    }
    if (open) {
      if (std::getenv("VE_TOUR_FRAMES") && settle > kSettle - 8)
        std::fprintf(stderr, "  %s -> %s frame %d: %.2f ms%s\n", open->from.c_str(), open->to.c_str(), open->frames,
                     ms, changed ? " (load)" : "");
      open->worst_ms = std::max(open->worst_ms, ms);
      open->over += ms > goal_ms;
      ++open->frames;
      open->allocs += bench::ThreadAllocations() - a0;
      if (settle > 0 && --settle == 0) open = nullptr;
      return;
    }
    if (!play || f.play.back().first != e.activeSceneName()) {
      f.play.push_back({e.activeSceneName(), {}});
      play = &f.play.back().second;
    }
    play->push_back(ms);
    auto conv = std::find_if(f.play_converted.begin(), f.play_converted.end(),
                             [&](auto& c) { return c.first == e.activeSceneName(); });
    if (conv == f.play_converted.end()) f.play_converted.push_back({e.activeSceneName(), converted});
    else conv->second = std::max(conv->second, converted);
  };
  auto run = [&](Driver& d, const std::string& scene, int n) {
    for (int i = 0; i < n; ++i) {
      d.Next(scene, i);
      tick();
    }
  };
  auto wait_scene = [&](const std::string& name, int limit) {
    for (int i = 0; i < limit && e.activeSceneName() != name; ++i) tick();
    if (e.activeSceneName() != name) {
      if (open && settle < 0) f.transitions.pop_back();
      open = nullptr;
      return false;
    }
    while (open) tick();  // the settle frames
    return true;
  };
  auto tap = [&](const char* what) {
    if (auto at = Locate(app, what)) {
      app.app().input().InjectPointerDown(*at);
      tick();
      app.app().input().InjectPointerUp(*at);
      return true;
    }
    return false;
  };
  // Home as it opens: the day's dialog comes up and is read.
  for (int i = 0; i < 120; ++i) tick();
  struct Dest {
    std::string scene;
    int group;
  };
  std::vector<Dest> dests;
  for (const content::GameRow& g : content::Games()) dests.push_back({std::string(g.scene), static_cast<int>(g.group)});
  dests.push_back({"Multi", 3});
  dests.push_back({"Gallery", 4});
  for (const Dest& d : dests) {
    for (int i = 0; i < 30; ++i) tick();
    // A dialog left open (the day's missions) closes first, as a player would.
    if (app.Shown("BtnCloseDaily")) tap("BtnCloseDaily");
    for (int i = 0; i < 20; ++i) tick();
    const std::string group = "BtnGroup" + std::to_string(d.group);
    if (d.group >= 3) begin(d.scene);
    tap(group.c_str());
    if (d.group < 3) {
      for (int i = 0; i < 40; ++i) tick();
      begin(d.scene);
      tap(("Tile" + d.scene.substr(2)).c_str());
    }
    if (std::getenv("VE_TOUR_VERBOSE")) std::fprintf(stderr, "path: to %s\n", d.scene.c_str());
    if (!wait_scene(d.scene, 240)) {
      std::fprintf(stderr, "path: %s was not reached (in %s)\n", d.scene.c_str(), e.activeSceneName().c_str());
      f.lost = true;
      if (e.activeSceneName() != "Home") break;
      continue;
    }
    Driver in_game(app, ScriptFor(d.scene));
    run(in_game, d.scene, play_frames);
    // Back: Escape as a player presses it, until Home is there.
    for (int k = 0; k < 40 && e.activeSceneName() != "Home"; ++k) {
      if (std::getenv("VE_TOUR_VERBOSE"))
        std::fprintf(stderr, "path: Escape in %s (alert %d)\n", e.activeSceneName().c_str(), app.alerts().IsShowing());
      if (!open) begin("Home");
      // Escape first; a screen it does not leave is left by its own button.
      bool tapped = false;
      if (k % 2 == 1)
        for (const char* way : {"Home", "Quit", "Back", "Close", "Cancel"})
          if (!tapped && Locate(app, way)) tapped = tap(way);
      if (!tapped) {
        app.app().input().InjectKey(SDLK_ESCAPE, true);
        tick();
        app.app().input().InjectKey(SDLK_ESCAPE, false);
      }
      for (int i = 0; i < 30 && e.activeSceneName() != "Home"; ++i) tick();
      // The key closed a dialog and the scene stayed: that was play.
      if (e.activeSceneName() != "Home" && open && settle < 0) {
        f.transitions.pop_back();
        open = nullptr;
      }
    }
    if (!wait_scene("Home", 240)) {
      std::fprintf(stderr, "path: no way home from %s (screen in /tmp/ve_tour_stuck.png)\n", d.scene.c_str());
      app.Screenshot("/tmp/ve_tour_stuck.png");
      f.lost = true;
      break;
    }
  }
  f.wall_s = std::chrono::duration<double>(Clock::now() - w0).count();
  f.cpu_s = CpuSeconds() - c0;
  return f;
}

// Prints the path's figures; false when a goal was missed.
bool ReportPath(const PathFigures& f, double goal_ms, double play_goal_ms) {
  std::printf("player's path: Home, every tile, the duel, the gallery; software renderer 720x1280, no wait before measuring\n");
  std::printf("start (first load of Home, drawn): %.1f ms\n", f.start_ms);
  std::printf("%-20s %10s %8s %8s %8s\n", "transition", "worst ms", "frames", ">goal", "allocs");
  bool ok = !f.lost;
  for (const Transition& t : f.transitions) {
    const std::string name = t.from + " -> " + t.to;
    std::printf("%-20s %10.2f %8d %8d %8lld%s\n", name.c_str(), t.worst_ms, t.frames, t.over, t.allocs,
                t.worst_ms > goal_ms ? "  MISSED" : "");
    ok = ok && t.worst_ms <= goal_ms;
  }
  std::printf("%-10s %9s %9s %9s %8s %14s\n", "in play", "p50 ms", "p99 ms", "max ms", "frames", "max conv KB");
  std::vector<std::pair<std::string, std::vector<double>>> merged;
  for (const auto& [scene, times] : f.play) {
    auto it = std::find_if(merged.begin(), merged.end(), [&](auto& m) { return m.first == scene; });
    if (it == merged.end()) merged.push_back({scene, times});
    else it->second.insert(it->second.end(), times.begin(), times.end());
  }
  for (const auto& [scene, times] : merged) {
    const double p99 = Pct(times, 0.99);
    uint64_t conv = 0;
    for (const auto& [name, bytes] : f.play_converted)
      if (name == scene) conv = bytes;
    std::printf("%-10s %9.2f %9.2f %9.2f %8zu %14.0f%s\n", scene.c_str(), Pct(times, 0.5), p99, Pct(times, 1),
                times.size(), conv / 1024.0, p99 > play_goal_ms ? "  MISSED" : "");
    ok = ok && p99 <= play_goal_ms;
  }
  std::printf("whole path: %d frames, %.1f s wall, CPU of all threads %.1f s (%.0f %% of a core)\n", f.frames, f.wall_s,
              f.cpu_s, 100 * f.cpu_s / std::max(1e-9, f.wall_s));
  std::printf("goals: every transition frame <= %.1f ms, in-play p99 <= %.1f ms: %s\n", goal_ms, play_goal_ms,
              ok ? "met" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 2400;
  int trace = 0;
  bool full = false;
  bool path_only = false, scenes_only = false;
  int path_frames = 1200;
  double goal_ms = 8.3, play_goal_ms = 8.3;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc) only.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace") && i + 1 < argc) trace = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace-at") && i + 1 < argc) g_trace_at = std::max(0, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--full")) full = true;
    else if (!std::strcmp(argv[i], "--path")) path_only = true;
    else if (!std::strcmp(argv[i], "--no-path")) scenes_only = true;
    else if (!std::strcmp(argv[i], "--path-frames") && i + 1 < argc) path_frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--goal-ms") && i + 1 < argc) goal_ms = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--play-goal-ms") && i + 1 < argc) play_goal_ms = std::atof(argv[++i]);
  }
  if (!only.empty()) scenes_only = true;
  vellora::LocalContentServer server;
  if (!server.ok()) std::fprintf(stderr, "no content server: downloads fail (build content-server)\n");
  bool ok = true;
  if (!scenes_only) {
    const PathFigures pf = PlayPath(server.ok() ? server.url() : "", path_frames, goal_ms);
    ok = ReportPath(pf, goal_ms, play_goal_ms);
    std::fflush(stdout);
    if (path_only) return ok ? 0 : 1;
    std::printf("\n");
  }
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
  return ok ? 0 : 1;
}
