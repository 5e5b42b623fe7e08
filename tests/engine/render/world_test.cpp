// Sprites, camera and particles through the Video's world layer.
#include <gtest/gtest.h>

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/render/video.h"
#include "engine/input/input.h"

#include <SDL.h>
#include <cstdlib>
#include <vector>

namespace ve {
namespace {

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(video.Init({.mode = VideoMode::Software, .width = 90, .height = 160}));
    video.Attach(e);
    cam_obj = &e.CreateObject("Main Camera");
    cam = &cam_obj->AddComponent<Camera>();
    cam->orthographicSize = 8;  // 16 world units high: 10 px per unit
    cam->backgroundColor = Color::RGBA8(0, 0, 64);
    white = video.renderer().CreateTexture(1, 1, kWhitePx);
  }
  SpriteRenderer& MakeSprite(const char* name, Vec2 pos, Color c, int order) {
    GameObject& o = e.CreateObject(name);
    o.transform().localPosition = {pos.x, pos.y, 0};
    auto& sr = o.AddComponent<SpriteRenderer>(Sprite{white, {}, {0.5f, 0.5f}, 1});  // 1 px = 1 unit
    sr.size = {2, 2};
    sr.color = c;
    sr.sortingOrder = order;
    return sr;
  }
  std::array<int, 4> Px(int x, int y) {
    uint8_t p[4] = {};
    video.renderer().ReadPixel(x, y, p);
    return {p[0], p[1], p[2], p[3]};
  }

  static constexpr uint8_t kWhitePx[4] = {255, 255, 255, 255};
  // The video outlives the engine: objects unregister from it as they go.
  Video video;
  Engine e;
  GameObject* cam_obj = nullptr;
  Camera* cam = nullptr;
  TexturePtr white;
};

TEST_F(WorldTest, CameraMapsWorldToPixelsAndPaintsBackground) {
  EXPECT_NEAR(cam->Aspect(), 90.0f / 160.0f, 1e-5);
  const Vec2 c = cam->WorldToScreen({0, 0});
  EXPECT_EQ(c, Vec2(45, 80));
  EXPECT_EQ(cam->WorldToScreen({1, 1}), Vec2(55, 70));  // y up in the world, down on screen
  const Vec2 back = cam->ScreenToWorld({55, 70});
  EXPECT_NEAR(back.x, 1, 1e-5);
  EXPECT_NEAR(back.y, 1, 1e-5);
  cam_obj->transform().localPosition = {3, 0, 0};
  EXPECT_EQ(cam->WorldToScreen({3, 0}), Vec2(45, 80));
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(1, 1), (std::array<int, 4>{0, 0, 64, 255}));
}

TEST_F(WorldTest, SpritesDrawBySortingOrderThenCreation) {
  MakeSprite("top", {0, 0}, Color::RGBA8(255, 0, 0), 5);
  MakeSprite("bottom", {0, 0}, Color::RGBA8(0, 255, 0), 1);
  MakeSprite("left_a", {-3, 0}, Color::RGBA8(0, 0, 255), 0);
  MakeSprite("left_b", {-3, 0}, Color::RGBA8(255, 255, 0), 0);  // same order, created later: above
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(45, 80), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Px(15, 80), (std::array<int, 4>{255, 255, 0, 255}));
  // Orders change at run time.
  e.Find("bottom")->GetComponent<SpriteRenderer>()->sortingOrder = 9;
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(45, 80), (std::array<int, 4>{0, 255, 0, 255}));
  // Hidden and destroyed sprites stop drawing.
  e.Find("bottom")->SetActive(false);
  e.Destroy(*e.Find("top"));
  e.Frame(1.0 / 120);
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(45, 80), (std::array<int, 4>{0, 0, 64, 255}));
  EXPECT_EQ(video.drawableCount(), 2u);
}

TEST_F(WorldTest, SpriteUsesWorldTransformAndFlips) {
  // 32 x 16 texture: left half red, right half green.
  std::vector<uint8_t> rg;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) rg.insert(rg.end(), {uint8_t(x < 16 ? 255 : 0), uint8_t(x < 16 ? 0 : 255), 0, 255});
  auto t = video.renderer().CreateTexture(32, 16, rg.data());
  GameObject& parent = e.CreateObject("parent");
  parent.transform().localScale = {2, 2, 1};
  GameObject& o = e.CreateObject("s", &parent);
  auto& sr = o.AddComponent<SpriteRenderer>(Sprite{t, {}, {0.5f, 0.5f}, 16});  // 2 x 1 units, doubled: 4 x 2
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(30, 80), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Px(60, 80), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(Px(45, 95), (std::array<int, 4>{0, 0, 64, 255}));  // 2 units high: ends at y 90
  sr.flipX = true;
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(30, 80), (std::array<int, 4>{0, 255, 0, 255}));
  sr.flipX = false;
  parent.transform().localEulerAngles = {0, 0, 90};  // quarter turn: red now below
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(45, 97), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Px(45, 63), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(WorldTest, VisibilityFollowsTheCameraView) {
  // View: 9 x 16 units centred on the camera.
  auto& s = MakeSprite("s", {0, 0}, kWhite, 0);  // 2 x 2
  struct Case {
    Vec2 pos;
    bool visible;
  };
  const Case cases[] = {
      {{0, 0}, true},     {{5.4f, 0}, true},    // edge overlaps (half width 4.5 + 1)
      {{5.6f, 0}, false}, {{0, 8.9f}, true},
      {{0, 9.1f}, false}, {{-5.6f, -9.1f}, false},
  };
  for (const Case& c : cases) {
    s.transform().localPosition = {c.pos.x, c.pos.y, 0};
    EXPECT_EQ(s.IsVisibleTo(*cam), c.visible) << c.pos.x << "," << c.pos.y;
  }
  // The camera moving brings it back into view.
  s.transform().localPosition = {20, 0, 0};
  EXPECT_FALSE(s.IsVisibleTo(*cam));
  cam_obj->transform().localPosition = {18, 0, 0};
  EXPECT_TRUE(s.IsVisibleTo(*cam));
  s.gameObject().SetActive(false);
  EXPECT_FALSE(s.IsVisibleTo(*cam));
}

TEST_F(WorldTest, ParticlesLiveThenDieWithoutAllocating) {
  GameObject& o = e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(32);
  ps.burstCount = 20;
  ps.startLifetime = 0.5f;
  ps.gravityModifier = 1;
  ps.startColor = Color::RGBA8(255, 128, 0);
  EXPECT_FALSE(ps.IsAlive());
  e.Frame(1.0 / 120);  // warm up: masks and scratch made once

  ps.Play();
  EXPECT_TRUE(ps.IsAlive());
  EXPECT_EQ(ps.particleCount(), 20);
  for (int i = 0; i < 30; ++i) {  // 0.25 s
    const long long before = bench::Allocations();
    e.Frame(1.0 / 120);
    EXPECT_EQ(bench::Allocations(), before) << "allocations in frame " << i;
  }
  EXPECT_TRUE(ps.IsAlive());
  EXPECT_GT(ps.WorldBounds().w, 0);
  for (int i = 0; i < 40; ++i) e.Frame(1.0 / 120);  // past the lifetime
  EXPECT_FALSE(ps.IsAlive());
  EXPECT_EQ(ps.particleCount(), 0);

  // A full pool recycles: the capacity is never exceeded.
  ps.burstCount = 100;
  ps.Play();
  EXPECT_EQ(ps.particleCount(), 32);
  ps.Stop(true);
  EXPECT_FALSE(ps.IsAlive());
}

// A burst into a full pool takes the oldest slots, oldest first and the
// lower slot on a tie: the slots one scan per particle would take.
TEST_F(WorldTest, BurstIntoAFullPoolRecyclesTheOldestSlots) {
  GameObject& o = e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(16);
  ps.startLifetime = 10;
  ps.burstCount = 0;
  ps.emissionRate = 0;
  ps.loop = true;
  ps.Play();
  for (int burst : {3, 1, 4, 2, 6}) {  // ages in steps, with ties inside each burst
    ps.Emit(burst);
    e.Frame(1.0 / 120);
  }
  ASSERT_EQ(ps.particleCount(), 16);
  for (int n : {1, 5, 9}) {
    std::vector<float> want(16);
    for (int i = 0; i < 16; ++i) want[i] = ps.particleAge(i);
    for (int k = 0; k < n; ++k) {
      int oldest = 0;
      for (int i = 1; i < 16; ++i)
        if (want[i] > want[oldest]) oldest = i;
      want[oldest] = 0;
    }
    ps.Emit(n);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ps.particleAge(i), want[i]) << "slot " << i << " after a burst of " << n;
    e.Frame(1.0 / 120);
  }
}

TEST_F(WorldTest, ParticlesEmitOverTimeOnGameTimeAndStop) {
  GameObject& o = e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(256);
  ps.burstCount = 0;
  ps.emissionRate = 100;
  ps.duration = 1;
  ps.loop = true;
  ps.startLifetime = 10;
  ps.Play();
  for (int i = 0; i < 60; ++i) e.Frame(1.0 / 120);
  EXPECT_NEAR(ps.particleCount(), 50, 1);
  e.time().SetTimeScale(0);  // paused game: nothing moves or spawns
  for (int i = 0; i < 60; ++i) e.Frame(1.0 / 120);
  EXPECT_NEAR(ps.particleCount(), 50, 1);
  e.time().SetTimeScale(1);
  ps.Stop();
  for (int i = 0; i < 60; ++i) e.Frame(1.0 / 120);
  EXPECT_NEAR(ps.particleCount(), 50, 1);
  EXPECT_TRUE(ps.IsAlive());  // stopped emitting, particles live on
  EXPECT_FALSE(ps.isPlaying());
}

TEST_F(WorldTest, ParticlesAreDrawnWithTheirColour) {
  GameObject& o = e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(8);
  ps.burstCount = 8;
  ps.startSpeedMin = ps.startSpeedMax = 0;
  ps.startSize = 3;
  ps.startColor = Color::RGBA8(255, 0, 255);
  ps.Play();
  e.Frame(1.0 / 120);
  EXPECT_EQ(Px(45, 80), (std::array<int, 4>{255, 0, 255, 255}));
}

TEST_F(WorldTest, ParticleSizeFollowsItsLife) {
  // One still particle of 3 units (30 px) at the centre, 1 s of life.
  GameObject& o = e.CreateObject("fx");
  auto& ps = o.AddComponent<ParticleSystem>(4);
  ps.burstCount = 1;
  ps.startSpeedMin = ps.startSpeedMax = 0;
  ps.startSize = 3;
  ps.startLifetime = 1;
  ps.startColor = Color::RGBA8(255, 255, 0);
  auto lit = [&](int x) { return Px(x, 80)[0] > 128; };
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) e.Frame(1.0 / 120);
  };
  // Linear from full size to a fifth of it.
  ps.sizeStart = 1;
  ps.sizeEnd = 0.2f;
  ps.Play();
  run(1);
  EXPECT_TRUE(lit(45));
  EXPECT_TRUE(lit(45 + 11)) << "near full size at birth";
  run(89);  // t = 0.75: 0.4 of the size, 12 px across
  EXPECT_TRUE(lit(45));
  EXPECT_FALSE(lit(45 + 11));
  EXPECT_FALSE(lit(45 - 11));
  // A curve replaces the line: growing from nothing to twice the size.
  ps.Clear();
  ps.sizeCurve = [](float t) { return 2 * t; };
  ps.Play();
  run(1);
  EXPECT_FALSE(lit(45)) << "born at size zero";
  run(107);  // t = 0.9: 1.8 times, 54 px across
  EXPECT_TRUE(lit(45 + 22));
  EXPECT_GE(ps.WorldBounds().w, 5.3f) << "bounds (and so culling) cover the grown particle";
}

TEST(VideoLayers, DrawInOrderAndCanBeRemoved) {
  Engine e;
  Video v;
  v.Init({.mode = VideoMode::Null});
  v.Attach(e);
  EXPECT_EQ(v.ScreenSize(), Vec2(720, 1280));
  std::string seq;
  v.AddDrawLayer(200, [&](Renderer&) { seq += "o"; });
  const int ui = v.AddDrawLayer(100, [&](Renderer&) { seq += "u"; });
  v.AddDrawLayer(100, [&](Renderer&) { seq += "U"; });
  v.AddDrawLayer(-5, [&](Renderer&) { seq += "b"; });
  e.Frame(1.0 / 120);
  EXPECT_EQ(seq, "buUo");
  v.RemoveDrawLayer(ui);
  seq.clear();
  e.Frame(1.0 / 120);
  EXPECT_EQ(seq, "bUo");
  // An unbalanced clip in one layer does not leak into the next.
  bool clipped_after = true;
  v.AddDrawLayer(150, [&](Renderer& r) { r.PushClip({0, 0, 1, 1}); });
  v.AddDrawLayer(160, [&](Renderer& r) { clipped_after = r.ClipActive(); });
  e.Frame(1.0 / 120);
  EXPECT_FALSE(clipped_after);
}

// A frame whose present is held is drawn and dropped: the last frame shown
// stays, the count of frames shown does not move, and the next frame shown
// is whole even where it matches the dropped one.
TEST(VideoLayers, AHeldPresentLeavesTheLastFrameShown) {
  Video v;
  ASSERT_TRUE(v.Init({.mode = VideoMode::Software, .width = 90, .height = 160}));
  Color fill = Color::RGBA8(255, 0, 0);
  bool hold = false;
  v.AddDrawLayer(100, [&](Renderer& r) { r.FillRect({10, 10, 20, 20}, fill); });
  v.holdPresent = [&] { return hold; };
  auto at = [&](int x, int y) {
    uint8_t p[4] = {};
    EXPECT_TRUE(v.renderer().ReadPixel(x, y, p));
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const struct {
    bool hold;
    Color fill;
    std::array<int, 3> shown;
    uint64_t frames;
  } steps[] = {
      {false, Color::RGBA8(255, 0, 0), {255, 0, 0}, 1},
      {true, Color::RGBA8(0, 0, 255), {255, 0, 0}, 1},  // dropped: red stays
      {true, Color::RGBA8(0, 255, 0), {255, 0, 0}, 1},
      {false, Color::RGBA8(0, 255, 0), {0, 255, 0}, 2},  // the same as the dropped one, shown whole
      {false, Color::RGBA8(0, 255, 0), {0, 255, 0}, 3},
  };
  for (const auto& s : steps) {
    hold = s.hold;
    fill = s.fill;
    v.DrawFrame();
    EXPECT_EQ(at(15, 15), s.shown);
    EXPECT_EQ(v.framesDrawn(), s.frames);
  }
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {

// The window back end on SDL's dummy video driver: no display needed.
TEST(VideoWindow, LetterboxFollowsTheWindowAndMapsTheMouse) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Engine e;
  Input in;
  in.Attach(e);
  Video v;
  if (!v.Init({.mode = VideoMode::Window})) GTEST_SKIP() << "no SDL video driver";
  v.Attach(e);
  EXPECT_EQ(v.renderer().kind(), RendererKind::Window);
  EXPECT_EQ(v.ScreenSize(), Vec2(450, 800));  // default window, exactly 9:16
  e.Frame(1.0 / 120);
  // Wider window: bars left and right; a click maps into the 9:16 area.
  SDL_SetWindowSize(v.window(), 1000, 800);
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  ev.window.data1 = 1000;
  ev.window.data2 = 800;
  SDL_PushEvent(&ev);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.x = 500;
  click.button.y = 200;
  SDL_PushEvent(&click);
  Vec2 seen{-1, -1};
  e.AddHook(Phase::PostLate, [&] { if (in.PointerPressed()) seen = in.PointerPosition(); });
  e.Frame(1.0 / 120);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(v.window(), &ww, &wh);
  if (ww != 1000) GTEST_SKIP() << "dummy driver did not resize";
  EXPECT_EQ(v.ScreenSize(), Vec2(450, 800));
  EXPECT_EQ(v.letterbox().viewport, (Rect{275, 0, 450, 800}));
  EXPECT_EQ(seen, Vec2(225, 200));
}

}  // namespace
}  // namespace ve
