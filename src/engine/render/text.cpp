// Fonts, rich-text parsing, text layout (word wrap, alignment, reveal) and
// rasterising into textures.
#include "engine/render/text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/renderer.h"

#ifndef VELLORA_FONT_DIR
#define VELLORA_FONT_DIR "res/fonts"
#endif

namespace ve {
namespace {

bool FileExists(const std::string& p) {
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// Next code point of UTF-8 at s[i]; invalid bytes decode as U+FFFD, one byte
// each, so bad input never stalls or reads past the end.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (c < 0x80) { i += 1; return c; }
  if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
    const uint32_t cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return cp >= 0x80 ? cp : 0xFFFD;
  }
  if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    const uint32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return cp >= 0x800 ? cp : 0xFFFD;
  }
  if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    const uint32_t cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += 4;
    return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0xFFFD;
  }
  i += 1;
  return 0xFFFD;
}

int EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) { out[0] = static_cast<char>(cp); return 1; }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view w) {
  if (s.size() - i < w.size()) return false;
  for (size_t k = 0; k < w.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
  return true;
}

enum class Tag { None, BoldOn, BoldOff, ColorOn, ColorOff };

// Recognises a tag at s[i] == '<'; len gets its length in bytes.
Tag ReadTag(std::string_view s, size_t i, size_t& len, Color& color) {
  if (StartsWithNoCase(s, i, "<b>")) { len = 3; return Tag::BoldOn; }
  if (StartsWithNoCase(s, i, "</b>")) { len = 4; return Tag::BoldOff; }
  if (StartsWithNoCase(s, i, "</color>")) { len = 8; return Tag::ColorOff; }
  if (StartsWithNoCase(s, i, "<color=#")) {
    size_t k = i + 8;
    uint32_t v = 0;
    int digits = 0;
    while (k < s.size() && HexVal(s[k]) >= 0 && digits < 9) {
      v = (v << 4) | static_cast<uint32_t>(HexVal(s[k]));
      ++k;
      ++digits;
    }
    if (k < s.size() && s[k] == '>' && (digits == 6 || digits == 8)) {
      len = k + 1 - i;
      color = Color::Hex(v, digits == 8);
      return Tag::ColorOn;
    }
  }
  return Tag::None;
}

void AlphaOver(uint8_t* d, const uint8_t* s) {
  const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
  const float oa = sa + da * (1 - sa);
  if (oa <= 0) return;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / oa));
  d[3] = static_cast<uint8_t>(std::lround(oa * 255));
}

}  // namespace

// ---------------------------------------------------------------- fonts

FontCache::FontCache(std::string dir) {
  if (dir.empty()) {
    const char* env = std::getenv("VELLORA_RES_DIR");
    dir = env && *env ? std::string(env) + "/fonts" : std::string(VELLORA_FONT_DIR);
    if (env && *env && !FileExists(dir + "/ui-regular.ttf")) dir = VELLORA_FONT_DIR;
  }
  regular_ = dir + "/ui-regular.ttf";
  bold_ = dir + "/ui-bold.ttf";
  fallback_ = dir + "/ui-fallback.ttf";
  if (TTF_Init() == 0) ttf_ = true;
  else std::fprintf(stderr, "[error] text: TTF_Init failed: %s\n", TTF_GetError());
}

FontCache::~FontCache() {
  for (const Face& f : faces_) TTF_CloseFont(f.font);
  if (ttf_) TTF_Quit();  // reference counted by SDL_ttf
}

const std::vector<uint8_t>* FontCache::FileBytes(const std::string& path) {
  if (auto it = files_.find(path); it != files_.end()) return it->second.empty() ? nullptr : &it->second;
  std::vector<uint8_t>& bytes = files_[path];  // stays empty when unreadable
  constexpr Sint64 kMaxFontBytes = 64 << 20;
  if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
    const Sint64 n = SDL_RWsize(rw);
    if (n > 0 && n <= kMaxFontBytes) {
      bytes.resize(static_cast<size_t>(n));
      if (SDL_RWread(rw, bytes.data(), 1, bytes.size()) != bytes.size()) bytes.clear();
    } else if (n > kMaxFontBytes) {
      SDL_SetError("font file larger than %d MB", static_cast<int>(kMaxFontBytes >> 20));
    }
    SDL_RWclose(rw);
  }
  return bytes.empty() ? nullptr : &bytes;
}

TTF_Font* FontCache::Sized(Font* f) {
  if (!f || !f->face) return nullptr;
  for (Face& face : faces_)
    if (face.font == f->face) {
      if (face.size != f->size && TTF_SetFontSize(face.font, f->size) == 0) face.size = f->size;
      break;
    }
  return f->face;
}

Font* FontCache::Get(const std::string& file, int size_px, bool bold) {
  if (!ttf_) return nullptr;
  size_px = std::clamp(size_px, 1, 512);
  const std::string& path = file.empty() ? (bold ? bold_ : regular_) : file;
  auto it = fonts_.find(KeyView{path, size_px});
  if (it != fonts_.end()) return it->second;
  Font* f = nullptr;
  TTF_Font* face = nullptr;
  for (const Face& fc : faces_)
    if (fc.path == path) face = fc.font;
  if (!face) {
    if (const std::vector<uint8_t>* bytes = FileBytes(path))
      face = TTF_OpenFontRW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1, size_px);
    if (face) {
      // Layout sums glyph advances; kerning off keeps them equal to the
      // rendered widths.
      TTF_SetFontKerning(face, 0);
      TTF_SetFontHinting(face, TTF_HINTING_LIGHT);
      faces_.push_back({path, face, size_px});
    }
  }
  if (!face) {
    std::fprintf(stderr, "[warn] text: cannot open font %s: %s\n", path.c_str(), TTF_GetError());
    if (path != regular_) f = Get("", size_px, false);
  } else {
    auto owned = std::make_unique<Font>();
    f = owned.get();
    f->face = face;
    f->size = size_px;
    if (TTF_Font* t = Sized(f)) {
      f->ascent = TTF_FontAscent(t);
      f->height = TTF_FontHeight(t);
      f->line_skip = TTF_FontLineSkip(t);
    }
    sizes_.push_back(std::move(owned));
  }
  // A failure is remembered too, so a bad font is not retried every frame.
  fonts_.emplace(Key{path, size_px}, f);
  return f;
}

Font* FontCache::Fallback(int size_px) {
  if (fallback_exists_ < 0) fallback_exists_ = FileExists(fallback_) ? 1 : 0;
  if (!fallback_exists_) return nullptr;
  return Get(fallback_, size_px);
}

namespace {
size_t GlyphHash(const Font* f, uint32_t cp) {
  uint64_t h = reinterpret_cast<uintptr_t>(f) * 0x9E3779B97F4A7C15ull ^ (cp * 0xC2B2AE3D27D4EB4Full);
  return static_cast<size_t>(h ^ (h >> 29));
}
}  // namespace

const FontCache::CachedGlyph& FontCache::Glyph(Font* f, uint32_t cp) {
  if (!f) return no_glyph_;
  if (glyph_slots_.empty() || (glyph_used_ + 1) * 2 > glyph_slots_.size()) {
    std::vector<GlyphSlot> old = std::move(glyph_slots_);
    glyph_slots_.assign(std::max<size_t>(1024, old.size() * 2), GlyphSlot{});
    const size_t mask = glyph_slots_.size() - 1;
    for (const GlyphSlot& o : old) {
      if (!o.font) continue;
      size_t i = GlyphHash(o.font, o.cp) & mask;
      while (glyph_slots_[i].font) i = (i + 1) & mask;
      glyph_slots_[i] = o;
    }
  }
  const size_t mask = glyph_slots_.size() - 1;
  size_t i = GlyphHash(f, cp) & mask;
  while (glyph_slots_[i].font) {
    if (glyph_slots_[i].font == f && glyph_slots_[i].cp == cp) {
      CachedGlyph& g = glyph_slots_[i].g;
      if (g.evicted) return Rasterise(f, cp, g);
      if (g.w > 0 && g.h > 0) page_use_[g.pixels >> kPageShift].last = use_;
      return g;
    }
    i = (i + 1) & mask;
  }
  GlyphSlot& slot = glyph_slots_[i];
  slot.font = f;
  slot.cp = cp;
  ++glyph_used_;
  return Rasterise(f, cp, slot.g);
}

int FontCache::Evict(size_t bytes) {
  constexpr size_t kPage = size_t{1} << kPageShift;
  int reuse = -1;
  while (glyph_budget_ > 0 && glyph_pool_bytes_ + bytes > glyph_budget_) {
    int victim = -1;
    for (size_t p = 0; p < page_use_.size(); ++p) {
      const PageUse& u = page_use_[p];
      if (u.bytes == 0 || u.last == use_ || static_cast<int>(p) == glyph_fill_page_ || static_cast<int>(p) == reuse)
        continue;
      if (victim < 0 || u.last < page_use_[static_cast<size_t>(victim)].last) victim = static_cast<int>(p);
    }
    if (victim < 0) break;  // all in use now: the pool grows past its budget for a while
    for (GlyphSlot& s : glyph_slots_)
      if (s.font && !s.g.evicted && s.g.w > 0 && s.g.h > 0 && static_cast<int>(s.g.pixels >> kPageShift) == victim)
        s.g.evicted = true;
    ++evictions_;
    PageUse& u = page_use_[static_cast<size_t>(victim)];
    if (u.bytes == kPage && reuse < 0 && bytes <= kPage) {
      reuse = victim;  // a whole page for the glyphs to come
      u.last = use_;
      break;
    }
    glyph_pages_[static_cast<size_t>(victim)].reset();
    glyph_pool_bytes_ -= u.bytes;
    u.bytes = 0;
  }
  return reuse;
}

uint32_t FontCache::GlyphStore(size_t bytes) {
  constexpr size_t kPage = size_t{1} << kPageShift;
  if (bytes == 0) return 0;  // nothing is read for an empty bitmap
  // A page slot given back earlier, or a new one.
  auto slot = [&]() -> size_t {
    for (size_t p = 0; p < page_use_.size(); ++p)
      if (page_use_[p].bytes == 0) return p;
    glyph_pages_.emplace_back();
    page_use_.emplace_back();
    return glyph_pages_.size() - 1;
  };
  if (bytes > kPage) {
    // A page of its own; the page being filled stays the one filled.
    Evict(bytes);
    const size_t p = slot();
    glyph_pages_[p].reset(new uint8_t[bytes]);
    page_use_[p] = {use_, bytes};
    glyph_pool_bytes_ += bytes;
    return static_cast<uint32_t>(p) << kPageShift;
  }
  if (glyph_fill_page_ < 0 || glyph_page_used_ + bytes > kPage) {
    const int reuse = Evict(kPage);
    if (reuse >= 0) {
      glyph_fill_page_ = reuse;
    } else {
      const size_t p = slot();
      glyph_pages_[p].reset(new uint8_t[kPage]);
      page_use_[p] = {use_, kPage};
      glyph_pool_bytes_ += kPage;
      glyph_fill_page_ = static_cast<int>(p);
    }
    glyph_page_used_ = 0;
  }
  page_use_[static_cast<size_t>(glyph_fill_page_)].last = use_;
  const uint32_t at = (static_cast<uint32_t>(glyph_fill_page_) << kPageShift) | static_cast<uint32_t>(glyph_page_used_);
  glyph_page_used_ += bytes;
  return at;
}

FontCache::CachedGlyph& FontCache::Rasterise(Font* font, uint32_t cp, CachedGlyph& g) {
  g = CachedGlyph{};
  TTF_Font* const f = Sized(font);
  if (!f) return g;
  if (!TTF_GlyphIsProvided32(f, cp)) return g;
  g.provided = true;
  int minx = 0, adv = 0;
  if (TTF_GlyphMetrics32(f, cp, &minx, nullptr, nullptr, nullptr, &adv) == 0) {
    g.adv = static_cast<float>(adv);
  }
  // The shaper advances in fractions of a pixel, the metrics call rounds:
  // measure 64 copies between two bars so long lines keep the shaper's width.
  if (TTF_GlyphIsProvided32(f, '|')) {
    char one[5] = {};
    const int len = EncodeUtf8(cp, one);
    char buf[2 + 64 * 4 + 1];
    int n = 0;
    buf[n++] = '|';
    for (int k = 0; k < 64; ++k)
      for (int b = 0; b < len; ++b) buf[n++] = one[b];
    buf[n++] = '|';
    buf[n] = 0;
    int wide = 0, h = 0;
    if (font->bars < 0 && TTF_SizeUTF8(f, "||", &font->bars, &h) != 0) font->bars = 0;
    const int bars = font->bars;
    if (bars > 0 && TTF_SizeUTF8(f, buf, &wide, &h) == 0 && wide > bars)
      g.adv = static_cast<float>(wide - bars) / 64.0f;
  }
  // A string's first glyph with a negative bearing is moved right by it.
  g.xstart = static_cast<int16_t>(std::max(0, -minx));
  if (cp == ' ' || cp == '\t') return g;
  SDL_Surface* gs = TTF_RenderGlyph32_Blended(f, cp, SDL_Color{255, 255, 255, 255});
  if (!gs) return g;
  SDL_Surface* cs = gs->format->format == SDL_PIXELFORMAT_ARGB8888 ? gs : SDL_ConvertSurfaceFormat(gs, SDL_PIXELFORMAT_ARGB8888, 0);
  if (cs) {
    g.w = static_cast<int16_t>(std::min(cs->w, 4096));
    const int rows = std::min(cs->h, 4096);
    SDL_LockSurface(cs);
    auto row = [&](int y) { return static_cast<const uint8_t*>(cs->pixels) + static_cast<size_t>(y) * cs->pitch; };
    auto alpha = [&](int y, int x) {
      uint32_t px;
      std::memcpy(&px, row(y) + x * 4, 4);
      return static_cast<uint8_t>(px >> 24);
    };
    auto inked = [&](int y) {
      for (int x = 0; x < g.w; ++x)
        if (alpha(y, x)) return true;
      return false;
    };
    // Only the rows with ink are kept (a glyph's bitmap is the whole line
    // tall): the cache holds about half the bytes, the same pixels drawn.
    int top = 0, bottom = rows;
    while (top < bottom && !inked(top)) ++top;
    while (bottom > top && !inked(bottom - 1)) --bottom;
    g.y0 = static_cast<int16_t>(top);
    g.h = static_cast<int16_t>(bottom - top);
    g.pixels = GlyphStore(static_cast<size_t>(g.w) * g.h);
    uint8_t* const pixels = const_cast<uint8_t*>(GlyphPixels(g.pixels));
    for (int y = 0; y < g.h; ++y) {
      uint8_t* dst = pixels + static_cast<size_t>(y) * g.w;
      for (int x = 0; x < g.w; ++x) dst[x] = alpha(top + y, x);
    }
    SDL_UnlockSurface(cs);
    if (cs != gs) SDL_FreeSurface(cs);
  }
  SDL_FreeSurface(gs);
  // The glyph is kept here: the font library's own copy goes (setting the
  // hinting empties its cache).
  TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  return g;
}

// ---------------------------------------------------------------- rich text

std::vector<TextSpan> ParseRichText(std::string_view s, Color base, bool base_bold) {
  std::vector<TextSpan> out;
  ParseRichTextInto(out, s, base, base_bold);
  return out;
}

void ParseRichTextInto(std::vector<TextSpan>& out, std::string_view s, Color base, bool base_bold) {
  out.resize(ParseRichTextKeep(out, s, base, base_bold));
}

size_t ParseRichTextKeep(std::vector<TextSpan>& out, std::string_view s, Color base, bool base_bold) {
  size_t used = 0;  // spans of `out` in use; the rest keep their storage for reuse
  Color stack[16];
  int depth = 0;
  int bold = 0;
  Color cur = base;
  auto open_span = [&]() -> TextSpan& {
    const bool b = base_bold || bold > 0;
    if (used == 0 || out[used - 1].color != cur || out[used - 1].bold != b) {
      if (used == out.size()) out.emplace_back();
      TextSpan& sp = out[used++];
      sp.text.clear();
      sp.color = cur;
      sp.bold = b;
    }
    return out[used - 1];
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      size_t len = 0;
      Color c;
      const Tag t = ReadTag(s, i, len, c);
      if (t != Tag::None) {
        if (t == Tag::BoldOn) ++bold;
        else if (t == Tag::BoldOff) bold = std::max(0, bold - 1);
        else if (t == Tag::ColorOn) {
          if (depth < 16) stack[depth] = cur;
          ++depth;
          cur = c;
        } else if (depth > 0) {
          --depth;
          cur = depth < 16 ? stack[depth] : cur;
        }
        i += len;
        continue;
      }
    }
    size_t j = i + 1;
    while (j < s.size() && s[j] != '<') ++j;
    open_span().text.append(s.substr(i, j - i));
    i = j;
  }
  // Empty spans left by tags with nothing between them go behind the used
  // ones, and the spans no longer used are emptied: all keep their storage.
  size_t n = 0;
  for (size_t k = 0; k < used; ++k)
    if (!out[k].text.empty()) {
      if (k != n) std::swap(out[n], out[k]);
      ++n;
    }
  for (size_t k = n; k < out.size(); ++k) out[k].text.clear();
  return n;
}

int CountVisibleCharacters(std::string_view s, bool rich) {
  int n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (rich && s[i] == '<') {
      size_t len = 0;
      Color c;
      if (ReadTag(s, i, len, c) != Tag::None) {
        i += len;
        continue;
      }
    }
    DecodeUtf8(s, i);
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- layout

Vec2 TextSystem::AlignedOffset(Vec2 img, Vec2 box, const TextStyle& st) {
  Vec2 o;
  if (box.x > 0) {
    if (st.h_align == HAlign::Center) o.x = (box.x - img.x) * 0.5f;
    else if (st.h_align == HAlign::Right) o.x = box.x - img.x;
  }
  if (box.y > 0) {
    if (st.v_align == VAlign::Middle) o.y = (box.y - img.y) * 0.5f;
    else if (st.v_align == VAlign::Bottom) o.y = box.y - img.y;
  }
  // Whole pixels keep glyphs sharp.
  return {std::round(o.x), std::round(o.y)};
}

void TextSystem::Layout(std::string_view text, const TextStyle& st, float box_width) {
  fonts_.NewLayout();  // the glyphs read below stay until this text is drawn
  glyphs_.clear();
  lines_.clear();
  if (st.rich) {
    span_count_ = ParseRichTextKeep(spans_, text, st.color, st.bold);
  } else if (text.empty()) {
    span_count_ = 0;
  } else {
    if (spans_.empty()) spans_.emplace_back();
    spans_[0].text.assign(text);
    spans_[0].color = st.color;
    spans_[0].bold = st.bold;
    span_count_ = 1;
  }
  Font* reg = fonts_.Get(st.font, st.size_px, false);
  Font* bld = st.font.empty() ? fonts_.Get("", st.size_px, true) : reg;
  Font* fb = fonts_.Fallback(st.size_px);
  font_height_ = reg ? static_cast<float>(reg->height) : static_cast<float>(st.size_px);
  line_height_ = (reg ? static_cast<float>(reg->line_skip) : st.size_px * 1.2f) * std::max(0.1f, st.line_spacing);

  for (size_t si = 0; si < span_count_; ++si) {
    const std::string& t = spans_[si].text;
    Font* f = spans_[si].bold ? bld : reg;
    size_t i = 0;
    while (i < t.size()) {
      const uint32_t byte = static_cast<uint32_t>(i);
      const uint32_t cp = DecodeUtf8(t, i);
      Glyph g{cp, byte, static_cast<uint16_t>(si), false, 0, 0};
      if (cp != '\n' && f) {
        const FontCache::CachedGlyph* cg = &fonts_.Glyph(f, cp);
        if (!cg->provided && fb) {
          const FontCache::CachedGlyph& alt = fonts_.Glyph(fb, cp);
          if (alt.provided) {
            g.fallback = true;
            cg = &alt;
          } else {
            cg = &fonts_.Glyph(f, cp);  // the lookup above may have moved it
          }
        }
        g.adv = cg->adv;
        g.xstart = cg->xstart;
        g.w = cg->w;
        g.h = cg->h;
        g.y0 = cg->y0;
        g.pixels = cg->pixels;
      }
      glyphs_.push_back(g);
    }
  }

  const bool wrap = st.wrap && box_width > 0;
  const int n = static_cast<int>(glyphs_.size());
  int start = 0;
  while (start <= n) {
    float x = 0;
    int i = start;
    int brk = -1;  // index after the last space that allows a break
    for (; i < n; ++i) {
      Glyph& g = glyphs_[i];
      if (g.cp == '\n') break;
      if (wrap && g.cp != ' ' && x + g.adv > box_width + 0.01f && i > start) {
        if (brk > start) i = brk;
        break;
      }
      g.x = x;
      x += g.adv;
      if (g.cp == ' ') brk = i + 1;
    }
    // Trailing spaces take no width, so alignment sees the words only.
    int end = i;
    int last = start;
    for (int k = start; k < end; ++k)
      if (glyphs_[k].cp != ' ') last = k + 1;
    // The line holds every glyph's bitmap whole: a first letter that hangs
    // left of the pen moves the line right, ink past the last advance widens it.
    const float shift = last > start ? static_cast<float>(glyphs_[start].xstart) : 0.0f;
    float w = 0;
    for (int k = start; k < last; ++k) {
      const Glyph& g = glyphs_[k];
      w = std::max({w, shift + g.x + g.adv, shift + std::floor(g.x) + static_cast<float>(g.w - g.xstart)});
    }
    lines_.push_back({start, end, w, shift});
    if (i >= n) break;
    start = glyphs_[i].cp == '\n' ? i + 1 : i;
    if (glyphs_[i].cp != '\n')  // a wrapped line drops the spaces it broke at
      while (start < n && glyphs_[start].cp == ' ') ++start;
    if (start >= n && glyphs_[i].cp != '\n') break;
  }
}

Vec2 TextSystem::Measure(std::string_view text, const TextStyle& st, float box_width) {
  Layout(text, st, box_width);
  if (glyphs_.empty()) return {0, 0};
  float w = 0;
  for (auto& l : lines_) w = std::max(w, l.width);
  return {std::ceil(w), std::ceil((lines_.size() - 1) * line_height_ + font_height_)};
}

void TextSystem::Warm(std::string_view text, const TextStyle& st) {
  Layout(text, st, 0);  // the text's own glyphs, fallback ones included
  Font* reg = fonts_.Get(st.font, st.size_px, false);
  Font* bld = st.font.empty() ? fonts_.Get("", st.size_px, true) : reg;
  auto ascii = [&](Font* f) {
    if (!f || std::find(warmed_.begin(), warmed_.end(), f) != warmed_.end()) return;
    warmed_.push_back(f);
    pending_.push_back({f, 0x20, st.size_px});
  };
  ascii(st.bold ? bld : reg);
  for (size_t si = 0; si < span_count_; ++si) ascii(spans_[si].bold ? bld : reg);
}

bool TextSystem::WarmPending(size_t max_glyphs) {
  // Digits and the signs of scores and timers first: the likeliest to be
  // needed if the queue is still running when a label changes.
  static constexpr char kFirst[] = "0123456789:.,+-%/x ";
  constexpr uint32_t kLast = 0x7F;
  size_t made = 0;
  while (!pending_.empty() && made < max_glyphs) {
    fonts_.NewLayout();  // a set warmed is held by no layout
    PendingAscii& p = pending_.back();
    const size_t before = fonts_.glyphCount();
    if (p.next == 0x20)
      for (const char* c = kFirst; *c; ++c) fonts_.Glyph(p.font, static_cast<unsigned char>(*c));
    for (; p.next < kLast && fonts_.glyphCount() - before + made < max_glyphs; ++p.next) fonts_.Glyph(p.font, p.next);
    if (p.next >= kLast) {
      // The signs the games put in their texts (answer marks, play arrows,
      // hearts), from the fallback font where this one lacks them.
      static constexpr uint32_t kSigns[] = {0x2714, 0x2716, 0x25B6, 0x25C0, 0x2026, 0x266A,
                                            0x2665, 0x2699, 0x00D7, 0x2605, 0x2606};
      Font* fb = nullptr;
      for (uint32_t cp : kSigns)
        if (!fonts_.Glyph(p.font, cp).provided && (fb || (fb = fonts_.Fallback(p.size_px)))) fonts_.Glyph(fb, cp);
    }
    made += fonts_.glyphCount() - before;
    if (p.next >= kLast) pending_.pop_back();
  }
  return pending_.empty();
}

TextImage TextSystem::Render(std::string_view text, const TextStyle& st, Vec2 box) {
  TextImage img;
  RenderInto(img, text, st, box);
  return img;
}

void TextSystem::RenderInto(TextImage& img, std::string_view text, const TextStyle& st, Vec2 box, int min_tex_w,
                            int min_tex_h) {
  const Vec2 size = Measure(text, st, box.x);
  img.content_size = size;
  img.line_count = glyphs_.empty() ? 0 : static_cast<int>(lines_.size());
  img.line_height = line_height_;
  int visible = 0;
  for (auto& g : glyphs_)
    if (g.cp != '\n') ++visible;
  img.visible_chars = visible;
  img.baked_colors = false;
  for (size_t si = 0; si < span_count_; ++si)
    if (const TextSpan& sp = spans_[si];
        sp.color.r != st.color.r || sp.color.g != st.color.g || sp.color.b != st.color.b || sp.color.a != st.color.a)
      img.baked_colors = true;
  img.tint = img.baked_colors ? Color{1, 1, 1, st.color.a} : st.color;
  img.size = size;
  img.offset = AlignedOffset(size, box, st);
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  if (w <= 0 || h <= 0 || st.max_visible_chars == 0) {
    // Kept aside for the label's next text (an answer cleared between
    // questions), not handed to another label.
    if (img.texture) {
      GiveUp(std::move(img.kept));
      img.kept = std::move(img.texture);
    }
    img.texture = nullptr;
    // Nothing revealed yet keeps the full size, so the layout stays put.
    if (w <= 0 || h <= 0) img.size = {0, 0};
    return;
  }
  ++rasters_;
  if (r_.kind() == RendererKind::Null) {
    img.texture = nullptr;
    return;
  }
  // Room to spare: a score or timer that changes its width a little keeps
  // its texture; one far larger than needed is made again.
  auto up = [](int v, int q) { return (v + q - 1) / q * q; };
  int tw = up(w, 32), th = up(h, 8);
  // A label keeps its own texture while the text fits (it only grows, so
  // a text that changes between long and short makes none); a spare one
  // is taken only when it is not far larger than needed.
  auto fits = [&](const TexturePtr& t, int min_w, bool own) {
    return t && t->owner() == &r_ && t.use_count() == 1 && t->width() >= std::max(w, min_w) && t->height() >= h &&
           (own || (t->width() <= 2 * std::max(tw, up(min_w, 32)) && t->height() <= 2 * th));
  };
  TexturePtr target;
  if (!fits(img.texture, 0, true) && fits(img.kept, 0, true)) {
    GiveUp(std::move(img.texture));
    img.texture = std::move(img.kept);
  }
  if (fits(img.texture, 0, true)) {
    target = std::move(img.texture);
  } else {
    GiveUp(std::move(img.texture));
    // One another label gave up, when it fits: play makes no texture for a
    // label that grows if a label has shrunk or emptied before.
    size_t best = spare_.size();
    for (size_t i = 0; i < spare_.size(); ++i)
      if (fits(spare_[i], min_tex_w, false) &&
          (best == spare_.size() || spare_[i]->width() * spare_[i]->height() < spare_[best]->width() * spare_[best]->height()))
        best = i;
    if (best < spare_.size()) {
      target = std::move(spare_[best]);
      spare_[best] = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  img.texture = nullptr;
  if (target) {
    tw = target->width();
    th = target->height();
  } else {
    tw = std::max(tw, up(min_tex_w, 32));
    th = std::max(th, up(min_tex_h, 8));
  }
  pixels_.assign(static_cast<size_t>(tw) * th * 4, 0);
  Font* reg = fonts_.Get(st.font, st.size_px, false);
  Font* fb = fonts_.Fallback(st.size_px);
  // The fallback font's baseline is lined up with the main font's.
  const int fb_dy = reg && fb ? reg->ascent - fb->ascent : 0;
  const int limit = st.max_visible_chars < 0 ? INT32_MAX : st.max_visible_chars;
  int shown = 0;
  for (size_t li = 0; li < lines_.size() && shown < limit; ++li) {
    const Line& ln = lines_[li];
    float lx = 0;
    if (st.h_align == HAlign::Center) lx = std::round((size.x - ln.width) * 0.5f);
    else if (st.h_align == HAlign::Right) lx = size.x - ln.width;
    const int ly = static_cast<int>(std::round(li * line_height_));
    for (int k = ln.first; k < ln.last && shown < limit; ++k, ++shown) {
      const Glyph& g = glyphs_[k];
      if (g.w <= 0 || g.h <= 0) continue;
      const TextSpan& sp = spans_[g.span];
      const Color c = img.baked_colors ? sp.color : kWhite;
      const uint8_t cr = static_cast<uint8_t>(std::lround(Clamp01(c.r) * 255));
      const uint8_t cg = static_cast<uint8_t>(std::lround(Clamp01(c.g) * 255));
      const uint8_t cb = static_cast<uint8_t>(std::lround(Clamp01(c.b) * 255));
      const float ca = Clamp01(c.a);
      // Bitmaps sit on whole pixels, as the font library places them.
      const int ox = static_cast<int>(lx + ln.shift + std::floor(g.x)) - g.xstart;
      const int oy = ly + g.y0 + (g.fallback ? fb_dy : 0);
      const uint8_t* cov = fonts_.GlyphPixels(g.pixels);
      for (int y = 0; y < g.h; ++y) {
        const int dy = oy + y;
        if (dy < 0 || dy >= h) continue;
        const uint8_t* src = cov + static_cast<size_t>(y) * g.w;
        uint8_t* dst = pixels_.data() + static_cast<size_t>(dy) * tw * 4;
        for (int x = 0; x < g.w; ++x) {
          const int dx = ox + x;
          if (dx < 0 || dx >= w || !src[x]) continue;
          const uint8_t s4[4] = {cr, cg, cb, static_cast<uint8_t>(std::lround(src[x] * ca))};
          if (s4[3]) AlphaOver(dst + dx * 4, s4);
        }
      }
    }
  }
  if (target && target->Update(pixels_.data(), tw * 4)) {
    img.texture = std::move(target);
    return;
  }
  img.texture = r_.CreateTexture(tw, th, pixels_.data());
}

void TextSystem::GiveUp(TexturePtr t) {
  if (t && t->owner() == &r_ && t.use_count() == 1 && spare_.size() < kSpareTextures) spare_.push_back(std::move(t));
}

// ---------------------------------------------------------------- label

const TextImage& TextLabel::Get(TextSystem& ts, std::string_view text, const TextStyle& style, Vec2 box) {
  bool same = valid_ && text == text_ && width_ == box.x;
  if (same) {
    // A colour change alone re-tints unless colours are baked in.
    TextStyle a = style, b = style_;
    if (!img_.baked_colors) a.color = b.color = kWhite;
    a.v_align = b.v_align = VAlign::Top;  // vertical placement is only an offset
    same = a == b;
  }
  if (!same) {
    text_.assign(text);
    style_ = style;
    width_ = box.x;
    ts.RenderInto(img_, text, style, box, room_);
    ++renders_;
    valid_ = true;
  } else {
    style_.color = style.color;
    style_.v_align = style.v_align;
    img_.tint = img_.baked_colors ? Color{1, 1, 1, style.color.a} : style.color;
  }
  if (box.y != height_ || !same) {
    height_ = box.y;
    img_.offset = TextSystem::AlignedOffset(img_.size, box, style);
  }
  return img_;
}

const TextImage& TextLabel::Prepare(TextSystem& ts, std::string_view text, const TextStyle& style, Vec2 box) {
  const Vec2 size = ts.Measure(text, style, box.x);
  // Half as wide again, at least a few digits more.
  float room = size.x + std::max(size.x * 0.5f, style.size_px * 2.0f);
  // A label's box is what its texts are made for: a wrapped text never
  // needs more, and one line seldom does.
  if (box.x > 0) room = style.wrap ? std::max(size.x, box.x) : std::max(room, box.x);
  room_ = static_cast<int>(std::ceil(room));
  // The kept copy of the text too has room to grow.
  text_.reserve(std::max<size_t>(64, text.size() * 2));
  const TextImage& img = Get(ts, text, style, box);
  room_ = 0;
  return img;
}

void TextLabel::PrepareEmpty(TextSystem& ts, const TextStyle& style, Vec2 box, size_t text_room) {
  if (box.x <= 0 || img_.texture) return;
  // A letter stands in for the texts to come (a wrapped space measures
  // nothing): the texture is made as wide as the box and a line high, and
  // the first real text is drawn into it.
  room_ = static_cast<int>(std::ceil(box.x));
  text_.reserve(text_room);
  // A wrapped label's texts may take more lines (a news title, an alert's
  // message): the texture is as high as its box, within a few lines, so
  // they are drawn into it too.
  int room_h = 0;
  if (style.wrap && box.y > 0) {
    const float line = ts.Measure("M", style, box.x).y;
    room_h = static_cast<int>(std::ceil(std::min(box.y, line * kEmptyLines)));
  }
  ts.RenderInto(img_, "M", style, box, room_, room_h);
  room_ = 0;
  valid_ = false;
}

void TextLabel::Draw(Renderer& r, Vec2 tl) const {
  if (!img_.texture) return;
  r.DrawTexture(img_.texture.get(), img_.src(), {tl.x + img_.offset.x, tl.y + img_.offset.y, img_.size.x, img_.size.y},
                img_.tint);
}

}  // namespace ve
