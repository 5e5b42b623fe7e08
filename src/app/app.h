// The app: one engine with every subsystem wired in the frame order, in a
// window (real time) or headless (virtual clock). Tests use it through
// TestApp (headless/test_app.h).
#pragma once
#include <memory>
#include <string>

#include "app/settings.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/render/video.h"

namespace ve {
class Engine;
class Store;
class Net;
class Audio;
class Physics;
class Video;
class Input;
class Tweens;
class UI;
class Alerts;
class Resources;
class Clock;
class SteadyClock;
class FakeClock;
class Launcher;
struct Services;
class Adverts;
class Leaderboards;
class GallerySaver;
class Sharer;
class Links;
class Clipboard;
class RecordingAdverts;
class RecordingLeaderboards;
class RecordingLinks;
class RecordingLauncher;
class DesktopAdverts;
class DesktopLeaderboards;
class LeaderboardClient;
class DesktopGallerySaver;
class DesktopSharer;
}  // namespace ve

namespace vellora {

class ServiceOverlays;

struct AppConfig {
  AppSettings settings;
  ve::VideoMode video = ve::VideoMode::Window;
  bool audio_device = true;
  int audio_frames = 0;              // frames per sound-card callback; 0: the default
  // Tests: adverts, leaderboards, links and the launcher record instead of
  // acting; the gallery and sharing still write files into the data folder.
  bool test_doubles = false;
  // With test doubles: the desktop's house adverts and their overlay all the
  // same (tests of what a player sees of adverts).
  bool house_adverts = false;
  std::string res_dir;               // empty: res/ beside the binary
  ve::Clock* clock = nullptr;        // empty: the system clock
  // A load's work kept off its frame as in the window (pictures on workers,
  // shown text over the next frames) also without one: the frame tour.
  bool load_off_frame = false;
  // Tests: the real leaderboards and their screen, talking to the service
  // at settings.game.leaderboard_url, in place of the recording double.
  bool shared_leaderboards = false;
};

class App {
 public:
  explicit App(AppConfig cfg);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Loads the start scene at once. False when it is not registered.
  bool Start(const std::string& scene);
  void Frame(double dt_sec);
  // Real-time loop paced to the engine's target frame rate.
  int RunWindowLoop();
  // Virtual clock: frames of 1/120 s for `seconds`, then an optional screenshot.
  int RunHeadless(double seconds, const std::string& screenshot);
  bool Screenshot(const std::string& path);

  ve::Engine& engine() { return *engine_; }
  ve::Store& store() { return *store_; }
  ve::Net& net() { return *net_; }
  // Where memory goes, one line (the --dev report).
  std::string MemoryReport() const;
  ve::Audio& audio() { return *audio_; }
  ve::Physics& physics() { return *physics_; }
  ve::Video& video() { return *video_; }
  ve::Input& input() { return *input_; }
  ve::Tweens& tweens() { return *tweens_; }
  ve::UI& ui() { return *ui_; }
  ServiceOverlays* serviceOverlays() { return overlays_.get(); }  // desktop services only
  ve::LeaderboardClient* leaderboardClient() { return board_client_.get(); }  // null without a service
  ve::Alerts& alerts() { return *alerts_; }
  ve::Resources& resources() { return *res_; }
  ve::Services& services() { return *services_; }
  const AppConfig& config() const { return cfg_; }
  GameSettings& gameSettings() { return game_; }

  // Test doubles (nullptr unless test_doubles).
  ve::RecordingAdverts* recordingAdverts() const { return rec_ads_.get(); }
  ve::RecordingLeaderboards* recordingLeaderboards() const { return rec_boards_.get(); }
  ve::RecordingLinks* recordingLinks() const { return rec_links_.get(); }
  ve::RecordingLauncher* recordingLauncher() const { return rec_launcher_.get(); }
  // Desktop services (always present: tests save and share into temp folders).
  ve::DesktopGallerySaver& gallery() { return *gallery_; }
  ve::DesktopSharer& sharer() { return *sharer_; }

  static std::string DefaultResDir();

 private:
  AppConfig cfg_;
  GameSettings game_;
  MyCommon common_;
  std::unique_ptr<ve::Clock> own_clock_;
  std::unique_ptr<ve::Store> store_;
  std::unique_ptr<ve::SteadyClock> steady_clock_;  // the clock the game sees
  std::unique_ptr<ve::Net> net_;
  std::unique_ptr<ve::Audio> audio_;
  std::unique_ptr<ve::Physics> physics_;
  std::unique_ptr<ve::Video> video_;
  std::unique_ptr<ve::Input> input_;
  std::unique_ptr<ve::Tweens> tweens_;
  std::unique_ptr<ve::UI> ui_;
  std::unique_ptr<ve::Alerts> alerts_;
  std::unique_ptr<ve::Resources> res_;
  std::unique_ptr<ve::Services> services_;
  std::unique_ptr<ve::Launcher> launcher_;
  std::unique_ptr<ve::Clipboard> clipboard_;
  std::unique_ptr<ve::DesktopAdverts> desk_ads_;
  std::unique_ptr<ve::DesktopLeaderboards> desk_boards_;
  std::unique_ptr<ve::LeaderboardClient> board_client_;
  std::unique_ptr<ve::Links> links_;
  std::unique_ptr<ve::DesktopGallerySaver> gallery_;
  std::unique_ptr<ve::DesktopSharer> sharer_;
  std::unique_ptr<ve::RecordingAdverts> rec_ads_;
  std::unique_ptr<ve::RecordingLeaderboards> rec_boards_;
  std::unique_ptr<ve::RecordingLinks> rec_links_;
  std::unique_ptr<ve::RecordingLauncher> rec_launcher_;
  std::unique_ptr<ServiceOverlays> overlays_;
  bool decode_held_ = false;  // songs wait for the first frame (window)
  bool slice_after_first_frame_ = false;  // the first scene's shown text is made at once (window)
  // Last: torn down first, while every subsystem its objects use still exists.
  std::unique_ptr<ve::Engine> engine_;
};

// Registers every scene of the game (and the showcase) with the engine.
void RegisterScenes(ve::Engine& e);

}  // namespace vellora
