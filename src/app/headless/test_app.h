// The headless runner for tests: a fresh data folder, a seeded random
// source, a settable clock, the software renderer and the virtual mixer,
// recording doubles of the mobile services, and scripted input.
//
//   TestApp app;                 // fresh data folder, fixed seed
//   app.Load("Home");
//   app.Tap("Accept");           // an object's name, or a button's label
//   app.Advance(1.2);            // frames of 1/120 s
//   EXPECT_EQ(app.Text("_TxtCount"), "question 2 / 10");
//   app.alerts().Press(0);
//   app.Screenshot("home.png");  // into build/screenshots/
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "engine/core/math.h"
#include "engine/platform/clock.h"

// Each test binary is built with its own folder of reference pictures.
#ifdef VELLORA_REFERENCE_DIR
#define VELLORA_TESTAPP_REFERENCE_DIR VELLORA_REFERENCE_DIR
#else
#define VELLORA_TESTAPP_REFERENCE_DIR ""
#endif

namespace ve {
class GameObject;
class Alerts;
}  // namespace ve

namespace vellora {

class TestApp {
 public:
  struct Options {
    uint64_t seed = 20261223;
    bool software_video = true;  // false: null renderer (fastest, no pixels)
    ve::LocalDateTime now{2026, 12, 23, 10, 0, 0, 0};
    std::string content_url;     // empty: the default content server address
    // The shared leaderboard service (LocalLeaderboardServer::url()); empty:
    // the recording double stands in for the leaderboards.
    std::string leaderboard_url;
    std::string data_dir;        // empty: a fresh folder, removed at the end
    bool dev = false;
    double frame_sec = 1.0 / 120;  // the virtual clock's step
    // A game asking whether a clip opened ahead is ready waits for the clip
    // worker, as if the disk were instant, so music starts on the same
    // frame in every run however fast the frames go. False leaves the
    // worker to real time. The same goes for a playing song the decode
    // worker has not finished: the virtual output waits for it.
    bool wait_for_clips = true;
    // As in the game's window, a load leaves its pictures to the decode
    // workers and its shown text to the next frames, and the last frame
    // stays on screen until both are in. False: all made in the load.
    bool load_off_frame = false;
    // The desktop's house adverts and their overlay (with the app's
    // frequency capping) in place of the recording double.
    bool house_adverts = false;

    // The defaults with the null renderer: the fastest runs, for tests that
    // look at no pixels.
    static Options WithoutPixels() {
      Options o;
      o.software_video = false;
      return o;
    }
  };

  TestApp();
  explicit TestApp(Options o);
  ~TestApp();

  App& app() { return *app_; }
  ve::Engine& engine();

  // Loads a scene at once (between frames).
  bool Load(const std::string& scene);
  // Runs frames of frameSeconds() on the virtual clock; the fake wall clock follows.
  void Advance(double seconds);
  void Frames(int n = 1);
  double frameSeconds() const { return opt_.frame_sec; }
  // A new frame rate from the next frame on.
  void SetFrameSeconds(double s) { if (s > 0) opt_.frame_sec = s; }

  // One frame of `seconds` (a hitch, a window drag): the audio output runs
  // on through it.
  void Hitch(double seconds);
  // Host time of the frame that ran last; the next one starts frameSeconds() later.
  double hostTime();

  // Pointer input in screen pixels (720 x 1280 output).
  void PointerDown(ve::Vec2 px);
  void PointerUp(ve::Vec2 px);
  void TapAt(ve::Vec2 px);
  // A tap whose press happened at host time `at`, inside the next frame
  // (after hostTime(), at most frameSeconds() later); the frame runs.
  void TapAt(ve::Vec2 px, double at);
  // Queues a press at host time `at` without running a frame, so several
  // presses can land in one frame.
  void PressAt(ve::Vec2 px, double at, int touch_id = 0);
  // Taps the centre of the named UI object (active ones first), or of the
  // button whose label reads `name_or_label`. Fails the test when neither is
  // on screen.
  bool Tap(std::string_view name_or_label);
  // Screen centre of a UI object; nullopt when it is hidden or not UI.
  std::optional<ve::Vec2> ScreenCenter(std::string_view name);
  void KeyDown(int32_t key);
  void KeyUp(int32_t key);
  // Key down at host time `at` inside the next frame, then up; two frames run.
  void PressKeyAt(int32_t key, double at);
  void PressKey(int32_t key);  // down, a frame, up, a frame
  // The window losing or regaining focus (the app sent to the background
  // and back, on a phone), then a frame.
  void SetFocus(bool focused);

  // The text of the ve::Text on the object (or below it); "" when none.
  std::string Text(std::string_view name);
  bool Shown(std::string_view name);
  ve::GameObject* Find(std::string_view name);

  ve::Alerts& alerts();
  ve::RecordingAdverts& adverts();
  ve::DesktopAdverts* houseAdverts();  // with Options::house_adverts
  ve::RecordingLeaderboards& leaderboards();
  ve::RecordingLinks& links();
  ve::FakeClock& clock() { return clock_; }
  ve::Store& store();
  const std::string& dataDir() const { return data_dir_; }
  const std::string& picturesDir() const { return pictures_dir_; }

  // A relative path goes into build/screenshots/ and is compared with the
  // reviewed picture of the same name in the test's reference/ folder
  // (screen_compare.h); a mismatch fails the test. An absolute path is only
  // written.
  bool Screenshot(const std::string& path) { return ShotAndCompare(path, VELLORA_TESTAPP_REFERENCE_DIR); }
  bool ShotAndCompare(const std::string& path, const std::string& reference_dir);
  // Draws the current state without keeping a picture (an alert starts its
  // pop-in when it is first drawn).
  void Draw();

  // Ends this run and starts a new one on the same data folder, the way a
  // player closes and reopens the app.
  void Restart();

 private:
  void Make();

  Options opt_;
  ve::FakeClock clock_;
  std::string data_dir_;
  std::string pictures_dir_;
  bool own_dir_ = false;
  std::unique_ptr<App> app_;
  double virtual_sec_ = 0;  // virtual time run so far
  int64_t wall_ms_ = 0;     // of it, what the fake wall clock has been moved
};

// The content server binary on a free loopback port, serving build/served.
class LocalContentServer {
 public:
  LocalContentServer();
  explicit LocalContentServer(const std::string& root);  // another served tree
  // More arguments, e.g. {"--leaderboard", "127.0.0.1:PORT"}.
  LocalContentServer(const std::string& root, const std::vector<std::string>& extra_args);
  ~LocalContentServer();
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sends /_control?<query> (fault switches); true on status 200.
  bool Control(const std::string& query);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The leaderboard service binary (build/leaderboard-server) on a loopback
// port picked once, so a client made before it starts, or kept across its
// restarts, finds it again. Its SQLite file lives in a fresh folder removed
// at the end; the boards' clock can be set (--test-clock).
class LocalLeaderboardServer {
 public:
  // start false: the port is chosen, the service started later by Start().
  explicit LocalLeaderboardServer(bool start = true, std::vector<std::string> extra_args = {});
  ~LocalLeaderboardServer();
  LocalLeaderboardServer(const LocalLeaderboardServer&) = delete;
  LocalLeaderboardServer& operator=(const LocalLeaderboardServer&) = delete;
  bool Start();
  void Stop();  // SIGTERM, waited for
  void Kill();  // SIGKILL, waited for: nothing is flushed on the way out
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/lb"; }
  const std::string& dataDir() const { return dir_; }
  // Sets the boards' clock (Unix milliseconds; 0: the real clock).
  bool SetClock(int64_t unix_ms);
  // A GET or form POST to a path under the service's root, waited for.
  // Returns the status (0 on a network error) and the body.
  int Get(const std::string& path, std::string* body = nullptr);
  int Post(const std::string& path, const std::string& form, std::string* body = nullptr);

 private:
  std::vector<std::string> args_;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// build/served as hard links in a fresh folder, where single files can be
// replaced by hostile ones without touching the build's copy. Removed at the end.
class ServedCopy {
 public:
  ServedCopy();
  ~ServedCopy();
  ServedCopy(const ServedCopy&) = delete;
  ServedCopy& operator=(const ServedCopy&) = delete;
  bool ok() const { return ok_; }
  const std::string& root() const { return root_; }
  // Replaces (or adds) the file at a path under the root.
  bool Put(const std::string& path, const std::vector<uint8_t>& bytes);

 private:
  std::string root_;
  bool ok_ = false;
};

}  // namespace vellora
