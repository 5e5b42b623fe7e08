/*
 * Turns shapes given in an element's local units into screen-space draws on the renderer. Corners
 * maps a rect's four corners through the placement matrix and the canvas scale, and the rect draws
 * build on it; the mesh draws map point by point instead. Colours go through Shade on the way, so
 * callers pass them unshaded. laid is dereferenced without a check, so it must point at the
 * current element's placement before anything is drawn.
 */
#include "engine/ui/draw_context.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ve {

// Local y grows upwards, so the top corners take y + h; ToScreen then flips y for the screen.
void UiDrawContext::Corners(const Rect& l, Vec2 out[4]) const {
  out[0] = LocalToScreen({l.x, l.y + l.h});
  out[1] = LocalToScreen({l.x + l.w, l.y + l.h});
  out[2] = LocalToScreen({l.x + l.w, l.y});
  out[3] = LocalToScreen({l.x, l.y});
}

void UiDrawContext::Fill(const Rect& local, Color c, float radius) const {
  const Color s = Shade(c);
  if (s.a <= 0.0f) return;
  Vec2 q[4];
  Corners(local, q);
  if (radius > 0 && laid->m.AxisAligned()) {
    // Whole pixels: a 9-slice on fractional edges shows seams.
    const Rect f = Bounds(q);
    // Both edges are rounded and the size is their difference, so rects that share an edge still
    // meet. With x 10.4 and width 20.3 the edges go to 10 and 31, width 21; rounding the width
    // alone would give 20 and end at 30.
    const float x0 = std::round(f.x), y0 = std::round(f.y);
    const Rect b{x0, y0, std::round(f.x + f.w) - x0, std::round(f.y + f.h) - y0};
    if (b.w <= 0 || b.h <= 0) return;
    // A mirrored element has a negative scale, hence the absolute values. The smaller scale sets
    // the radius: 10 units at k 1.5 with scales 1 and 0.5 give 7.5, rounded to 8 pixels.
    const float sx = std::fabs(laid->m.a), sy = std::fabs(laid->m.d);
    r.FillRoundedRect(b, std::round(radius * k * std::min(sx, sy)), s);
    return;
  }
  r.DrawQuad(nullptr, Rect{}, q, s);
}

void UiDrawContext::Gradient(const Rect& l, Color from, Color to, bool vertical) const {
  Vec2 q[4];
  Corners(l, q);  // TL, TR, BR, BL
  const Color a = Shade(from), b = Shade(to);
  // One clear end still leaves a visible fade, so both must be clear to skip the draw.
  if (a.a <= 0 && b.a <= 0) return;
  // vertical: from at the top, to at the bottom; else from left to right.
  const Color c[4] = {a, vertical ? a : b, b, vertical ? b : a};
  Renderer::Vertex v[6] = {{q[0], c[0], {}}, {q[1], c[1], {}}, {q[2], c[2], {}},
                           {q[0], c[0], {}}, {q[2], c[2], {}}, {q[3], c[3], {}}};
  r.DrawGeometry(nullptr, std::span<const Renderer::Vertex>(v, 6), {});
}

void UiDrawContext::Texture(const ve::Texture* tex, Rect src_px, const Rect& local, Color c) const {
  const Color s = Shade(c);
  if (s.a <= 0.0f) return;
  Vec2 q[4];
  Corners(local, q);
  r.DrawQuad(tex, src_px, q, s);
}

void UiDrawContext::RoundedTexture(const ve::Texture* tex, Rect src, const Rect& l, float radius, Color c) const {
  if (radius <= 0 || !tex) {
    Texture(tex, src, l, c);
    return;
  }
  const Color s = Shade(c);
  if (s.a <= 0.0f) return;
  // An empty source means the whole texture. It is spelled out here because uv_of and band scale
  // by src.w and src.h.
  if (src.w <= 0 || src.h <= 0) src = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  // Capped at half the shorter side so the arcs do not overlap: 50 on a 60 by 40 rect becomes 20.
  radius = std::min(radius, std::min(l.w, l.h) * 0.5f);
  // Outline: four quarter arcs, corner by corner, counter-clockwise in local
  // units (y up); a fan from the centre fills it.
  constexpr int kArc = 8;
  // Sized for the larger need of the two paths below: four separate fans take 4 * 10 = 40
  // vertices, and the single fan takes 36 * 3 = 108 indices.
  std::array<Renderer::Vertex, 4 * (kArc + 2)> v;
  std::array<int, 4 * (kArc + 1) * 3> idx;
  const Vec2 centres[4] = {{l.x + l.w - radius, l.y + radius},
                           {l.x + l.w - radius, l.y + l.h - radius},
                           {l.x + radius, l.y + l.h - radius},
                           {l.x + radius, l.y + radius}};
  // The unit quarter arcs of the four corners, worked out once.
  static const std::array<Vec2, 4 * (kArc + 1)> arc = [] {
    const float start_deg[4] = {-90, 0, 90, 180};
    std::array<Vec2, 4 * (kArc + 1)> a{};
    for (int c4 = 0; c4 < 4; ++c4)
      for (int i = 0; i <= kArc; ++i) {
        const float t = (start_deg[c4] + 90.0f * i / kArc) * kDegToRad;
        a[c4 * (kArc + 1) + i] = {std::cos(t), std::sin(t)};
      }
    return a;
  }();
  const float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
  // Texture rows run downwards, so the height fraction is turned over before it becomes a texture
  // coordinate.
  auto uv_of = [&](Vec2 p) {
    const float u = (p.x - l.x) / l.w, w = (p.y - l.y) / l.h;  // w: 0 at the bottom
    return Vec2{(src.x + u * src.w) / tw, (src.y + (1 - w) * src.h) / th};
  };
  if (laid->m.AxisAligned()) {
    // Upright: the straight parts are three rectangles (fast copies in
    // software) and only the corners are fans; the same outline as below.
    auto band = [&](Rect b) {
      if (b.w <= 0 || b.h <= 0) return;
      const float u0 = (b.x - l.x) / l.w, u1 = (b.x + b.w - l.x) / l.w;
      const float w0 = (b.y - l.y) / l.h, w1 = (b.y + b.h - l.y) / l.h;  // 0 at the bottom
      // Texture shades for itself, so it gets c and not s; passing s would apply tint and alpha
      // twice, turning a group alpha of 0.5 into 0.25.
      Texture(tex, {src.x + u0 * src.w, src.y + (1 - w1) * src.h, (u1 - u0) * src.w, (w1 - w0) * src.h}, b, c);
    };
    // For a 100 by 60 rect with radius 10 this is a middle band of 100 by 40, then two strips of
    // 80 by 10, which leaves the four 10 by 10 corners to the fans.
    band({l.x, l.y + radius, l.w, l.h - 2 * radius});
    band({l.x + radius, l.y + l.h - radius, l.w - 2 * radius, radius});
    band({l.x + radius, l.y, l.w - 2 * radius, radius});
    int n = 0, m = 0;
    for (int c4 = 0; c4 < 4; ++c4) {
      const int centre = n;
      v[n++] = {LocalToScreen(centres[c4]), s, uv_of(centres[c4])};
      for (int i = 0; i <= kArc; ++i) {
        const Vec2 u = arc[c4 * (kArc + 1) + i];
        const Vec2 p{centres[c4].x + u.x * radius, centres[c4].y + u.y * radius};
        v[n++] = {LocalToScreen(p), s, uv_of(p)};
        if (i > 0) {
          idx[m++] = centre;
          idx[m++] = n - 2;
          idx[m++] = n - 1;
        }
      }
    }
    r.DrawGeometry(tex, std::span<const Renderer::Vertex>(v.data(), n), std::span<const int>(idx.data(), m));
    return;
  }
  const Vec2 mid{l.x + l.w * 0.5f, l.y + l.h * 0.5f};
  v[0] = {LocalToScreen(mid), s, uv_of(mid)};
  int n = 1;
  for (int c4 = 0; c4 < 4; ++c4)
    for (int i = 0; i <= kArc; ++i) {
      const Vec2 u = arc[c4 * (kArc + 1) + i];
      const Vec2 p{centres[c4].x + u.x * radius, centres[c4].y + u.y * radius};
      v[n++] = {LocalToScreen(p), s, uv_of(p)};
    }
  const int ring = n - 1;
  int m = 0;
  for (int i = 0; i < ring; ++i) {
    idx[m++] = 0;
    idx[m++] = 1 + i;
    // The modulo joins the last ring point to the first. The triangles between the end of one arc
    // and the start of the next cover the straight sides.
    idx[m++] = 1 + (i + 1) % ring;
  }
  r.DrawGeometry(tex, std::span<const Renderer::Vertex>(v.data(), n), std::span<const int>(idx.data(), m));
}

// Rewrites the caller's vertices in place, so a list must be refilled before it is drawn again;
// otherwise it would be transformed and shaded twice. No indices are passed, so every three
// vertices in a row form a triangle.
void UiDrawContext::Triangles(const ve::Texture* tex, std::span<Renderer::Vertex> verts) const {
  for (auto& vx : verts) {
    vx.pos = LocalToScreen(vx.pos);
    vx.color = Shade(vx.color);
  }
  r.DrawGeometry(tex, verts, {});
}

}  // namespace ve
