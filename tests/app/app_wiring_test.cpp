// Settings reaching the subsystems they are for: --mute silences the mix,
// --dev gives the editor identity and its log, and a scene load lets go of
// the clips and pictures that only the old scene used.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.h"
#include "app/headless/test_app.h"
#include "engine/audio/audio_clip.h"
#include "app/settings.h"
#include "core/my_common.h"
#include "hub/end_game.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/render/video.h"
#include "engine/store/store.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"

namespace {
namespace fs = std::filesystem;

const char* NoEnv(const char*) { return nullptr; }

struct AppRun {
  fs::path dir;
  std::unique_ptr<vellora::App> app;
  explicit AppRun(const std::vector<std::string>& args) {
    dir = fs::temp_directory_path() / ("vellora-wiring-" + std::to_string(::getpid()));
    auto parsed = vellora::ParseSettings(args, NoEnv);
    EXPECT_TRUE(parsed.settings) << parsed.message;
    vellora::AppConfig cfg;
    cfg.settings = parsed.settings.value_or(vellora::AppSettings{});
    cfg.settings.data_dir = (dir / "data").string();
    cfg.settings.pictures_dir = (dir / "pics").string();
    cfg.video = ve::VideoMode::Null;
    cfg.audio_device = false;  // the virtual mixer lets the test hear the mix
    cfg.test_doubles = true;
    app = std::make_unique<vellora::App>(cfg);
    app->engine().log().SetQuiet(true);
    app->engine().RegisterScene("Empty", 60, [](ve::Engine&) {});
    EXPECT_TRUE(app->Start("Empty"));
  }
  ~AppRun() {
    app.reset();
    fs::remove_all(dir);
  }
  // Peak of what a tone played for half a second sounds like.
  float TonePeak() {
    std::vector<float> tone(24000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(i * 0.05f);
    auto& src = app->engine().CreateObject("Speaker").AddComponent<ve::AudioSource>(
        ve::AudioClip::FromPcm(std::move(tone), 1, 48000, "tone"));
    app->audio().SetCapture(true);
    src.Play();
    for (int i = 0; i < 30; ++i) app->Frame(1.0 / 120);
    EXPECT_NEAR(src.time(), 0.25, 0.02) << "the clip plays on, heard or not";
    float peak = 0;
    for (float s : app->audio().TakeCapture()) peak = std::max(peak, std::fabs(s));
    return peak;
  }
};

TEST(AppWiring, MuteSilencesTheMixWhileClipsKeepTime) {
  {
    AppRun loud({});
    EXPECT_FALSE(loud.app->audio().muted());
    EXPECT_GT(loud.TonePeak(), 0.3f);
  }
  AppRun quiet({"--mute"});
  EXPECT_TRUE(quiet.app->audio().muted());
  EXPECT_EQ(quiet.TonePeak(), 0.0f);
}

TEST(AppWiring, DevGivesTheEditorIdentityAndItsLog) {
  for (bool dev : {false, true}) {
    AppRun run(dev ? std::vector<std::string>{"--dev"} : std::vector<std::string>{});
    ve::Engine& e = run.app->engine();
    EXPECT_EQ(e.platform(), dev ? ve::PlatformId::Editor : ve::PlatformId::Other);
    int dev_lines = 0;
    e.log().SetSink([&](ve::Log::Level lv, std::string_view) { dev_lines += lv == ve::Log::Level::Dev; });
    e.log().Dev("probe");
    EXPECT_EQ(dev_lines, dev ? 1 : 0);
    e.log().SetSink(nullptr);
  }
}

// Holds a packaged song (playing) and a packaged picture.
std::weak_ptr<ve::AudioClip> g_clip;
std::weak_ptr<ve::Texture> g_picture;

void BuildMediaScene(ve::Engine& e) {
  auto* res = e.Get<ve::Resources>();
  auto& canvas = e.CreateObject("Canvas");
  canvas.AddComponent<ve::RectTransform>();
  canvas.AddComponent<ve::Canvas>();
  auto& pic = e.CreateObject("Picture", &canvas);
  pic.AddComponent<ve::RectTransform>().sizeDelta = {200, 200};
  auto& img = pic.AddComponent<ve::Image>();
  img.texture = res->LoadPicture("Images/arrow");
  g_picture = img.texture;
  auto clip = res->LoadClip("Song/m0");
  g_clip = clip;
  auto& src = e.CreateObject("Song").AddComponent<ve::AudioSource>(clip);
  src.playOnAwake = true;
}

TEST(AppWiring, SceneLoadReleasesWhatOnlyTheOldSceneUsed) {
  vellora::TestApp app;
  // What the app itself keeps loaded for every scene (the button click).
  const size_t kept = app.app().resources().CachedCount();
  app.engine().RegisterScene("Media", 61, BuildMediaScene);
  app.engine().RegisterScene("Bare", 62, [](ve::Engine&) {});
  ASSERT_TRUE(app.Load("Media"));
  app.Frames(2);
  ASSERT_FALSE(g_clip.expired());
  ASSERT_FALSE(g_picture.expired());
  // The decode worker holds the song while it decodes; let it finish so the
  // release below depends on the scene load alone.
  if (auto clip = g_clip.lock()) clip->WaitDecoded();
  EXPECT_EQ(app.app().audio().PlayingCount(), 1);
  EXPECT_EQ(app.app().resources().CachedCount(), kept + 2);

  app.engine().LoadScene("Bare");
  app.Frames(2);
  // The picture is kept within the budget for a return to the scene.
  EXPECT_FALSE(g_picture.expired());
  EXPECT_GT(app.app().resources().keptPictureBytes(), 0u);
  EXPECT_TRUE(g_clip.expired()) << "the mixer let go of the stopped song";
  EXPECT_EQ(app.app().audio().PlayingCount(), 0);
  // With no budget the next load lets it go and forgets the entries;
  // loading again makes fresh copies.
  app.app().resources().SetKeptPictureBytes(0);
  app.engine().LoadScene("Bare");
  app.Frames(1);
  EXPECT_TRUE(g_picture.expired());
  EXPECT_EQ(app.app().resources().CachedCount(), kept);
  ASSERT_TRUE(app.Load("Media"));
  EXPECT_FALSE(g_clip.expired());
}

}  // namespace

namespace {

// A game opened straight by name (--scene GM4, or a test) is the game being
// played, as when the hub opens it: its end panel rates a score with that
// game's thresholds (one Angle Jump planet, 2500 points, earns no star;
// with another game's thresholds it showed three).
TEST(AppWiring, AGameStartedByNameIsTheGameBeingPlayed) {
  vellora::MyCommon::Get().playingGame = 0;
  vellora::TestApp app;
  ASSERT_TRUE(app.Load("GM4"));
  EXPECT_EQ(vellora::MyCommon::Get().playingGame, 4);
  app.Frames(2);
  vellora::EndGame* panel = nullptr;
  app.engine().ForEachObject([&](ve::GameObject& o) {
    if (auto* e = o.GetComponent<vellora::EndGame>()) panel = e;
  });
  ASSERT_NE(panel, nullptr);
  panel->showTheOver(2500);
  EXPECT_EQ(panel->lastStars(), 0);
  ASSERT_TRUE(app.Load("Home"));
  EXPECT_EQ(vellora::MyCommon::Get().playingGame, 4) << "the hub sets it when it opens a game";
}

}  // namespace

namespace {

// As in the game's window: a frame that draws a picture still on its way is
// not shown (the last one stays); the first frame shown draws every picture
// it shows with its pixels.
TEST(AppWiring, AFrameIsShownOnlyWithThePicturesItDraws) {
  vellora::TestApp::Options o;
  o.load_off_frame = true;
  vellora::TestApp app(o);
  app.store().SetInt("PolicyAccept", 1000);
  ve::Video& video = app.app().video();
  ve::Resources& res = app.app().resources();
  const ve::Renderer::Stats& stats = video.renderer().stats();
  struct Release {
    ~Release() { ve::Resources::HoldPictureWorkers(false); }
  } release;
  ve::Resources::HoldPictureWorkers(true);  // a slow disk: no picture arrives
  ASSERT_TRUE(app.Load("Home"));
  // Its text made now, not in slices of real time, so the pictures are
  // drawn from the first frames however slow this build runs.
  app.app().ui().FinishPreparing();
  const uint64_t shown = video.framesDrawn();
  auto frame = [&] {
    app.Frames(1);
    video.DrawFrame();
  };
  // Frames drawn with pictures missing, none shown.
  for (int i = 0; i < ve::Resources::kMaxHoldFrames / 2 && stats.drawn_without_pixels == 0; ++i) frame();
  ASSERT_GT(stats.drawn_without_pixels, 0u) << "Home draws pictures that are on their way";
  EXPECT_EQ(video.framesDrawn(), shown) << "a frame missing its pictures is not shown";
  EXPECT_TRUE(res.HoldPresenting());

  ve::Resources::HoldPictureWorkers(false);
  for (int i = 0; i < 60 && video.framesDrawn() == shown; ++i) {
    // The workers' pace, not the frames', decides when the pictures are in.
    for (int k = 0; k < 5000 && !res.ShownPicturesDecoded(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t missing = stats.drawn_without_pixels;
    frame();
    if (video.framesDrawn() > shown) EXPECT_EQ(stats.drawn_without_pixels, missing) << "shown with a picture missing";
  }
  EXPECT_GT(video.framesDrawn(), shown);
}

}  // namespace
