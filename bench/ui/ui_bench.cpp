// A screen of 200 UI elements (40 of them text labels) laid out and drawn
// with the software renderer at 720 x 1280, one engine frame per iteration.
// Counters: text renders and heap allocations per frame (operator new hook),
// both expected to be 0 once the screen is steady.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "../common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/render/video.h"
#include "engine/tween/tweens.h"
#include "engine/ui/builder.h"
#include "engine/ui/ui.h"


namespace ve {
namespace {

struct Screen {
  Engine e;
  Video video;
  UI ui;
  Tweens tweens;
  std::vector<Text*> texts;

  explicit Screen(VideoMode mode) {
    e.log().SetQuiet(true);
    VideoConfig cfg;
    cfg.mode = mode;
    cfg.width = 720;
    cfg.height = 1280;
    video.Init(cfg);
    video.Attach(e);
    ui.Attach(e);
    tweens.Attach(e);
    Build();
    for (int i = 0; i < 10; ++i) e.Frame(1.0 / 120);  // fonts, text images, layout lists
  }

  void Build() {
    GameObject& canvas = ui::NewCanvas(e, "Canvas");
    ui::NewImage(e, "Bg", canvas, ui::Fill(), Color::Hex(0x141A33));  // 1
    std::vector<uint8_t> px(64 * 64 * 4, 200);
    TexturePtr tex = video.renderer().CreateTexture(64, 64, px.data());
    // 20 rows: a rounded panel, a button (its label is one of the texts),
    // a textured icon, a text label, a progress bar with fill, a plain chip,
    // and a small dot: 10 elements a row, minus the background above.
    int n = 1;
    for (int row = 0; row < 20 && n < 200; ++row) {
      const float y = 20 + row * 62;
      GameObject& panel = ui::NewImage(e, "Panel", canvas, ui::Top(10, y, 700, 56), Color::Hex(0x232A52), 16);
      GameObject& btn = ui::NewButton(e, "Btn", panel, ui::Top(8, 6, 150, 44), "Play " + std::to_string(row),
                                      Color::Hex(0x6C7BFF), kWhite, 14, 22);
      texts.push_back(btn.FindChild("Label")->GetComponent<Text>());
      GameObject& icon = ui::NewImage(e, "Icon", panel, ui::Top(170, 6, 44, 44), kWhite, 10);
      icon.GetComponent<Image>()->SetTexture(tex);
      GameObject& label = ui::NewText(e, "Label", panel, ui::Top(224, 6, 240, 44), "Track number " + std::to_string(row),
                                      22, kWhite, TextAnchor::MiddleLeft);
      texts.push_back(label.GetComponent<Text>());
      GameObject& bar = ui::NewImage(e, "Bar", panel, ui::Top(474, 22, 140, 12), Color::Hex(0x2E3768), 6);
      GameObject& fill = ui::NewImage(e, "Fill", bar, ui::Fill(), Color::Hex(0x34D1B0), 6);
      fill.GetComponent<Image>()->fillMethod = Image::Fill::Horizontal;
      fill.GetComponent<Image>()->fillAmount = 0.3f + 0.03f * row;
      ui::NewImage(e, "Chip", panel, ui::Top(624, 14, 40, 28), Color::Hex(0xFF5C8A), 14);
      ui::NewImage(e, "Dot", panel, ui::Top(672, 22, 12, 12), Color::Hex(0xFFC94A), 6);
      n += 10;  // panel, button, its label, icon, label, bar, fill, chip, dot = 9 ... plus a spacer
      ui::NewElement(e, "Spacer", panel, ui::Top(0, 0, 1, 1));
    }
  }

  uint64_t TextRenders() const {
    uint64_t sum = 0;
    for (const Text* t : texts) sum += t->renders();
    return sum;
  }
};

size_t CountElements(Engine& e) {
  size_t n = 0;
  e.ForEachObject([&](GameObject& o) { n += o.GetComponent<RectTransform>() ? 1 : 0; });
  return n;
}

void RunFrames(benchmark::State& state, VideoMode mode) {
  Screen s(mode);
  // Steady state measured outside the benchmark loop as well, so the
  // framework's own bookkeeping is not counted.
  const uint64_t before = static_cast<uint64_t>(bench::Allocations());
  for (int i = 0; i < 100; ++i) s.e.Frame(1.0 / 120);
  state.counters["allocs_in_100_frames"] = static_cast<double>(static_cast<uint64_t>(bench::Allocations()) - before);
  const uint64_t renders0 = s.TextRenders();
  const uint64_t allocs0 = static_cast<uint64_t>(bench::Allocations());
  uint64_t frames = 0;
  for (auto _ : state) {
    s.e.Frame(1.0 / 120);
    ++frames;
  }
  state.counters["elements"] = static_cast<double>(CountElements(s.e));
  state.counters["texts"] = static_cast<double>(s.texts.size());
  state.counters["text_renders_per_frame"] = static_cast<double>(s.TextRenders() - renders0) / frames;
  state.counters["allocs_per_frame"] = static_cast<double>(static_cast<uint64_t>(bench::Allocations()) - allocs0) / frames;
}

void BM_UiFrameSoftware(benchmark::State& state) { RunFrames(state, VideoMode::Software); }
void BM_UiFrameNull(benchmark::State& state) { RunFrames(state, VideoMode::Null); }

void BM_UiLayoutOnly(benchmark::State& state) {
  Screen s(VideoMode::Null);
  const uint64_t allocs0 = static_cast<uint64_t>(bench::Allocations());
  uint64_t n = 0;
  for (auto _ : state) {
    s.ui.LayoutAll();
    ++n;
  }
  state.counters["allocs_per_layout"] = static_cast<double>(static_cast<uint64_t>(bench::Allocations()) - allocs0) / n;
}

// Changing one label every frame: only that label re-renders.
void BM_UiOneChangingLabel(benchmark::State& state) {
  Screen s(VideoMode::Software);
  const uint64_t renders0 = s.TextRenders();
  uint64_t frames = 0;
  std::string buf;
  buf.reserve(64);
  for (auto _ : state) {
    buf = "Track number ";
    buf += static_cast<char>('A' + frames % 26);
    s.texts[1]->text = buf;
    s.e.Frame(1.0 / 120);
    ++frames;
  }
  state.counters["text_renders_per_frame"] = static_cast<double>(s.TextRenders() - renders0) / frames;
}

BENCHMARK(BM_UiFrameSoftware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiLayoutOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiOneChangingLabel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ve

BENCHMARK_MAIN();
