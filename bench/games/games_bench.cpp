// Frame cost of the two games, headless (null renderer, virtual clock):
//   Razi/FullPlay     10,000 frames of a scripted player that tilts toward
//                     the next block, replaying after each loss; p50/p99/max
//                     of the whole frame (input, physics, update, tweens)
//                     and heap allocations in frames of play.
//   SongGuess/ClipStart  the frames that start a new clip (and the frames
//                     that load the next one ahead), over 300 questions.
#include <SDL_keycode.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/alloc_counter.h"
#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "games/arcade/razi/razi.h"
#include "games/quiz/song_guess/song_guess.h"
#include "widgets/timer_control.h"

namespace {
using Clock = std::chrono::steady_clock;
using vellora::DownControl;
using vellora::DownState;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's samples in frame order. The rank is
// rounded to the nearest index: with 10,000 samples, p = 0.99 gives 0.99 * 9999 + 0.5 = 9899.51,
// so index 9899, and p = 1.0 gives the last one, the maximum. No samples give 0.
double Pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

vellora::TestApp::Options Headless() {
  vellora::TestApp::Options o;
  o.software_video = false;
  return o;
}

// Tilts toward the block after the one the ball is on (or falls to).
struct RaziBot {
  DownControl* c;
  ve::Input* in;
  int held = 0;  // -1 left, +1 right

  // Linear scan for the block nearest under y. The comparison with y is strict and the result is
  // null when nothing lies below, which Step has to check before it looks for the block after
  // that.
  const ve::GameObject* HighestBelow(float y) const {
    const ve::GameObject* best = nullptr;
    for (const ve::GameObject* b : c->_BlockPool) {
      const float by = b->transform().position().y;
      if (by < y && (!best || by > best->transform().position().y)) best = b;
    }
    return best;
  }
  // Called once before each frame. It works out the key wanted now and injects only the difference
  // from the key already held, so a steady tilt sends no new events. In states other than Ready
  // and Playing the wanted value stays 0, which lets go of the key.
  void Step() {
    int want = 0;
    if (c->currentState == DownState::Ready) want = 1;
    if (c->currentState == DownState::Playing) {
      const ve::Vec3 ball = c->_TheCharacter->transform().position();
      const ve::GameObject* on = HighestBelow(ball.y - 0.05f);
      // Starts 0.1 below the first block, so that block and others at about its height are not
      // taken for the next one.
      const ve::GameObject* next = on ? HighestBelow(on->transform().position().y - 0.1f) : nullptr;
      if (on && next) {
        const float dir = next->transform().position().x - on->transform().position().x;
        const float target = dir > 0 ? -24.0f : 24.0f;
        const float step = c->_RTAngleOnHold;
        // Half a step of slack on each side keeps the bot from switching keys every frame around
        // the target. With a step of 2 and a target of 24, right is held above 25, left below 23,
        // and neither in between.
        if (c->_TheAngle > target + step * 0.5f) want = 1;
        else if (c->_TheAngle < target - step * 0.5f) want = -1;
      }
    }
    if (want == held) return;
    // The old key is released before the new one goes down, so left and right are not held
    // together when the direction flips.
    if (held) in->InjectKey(held > 0 ? SDLK_RIGHT : SDLK_LEFT, false);
    if (want) in->InjectKey(want > 0 ? SDLK_RIGHT : SDLK_LEFT, true);
    held = want;
  }
};

void BM_RaziFullPlay(benchmark::State& state) {
  for (auto _ : state) {
    vellora::TestApp app(Headless());
    vellora::MyCommon::Get().playingGame = 0;
    app.Load("GM0");
    auto* ctrl = app.engine().FindComponent<DownControl>();
    RaziBot bot{ctrl, &app.app().input()};
    app.Frames(4);
    std::vector<double> all, play;
    long long play_allocs = 0, play_frames_with_alloc = 0;
    int games = 0, best = 0, score_sum = 0, over_frames = 0;
    for (int f = 0; f < 10000; ++f) {
      // The bot moves before the counters and the clock are read, so its block scans and key
      // events stay out of the figures, while the frame's handling of those keys is in them.
      bot.Step();
      const bool playing = ctrl->currentState == DownState::Playing;
      const long long a0 = bench::Allocations();
      const auto t0 = Clock::now();
      app.Frames(1);
      const double ms = Ms(Clock::now() - t0);
      // Read before the push_back calls below, whose growing vectors would otherwise count as the
      // frame's allocations. The count is that of the whole process, not just of this thread.
      const long long da = bench::Allocations() - a0;
      all.push_back(ms);
      // The state has to be Playing both before and after the frame, so frames that start or end a
      // game count in the overall percentiles but not in the play figures.
      if (playing && ctrl->currentState == DownState::Playing) {
        play.push_back(ms);
        play_allocs += da;
        play_frames_with_alloc += da > 0;
        if (da > 0 && std::getenv("BENCH_TRACE"))
          std::fprintf(stderr, "frame %d: %lld allocs, score %d, plus %d, angle %.1f\n", f, da, ctrl->theScore,
                       ctrl->plusTaken, ctrl->_TheAngle);
      }
      // The loss screen runs for 101 frames before the score is taken and the game restarted. A
      // game still running at frame 10,000 is therefore missing from games, best_score and
      // mean_score.
      if (ctrl->currentState == DownState::Over && ++over_frames > 100) {
        ++games;
        best = std::max(best, ctrl->theScore);
        score_sum += ctrl->theScore;
        over_frames = 0;
        ctrl->CallPreload();
      }
    }
    state.counters["p50_ms"] = Pct(all, 0.5);
    state.counters["p99_ms"] = Pct(all, 0.99);
    state.counters["max_ms"] = Pct(all, 1.0);
    state.counters["play_p99_ms"] = Pct(play, 0.99);
    state.counters["play_frames"] = static_cast<double>(play.size());
    state.counters["play_allocs"] = static_cast<double>(play_allocs);
    state.counters["play_frames_alloc"] = static_cast<double>(play_frames_with_alloc);
    state.counters["games"] = games;
    state.counters["best_score"] = best;
    state.counters["mean_score"] = games ? static_cast<double>(score_sum) / games : 0;
  }
}
// One iteration, as the loop inside already holds the 10,000 samples and the counters are
// overwritten by each pass.
BENCHMARK(BM_RaziFullPlay)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SongGuessClipStart(benchmark::State& state) {
  for (auto _ : state) {
    vellora::TestApp app(Headless());
    vellora::MyCommon::Get().playingGame = 5;
    app.Load("GM5");
    app.Frames(2);
    auto* game = app.engine().FindComponent<vellora::SongGame>();
    auto* quiz = game->qManager;
    game->ClickPlay();
    game->_Timer->counting = false;  // an endless round: only the clip starts matter
    std::vector<double> start, ahead, other;
    for (int q = 0; q < 300; ++q) {
      quiz->UserAnswer(q % 4);
      bool started = false;
      for (int f = 0; f < 60; ++f) {
        const int song = quiz->currentSong();
        const bool was_pick = quiz->canPick;
        const auto t0 = Clock::now();
        app.Frames(1);
        const double ms = Ms(Clock::now() - t0);
        // A clip start is the frame in which picking becomes possible and the song changes
        // together. Both values are read before the frame, since afterwards the change could not
        // be seen.
        if (!was_pick && quiz->canPick && quiz->currentSong() != song) {
          start.push_back(ms);
          started = true;
        } else if (started && ahead.size() < start.size()) {
          ahead.push_back(ms);  // the next song's clip is read the frame after
        } else {
          other.push_back(ms);
        }
        // Leaves the question once its start and the frame after it are recorded, but not before
        // 54 frames have run (f = 53). Otherwise it gives up after 60 and answers the next
        // question.
        if (started && ahead.size() == start.size() && f > 52) break;
      }
    }
    state.counters["start_p50_ms"] = Pct(start, 0.5);
    state.counters["start_p99_ms"] = Pct(start, 0.99);
    state.counters["start_max_ms"] = Pct(start, 1.0);
    state.counters["ahead_p99_ms"] = Pct(ahead, 0.99);
    state.counters["other_p99_ms"] = Pct(other, 0.99);
    state.counters["clips"] = static_cast<double>(start.size());
  }
}
BENCHMARK(BM_SongGuessClipStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
