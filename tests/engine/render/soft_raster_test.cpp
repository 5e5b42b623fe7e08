// The software back end's rasterizer: its fast paths (row fills, blits,
// 9-slices) against the general triangle path, clipping on every path,
// premultiplied blending, texture updates, triangle fill rules, and frames
// that do not allocate.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"
#include "engine/render/renderer.h"
#include "engine/render/raster_workers.h"
#include "engine/render/soft_raster.h"

namespace ve {
namespace {

using Px = std::array<int, 4>;
using V = Renderer::Vertex;

Px At(Renderer& r, int x, int y) {
  uint8_t p[4] = {};
  EXPECT_TRUE(r.ReadPixel(x, y, p));
  return {p[0], p[1], p[2], p[3]};
}

std::vector<Px> Grab(Renderer& r) {
  const Vec2 s = r.OutputSize();
  std::vector<Px> out;
  for (int y = 0; y < static_cast<int>(s.y); ++y)
    for (int x = 0; x < static_cast<int>(s.x); ++x) out.push_back(At(r, x, y));
  return out;
}

struct Diff {
  int max = 0;     // largest channel difference
  int pixels = 0;  // pixels differing by more than 2 in some channel
};
Diff Compare(const std::vector<Px>& a, const std::vector<Px>& b) {
  Diff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int m = 0;
    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(a[i][c] - b[i][c]));
    d.max = std::max(d.max, m);
    d.pixels += m > 2;
  }
  return d;
}

// 16 x 16: a colour ramp, with a see-through diagonal band.
std::vector<uint8_t> Pattern(int n = 16) {
  std::vector<uint8_t> px;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool band = std::abs(x - y) < 3;
      px.insert(px.end(), {uint8_t(x * 255 / (n - 1)), uint8_t(y * 255 / (n - 1)), uint8_t((x ^ y) * 16 % 256),
                           uint8_t(band ? 100 : 255)});
    }
  return px;
}

// Stripes under every picture, so blending shows.
void Background(Renderer& r) {
  r.BeginFrame(Color::RGBA8(40, 60, 90));
  for (int i = 0; i < 8; ++i) r.FillRect({static_cast<float>(i * 8), 0, 4, 64}, Color::RGBA8(200, 180, 20));
}

// Two triangles through DrawGeometry: never a fast path.
void AsTriangles(Renderer& r, const Texture* t, const Vec2 c[4], Vec2 uv0, Vec2 uv1, Color tint) {
  const V v[4] = {{c[0], tint, uv0}, {c[1], tint, {uv1.x, uv0.y}}, {c[2], tint, uv1}, {c[3], tint, {uv0.x, uv1.y}}};
  static const int idx[6] = {0, 1, 2, 0, 2, 3};
  r.DrawGeometry(t, v, idx);
}

class RasterTest : public ::testing::Test {
 protected:
  std::unique_ptr<Renderer> fast = MakeSoftwareRenderer(64, 64);
  std::unique_ptr<Renderer> general = MakeSoftwareRenderer(64, 64);
};

// Upright quads (rectangle fill, blit at scale 1, stretched, shrunk, part
// of the texture, tinted, mirrored, additive) look the same through the
// fast path and as two triangles. Edges sit on 1/256 pixel so both paths
// see the same positions.
TEST_F(RasterTest, UprightQuadsMatchTheTrianglePath) {
  struct Case {
    const char* name;
    bool textured;
    Rect dst, src;
    bool flip_x, flip_y;
    Color tint;
    BlendMode blend;
  };
  const Color kTint{1, 0.5f, 0.25f, 0.8f};
  const Case cases[] = {
      {"solid", false, {8.25f, 6.5f, 30.5f, 20.75f}, {}, false, false, Color::RGBA8(250, 20, 90), BlendMode::Alpha},
      {"solid see-through",
       false,
       {3.5f, 9.25f, 50, 33.5f},
       {},
       false,
       false,
       Color{0.2f, 0.9f, 0.4f, 0.4f},
       BlendMode::Alpha},
      {"solid additive",
       false,
       {3.5f, 9.25f, 50, 33.5f},
       {},
       false,
       false,
       Color{0.6f, 0.2f, 0.9f, 0.7f},
       BlendMode::Additive},
      {"scale 1", true, {10.3f, 5.7f, 16, 16}, {}, false, false, kWhite, BlendMode::Alpha},
      {"stretched", true, {4.3f, 3.2f, 37.3f, 29.1f}, {}, false, false, kWhite, BlendMode::Alpha},
      {"shrunk", true, {20.7f, 30.4f, 11.3f, 9.2f}, {}, false, false, kWhite, BlendMode::Alpha},
      {"part", true, {2.2f, 2.3f, 24.3f, 30.1f}, {4, 2, 8, 10}, false, false, kWhite, BlendMode::Alpha},
      {"tinted", true, {6.3f, 8.6f, 40.3f, 40.7f}, {}, false, false, kTint, BlendMode::Alpha},
      {"tinted scale 1", true, {30.3f, 40.7f, 16, 16}, {}, false, false, kTint, BlendMode::Alpha},
      {"mirrored x", true, {5.3f, 7.2f, 33.3f, 21.1f}, {}, true, false, kWhite, BlendMode::Alpha},
      {"mirrored y", true, {5.3f, 7.2f, 16, 16}, {}, false, true, kWhite, BlendMode::Alpha},
      {"mirrored both", true, {5.3f, 7.1f, 45.3f, 50.2f}, {2, 1, 12, 13}, true, true, kTint, BlendMode::Alpha},
      {"additive", true, {1.4f, 2.6f, 60.3f, 58.1f}, {}, false, false, kTint, BlendMode::Additive},
  };
  auto tf = fast->CreateTexture(16, 16, Pattern().data());
  auto tg = general->CreateTexture(16, 16, Pattern().data());
  for (const Case& c : cases) {
    const Rect d = c.dst;
    const float xl = c.flip_x ? d.x + d.w : d.x, xr = c.flip_x ? d.x : d.x + d.w;
    const float yt = c.flip_y ? d.y + d.h : d.y, yb = c.flip_y ? d.y : d.y + d.h;
    const Vec2 q[4] = {{xl, yt}, {xr, yt}, {xr, yb}, {xl, yb}};
    const Rect s = c.src.w > 0 ? c.src : Rect{0, 0, 16, 16};
    Background(*fast);
    fast->SetBlendMode(c.blend);
    fast->DrawQuad(c.textured ? tf.get() : nullptr, c.src, q, c.tint);
    fast->SetBlendMode(BlendMode::Alpha);
    Background(*general);
    general->SetBlendMode(c.blend);
    AsTriangles(*general, c.textured ? tg.get() : nullptr, q, {s.x / 16, s.y / 16},
                {(s.x + s.w) / 16, (s.y + s.h) / 16}, c.tint);
    general->SetBlendMode(BlendMode::Alpha);
    auto a = Grab(*fast), b = Grab(*general);
    if (c.src.w > 0) {
      // The triangle path filters across the edge of a part of the texture
      // (it knows only uv) and the blit keeps inside it: the pixels within
      // a texel of the edge are left out of the comparison.
      const float m = 1.5f * std::max(d.w / s.w, d.h / s.h);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          if (x + 0.5f < d.x + m || x + 0.5f > d.x + d.w - m || y + 0.5f < d.y + m || y + 0.5f > d.y + d.h - m)
            a[y * 64 + x] = b[y * 64 + x];
    }
    const Diff diff = Compare(a, b);
    // Where a texel edge falls on a pixel centre rounding may pick either
    // neighbour; the positions avoid that, so at most a stray pixel.
    EXPECT_LE(diff.pixels, 2) << c.name;
    // The fast path really drew: the centre differs from the background.
    Background(*general);
    EXPECT_NE(At(*fast, static_cast<int>(d.x + d.w / 2), static_cast<int>(d.y + d.h / 2)),
              At(*general, static_cast<int>(d.x + d.w / 2), static_cast<int>(d.y + d.h / 2)))
        << c.name;
  }
}

// Rounded rectangles (9-slices through the blit path) against the same
// nine cells as a mesh of triangles; whole and fractional radii.
TEST_F(RasterTest, NineSlicesMatchTheTrianglePath) {
  struct Case {
    Rect dst;
    float radius;
    Color c;
  };
  const Case cases[] = {{{4, 6, 50, 30}, 12, Color::RGBA8(255, 200, 0)},
                        {{3, 3, 58, 40}, 10.5f, Color{0.3f, 0.6f, 1, 0.7f}},
                        {{10, 20, 9, 30}, 20, kWhite}};  // radius clamps to 4.5
  for (const Case& c : cases) {
    Background(*fast);
    fast->FillRoundedRect(c.dst, c.radius, c.c);

    Background(*general);
    const Rect d = c.dst;
    const float radius = std::min(c.radius, std::min(d.w, d.h) * 0.5f);
    const int r = static_cast<int>(std::ceil(radius));
    const Texture* t = general->RoundedCornerTexture(r);
    const float n = static_cast<float>(t->width()), b = radius;
    const float xs[4] = {d.x, d.x + b, d.x + d.w - b, d.x + d.w}, ys[4] = {d.y, d.y + b, d.y + d.h - b, d.y + d.h};
    const float us[4] = {0, r / n, (n - r) / n, 1};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const Vec2 q[4] = {{xs[i], ys[j]}, {xs[i + 1], ys[j]}, {xs[i + 1], ys[j + 1]}, {xs[i], ys[j + 1]}};
        AsTriangles(*general, t, q, {us[i], us[j]}, {us[i + 1], us[j + 1]}, c.c);
      }
    // Whole-pixel edges over a shrunk mask put some pixel centres exactly
    // on texel edges (either neighbour is right), and the mesh filters
    // across the cells' edges where the blits keep inside each cell: a few
    // pixels, by a few levels of the corner's ramp.
    const Diff diff = Compare(Grab(*fast), Grab(*general));
    EXPECT_LE(diff.pixels, 12) << "radius " << c.radius;
    EXPECT_LE(diff.max, 40) << "radius " << c.radius;
  }
}

// At scale 1 a texture is copied texel for texel, wherever it lands.
TEST_F(RasterTest, ScaleOneIsAnExactCopy) {
  std::vector<uint8_t> px;
  uint32_t seed = 7;
  for (int i = 0; i < 23 * 17; ++i) {
    seed = seed * 1664525u + 1013904223u;
    px.insert(px.end(), {uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24), 255});
  }
  auto t = fast->CreateTexture(23, 17, px.data());
  fast->BeginFrame(kBlack);
  fast->DrawTexture(t.get(), {}, {5.25f, 7.75f, 23, 17});
  // Pixel centres from (5.5, 8.5): texel (0, 0) lands on pixel (5, 8).
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      const uint8_t* e = &px[(y * 23 + x) * 4];
      ASSERT_EQ(At(*fast, x + 5, y + 8), (Px{e[0], e[1], e[2], 255})) << x << "," << y;
    }
  EXPECT_EQ(At(*fast, 4, 8), (Px{0, 0, 0, 255}));
  EXPECT_EQ(At(*fast, 28, 8), (Px{0, 0, 0, 255}));
  EXPECT_EQ(At(*fast, 5, 7), (Px{0, 0, 0, 255}));
}

// Scaled pictures are filtered (bilinear, as a GPU's linear filter): a
// stretched edge becomes a smooth ramp, a halved checkerboard turns grey
// instead of keeping stray black and white pixels, and the samples of a
// part of a texture never take colour from the texels around it. Both the
// blit path and the triangle path (a turned picture) filter.
TEST_F(RasterTest, ScaledPicturesAreFilteredInsideTheirPart) {
  const std::vector<uint8_t> edge = {0, 0, 0, 255, 255, 255, 255, 255};  // black | white
  std::vector<uint8_t> checker, framed;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t c = (x + y) % 2 ? 255 : 0;
      checker.insert(checker.end(), {c, c, c, 255});
      const bool ring = x == 0 || y == 0 || x == 15 || y == 15;  // red around a blue middle
      framed.insert(framed.end(), {uint8_t(ring ? 255 : 0), 0, uint8_t(ring ? 0 : 255), 255});
    }
  auto te = fast->CreateTexture(2, 1, edge.data());
  auto tc = fast->CreateTexture(16, 16, checker.data());
  auto tf = fast->CreateTexture(16, 16, framed.data());
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "as triangles" : "blit");
    auto draw = [&](const Texture* t, Rect dst, Rect src) {
      const Vec2 q[4] = {{dst.x, dst.y}, {dst.x + dst.w, dst.y}, {dst.x + dst.w, dst.y + dst.h}, {dst.x, dst.y + dst.h}};
      if (!turned) return fast->DrawQuad(t, src, q, kWhite);
      const float w = static_cast<float>(t->width()), h = static_cast<float>(t->height());
      AsTriangles(*fast, t, q, {src.x / w, src.y / h}, {(src.x + src.w) / w, (src.y + src.h) / h}, kWhite);
    };
    fast->BeginFrame(kBlack);
    draw(te.get(), {0, 0, 64, 4}, {0, 0, 2, 1});
    draw(tc.get(), {0, 8, 8, 8}, {0, 0, 16, 16});
    fast->EndFrame();
    int last = -1, steps = 0;
    for (int x = 0; x < 64; ++x) {
      const int v = At(*fast, x, 2)[0];
      EXPECT_GE(v, last) << "the ramp only rises, at " << x;
      steps += v != last;
      last = v;
    }
    EXPECT_EQ(At(*fast, 0, 2)[0], 0);
    EXPECT_EQ(At(*fast, 63, 2)[0], 255);
    EXPECT_GT(steps, 24) << "a ramp, not two blocks";
    for (int y = 9; y < 15; ++y)
      for (int x = 1; x < 7; ++x) EXPECT_NEAR(At(*fast, x, y)[0], 128, 2) << x << "," << y;
    if (turned) continue;  // the triangle path knows only uv, like a GPU
    fast->BeginFrame(kBlack);
    draw(tf.get(), {0, 0, 64, 64}, {1, 1, 14, 14});
    fast->EndFrame();
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(At(*fast, x, y), (Px{0, 0, 255, 255})) << x << "," << y;
  }
}

// Every path keeps to the nested clip: pixels whose centre is inside.
TEST_F(RasterTest, EveryPathKeepsToTheClip) {
  auto t = fast->CreateTexture(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255).data());
  using Draw = void (*)(Renderer&, const Texture*);
  const std::pair<const char*, Draw> draws[] = {
      {"fill",
       [](Renderer& r, const Texture*) {
         r.FillRect({0, 0, 64, 64}, kWhite);
       }},
      {"blit scale 1",
       [](Renderer& r, const Texture* t) {
         for (int y = 0; y < 64; y += 16)
           for (int x = 0; x < 64; x += 16) r.DrawTexture(t, {}, {float(x), float(y), 16, 16});
       }},
      {"blit stretched",
       [](Renderer& r, const Texture* t) {
         r.DrawTexture(t, {}, {-3, -3, 70, 70});
       }},
      {"nine-slice",
       [](Renderer& r, const Texture*) {
         r.FillRoundedRect({-20, -20, 104, 104}, 8, kWhite);
       }},
      {"rotated",
       [](Renderer& r, const Texture* t) {
         const Vec2 q[4] = {{32, -40}, {104, 32}, {32, 104}, {-40, 32}};
         r.DrawQuad(t, q, kWhite);
       }},
      {"gradient",
       [](Renderer& r, const Texture*) {
         const V v[3] = {
             {{-10, -10}, kWhite, {}}, {{150, -10}, Color{1, 1, 0.9f, 1}, {}}, {{-10, 150}, Color{0.9f, 1, 1, 1}, {}}};
         r.DrawGeometry(nullptr, v, {});
       }},
  };
  for (const auto& [name, draw] : draws) {
    fast->BeginFrame(kBlack);
    fast->PushClip({0, 0, 25, 64});
    fast->PushClip({10.4f, 12.6f, 20, 15});  // x 10.4..25, y 12.6..27.6
    draw(*fast, t.get());
    fast->PopClip();
    fast->PushClip({70, 0, 10, 10});  // off the frame: nothing
    draw(*fast, t.get());
    fast->PopClip();
    fast->PopClip();
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 10 && x < 25 && y >= 13 && y < 28;
        const bool lit = At(*fast, x, y)[0] > 200;
        wrong += inside != lit;
      }
    EXPECT_EQ(wrong, 0) << name;
  }
}

// Premultiplied blending: see-through colour over colour, additive keeps
// the destination's alpha, and a see-through frame reads back (and saves)
// as straight alpha.
TEST_F(RasterTest, BlendingIsPremultipliedAndReadsBackStraight) {
  const uint8_t half_red[4] = {255, 0, 0, 128};
  auto t = fast->CreateTexture(1, 1, half_red);
  fast->BeginFrame(Color::RGBA8(0, 0, 255));
  fast->DrawTexture(t.get(), {}, {0, 0, 8, 8});
  fast->SetBlendMode(BlendMode::Additive);
  fast->DrawTexture(t.get(), {}, {8, 0, 8, 8});  // adds 128 of red
  fast->SetBlendMode(BlendMode::Alpha);
  Px p = At(*fast, 4, 4);
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_NEAR(p[2], 127, 2);
  EXPECT_EQ(p[3], 255);
  p = At(*fast, 12, 4);
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_EQ(p[2], 255);

  // On a clear frame: two half-covering layers make 3/4 cover, the colour
  // a 1:2 mix of red under blue.
  fast->BeginFrame(kClear);
  fast->FillRect({0, 0, 8, 8}, Color{1, 0, 0, 0.5f});
  fast->FillRect({0, 0, 8, 8}, Color{0, 0, 1, 0.5f});
  fast->FillRect({8, 0, 8, 8}, Color{1, 0.5f, 0, 0.5f});
  fast->SetBlendMode(BlendMode::Additive);
  fast->FillRect({8, 0, 8, 8}, Color{0, 0.25f, 0, 1});  // alpha stays 128
  fast->SetBlendMode(BlendMode::Alpha);
  p = At(*fast, 2, 2);
  EXPECT_NEAR(p[0], 85, 3);
  EXPECT_NEAR(p[2], 170, 3);
  EXPECT_NEAR(p[3], 192, 2);
  p = At(*fast, 10, 2);
  EXPECT_NEAR(p[0], 255, 3);
  EXPECT_NEAR(p[1], 255, 3);  // 64 + 64 premultiplied, over alpha 128
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(At(*fast, 40, 40), (Px{0, 0, 0, 0}));

  const auto path =
      (std::filesystem::temp_directory_path() / ("ve_raster_" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(fast->Screenshot(path));
  SDL_Surface* loaded = IMG_Load(path.c_str());
  ASSERT_TRUE(loaded);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  const uint8_t* q = static_cast<const uint8_t*>(s->pixels) + 2 * s->pitch + 2 * 4;
  EXPECT_NEAR(q[0], 85, 3);
  EXPECT_NEAR(q[2], 170, 3);
  EXPECT_NEAR(q[3], 192, 2);
  SDL_FreeSurface(s);
  SDL_FreeSurface(loaded);
  std::filesystem::remove(path);
  // The frame itself is untouched by the conversion.
  EXPECT_NEAR(At(*fast, 2, 2)[0], 85, 3);
}

TEST_F(RasterTest, TextureUpdatesShowInTheNextDraw) {
  std::vector<uint8_t> red(4 * 4 * 4), green(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    red[i * 4] = 255, red[i * 4 + 3] = 255;
    green[i * 4 + 1] = 255, green[i * 4 + 3] = 255;
  }
  auto t = fast->CreateTexture(4, 4, red.data());
  fast->BeginFrame(kBlack);
  fast->DrawTexture(t.get(), {}, {0, 0, 8, 8});
  ASSERT_TRUE(t->Update(green.data(), 0));
  fast->DrawTexture(t.get(), {}, {8, 0, 8, 8});
  EXPECT_EQ(At(*fast, 4, 4), (Px{255, 0, 0, 255}));  // drawn before the update
  EXPECT_EQ(At(*fast, 12, 4), (Px{0, 255, 0, 255}));

  // Rows with padding: pitch in bytes.
  std::vector<uint8_t> padded(4 * 20, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) padded[y * 20 + x * 4 + 2] = 255, padded[y * 20 + x * 4 + 3] = 128;
  ASSERT_TRUE(t->Update(padded.data(), 20));
  fast->DrawTexture(t.get(), {}, {16, 0, 8, 8});
  EXPECT_NEAR(At(*fast, 20, 4)[2], 128, 2);
  EXPECT_FALSE(t->Update(nullptr, 0));

  // A texture of another renderer draws nothing here (its handle is not
  // this back end's).
  auto foreign = general->CreateTexture(4, 4, red.data());
  fast->DrawTexture(foreign.get(), {}, {24, 0, 8, 8});
  const Vec2 q[4] = {{24, 10}, {32, 12}, {30, 20}, {22, 18}};
  fast->DrawQuad(foreign.get(), q, kWhite);
  EXPECT_EQ(At(*fast, 28, 4), (Px{0, 0, 0, 255}));
  EXPECT_EQ(At(*fast, 27, 15), (Px{0, 0, 0, 255}));
}

// A fan of see-through triangles (a prize wheel) covers each pixel once:
// shared edges are neither doubled nor left open. Eight slices about a
// pixel centre put their edges through rows of pixel centres.
TEST_F(RasterTest, TriangleFansCoverEachPixelOnce) {
  struct Fan {
    Vec2 c;
    int slices;
  };
  for (const Fan& f : {Fan{{32.5f, 32.5f}, 8}, Fan{{31.3f, 32.6f}, 13}}) {
    fast->BeginFrame(kBlack);
    std::vector<V> v;
    const Color col{1, 1, 1, 0.5f};
    for (int i = 0; i < f.slices; ++i) {
      const float a0 = i * 2 * kPi / f.slices, a1 = (i + 1) * 2 * kPi / f.slices;
      // Axis and diagonal spokes land on whole pixels (no rounding drift).
      auto spoke = [&](float a) {
        return Vec2{f.c.x + std::round(28 * std::cos(a)), f.c.y + std::round(28 * std::sin(a))};
      };
      v.push_back({f.c, col, {}});
      v.push_back({spoke(a0), col, {}});
      v.push_back({spoke(a1), col, {}});
    }
    fast->DrawGeometry(nullptr, v, {});
    int doubled = 0, open = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int g = At(*fast, x, y)[1];
        doubled += g > 140;
        const float dx = x + 0.5f - f.c.x, dy = y + 0.5f - f.c.y;
        if (dx * dx + dy * dy < 18 * 18) open += g < 120;
      }
    EXPECT_EQ(doubled, 0) << f.slices << " slices";
    EXPECT_EQ(open, 0) << f.slices << " slices";
  }
}

TEST_F(RasterTest, TrianglesInterpolateColourAndSkipBadInput) {
  fast->BeginFrame(kBlack);
  const Color red = Color::RGBA8(255, 0, 0), blue = Color::RGBA8(0, 0, 255);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Left red, right blue; wound either way.
  const V v[] = {{{0, 0}, red, {}},      {{64, 0}, blue, {}},    {{64, 16}, blue, {}},  {{0, 16}, red, {}},
                 {{nan, 23}, red, {}},   {{5, 25}, red, {}},     {{9, 29}, red, {}},       // NaN: skipped
                 {{10, 30}, kWhite, {}}, {{20, 30}, kWhite, {}}, {{30, 30}, kWhite, {}}};  // no area
  const int idx[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 7, 8, 9, 0, 1, 99, 0, 1, -1, 0, 1};        // bad indices, a stray pair
  fast->DrawGeometry(nullptr, v, idx);
  const Px mid = At(*fast, 32, 8), left = At(*fast, 0, 8), right = At(*fast, 63, 8);
  EXPECT_NEAR(mid[0], 128, 6);
  EXPECT_NEAR(mid[2], 128, 6);
  EXPECT_GT(left[0], 245);
  EXPECT_GT(right[2], 245);
  for (auto [x, y] : {std::pair{7, 26}, {20, 30}, {20, 29}})
    EXPECT_EQ(At(*fast, x, y), (Px{0, 0, 0, 255})) << x << "," << y;
  // Far-off and huge coordinates clip instead of overflowing.
  const V huge[3] = {{{-1e9f, -1e9f}, kWhite, {}}, {{1e9f, -1e9f}, kWhite, {}}, {{0, 1e9f}, kWhite, {}}};
  fast->DrawGeometry(nullptr, huge, {});
  EXPECT_EQ(At(*fast, 32, 40), (Px{255, 255, 255, 255}));
  fast->FillRect({-1e30f, -1e30f, 3e30f, 3e30f}, kBlack);
  fast->FillRect({nan, 0, 10, 10}, kWhite);
  EXPECT_EQ(At(*fast, 32, 40), (Px{0, 0, 0, 255}));
}

// Out-of-range source rectangles clamp to the texture's edge; NaN colours
// and sizes draw nothing rather than garbage.
TEST_F(RasterTest, OddInputClampsOrDrawsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> red(4 * 4 * 4, 0);
  for (int i = 0; i < 16; ++i) red[i * 4] = 255, red[i * 4 + 3] = 255;
  auto t = fast->CreateTexture(4, 4, red.data());
  fast->BeginFrame(kBlack);
  fast->DrawTexture(t.get(), {-4, -4, 8, 8}, {0, 0, 16, 16});        // half outside: edge texels
  fast->DrawTexture(t.get(), {1e20f, -1e20f, 5, 5}, {16, 0, 16, 16});  // far outside
  fast->DrawTexture(t.get(), {nan, 0, 2, 2}, {32, 0, 16, 16});
  for (int x : {1, 15, 20, 40}) EXPECT_EQ(At(*fast, x, 8), (Px{255, 0, 0, 255})) << x;
  fast->FillRect({0, 20, 64, 10}, Color{nan, 0, 0, 1});  // NaN channel: 0
  EXPECT_EQ(At(*fast, 5, 25), (Px{0, 0, 0, 255}));
  fast->FillRect({0, 20, 64, 10}, Color{1, 1, 1, nan});  // NaN alpha: clear
  fast->FillRect({0, 20, nan, 10}, kWhite);
  const V v[3] = {{{0, 40}, Color{nan, 1, 1, 1}, {nan, 0}}, {{64, 40}, kWhite, {1, 0}}, {{0, 64}, kWhite, {0, 1}}};
  fast->DrawGeometry(t.get(), v, {});
  EXPECT_EQ(At(*fast, 5, 25), (Px{0, 0, 0, 255}));
  // Drawn: the red texture under a colour whose NaN red reads as 0 at
  // one corner.
  const Px p = At(*fast, 10, 45);
  EXPECT_EQ(p[3], 255);
  EXPECT_GT(p[0], 30);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(MakeSoftwareRenderer(0, 10), nullptr);
  EXPECT_EQ(MakeSoftwareRenderer(20000, 10), nullptr);
}

TEST_F(RasterTest, SteadyFramesDoNotAllocate) {
  auto t = fast->CreateTexture(16, 16, Pattern().data());
  std::vector<V> wheel;
  for (int i = 0; i < 8; ++i)
    wheel.insert(wheel.end(),
                 {{{32, 32}, kWhite, {0.5f, 0.5f}},
                  {{32 + 30 * std::cos(i * 0.785f), 32 + 30 * std::sin(i * 0.785f)}, Color{1, 0, 0, 1}, {1, 0}},
                  {{32 + 30 * std::cos(i * 0.785f + 0.785f), 32 + 30 * std::sin(i * 0.785f + 0.785f)},
                   Color{0, 0, 1, 0.5f},
                   {0, 1}}});
  auto frame = [&] {
    fast->BeginFrame(kBlack);
    fast->PushClip({4, 4, 56, 56});
    fast->FillRect({0, 0, 30, 30}, Color{1, 0, 0, 0.5f});
    fast->FillRoundedRect({10, 10, 40, 20}, 8, kWhite);
    fast->DrawTexture(t.get(), {}, {5, 5, 33, 20}, Color{1, 1, 1, 0.5f});
    const Vec2 q[4] = {{32, 0}, {64, 32}, {32, 64}, {0, 32}};
    fast->SetBlendMode(BlendMode::Additive);
    fast->DrawQuad(t.get(), q, kWhite);
    fast->SetBlendMode(BlendMode::Alpha);
    fast->DrawGeometry(t.get(), wheel, {});
    fast->PopClip();
    fast->EndFrame();
  };
  frame();  // corner masks made
  const long long before = bench::Allocations();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(bench::Allocations(), before);
}

// A white picture with alpha (text, masks) is kept as coverage bytes, a
// quarter of the memory; every path draws it to the same bytes as the same
// pixels kept in colour. A coverage image given colour turns to colour, and
// bands converted at once agree on the form.
TEST(SoftCoverage, DrawsWhatTheColourFormDraws) {
  constexpr int N = 40;
  std::vector<uint8_t> white(N * N * 4), colour = Pattern(N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      uint8_t* p = &white[(y * N + x) * 4];
      const int a = x == y ? 255 : (x * 37 + y * 11) % 256;
      p[0] = p[1] = p[2] = a ? 255 : static_cast<uint8_t>(x);  // clear pixels may hold any colour
      p[3] = static_cast<uint8_t>(a);
    }
  SoftImage cov(N, N), col(N, N);
  ASSERT_TRUE(cov.Assign(white.data(), 0));
  ASSERT_TRUE(col.Assign(colour.data(), 0));
  ASSERT_TRUE(col.Assign(white.data(), 0));  // colour first: stays colour
  ASSERT_TRUE(cov.coverage);
  ASSERT_FALSE(col.coverage);
  EXPECT_TRUE(cov.px.empty());
  EXPECT_EQ(cov.bytes(), size_t{N} * N);

  struct Case {
    const char* name;
    Rect src, dst;
    Color tint;
    BlendMode blend;
    bool flip_x;
  };
  const Case blits[] = {
      {"copy", {}, {3, 4, N, N}, kWhite, BlendMode::Alpha, false},
      {"copy, tinted", {}, {3, 4, N, N}, Color{1, 0.5f, 0.2f, 0.7f}, BlendMode::Alpha, false},
      {"copy, part", {5, 6, 20, 11}, {30, 2, 20, 11}, Color{0.3f, 0.9f, 1, 1}, BlendMode::Alpha, false},
      {"copy, additive", {}, {3, 4, N, N}, Color{0.4f, 0.2f, 0.1f, 1}, BlendMode::Additive, false},
      {"scaled up", {}, {-2.5f, 1.25f, 61.5f, 57}, kWhite, BlendMode::Alpha, false},
      {"scaled down, tinted", {2, 2, 30, 30}, {10, 10, 17.5f, 13}, Color{1, 1, 0, 0.5f}, BlendMode::Alpha, false},
      {"mirrored, additive", {}, {0, 0, 64, 64}, Color{0.2f, 0.5f, 1, 1}, BlendMode::Additive, true},
  };
  for (bool portable : {false, true}) {
    SoftRaster::UsePortableKernels(portable);
    for (const Case& c : blits) {
      SCOPED_TRACE(std::string(c.name) + (portable ? ", portable" : ""));
      SoftRaster a(64, 64), b(64, 64);
      for (SoftRaster* r : {&a, &b}) {
        r->Clear(Color::RGBA8(40, 60, 90, 200));
        r->SetBlend(c.blend);
        r->Blit(r == &a ? cov : col, c.src, c.dst, c.tint, c.flip_x, !c.flip_x && c.blend == BlendMode::Additive);
      }
      EXPECT_EQ(0, std::memcmp(a.pixels(), b.pixels(), 64 * 64 * 4));
    }
    // Triangles: turned (bilinear, long and short rows), upright (crisp), with vertex colours.
    const V turned[3] = {{{2, 5}, kWhite, {0, 0}}, {{62, 14}, kWhite, {1, 0.1f}}, {{20, 60}, kWhite, {0.2f, 1}}};
    const V crisp[3] = {{{4, 4}, Color{1, 0, 0, 0.8f}, {0, 0}}, {{44, 4}, Color{1, 0, 0, 0.8f}, {1, 0}},
                        {{4, 44}, Color{1, 0, 0, 0.8f}, {0, 1}}};
    const V shaded[3] = {{{0, 0}, Color{1, 0, 0, 1}, {0, 0}}, {{64, 8}, Color{0, 1, 0, 0.5f}, {1, 0}},
                         {{8, 64}, Color{0, 0, 1, 0.9f}, {0, 1}}};
    for (const V* tri : {turned, crisp, shaded}) {
      SCOPED_TRACE(tri == turned ? "turned" : tri == crisp ? "crisp" : "shaded");
      SoftRaster a(64, 64), b(64, 64);
      for (SoftRaster* r : {&a, &b}) {
        r->Clear(Color::RGBA8(10, 20, 30));
        r->Triangle(r == &a ? &cov : &col, tri[0], tri[1], tri[2]);
      }
      EXPECT_EQ(0, std::memcmp(a.pixels(), b.pixels(), 64 * 64 * 4));
    }
  }
  SoftRaster::UsePortableKernels(false);

  // Colour given to the coverage image: it is colour now and draws it.
  ASSERT_TRUE(cov.Assign(colour.data(), 0));
  EXPECT_FALSE(cov.coverage);
  EXPECT_TRUE(cov.cov.empty());
  SoftImage fresh(N, N);
  ASSERT_TRUE(fresh.Assign(colour.data(), 0));
  EXPECT_EQ(cov.px, fresh.px);

  // Bands of one picture on several threads at once, as the renderer's
  // lanes convert a large one: one form, every row written.
  for (const std::vector<uint8_t>* pic : {&white, &colour, &white}) {
    SoftImage banded(N, N), whole(N, N);
    ASSERT_TRUE(whole.Assign(pic->data(), 0));
    for (int round = 0; round < 2; ++round) {  // the second: the same buffer given again
      std::vector<std::thread> bands;
      for (int k = 0; k < 5; ++k)
        bands.emplace_back([&, k] { banded.AssignRows(pic->data(), 0, N * k / 5, N * (k + 1) / 5); });
      for (auto& t : bands) t.join();
    }
    EXPECT_EQ(banded.coverage, whole.coverage);
    EXPECT_EQ(banded.px, whole.px);
    EXPECT_EQ(banded.cov, whole.cov);
  }
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {

// Frames are drawn again only where they changed. After any history of
// frames the picture must be exactly what a fresh renderer draws for the
// last frame alone.
TEST(SoftRedraw, OnlyChangedPartsRedrawnAndTheResultIsExact) {
  struct Scene {
    Color clear = Color::RGBA8(30, 20, 50);
    Vec2 box{10, 10};         // a solid box that moves
    float spin = 0.3f;        // a rotated, stretched picture
    bool clip = true;         // a clipped picture
    Rect clip_rect{30, 30, 20, 20};
    bool extra = false;       // a draw that comes and goes
    BlendMode glow = BlendMode::Additive;
    int texture = 0;          // which pixels the picture shows
  };
  const std::vector<uint8_t> pa = Pattern(), pb = [] {
    auto p = Pattern();
    for (size_t i = 0; i < p.size(); i += 4) p[i] = 255 - p[i];
    return p;
  }();
  auto draw = [&](Renderer& r, const Texture* t, const Scene& s) {
    r.BeginFrame(s.clear);
    for (int i = 0; i < 8; ++i) r.FillRect({static_cast<float>(i * 8), 0, 4, 64}, Color::RGBA8(200, 180, 20, 160));
    r.FillRect({s.box.x, s.box.y, 12.5f, 9.25f}, Color::RGBA8(20, 200, 90, 220));
    Vec2 q[4];
    for (int k = 0; k < 4; ++k) {
      const float a = s.spin + k * 1.5708f;
      q[k] = {32 + 22 * std::cos(a), 32 + 14 * std::sin(a)};
    }
    r.DrawQuad(t, q, Color{1, 1, 1, 0.8f});
    if (s.clip) r.PushClip(s.clip_rect);
    r.DrawTexture(t, {}, {20.3f, 24.6f, 37.1f, 29.9f});
    if (s.clip) r.PopClip();
    if (s.extra) r.FillRoundedRect({40, 4, 20, 14}, 5, Color::RGBA8(250, 250, 250, 200));
    r.SetBlendMode(s.glow);
    r.FillRect({2, 40, 20, 20}, Color::RGBA8(90, 40, 10, 255));
    r.SetBlendMode(BlendMode::Alpha);
    r.EndFrame();
  };
  auto r = MakeSoftwareRenderer(64, 64);
  auto t = r->CreateTexture(16, 16, pa.data());
  std::vector<std::pair<const char*, Scene>> steps;
  Scene s;
  steps.push_back({"first", s});
  steps.push_back({"unchanged", s});
  s.box = {14.5f, 11.25f};
  steps.push_back({"box moved", s});
  s.spin = 0.9f;
  steps.push_back({"picture turned", s});
  s.clip_rect = {20, 36, 30, 10};
  steps.push_back({"clip moved", s});
  s.clip = false;
  steps.push_back({"clip gone", s});
  s.extra = true;
  steps.push_back({"draw added", s});
  s.extra = false;
  steps.push_back({"draw removed", s});
  s.glow = BlendMode::Alpha;
  steps.push_back({"blend changed", s});
  s.texture = 1;
  steps.push_back({"texture updated", s});
  s.clear = Color::RGBA8(60, 10, 10);
  steps.push_back({"clear colour", s});
  steps.push_back({"unchanged again", s});
  int shown = 0;
  for (const auto& [name, scene] : steps) {
    SCOPED_TRACE(name);
    if (scene.texture != shown) {
      ASSERT_TRUE(t->Update((scene.texture ? pb : pa).data(), 0));
      shown = scene.texture;
    }
    draw(*r, t.get(), scene);
    auto fresh = MakeSoftwareRenderer(64, 64);
    auto ft = fresh->CreateTexture(16, 16, (scene.texture ? pb : pa).data());
    draw(*fresh, ft.get(), scene);
    const Diff d = Compare(Grab(*r), Grab(*fresh));
    EXPECT_EQ(d.max, 0) << d.pixels << " pixels differ";
  }
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {

// A renderer with a chosen number of drawing lanes (the calling thread
// and its raster workers).
std::unique_ptr<Renderer> WithLanes(int lanes, int w, int h) {
  setenv("VE_RENDER_THREADS", std::to_string(lanes).c_str(), 1);
  auto r = MakeSoftwareRenderer(w, h);
  unsetenv("VE_RENDER_THREADS");
  return r;
}

// Large redraws are shared out in bands of rows across threads; every
// band must draw exactly what one thread draws, on every path and seam.
// The one lane also draws with the portable kernels, the many with the
// hand-written AVX2 ones where the CPU has them: the same bytes again.
TEST(SoftBands, ManyLanesDrawWhatOneDraws) {
  constexpr int W = 360, H = 640;
  const std::vector<uint8_t> pic = Pattern(), solid = [] {
    std::vector<uint8_t> p = Pattern(8);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
  }();
  auto draw = [&](Renderer& r, const Texture* t, const Texture* o, int frame) {
    r.BeginFrame(Color::RGBA8(30, 20, 50));
    r.DrawTexture(o, {}, {0, 0, W, H});                                       // opaque, stretched over all
    r.DrawTexture(t, {}, {-3.5f, 10.25f, W + 7.0f, H - 20.5f}, Color{1, 0.8f, 0.6f, 0.3f});  // tinted, scaled
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>((i * 97 + frame * 3) % 330), y = static_cast<float>((i * 53) % 610);
      const Color c = Color::RGBA8(static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), 180, 200);
      switch (i % 5) {
        case 0: r.FillRect({x + 0.3f, y + 0.6f, 41.7f, 33.2f}, c); break;
        case 1: r.FillRoundedRect({x, y, 60, 35}, 11, c); break;
        case 2: r.DrawTexture(t, {}, {x, y, 48.5f, 47.25f}, kWhite); break;
        case 3: {
          const float a = frame * 0.05f + i, cs = std::cos(a) * 30, sn = std::sin(a) * 30;
          const Vec2 q[4] = {{x - cs + sn, y - sn - cs}, {x + cs + sn, y + sn - cs}, {x + cs - sn, y + sn + cs},
                             {x - cs - sn, y - sn + cs}};
          r.DrawQuad(t, q, Color{1, 1, 1, 0.9f});
          break;
        }
        case 4: {  // a gradient triangle across many bands
          const V v[3] = {{{x, y}, c, {}}, {{x + 200, y + 40}, kWhite, {}}, {{x + 20, y + 300}, Color{0, 0, 1, 0.5f}, {}}};
          r.DrawGeometry(nullptr, v, {});
          break;
        }
      }
    }
    r.PushClip({50.5f, 100.25f, 200, 333});
    r.SetBlendMode(BlendMode::Additive);
    r.DrawTexture(t, {}, {0, 0, W, H}, Color{0.4f, 0.2f, 0.1f, 1});
    r.SetBlendMode(BlendMode::Alpha);
    r.PopClip();
    r.EndFrame();
  };
  auto one = WithLanes(1, W, H), many = WithLanes(6, W, H);
  auto t1 = one->CreateTexture(16, 16, pic.data()), o1 = one->CreateTexture(8, 8, solid.data());
  auto tm = many->CreateTexture(16, 16, pic.data()), om = many->CreateTexture(8, 8, solid.data());
  // A photo-sized picture, converted in bands where there are lanes: opaque
  // but for one see-through pixel in its last row, then wholly opaque.
  constexpr int PW = 400, PH = 300;
  std::vector<uint8_t> photo(PW * PH * 4);
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 37 % 251);
  photo[(static_cast<size_t>(PH - 1) * PW + 7) * 4 + 3] = 0;
  auto p1 = one->CreateTexture(PW, PH, photo.data()), pm = many->CreateTexture(PW, PH, photo.data());
  for (int frame = 0; frame < 4; ++frame) {  // a whole frame, then the parts that moved
    SCOPED_TRACE(frame);
    if (frame == 2) {
      photo[(static_cast<size_t>(PH - 1) * PW + 7) * 4 + 3] = 255;
      ASSERT_TRUE(p1->Update(photo.data(), 0));
      ASSERT_TRUE(pm->Update(photo.data(), 0));
    }
    SoftRaster::UsePortableKernels(true);
    draw(*one, t1.get(), o1.get(), frame);
    SoftRaster::UsePortableKernels(false);
    draw(*many, tm.get(), om.get(), frame);
    const Diff d = Compare(Grab(*one), Grab(*many));
    EXPECT_EQ(d.max, 0) << d.pixels << " pixels differ";
    for (Renderer* r : {one.get(), many.get()}) {  // over the whole screen, scaled
      SoftRaster::UsePortableKernels(r == one.get());
      r->BeginFrame(Color::RGBA8(30, 20, 50));
      r->DrawTexture(r == one.get() ? p1.get() : pm.get(), {}, {0, 0, W, H});
      const Vec2 q[4] = {{20, 30}, {340, 90}, {300, 600}, {10, 500}};  // turned: the triangle path
      r->DrawQuad(r == one.get() ? p1.get() : pm.get(), q, Color{1, 0.9f, 0.8f, 0.7f});
      r->EndFrame();
    }
    SoftRaster::UsePortableKernels(false);
    const Diff dp = Compare(Grab(*one), Grab(*many));
    EXPECT_EQ(dp.max, 0) << dp.pixels << " pixels of the photo differ";
  }
}

// What an opaque picture hides is not drawn, and neither is the clear;
// the pixels it does not quite reach (a fraction short, see-through
// pixels, a tint with alpha, additive, clipped) still show what is below.
TEST(SoftRedraw, OpaqueCoversHideOnlyWhatTheyCover) {
  constexpr int W = 320, H = 320;  // large enough to be drawn in bands too
  std::vector<uint8_t> opaque(4 * 4 * 4, 100), holed;  // grey, opaque
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  holed = opaque;
  holed[4 * 5 + 3] = 0;  // one see-through texel (1, 1)
  const Color clear = Color::RGBA8(10, 200, 30);
  struct Case {
    const char* what;
    Rect at;
    bool holed;
    float alpha;
    BlendMode blend;
    bool clip;
    Px corner;  // pixel (W - 1, H - 1)
    Px hole;    // pixel under texel (1, 1)
  } cases[] = {
      {"covers all", {0, 0, W, H}, false, 1, BlendMode::Alpha, false, {100, 100, 100, 255}, {100, 100, 100, 255}},
      {"a fraction short", {0, 0, W - 0.6f, H - 0.6f}, false, 1, BlendMode::Alpha, false, {10, 200, 30, 255},
       {100, 100, 100, 255}},
      {"a see-through texel", {0, 0, W, H}, true, 1, BlendMode::Alpha, false, {100, 100, 100, 255},
       {10, 200, 30, 255}},
      {"tinted with alpha", {0, 0, W, H}, false, 0.5f, BlendMode::Alpha, false, {55, 150, 65, 255},
       {55, 150, 65, 255}},
      {"additive", {0, 0, W, H}, false, 1, BlendMode::Additive, false, {110, 255, 130, 255}, {110, 255, 130, 255}},
      {"clipped short", {0, 0, W, H}, false, 1, BlendMode::Alpha, true, {10, 200, 30, 255}, {100, 100, 100, 255}},
  };
  for (int lanes : {1, 4})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", lanes " + std::to_string(lanes));
      auto r = WithLanes(lanes, W, H);
      auto t = r->CreateTexture(4, 4, (c.holed ? holed : opaque).data());
      for (int frame = 0; frame < 2; ++frame) {  // the second is drawn over the first's pixels
        r->BeginFrame(frame ? clear : kBlack);
        if (frame == 0) r->FillRect({0, 0, W, H}, Color::RGBA8(200, 0, 0));
        if (c.clip) r->PushClip({0, 0, W - 1, H});
        r->SetBlendMode(c.blend);
        r->DrawTexture(t.get(), {}, c.at, Color{1, 1, 1, c.alpha});
        r->SetBlendMode(BlendMode::Alpha);
        if (c.clip) r->PopClip();
        r->EndFrame();
      }
      EXPECT_EQ(At(*r, W - 1, H - 1), c.corner);
      EXPECT_EQ(At(*r, W * 3 / 8, H * 3 / 8), c.hole);  // the centre of texel (1, 1)
    }
}

// The workers take part only as far as they pay: a job for fewer threads
// runs every task on at most that many, and the choice follows the measured
// time per unit, one thread when the others only cost.
TEST(RasterWorkersTest, UseTheLaneCountThatMeasuredCheapest) {
  RasterWorkers w(3);
  ASSERT_EQ(w.lanes(), 4);
  struct Job {
    std::atomic<int> ran{0};
    std::atomic<uint32_t> lanes{0};  // bit per lane seen
  };
  for (int use : {1, 2, 4}) {
    Job job;
    w.Run(64, [](void* j, int lane, int) {
      auto* job = static_cast<Job*>(j);
      job->ran.fetch_add(1);
      job->lanes.fetch_or(1u << lane);
    }, &job, use);
    EXPECT_EQ(job.ran.load(), 64);
    EXPECT_LE(std::popcount(job.lanes.load()), use);
  }
  // Every choice is tried first; then the cheapest wins, here one lane.
  auto cost = [](int lanes) { return lanes == 1 ? 1.0 : 1.0 + lanes; };
  int ones = 0;
  for (int i = 0; i < 200; ++i) {
    const int n = w.ChooseLanes();
    ASSERT_TRUE(n == 1 || n == 2 || n == 4) << n;
    if (i >= 12) ones += n == 1;
    w.Measured(n, cost(n) * 1e-3, 1000);
  }
  EXPECT_GE(ones, 180) << "only the few retries take more than one lane";
  // The machine frees up: more lanes get cheaper and are taken.
  int fours = 0;
  for (int i = 0; i < 400; ++i) {
    const int n = w.ChooseLanes();
    if (i >= 300) fours += n == 4;
    w.Measured(n, (n == 4 ? 0.2 : 1.0) * 1e-3, 1000);
  }
  EXPECT_GE(fours, 90);
}

}  // namespace
}  // namespace ve
