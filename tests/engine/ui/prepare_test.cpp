// A scene's text is made when it loads: afterwards showing a label, changing
// it and opening a page that was hidden at load neither call the font
// library, make a texture, nor allocate.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The operator-new counter pairs its own new with free, which the address
// sanitizer reports against the library's nothrow new: under it the count
// stays zero and the glyph, font and texture counts do the checking.
#if defined(__SANITIZE_ADDRESS__)
namespace bench {
inline long long Allocations() { return 0; }
}  // namespace bench
#else
#include "common/alloc_counter.h"
#endif
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/text.h"
#include "engine/ui/builder.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/ui.h"

namespace ve {
namespace {

struct PrepareTest : ::testing::Test {
  Engine e;
  UI ui;
  std::unique_ptr<Renderer> r = MakeSoftwareRenderer(720, 1280);
  FontCache fonts;
  TextSystem ts{*r, fonts};
  Text* score = nullptr;
  Text* page_title = nullptr;
  GameObject* page = nullptr;

  void SetUp() override {
    e.log().SetQuiet(true);
    e.Set<TextSystem>(&ts);
    ui.Attach(e);
    ui.SetScreenSize({720, 1280});
    e.RegisterScene("Blank", 0, [](Engine&) {});
    e.RegisterScene("Play", 1, [this](Engine& en) {
      GameObject& c = ui::NewCanvas(en, "Canvas");
      score = ui::NewText(en, "Score", c, ui::Top(20, 20, 300, 60), "Score 0", 40).GetComponent<Text>();
      ui::NewImage(en, "Card", c, ui::Top(20, 100, 300, 120), kWhite, 24);
      // A page nobody has seen yet, with a size and weight used nowhere else.
      page = &ui::NewImage(en, "Page", c, ui::Fill(), Color::Hex(0x202040));
      page_title = ui::NewText(en, "Title", *page, ui::Top(40, 200, 640, 90), "Well done!", 58, kWhite,
                               TextAnchor::MiddleCenter, true)
                       .GetComponent<Text>();
      ui::NewButton(en, "Again", *page, ui::Top(160, 900, 400, 110), "Play again", Color::Hex(0x4060FF));
      page->SetActive(false);
    });
  }
  void Frame() {
    e.Frame(1.0 / 120);
    r->BeginFrame(kBlack);
    ui.Draw(*r);
    r->EndFrame();
  }
  void ExpectNothingMadeBy(const std::function<void()>& play) {
    const size_t glyphs = fonts.glyphCount(), font_count = fonts.size();
    const uint64_t textures = r->stats().textures_created;
    const long long allocs = bench::Allocations();
    play();
    EXPECT_EQ(bench::Allocations(), allocs);
    EXPECT_EQ(fonts.glyphCount(), glyphs) << "a glyph was rasterised in play";
    EXPECT_EQ(fonts.size(), font_count) << "a font was opened in play";
    EXPECT_EQ(r->stats().textures_created, textures);
  }

  void Play() {
    ExpectNothingMadeBy([&] {
      score->text = "Score 970";  // a score grows by digits
      Frame();
      page->SetActive(true);  // the end page opens
      Frame();
      page_title->text = "Best: 1234";
      score->text = "Score 1200";
      Frame();
    });
    EXPECT_GT(page_title->renders(), 0u);
  }
};

// The first load of a run makes what its first frame shows, the rest in
// slices over the frames after it.
TEST_F(PrepareTest, FirstLoadIsWarmOnceItsSlicesRan) {
  ASSERT_TRUE(e.LoadSceneNow("Play"));
  for (int i = 0; i < 240; ++i) Frame();
  Play();
}

// A later load keeps its frame short the same way: what it shows at once,
// the hidden page in the slices after it.
TEST_F(PrepareTest, LaterLoadIsWarmOnceItsSlicesRan) {
  ASSERT_TRUE(e.LoadSceneNow("Blank"));
  Frame();
  ASSERT_TRUE(e.LoadSceneNow("Play"));
  for (int i = 0; i < 240; ++i) Frame();
  Play();
}

}  // namespace
}  // namespace ve
