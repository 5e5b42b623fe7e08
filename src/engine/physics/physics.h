// 2D physics on Box2D: the Physics service, Rigidbody2D and the box and
// circle colliders.
//
//   Physics physics;
//   physics.Attach(engine);                 // registers, hooks FixedStep
//   auto& rb = ball.AddComponent<Rigidbody2D>();
//   ball.AddComponent<CircleCollider2D>().radius = 0.25f;
//
// Units are metres (= world units). Each fixed step (0.02 s): teleport the
// bodies whose objects were moved by code, step the world, write dynamic
// and kinematic bodies back into their transforms, then deliver the
// contacts buffered during the step to the components of both objects.
// Nothing is created or destroyed inside a Box2D callback.
//
// An object with colliders and no Rigidbody2D is a static body. A hidden
// object's body leaves the world and comes back, where the object now is,
// when it is shown again (pools rely on this).
//
// Lifetime: destroy the Physics before its Engine (declare it after the
// Engine); its hook then finds it gone and does nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"

class b2World;
class b2Body;
class b2Fixture;

namespace ve {

class Engine;
class GameObject;
class Rigidbody2D;
class Collider2D;

class Physics {
 public:
  static constexpr float kStepSec = 0.02f;
  static constexpr int kVelocityIterations = 8;
  static constexpr int kPositionIterations = 3;

  Physics();
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  void Attach(Engine& e);

  void SetGravity(Vec2 g);
  Vec2 gravity() const;

  // One fixed step (the FixedStep hook calls this).
  void Step();

  // Whether the object's body takes part in the simulation now.
  bool InWorld(const GameObject& o) const;
  b2Body* BodyOf(const GameObject& o) const;
  b2World& world() { return *world_; }
  uint64_t stepCount() const { return steps_; }

 private:
  friend class Rigidbody2D;
  friend class Collider2D;
  struct BodyRec;
  struct Event;
  struct ManualPair;
  class Listener;

  // Proxies the broad phase has room for before it grows (a busy scene
  // has about a hundred colliders).
  static constexpr int kReservedProxies = 256;
  void ReserveProxies(int n);
  BodyRec* RecFor(GameObject& o, bool create);
  void Register(Rigidbody2D* rb);
  void Register(Collider2D* c);
  void Unregister(Rigidbody2D* rb);
  void Unregister(Collider2D* c);
  void Refresh(BodyRec& r);
  void RefreshFixture(BodyRec& r, Collider2D& c);
  void DestroyFixture(Collider2D& c);
  void ApplyMass(BodyRec& r);
  void ApplyBodySettings(BodyRec& r);
  void Teleport(BodyRec& r);
  void SyncBeforeStep();
  void WriteBack();
  void UpdateManualTriggers();
  void DropManualPairs(b2Fixture* f);
  void Dispatch();
  void Deliver(GameObject& to, GameObject& other, int kind);
  void MaybeRemove(BodyRec* r);

  Engine* engine_ = nullptr;
  std::shared_ptr<Physics*> alive_;
  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::unique_ptr<BodyRec>> recs_;
  std::vector<Event> events_;
  std::vector<ManualPair> manual_;
  uint64_t steps_ = 0;
};

class Rigidbody2D : public Component {
 public:
  // Read at each step; change them any time.
  float mass = 1;              // kg; ignored with useAutoMass
  bool useAutoMass = false;    // mass from the colliders' density and area
  float gravityScale = 1;
  bool fixedRotation = false;
  float linearDamping = 0;
  float angularDamping = 0.05f;

  bool isKinematic() const { return kinematic_; }
  // Dynamic <-> kinematic at run time. Becoming kinematic stops the body:
  // it then moves only by code (velocity, MovePosition).
  void SetKinematic(bool on);

  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  float angularVelocity() const;  // degrees per second
  void SetAngularVelocity(float deg_per_sec);
  // Acts for the next physics step only, then is cleared.
  void AddForce(Vec2 f);
  void AddImpulse(Vec2 impulse);
  void AddTorque(float torque);
  // Kinematic bodies move there during the next step (touching what lies
  // in between); a dynamic body is placed there.
  void MovePosition(Vec2 p);
  void MoveRotation(float deg);
  Vec2 position() const;
  float rotation() const;  // degrees

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  ~Rigidbody2D() override;

 private:
  friend class Physics;
  Physics* physics() const;

  Physics::BodyRec* rec_ = nullptr;
  bool kinematic_ = false;
  Vec2 velocity_{};   // kept while there is no body yet
  float ang_vel_ = 0;
  Vec2 force_{};      // AddForce before the body exists
  Vec2 move_pos_{};
  float move_rot_ = 0;
  bool has_move_pos_ = false, has_move_rot_ = false;
  // Settings last given to Box2D, to notice field changes.
  float applied_mass_ = -1, applied_gravity_ = -1, applied_lin_ = -1, applied_ang_ = -1;
  int applied_fixed_ = -1, applied_auto_ = -1;
};

class Collider2D : public Component {
 public:
  Vec2 offset{};
  bool isTrigger = false;  // overlap only: OnTriggerEnter/Exit, no push
  float friction = 0.4f;
  float bounciness = 0;    // restitution
  float density = 1;       // used by a rigidbody with useAutoMass

  Rigidbody2D* attachedRigidbody() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  ~Collider2D() override;

 protected:
  struct ShapeKey {
    float a = 0, b = 0;  // box: size; circle: radius, 0
    Vec2 offset, scale;
    bool operator==(const ShapeKey&) const = default;
  };
  virtual ShapeKey Key() const = 0;
  virtual bool IsCircle() const = 0;

 private:
  friend class Physics;
  Physics* physics() const;

  Physics::BodyRec* rec_ = nullptr;
  b2Fixture* fixture_ = nullptr;
  ShapeKey shape_{};
  bool applied_trigger_ = false;
  float applied_friction_ = -1, applied_bounce_ = -1, applied_density_ = -1;
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};

 protected:
  ShapeKey Key() const override;
  bool IsCircle() const override { return false; }
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;

 protected:
  ShapeKey Key() const override;
  bool IsCircle() const override { return true; }
};

}  // namespace ve
