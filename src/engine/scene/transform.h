// Position, rotation (degrees, x/y/z) and scale relative to the parent.
// The world is 2D: the parent chain composes translation, rotation about z
// and x/y scale; z is carried for sort order and rotation x/y for flips.
#pragma once
#include "engine/core/math.h"

namespace ve {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}

  Vec3 localPosition{};
  Vec3 localEulerAngles{};  // degrees
  Vec3 localScale{1, 1, 1};

  Vec3 position() const;
  void SetPosition(Vec3 world);
  // World rotation about z in degrees.
  float rotationZ() const;
  void SetRotationZ(float world_deg);
  Vec2 lossyScale() const;

  // Local point of this transform to world, and back.
  Vec2 TransformPoint(Vec2 local) const;
  Vec2 InverseTransformPoint(Vec2 world) const;

  void Translate(Vec3 d) { localPosition += d; }
  GameObject& gameObject() const { return *owner_; }

 private:
  GameObject* owner_;
};

}  // namespace ve
