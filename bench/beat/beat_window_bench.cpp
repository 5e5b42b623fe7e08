// Feel The Beat on the real path: the game in an X window under Xvfb, its
// sound through SDL's real audio callback on the disk driver (written into
// a pipe this program reads, so every block's time is known), and a bot on
// its own X connection pressing the lane keys through XTest when each note
// of the map leaves the output. The judgement is read from the game.
//
// The sound's truth comes from the pipe alone: the song is found in the
// output by correlation with the decoded clip, and a sample leaves the
// "device" while its block plays out, from the block's arrival to the next
// (the disk driver sleeps a whole number of milliseconds per block, so
// 4096-frame blocks give device rates of about 1.003, 1.08 and 0.92).
//
// Per case it prints
//   tap error   judged song time of each tap minus the song time the output
//               played at the bot's press: mean and max (goal: mean within
//               +-1 ms, max within 2 ms)
//   read-time   the same taps timed when the frame read them (SDL's stamp,
//               what the game had before): mean and max, and the ratio
//   picture     each frame's song time against the sound at the frame's
//               time, over the whole song (goal: max within 2 ms)
// and exits non-zero when a case misses a goal.
//
//   build/bench/bench_beat_window [--case NAME] [--song N] [--sdl-stamps]
//
// --sdl-stamps runs the game without the platform's event times (SDL's
// stamp, taken when the loop pumps events: the game before them).
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/xvfb.h"
#include "app/app.h"
#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/input/event_clock.h"
#include "engine/input/input.h"
#include "engine/render/video.h"
#include "engine/time/time.h"
#include "games/beat/feel_the_beat.h"

// X last: its macros (None, Status, Bool) would break the headers above.
#include <SDL.h>
#ifndef SDL_VIDEO_DRIVER_X11
#define SDL_VIDEO_DRIVER_X11 1
#endif
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ve::HostSeconds;

constexpr int kRate = 48000;
constexpr int kBlock = 4096;

// The harness (the X server, the pipe reader, the bot) runs ahead of
// everything else where the system allows it, so a loaded machine delays
// the game, whose timing is measured, and not the measurement. Returns
// false when it is not allowed (not root): the figures then carry the
// machine's scheduling noise.
bool Prioritise(pid_t pid) {
  sched_param sp{};
  sp.sched_priority = 20;
  return sched_setscheduler(pid, SCHED_FIFO, &sp) == 0;
}
bool PrioritiseThisThread() {
  sched_param sp{};
  sp.sched_priority = 20;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

// SDL's audio thread, in real time as a sound server's device thread is.
bool PrioritiseAudioThread() {
  bool any = false;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/self/task", ec)) {
    FILE* f = std::fopen((t.path() / "comm").c_str(), "r");
    if (!f) continue;
    char name[64] = {};
    const bool got = std::fgets(name, sizeof name, f) != nullptr;
    std::fclose(f);
    if (got && std::strncmp(name, "SDLAudio", 8) == 0) any |= Prioritise(std::atoi(t.path().filename().c_str()));
  }
  return any;
}

// Stopped from outside (a timeout), the X server goes too.
pid_t g_xvfb = 0;
void StopOnSignal(int sig) {
  if (g_xvfb > 0) kill(g_xvfb, SIGTERM);
  _exit(128 + sig);
}

using bench::Xvfb;

// The disk driver's output, read from a pipe as it is written.
struct OutputTap {
  std::string path;
  std::thread th;
  std::atomic<bool> stop{false};
  std::atomic<int> fd{-1};
  mutable std::mutex mu;
  std::vector<char> raw;       // float stereo, interleaved, as written
  // Each write of the driver as it arrived: its first frame and host time.
  // A write may come in several reads, microseconds apart; writes are a
  // block's sleep apart, whatever size SDL gave the block.
  struct Arrival {
    double frame, t;
  };
  std::vector<Arrival> arrivals;

  bool Open(const std::string& p) {
    path = p;
    fs::remove(path);
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    raw.reserve(static_cast<size_t>(kRate) * 8 * 400);
    arrivals.reserve(kRate * 400 / 256);
    th = std::thread([this] { Run(); });
    return true;
  }
  void Run() {
    PrioritiseThisThread();
    const int f = open(path.c_str(), O_RDONLY);
    if (f < 0) return;
    fd = f;
    std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    double last_read = -1;
    while (!stop) {
      const ssize_t n = read(f, buf.data(), buf.size());
      const double t = HostSeconds();
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mu);
      if (last_read < 0 || t - last_read > 0.003) arrivals.push_back({static_cast<double>(bytes) / 8, t});
      last_read = t;
      raw.insert(raw.end(), buf.data(), buf.data() + n);
      bytes += static_cast<size_t>(n);
    }
    close(f);
  }
  void Close() {
    if (path.empty()) return;
    stop = true;
    // The writer is gone by now; a reader still waiting for one is woken by opening the other end.
    if (fd < 0) {
      const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
    }
    if (th.joinable()) th.join();
    fs::remove(path);
    path.clear();
  }
  // Host time output frame `m` leaves: a write plays from its arrival to the next one's.
  std::optional<double> LeaveTime(double m) const {
    std::lock_guard<std::mutex> lock(mu);
    auto it = std::upper_bound(arrivals.begin(), arrivals.end(), m,
                               [](double v, const Arrival& a) { return v < a.frame; });
    if (it == arrivals.begin() || it == arrivals.end()) return std::nullopt;
    const Arrival& a = *(it - 1);
    const Arrival& b = *it;
    return a.t + (m - a.frame) / (b.frame - a.frame) * (b.t - a.t);
  }
  // Output frame leaving at host time `h` (fractional).
  std::optional<double> FrameAt(double h) const {
    std::lock_guard<std::mutex> lock(mu);
    auto it = std::upper_bound(arrivals.begin(), arrivals.end(), h, [](double v, const Arrival& a) { return v < a.t; });
    if (it == arrivals.begin() || it == arrivals.end()) return std::nullopt;
    const Arrival& a = *(it - 1);
    const Arrival& b = *it;
    return a.frame + (h - a.t) / (b.t - a.t) * (b.frame - a.frame);
  }
  // When frame `m` will leave, from the recent pace of the writes.
  std::optional<double> PredictLeave(double m) const {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (arrivals.size() < 26) return std::nullopt;
      const Arrival& last = arrivals.back();
      if (m >= last.frame) {
        const Arrival& old = arrivals[arrivals.size() - 25];
        return last.t + (m - last.frame) * (last.t - old.t) / (last.frame - old.frame);
      }
    }
    return LeaveTime(m);
  }
  double Rate() const {
    std::lock_guard<std::mutex> lock(mu);
    if (arrivals.size() < 40) return 0;
    const Arrival& a = arrivals[8];
    const Arrival& b = arrivals[arrivals.size() - 2];
    return (b.frame - a.frame) / kRate / (b.t - a.t);
  }
  ~OutputTap() { Close(); }
};

// Clip seconds of the song at output frame m_ref: the lag of best correlation
// between the output and the decoded clip (as the mixer resamples it).
struct SongInOutput {
  double m_ref = 0, p_ref = 0;
  bool found = false;
  double ClipAt(double m) const { return p_ref + (m - m_ref) / kRate; }
  double FrameOf(double p) const { return m_ref + (p - p_ref) * kRate; }
};

std::optional<SongInOutput> FindSong(const OutputTap& tap, const ve::AudioClip& clip) {
  std::vector<float> out;
  {
    std::lock_guard<std::mutex> lock(tap.mu);
    out.resize(tap.raw.size() / sizeof(float));
    std::memcpy(out.data(), tap.raw.data(), out.size() * sizeof(float));
  }
  const size_t frames = out.size() / 2;
  size_t nz = 0;
  while (nz < frames && std::fabs(out[2 * nz]) + std::fabs(out[2 * nz + 1]) < 1e-3f) ++nz;
  // A second of music: long enough that a repeating beat cannot match
  // itself a bar away as well as in place.
  constexpr size_t kWin = kRate;
  const size_t ref = nz + kRate / 2;
  if (nz >= frames || ref + kWin > frames) return std::nullopt;
  const int ch = clip.channels();
  const double sr = clip.sampleRate();
  const int64_t cf = clip.decodedFrames();
  const float* d = clip.data();
  auto mono = [&](double p) -> double {  // clip seconds, linear as the mixer reads
    const double x = p * sr;
    const int64_t i = static_cast<int64_t>(std::floor(x));
    if (i < 0 || i + 1 >= cf) return 0;
    const double f = x - static_cast<double>(i);
    double a = 0, b = 0;
    for (int c = 0; c < ch; ++c) {
      a += d[i * ch + c];
      b += d[(i + 1) * ch + c];
    }
    return a + (b - a) * f;
  };
  std::vector<double> o(kWin);
  for (size_t k = 0; k < kWin; ++k) o[k] = static_cast<double>(out[2 * (ref + k)]) + out[2 * (ref + k) + 1];
  auto score_at = [&](double p, size_t step) {
    double dot = 0, cn = 0, on2 = 0;
    for (size_t k = 0; k < kWin; k += step) {
      const double c = mono(p + static_cast<double>(k) / kRate);
      dot += o[k] * c;
      cn += c * c;
      on2 += o[k] * o[k];
    }
    return cn > 0 && on2 > 0 ? dot / std::sqrt(cn * on2) : 0;
  };
  // Where the clip stands at `ref`: somewhere in its first few seconds.
  // Coarse lags on a sparse reading, then the best few peaks at every lag
  // and every sample.
  std::vector<std::pair<double, double>> coarse;  // score, clip seconds
  for (int lag = 0; lag <= 4 * kRate; lag += 4) {
    const double p = static_cast<double>(lag) / kRate;
    coarse.push_back({score_at(p, 16), p});
  }
  std::vector<std::pair<double, double>> peaks;
  for (size_t i = 1; i + 1 < coarse.size(); ++i)
    if (coarse[i].first >= coarse[i - 1].first && coarse[i].first >= coarse[i + 1].first) peaks.push_back(coarse[i]);
  std::sort(peaks.begin(), peaks.end(), [](auto& x, auto& y) { return x.first > y.first; });
  if (peaks.size() > 8) peaks.resize(8);
  double best = -1, best_p = 0;
  for (const auto& pk : peaks)
    for (int lag = -12; lag <= 12; ++lag) {
      const double p = pk.second + static_cast<double>(lag) / kRate;
      if (p < 0) continue;
      const double sc = score_at(p, 1);
      if (sc > best) {
        best = sc;
        best_p = p;
      }
    }
  if (best < 0.95) return std::nullopt;
  SongInOutput s;
  s.m_ref = static_cast<double>(ref);
  s.p_ref = best_p;
  s.found = true;
  return s;
}

struct Note {
  float beat;
  int lane;
};
struct Press {
  float beat;
  int lane;
  double at;  // host time the key went down (XTest request sent)
};

// Presses the lane keys on its own X connection when each note leaves the output.
struct Bot {
  Display* d = nullptr;
  KeyCode codes[4] = {};
  const OutputTap* tap = nullptr;
  const ve::AudioClip* clip = nullptr;
  std::thread th;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Note> todo;
  std::vector<float> queued;  // beats handed over
  std::vector<Press> presses;
  SongInOutput song;
  std::atomic<bool> mapped{false};

  bool Open(const std::string& display) {
    d = XOpenDisplay(display.c_str());
    if (!d) return false;
    int ev, err, maj, min;
    if (!XTestQueryExtension(d, &ev, &err, &maj, &min)) return false;
    const KeySym syms[4] = {XK_d, XK_f, XK_j, XK_k};
    for (int i = 0; i < 4; ++i) codes[i] = XKeysymToKeycode(d, syms[i]);
    presses.reserve(4096);
    return true;
  }
  void Focus(Window w) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  }
  void Add(float beat, int lane) {
    std::lock_guard<std::mutex> lock(mu);
    if (std::find(queued.begin(), queued.end(), beat) != queued.end()) return;
    queued.push_back(beat);
    todo.push_back({beat, lane});
  }
  void Start() {
    th = std::thread([this] { Run(); });
  }
  void Run() {
    struct Up {
      KeyCode code;
      double at;
    };
    std::vector<Up> ups;
    while (!stop) {
      if (!mapped) {
        if (auto s = FindSong(*tap, *clip)) {
          song = *s;
          mapped = true;
          // Only now: a real-time thread must not compute for long.
          PrioritiseThisThread();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        continue;
      }
      // The earliest note still to play, and when it leaves the output.
      std::optional<Note> next;
      {
        std::lock_guard<std::mutex> lock(mu);
        auto it = std::min_element(todo.begin(), todo.end(), [](const Note& a, const Note& b) { return a.beat < b.beat; });
        if (it != todo.end()) next = *it;
      }
      double due = 1e300;
      if (next) {
        if (const auto l = tap->PredictLeave(song.FrameOf(next->beat))) due = *l;
      }
      double wake = due;
      for (size_t i = 0; i < ups.size();)
        if (HostSeconds() >= ups[i].at) {
          XTestFakeKeyEvent(d, ups[i].code, False, CurrentTime);
          XFlush(d);
          ups.erase(ups.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          wake = std::min(wake, ups[i].at);
          ++i;
        }
      const double now = HostSeconds();
      if (now < wake - 0.002) {
        const double until = std::min(wake - 0.0015, now + 0.02);
        std::this_thread::sleep_for(std::chrono::duration<double>(until - now));
        continue;
      }
      if (!next || now < due - 0.002) {
        if (!next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      while (HostSeconds() < due) {
      }
      if (due < now - 0.05) {  // passed while the song was not yet found: skip
        std::lock_guard<std::mutex> lock(mu);
        todo.erase(std::find_if(todo.begin(), todo.end(), [&](const Note& x) { return x.beat == next->beat; }));
        continue;
      }
      XTestFakeKeyEvent(d, codes[next->lane], True, CurrentTime);
      XFlush(d);
      const double at = HostSeconds();
      ups.push_back({codes[next->lane], at + 0.012});
      std::lock_guard<std::mutex> lock(mu);
      presses.push_back({next->beat, next->lane, at});
      todo.erase(std::find_if(todo.begin(), todo.end(), [&](const Note& x) { return x.beat == next->beat; }));
    }
    for (const Up& u : ups) XTestFakeKeyEvent(d, u.code, False, CurrentTime);
    XFlush(d);
  }
  ~Bot() { Stop(); }
  void Stop() {
    stop = true;
    if (th.joinable()) th.join();
    if (d) XCloseDisplay(d);
    d = nullptr;
  }
};

struct Case {
  const char* name;
  int fps;
  bool stall;
  int delay_ms;  // the disk driver's sleep per block
  bool picture_goal;
};

struct Result {
  bool ran = false;
  int presses = 0, hits = 0, perfect = 0, misses = 0, stall_taps = 0;
  double rate = 0;
  double mean = 0, max = 0, read_mean = 0, read_max = 0, stall_max = 0;
  double event_mean = 0, event_max = 0;  // the game's event time against the press
  double picture_max = 0;
  double fps = 0;
  std::string why;
};

bool g_sdl_stamps = false;  // --sdl-stamps: the game without its platform event clock (as before)

Result RunCase(const Case& c, const std::string& display, vellora::LocalContentServer& server, int song_id) {
  Result r;
  const std::string dir = (fs::temp_directory_path() / ("vellora-beat-window-" + std::to_string(getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir + "/data/FeelTheBeat");
  const std::string name = "ftb" + std::to_string(song_id) + ".mp3";
  const std::string served = std::string(VELLORA_BUILD_DIR) + "/served/vellora/Beats/" + name;
  std::error_code ec;
  fs::copy_file(served, dir + "/data/FeelTheBeat/" + name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    r.why = "no song " + served;
    return r;
  }
  auto clip = ve::AudioClip::LoadFile(served);
  if (!clip) {
    r.why = "cannot decode " + served;
    return r;
  }
  // The reference the output is matched against, whole: in the window the
  // game holds long clips compressed and decodes them only ahead of a voice.
  clip->WaitDecoded();
  OutputTap tap;
  if (!tap.Open(dir + "/out.pipe")) {
    r.why = "no pipe";
    return r;
  }
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", tap.path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", std::to_string(c.delay_ms).c_str(), 1);


  Bot bot;
  std::vector<std::pair<double, double>> frames;  // host time, song time drawn
  frames.reserve(200000);
  std::vector<double> frame_hosts;
  {
    vellora::AppConfig cfg;
    cfg.settings.data_dir = dir + "/data";
    cfg.settings.pictures_dir = dir + "/pictures";
    // A small window: less for the X server to copy each frame, so its input stamps are not held up.
    cfg.settings.width = 270;
    cfg.settings.height = 480;
    cfg.settings.game.content_base = server.url();
    cfg.settings.game.check_url = server.url() + "/ping";
    cfg.video = ve::VideoMode::Window;
    cfg.audio_device = true;
    cfg.audio_frames = kBlock;
    cfg.test_doubles = true;
    vellora::App app(cfg);
    ve::Engine& e = app.engine();
    if (!app.Start("GM11")) {
      r.why = "no scene GM11";
      return r;
    }
    PrioritiseAudioThread();
    ve::Input* in = e.Get<ve::Input>();
    if (in && g_sdl_stamps) in->SetEventClock(nullptr);
    if (!in || !in->eventClock()) std::printf("  (no platform event clock: taps are timed when read)\n");
    auto* lib = e.FindComponent<vellora::FTBSongLib>(true);
    auto* play = e.FindComponent<vellora::FTBPlay>(true);
    auto* build = e.FindComponent<vellora::FTBBuild>(true);
    if (!lib || !play || !build) {
      r.why = "no beat scene";
      return r;
    }
    double last = HostSeconds();
    e.time().SetHostBase(last - e.time().realtime());
    const double period = 1.0 / c.fps;
    double deadline = last;
    auto frame = [&] {
      const double now = HostSeconds();
      app.Frame(now - last);
      last = now;
      deadline += period;
      if (deadline < HostSeconds() - period) deadline = HostSeconds();
      const double left = deadline - HostSeconds();
      if (left > 0.002) std::this_thread::sleep_for(std::chrono::duration<double>(left - 0.001));
      while (HostSeconds() < deadline) std::this_thread::yield();
    };
    for (int i = 0; i < 2000 && !(lib->_Container && lib->_Container->activeInHierarchy()); ++i) frame();
    if (!bot.Open(display)) {
      r.why = "no XTest on " + display;
      return r;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ve::Video* video = e.Get<ve::Video>();
    if (video && SDL_GetWindowWMInfo(video->window(), &info) && info.subsystem == SDL_SYSWM_X11)
      bot.Focus(info.info.x11.window);
    for (int i = 0; i < 30; ++i) frame();
    lib->PickASong(song_id);
    for (int i = 0; i < 3000 && !play->wePlaying; ++i) frame();
    if (!play->wePlaying) {
      r.why = "the song did not start";
      return r;
    }
    bot.tap = &tap;
    bot.clip = clip.get();
    bot.Start();
    const double len = clip->LengthSeconds();
    bool stalled = false;
    double stall_from = 0, stall_to = 0;
    const double t0 = HostSeconds();
    int nframes = 0;
    while (play->wePlaying && HostSeconds() - t0 < len + 30) {
      for (ve::GameObject* o : build->_Pool)
        if (o->activeSelf())
          if (auto* orb = o->GetComponent<vellora::FTBOrb>(); orb && !orb->passed) bot.Add(orb->myTime, orb->lane);
      frame();
      ++nframes;
      frames.push_back({e.time().hostTime(), play->SongTime()});
      frame_hosts.push_back(e.time().hostTime());
      // The stall starts just before a note that has another close behind
      // it, so both are pressed while the main thread is stopped.
      bool stall_now = false;
      if (c.stall && !stalled && play->SongTime() > len / 3) {
        const auto& beats = play->theTimingNode;
        const double t = play->SongTime();
        // Late in the song with no such pair yet: before the next note alone.
        for (size_t i = 0; i + 1 < beats.size(); ++i)
          if (beats[i] > t + 0.01) {
            stall_now = beats[i] - t < 0.025 && (beats[i + 1] - beats[i] < 0.27 || t > len * 0.6);
            break;
          }
      }
      if (stall_now) {
        // The main thread alone stops; the sound card and the bot go on.
        stalled = true;
        stall_from = HostSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stall_to = HostSeconds();
      }
    }
    r.fps = nframes / std::max(1e-9, HostSeconds() - t0);
    bot.Stop();
    const auto& tally = play->tally();
    r.hits = static_cast<int>(tally.errorsMs.size());
    r.perfect = tally.perfect;
    r.misses = tally.miss;
    r.presses = static_cast<int>(bot.presses.size());
    r.rate = tap.Rate();
    if (!bot.mapped) {
      r.why = "the song was not found in the output";
      return r;
    }
    const SongInOutput& song = bot.song;
    auto truth_at = [&](double h) -> std::optional<double> {
      const auto m = tap.FrameAt(h);
      if (!m) return std::nullopt;
      return song.ClipAt(*m);
    };
    if (std::getenv("VE_BEAT_BENCH_DEBUG")) {
      std::printf("song at output frame %.0f = clip %.4f s; paused %d\n", song.m_ref, song.p_ref, play->paused());
      for (size_t i = 0; i < bot.presses.size() && i < 12; ++i) {
        const Press& p = bot.presses[i];
        auto fit = std::lower_bound(frame_hosts.begin(), frame_hosts.end(), p.at);
        const double drawn = fit == frame_hosts.end() ? 0 : frames[static_cast<size_t>(fit - frame_hosts.begin())].second;
        std::printf("press beat %.3f lane %d at %.4f: sound %.4f, next frame drew %.4f\n", p.beat, p.lane, p.at,
                    truth_at(p.at).value_or(-1), drawn);
      }
      for (size_t i = 0; i < tally.errorsMs.size() && i < 12; ++i)
        std::printf("hit %.3f ms at %.4f\n", tally.errorsMs[i], tally.hitHost[i]);
    }
    // Taps: each hit matched to the press nearest its event time.
    double sum = 0, read_sum = 0, ev_sum = 0;
    int n = 0;
    for (size_t i = 0; i < tally.errorsMs.size() && i < tally.hitHost.size(); ++i) {
      const double hh = tally.hitHost[i];
      const Press* best = nullptr;
      for (const Press& p : bot.presses)
        if (!best || std::fabs(p.at - hh) < std::fabs(best->at - hh)) best = &p;
      if (!best || std::fabs(best->at - hh) > 0.5) continue;
      const auto truth = truth_at(best->at);
      if (!truth) continue;
      const double truth_ms = (*truth - best->beat) * 1000;
      const double err = tally.errorsMs[i] - truth_ms;
      // Timed when read: the first frame after the press.
      auto fit = std::lower_bound(frame_hosts.begin(), frame_hosts.end(), best->at);
      const double read_at = fit == frame_hosts.end() ? best->at : *fit;
      const auto read_truth = truth_at(read_at);
      const double read_err = read_truth ? (*read_truth - *truth) * 1000 + err : 0;
      sum += err;
      read_sum += read_err;
      ev_sum += (hh - best->at) * 1000;
      r.max = std::max(r.max, std::fabs(err));
      r.read_max = std::max(r.read_max, std::fabs(read_err));
      r.event_max = std::max(r.event_max, std::fabs(hh - best->at) * 1000);
      if (c.stall && best->at >= stall_from && best->at <= stall_to) {
        ++r.stall_taps;
        r.stall_max = std::max(r.stall_max, std::fabs(err));
      }
      ++n;
    }
    if (n) {
      r.mean = sum / n;
      r.read_mean = read_sum / n;
      r.event_mean = ev_sum / n;
    }
    // Picture: every frame after the first second of music, against the sound.
    double worst_t = 0;
    std::vector<double> pics;
    for (const auto& [h, t] : frames) {
      if (t < 1 || t > len - 0.5) continue;
      const auto truth = truth_at(h);
      if (!truth) continue;
      pics.push_back((t - *truth) * 1000);
      if (std::fabs(t - *truth) * 1000 > r.picture_max) worst_t = t;
      r.picture_max = std::max(r.picture_max, std::fabs(t - *truth) * 1000);
    }
    if (std::getenv("VE_BEAT_BENCH_DEBUG") && !pics.empty()) {
      {
        std::vector<std::pair<double, double>> worst;  // error, host
        for (const auto& [h, t] : frames) {
          if (t < 1 || t > len - 0.5) continue;
          if (const auto tr = truth_at(h)) worst.push_back({(t - *tr) * 1000, h});
        }
        std::sort(worst.begin(), worst.end(), [](auto& a, auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
        for (size_t i = 0; i < worst.size() && i < 12; ++i) {
          const double m = tap.FrameAt(worst[i].second).value_or(0);
          std::printf("frame err %+.3f ms at host %.4f, block phase %.2f\n", worst[i].first, worst[i].second,
                      std::fmod(m, kBlock) / kBlock);  // as blocks of kBlock from the first write
        }
      }
      std::sort(pics.begin(), pics.end());
      std::printf("picture: worst at song %.3f; p1 %.3f p50 %.3f p99 %.3f ms\n", worst_t, pics[pics.size() / 100],
                  pics[pics.size() / 2], pics[pics.size() * 99 / 100]);
      for (size_t i = 0; i < tally.errorsMs.size(); ++i) {
        const double hh = tally.hitHost[i];
        const Press* best = nullptr;
        for (const Press& p : bot.presses)
          if (!best || std::fabs(p.at - hh) < std::fabs(best->at - hh)) best = &p;
        if (best && std::fabs(best->at - hh) > 0.001)
          std::printf("event off by %.3f ms at song %.3f\n", (hh - best->at) * 1000, best->beat);
      }
    }
    r.ran = n > 0;
    if (!r.ran) r.why = "no taps were judged";
  }
  tap.Close();
  fs::remove_all(dir);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  int song = 16;  // the shortest song, about 71 s
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--case" && i + 1 < argc) only = argv[++i];
    else if (a == "--song" && i + 1 < argc) song = std::atoi(argv[++i]);
    else if (a == "--sdl-stamps") g_sdl_stamps = true;
    else {
      std::fprintf(stderr, "usage: %s [--case 120fps|30fps|stall|fast|slow] [--song N] [--sdl-stamps]\n", argv[0]);
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Xvfb x;
  signal(SIGINT, StopOnSignal);
  signal(SIGTERM, StopOnSignal);
  if (!x.Start(720, 1280)) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  g_xvfb = x.pid;
  if (!Prioritise(x.pid))
    std::printf("(not allowed to run the X server, the bot and the sound reader first: figures include this "
                "machine's scheduling delays)\n");
  vellora::LocalContentServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "cannot start the content server\n");
    return 1;
  }
  const Case cases[] = {
      {"120fps", 120, false, 85, false}, {"30fps", 30, false, 85, false}, {"stall", 120, true, 85, false},
      {"fast", 120, false, 79, true},    {"slow", 120, false, 93, true},
  };
  std::printf("Feel The Beat, song %d, in a window under Xvfb; sound through SDL's disk driver, %d-frame blocks;\n"
              "a bot presses D F J K through XTest as each note leaves the output.\n"
              "goals: tap error mean within +-1 ms, max within 2 ms (120 fps, 30 fps, stall); picture within 2 ms "
              "of the sound at +-8 %% drift\n\n",
              song, kBlock);
  bool ok = true;
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const Result r = RunCase(c, x.display, server, song);
    if (!r.ran) {
      std::printf("%-7s  FAILED: %s\n", c.name, r.why.c_str());
      ok = false;
      continue;
    }
    const bool tap_ok = std::fabs(r.mean) <= 1 && r.max <= 2;
    const bool pic_ok = !c.picture_goal || r.picture_max <= 2;
    std::printf("%-7s  %.0f fps, device rate %.4f, %d presses, %d hits (%d PERFECT), %d misses\n", c.name, r.fps, r.rate,
                r.presses, r.hits, r.perfect, r.misses);
    std::printf("         tap error mean %+.3f ms, max %.3f ms%s   | timed when read: mean %+.2f ms, max %.2f ms "
                "(ratio %.0fx)\n",
                r.mean, r.max, tap_ok ? "" : "  MISSED", r.read_mean, r.read_max, r.read_max / std::max(r.max, 1e-3));
    std::printf("         event time against the press: mean %+.3f ms, max %.3f ms\n", r.event_mean, r.event_max);
    if (c.stall) std::printf("         %d taps during the 300 ms stall, max error %.3f ms\n", r.stall_taps, r.stall_max);
    std::printf("         picture against the sound: max %.3f ms%s\n", r.picture_max,
                pic_ok ? "" : "  MISSED");
    if (c.stall && r.stall_taps == 0) {
      std::printf("         no tap fell inside the stall\n");
      ok = false;
    }
    ok = ok && tap_ok && pic_ok;
  }
  std::printf("\n%s\n", ok ? "all goals met" : "GOALS MISSED");
  return ok ? 0 : 1;
}
