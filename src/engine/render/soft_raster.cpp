// The software rasterizer. Every inner loop is a span kernel over one row
// with no branch on blend mode or source kind inside it; kernels run in
// blocks of eight so GCC's cheap -O2 vectorizer takes them (it skips loops
// whose trip count it cannot split without a costly epilogue).
#include "engine/render/soft_raster.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#endif

namespace ve {
namespace {

// Pixel words put R in the low byte and textures arrive as RGBA bytes.
static_assert(std::endian::native == std::endian::little, "SoftRaster assumes a little-endian CPU");

// Fixed blocks of eight plus a scalar tail: the block loop vectorizes.
template <class F>
[[gnu::always_inline]] inline void Blocks(int n, F f) {
  int i = 0;
  for (; i + 8 <= n; i += 8)
    for (int j = 0; j < 8; ++j) f(i + j);
  for (; i < n; ++i) f(i);
}

// Source over destination, both premultiplied. k = 256 - alpha keeps the
// result within a byte (a full-alpha source replaces, a clear one keeps d).
inline uint32_t Over(uint32_t d, uint32_t s) {
  const uint32_t k = 256 - (s >> 24);
  const uint32_t rb = ((d & 0x00FF00FFu) * k >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((d >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
  return s + (rb | ag);
}

// Per-byte saturating add, two bytes per 32-bit lane at a time; the carry
// out of each byte turns into 0xFF.
inline uint32_t AddSat(uint32_t d, uint32_t s) {
  uint32_t rb = (d & 0x00FF00FFu) + (s & 0x00FF00FFu);
  uint32_t ag = ((d >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
  rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & 0x00FF00FFu;
  ag = (ag | (0x01000100u - ((ag >> 8) & 0x00010001u))) & 0x00FF00FFu;
  return rb | (ag << 8);
}

constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A texel as a premultiplied pixel: colour images hold them, coverage
// images hold c for the white pixel c,c,c,c. Mixing and tinting work per
// channel, so either gives the same bytes.
inline uint32_t Texel(const uint32_t* t, int i) { return t[i]; }
inline uint32_t Texel(const uint8_t* t, int i) { return t[i] * 0x01010101u; }

// Channel-wise p * k / 256, k in 0..256 (256 keeps the byte).
inline uint32_t Mod(uint32_t p, uint32_t kr, uint32_t kg, uint32_t kb, uint32_t ka) {
  return Pack((p & 255) * kr >> 8, ((p >> 8) & 255) * kg >> 8, ((p >> 16) & 255) * kb >> 8, (p >> 24) * ka >> 8);
}

// A tint as premultiplied factors 0..256.
struct Tint {
  uint32_t r = 256, g = 256, b = 256, a = 256;
  bool white() const { return (r & g & b & a) == 256; }
};

// A channel in 0..1; NaN counts as 0 (it would break the byte invariants).
float Unit(float v) { return v == v ? Clamp01(v) : 0.0f; }

Tint MakeTint(Color c) {
  const float a = Unit(c.a);
  auto k = [](float v) { return static_cast<uint32_t>(std::lround(v * 256.0f)); };
  return {k(Unit(c.r) * a), k(Unit(c.g) * a), k(Unit(c.b) * a), k(a)};
}

uint32_t Premultiplied(Color c) {
  const float a = Unit(c.a);
  auto k = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return Pack(k(Unit(c.r) * a), k(Unit(c.g) * a), k(Unit(c.b) * a), k(a));
}

// The first pixel whose centre is at or right of v, clamped to [lo, hi];
// a span [Edge(a), Edge(b)) holds the pixels with centres in [a, b).
int Edge(double v, int lo, int hi) {
  if (!(v == v)) return lo;  // NaN
  const double e = std::ceil(v - 0.5);
  return e <= lo ? lo : (e >= hi ? hi : static_cast<int>(e));
}

// floor(v) clamped to [lo, hi]; NaN gives lo.
int FloorIn(double v, int lo, int hi) {
  if (!(v == v)) return lo;
  const double f = std::floor(v);
  return f <= lo ? lo : (f >= hi ? hi : static_cast<int>(f));
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// The bound one triangle edge puts on the pixels of a row, stepped exactly
// from row to row (no division per row). With n(py) linear in py and
// n = q d + r, 0 <= r < d:
//   side +1  px >= ceil(n / d)     side -1  px <= floor(n / d)
//   side  0  (edge level with the rows) the row is inside while n <= 0
struct EdgeWalk {
  int side = 0;
  int64_t q = 0, r = 0, d = 1, dq = 0, dr = 0;

  void Start(int s, int64_t n, int64_t dn, int64_t div) {
    side = s;
    if (s == 0) {
      q = n;
      dq = dn;
      return;
    }
    d = div;
    q = FloorDiv(n, d);
    r = n - q * d;
    dq = FloorDiv(dn, d);
    dr = dn - dq * d;
  }
  void Step() {
    q += dq;
    r += dr;
    if (r >= d) {
      r -= d;
      ++q;
    }
  }
  // Narrows [lo, hi] (empty when lo > hi).
  void Clip(int64_t& lo, int64_t& hi) const {
    if (side > 0)
      lo = std::max(lo, q + (r != 0));
    else if (side < 0)
      hi = std::min(hi, q);
    else if (q > 0)
      hi = lo - 1;
  }
};

// 16.16 fixed point; truncation is close enough (samples clamp anyway).
int32_t ToFixed(double v) { return static_cast<int32_t>(std::clamp(v * 65536.0, -1073741824.0, 1073741824.0)); }
// A per-pixel step no span of n pixels can overflow with.
int32_t StepFixed(double v, int n) {
  const double lim = 1073741824.0 / std::max(n, 1);
  return static_cast<int32_t>(std::clamp(v * 65536.0, -lim, lim));
}

// ---- span kernels. Kept out of line: inlined into a caller whose
// pointers are not restrict, they would lose vectorization. On x86-64 each
// also gets an AVX2 clone picked at load time: SSE2 has no 32-bit multiply,
// AVX2 does and runs eight pixels a step.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define VE_KERNEL [[gnu::noinline, gnu::target_clones("avx2", "default")]]
#endif
#endif
#ifndef VE_KERNEL
#define VE_KERNEL [[gnu::noinline]]
#endif

// std::fill stays scalar under -O2.
VE_KERNEL void SetRow(uint32_t* __restrict d, int n, uint32_t s) {
  Blocks(n, [d, s](int i) { d[i] = s; });
}
VE_KERNEL void OverRow(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
  Blocks(n, [d, s](int i) { d[i] = Over(d[i], s[i]); });
}
VE_KERNEL void AddRow(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
  Blocks(n, [d, s](int i) { d[i] = AddSat(d[i], s[i] & 0x00FFFFFFu); });
}
VE_KERNEL void OverFill(uint32_t* __restrict d, int n, uint32_t s) {
  Blocks(n, [d, s](int i) { d[i] = Over(d[i], s); });
}
VE_KERNEL void AddFill(uint32_t* __restrict d, int n, uint32_t s) {
  Blocks(n, [d, s](int i) { d[i] = AddSat(d[i], s); });
}

VE_KERNEL void ModRow(uint32_t* __restrict o, const uint32_t* __restrict t, int n, Tint k) {
  const uint32_t kr = k.r, kg = k.g, kb = k.b, ka = k.a;
  Blocks(n, [=](int i) { o[i] = Mod(t[i], kr, kg, kb, ka); });
}
// Tinted source over the row in one pass.
VE_KERNEL void ModOverRow(uint32_t* __restrict d, const uint32_t* __restrict t, int n, Tint k) {
  const uint32_t kr = k.r, kg = k.g, kb = k.b, ka = k.a;
  Blocks(n, [=](int i) { d[i] = Over(d[i], Mod(t[i], kr, kg, kb, ka)); });
}
VE_KERNEL void CopyRow(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
  Blocks(n, [d, s](int i) { d[i] = s[i]; });
}

// p + (q - p) * w / 256 channel-wise, w in 0..255, two channels a multiply.
[[gnu::always_inline]] inline uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
  const uint32_t k = 256 - w;
  const uint32_t rb = (((p & 0x00FF00FFu) * k + (q & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * k + ((q >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

// Bilinear columns of a scaled row, from s = u - 1/2 (16.16) stepping ds:
// the texel left of the sample and the one right of it, both clamped to
// [lo, hi], and the weight of the right one (0..255).
VE_KERNEL void BilinearColumns(int32_t* __restrict c0, int32_t* __restrict c1, int32_t* __restrict w, int n,
                               int32_t s, int32_t ds, int lo, int hi) {
  Blocks(n, [=](int i) {
    const int32_t at = s + ds * i, x = at >> 16;
    c0[i] = std::clamp(x, lo, hi);
    c1[i] = std::clamp(x + 1, lo, hi);
    w[i] = (at >> 8) & 255;
  });
}
template <class T>
VE_KERNEL void MixColumnsRow(uint32_t* __restrict o, const T* __restrict row, const int32_t* __restrict c0,
                             const int32_t* __restrict c1, const int32_t* __restrict w, int n) {
  Blocks(n, [=](int i) { o[i] = Mix(Texel(row, c0[i]), Texel(row, c1[i]), static_cast<uint32_t>(w[i])); });
}
VE_KERNEL void ExpandRow(uint32_t* __restrict o, const uint8_t* __restrict c, int n) {
  Blocks(n, [=](int i) { o[i] = Texel(c, i); });
}
VE_KERNEL void MixRows(uint32_t* __restrict o, const uint32_t* __restrict a, const uint32_t* __restrict b, int n,
                       uint32_t w) {
  Blocks(n, [=](int i) { o[i] = Mix(a[i], b[i], w); });
}

// Bilinear (or nearest) samples along a slanted line through the image
// (triangles); u, v are texel coordinates (16.16) of the pixel centres.
template <bool kTint, class T>
VE_KERNEL void Nearest2D(uint32_t* __restrict o, const T* __restrict img, int w, int h, int n, int32_t u,
                         int32_t du, int32_t v, int32_t dv, Tint k) {
  const uint32_t kr = k.r, kg = k.g, kb = k.b, ka = k.a;
  const int wm = w - 1, hm = h - 1;
  Blocks(n, [=](int i) {
    const int x = std::clamp((u + du * i) >> 16, 0, wm), y = std::clamp((v + dv * i) >> 16, 0, hm);
    const uint32_t t = Texel(img, y * w + x);
    o[i] = kTint ? Mod(t, kr, kg, kb, ka) : t;
  });
}
// One bilinear sample at su, sv = texel coordinate - 1/2 (16.16).
template <class T>
[[gnu::always_inline]] inline uint32_t Bilinear(const T* img, int w, int h, int32_t su, int32_t sv) {
  const int x = su >> 16, y = sv >> 16;
  const int x0 = std::clamp(x, 0, w - 1), x1 = std::clamp(x + 1, 0, w - 1);
  const T* r0 = img + std::clamp(y, 0, h - 1) * w;
  const T* r1 = img + std::clamp(y + 1, 0, h - 1) * w;
  const uint32_t fx = static_cast<uint32_t>(su >> 8) & 255, fy = static_cast<uint32_t>(sv >> 8) & 255;
  return Mix(Mix(Texel(r0, x0), Texel(r0, x1), fx), Mix(Texel(r1, x0), Texel(r1, x1), fx), fy);
}
template <bool kTint, class T>
VE_KERNEL void Gather2D(uint32_t* __restrict o, const T* __restrict img, int w, int h, int n, int32_t u,
                        int32_t du, int32_t v, int32_t dv, Tint k) {
  const uint32_t kr = k.r, kg = k.g, kb = k.b, ka = k.a;
  Blocks(n, [=](int i) __attribute__((always_inline)) {  // inlined, or it is a call a pixel
    const uint32_t t = Bilinear(img, w, h, u + du * i - 32768, v + dv * i - 32768);
    o[i] = kTint ? Mod(t, kr, kg, kb, ka) : t;
  });
}

// The triangles' bilinear kernel by hand on AVX2 where the CPU has it: its
// texel fetches are gathers, which GCC does not vectorize on its own (2.7x
// faster here; the blits' column mix is faster left to GCC). The same
// integer steps as the portable version, so both give the same bytes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define VE_HAVE_AVX2_GATHERS 1
std::atomic<bool> g_portable{false};  // tests compare the two
bool HasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && !g_portable.load(std::memory_order_relaxed);
}
[[gnu::target("avx2")]] inline __m256i Mix8(__m256i p, __m256i q, __m256i w) {
  const __m256i m = _mm256_set1_epi32(0x00FF00FF);
  const __m256i k = _mm256_sub_epi32(_mm256_set1_epi32(256), w);
  const __m256i rb = _mm256_and_si256(
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(p, m), k),
                                         _mm256_mullo_epi32(_mm256_and_si256(q, m), w)),
                        8),
      m);
  const __m256i ag = _mm256_and_si256(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 8), m), k),
                       _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(q, 8), m), w)),
      _mm256_set1_epi32(static_cast<int>(0xFF00FF00u)));
  return _mm256_or_si256(rb, ag);
}
// Channel c of p (at bit sh) times f / 256, back at bit sh.
#define VE_MOD_CHANNEL(p, sh, f)                                                                               \
  _mm256_slli_epi32(                                                                                         \
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, sh), _mm256_set1_epi32(255)), \
                                           _mm256_set1_epi32(static_cast<int>(f))),                          \
                        8),                                                                                  \
      sh)
[[gnu::target("avx2")]] inline __m256i Mod8(__m256i p, const Tint& k) {
  return _mm256_or_si256(_mm256_or_si256(VE_MOD_CHANNEL(p, 0, k.r), VE_MOD_CHANNEL(p, 8, k.g)),
                         _mm256_or_si256(VE_MOD_CHANNEL(p, 16, k.b), VE_MOD_CHANNEL(p, 24, k.a)));
}
#undef VE_MOD_CHANNEL
[[gnu::target("avx2")]] inline __m256i Clamp8(__m256i x, __m256i lo, __m256i hi) {
  return _mm256_min_epi32(_mm256_max_epi32(x, lo), hi);
}
[[gnu::target("avx2")]] void Gather2DAvx2(uint32_t* __restrict o, const uint32_t* __restrict img, int w, int h, int n,
                                          int32_t u, int32_t du, int32_t v, int32_t dv, bool tinted, Tint k) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i vdu = _mm256_mullo_epi32(_mm256_set1_epi32(du), lane);
  const __m256i vdv = _mm256_mullo_epi32(_mm256_set1_epi32(dv), lane);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), b = _mm256_set1_epi32(255);
  const __m256i wm = _mm256_set1_epi32(w - 1), hm = _mm256_set1_epi32(h - 1), vw = _mm256_set1_epi32(w);
  const int* base = reinterpret_cast<const int*>(img);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i su = _mm256_add_epi32(_mm256_set1_epi32(u + du * i - 32768), vdu);
    const __m256i sv = _mm256_add_epi32(_mm256_set1_epi32(v + dv * i - 32768), vdv);
    const __m256i x = _mm256_srai_epi32(su, 16), y = _mm256_srai_epi32(sv, 16);
    const __m256i x0 = Clamp8(x, zero, wm), x1 = Clamp8(_mm256_add_epi32(x, one), zero, wm);
    const __m256i r0 = _mm256_mullo_epi32(Clamp8(y, zero, hm), vw);
    const __m256i r1 = _mm256_mullo_epi32(Clamp8(_mm256_add_epi32(y, one), zero, hm), vw);
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(su, 8), b), fy = _mm256_and_si256(_mm256_srli_epi32(sv, 8), b);
    const __m256i top = Mix8(_mm256_i32gather_epi32(base, _mm256_add_epi32(r0, x0), 4),
                             _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, x1), 4), fx);
    const __m256i low = Mix8(_mm256_i32gather_epi32(base, _mm256_add_epi32(r1, x0), 4),
                             _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, x1), 4), fx);
    __m256i t = Mix8(top, low, fy);
    if (tinted) t = Mod8(t, k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), t);
  }
  for (; i < n; ++i) {
    const uint32_t t = Bilinear(img, w, h, u + du * i - 32768, v + dv * i - 32768);
    o[i] = tinted ? Mod(t, k.r, k.g, k.b, k.a) : t;
  }
}
#endif

// Bilinear samples along a slanted line, on AVX2 where there is one and
// the row is long: short rows (the corner fans of rounded pictures) run
// faster in the portable kernel.
constexpr int kLongRow = 32;
void SampleBilinear(uint32_t* o, const uint32_t* img, int w, int h, int n, int32_t u, int32_t du, int32_t v,
                    int32_t dv, bool tinted, Tint k) {
#ifdef VE_HAVE_AVX2_GATHERS
  if (n >= kLongRow && HasAvx2()) return Gather2DAvx2(o, img, w, h, n, u, du, v, dv, tinted, k);
#endif
  (tinted ? Gather2D<true, uint32_t> : Gather2D<false, uint32_t>)(o, img, w, h, n, u, du, v, dv, k);
}
// Coverage: turned text is rare, the portable kernel does.
void SampleBilinear(uint32_t* o, const uint8_t* img, int w, int h, int n, int32_t u, int32_t du, int32_t v,
                    int32_t dv, bool tinted, Tint k) {
  (tinted ? Gather2D<true, uint8_t> : Gather2D<false, uint8_t>)(o, img, w, h, n, u, du, v, dv, k);
}

// Interpolated premultiplied colour: channels 16.16, colour kept <= alpha
// so blending never carries into the next byte.
struct ColorSteps {
  int32_t c[4], d[4];
};
VE_KERNEL void GradientRow(uint32_t* __restrict o, int n, ColorSteps s) {
  const int32_t r = s.c[0], g = s.c[1], b = s.c[2], a = s.c[3];
  const int32_t dr = s.d[0], dg = s.d[1], db = s.d[2], da = s.d[3];
  Blocks(n, [=](int i) {
    const int32_t A = std::clamp((a + da * i) >> 16, 0, 255);
    const int32_t R = std::min(std::clamp((r + dr * i) >> 16, 0, 255), A);
    const int32_t G = std::min(std::clamp((g + dg * i) >> 16, 0, 255), A);
    const int32_t B = std::min(std::clamp((b + db * i) >> 16, 0, 255), A);
    o[i] = Pack(static_cast<uint32_t>(R), static_cast<uint32_t>(G), static_cast<uint32_t>(B), static_cast<uint32_t>(A));
  });
}

// o = o * m channel-wise (m 0..255 read as 0..256).
VE_KERNEL void MulRow(uint32_t* __restrict o, const uint32_t* __restrict m, int n) {
  Blocks(n, [=](int i) {
    const uint32_t p = o[i], q = m[i];
    auto k = [q](int sh) {
      const uint32_t c = (q >> sh) & 255;
      return c + (c >> 7);
    };
    o[i] = Mod(p, k(0), k(8), k(16), k(24));
  });
}

// Straight RGBA bytes to premultiplied pixels, rounding c * a / 255.
VE_KERNEL void PremultiplyRow(uint32_t* __restrict o, const uint8_t* __restrict in, int n) {
  Blocks(n, [=](int i) {
    uint32_t p;
    std::memcpy(&p, in + 4 * i, 4);
    const uint32_t a = p >> 24;
    auto m = [a](uint32_t c) {
      const uint32_t t = c * a + 128;
      return (t + (t >> 8)) >> 8;
    };
    o[i] = Pack(m(p & 255), m((p >> 8) & 255), m((p >> 16) & 255), a);
  });
}

uint32_t Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto c = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
  return Pack(c(p & 255), c((p >> 8) & 255), c((p >> 16) & 255), a);
}

}  // namespace

// ---------------------------------------------------------------- image

uint64_t NextSoftImageVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Bands of one picture take the lock of their image to agree on its form.
std::mutex& AssignLock(const void* img) {
  static std::mutex locks[16];
  return locks[(reinterpret_cast<uintptr_t>(img) >> 6) % 16];
}

// Every pixel white or fully clear: the alpha says all.
bool WhiteOrClear(const uint8_t* rgba, int pitch, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = rgba + static_cast<size_t>(y) * pitch;
    uint32_t other = 0;
    Blocks(w, [&](int i) {
      uint32_t p;
      std::memcpy(&p, row + 4 * i, 4);
      other |= (p >> 24) != 0 && (p & 0x00FFFFFFu) != 0x00FFFFFFu;
    });
    if (other) return false;
  }
  return true;
}

VE_KERNEL void AlphaRow(uint8_t* __restrict o, const uint8_t* __restrict in, int n) {
  Blocks(n, [=](int i) { o[i] = in[4 * i + 3]; });
}

}  // namespace

namespace {
std::atomic<int64_t> g_colour_bytes{0}, g_coverage_bytes{0};
}  // namespace

void SoftImage::Count(int sign) const {
  g_colour_bytes.fetch_add(sign * static_cast<int64_t>(px.capacity() * sizeof(uint32_t)), std::memory_order_relaxed);
  g_coverage_bytes.fetch_add(sign * static_cast<int64_t>(cov.capacity()), std::memory_order_relaxed);
}
size_t SoftImage::AllColourBytes() {
  return static_cast<size_t>(std::max<int64_t>(0, g_colour_bytes.load(std::memory_order_relaxed)));
}
size_t SoftImage::AllCoverageBytes() {
  return static_cast<size_t>(std::max<int64_t>(0, g_coverage_bytes.load(std::memory_order_relaxed)));
}

SoftImage::SoftImage(int w_, int h_, const uint8_t* rgba, int pitch)
    : w(w_), h(h_), version(NextSoftImageVersion()) {
  coverage = rgba && WhiteOrClear(rgba, pitch > 0 ? pitch : w * 4, w, h);
  if (coverage)
    cov.resize(static_cast<size_t>(w) * h);
  else
    px.resize(static_cast<size_t>(w) * h);
  Count(1);
}

void SoftImage::ChooseForm(const uint8_t* rgba, int pitch) {
  const size_t n = static_cast<size_t>(w) * h;
  const bool first = !assigned_;
  assigned_ = true;
  // Colour stays colour (a picture slot reused), white pixels given first
  // make coverage (a label); colour given to coverage turns it to colour.
  if (coverage == WhiteOrClear(rgba, pitch, w, h)) return;
  if (!coverage && !first) return;
  coverage = !coverage;
  // The other form's memory goes: an image keeps one or the other.
  Count(-1);
  if (coverage) {
    cov.resize(n);
    std::vector<uint32_t>().swap(px);
  } else {
    px.resize(n);
    std::vector<uint8_t>().swap(cov);
  }
  Count(1);
}

bool SoftImage::AssignRows(const uint8_t* rgba, int pitch, int y0, int y1) {
  if (pitch <= 0) pitch = w * 4;
  y0 = std::clamp(y0, 0, h);
  y1 = std::clamp(y1, y0, h);
  {
    std::lock_guard<std::mutex> lock(AssignLock(this));
    if (rows_left_ <= 0 || assigning_ != rgba) {
      ChooseForm(rgba, pitch);
      assigning_ = rgba;
      rows_left_ = h;
    }
  }
  bool opaque_rows;
  const size_t first = static_cast<size_t>(y0) * w, last = static_cast<size_t>(y1) * w;
  if (coverage) {
    for (int y = y0; y < y1; ++y)
      AlphaRow(cov.data() + static_cast<size_t>(y) * w, rgba + static_cast<size_t>(y) * pitch, w);
    opaque_rows = std::all_of(cov.begin() + first, cov.begin() + last, [](uint8_t c) { return c == 255; });
  } else {
    for (int y = y0; y < y1; ++y)
      PremultiplyRow(px.data() + static_cast<size_t>(y) * w, rgba + static_cast<size_t>(y) * pitch, w);
    opaque_rows = std::all_of(px.begin() + first, px.begin() + last, [](uint32_t p) { return (p >> 24) == 255; });
  }
  std::lock_guard<std::mutex> lock(AssignLock(this));
  rows_left_ -= y1 - y0;
  if (rows_left_ <= 0) {
    rows_left_ = 0;
    assigning_ = nullptr;
  }
  return opaque_rows;
}

bool SoftImage::Assign(const uint8_t* rgba, int pitch) {
  if (!rgba) return false;
  version = NextSoftImageVersion();
  rows_left_ = 0;  // a whole picture: its own form
  opaque = AssignRows(rgba, pitch, 0, h) && w > 0 && h > 0;
  return true;
}

// ---------------------------------------------------------------- raster

void SoftRaster::UsePortableKernels(bool on) {
#ifdef VE_HAVE_AVX2_GATHERS
  g_portable.store(on, std::memory_order_relaxed);
#else
  (void)on;
#endif
}

SoftRaster::SoftRaster(int w, int h) : SoftRaster(w, h, nullptr) {}

SoftRaster::SoftRaster(int w, int h, uint32_t* shared)
    : w_(std::max(w, 1)),
      h_(std::max(h, 1)),
      own_(shared ? 0 : static_cast<size_t>(w_) * h_, 0u),
      px_(shared ? shared : own_.data()),
      row_a_(static_cast<size_t>(w_)),
      row_b_(static_cast<size_t>(w_) * 2),
      row_c_(static_cast<size_t>(w_)),
      row_t_(static_cast<size_t>(w_)),
      cols_(static_cast<size_t>(w_)),
      cols1_(static_cast<size_t>(w_)),
      wx_(static_cast<size_t>(w_)) {
  SetClip(nullptr);
}

SoftRaster SoftRaster::SharingPixels(SoftRaster& frame) { return SoftRaster(frame.w_, frame.h_, frame.px_); }

void SoftRaster::Clear(Color c) {
  const uint32_t s = Premultiplied(c);
  for (int y = 0; y < h_; ++y) SetRow(px_ + static_cast<size_t>(y) * w_, w_, s);
}

void SoftRaster::SetClip(const Rect* r) {
  if (!r) {
    cx0_ = cy0_ = 0;
    cx1_ = w_;
    cy1_ = h_;
    return;
  }
  cx0_ = Edge(r->x, 0, w_);
  cx1_ = std::max(cx0_, Edge(static_cast<double>(r->x) + r->w, 0, w_));
  cy0_ = Edge(r->y, 0, h_);
  cy1_ = std::max(cy0_, Edge(static_cast<double>(r->y) + r->h, 0, h_));
}

void SoftRaster::IntersectClip(int x0, int y0, int x1, int y1) {
  cx0_ = std::max(cx0_, std::clamp(x0, 0, w_));
  cy0_ = std::max(cy0_, std::clamp(y0, 0, h_));
  cx1_ = std::max(cx0_, std::min(cx1_, std::clamp(x1, 0, w_)));
  cy1_ = std::max(cy0_, std::min(cy1_, std::clamp(y1, 0, h_)));
}

void SoftRaster::ClearPixels(int x0, int y0, int x1, int y1, Color c) {
  x0 = std::clamp(x0, 0, w_);
  x1 = std::clamp(x1, x0, w_);
  y0 = std::clamp(y0, 0, h_);
  y1 = std::clamp(y1, y0, h_);
  const uint32_t s = Premultiplied(c);
  for (int y = y0; y < y1; ++y) SetRow(px_ + static_cast<size_t>(y) * w_ + x0, x1 - x0, s);
}

void SoftRaster::BlendRow(uint32_t* dst, const uint32_t* src, int n) const {
  if (blend_ == BlendMode::Additive)
    AddRow(dst, src, n);
  else
    OverRow(dst, src, n);
}

void SoftRaster::FillRow(uint32_t* dst, int n, uint32_t s) const {
  if (blend_ == BlendMode::Additive)
    AddFill(dst, n, s & 0x00FFFFFFu);
  else if ((s >> 24) == 255)
    SetRow(dst, n, s);
  else
    OverFill(dst, n, s);
}

void SoftRaster::FillRect(Rect d, Color c) {
  if (!(d.w > 0 && d.h > 0)) return;
  const int x0 = Edge(d.x, cx0_, cx1_), x1 = Edge(static_cast<double>(d.x) + d.w, cx0_, cx1_);
  const int y0 = Edge(d.y, cy0_, cy1_), y1 = Edge(static_cast<double>(d.y) + d.h, cy0_, cy1_);
  const uint32_t s = Premultiplied(c);
  if (x0 >= x1 || y0 >= y1 || (s >> 24) == 0) return;
  for (int y = y0; y < y1; ++y) FillRow(px_ + static_cast<size_t>(y) * w_ + x0, x1 - x0, s);
}

void SoftRaster::Blit(const SoftImage& img, Rect src, Rect d, Color tint, bool flip_x, bool flip_y) {
  if (img.w <= 0 || img.h <= 0 || !(d.w > 0 && d.h > 0)) return;
  if (!(src.w > 0 && src.h > 0)) src = {0, 0, static_cast<float>(img.w), static_cast<float>(img.h)};
  const Tint k = MakeTint(tint);
  if (k.a == 0) return;
  const int x0 = Edge(d.x, cx0_, cx1_), x1 = Edge(static_cast<double>(d.x) + d.w, cx0_, cx1_);
  const int y0 = Edge(d.y, cy0_, cy1_), y1 = Edge(static_cast<double>(d.y) + d.h, cy0_, cy1_);
  if (x0 >= x1 || y0 >= y1) return;
  const int n = x1 - x0;
  // Texels the samples may use: those under src (and inside the image).
  const int ulo = FloorIn(src.x, 0, img.w - 1);
  const int uhi = std::max(ulo, -FloorIn(-(static_cast<double>(src.x) + src.w), -img.w, 0) - 1);
  const int vlo = FloorIn(src.y, 0, img.h - 1);
  const int vhi = std::max(vlo, -FloorIn(-(static_cast<double>(src.y) + src.h), -img.h, 0) - 1);
  const double sx = static_cast<double>(src.w) / d.w, sy = static_cast<double>(src.h) / d.h;
  // Texel coordinate under the centre of the first pixel of each row.
  const double ox = (x0 + 0.5 - d.x) * sx;
  const double u0 = flip_x ? static_cast<double>(src.x) + src.w - ox : src.x + ox;
  // Scale 1, not mirrored: a straight copy of a texel run (crisp text and
  // corners), taken only when the whole run lies inside src.
  const int first = FloorIn(u0, -1, img.w);
  const bool copy = !flip_x && std::fabs(sx - 1.0) < 1e-4 && first >= ulo && first + n - 1 <= uhi;
  const bool white = k.white();
  // An opaque image at full alpha replaces what is under it (blending it
  // would give the same bytes): copied, or sampled, straight into the row.
  const bool replaces = img.opaque && k.a == 256 && blend_ == BlendMode::Alpha;
  // The run of texels a copied row takes (a coverage run made pixels).
  auto texel_run = [&](int y) -> const uint32_t* {
    const double oy = (y + 0.5 - d.y) * sy;
    const double v = flip_y ? static_cast<double>(src.y) + src.h - oy : src.y + oy;
    const size_t at = static_cast<size_t>(FloorIn(v, vlo, vhi)) * img.w + first;
    if (!img.coverage) return img.px.data() + at;
    ExpandRow(row_t_.data(), img.cov.data() + at, n);
    return row_t_.data();
  };
  // Untinted copies blend straight from the texture, tinted ones in one pass.
  if (copy && (white || blend_ == BlendMode::Alpha)) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* dst = px_ + static_cast<size_t>(y) * w_ + x0;
      const uint32_t* row = texel_run(y);
      if (!white)
        replaces ? ModRow(dst, row, n, k) : ModOverRow(dst, row, n, k);
      else
        replaces ? CopyRow(dst, row, n) : BlendRow(dst, row, n);
    }
    return;
  }
  if (copy) {  // tinted and additive
    for (int y = y0; y < y1; ++y) {
      ModRow(row_a_.data(), texel_run(y), n, k);
      BlendRow(px_ + static_cast<size_t>(y) * w_ + x0, row_a_.data(), n);
    }
    return;
  }
  // Scaled or mirrored: bilinear samples, as a GPU's linear filter, each
  // kept inside src. A screen row mixes two texel rows; each texel row is
  // mixed across its columns once and kept while the next rows use it.
  BilinearColumns(cols_.data(), cols1_.data(), wx_.data(), n, ToFixed(u0 - 0.5), StepFixed(flip_x ? -sx : sx, n),
                  ulo, uhi);
  int tag[2] = {-1, -1};
  uint32_t* const slot[2] = {row_b_.data(), row_b_.data() + n};
  auto mixed = [&](int ty, int keep) -> const uint32_t* {
    if (tag[0] == ty) return slot[0];
    if (tag[1] == ty) return slot[1];
    const int s = tag[0] == keep ? 1 : 0;
    tag[s] = ty;
    const size_t row = static_cast<size_t>(ty) * img.w;
    if (img.coverage)
      MixColumnsRow(slot[s], img.cov.data() + row, cols_.data(), cols1_.data(), wx_.data(), n);
    else
      MixColumnsRow(slot[s], img.px.data() + row, cols_.data(), cols1_.data(), wx_.data(), n);
    return slot[s];
  };
  for (int y = y0; y < y1; ++y) {
    const double oy = (y + 0.5 - d.y) * sy;
    const double v = flip_y ? static_cast<double>(src.y) + src.h - oy : src.y + oy;
    const int32_t sv = ToFixed(v - 0.5);
    const int ta = std::clamp(sv >> 16, vlo, vhi), tb = std::clamp((sv >> 16) + 1, vlo, vhi);
    const uint32_t wy = static_cast<uint32_t>(sv >> 8) & 255;
    uint32_t* dst = px_ + static_cast<size_t>(y) * w_ + x0;
    const uint32_t* ra = mixed(ta, tb);
    const uint32_t* row = ra;
    if (ta != tb && wy != 0) {
      const uint32_t* rb = mixed(tb, ta);
      if (replaces && white) {
        MixRows(dst, ra, rb, n, wy);
        continue;
      }
      MixRows(row_a_.data(), ra, rb, n, wy);
      row = row_a_.data();
    }
    if (white) {
      replaces ? CopyRow(dst, row, n) : BlendRow(dst, row, n);
    } else if (blend_ == BlendMode::Alpha) {
      replaces ? ModRow(dst, row, n, k) : ModOverRow(dst, row, n, k);
    } else {
      ModRow(row_c_.data(), row, n, k);
      BlendRow(dst, row_c_.data(), n);
    }
  }
}

void SoftRaster::Triangle(const SoftImage* img, const Renderer::Vertex& va, const Renderer::Vertex& vb,
                          const Renderer::Vertex& vc) {
  if (img && (img->w <= 0 || img->h <= 0)) return;
  const Renderer::Vertex* v[3] = {&va, &vb, &vc};
  // Positions in 1/256 pixel; far-off vertices are pulled in so every
  // product below fits 64 bits.
  constexpr double kLim = 1 << 20;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    const float x = v[i]->pos.x, y = v[i]->pos.y;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    X[i] = std::llround(std::clamp<double>(x, -kLim, kLim) * 256.0);
    Y[i] = std::llround(std::clamp<double>(y, -kLim, kLim) * 256.0);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  if (area < 0) {  // one winding for the edge tests; either is drawn
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  const int64_t minx = std::min({X[0], X[1], X[2]}), maxx = std::max({X[0], X[1], X[2]});
  const int64_t miny = std::min({Y[0], Y[1], Y[2]}), maxy = std::max({Y[0], Y[1], Y[2]});
  const int xlo = Edge(minx / 256.0, cx0_, cx1_), xhi = Edge(maxx / 256.0, cx0_, cx1_);
  const int ylo = Edge(miny / 256.0, cy0_, cy1_), yhi = Edge(maxy / 256.0, cy0_, cy1_);
  if (xlo >= xhi || ylo >= yhi) return;

  // Edge i runs from vertex i to i + 1: E = A x + B y + C, >= 0 inside.
  // Top and left edges own the pixels centred on them (bias 0), the others
  // do not (bias -1), so triangles sharing an edge never draw a pixel twice.
  int64_t A[3], B[3], C[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    A[i] = -(Y[j] - Y[i]);
    B[i] = X[j] - X[i];
    C[i] = -(A[i] * X[i] + B[i] * Y[i]);
    const bool top_left = A[i] > 0 || (A[i] == 0 && B[i] > 0);
    if (!top_left) C[i] -= 1;
  }
  // Pixel px of row py is inside edge i when A (256 px + 128) + B Yc + C >= 0,
  // Yc = 256 py + 128: a bound on px, walked down the rows.
  EdgeWalk walk[3];
  const int64_t yc0 = static_cast<int64_t>(ylo) * 256 + 128;
  for (int i = 0; i < 3; ++i) {
    const int64_t n = -(B[i] * yc0 + C[i]) - 128 * A[i], dn = -256 * B[i];
    if (A[i] > 0)
      walk[i].Start(1, n, dn, 256 * A[i]);
    else if (A[i] < 0)
      walk[i].Start(-1, -n, -dn, -256 * A[i]);
    else
      walk[i].Start(0, n, dn, 1);
  }

  // Attributes (premultiplied colour 0..255, uv in texels) as planes over
  // the snapped positions, so shading agrees with coverage.
  double attr[3][6];
  const double tw = img ? img->w : 0, th = img ? img->h : 0;
  for (int i = 0; i < 3; ++i) {
    const Color& c = v[i]->color;
    const double a = Unit(c.a);
    attr[i][0] = Unit(c.r) * a * 255.0;
    attr[i][1] = Unit(c.g) * a * 255.0;
    attr[i][2] = Unit(c.b) * a * 255.0;
    attr[i][3] = a * 255.0;
    // Far outside the texture every sample clamps to its edge anyway.
    attr[i][4] = std::isfinite(v[i]->uv.x) ? std::clamp(v[i]->uv.x * tw, -65536.0, 65536.0) : 0.0;
    attr[i][5] = std::isfinite(v[i]->uv.y) ? std::clamp(v[i]->uv.y * th, -65536.0, 65536.0) : 0.0;
  }
  const bool uniform = v[0]->color == v[1]->color && v[1]->color == v[2]->color;
  if (uniform && attr[0][3] <= 0.0) return;
  const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
  const double e1x = X[1] / 256.0 - x0, e1y = Y[1] / 256.0 - y0;
  const double e2x = X[2] / 256.0 - x0, e2y = Y[2] / 256.0 - y0;
  const double inv = 1.0 / (e1x * e2y - e2x * e1y);
  double ddx[6], ddy[6];
  for (int k = 0; k < 6; ++k) {
    const double f1 = attr[1][k] - attr[0][k], f2 = attr[2][k] - attr[0][k];
    ddx[k] = (f1 * e2y - f2 * e1y) * inv;
    ddy[k] = (f2 * e1x - f1 * e2x) * inv;
  }
  // Each attribute at the centre of pixel (0, py), worked out for each row
  // rather than stepped, so a band of rows draws what the whole would.
  double base0[6], base[6];
  for (int k = 0; k < 6; ++k) base0[k] = attr[0][k] + ddx[k] * (0.5 - x0);

  // Texel for pixel along the rows (upright, unscaled across): nearest
  // samples, a crisp copy as the blit path makes.
  const bool crisp = std::fabs(ddx[4] - 1.0) < 1e-4 && std::fabs(ddx[5]) < 1e-4;
  const uint32_t solid = uniform ? Premultiplied(v[0]->color) : 0;
  const Tint tint = uniform ? MakeTint(v[0]->color) : Tint{};
  for (int py = ylo; py < yhi; ++py) {
    for (int k = 0; k < 6; ++k) base[k] = base0[k] + ddy[k] * (py + 0.5 - y0);
    int64_t lo = xlo, hi = xhi - 1;
    for (EdgeWalk& e : walk) {
      e.Clip(lo, hi);
      e.Step();
    }
    if (lo > hi) continue;
    const int px = static_cast<int>(lo), n = static_cast<int>(hi - lo + 1);
    auto at = [&](int k) { return base[k] + ddx[k] * px; };
    uint32_t* dst = px_ + static_cast<size_t>(py) * w_ + px;
    if (!img && uniform) {
      FillRow(dst, n, solid);
      continue;
    }
    if (img) {
      const int32_t u = ToFixed(at(4)), du = StepFixed(ddx[4], n);
      const int32_t vv = ToFixed(at(5)), dv = StepFixed(ddx[5], n);
      const bool tinted = uniform && !tint.white();
      auto sample = [&](const auto* texels) {
        using T = std::remove_cvref_t<decltype(*texels)>;
        if (crisp)
          (tinted ? Nearest2D<true, T> : Nearest2D<false, T>)(row_a_.data(), texels, img->w, img->h, n, u, du, vv, dv,
                                                              tint);
        else
          SampleBilinear(row_a_.data(), texels, img->w, img->h, n, u, du, vv, dv, tinted, tint);
      };
      if (img->coverage)
        sample(img->cov.data());
      else
        sample(img->px.data());
    }
    if (!uniform) {
      ColorSteps cs;
      for (int k = 0; k < 4; ++k) {
        cs.c[k] = ToFixed(at(k) + 0.5);  // + 0.5: the shift rounds
        cs.d[k] = StepFixed(ddx[k], n);
      }
      if (img) {
        GradientRow(row_b_.data(), n, cs);
        MulRow(row_a_.data(), row_b_.data(), n);
      } else {
        GradientRow(row_a_.data(), n, cs);
      }
    }
    BlendRow(dst, row_a_.data(), n);
  }
}

void SoftRaster::Triangles(const SoftImage* img, std::span<const Renderer::Vertex> verts, std::span<const int> idx) {
  const size_t n = idx.empty() ? verts.size() / 3 : idx.size() / 3;
  for (size_t t = 0; t < n; ++t) {
    const Renderer::Vertex* tri[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const size_t at = t * 3 + k;
      const long long i = idx.empty() ? static_cast<long long>(at) : idx[at];
      ok = i >= 0 && static_cast<size_t>(i) < verts.size();
      if (ok) tri[k] = &verts[static_cast<size_t>(i)];
    }
    if (ok) Triangle(img, *tri[0], *tri[1], *tri[2]);
  }
}

bool SoftRaster::ReadPixel(int x, int y, uint8_t out[4]) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
  const uint32_t p = Unpremultiply(px_[static_cast<size_t>(y) * w_ + x]);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(p >> (8 * i));
  return true;
}

bool SoftRaster::Opaque() const {
  return std::all_of(px_, px_ + static_cast<size_t>(w_) * h_, [](uint32_t p) { return (p >> 24) == 255; });
}

void SoftRaster::Unpremultiplied(std::vector<uint32_t>& out) const {
  out.resize(static_cast<size_t>(w_) * h_);
  std::transform(px_, px_ + out.size(), out.begin(), Unpremultiply);
}

}  // namespace ve
