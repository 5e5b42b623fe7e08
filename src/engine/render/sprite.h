// World drawing: sprites, the orthographic camera and sprite renderers.
//
//   Sprite          texture (whole or a rectangle), pivot, pixels per unit
//   Camera          orthographicSize = half the view height in world units;
//                   position from its object; background colour
//   WorldDrawable   anything drawn in the world layer (sprites, particles),
//                   sorted by sortingOrder, then creation order
//   SpriteRenderer  draws a sprite with its object's world transform
//
// World space is y up; the camera maps it onto output pixels (y down).
#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"

namespace ve {

class Renderer;
class Video;

struct Sprite {
  std::shared_ptr<Texture> texture;
  Rect src_px;            // w or h 0: the whole texture
  Vec2 pivot{0.5f, 0.5f}; // 0..1 of the sprite, (0,0) bottom-left
  float pixels_per_unit = 100;

  // Size in texture pixels (the source rectangle or the whole texture).
  Vec2 PixelSize() const;
  // Size in world units.
  Vec2 WorldSize() const { return PixelSize() / (pixels_per_unit > 0 ? pixels_per_unit : 100); }
  static Sprite Whole(std::shared_ptr<Texture> t, float ppu = 100) { return {std::move(t), {}, {0.5f, 0.5f}, ppu}; }
};

class Camera : public Component {
 public:
  float orthographicSize = 6.4f;  // half the view height, world units
  Color backgroundColor = Color::RGBA8(49, 77, 121);
  bool clearBackground = true;
  // Width / height of the view; 0: from the Video's output (9:16 headless).
  float aspect = 0;

  void OnEnable() override;
  void OnDisable() override;

  float Aspect() const;
  // The world rectangle the camera sees ({x, y} = lower-left).
  Rect ViewRect() const;
  // World point -> output pixel, and back, for an output of out_px.
  Vec2 WorldToScreen(Vec2 world, Vec2 out_px) const;
  Vec2 ScreenToWorld(Vec2 screen_px, Vec2 out_px) const;
  // Uses the Video's output size (720 x 1280 without a Video).
  Vec2 WorldToScreen(Vec2 world) const { return WorldToScreen(world, OutputPx()); }
  Vec2 ScreenToWorld(Vec2 screen_px) const { return ScreenToWorld(screen_px, OutputPx()); }
  Vec2 OutputPx() const;

  // The first enabled camera of the engine (the Video's main camera).
  static Camera* Main(Engine& e);
};

class WorldDrawable : public Component {
 public:
  WorldDrawable();
  int sortingOrder = 0;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  virtual void DrawWorld(Renderer& r, const Camera& cam, Vec2 out_px) = 0;
  // World-space bounding box ({x, y} = lower-left); w = 0 when empty.
  virtual Rect WorldBounds() const = 0;
  // Whether the bounding box overlaps the camera's view. Games use it to
  // know when something left the screen.
  bool IsVisibleTo(const Camera& cam) const;

  uint64_t creationSeq() const { return seq_; }

 private:
  uint64_t seq_;
  Video* registered_ = nullptr;
};

class SpriteRenderer : public WorldDrawable {
 public:
  SpriteRenderer() = default;
  explicit SpriteRenderer(Sprite s) : sprite(std::move(s)) {}

  Sprite sprite;
  Color color = kWhite;
  bool flipX = false, flipY = false;
  // World-unit size instead of the sprite's own (0: the sprite's).
  Vec2 size{0, 0};
  bool additive = false;

  Vec2 WorldSizeUnscaled() const;
  // Corners in world space: bottom-left, bottom-right, top-right, top-left.
  void WorldCorners(Vec2 out[4]) const;
  void DrawWorld(Renderer& r, const Camera& cam, Vec2 out_px) override;
  Rect WorldBounds() const override;
};

}  // namespace ve
