/*
 * Turns sprites in world space into textured quads in output pixels and keeps world drawables
 * registered with the Video. DrawWorld takes the four corners that WorldCorners builds from size,
 * pivot and transform, maps each through the Camera and hands the quad to the Renderer.
 * WorldBounds boxes the same corners, and IsVisibleTo tests that box against the camera's view
 * rectangle.
 */
#include "engine/render/sprite.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/video.h"

namespace ve {
namespace {
// Creation order of drawables; only compared, so one counter for every
// engine in the process does no harm.
std::atomic<uint64_t> g_drawable_seq{0};
}  // namespace

Vec2 Sprite::PixelSize() const {
  if (src_px.w > 0 && src_px.h > 0) return {src_px.w, src_px.h};
  // Without a texture the size is zero, so a renderer with no size of its own gets an empty box
  // and IsVisibleTo reports false.
  if (texture) return {static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  return {0, 0};
}

// ---------------------------------------------------------------- camera

void Camera::OnEnable() {}
void Camera::OnDisable() {}

Vec2 Camera::OutputPx() const {
  if (Video* v = engine().Get<Video>()) return v->ScreenSize();
  return {Video::kReferenceWidth, Video::kReferenceHeight};
}

float Camera::Aspect() const {
  if (aspect > 0) return aspect;
  const Vec2 o = OutputPx();
  return o.y > 0 ? o.x / o.y : 9.0f / 16.0f;
}

Rect Camera::ViewRect() const {
  const Vec2 c = transform().position().xy();
  const float h = orthographicSize * 2, w = h * Aspect();
  return {c.x - w * 0.5f, c.y - h * 0.5f, w, h};
}

// The scale comes from the height alone and serves both axes, so pixels stay square. With
// orthographicSize 6.4 and a 720 x 1280 output, k is 1280 / 12.8 = 100, and a point one unit right
// of and above the camera lands at (460, 540).
Vec2 Camera::WorldToScreen(Vec2 w, Vec2 out) const {
  const Vec2 c = transform().position().xy();
  const float k = out.y / (orthographicSize * 2);
  return {out.x * 0.5f + (w.x - c.x) * k, out.y * 0.5f - (w.y - c.y) * k};
}

// Exact inverse of WorldToScreen for the same out; out.y must not be 0, since k divides here.
Vec2 Camera::ScreenToWorld(Vec2 s, Vec2 out) const {
  const Vec2 c = transform().position().xy();
  const float k = out.y / (orthographicSize * 2);
  return {c.x + (s.x - out.x * 0.5f) / k, c.y - (s.y - out.y * 0.5f) / k};
}

Camera* Camera::Main(Engine& e) {
  Camera* found = nullptr;
  e.ForEachObject([&](GameObject& o) {
    // The callback cannot end the walk, so once a camera is found the remaining objects return at
    // once.
    if (found || !o.activeInHierarchy()) return;
    if (auto* c = o.GetComponent<Camera>(); c && c->enabled()) found = c;
  });
  return found;
}

// ---------------------------------------------------------------- drawables

WorldDrawable::WorldDrawable() : seq_(g_drawable_seq.fetch_add(1, std::memory_order_relaxed)) {}

void WorldDrawable::OnEnable() {
  if (Video* v = engine().Get<Video>()) {
    v->RegisterDrawable(this);
    registered_ = v;
  }
}
void WorldDrawable::OnDisable() {
  // Clearing registered_ makes a second call harmless, as when OnDestroy follows OnDisable.
  if (registered_) registered_->UnregisterDrawable(this);
  registered_ = nullptr;
}
void WorldDrawable::OnDestroy() { OnDisable(); }

bool WorldDrawable::IsVisibleTo(const Camera& cam) const {
  if (!isActiveAndEnabled()) return false;
  const Rect b = WorldBounds();
  // Only a box empty in both directions is rejected; touching edges count as overlap below.
  if (b.w <= 0 && b.h <= 0) return false;
  const Rect v = cam.ViewRect();
  return b.x <= v.x + v.w && b.x + b.w >= v.x && b.y <= v.y + v.h && b.y + b.h >= v.y;
}

// ---------------------------------------------------------------- sprites

Vec2 SpriteRenderer::WorldSizeUnscaled() const {
  if (size.x > 0 && size.y > 0) return size;
  return sprite.WorldSize();
}

void SpriteRenderer::WorldCorners(Vec2 out[4]) const {
  const Vec2 sz = WorldSizeUnscaled();
  const Vec2 sc = transform().lossyScale();
  const float rad = transform().rotationZ() * kDegToRad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const Vec2 p = transform().position().xy();
  // Corners are relative to the pivot, which stays at the object's position: pivot 0.5 and width 2
  // give -1 to 1.
  const float x0 = -sprite.pivot.x * sz.x, x1 = (1 - sprite.pivot.x) * sz.x;
  const float y0 = -sprite.pivot.y * sz.y, y1 = (1 - sprite.pivot.y) * sz.y;
  const Vec2 local[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    // Scale goes before rotation; the other way round, uneven scale would skew a rotated sprite.
    const float lx = local[i].x * sc.x, ly = local[i].y * sc.y;
    out[i] = {p.x + lx * cs - ly * sn, p.y + lx * sn + ly * cs};
  }
}

// Upright box around the rotated corners, so it can exceed the sprite: a 2 x 2 square turned 45
// degrees gives about 2.83 x 2.83.
Rect SpriteRenderer::WorldBounds() const {
  Vec2 c[4];
  WorldCorners(c);
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, c[i].x); x1 = std::max(x1, c[i].x);
    y0 = std::min(y0, c[i].y); y1 = std::max(y1, c[i].y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void SpriteRenderer::DrawWorld(Renderer& r, const Camera& cam, Vec2 out) {
  if (color.a <= 0) return;
  Vec2 w[4];
  WorldCorners(w);  // bottom-left, bottom-right, top-right, top-left
  // Screen quad wants top-left, top-right, bottom-right, bottom-left with
  // the texture's top row first; flips swap which world corner gets which.
  Vec2 s[4] = {cam.WorldToScreen(w[3], out), cam.WorldToScreen(w[2], out), cam.WorldToScreen(w[1], out),
               cam.WorldToScreen(w[0], out)};
  // The quad covers the same area; only the texture corner each point receives changes.
  if (flipX) {
    std::swap(s[0], s[1]);
    std::swap(s[2], s[3]);
  }
  if (flipY) {
    std::swap(s[0], s[3]);
    std::swap(s[1], s[2]);
  }
  r.SetBlendMode(additive ? BlendMode::Additive : BlendMode::Alpha);
  r.DrawQuad(sprite.texture.get(), sprite.src_px, s, color);
}

}  // namespace ve
