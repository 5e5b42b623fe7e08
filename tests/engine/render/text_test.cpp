// Fonts, rich text, layout, the reveal count and the label cache.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"
#include "engine/render/renderer.h"
#include "engine/render/text.h"

namespace ve {
namespace {

TEST(RichText, ParsesTagsAndKeepsMalformedOnesAsText) {
  const Color base = kWhite;
  const Color red = Color::Hex(0xFF0000), half_green = Color::Hex(0x00FF0080, true);
  struct Case {
    const char* in;
    std::vector<TextSpan> out;
  };
  const Case cases[] = {
      {"plain", {{"plain", base, false}}},
      {"a <b>bold</b> c", {{"a ", base, false}, {"bold", base, true}, {" c", base, false}}},
      {"<color=#FF0000>red</color>!", {{"red", red, false}, {"!", base, false}}},
      {"<color=#00FF0080>g</color>", {{"g", half_green, false}}},
      // Nesting restores the outer colour.
      {"<color=#FF0000>r<color=#00FF0080>g</color>r</color>",
       {{"r", red, false}, {"g", half_green, false}, {"r", red, false}}},
      {"<b><color=#ff0000>x</color></b>", {{"x", red, true}}},
      // Unclosed runs to the end; stray closers vanish.
      {"<b>open", {{"open", base, true}}},
      {"</b>x</color>", {{"x", base, false}}},
      // Not tags: kept literally.
      {"a < b", {{"a < b", base, false}}},
      {"<color=#12345>x", {{"<color=#12345>x", base, false}}},
      {"<i>x</i>", {{"<i>x</i>", base, false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto got = ParseRichText(c.in, base);
    ASSERT_EQ(got.size(), c.out.size()) << c.in;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.out[i].text) << c.in;
      EXPECT_EQ(got[i].color, c.out[i].color) << c.in;
      EXPECT_EQ(got[i].bold, c.out[i].bold) << c.in;
    }
  }
}

TEST(RichText, VisibleCharactersSkipTagsAndCountCodePoints) {
  EXPECT_EQ(CountVisibleCharacters("hello"), 5);
  EXPECT_EQ(CountVisibleCharacters("<b>hi</b> <color=#FF0000>you</color>"), 6);
  EXPECT_EQ(CountVisibleCharacters("<b>hi</b>", false), 9);
  EXPECT_EQ(CountVisibleCharacters("héllo ★"), 7);         // UTF-8: code points, not bytes
  EXPECT_EQ(CountVisibleCharacters("a\xff\xfe"), 3);        // bad bytes count one each, no overrun
  EXPECT_EQ(CountVisibleCharacters("\xe2\x98"), 2);         // truncated sequence
}

class TextTest : public ::testing::Test {
 protected:
  std::unique_ptr<Renderer> r = MakeSoftwareRenderer(256, 256);
  FontCache fonts;
  TextSystem ts{*r, fonts};
  TextStyle style;
};

TEST_F(TextTest, BundledFontsOpenAndAreCachedBySize) {
  Font* a = fonts.Get("", 24);
  ASSERT_NE(a, nullptr) << fonts.RegularPath();
  EXPECT_EQ(a, fonts.Get("", 24));
  EXPECT_NE(a, fonts.Get("", 25));
  EXPECT_NE(fonts.Get("", 24, true), a);
  // A missing file falls back to the UI font rather than failing.
  EXPECT_NE(fonts.Get("/no/such/font.ttf", 24), nullptr);
}

TEST_F(TextTest, WrapsAtTheBoxWidthAndAligns) {
  style.size_px = 20;
  const Vec2 one = ts.Measure("word word word", style, 0);
  EXPECT_GT(one.x, 0);
  const Vec2 wrapped = ts.Measure("word word word", style, one.x * 0.5f);
  EXPECT_LE(wrapped.x, one.x * 0.5f + 1);
  EXPECT_GT(wrapped.y, one.y * 1.5f);  // more lines
  style.wrap = false;
  EXPECT_EQ(ts.Measure("word word word", style, one.x * 0.5f), one);
  style.wrap = true;
  // A word longer than the box breaks between characters instead of overflowing.
  const Vec2 long_word = ts.Measure("abcdefghijklmnopqrstuvwxyz", style, 40);
  EXPECT_LE(long_word.x, 40);
  // Hard line breaks.
  const TextImage two = ts.Render("a\nb", style, {0, 0});
  EXPECT_EQ(two.line_count, 2);
  // Line spacing stretches the height.
  TextStyle spaced = style;
  spaced.line_spacing = 2;
  EXPECT_GT(ts.Measure("a\nb", spaced, 0).y, ts.Measure("a\nb", style, 0).y + 10);

  // Alignment places the image inside the box.
  const Vec2 box{200, 100};
  style.h_align = HAlign::Right;
  style.v_align = VAlign::Bottom;
  TextImage img = ts.Render("hi", style, box);
  EXPECT_NEAR(img.offset.x + img.size.x, box.x, 1);
  EXPECT_NEAR(img.offset.y + img.size.y, box.y, 1);
  style.h_align = HAlign::Center;
  style.v_align = VAlign::Middle;
  img = ts.Render("hi", style, box);
  EXPECT_NEAR(img.offset.x + img.size.x * 0.5f, box.x * 0.5f, 1);
  EXPECT_NEAR(img.offset.y + img.size.y * 0.5f, box.y * 0.5f, 1);
}

int LitPixels(const Texture* t, Renderer& r) {
  r.BeginFrame(kClear);
  r.DrawTexture(t, {}, {0, 0, static_cast<float>(t->width()), static_cast<float>(t->height())});
  int n = 0;
  uint8_t p[4];
  for (int y = 0; y < t->height(); ++y)
    for (int x = 0; x < t->width(); ++x)
      if (r.ReadPixel(x, y, p) && p[3] > 128) ++n;
  return n;
}

TEST_F(TextTest, RevealDrawsOnlyTheFirstCharactersWithoutReflow) {
  style.size_px = 24;
  const char* s = "<b>AB</b><color=#FF0000>CD</color>";
  TextImage all = ts.Render(s, style, {0, 0});
  ASSERT_TRUE(all.texture);
  EXPECT_EQ(all.visible_chars, 4);
  style.max_visible_chars = 2;
  TextImage two = ts.Render(s, style, {0, 0});
  ASSERT_TRUE(two.texture);
  EXPECT_EQ(two.size, all.size);  // the layout does not move as letters appear
  const int lit_all = LitPixels(all.texture.get(), *r), lit_two = LitPixels(two.texture.get(), *r);
  EXPECT_GT(lit_two, 0);
  EXPECT_LT(lit_two, lit_all * 0.8);
  style.max_visible_chars = 0;
  TextImage none = ts.Render(s, style, {0, 0});
  EXPECT_EQ(none.texture, nullptr);
  EXPECT_EQ(none.size, all.size);
}

TEST_F(TextTest, ColourTagsAreBakedPlainTextIsTinted) {
  style.size_px = 40;
  style.color = Color::RGBA8(0, 0, 255);
  TextImage plain = ts.Render("I", style, {0, 0});
  EXPECT_FALSE(plain.baked_colors);
  EXPECT_EQ(plain.tint, style.color);
  TextImage tagged = ts.Render("<color=#FF0000>I</color>", style, {0, 0});
  EXPECT_TRUE(tagged.baked_colors);
  // Drawn, the tagged glyph is red.
  r->BeginFrame(kClear);
  r->DrawTexture(tagged.texture.get(), {}, {0, 0, tagged.size.x, tagged.size.y}, tagged.tint);
  bool red = false;
  uint8_t p[4];
  for (int y = 0; y < tagged.size.y && !red; ++y)
    for (int x = 0; x < tagged.size.x; ++x)
      if (r->ReadPixel(x, y, p) && p[3] > 200 && p[0] > 200 && p[2] < 50) red = true;
  EXPECT_TRUE(red);
}

TEST_F(TextTest, LabelCacheRemakesOnlyOnChange) {
  TextLabel label;
  style.size_px = 20;
  const TextImage& a = label.Get(ts, "Score 10", style, {300, 50});
  const Texture* first = a.texture.get();
  ASSERT_NE(first, nullptr);
  const uint64_t rasters = ts.rasterCount();
  // Same inputs: same texture, nothing rasterised.
  label.Get(ts, "Score 10", style, {300, 50});
  EXPECT_EQ(label.image().texture.get(), first);
  EXPECT_EQ(ts.rasterCount(), rasters);
  // Colour and box height only re-tint and move.
  style.color = Color{1, 0, 0, 0.5f};
  style.v_align = VAlign::Top;
  label.Get(ts, "Score 10", style, {300, 80});
  EXPECT_EQ(ts.rasterCount(), rasters);
  EXPECT_EQ(label.image().tint, style.color);
  // Text, size or width changes re-render.
  label.Get(ts, "Score 11", style, {300, 80});
  EXPECT_EQ(ts.rasterCount(), rasters + 1);
  label.Get(ts, "Score 11", style, {200, 80});
  EXPECT_EQ(ts.rasterCount(), rasters + 2);
  style.size_px = 30;
  label.Get(ts, "Score 11", style, {200, 80});
  EXPECT_EQ(ts.rasterCount(), rasters + 3);
  EXPECT_EQ(label.renders(), 4u);
}

// A score or a timer changes its text in play: once warm, our side of a
// re-render (fonts, spans, runs, the texture of an unchanged size) must not
// allocate. The font library's own buffers are not counted here.
TEST_F(TextTest, ChangedTextReRendersWithoutAllocating) {
  struct Case {
    const char* a;
    const char* b;
    bool rich;
  };
  const Case cases[] = {
      {"Score 10", "Score 11", false},
      {"a long line of words, well past the short-string size", "a long line of words, well past the short-string sizf",
       true},
      {"<b>12</b> <color=#FF0000>left</color> \xE2\x98\x85", "<b>13</b> <color=#FF0000>left</color> \xE2\x98\x85", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    style.rich = c.rich;
    TextLabel label;
    for (int warm = 0; warm < 2; ++warm) {
      label.Get(ts, c.a, style, {240, 60});
      label.Get(ts, c.b, style, {240, 60});
    }
    const Texture* tex = label.image().texture.get();
    const long long before = bench::Allocations();
    for (int i = 0; i < 4; ++i) label.Get(ts, i % 2 ? c.b : c.a, style, {240, 60});
    EXPECT_EQ(bench::Allocations(), before);
    EXPECT_EQ(label.image().texture.get(), tex) << "same size: the texture is updated in place";
    EXPECT_EQ(label.renders(), 8u);
  }
}

// A score growing a digit, a timer shrinking one, a word swapped: the label
// keeps its texture when the new text fits it, and what it draws is what a
// fresh label of the new text draws, pixel for pixel (no stretch, no leftover
// letters of the old text in the spare room).
TEST_F(TextTest, TextThatChangesWidthDrawsLikeAFreshLabel) {
  struct Case {
    const char* a;
    const char* b;
    bool same_texture;
  };
  const Case cases[] = {
      {"Score 9", "Score 10", true},
      {"0:10", "0:9", true},
      {"Score 1000000", "Score 1", true},  // the kept texture is wider than a fresh one
      {"<b>left</b> <color=#FF0000>2</color>", "<b>left</b> <color=#FF0000>12</color>", true},
      {"Hi", "A much longer line of words than before", false},
      {"A much longer line of words than before", "Hi", false},
  };
  auto screen = [&](const TextLabel& label) {
    r->BeginFrame(kClear);
    label.Draw(*r, {10, 20});
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) r->ReadPixel(x, y, &px[(y * 256 + x) * 4]);
    return px;
  };
  style.size_px = 20;
  style.h_align = HAlign::Center;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    TextLabel changed, fresh;
    changed.Get(ts, c.a, style, {220, 120});
    const Texture* before = changed.image().texture.get();
    changed.Get(ts, c.b, style, {220, 120});
    fresh.Get(ts, c.b, style, {220, 120});
    if (c.same_texture) {
      EXPECT_EQ(changed.image().texture.get(), before);
    }
    EXPECT_EQ(changed.image().size, fresh.image().size);
    EXPECT_TRUE(screen(changed) == screen(fresh));
  }
}

TEST(TextNull, NullBackEndMeasuresWithoutTextures) {
  auto r = MakeNullRenderer(720, 1280);
  FontCache fonts;
  TextSystem ts(*r, fonts);
  TextStyle st;
  TextImage img = ts.Render("Hello", st, {400, 100});
  EXPECT_EQ(img.texture, nullptr);
  EXPECT_GT(img.size.x, 10);
  EXPECT_GT(img.size.y, 10);
  EXPECT_EQ(img.line_count, 1);
}

}  // namespace
// A long line is drawn as whole runs; the image must hold all of them, the
// last letters included.
TEST_F(TextTest, LongLinesKeepTheirLastLetters) {
  const std::string s = "Guess the songs, tilt the blocks, then feel the beat of Vellora";
  for (bool bold : {false, true}) {
    TextStyle st;
    st.size_px = 28;
    st.bold = bold;
    st.wrap = false;
    Font* f = fonts.Get("", 28, bold);
    ASSERT_NE(f, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeUTF8(fonts.Sized(f), s.c_str(), &w, &h), 0);
    TextImage img = ts.Render(s, st, {2000, 100});
    EXPECT_GE(img.size.x, static_cast<float>(w)) << (bold ? "bold" : "regular");
    // Two spans (a colour change mid-line) still fit.
    TextImage rich = ts.Render("Guess the songs, <color=#FF0000>tilt the blocks</color>, then feel the beat", st,
                                   {2000, 100});
    int w2 = 0;
    TTF_SizeUTF8(fonts.Sized(f), "Guess the songs, tilt the blocks, then feel the beat", &w2, &h);
    EXPECT_GE(rich.size.x + 1, static_cast<float>(w2));
  }
}
}  // namespace ve


namespace ve {
namespace {

// Pixels of a label drawn on its own renderer.
std::vector<uint8_t> Shot(Renderer& r, TextSystem& ts, const char* text, const TextStyle& st) {
  TextLabel label;
  label.Get(ts, text, st, {1000, 400});
  r.BeginFrame(kClear);
  label.Draw(r, {0, 0});
  const Vec2 size = r.OutputSize();
  std::vector<uint8_t> px(static_cast<size_t>(size.x * size.y) * 4);
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) r.ReadPixel(x, y, &px[(static_cast<size_t>(y) * size.x + x) * 4]);
  return px;
}

// Every size of a file shares one face, and a size switched to draws what
// a face opened at that size alone draws.
TEST(FontFaces, SizesShareOneFaceAndDrawAsTheirOwn) {
  auto r1 = MakeSoftwareRenderer(600, 160), r2 = MakeSoftwareRenderer(600, 160);
  FontCache shared, own;
  TextSystem a{*r1, shared}, b{*r2, own};
  TextStyle st;
  for (int size : {18, 64, 30, 18, 47}) {
    SCOPED_TRACE(size);
    st.size_px = size;
    st.bold = size == 30;
    Shot(*r1, a, "warm another size first", TextStyle{.size_px = size + 7});
    FontCache alone;
    TextSystem c{*r2, alone};
    EXPECT_EQ(Shot(*r1, a, "Quiz 42: Wg@", st), Shot(*r2, c, "Quiz 42: Wg@", st));
  }
  EXPECT_LE(shared.faceCount(), 3u) << "regular, bold and the fallback at most";
  EXPECT_GT(shared.size(), shared.faceCount());
}

// Over its budget the glyph pool gives the least recently read pages to
// new glyphs; a glyph let go is made again when asked for, and a text whose
// glyphs alone are over the budget still draws whole.
TEST(GlyphBudget, PoolKeepsToItsBudgetAndDrawsWhatAnUnboundedOneDraws) {
  auto r1 = MakeSoftwareRenderer(1000, 400), r2 = MakeSoftwareRenderer(1000, 400);
  FontCache bounded, unbounded;
  constexpr size_t kBudget = 1 << 19;
  bounded.SetGlyphBudget(kBudget);
  unbounded.SetGlyphBudget(0);
  TextSystem a{*r1, bounded}, b{*r2, unbounded};
  TextStyle st;
  size_t most = 0;
  for (int size = 16; size <= 96; size += 8) {
    st.size_px = size;
    a.Warm("x", st);
    a.WarmPending();
    b.Warm("x", st);
    b.WarmPending();
    most = std::max(most, bounded.glyphPoolBytes());
  }
  EXPECT_GT(bounded.glyphsEvicted(), 0u);
  EXPECT_GT(unbounded.glyphPoolBytes(), 2 * kBudget) << "the sizes need more than the budget";
  EXPECT_LE(most, kBudget + (size_t{2} << 18)) << "at most the set being warmed over it";
  struct Case {
    const char* text;
    int size;
  };
  const Case cases[] = {
      {"Score 0123", 16},               // warmed first, let go since
      {"Score 0123", 96},               // warmed last
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 300},  // one text over the whole budget
      {"Score 0123", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.size));
    st.size_px = c.size;
    EXPECT_EQ(Shot(*r1, a, c.text, st), Shot(*r2, b, c.text, st));
  }
}

}  // namespace
}  // namespace ve
