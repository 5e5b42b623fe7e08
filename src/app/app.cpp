#include "app/app.h"
#include "engine/time/time.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/service_overlays.h"
#include "app/store_notices.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/saved_keys.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/net/http.h"
#include "engine/physics/physics.h"
#include "engine/platform/clock.h"
#include "engine/platform/desktop_services.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/platform/files.h"
#include "engine/platform/launcher.h"
#include "engine/platform/platform_traits.h"
#include "engine/platform/recording_services.h"
#include "engine/platform/services.h"
#include "engine/render/process_memory.h"
#include "engine/render/soft_raster.h"
#include "engine/render/text.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "hub/settings_panel.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/ui.h"
#include "widgets/button_click.h"

namespace vellora {

namespace fs = std::filesystem;

std::string App::DefaultResDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "res";
  // The game sits in build/, test binaries in build/tests/ and build/bench/.
  for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_directory(dir / "res", ec)) return (dir / "res").string();
    if (dir == dir.root_path()) break;
  }
  return (exe.parent_path() / "res").string();
}

App::App(AppConfig cfg) : cfg_(std::move(cfg)) {
  // In the window, songs wait to decode until the first frame is up: the
  // start keeps its cores for what that frame shows.
  if (cfg_.video == ve::VideoMode::Window) {
    ve::AudioClip::HoldBackgroundDecoding(true);
    decode_held_ = true;
    // Music and songs (clips over 8 s) stay compressed, decoded a block at
    // a time ahead of their voices on the decoding threads: a song whole is
    // 353 KB a second as float PCM. Effects stay decoded whole.
    if (ve::ThisPlatform().threads) ve::AudioClip::SetDecodeAhead(8);
  }
  engine_ = std::make_unique<ve::Engine>();
  ve::Engine& e = *engine_;
  e.SetPlatform(cfg_.settings.dev ? ve::PlatformId::Editor : ve::PlatformId::Other);
  e.log().SetDevEnabled(cfg_.settings.dev);

  game_ = cfg_.settings.game;
  game_.data_dir = ve::DataFolder(cfg_.settings.data_dir);
  game_.pictures_dir = cfg_.settings.pictures_dir;
  e.Set<GameSettings>(&game_);
  e.Set<MyCommon>(&common_);
  MyUtils::_ChanceToShowAd = 0;

  ve::Clock* clock = cfg_.clock;
  if (!clock) {
    own_clock_ = std::make_unique<ve::SystemClock>();
    clock = own_clock_.get();
  }

  store_ = std::make_unique<ve::Store>(&e.log());
  if (!store_->Open(game_.data_dir + "/saved.db"))
    e.log().Error("saved values cannot be read from " + game_.data_dir + "; changes are kept in memory");
  e.Set<ve::Store>(store_.get());
  UpgradeSavedValues(*store_);
  // Lives, flowers and missions go by real time, not by a clock the player can move.
  steady_clock_ = std::make_unique<ve::SteadyClock>(*clock, store_.get());
  e.Set<ve::Clock>(steady_clock_.get());
  e.AddHook(ve::Phase::PreUpdate, [c = steady_clock_.get()] { c->Keep(); });

  net_ = std::make_unique<ve::Net>(ve::NetSettings{}, &e.log());
  e.Set<ve::Net>(net_.get());
  e.AddHook(ve::Phase::PreUpdate, [n = net_.get()] { n->Pump(); });

  ve::VideoConfig vc;
  vc.mode = cfg_.video;
  vc.width = cfg_.video == ve::VideoMode::Window ? cfg_.settings.width : 720;
  vc.height = cfg_.video == ve::VideoMode::Window ? cfg_.settings.height : 1280;
  video_ = std::make_unique<ve::Video>();
  if (!video_->Init(vc) && vc.mode == ve::VideoMode::Window) {
    e.log().Warn("no window could be opened; running offscreen");
    vc.mode = ve::VideoMode::Software;
    vc.width = 720;
    vc.height = 1280;
    video_->Init(vc);
  }
  input_ = std::make_unique<ve::Input>();
  input_->SetPollSdl(vc.mode == ve::VideoMode::Window);
  input_->Attach(e);
  video_->Attach(e);

  audio_ = std::make_unique<ve::Audio>(ve::AudioOptions{.device = cfg_.audio_device && !cfg_.settings.mute,
                                                        .muted = cfg_.settings.mute,
                                                        .deviceFrames = cfg_.audio_frames});
  audio_->Attach(e);
  // The player's volumes and mute, before anything plays.
  vellora::ApplySavedSoundSettings(*store_, *audio_, cfg_.settings.mute);
  physics_ = std::make_unique<ve::Physics>();
  physics_->Attach(e);
  tweens_ = std::make_unique<ve::Tweens>();
  tweens_->Attach(e);
  ui_ = std::make_unique<ve::UI>();
  ui_->Attach(e);
  alerts_ = std::make_unique<ve::Alerts>();
  alerts_->Attach(e);
  ShowStoreNotices(e, *store_, *alerts_);

  res_ = std::make_unique<ve::Resources>(cfg_.res_dir.empty() ? DefaultResDir() : cfg_.res_dir, &e.log());
  res_->SetRenderer(&video_->renderer());
  e.Set<ve::Resources>(res_.get());
  e.AddUnloadUnusedHook([r = res_.get()] {
    r->SceneLoading();
    r->UnloadUnused();
  });
  // In a window a load's frame stays short: new pictures decode on workers,
  // several at once, and the text it shows is prepared over the next few
  // frames, while the loading cover stays on screen. Headless runs and
  // tests do both at once (frames there are not timed).
  const bool off_frame = cfg_.video == ve::VideoMode::Window || cfg_.load_off_frame;
  res_->SetDecodeOnWorkers(off_frame);
  // Before the first frame nothing is on screen to keep moving: the first
  // scene's shown text is made at once, not over paced frames.
  slice_after_first_frame_ = off_frame && cfg_.video == ve::VideoMode::Window;
  ui_->SetSliceShown(off_frame && !slice_after_first_frame_);
  e.AddHook(ve::Phase::PreUpdate, [r = res_.get()] { r->TakeDecodedPictures(); });
  video_->holdFrame = [u = ui_.get()] { return u->PreparingShown(); };
  video_->holdPresent = [r = res_.get()] { return r->HoldPresenting(); };

  // Mobile services.
  services_ = std::make_unique<ve::Services>();
  ve::DesktopAdverts::Timing ad_timing;
  ad_timing.min_gap_sec = cfg_.settings.ad_gap_sec;
  ad_timing.cap_per_hour = cfg_.settings.ad_cap_per_hour;
  if (cfg_.test_doubles) {
    rec_launcher_ = std::make_unique<ve::RecordingLauncher>();
    rec_ads_ = std::make_unique<ve::RecordingAdverts>();
    rec_boards_ = std::make_unique<ve::RecordingLeaderboards>();
    rec_links_ = std::make_unique<ve::RecordingLinks>();
    clipboard_ = std::make_unique<ve::MemoryClipboard>();
    services_->adverts = rec_ads_.get();
    services_->leaderboards = rec_boards_.get();
    services_->links = rec_links_.get();
    if (cfg_.shared_leaderboards) {
      desk_boards_ = std::make_unique<ve::DesktopLeaderboards>(*store_);
      services_->leaderboards = desk_boards_.get();
    }
    if (cfg_.house_adverts) {
      desk_ads_ = std::make_unique<ve::DesktopAdverts>(ad_timing);
      services_->adverts = desk_ads_.get();
    }
  } else {
    launcher_ = std::make_unique<ve::ProcessLauncher>();
    desk_ads_ = std::make_unique<ve::DesktopAdverts>(ad_timing);
    desk_boards_ = std::make_unique<ve::DesktopLeaderboards>(*store_);
    links_ = std::make_unique<ve::DesktopLinks>(*launcher_, &e.log());
    clipboard_ = std::make_unique<ve::SdlClipboard>();
    services_->adverts = desk_ads_.get();
    services_->leaderboards = desk_boards_.get();
    services_->links = links_.get();
  }
  ve::Launcher& launcher = rec_launcher_ ? static_cast<ve::Launcher&>(*rec_launcher_) : *launcher_;
  gallery_ = std::make_unique<ve::DesktopGallerySaver>(game_.pictures_dir, &e.log());
  sharer_ = std::make_unique<ve::DesktopSharer>(game_.data_dir + "/Shared", *clipboard_, launcher, &e.log());
  services_->gallery = gallery_.get();
  services_->sharer = sharer_.get();
  services_->clipboard = clipboard_.get();
  e.Set<ve::Services>(services_.get());
  if (desk_ads_) e.Set<ve::DesktopAdverts>(desk_ads_.get());
  if (desk_boards_ && !game_.leaderboard_url.empty()) {
    board_client_ = std::make_unique<ve::LeaderboardClient>(*store_, net_.get(), game_.leaderboard_url, &e.log());
    board_client_->Init();
    desk_boards_->SetClient(board_client_.get());
    e.AddHook(ve::Phase::PreUpdate, [c = board_client_.get(), &e] { c->Pump(e.time().realtime()); });
  }
  if (desk_boards_) e.Set<ve::DesktopLeaderboards>(desk_boards_.get());
  overlays_ = std::make_unique<ServiceOverlays>(e, desk_ads_.get(), desk_boards_.get());

  RegisterScenes(e);
  InstallButtonClick(e);
}

App::~App() {
  if (decode_held_) ve::AudioClip::HoldBackgroundDecoding(false);
  // Objects first, while every subsystem they release into is there; then
  // the subsystems, while the engine they detach from is there; then the
  // engine, and the saved values reach the disk.
  engine_->DestroyAllObjects();
  overlays_.reset();
  alerts_.reset();
  ui_.reset();
  tweens_.reset();
  audio_.reset();
  physics_.reset();
  video_.reset();
  input_.reset();
  engine_.reset();
  if (store_) store_->Flush();
}

bool App::Start(const std::string& scene) {
  // A game started straight from the command line (or a test) is the game
  // being played, as when the hub opens it: its end panel rates and saves
  // the score as that game's.
  if (scene.size() > 2 && scene.compare(0, 2, "GM") == 0 &&
      std::all_of(scene.begin() + 2, scene.end(), [](char c) { return c >= '0' && c <= '9'; }) && scene.size() <= 4)
    MyCommon::Get().playingGame = std::stoi(scene.substr(2));
  return engine_->LoadSceneNow(scene);
}

void App::Frame(double dt) {
  engine_->Frame(dt);
  // The first frame is up: songs decode now. Here, not in Run's loop, so
  // whatever drives the frames (the browser, a benchmark) lets them go too.
  if (slice_after_first_frame_ && video_ && video_->framesDrawn() > 0) {
    ui_->SetSliceShown(true);
    slice_after_first_frame_ = false;
  }
  if (decode_held_ && video_ && video_->framesDrawn() > 0) {
    ve::AudioClip::HoldBackgroundDecoding(false);
    decode_held_ = false;
  }
}

bool App::Screenshot(const std::string& path) { return video_->Screenshot(path); }

int App::RunHeadless(double seconds, const std::string& screenshot) {
  constexpr double kStep = 1.0 / 120;
  const long frames = static_cast<long>(seconds / kStep + 0.5);
  for (long i = 0; i < frames && !engine_->quitRequested(); ++i) Frame(kStep);
  if (!screenshot.empty()) {
    if (!Screenshot(screenshot)) {
      engine_->log().Error("could not write the screenshot " + screenshot);
      return 1;
    }
    engine_->log().Info("screenshot written to " + screenshot);
  }
  return 0;
}

// Where memory goes: what the process holds and the parts the game keeps.
std::string App::MemoryReport() const {
  constexpr double kMb = 1.0 / (1 << 20);
  const ve::ProcessMemory m = ve::ReadProcessMemory();
  const ve::Vec2 out = video_->renderer().OutputSize();
  ve::FontCache& fonts = video_->fonts();
  char line[512];
  std::snprintf(line, sizeof line,
                "memory %.1f MB (peak %.1f), heap %.1f MB: textures %.1f MB colour (%.1f MB in the picture cache) + "
                "%.1f MB coverage, pixels kept %.1f MB, frame %.1f MB, glyphs %.1f MB (%zu), fonts %zu faces of "
                "%.1f MB, decoded sound %.1f MB",
                m.resident * kMb, m.peak * kMb, m.heap * kMb, ve::SoftImage::AllColourBytes() * kMb,
                res_ ? res_->keptPictureBytes() * kMb : 0.0, ve::SoftImage::AllCoverageBytes() * kMb,
                res_ ? res_->keptPixelBytes() * kMb : 0.0,
                out.x * out.y * 4 * kMb, fonts.glyphPoolBytes() * kMb, fonts.glyphCount(), fonts.faceCount(),
                fonts.fileBytes() * kMb, ve::AudioClip::AllDecodedBytes() * kMb);
  return line;
}

int App::RunWindowLoop() {
  using clock = std::chrono::steady_clock;
  // Frames run on the host clock that also stamps the audio output and input
  // events, so the three can be compared.
  double last_host = ve::HostSeconds();
  engine_->time().SetHostBase(last_host - engine_->time().realtime());
  // The hub asks for 120 each time it starts; a game opened by name (a
  // development start) runs at the same rate from its first frame.
  engine_->time().SetTargetFrameRate(120);
  // --dev reports the frame rate every few seconds.
  const bool report = engine_->log().DevEnabled();
  double report_sec = 0, worst_ms = 0;
  int report_frames = 0;
  clock::time_point deadline = clock::now();
  int vsync_fps = -1;
  while (!engine_->quitRequested()) {
    // On a display of the game's rate the present waits for the blank; the
    // schedule below stays, so a missed blank is not made up by rushing.
    if (const int fps = engine_->time().targetFrameRate(); fps != vsync_fps) {
      vsync_fps = fps;
      if (video_->PresentOnVsync(fps))
        engine_->log().Info("render: presenting on the display's vertical blank (" +
                            std::to_string(video_->DisplayRefreshRate()) + " Hz)");
    }
    const auto now = clock::now();
    const double now_host = ve::HostSeconds();
    const double dt = now_host - last_host;
    last_host = now_host;
    Frame(dt);
    // Presented: the start is timed.
    if (cfg_.settings.exit_after_first_frame && video_->framesDrawn() > 0) break;
    if (report) {
      const double work_ms = std::chrono::duration<double, std::milli>(clock::now() - now).count();
      worst_ms = std::max(worst_ms, work_ms);
      report_sec += dt;
      if (++report_frames >= 2 && report_sec >= 5) {
        char line[96];
        std::snprintf(line, sizeof line, "%.0f fps, slowest frame %.2f ms of work", report_frames / report_sec, worst_ms);
        engine_->log().Dev(line);
        engine_->log().Dev(MemoryReport());
        report_sec = worst_ms = 0;
        report_frames = 0;
      }
    }
    // Pace to the target on a fixed schedule, so late wake-ups do not add
    // up: sleep until the next frame is due (no spinning: a still screen
    // costs next to nothing). A frame that ran long starts the schedule
    // again rather than rushing to catch up.
    const int fps = engine_->time().targetFrameRate();
    if (video_->framesDrawn() == 0 && fps > 0) {
      // The first frame waits for the pictures it draws: the next frame
      // runs as soon as they are decoded, within a frame's time.
      const auto until = clock::now() + std::chrono::duration<double>(1.0 / fps);
      while (!res_->ShownPicturesDecoded() && clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      deadline = clock::now();
    } else if (fps > 0) {
      const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
      deadline += period;
      if (deadline < clock::now() - period) deadline = clock::now();
      std::this_thread::sleep_until(deadline);
    }
  }
  return 0;
}

}  // namespace vellora
