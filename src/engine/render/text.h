// Text: fonts (SDL2_ttf), rich-text parsing, layout and cached text images.
//
//   FontCache      TTF fonts by (file, pixel size); the bundled UI font;
//                  every glyph rasterised once per font and kept
//   ParseRichText  <b>..</b>, <color=#RRGGBB>..</color>, <color=#RRGGBBAA>
//   TextStyle      size, colour, alignment, wrapping, line spacing, reveal
//   TextSystem     lays out and rasterises a string into a texture
//   TextLabel      one label's cache: remade only when its inputs change
//
// A label whose text changes is composed from the cached glyphs into its
// kept texture, so play never calls the font library or allocates once the
// glyphs it shows have been seen.
// Sizes are output pixels: the UI passes font size times its canvas scale so
// glyphs are rasterised at the size they are shown, never stretched.
// Without rich colour tags the image is white and the colour is a tint, so a
// colour or fade tween never re-rasterises; with colour tags the colours are
// baked in and only the alpha of the style colour is applied as a tint.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

typedef struct _TTF_Font TTF_Font;

namespace ve {

class Renderer;

enum class HAlign : uint8_t { Left, Center, Right };
enum class VAlign : uint8_t { Top, Middle, Bottom };

// One font file at one pixel size, with the metrics layout needs. Sizes of
// one file share the font library's face (FontCache::Sized).
struct Font {
  TTF_Font* face = nullptr;
  int size = 0;
  int ascent = 0, height = 0, line_skip = 0;
  int bars = -1;  // width of "||", measured once (advances)
};

// Fonts by (file, pixel size). Files are read and opened once, whatever
// the number of sizes (each open face costs its tables again, a few hundred
// KB); a font that cannot be opened falls back to the bundled regular font
// (one log line).
class FontCache {
 public:
  // font_dir: where the bundled fonts live (default: VELLORA_RES_DIR/fonts,
  // or $VELLORA_RES_DIR/fonts when that variable is set at run time).
  explicit FontCache(std::string font_dir = {});
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // file: a path, or "" for the bundled UI font. nullptr only when no font
  // at all can be opened.
  Font* Get(const std::string& file, int size_px, bool bold = false);
  // Glyphs the UI font lacks (stars, arrows, hearts); may be nullptr.
  Font* Fallback(int size_px);
  // The font library's face set to f's size, for a call on it; the next
  // Sized of another size of the same file changes it.
  TTF_Font* Sized(Font* f);
  // A fallback font found missing is looked for again (the browser build
  // downloads it after the first screen).
  void RecheckFallback() {
    if (fallback_exists_ == 0) fallback_exists_ = -1;
  }
  // A glyph rasterised once (white coverage) with its metrics, kept for the
  // life of the cache so re-laying out a changed label never asks the font
  // library again. Pointers stay valid for the life of the cache.
  struct CachedGlyph {
    bool provided = false;  // the font has this code point
    float adv = 0;          // pen advance as the shaper places it, pixels
    int16_t xstart = 0;     // pen position inside the bitmap
    int16_t w = 0, h = 0;   // bitmap size: the font's width, the rows with ink
    int16_t y0 = 0;         // the first row with ink, from the line's top
    uint32_t pixels = 0;    // where its w*h coverage bytes are in the pool (GlyphPixels)
    bool evicted = false;   // its page went to newer glyphs: rasterised again when next asked for
  };
  const CachedGlyph& Glyph(Font* f, uint32_t cp);
  const uint8_t* GlyphPixels(uint32_t at) const {
    return glyph_pages_[at >> kPageShift].get() + (at & ((1u << kPageShift) - 1));
  }
  // Coverage bytes held (pages), for the memory report.
  size_t glyphPoolBytes() const { return glyph_pool_bytes_; }
  // The pool keeps to about this many bytes: past it, a new glyph takes the
  // page least recently read, never one read since the last NewLayout (the
  // glyphs a layout holds stay until it is drawn). 0: no bound.
  void SetGlyphBudget(size_t bytes) { glyph_budget_ = bytes; }
  size_t glyphBudget() const { return glyph_budget_; }
  static constexpr size_t kDefaultGlyphBudget = size_t{6} << 20;
  // A layout starts: the glyphs it reads from now on are kept until the next.
  void NewLayout() { ++use_; }
  uint64_t glyphsEvicted() const { return evictions_; }
  size_t glyphCount() const { return glyph_used_; }
  const std::string& RegularPath() const { return regular_; }
  const std::string& BoldPath() const { return bold_; }
  size_t size() const { return fonts_.size(); }
  // Faces open (one per file) and the font files' bytes held.
  size_t faceCount() const { return faces_.size(); }
  size_t fileBytes() const {
    size_t n = 0;
    for (const auto& [path, bytes] : files_) n += bytes.size();
    return n;
  }

 private:
  struct Key {
    std::string path;
    int size;
  };
  struct KeyView {
    std::string_view path;
    int size;
  };
  // Looked up by view: finding a font opened before allocates nothing.
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.size != b.size ? a.size < b.size : std::string_view(a.path) < std::string_view(b.path);
    }
  };
  std::string regular_, bold_, fallback_;
  bool ttf_ = false;
  // Font files read whole, once: FreeType then loads glyphs from memory
  // instead of a seek and a read of the file for each one.
  std::map<std::string, std::vector<uint8_t>, std::less<>> files_;
  const std::vector<uint8_t>* FileBytes(const std::string& path);
  int fallback_exists_ = -1;  // checked once
  std::map<Key, Font*, KeyLess> fonts_;
  std::vector<std::unique_ptr<Font>> sizes_;  // every size opened (entries may share)
  struct Face {
    std::string path;
    TTF_Font* font;
    int size;  // the size it is set to now
  };
  std::vector<Face> faces_;  // one per file
  // Open-addressed (font, code point) table; grows only when half full.
  struct GlyphSlot {
    Font* font = nullptr;
    uint32_t cp = 0;
    CachedGlyph g;
  };
  std::vector<GlyphSlot> glyph_slots_;
  size_t glyph_used_ = 0;
  // Coverage bytes in pages of 256 KB that never move (a glyph larger than
  // a page gets one of its own): no copy of the whole pool as it grows, and
  // no spare half as a doubling vector keeps.
  static constexpr unsigned kPageShift = 18;
  std::vector<std::unique_ptr<uint8_t[]>> glyph_pages_;
  struct PageUse {
    uint64_t last = 0;  // the layout that read it last
    size_t bytes = 0;   // its size (0: given back)
  };
  std::vector<PageUse> page_use_;
  size_t glyph_budget_ = kDefaultGlyphBudget;
  uint64_t use_ = 1;
  uint64_t evictions_ = 0;
  // Frees pages least recently read (not the one being filled, none read
  // in this layout) until `bytes` more fit the budget; the page to reuse
  // for small glyphs, or -1.
  int Evict(size_t bytes);
  int glyph_fill_page_ = -1;  // the page being filled
  size_t glyph_page_used_ = 0;
  size_t glyph_pool_bytes_ = 0;
  uint32_t GlyphStore(size_t bytes);
  CachedGlyph no_glyph_;
  CachedGlyph& Rasterise(Font* f, uint32_t cp, CachedGlyph& g);
};

// One styled run of a rich string.
struct TextSpan {
  std::string text;  // UTF-8, tags removed
  Color color;
  bool bold = false;
};
// Unknown or malformed tags stay as literal text; unclosed tags run to the
// end; closing tags with nothing open are dropped.
std::vector<TextSpan> ParseRichText(std::string_view s, Color base, bool base_bold = false);
// The same into `out`, reusing its spans' storage.
void ParseRichTextInto(std::vector<TextSpan>& out, std::string_view s, Color base, bool base_bold = false);
// The same, leaving the spans past the ones in use (the count returned) in
// `out`, emptied, so their storage serves the next text.
size_t ParseRichTextKeep(std::vector<TextSpan>& out, std::string_view s, Color base, bool base_bold = false);
// Visible characters (UTF-8 code points outside tags).
int CountVisibleCharacters(std::string_view s, bool rich = true);

struct TextStyle {
  std::string font;          // "" = the bundled UI font
  int size_px = 32;
  Color color = kWhite;
  bool bold = false;
  HAlign h_align = HAlign::Left;
  VAlign v_align = VAlign::Top;
  bool wrap = true;          // wrap at the box width (words, then characters)
  float line_spacing = 1.0f; // multiple of the font's line height
  bool rich = true;          // parse tags
  int max_visible_chars = -1;  // <0: all; counts visible characters only

  bool operator==(const TextStyle&) const = default;
};

// A laid-out, rasterised text.
struct TextImage {
  TexturePtr texture;   // nullptr for empty text (or the null back end)
  TexturePtr kept;      // the texture while the text is empty, for the next one
  Vec2 size;            // image size in pixels (also on the null back end)
  Vec2 offset;          // top-left of the image inside the box, per alignment
  Color tint = kWhite;  // multiply when drawing
  int line_count = 0;
  int visible_chars = 0;  // total visible characters of the text
  float line_height = 0;  // pixels per line, spacing included
  // Preferred size of the text (widest line, all lines).
  Vec2 content_size;
  // Colour tags were baked into the pixels (the tint then carries only the
  // style colour's alpha).
  bool baked_colors = false;
  // The texture is kept a little larger than the text, so a label whose
  // text grows or shrinks a few pixels reuses it: draw this part of it.
  Rect src() const { return {0, 0, size.x, size.y}; }
};

class TextSystem {
 public:
  TextSystem(Renderer& r, FontCache& fonts) : r_(r), fonts_(fonts) {
    spare_.reserve(kSpareTextures);
    // Room for a long label's text, so laying out one allocates nothing.
    spans_.resize(kSpansAtStart);
    for (TextSpan& sp : spans_) sp.text.reserve(kSpanRoom);
  }

  // Lays out text in a box (box.x = width used for wrapping and horizontal
  // alignment, <=0 for no limit; box.y = height for vertical alignment) and
  // rasterises it. Always makes a new image; use TextLabel to cache.
  TextImage Render(std::string_view text, const TextStyle& style, Vec2 box);
  // Measures without rasterising.
  Vec2 Measure(std::string_view text, const TextStyle& style, float box_width);

  // Opens the fonts of a style and rasterises the glyphs of `text` at once;
  // the printable ASCII set of each font it uses is queued for WarmPending,
  // so labels in that style shown or changed later never call the font
  // library.
  void Warm(std::string_view text, const TextStyle& style);
  // Rasterises queued ASCII glyphs, at most max_glyphs of them; true when
  // the queue is empty.
  bool WarmPending(size_t max_glyphs = SIZE_MAX);

  Renderer& renderer() { return r_; }
  FontCache& fonts() { return fonts_; }
  uint64_t rasterCount() const { return rasters_; }

  // Lays out and rasterises into img, reusing its texture when the size is
  // unchanged (a type-in reveal keeps one texture). A new texture is at
  // least min_tex_w pixels wide and min_tex_h high (room for a text that
  // grows later).
  void RenderInto(TextImage& img, std::string_view text, const TextStyle& style, Vec2 box, int min_tex_w = 0,
                  int min_tex_h = 0);
  // Offset of an image of img.size inside a box, per alignment.
  static Vec2 AlignedOffset(Vec2 img_size, Vec2 box, const TextStyle& style);

 private:
  struct Glyph {
    uint32_t cp;
    uint32_t byte;   // offset in its span's text
    uint16_t span;
    bool fallback;   // drawn with the fallback font
    float x;         // pen position in its line
    float adv;
    int16_t xstart = 0, w = 0, h = 0, y0 = 0;  // its cached bitmap (see FontCache::Glyph)
    uint32_t pixels = 0;
  };
  struct Line {
    int first, last;  // glyph range [first, last)
    float width;
    float shift;      // room left of the pen for a first glyph that overhangs
  };
  void Layout(std::string_view text, const TextStyle& style, float box_width);

  Renderer& r_;
  FontCache& fonts_;
  uint64_t rasters_ = 0;
  std::vector<Font*> warmed_;  // fonts whose ASCII set is cached or queued
  struct PendingAscii {
    Font* font;
    uint32_t next;  // next code point to rasterise
    int size_px;    // for the fallback font's signs
  };
  std::vector<PendingAscii> pending_;
  // Textures labels gave up (grown past, emptied), handed to the next label
  // that needs one of about that size.
  static constexpr size_t kSpareTextures = 32;
  std::vector<TexturePtr> spare_;
  void GiveUp(TexturePtr t);
  // Scratch reused between layouts.
  static constexpr size_t kSpansAtStart = 4;
  static constexpr size_t kSpanRoom = 256;
  std::vector<TextSpan> spans_;  // the first span_count_ in use; the rest keep their storage
  size_t span_count_ = 0;
  std::vector<Glyph> glyphs_;
  std::vector<Line> lines_;
  std::vector<uint8_t> pixels_;
  float line_height_ = 0, font_height_ = 0;
};

// One label's cached image: Get() re-lays out only when the text, style or
// box width changes; a box height or tint change only moves or tints it.
class TextLabel {
 public:
  const TextImage& Get(TextSystem& ts, std::string_view text, const TextStyle& style, Vec2 box);
  // Get, at load: the texture keeps room for a text some characters longer
  // (a score gaining digits, a title set when its page opens), so play
  // seldom needs a new one.
  const TextImage& Prepare(TextSystem& ts, std::string_view text, const TextStyle& style, Vec2 box);
  // Prepare for a label that is empty at load: room for a line of its box,
  // or for as many lines as the box holds (up to a few) when it wraps.
  // text_room: the length of text its kept copy has room for.
  void PrepareEmpty(TextSystem& ts, const TextStyle& style, Vec2 box, size_t text_room = 64);
  // Draws the image at the box's top-left (output pixels), axis-aligned.
  void Draw(Renderer& r, Vec2 box_top_left) const;
  const TextImage& image() const { return img_; }
  uint64_t renders() const { return renders_; }
  void Invalidate() { valid_ = false; }

 private:
  std::string text_;
  TextStyle style_;
  float width_ = 0;
  float height_ = 0;
  bool valid_ = false;
  int room_ = 0;  // minimum texture width for the next render
  static constexpr float kEmptyLines = 4;  // most lines an empty label's texture makes room for
  TextImage img_;
  uint64_t renders_ = 0;
};

}  // namespace ve
