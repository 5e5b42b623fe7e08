// Small value types of the UI toolkit. Canvas units: y up, origin at the
// canvas's lower-left corner. Screen pixels: y down, origin top-left (the
// renderer's and the pointer's space).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/math.h"

namespace ve {

// p_out = M * p_in with M = [a c tx; b d ty].
struct UiAffine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  constexpr Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  constexpr UiAffine Mul(const UiAffine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  // False when the transform is flat (a card seen edge-on, scale 0).
  bool Invert(Vec2 p, Vec2& out) const {
    const float det = a * d - b * c;
    if (std::fabs(det) < 1e-6f) return false;
    const float x = p.x - tx, y = p.y - ty;
    out = {(d * x - c * y) / det, (-b * x + a * y) / det};
    return true;
  }
  bool AxisAligned() const { return std::fabs(b) < 1e-6f && std::fabs(c) < 1e-6f; }
  static UiAffine TRS(Vec2 t, float rot_z_deg, Vec2 scale) {
    const float r = rot_z_deg * kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, t.x, t.y};
  }
};

inline Rect Intersect(const Rect& p, const Rect& q) {
  const float x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
  const float x1 = std::min(p.x + p.w, q.x + q.w), y1 = std::min(p.y + p.h, q.y + q.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Bounds of four points.
inline Rect Bounds(const Vec2 c[4]) {
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, c[i].x); x1 = std::max(x1, c[i].x);
    y0 = std::min(y0, c[i].y); y1 = std::max(y1, c[i].y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

inline Color MulAlpha(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

enum class TextAnchor : uint8_t {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};

// One pointer event as the UI sees it.
struct PointerEvent {
  int pointer_id = 0;
  Vec2 screen_px;      // where the pointer is now
  Vec2 position;       // the same in canvas units
  Vec2 delta;          // canvas units since the last event of this pointer
  Vec2 press_position; // canvas units where it went down
  Vec2 scroll;         // wheel: +y scrolls up / towards the start
  bool inside = false; // over the element that received the press
  double time_sec = 0; // host time of the event (Time::hostTime clock)
};

}  // namespace ve
