/*
 * Works out world poses on demand by walking the parent chain. Nothing is cached, so a write to a
 * public local field shows in the next query, and a query costs one step per ancestor. Position in
 * x and y goes through a 2D affine, while z, rotation and scale are combined separately along the
 * same chain.
 */
#include "engine/scene/transform.h"

#include "engine/scene/game_object.h"

namespace ve {

namespace {
// World affine of a transform: p_world = M * p_local.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // [a c tx; b d ty]
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The result applies o first and then this one, so a parent goes on the left.
  Affine Mul(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  Vec2 InverseApply(Vec2 p) const {
    float det = a * d - b * c;
    // A zero scale flattens the plane and cannot be undone; the origin is returned instead of
    // dividing by zero.
    if (det == 0) return {0, 0};
    float x = p.x - tx, y = p.y - ty;
    return {(d * x - c * y) / det, (-b * x + a * y) / det};
  }
};

Affine LocalOf(const Transform& t) {
  // Scales first, then rotates, then moves: with x scale 2 and 90 degrees, the point (1, 0) lands
  // at (0, 2) plus localPosition.
  float r = t.localEulerAngles.z * kDegToRad;
  float cs = std::cos(r), sn = std::sin(r);
  return {cs * t.localScale.x, sn * t.localScale.x, -sn * t.localScale.y, cs * t.localScale.y,
          t.localPosition.x, t.localPosition.y};
}

Affine WorldOf(const Transform& t) {
  Affine m = LocalOf(t);
  for (const GameObject* p = t.gameObject().parent(); p; p = p->parent()) m = LocalOf(p->transform()).Mul(m);
  return m;
}

Affine ParentWorld(const Transform& t) {
  const GameObject* p = t.gameObject().parent();
  return p ? WorldOf(p->transform()) : Affine{};
}

float ZOf(const Transform& t) {
  float z = t.localPosition.z;
  for (const GameObject* p = t.gameObject().parent(); p; p = p->parent()) z += p->transform().localPosition.z;
  return z;
}
}  // namespace

Vec3 Transform::position() const {
  Affine m = WorldOf(*this);
  return {m.tx, m.ty, ZOf(*this)};
}

void Transform::SetPosition(Vec3 world) {
  Vec2 local = ParentWorld(*this).InverseApply(world.xy());
  // Taking the own z out of the chain's sum leaves the ancestors' share: if that is 5, a world z
  // of 7 is stored as 2.
  float parent_z = ZOf(*this) - localPosition.z;
  localPosition = {local.x, local.y, world.z - parent_z};
}

float Transform::rotationZ() const {
  float r = localEulerAngles.z;
  for (const GameObject* p = owner_->parent(); p; p = p->parent()) r += p->transform().localEulerAngles.z;
  return r;
}

void Transform::SetRotationZ(float world_deg) {
  // Adds just the difference: under a parent at 30 with 10 of its own, asking for 90 adds 50,
  // giving 60 locally.
  localEulerAngles.z += world_deg - rotationZ();
}

Vec2 Transform::lossyScale() const {
  // Multiplies axis by axis and ignores rotation, so a parent of (2, 1) over (1, 3) gives (2, 3)
  // even when the child is turned by 90 degrees.
  Vec2 s{localScale.x, localScale.y};
  for (const GameObject* p = owner_->parent(); p; p = p->parent()) {
    s.x *= p->transform().localScale.x;
    s.y *= p->transform().localScale.y;
  }
  return s;
}

Vec2 Transform::TransformPoint(Vec2 local) const { return WorldOf(*this).Apply(local); }
Vec2 Transform::InverseTransformPoint(Vec2 world) const { return WorldOf(*this).InverseApply(world); }

}  // namespace ve
