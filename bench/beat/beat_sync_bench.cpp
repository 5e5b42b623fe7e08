// Feel The Beat against its music, every one of the 22 songs played whole
// through the real mixer on a simulated sound card whose clock runs 0.5 %
// fast for the first half and 0.5 % slow for the second, with one 300 ms
// hitch of the frame loop at a third of the song. A bot taps when each note
// leaves the output (as the output reports it).
//
//   max_sync_error_ms   largest gap, after the first second, between the
//                       host time an orb reaches the pad line and the time
//                       its note leaves the simulated output (from the
//                       mixed position and the device's own record)
//   max_judge_error_ms  largest gap between a tap's judged song time and
//                       the song time leaving the output at its event time
//   frame_clock_ms      the same taps judged on summed frame times, the
//                       clock the game had before (the peer)
// Goal: both of the first two at most 1 ms on every song.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "games/beat/feel_the_beat.h"

namespace {

namespace fs = std::filesystem;
using vellora::FTBOrb;
using vellora::FTBPlay;

struct SongResult {
  double sync_ms = 0, judge_ms = 0, frame_clock_ms = 0;
  size_t taps = 0;
  int perfect = 0;
  bool ok = false;
};

SongResult PlaySong(vellora::LocalContentServer& server, int id) {
  SongResult r;
  vellora::TestApp::Options o;
  o.software_video = false;
  o.content_url = server.url();
  vellora::TestApp app(o);
  app.app().gameSettings().check_url = server.url() + "/ping";
  if (!app.engine().HasScene("GM11")) app.engine().RegisterScene("GM11", 12, vellora::BuildFeelTheBeat);
  vellora::MyCommon::Get().playingGame = 11;
  const std::string folder = app.app().gameSettings().data_dir + "/FeelTheBeat/";
  fs::create_directories(folder);
  const std::string name = "ftb" + std::to_string(id) + ".mp3";
  fs::copy_file(std::string(VELLORA_BUILD_DIR) + "/served/vellora/Beats/" + name, folder + name,
                fs::copy_options::overwrite_existing);
  if (!app.Load("GM11")) return r;
  auto* lib = app.engine().FindComponent<vellora::FTBSongLib>(true);
  auto* play = app.engine().FindComponent<FTBPlay>(true);
  auto* build = app.engine().FindComponent<vellora::FTBBuild>(true);
  ve::Audio* audio = app.engine().Get<ve::Audio>();
  for (int i = 0; i < 20000 && !app.Shown("_CTNList"); ++i) {
    app.Frames(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  double rate = 1.005;
  audio->SetSimulatedOutput({rate, 1024, 512});
  lib->PickASong(id);
  for (int i = 0; i < 20000 && !play->wePlaying; ++i) {
    app.Frames(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!play->wePlaying) return r;
  const auto& clip = play->sPlayer->clip();
  for (int i = 0; i < 20000 && !clip->IsFullyDecoded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<float>& beats = play->theTimingNode;
  const double len = clip->LengthSeconds();

  struct Tap {
    double beat, at, summed;
  };
  std::vector<Tap> taps;
  std::vector<double> host, song;                       // per frame
  std::vector<std::pair<int64_t, double>> mixed_at;     // per frame: mixed frames, clip seconds mixed
  size_t next = 0;
  double summed = -play->theDelayToStart;
  bool slowed = false, hitched = false;
  while (play->wePlaying) {
    const double t = play->SongTime();
    if (!slowed && t > len / 2) {
      rate = 0.995;
      audio->SetSimulatedRate(rate);
      slowed = true;
    }
    double dt = app.frameSeconds();
    if (!hitched && t > len / 3) {
      dt = 0.3;
      hitched = true;
    }
    const double end = app.hostTime() + dt;
    int touch = 0;
    const auto h = play->sPlayer->Heard();
    while (h && h->playing && next < beats.size()) {
      const double leave = h->stamp + (beats[next] - h->sec) / (h->rate * rate);
      if (leave > end) break;
      int lane = -1;
      for (ve::GameObject* ob : build->_Pool)
        if (auto* orb = ob->GetComponent<FTBOrb>(); ob->activeSelf() && orb->myTime == beats[next] && !orb->passed)
          lane = orb->lane;
      const double at = std::max(leave, app.hostTime() + 1e-6);
      if (lane >= 0) {
        app.PressAt(*app.ScreenCenter("Pad" + std::to_string(lane)), at, touch++);
        taps.push_back({beats[next], at, summed + dt});
      }
      ++next;
    }
    if (dt > app.frameSeconds() * 1.5) app.Hitch(dt);
    else app.Frames(1);
    summed += dt;
    host.push_back(app.hostTime());
    song.push_back(play->SongTime());
    if (play->sPlayer->isPlaying()) mixed_at.push_back({audio->mixedFrames(), play->sPlayer->time()});
  }
  // When the note of song time `t` leaves the output: where the mixer had
  // it, then when the device played that frame.
  auto leave_of = [&](double t) -> std::optional<double> {
    for (size_t k = 1; k < mixed_at.size(); ++k) {
      const auto [m0, p0] = mixed_at[k - 1];
      const auto [m1, p1] = mixed_at[k];
      if (p0 < t && t <= p1 && p1 > p0) {
        const double f = static_cast<double>(m0) + (t - p0) / (p1 - p0) * static_cast<double>(m1 - m0);
        return audio->SimulatedLeaveTime(static_cast<int64_t>(std::llround(f)));
      }
    }
    return std::nullopt;
  };
  for (float b : beats) {
    if (b < 1) continue;
    // The frames either side of the orb reaching the pad line.
    for (size_t k = 1; k < song.size(); ++k)
      if (song[k - 1] < b && b <= song[k]) {
        const double reach = host[k - 1] + (b - song[k - 1]) / (song[k] - song[k - 1]) * (host[k] - host[k - 1]);
        if (const auto l = leave_of(b)) r.sync_ms = std::max(r.sync_ms, std::fabs(reach - *l) * 1000);
        break;
      }
  }
  const auto& errs = play->tally().errorsMs;
  for (size_t i = 0; i < taps.size() && i < errs.size(); ++i) {
    const auto l = leave_of(taps[i].beat);
    if (!l) continue;
    // The song time truly at the output when the tap happened.
    const double truth = taps[i].beat + (taps[i].at - *l) * rate;
    const double judged = taps[i].beat + errs[i] / 1000.0;
    r.judge_ms = std::max(r.judge_ms, std::fabs(judged - truth) * 1000);
    r.frame_clock_ms = std::max(r.frame_clock_ms, std::fabs(taps[i].summed - truth) * 1000);
  }
  r.taps = taps.size();
  r.perfect = play->tally().perfect;
  r.ok = r.taps == beats.size() && errs.size() == r.taps;
  return r;
}

void BM_BeatSyncAllSongs(benchmark::State& state) {
  vellora::LocalContentServer server;
  for (auto _ : state) {
    double sync = 0, judge = 0, frame_clock = 0;
    int songs = 0, perfect = 0;
    size_t taps = 0;
    for (int id = 0; id < 22; ++id) {
      const SongResult r = PlaySong(server, id);
      std::printf("song %2d: %4zu taps, %4d PERFECT, sync %.3f ms, judge %.3f ms, frame clock %.0f ms%s\n", id, r.taps,
                  r.perfect, r.sync_ms, r.judge_ms, r.frame_clock_ms, r.ok ? "" : "  (incomplete)");
      songs += r.ok;
      taps += r.taps;
      perfect += r.perfect;
      sync = std::max(sync, r.sync_ms);
      judge = std::max(judge, r.judge_ms);
      frame_clock = std::max(frame_clock, r.frame_clock_ms);
    }
    std::printf("songs_played %d / 22, taps %zu, PERFECT %d\n", songs, taps, perfect);
    std::printf("max_sync_error_ms %.3f\nmax_judge_error_ms %.3f\n", sync, judge);
    std::printf("frame_clock_max_error_ms %.1f (peer: summed frame times), ratio %.0fx\n", frame_clock,
                frame_clock / std::max(judge, 1e-3));
    state.counters["max_sync_error_ms"] = sync;
    state.counters["max_judge_error_ms"] = judge;
    state.counters["frame_clock_max_error_ms"] = frame_clock;
  }
}
BENCHMARK(BM_BeatSyncAllSongs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
