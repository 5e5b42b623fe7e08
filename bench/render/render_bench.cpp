// Draw cost of a busy phone screen on the software back end at 720 x 1280:
// 200 quads (solid, rounded, textured, some rotated) and 40 cached text
// labels. Reports ms per frame and heap allocations per frame, drawn by one
// lane and by one lane per spare core (the ratio is the bands' gain). On
// x86-64 the span kernels run their AVX2 clones where the CPU has AVX2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/alloc_counter.h"
#include "engine/render/renderer.h"
#include "engine/render/text.h"

namespace {

using namespace ve;

// A software renderer drawing with this many lanes (0: one per spare core).
std::unique_ptr<Renderer> Software(int lanes) {
  if (lanes > 0) setenv("VE_RENDER_THREADS", std::to_string(lanes).c_str(), 1);
  auto r = MakeSoftwareRenderer(720, 1280);
  unsetenv("VE_RENDER_THREADS");
  return r;
}

struct Scene {
  explicit Scene(int lanes = 0) : r(Software(lanes)) { Make(); }
  std::unique_ptr<Renderer> r;
  FontCache fonts;
  TextSystem ts{*r, fonts};
  TexturePtr tex;
  std::vector<TextLabel> labels = std::vector<TextLabel>(40);
  std::vector<std::string> texts;
  TextStyle style;

  bool whole = false;  // every pixel drawn again each frame, as on a page slide

  void Make() {
    std::vector<uint8_t> px(128 * 128 * 4);
    for (int i = 0; i < 128 * 128; ++i) {
      px[i * 4] = static_cast<uint8_t>(i % 128 * 2);
      px[i * 4 + 1] = static_cast<uint8_t>(i / 128 * 2);
      px[i * 4 + 2] = 200;
      px[i * 4 + 3] = 255;
    }
    tex = r->CreateTexture(128, 128, px.data());
    for (int i = 0; i < 40; ++i) texts.push_back(i % 4 == 0 ? "<b>Score</b> " + std::to_string(i * 10) : "Label number " + std::to_string(i));
    style.size_px = 28;
    style.h_align = HAlign::Center;
    style.v_align = VAlign::Middle;
  }

  int only = -1;  // draw only quads of this kind (per-kind cost)
  bool text = true;

  void Draw(int frame) {
    if (whole) r->InvalidateOutput();
    r->BeginFrame(Color::RGBA8(30, 40, 60));
    for (int i = 0; i < 200; ++i) {
      const float x = static_cast<float>((i * 97) % 640), y = static_cast<float>((i * 53) % 1200);
      const Color c = Color::RGBA8(static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), 180, 230);
      if (only >= 0 && i % 4 != only) continue;
      switch (i % 4) {
        case 0: r->FillRect({x, y, 80, 60}, c); break;
        case 1: r->FillRoundedRect({x, y, 120, 70}, 20, c); break;
        case 2: r->DrawTexture(tex.get(), {}, {x, y, 96, 96}, kWhite); break;
        case 3: {
          const float a = frame * 0.01f + i;
          const float cs = std::cos(a) * 40, sn = std::sin(a) * 40;
          const Vec2 q[4] = {{x - cs + sn, y - sn - cs}, {x + cs + sn, y + sn - cs}, {x + cs - sn, y + sn + cs},
                             {x - cs - sn, y - sn + cs}};
          r->DrawQuad(tex.get(), Rect{}, q, kWhite);
          break;
        }
      }
    }
    for (int i = 0; i < 40 && text; ++i) {
      labels[i].Get(ts, texts[i], style, {300, 60});
      labels[i].Draw(*r, {static_cast<float>(i % 2 * 360 + 30), static_cast<float>(i / 2 * 62 + 20)});
    }
    r->EndFrame();
    r->surface();  // flush: the frame is really drawn
  }
};

// Arguments: lanes (0: one per spare core), and 1 to draw every pixel
// each frame (only the rotating quads change otherwise).
void BM_SoftwareFrame(benchmark::State& state) {
  Scene s(static_cast<int>(state.range(0)));
  s.whole = state.range(1) != 0;
  for (int i = 0; i < 5; ++i) s.Draw(i);  // warm: textures and caches made
  int frame = 0;
  const long long a0 = bench::Allocations();
  for (auto _ : state) s.Draw(frame++);
  const long long allocs = bench::Allocations() - a0;
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / std::max(1, frame);
  state.counters["draw_calls_per_frame"] = static_cast<double>(s.r->stats().quads) / (frame + 5);
}
BENCHMARK(BM_SoftwareFrame)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

// 50 quads of one kind (0 solid, 1 rounded, 2 textured, 3 rotated), or
// the 40 labels alone (4), or only the clear (5).
void BM_SoftwareKind(benchmark::State& state) {
  Scene s;
  s.whole = true;  // a kind that does not move would otherwise cost nothing
  s.only = static_cast<int>(state.range(0));
  s.text = s.only == 4;
  int frame = 0;
  for (auto _ : state) s.Draw(frame++);
}
BENCHMARK(BM_SoftwareKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Single shapes over the whole 720 x 1280 frame (the clear included):
// 0 a full-screen FillRect (see-through), 1 one 700 x 56 rounded
// rectangle, 2 a full-screen gradient (per-vertex colours, two triangles),
// 3 the clear alone.
void BM_SoftwareShape(benchmark::State& state) {
  auto r = MakeSoftwareRenderer(720, 1280);
  const int kind = static_cast<int>(state.range(0));
  const Color a = Color::RGBA8(255, 90, 40, 200), b = Color::RGBA8(40, 90, 255, 160);
  const Renderer::Vertex g[6] = {{{0, 0}, a, {}}, {{720, 0}, a, {}}, {{720, 1280}, b, {}},
                                 {{0, 0}, a, {}}, {{720, 1280}, b, {}}, {{0, 1280}, b, {}}};
  r->RoundedCornerTexture(16);  // made once, before counting
  const long long a0 = bench::Allocations();
  int frames = 0;
  for (auto _ : state) {
    r->InvalidateOutput();  // the same shape every frame: drawn again all the same
    r->BeginFrame(kBlack);
    if (kind == 0) r->FillRect({0, 0, 720, 1280}, a);
    if (kind == 1) r->FillRoundedRect({10, 600, 700, 56}, 16, a);
    if (kind == 2) r->DrawGeometry(nullptr, g, {});
    r->EndFrame();
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(bench::Allocations() - a0) / std::max(1, frames);
}
BENCHMARK(BM_SoftwareShape)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The same on the null back end: the engine-side cost without pixels.
void BM_NullFrame(benchmark::State& state) {
  Scene s;
  s.r = MakeNullRenderer(720, 1280);
  TextSystem ts(*s.r, s.fonts);
  std::vector<TextLabel> labels(40);
  s.tex = s.r->CreateTexture(128, 128, nullptr);
  int frame = 0;
  auto draw = [&] {
    s.r->BeginFrame(kBlack);
    for (int i = 0; i < 200; ++i) s.r->FillRoundedRect({1, 1, 100, 50}, 12, kWhite);
    for (int i = 0; i < 40; ++i) labels[i].Get(ts, s.texts[i], s.style, {300, 60}).size;
    s.r->EndFrame();
  };
  for (int i = 0; i < 3; ++i) draw();
  const long long a0 = bench::Allocations();
  for (auto _ : state) {
    draw();
    ++frame;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(bench::Allocations() - a0) / std::max(1, frame);
}
BENCHMARK(BM_NullFrame)->Unit(benchmark::kMicrosecond);

// A score label changing every frame: the cost of one text re-render.
void BM_TextChangePerFrame(benchmark::State& state) {
  Scene s;
  TextLabel label;
  int n = 0;
  for (auto _ : state) {
    label.Get(s.ts, "Score " + std::to_string(n++), s.style, {300, 60});
    benchmark::DoNotOptimize(label.image().texture.get());
  }
}
BENCHMARK(BM_TextChangePerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
