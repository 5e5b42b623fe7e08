// What a UI element draws with: the renderer plus the current element's
// placement, so widgets draw in their own local (pivot-relative) units and
// the context turns that into screen pixels, tints and alpha.
#pragma once
#include <span>

#include "engine/render/renderer.h"
#include "engine/ui/rect_transform.h"

namespace ve {

class Canvas;

struct UiDrawContext {
  Renderer& r;
  const Canvas* canvas = nullptr;
  float k = 1;          // pixels per canvas unit
  float screen_h = 1280;
  RectTransform* node = nullptr;
  const RectTransform::Laid* laid = nullptr;

  Vec2 ToScreen(Vec2 canvas_pt) const { return {canvas_pt.x * k, screen_h - canvas_pt.y * k}; }
  // Local point of the current element to screen pixels.
  Vec2 LocalToScreen(Vec2 local) const { return ToScreen(laid->m.Apply(local)); }
  // A colour as the tree shows it: state tint and group alpha applied.
  Color Shade(Color c) const {
    const Color t = laid->tint;
    return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a * laid->alpha};
  }
  // Screen corners of a local rect: top-left, top-right, bottom-right, bottom-left.
  void Corners(const Rect& local, Vec2 out[4]) const;
  // Solid rect (rounded when radius > 0); colour is shaded here.
  void Fill(const Rect& local, Color c, float radius = 0) const;
  // Two-colour gradient over a local rect (top to bottom, or left to right).
  void Gradient(const Rect& local, Color from, Color to, bool vertical) const;
  // Texture region over a local rect (flips and turns follow the corners).
  void Texture(const ve::Texture* tex, Rect src_px, const Rect& local, Color c) const;
  // Texture over a rounded local rect (a mesh with the corners cut round).
  void RoundedTexture(const ve::Texture* tex, Rect src_px, const Rect& local, float radius, Color c) const;
  // Triangles in local units (colours shaded here).
  void Triangles(const ve::Texture* tex, std::span<Renderer::Vertex> local_verts) const;
};

}  // namespace ve
