/*
 * Starts tweens that move, resize, fade, recolour, reveal or shake UI elements by giving
 * Tweens::Make a target pointer and three callbacks. One reads the element's start value into the
 * slot, one writes the element on each step, and one fills in the end value or settings. They
 * share data only through the TweenSlot, so whatever a step needs must be stored there.
 */
#include "engine/ui/ui_tweens.h"

#include <cmath>

#include "engine/scene/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace ve {

namespace {
// The cast is unchecked: T must be the exact type whose address went to Make. A derived object
// passed as Graphic& is stored as Graphic*, so it is read back as Graphic.
template <class T>
T& Of(TweenSlot& s) { return *static_cast<T*>(s.ptr); }
// k is not clamped, so an overshooting ease passes the end: from 0 to 100, k = 1.1 gives 110.
float L(const TweenSlot& s, int i, float k) { return s.a[i] + (s.b[i] - s.a[i]) * k; }
}  // namespace

Tween AnchoredMove(Tweens& tw, RectTransform& rt, Vec2 to, float dur) {
  return tw.Make(rt.gameObject().handle(), &rt, dur,
                 [](TweenSlot& s) {
                   const Vec2 p = Of<RectTransform>(s).anchoredPosition;
                   s.a[0] = p.x; s.a[1] = p.y;
                 },
                 [](TweenSlot& s, float k, float) { Of<RectTransform>(s).anchoredPosition = {L(s, 0, k), L(s, 1, k)}; },
                 [&](TweenSlot& s) { s.b[0] = to.x; s.b[1] = to.y; });
}

Tween Resize(Tweens& tw, RectTransform& rt, Vec2 size_to, float dur) {
  return tw.Make(rt.gameObject().handle(), &rt, dur,
                 [](TweenSlot& s) {
                   const Vec2 p = Of<RectTransform>(s).size();
                   s.a[0] = p.x; s.a[1] = p.y;
                 },
                 [](TweenSlot& s, float k, float) { Of<RectTransform>(s).SetSize(L(s, 0, k), L(s, 1, k)); },
                 [&](TweenSlot& s) { s.b[0] = size_to.x; s.b[1] = size_to.y; });
}

Tween Fade(Tweens& tw, Graphic& g, float alpha_to, float dur) {
  return tw.Make(g.gameObject().handle(), &g, dur, [](TweenSlot& s) { s.a[0] = Of<Graphic>(s).color.a; },
                 [](TweenSlot& s, float k, float) { Of<Graphic>(s).color.a = L(s, 0, k); },
                 [&](TweenSlot& s) { s.b[0] = alpha_to; });
}

Tween Fade(Tweens& tw, CanvasGroup& g, float alpha_to, float dur) {
  return tw.Make(g.gameObject().handle(), &g, dur, [](TweenSlot& s) { s.a[0] = Of<CanvasGroup>(s).alpha; },
                 [](TweenSlot& s, float k, float) { Of<CanvasGroup>(s).alpha = L(s, 0, k); },
                 [&](TweenSlot& s) { s.b[0] = alpha_to; });
}

// Writes all four channels, so a Fade running on the same graphic competes with it for color.a.
Tween ColorTo(Tweens& tw, Graphic& g, Color to, float dur) {
  return tw.Make(g.gameObject().handle(), &g, dur,
                 [](TweenSlot& s) {
                   const Color c = Of<Graphic>(s).color;
                   s.a[0] = c.r; s.a[1] = c.g; s.a[2] = c.b; s.a[3] = c.a;
                 },
                 [](TweenSlot& s, float k, float) {
                   Of<Graphic>(s).color = {L(s, 0, k), L(s, 1, k), L(s, 2, k), L(s, 3, k)};
                 },
                 [&](TweenSlot& s) { s.b[0] = to.r; s.b[1] = to.g; s.b[2] = to.b; s.b[3] = to.a; });
}

namespace {
// i0: 1 types in, 0 takes away. i1: visible characters at the start.
void RevealStart(TweenSlot& s) {
  Text& t = Of<Text>(s);
  // Fixed for the whole tween: a text changed midway is still revealed against the old length.
  s.i1 = t.VisibleCharacterCount();
}
// With 10 characters and k = 0.25, typing in shows floor(2.5) = 2 and taking away shows floor(7.5)
// = 7.
void RevealApply(TweenSlot& s, float k, float) {
  Text& t = Of<Text>(s);
  const float shown = s.i0 ? k : 1 - k;
  // The small addend keeps a product such as 6.99999 from dropping to 6.
  const int n = static_cast<int>(std::floor(shown * s.i1 + 1e-4f));
  // Fully typed: back to "all", so a later text change shows whole.
  t.maxVisibleCharacters = (s.i0 && n >= s.i1) ? -1 : n;
}
}  // namespace

Tween TypeIn(Tweens& tw, Text& t, float dur) {
  Tween h = tw.Make(t.gameObject().handle(), &t, dur, RevealStart, RevealApply, [&](TweenSlot& s) {
    s.i0 = 1;
    s.ease = Ease::Linear;
  });
  // Only with a live tween: otherwise nothing would raise the limit again and the text would stay
  // hidden.
  if (h.IsActive()) t.maxVisibleCharacters = 0;  // nothing shows before it starts (delays)
  return h;
}

Tween RevealToEmpty(Tweens& tw, Text& t, float dur) {
  return tw.Make(t.gameObject().handle(), &t, dur, RevealStart, RevealApply, [&](TweenSlot& s) {
    s.i0 = 0;
    s.ease = Ease::Linear;
  });
}

Tween ShakeAnchored(Tweens& tw, RectTransform& rt, float dur, Vec2 strength, float vibrato, float randomness,
                    bool snapping, bool fade_out) {
  const uint32_t seed = tw.NextSeed();
  return tw.Make(rt.gameObject().handle(), &rt, dur,
                 [](TweenSlot& s) {
                   const Vec2 p = Of<RectTransform>(s).anchoredPosition;
                   s.a[0] = p.x; s.a[1] = p.y;
                 },
                 [](TweenSlot& s, float, float t) {
                   // The offset is added to the stored start, not to the last position, so nothing
                   // accumulates. Any other change to the position meanwhile is overwritten.
                   const Vec2 off = ShakeOffset(s.shake, s.duration, t);
                   Of<RectTransform>(s).anchoredPosition = {s.a[0] + off.x, s.a[1] + off.y};
                 },
                 [&](TweenSlot& s) { s.shake = ShakeParams{strength, vibrato, randomness, snapping, fade_out, seed}; });
}

}  // namespace ve
