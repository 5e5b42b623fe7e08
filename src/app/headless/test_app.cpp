/*
 * Runs the whole App inside a test, on a virtual clock and with injected input. TestApp builds the
 * App over a data folder, and most of its input helpers inject an event and then run a frame so
 * that the game reacts to it. Frames and Hitch move the wall clock and the frame time forward
 * together, from one running total. The local servers are programs of the build started as child
 * processes, which report their port through StartListening and are ended by their owner's
 * destructor. ServedCopy gives a test its own tree of served files to change.
 */
#include "app/headless/test_app.h"
#include "engine/audio/audio.h"

#include "app/headless/screen_compare.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/net/http.h"
#include "engine/net/loopback_port.h"
#include "engine/platform/desktop_services.h"
#include "engine/platform/recording_services.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {
std::string BuildDir() {
#ifdef VELLORA_BUILD_DIR
  return VELLORA_BUILD_DIR;
#else
  return fs::path(App::DefaultResDir()).parent_path().string();
#endif
}

// Starts a server of the build with its standard output on a pipe and reads
// its first line, "listening on PORT", waiting at most 10 s. Returns the
// port, or 0 when it said nothing of the kind; `pid` is the child or -1.
int StartListening(std::vector<std::string> args, pid_t& pid) {
  // These pointers lead into the strings of args, which must stay unchanged until execv has used
  // them; the null entry ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  pid = -1;
  if (pipe(out) != 0) return 0;
  pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output that
    // the child inherited from the test process.
    _exit(127);
  }
  // The parent has to give up its copy of the write end, or a child that dies early would never
  // show up as end of file on the read end.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return 0;
  }
  std::string line;
  char c;
  pollfd pf{out[0], POLLIN, 0};
  while (poll(&pf, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  int port = 0;
  // After a 0 here, pid can still name a child that is running or waiting to be reaped, so the
  // caller has to end it.
  return sscanf(line.c_str(), "listening on %d", &port) == 1 ? port : 0;
}
}  // namespace

TestApp::TestApp() : TestApp(Options{}) {}

// clock_ is built from opt_, so opt_ must be declared before clock_ in the class.
TestApp::TestApp(Options o) : opt_(std::move(o)), clock_(opt_.now) {
  if (opt_.data_dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "vellora-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    data_dir_ = tmpl;
    // Only a folder made here is deleted by the destructor; one given by the test stays, with
    // whatever the App left in it.
    own_dir_ = true;
  } else {
    data_dir_ = opt_.data_dir;
  }
  pictures_dir_ = data_dir_ + "/Pictures";
  ve::ClipPrefetch::WaitWhenAsked(opt_.wait_for_clips);
  Make();
}

TestApp::~TestApp() {
  // The App goes first, so none of its subsystems is still using the folder while it is deleted.
  app_.reset();
  if (own_dir_) {
    std::error_code ec;
    fs::remove_all(data_dir_, ec);
  }
}

// Sets up an App from opt_ and the folders alone, and Restart runs it again. A setting that should
// survive a restart belongs here, since whatever a test changes on the App directly goes away with
// it.
void TestApp::Make() {
  AppConfig cfg;
  cfg.settings.data_dir = data_dir_ + "/data";
  cfg.settings.pictures_dir = pictures_dir_;
  cfg.settings.dev = opt_.dev;
  if (!opt_.content_url.empty()) {
    // Every address of the content server follows it, not only the files.
    cfg.settings.game.UseContentServer(opt_.content_url);
  }
  cfg.settings.game.leaderboard_url = opt_.leaderboard_url;
  cfg.shared_leaderboards = !opt_.leaderboard_url.empty();
  cfg.video = opt_.software_video ? ve::VideoMode::Software : ve::VideoMode::Null;
  cfg.audio_device = false;
  cfg.test_doubles = true;
  cfg.house_adverts = opt_.house_adverts;
  cfg.res_dir = BuildDir() + "/res";
  // The clock belongs to TestApp, so time carries on over a Restart instead of jumping back to the
  // start.
  cfg.clock = &clock_;
  cfg.load_off_frame = opt_.load_off_frame;
  app_ = std::make_unique<App>(cfg);
  // Frames are drawn only for screenshots: logic and layout do not need pixels.
  app_->video().drawEveryFrame = false;
  app_->audio().WaitForDecodes(opt_.wait_for_clips);
  // Each new App gets the same seed, so after a Restart the random numbers begin again from the
  // start of the sequence.
  app_->engine().random().Seed(opt_.seed);
  app_->engine().log().SetQuiet(!opt_.dev);
  // Short network timeouts keep failure tests quick.
  ve::NetSettings ns = app_->net().settings();
  ns.connect_timeout_ms = 3000;
  ns.low_speed_time_sec = 5;
  app_->net().SetSettings(ns);
}

void TestApp::Restart() {
  // Without this, Make would build the new App while the old one was still alive on the same data
  // folder, because the assignment there frees the old one only afterwards. The new App has no
  // scene until Load is called.
  app_.reset();
  Make();
}

ve::Engine& TestApp::engine() { return app_->engine(); }

bool TestApp::Load(const std::string& scene) { return app_->Start(scene); }

void TestApp::Frames(int n) {
  for (int i = 0; i < n; ++i) {
    // The wall clock counts whole milliseconds; keep it in step with the
    // virtual clock instead of rounding every frame.
    virtual_sec_ += frameSeconds();
    // The total is rounded, not the step. With frames of 1/120 s the targets are 8, 17 and 25 ms,
    // so the clock moves by 8, 9 and 8; rounding each step to 8 would lose a millisecond every
    // three frames.
    const int64_t target_ms = static_cast<int64_t>(virtual_sec_ * 1000.0 + 0.5);
    clock_.AdvanceMs(target_ms - wall_ms_);
    wall_ms_ = target_ms;
    app_->Frame(frameSeconds());
  }
}

// One long frame, as after a stall: Hitch(0.5) hands the game a single step of 0.5 s, where
// Advance(0.5) would run many normal frames.
void TestApp::Hitch(double seconds) {
  virtual_sec_ += seconds;
  const int64_t target_ms = static_cast<int64_t>(virtual_sec_ * 1000.0 + 0.5);
  clock_.AdvanceMs(target_ms - wall_ms_);
  wall_ms_ = target_ms;
  app_->Frame(seconds);
}

double TestApp::hostTime() { return engine().time().hostTime(); }

void TestApp::TapAt(ve::Vec2 px, double at) {
  app_->input().InjectPointerDown(px, at);
  Frames(1);
  // Only the press carries the chosen time; the release comes a frame later without one.
  PointerUp(px);
}

// Press and release are queued together and no frame is run, so the game sees neither until the
// test calls Frames.
void TestApp::PressAt(ve::Vec2 px, double at, int touch_id) {
  app_->input().InjectTouch(touch_id, ve::TouchPhase::Began, px, at);
  app_->input().InjectTouch(touch_id, ve::TouchPhase::Ended, px, at);
}

void TestApp::PressKeyAt(int32_t key, double at) {
  app_->input().InjectKey(key, true, at);
  Frames(1);
  KeyUp(key);
}

// Rounded to whole frames: with frames of 1/120 s, 0.1 s gives 12, and anything under half a frame
// gives none.
void TestApp::Advance(double seconds) { Frames(static_cast<int>(seconds / frameSeconds() + 0.5)); }

void TestApp::PointerDown(ve::Vec2 px) {
  app_->input().InjectPointerDown(px);
  Frames(1);
}
void TestApp::PointerUp(ve::Vec2 px) {
  app_->input().InjectPointerUp(px);
  Frames(1);
}
// Down and up each get a frame of their own, so the game can react to the press before the release
// arrives.
void TestApp::TapAt(ve::Vec2 px) {
  PointerDown(px);
  PointerUp(px);
}

void TestApp::KeyDown(int32_t key) {
  app_->input().InjectKey(key, true);
  Frames(1);
}
void TestApp::KeyUp(int32_t key) {
  app_->input().InjectKey(key, false);
  Frames(1);
}
void TestApp::PressKey(int32_t key) {
  KeyDown(key);
  KeyUp(key);
}
void TestApp::SetFocus(bool focused) {
  app_->input().InjectFocus(focused);
  Frames(1);
}

ve::GameObject* TestApp::Find(std::string_view name) {
  // The same lookup as in Shown comes first, so a hidden object is returned only when this finds
  // nothing of that name.
  if (auto* o = engine().Find(name)) return o;
  return engine().FindAny(name);
}

bool TestApp::Shown(std::string_view name) {
  auto* o = engine().Find(name);
  return o != nullptr;
}

std::optional<ve::Vec2> TestApp::ScreenCenter(std::string_view name) {
  ve::GameObject* o = engine().Find(name);
  if (!o) return std::nullopt;
  auto* rt = o->GetComponent<ve::RectTransform>();
  if (!rt) return std::nullopt;
  // Laid out again first, so the rectangle includes what changed since the last frame.
  app_->ui().LayoutAll();
  ve::Rect r = rt->ScreenRect();
  return ve::Vec2{r.x + r.w / 2, r.y + r.h / 2};
}

bool TestApp::Tap(std::string_view what) {
  std::optional<ve::Vec2> at = ScreenCenter(what);
  if (!at) {
    // A button whose label reads `what`.
    engine().ForEachObject([&](ve::GameObject& o) {
      // The walk over the objects is not cut short, so once a place is found the remaining objects
      // are skipped here and the first match wins.
      if (at || !o.activeInHierarchy()) return;
      auto* t = o.GetComponent<ve::Text>();
      if (!t || t->text != what) return;
      // Climbs from the label to the nearest Button above it, starting with the object itself.
      // Text that is not within a button is passed over.
      for (ve::GameObject* p = &o; p; p = p->parent()) {
        if (p->GetComponent<ve::Button>()) {
          // ScreenCenter searches by name and may answer for another button of the same name. It
          // brings the layout up to date, but the point to tap is then worked out from this
          // button's own rectangle.
          at = ScreenCenter(p->name()) ;
          if (at) {
            auto* rt = p->GetComponent<ve::RectTransform>();
            ve::Rect r = rt->ScreenRect();
            at = ve::Vec2{r.x + r.w / 2, r.y + r.h / 2};
          }
          return;
        }
      }
    });
  }
  if (!at) {
    // Recorded without stopping the test, so a test that cannot go on without the tap should check
    // the result.
    ADD_FAILURE() << "nothing to tap named or labelled '" << what << "' in scene " << engine().activeSceneName();
    return false;
  }
  TapAt(*at);
  return true;
}

std::string TestApp::Text(std::string_view name) {
  ve::GameObject* o = Find(name);
  // A missing object and an empty label both read as ""; use Find to tell them apart.
  if (!o) return "";
  auto* t = o->GetComponentInChildren<ve::Text>(true);
  return t ? t->text : "";
}

ve::Alerts& TestApp::alerts() { return app_->alerts(); }
ve::RecordingAdverts& TestApp::adverts() { return *app_->recordingAdverts(); }
ve::DesktopAdverts* TestApp::houseAdverts() { return engine().Get<ve::DesktopAdverts>(); }
ve::RecordingLeaderboards& TestApp::leaderboards() { return *app_->recordingLeaderboards(); }
ve::RecordingLinks& TestApp::links() { return *app_->recordingLinks(); }
ve::Store& TestApp::store() { return app_->store(); }

void TestApp::Draw() { app_->video().DrawFrame(); }

bool TestApp::ShotAndCompare(const std::string& path, const std::string& reference_dir) {
  fs::path p = path;
  const bool relative = p.is_relative();
  const fs::path shots = fs::path(BuildDir()) / "screenshots";
  if (relative) {
    std::error_code ec;
    fs::create_directories(shots, ec);
    p = shots / p;
  }
  // Draw the current state so the picture matches it.
  app_->video().DrawFrame();
  if (!app_->Screenshot(p.string())) return false;
  // In these cases true means only that the picture was saved, not that it looks right.
  if (!relative || reference_dir.empty() || !opt_.software_video) return true;
  // Subfolders are kept, so "menu/home" is compared with menu/home.png in the reference folder.
  // Whatever follows the last dot is replaced, so "home.v2" also looks for home.png.
  const fs::path name = fs::path(path).replace_extension(".png");
  const ScreenVerdict v = CompareWithReference(p.string(), (fs::path(reference_dir) / name).string(),
                                               (shots / "diff" / name).string());
  if (!v.ok) ADD_FAILURE() << "screen " << path << ": " << v.message;
  return v.ok;
}

// ---- content server ----

LocalContentServer::LocalContentServer() : LocalContentServer(BuildDir() + "/served") {}

LocalContentServer::LocalContentServer(const std::string& root) : LocalContentServer(root, {}) {}

LocalContentServer::LocalContentServer(const std::string& root, const std::vector<std::string>& extra_args) {
  // Asks for port 0 and takes the real number from the server's first line, so test processes
  // running side by side do not compete for one. If the start fails, port_ is 0.
  std::vector<std::string> args = {BuildDir() + "/content-server", "--root", root, "--port", "0"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  port_ = StartListening(std::move(args), pid_);
}

LocalContentServer::~LocalContentServer() {
  // The check matters: pid_ is -1 when no child was started, and kill with -1 would signal every
  // process the user is allowed to signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool LocalContentServer::Control(const std::string& query) {
  // A Net of its own, pumped right here, so the request finishes without running any frame of the
  // game. It gives up after about 2 s.
  ve::Net net;
  auto req = net.GetText(url() + "/_control?" + query);
  for (int i = 0; i < 2000 && !req.IsDone(); ++i) {
    net.Pump();
    usleep(1000);
  }
  return req.IsDone() && req.Status() == 200;
}

// ---- leaderboard service ----

namespace {
int WaitFor(ve::Net& net, ve::HttpRequest& req, std::string* body) {
  for (int i = 0; i < 20000 && !req.IsDone(); ++i) {
    net.Pump();
    usleep(500);
  }
  if (body) *body = req.Succeeded() ? req.Text() : "";
  // 0 stands for no answer at all, whether a network error or the wait of about 10 s running out.
  // An HTTP error comes back as its own status code.
  return req.IsDone() && !req.IsNetworkError() ? static_cast<int>(req.Status()) : 0;
}
}  // namespace

LocalLeaderboardServer::LocalLeaderboardServer(bool start, std::vector<std::string> extra_args)
    : args_(std::move(extra_args)) {
  std::string tmpl = (fs::temp_directory_path() / "vellora-board-XXXXXX").string();
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  // Chosen once and kept, like the data folder, so a service that is stopped and started again has
  // the same address and finds its earlier data.
  port_ = ve::FreeLoopbackPort();
  if (start) Start();
}

LocalLeaderboardServer::~LocalLeaderboardServer() {
  // The service has to be gone before its data folder is removed.
  Stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool LocalLeaderboardServer::Start() {
  if (pid_ > 0) return true;
  if (dir_.empty() || port_ <= 0) return false;
  std::vector<std::string> args = {BuildDir() + "/leaderboard-server", "--port", std::to_string(port_), "--data", dir_,
                                   "--test-clock"};
  args.insert(args.end(), args_.begin(), args_.end());
  // Any port other than the one asked for is a failure, since url() is already fixed. Kill then
  // reaps a child that may still be running.
  if (StartListening(std::move(args), pid_) != port_) {
    Kill();
    return false;
  }
  return true;
}

void LocalLeaderboardServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A service that does not finish its goodbyes in time is killed.
  for (int i = 0; i < 500; ++i) {
    // Looks every 10 ms for up to 5 s. Getting the pid back means the child has been reaped, so
    // pid_ must be cleared: the system may give that number to another process.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  Kill();
}

// Ends the service with no chance to tidy up, as in a crash. SIGKILL cannot be caught, so the wait
// that follows is short.
void LocalLeaderboardServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int LocalLeaderboardServer::Get(const std::string& path, std::string* body) {
  ve::Net net;
  auto req = net.GetText(url() + path);
  return WaitFor(net, req, body);
}

int LocalLeaderboardServer::Post(const std::string& path, const std::string& form, std::string* body) {
  ve::Net net;
  auto req = net.PostForm(url() + path, form);
  return WaitFor(net, req, body);
}

bool LocalLeaderboardServer::SetClock(int64_t unix_ms) { return Post("/v1/_clock", "ms=" + std::to_string(unix_ms)) == 200; }

ServedCopy::ServedCopy() {
  // Inside the build folder: hard links need the same file system.
  root_ = BuildDir() + "/served-copy-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::copy(BuildDir() + "/served", root_, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
  ok_ = !ec;
}

ServedCopy::~ServedCopy() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

bool ServedCopy::Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Written beside and renamed over, so the hard-linked original stays as it was.
  const fs::path dst = fs::path(root_) / path;
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  const fs::path tmp = dst.string() + ".new";
  {
    // The inner block closes the stream before the rename, so buffered bytes reach the file while
    // it still has its temporary name.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  // The rename swaps the name in one step, so a server reading the tree finds either the old file
  // or the new one, not a half-written one.
  fs::rename(tmp, dst, ec);
  return !ec;
}

}  // namespace vellora
