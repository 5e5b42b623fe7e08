// Draws the showcase with the software renderer and writes screenshots for
// a person to look at; checks that the drawing and the input reach the
// widgets on a real frame loop.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/showcase/showcase.h"
#ifdef VELLORA_COUNTS_ALLOCATIONS
#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"
#endif
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/render/video.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphics.h"
#include "engine/ui/prize_wheel.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"

namespace ve {
namespace {

struct App {
  Engine e;
  Video video;
  Input input;
  UI ui;
  Tweens tweens;
  Alerts alerts;
  explicit App(int w = 720, int h = 1280) {
    e.log().SetQuiet(true);
    e.random().Seed(3);
    VideoConfig cfg;
    cfg.mode = VideoMode::Software;
    cfg.width = w;
    cfg.height = h;
    EXPECT_TRUE(video.Init(cfg));
    video.Attach(e);
    input.Attach(e);
    ui.Attach(e);
    tweens.Attach(e);
    alerts.Attach(e);
  }
  void Run(double sec) {
    for (int i = 0; i < static_cast<int>(sec * 120 + 0.5); ++i) e.Frame(1.0 / 120);
  }
  Vec2 CenterPx(const char* name) {
    GameObject* o = e.FindAny(name);
    EXPECT_NE(o, nullptr) << name;
    return o ? o->GetComponent<RectTransform>()->ScreenRect().Center() : Vec2{};
  }
  void Tap(Vec2 px) {
    input.InjectPointerDown(px);
    e.Frame(1.0 / 120);
    input.InjectPointerUp(px);
    e.Frame(1.0 / 120);
  }
  std::string Shot(const char* name) {
    const std::string path = std::string(VELLORA_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(video.Screenshot(path));
    EXPECT_TRUE(std::filesystem::exists(path));
    return path;
  }
};

// The looping demonstrations (the type-in, the shaking badge, the progress
// label counting up) and picking a drop-down option allocate nothing once
// the page has run a loop.
TEST(Showcase, LoopsAndPickingAnOptionAllocateNothing) {
#ifndef VELLORA_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted in the normal build only";
#else
  App app;
  BuildShowcase(app.e);
  auto* dd = app.e.FindAny("Dropdown")->GetComponent<Dropdown>();
  auto pick = [&](int option) {
    app.Tap(app.CenterPx("Dropdown"));
    ASSERT_TRUE(dd->expanded());
    app.Run(0.1);
    app.Tap(dd->Item(option)->GetComponent<RectTransform>()->ScreenRect().Center());
    app.Run(0.05);
    EXPECT_EQ(dd->value(), option);
  };
  auto play = [&](double sec) {
    for (int i = 0; i < static_cast<int>(sec * 120); ++i) {
      app.e.Frame(1.0 / 120);
      app.video.DrawFrame();
    }
  };
  play(4.6);  // a whole loop of each demonstration
  ASSERT_NO_FATAL_FAILURE(pick(1));  // the first opening draws the list's corners for the first time
  const long long before = bench::AllocationsOnThisThread();
  for (int option : {2, 0, 1, 2}) ASSERT_NO_FATAL_FAILURE(pick(option));
  play(4.6);
  EXPECT_EQ(bench::AllocationsOnThisThread() - before, 0);
#endif
}

TEST(Showcase, DrawsAndAnswersTaps) {
  App app;
  BuildShowcase(app.e);
  app.Run(1.2);
  app.Shot("showcase.png");

  // The title bar is drawn in its colour, a card below it in another.
  uint8_t px[4];
  ASSERT_TRUE(app.video.renderer().ReadPixel(8, 8, px));
  EXPECT_GT(px[2], 200);  // indigo: strong blue
  // A tap on the normal button reaches it through Input -> UI.
  app.Tap(app.CenterPx("BtnNormal"));
  EXPECT_EQ(app.e.FindAny("BtnNormal")->FindChild("Label")->GetComponent<Text>()->text, "Tapped 1");
  // The disabled one ignores it.
  app.Tap(app.CenterPx("BtnDisabled"));
  EXPECT_EQ(app.e.FindAny("BtnDisabled")->FindChild("Label")->GetComponent<Text>()->text, "Disabled");

  // The drop-down opens over everything and a choice closes it.
  auto* dd = app.e.FindAny("Dropdown")->GetComponent<Dropdown>();
  app.Tap(app.CenterPx("Dropdown"));
  ASSERT_TRUE(dd->expanded());
  app.Run(0.1);
  app.Shot("showcase_dropdown.png");
  app.Tap(dd->Item(2)->GetComponent<RectTransform>()->ScreenRect().Center());
  app.Run(0.05);
  EXPECT_FALSE(dd->expanded());
  EXPECT_EQ(dd->value(), 2);

  // The wheel spins on a tap and reports a slice value.
  auto* wheel = app.e.FindAny("Wheel")->GetComponent<PrizeWheel>();
  app.Tap(app.CenterPx("Wheel"));
  EXPECT_TRUE(wheel->spinning());
  for (int i = 0; i < 10 * 120 && wheel->spinning(); ++i) app.e.Frame(1.0 / 120);
  EXPECT_FALSE(wheel->spinning());
  const std::string result = app.e.FindAny("WheelResult")->GetComponent<Text>()->text;
  EXPECT_EQ(result.rfind("You won ", 0), 0u) << result;

  // An alert sits above all and takes the taps.
  int pressed = -1;
  app.alerts.Show("Connection lost", "The song could not be downloaded. Check your connection and try again.",
                  {"Try again", "Cancel"}, [&](int i) { pressed = i; });
  app.Run(0.3);
  app.Shot("showcase_alert.png");
  app.Tap(app.CenterPx("BtnNormal"));  // under the backdrop: swallowed
  EXPECT_EQ(app.e.FindAny("BtnNormal")->FindChild("Label")->GetComponent<Text>()->text, "Tapped 1");
  const Rect b1 = app.alerts.buttonRect(1);
  app.Tap(b1.Center());
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(app.alerts.Count(), 0u);
}

TEST(Showcase, WideScreenKeepsThePageCentred) {
  App app(1080, 1920);
  BuildShowcase(app.e);
  app.Run(0.5);
  app.Shot("showcase_1080.png");
  Canvas* c = app.e.FindAny("ShowcaseCanvas")->GetComponent<Canvas>();
  EXPECT_FLOAT_EQ(c->scaleFactor(), 1.5f);
  const Rect bar = app.e.FindAny("TitleBar")->GetComponent<RectTransform>()->ScreenRect();
  EXPECT_NEAR(bar.x, 0, 0.5f);
  EXPECT_NEAR(bar.w, 1080, 0.5f);
}

}  // namespace
}  // namespace ve
