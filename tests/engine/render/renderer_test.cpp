// Software back end read back pixel by pixel: quads, textures, clips,
// blending, rounded rectangles, screenshots; texture lifetimes.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/render/gpu_probe.h"
#include "engine/render/renderer.h"
#include "engine/render/video.h"

namespace ve {
namespace {

using Px = std::array<int, 4>;

Px At(Renderer& r, int x, int y) {
  uint8_t p[4] = {};
  EXPECT_TRUE(r.ReadPixel(x, y, p));
  return {p[0], p[1], p[2], p[3]};
}

bool Near(Px a, Px b, int tol = 3) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

#define EXPECT_PX(r, x, y, ...) EXPECT_TRUE(Near(At(r, x, y), Px{__VA_ARGS__})) << "at " << x << "," << y \
  << " got " << At(r, x, y)[0] << " " << At(r, x, y)[1] << " " << At(r, x, y)[2] << " " << At(r, x, y)[3]

std::filesystem::path TempDir() {
  auto d = std::filesystem::temp_directory_path() / ("ve_render_" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d;
}

// 2 x 2 texture: red, green / blue, white.
std::vector<uint8_t> Quad2x2() { return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}; }

// The same four colours as quadrants of n x n texels. SDL's software
// triangle sampler needs a few texels for rotated or mirrored quads.
std::vector<uint8_t> Quadrants(int n) {
  std::vector<uint8_t> px;
  const auto q = Quad2x2();
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int k = ((y * 2 / n) * 2 + x * 2 / n) * 4;
      px.insert(px.end(), q.begin() + k, q.begin() + k + 4);
    }
  return px;
}

class SoftwareTest : public ::testing::Test {
 protected:
  std::unique_ptr<Renderer> r = MakeSoftwareRenderer(64, 64);
};

TEST_F(SoftwareTest, SolidQuadsLandOnTheirPixels) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->OutputSize(), Vec2(64, 64));
  r->BeginFrame(kBlack);
  r->FillRect({10, 20, 8, 4}, Color::RGBA8(200, 100, 50));
  // A diamond by its corners (a rotated square): centre covered, its
  // bounding-box corner not.
  const Vec2 d[4] = {{48, 30}, {58, 40}, {48, 50}, {38, 40}};
  r->DrawQuad(nullptr, d, Color::RGBA8(0, 255, 0));
  r->EndFrame();
  EXPECT_PX(*r, 10, 20, 200, 100, 50, 255);  // top-left pixel inside
  EXPECT_PX(*r, 17, 23, 200, 100, 50, 255);  // bottom-right pixel inside
  EXPECT_PX(*r, 18, 20, 0, 0, 0, 255);       // right of it
  EXPECT_PX(*r, 10, 24, 0, 0, 0, 255);       // below it
  EXPECT_PX(*r, 48, 40, 0, 255, 0, 255);
  EXPECT_PX(*r, 39, 31, 0, 0, 0, 255);
}

TEST_F(SoftwareTest, TexturedQuadSamplesSourceRectAndTint) {
  auto t = r->CreateTexture(16, 16, Quadrants(16).data());
  ASSERT_TRUE(t);
  r->BeginFrame(kBlack);
  r->DrawTexture(t.get(), {}, {0, 0, 32, 32});                   // whole: four quadrants
  r->DrawTexture(t.get(), {8, 8, 8, 8}, {40, 40, 8, 8}, Color{1, 0.5f, 0, 1});  // white part, tinted
  // Mirrored by corner order: left and right swapped.
  const Vec2 m[4] = {{63, 0}, {48, 0}, {48, 15}, {63, 15}};
  r->DrawQuad(t.get(), Rect{0, 0, 16, 8}, m, kWhite);
  r->EndFrame();
  EXPECT_PX(*r, 4, 4, 255, 0, 0, 255);
  EXPECT_PX(*r, 28, 4, 0, 255, 0, 255);
  EXPECT_PX(*r, 4, 28, 0, 0, 255, 255);
  EXPECT_PX(*r, 28, 28, 255, 255, 255, 255);
  EXPECT_PX(*r, 44, 44, 255, 128, 0, 255);
  EXPECT_PX(*r, 50, 8, 0, 255, 0, 255);
  EXPECT_PX(*r, 61, 8, 255, 0, 0, 255);
}

TEST_F(SoftwareTest, ClipsNestByIntersection) {
  r->BeginFrame(kBlack);
  r->PushClip({0, 0, 32, 64});
  r->PushClip({16, 0, 48, 16});  // intersected: x 16..32, y 0..16
  r->FillRect({0, 0, 64, 64}, kWhite);
  r->PopClip();
  r->FillRect({0, 40, 64, 4}, Color::RGBA8(255, 0, 0));  // outer clip only
  r->PopClip();
  EXPECT_FALSE(r->ClipActive());
  r->PopClip();  // unbalanced pop is harmless
  r->EndFrame();
  EXPECT_PX(*r, 20, 8, 255, 255, 255, 255);
  EXPECT_PX(*r, 8, 8, 0, 0, 0, 255);
  EXPECT_PX(*r, 40, 8, 0, 0, 0, 255);
  EXPECT_PX(*r, 20, 20, 0, 0, 0, 255);
  EXPECT_PX(*r, 10, 41, 255, 0, 0, 255);
  EXPECT_PX(*r, 40, 41, 0, 0, 0, 255);
}

TEST_F(SoftwareTest, AlphaAndAdditiveBlending) {
  r->BeginFrame(Color::RGBA8(100, 0, 0));
  r->FillRect({0, 0, 8, 8}, Color{0, 0, 1, 0.5f});
  r->SetBlendMode(BlendMode::Additive);
  r->FillRect({16, 0, 8, 8}, Color::RGBA8(0, 200, 0));
  r->FillRect({32, 0, 8, 8}, Color::RGBA8(200, 0, 0));  // saturates
  r->SetBlendMode(BlendMode::Alpha);
  r->EndFrame();
  EXPECT_PX(*r, 4, 4, 50, 0, 128, 255);
  EXPECT_PX(*r, 20, 4, 100, 200, 0, 255);
  EXPECT_PX(*r, 36, 4, 255, 0, 0, 255);
}

TEST_F(SoftwareTest, RoundedRectHasTransparentCornersAndSolidBody) {
  r->BeginFrame(kClear);
  r->FillRoundedRect({4, 4, 40, 24}, 10, Color::RGBA8(255, 255, 0));
  r->FillRoundedRect({4, 40, 56, 20}, 100, Color::RGBA8(255, 255, 0));  // radius clamps: a pill
  r->EndFrame();
  // Corners of the box stay clear.
  for (auto [x, y] : {std::pair{4, 4}, {43, 4}, {4, 27}, {43, 27}, {5, 5}, {4, 40}, {59, 59}})
    EXPECT_EQ(At(*r, x, y)[3], 0) << x << "," << y;
  // Body, edge midpoints and the ends of the pill are filled.
  for (auto [x, y] : {std::pair{24, 16}, {24, 4}, {4, 16}, {43, 16}, {24, 27}, {5, 50}, {58, 50}, {32, 40}})
    EXPECT_PX(*r, x, y, 255, 255, 0, 255);
  // One mask per radius, reused.
  const Texture* a = r->RoundedCornerTexture(10);
  EXPECT_EQ(a, r->RoundedCornerTexture(10));
  EXPECT_NE(a, r->RoundedCornerTexture(11));
}

TEST_F(SoftwareTest, NineSliceKeepsBordersAtTheirSize) {
  // 3 x 3 texture: red border one texel wide, green centre.
  std::vector<uint8_t> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const bool c = x == 1 && y == 1;
      px.insert(px.end(), {uint8_t(c ? 0 : 255), uint8_t(c ? 255 : 0), 0, 255});
    }
  auto t = r->CreateTexture(3, 3, px.data());
  const float b[4] = {1, 1, 1, 1};
  r->BeginFrame(kBlack);
  r->DrawNineSlice(t.get(), {}, b, {0, 0, 60, 30}, kWhite, 4);  // borders 4 px wide
  r->EndFrame();
  EXPECT_PX(*r, 1, 15, 255, 0, 0, 255);
  EXPECT_PX(*r, 30, 2, 255, 0, 0, 255);
  EXPECT_PX(*r, 30, 15, 0, 255, 0, 255);
  EXPECT_PX(*r, 8, 15, 0, 255, 0, 255);
}

TEST_F(SoftwareTest, TexturesFromFileMemoryAndPixelsAgree) {
  // A PNG on disk made from known pixels.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
  auto px = Quad2x2();
  std::memcpy(s->pixels, px.data(), 16);  // pitch is 8 for 2 px wide
  const auto path = (TempDir() / "quad.png").string();
  ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
  SDL_FreeSurface(s);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});

  auto from_file = r->LoadTexture(path);
  auto from_mem = r->LoadTextureFromMemory(bytes);
  auto from_px = r->CreateTexture(2, 2, px.data());
  for (auto* t : {from_file.get(), from_mem.get(), from_px.get()}) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 2);
    EXPECT_EQ(t->height(), 2);
    r->BeginFrame(kBlack);
    r->DrawTexture(t, {}, {0, 0, 16, 16});
    EXPECT_PX(*r, 2, 2, 255, 0, 0, 255);
    EXPECT_PX(*r, 13, 13, 255, 255, 255, 255);
    EXPECT_PX(*r, 13, 2, 0, 255, 0, 255);
  }
  // Bad input: nullptr, no crash.
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(r->LoadTextureFromMemory(junk), nullptr);
  EXPECT_EQ(r->LoadTextureFromMemory({}), nullptr);
  EXPECT_EQ(r->LoadTexture((TempDir() / "missing.png").string()), nullptr);
  EXPECT_EQ(r->CreateTexture(0, 5, nullptr), nullptr);
  std::filesystem::remove(path);
}

TEST_F(SoftwareTest, TextureCacheSharesAndReleasesWhenUnused) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_RGBA32);
  const auto path = (TempDir() / "cache.png").string();
  ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
  SDL_FreeSurface(s);
  const auto alive0 = r->stats().textures_alive;
  auto a = r->textures().Get(path);
  auto b = r->textures().Get(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(r->stats().textures_alive, alive0 + 1);
  a.reset();
  b.reset();
  EXPECT_EQ(r->stats().textures_alive, alive0);  // released with its last user
  r->textures().Prune();
  EXPECT_EQ(r->textures().size(), 0u);
  EXPECT_TRUE(r->textures().Get(path));  // loads again on demand
  std::filesystem::remove(path);
}

// Pixels prepared off the game thread become a texture as they are: the
// same pixels on screen as a texture converted here, and no byte converted.
TEST_F(SoftwareTest, PreparedPixelsAreAdoptedWithoutAConversion) {
  // Every alpha from clear to opaque, so premultiplying shows.
  std::vector<uint8_t> rgba = Quadrants(16);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = static_cast<uint8_t>(i % 256);
  TexturePixels px = Renderer::PreparePixels(16, 16, rgba.data());
  ASSERT_FALSE(px.empty()) << "a software back end is alive: pictures are prepared in its form";
  EXPECT_EQ(px.form(), PixelForm::Premultiplied);
  TexturePtr converted = r->CreateTexture(16, 16, rgba.data());
  const uint64_t before = r->stats().bytes_converted, adopted = r->stats().textures_adopted;
  TexturePtr t = r->AdoptTexture(std::move(px));
  ASSERT_TRUE(t);
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(r->stats().bytes_converted, before);
  EXPECT_EQ(r->stats().textures_adopted, adopted + 1);
  EXPECT_EQ(t->width(), 16);
  auto frame = [&](const Texture* tex) {
    r->BeginFrame(Color::Hex(0x336699));
    r->DrawTexture(tex, Rect{}, Rect{0, 0, 64, 64});
    r->EndFrame();
    std::vector<Px> out;
    for (int y = 0; y < 64; y += 3)
      for (int x = 0; x < 64; x += 3) out.push_back(At(*r, x, y));
    return out;
  };
  EXPECT_EQ(frame(t.get()), frame(converted.get()));
}

// A texture refilled with prepared pixels gives its old ones back to be
// freed off the game thread, unless the frame being recorded still draws
// them: then that frame keeps them and the back end frees them after.
TEST_F(SoftwareTest, AdoptedPixelsReplaceATexturesOwn) {
  auto solid = [](uint8_t r8, uint8_t g8, uint8_t b8) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {r8, g8, b8, 255});
    return px;
  };
  const struct {
    const char* name;
    bool mid_frame;  // adopted while a recorded draw of the old pixels waits
  } cases[] = {{"between frames", false}, {"mid frame", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TexturePtr t = r->CreateTexture(4, 4, solid(255, 0, 0).data());
    TexturePixels px = Renderer::PreparePixels(4, 4, solid(0, 0, 255).data());
    ASSERT_FALSE(px.empty());
    r->BeginFrame(kBlack);
    r->DrawTexture(t.get(), Rect{}, Rect{0, 0, 8, 8});
    if (!c.mid_frame) r->EndFrame();
    const uint64_t before = r->stats().bytes_converted;
    ASSERT_TRUE(r->AdoptPixels(*t, px));
    EXPECT_EQ(r->stats().bytes_converted, before);
    // Between frames the old pixels come back to be freed where px goes;
    // mid frame the back end keeps them for the draw already recorded.
    EXPECT_EQ(px.empty(), c.mid_frame);
    if (c.mid_frame) {
      r->EndFrame();
      EXPECT_PX(*r, 4, 4, 255, 0, 0, 255);  // the draw recorded before
    }
    r->BeginFrame(kBlack);
    r->DrawTexture(t.get(), Rect{}, Rect{0, 0, 8, 8});
    r->EndFrame();
    EXPECT_PX(*r, 4, 4, 0, 0, 255, 255);
  }

  // What does not fit changes nothing.
  TexturePtr small = r->CreateTexture(2, 2, Quad2x2().data());
  TexturePixels big = Renderer::PreparePixels(4, 4, solid(0, 255, 0).data());
  EXPECT_FALSE(r->AdoptPixels(*small, big));
  EXPECT_FALSE(big.empty());
  auto other = MakeSoftwareRenderer(8, 8);
  TexturePtr theirs = other->CreateTexture(4, 4, solid(255, 0, 0).data());
  EXPECT_FALSE(r->AdoptPixels(*theirs, big)) << "another renderer's texture";
  EXPECT_FALSE(big.empty());
  // A texture waiting for its pixels takes them.
  TexturePtr pending = r->CreatePendingTexture(4, 4);
  ASSERT_TRUE(r->AdoptPixels(*pending, big));
  EXPECT_TRUE(big.empty());
  r->BeginFrame(kBlack);
  r->DrawTexture(pending.get(), Rect{}, Rect{0, 0, 8, 8});
  r->EndFrame();
  EXPECT_PX(*r, 4, 4, 0, 255, 0, 255);
}

// Only a software back end has a form of its own: without one nothing is
// prepared, and a back end of another form refuses what was.
TEST(Renderer, PixelsArePreparedOnlyForABackEndThatTakesThem) {
  const auto rgba = Quad2x2();
  auto null = MakeNullRenderer(8, 8);
  EXPECT_TRUE(Renderer::PreparePixels(2, 2, rgba.data()).empty());
  TexturePixels px;
  {
    auto sw = MakeSoftwareRenderer(8, 8);
    px = Renderer::PreparePixels(2, 2, rgba.data());
    EXPECT_TRUE(Renderer::PreparePixels(0, 2, rgba.data()).empty());
    EXPECT_TRUE(Renderer::PreparePixels(2, 2, nullptr).empty());
  }
  ASSERT_FALSE(px.empty()) << "prepared pixels outlive the back end they were made for";
  EXPECT_EQ(null->AdoptTexture(std::move(px)), nullptr);
  EXPECT_FALSE(px.empty()) << "refused, so kept";
  auto later = MakeSoftwareRenderer(8, 8);
  EXPECT_TRUE(later->AdoptTexture(std::move(px))) << "any software back end takes them";
}

TEST(Renderer, TextureOutlivingItsRendererIsDetached) {
  TexturePtr t;
  {
    auto r = MakeSoftwareRenderer(8, 8);
    t = r->CreateTexture(2, 2, Quad2x2().data());
  }
  EXPECT_EQ(t->owner(), nullptr);
  EXPECT_EQ(t->handle(), nullptr);
  EXPECT_EQ(t->width(), 2);
  EXPECT_FALSE(t->Update(Quad2x2().data(), 8));
  t.reset();  // no use of the dead back end
}

TEST(Renderer, NullBackEndKnowsSizesAndDrawsNothing) {
  auto r = MakeNullRenderer(720, 1280);
  EXPECT_EQ(r->OutputSize(), Vec2(720, 1280));
  auto t = r->CreateTexture(5, 7, nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width(), 5);
  EXPECT_EQ(t->height(), 7);
  r->BeginFrame(kBlack);
  r->FillRoundedRect({0, 0, 100, 50}, 12, kWhite);
  r->EndFrame();
  uint8_t p[4];
  EXPECT_FALSE(r->ReadPixel(0, 0, p));
  EXPECT_FALSE(r->Screenshot((TempDir() / "null.png").string()));  // reported, not faked
}

TEST_F(SoftwareTest, ScreenshotWritesTheFrameAsPng) {
  r->BeginFrame(Color::RGBA8(10, 20, 30));
  r->FillRect({0, 0, 4, 4}, Color::RGBA8(250, 0, 0));
  r->EndFrame();
  const auto path = (TempDir() / "shot.png").string();
  ASSERT_TRUE(r->Screenshot(path));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->w, 64);
  EXPECT_EQ(s->h, 64);
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  const uint8_t* p = static_cast<const uint8_t*>(c->pixels);
  EXPECT_EQ(p[0], 250);
  const uint8_t* q = p + 10 * c->pitch + 10 * 4;
  EXPECT_EQ(q[0], 10);
  EXPECT_EQ(q[1], 20);
  EXPECT_EQ(q[2], 30);
  SDL_FreeSurface(c);
  SDL_FreeSurface(s);
  EXPECT_FALSE(r->Screenshot("/nonexistent-dir/x/shot.png"));
  std::filesystem::remove(path);
}

// Letterbox at two window sizes (and a high-DPI one): the 9:16 area is
// centred, and a window point maps into drawing-area pixels.
TEST(Letterbox, MapsWindowPointsIntoTheNineBySixteenArea) {
  struct Case {
    int w, h;
    float ratio;
    Rect viewport;
    Vec2 window_pt, expect;
  };
  const Case cases[] = {
      {450, 800, 1, {0, 0, 450, 800}, {225, 400}, {225, 400}},          // exact 9:16
      {1000, 800, 1, {275, 0, 450, 800}, {275, 10}, {0, 10}},           // bars left and right
      {1000, 800, 1, {275, 0, 450, 800}, {100, 10}, {-175, 10}},        // on a bar: outside the area
      {450, 1000, 1, {0, 100, 450, 800}, {45, 900}, {45, 800}},         // bars top and bottom
      {900, 1600, 2, {0, 0, 900, 1600}, {225, 400}, {450, 800}},        // high DPI: 2 px per point
  };
  for (const Case& c : cases) {
    const Letterbox lb = ComputeLetterbox(c.w, c.h, c.ratio);
    EXPECT_EQ(lb.viewport, c.viewport) << c.w << "x" << c.h;
    const Vec2 p = lb.ToViewport(c.window_pt);
    EXPECT_NEAR(p.x, c.expect.x, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(p.y, c.expect.y, 0.01f) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {

// No GPU behind the display (the dummy driver here, Xvfb for players): the
// software back end is chosen before any renderer is made, and each frame
// puts on the window what the frame buffer holds, changed parts only.
TEST(WindowSoftware, ChosenUpFrontAndTheWindowShowsEachFrame) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("t", 0, 0, 90, 160, 0);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  EXPECT_EQ(ProbeWindowGpu(win), GpuAnswer::No);
  {
    auto r = MakeWindowRenderer(win);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind(), RendererKind::Window);
    auto shown = [&](int x, int y) {
      SDL_Surface* s = SDL_GetWindowSurface(win);
      uint32_t px = 0;
      std::memcpy(&px, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
      uint8_t c[4];
      SDL_GetRGBA(px, s->format, &c[0], &c[1], &c[2], &c[3]);
      return std::array<int, 3>{c[0], c[1], c[2]};
    };
    const Color bg = Color::RGBA8(10, 20, 30), box = Color::RGBA8(250, 100, 0);
    for (float x : {10.0f, 50.0f, 50.0f, 20.0f}) {
      SCOPED_TRACE(x);
      r->BeginFrame(bg);
      r->FillRect({0, 100, 90, 20}, Color::RGBA8(0, 200, 0));
      r->FillRect({x, 10, 20, 20}, box);
      r->EndFrame();
      for (int probe : {15, 25, 60}) {
        const bool inside = probe >= x && probe < x + 20;
        EXPECT_EQ(shown(probe, 20), inside ? (std::array<int, 3>{250, 100, 0}) : (std::array<int, 3>{10, 20, 30}))
            << probe;
      }
      EXPECT_EQ(shown(45, 110), (std::array<int, 3>{0, 200, 0}));
    }
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Vsync only where it keeps the frame rate: a 60 Hz display under a 120 fps
// game would halve it, 144 Hz would pull it off its schedule.
TEST(Vsync, OnlyOnADisplayOfTheFrameRateOrAWholeMultiple) {
  struct Case {
    int hz, fps;
    bool on;
  } cases[] = {
      {120, 120, true}, {119, 120, true}, {121, 120, true}, {240, 120, true}, {239, 120, true},
      {60, 60, true},   {59, 60, true},   {60, 120, false}, {144, 120, false}, {90, 120, false},
      {165, 120, false}, {0, 120, false}, {120, 0, false},  {75, 60, false},  {180, 60, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Video::VsyncFits(c.hz, c.fps), c.on) << c.hz << " Hz at " << c.fps << " fps";
}

// The back ends that cannot wait for the blank say so, rather than pretend.
TEST(Vsync, RefusedWhereThereIsNoBlankToWaitFor) {
  Video offscreen;
  ASSERT_TRUE(offscreen.Init({.mode = VideoMode::Software, .width = 90, .height = 160}));
  EXPECT_FALSE(offscreen.PresentOnVsync(120));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("t", 0, 0, 90, 160, 0);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  {
    auto r = MakeWindowRenderer(win);  // no GPU here: the window's surface
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->SetVsync(true));
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace ve
