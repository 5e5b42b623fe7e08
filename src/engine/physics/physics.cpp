/*
 * Keeps one Box2D body for each game object that has a rigidbody or colliders, and moves state
 * both ways between the object's transform and that body. Components register themselves, share a
 * BodyRec, and have Refresh build or adjust body and fixtures from their plain fields. Each fixed
 * step pushes code's changes into Box2D, steps the world, writes moved bodies back, looks for the
 * trigger overlaps Box2D leaves out, and only then calls the handlers. The last synced position
 * and rotation tell a move by code from a move by physics. Contacts met along the way wait in one
 * event list as object handles.
 */
#include "engine/physics/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"

namespace ve {

namespace {
constexpr float kMinHalf = 0.005f;  // Box2D needs some area
// Carried in Event::kind; Deliver treats whatever is not one of the first two as a trigger exit.
enum Kind { kCollisionEnter, kTriggerEnter, kTriggerExit };

b2Vec2 B(Vec2 v) { return {v.x, v.y}; }
Vec2 V(const b2Vec2& v) { return {v.x, v.y}; }
// Compares each axis on its own. A smaller difference does not count as a move by code, so
// round-off does not teleport a body.
bool Near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) <= 1e-5f && std::fabs(a.y - b.y) <= 1e-5f; }
}  // namespace

// One per object that has a rigidbody or colliders.
struct Physics::BodyRec {
  GameObject* obj = nullptr;
  ObjectHandle handle;
  // Null until Refresh creates it. The body's user data points back at this record, so the record
  // must keep its address and outlive the body.
  b2Body* body = nullptr;
  Rigidbody2D* rb = nullptr;
  std::vector<Collider2D*> colliders;
  Vec2 synced_pos{};   // the object's world position as physics last saw or wrote it
  float synced_rot = 0;
  Vec2 saved_vel{};    // kinematic velocity around a MovePosition step
  float saved_ang = 0;
  // Set by SyncBeforeStep when saved_vel and saved_ang hold the real velocities; WriteBack puts
  // them back and clears it.
  bool restore_vel = false;
};

// Holds handles, not pointers: an object can be gone by the time Dispatch gets to the event.
struct Physics::Event {
  int kind;
  ObjectHandle a, b;
};

// Trigger overlaps Box2D does not report: it only makes contacts when one
// side is dynamic, but a kinematic trigger (or a kinematic body crossing a
// static trigger) must still see enter and exit.
struct Physics::ManualPair {
  // Raw pointers, so DropManualPairs has to run before either fixture is destroyed.
  b2Fixture* fa;
  b2Fixture* fb;
  ObjectHandle ha, hb;
  // Cleared at the start of each UpdateManualTriggers and set again when the overlap is found; a
  // pair left unset has ended.
  bool seen;
};

class Physics::Listener : public b2ContactListener {
 public:
  explicit Listener(Physics& p) : p_(p) {}
  void BeginContact(b2Contact* c) override { Push(c, true); }
  void EndContact(b2Contact* c) override { Push(c, false); }

 private:
  void Push(b2Contact* c, bool begin) {
    b2Fixture* fa = c->GetFixtureA();
    b2Fixture* fb = c->GetFixtureB();
    // Refresh stores the BodyRec in the user data of the bodies it creates; a body without one has
    // no object to report.
    auto* ra = reinterpret_cast<BodyRec*>(fa->GetBody()->GetUserData().pointer);
    auto* rbb = reinterpret_cast<BodyRec*>(fb->GetBody()->GetUserData().pointer);
    if (!ra || !rbb) return;
    const bool trigger = fa->IsSensor() || fb->IsSensor();
    if (!trigger && !begin) return;  // solid contacts report their start only
    // Buffered: handlers run after the step, when the world is unlocked.
    p_.events_.push_back({trigger ? (begin ? kTriggerEnter : kTriggerExit) : kCollisionEnter, ra->handle, rbb->handle});
  }
  Physics& p_;
};

// ---------------------------------------------------------- service ----

Physics::Physics() : world_(std::make_unique<b2World>(b2Vec2(0, -9.81f))), listener_(std::make_unique<Listener>(*this)) {
  world_->SetContactListener(listener_.get());
  events_.reserve(256);
  manual_.reserve(64);
  ReserveProxies(kReservedProxies);
}

// Box2D's broad-phase tree and move buffer double as proxies join, which a
// pool of bodies switched on at the start of play would do inside a frame:
// they grow here once, for fixtures on a body far off that go at once.
void Physics::ReserveProxies(int n) {
  b2BodyDef def;
  def.position.Set(1e6f, 1e6f);
  b2Body* b = world_->CreateBody(&def);
  b2CircleShape dot;
  dot.m_radius = 0.01f;
  for (int i = 0; i < n; ++i) {
    // One unit apart with a radius of 0.01, so the dots do not overlap each other.
    dot.m_p.Set(static_cast<float>(i), 0);
    b->CreateFixture(&dot, 0);
  }
  world_->DestroyBody(b);
  world_->Step(0, 1, 1);  // an empty world: only empties the move buffer
}

// Components can outlive the service. Clearing their rec_ sends them back to their own stored
// fields, and clearing the shared pointer turns the engine's step hook into a no-op.
Physics::~Physics() {
  if (alive_) *alive_ = nullptr;
  for (auto& r : recs_) {
    if (r->rb) r->rb->rec_ = nullptr;
    for (auto* c : r->colliders) {
      c->rec_ = nullptr;
      c->fixture_ = nullptr;
    }
  }
  world_->SetContactListener(nullptr);
  if (engine_ && engine_->Get<Physics>() == this) engine_->Set<Physics>(nullptr);
}

// The hook captures the shared pointer cell and not this, because it stays with the engine after
// this object is gone.
void Physics::Attach(Engine& e) {
  if (engine_) return;  // one engine, one set of hooks
  engine_ = &e;
  e.Set<Physics>(this);
  alive_ = std::make_shared<Physics*>(this);
  e.AddHook(Phase::FixedStep, [alive = alive_] {
    if (Physics* p = *alive) p->Step();
  });
}

void Physics::SetGravity(Vec2 g) {
  world_->SetGravity(B(g));
  // Sleeping bodies would not notice the change.
  for (b2Body* b = world_->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

Vec2 Physics::gravity() const { return V(world_->GetGravity()); }

// The order matters: code's moves must be in before the world steps, and handlers run last, when
// transforms hold the new positions and the world is unlocked, so they may create or destroy
// bodies.
void Physics::Step() {
  SyncBeforeStep();
  world_->Step(kStepSec, kVelocityIterations, kPositionIterations);
  ++steps_;
  WriteBack();
  UpdateManualTriggers();
  Dispatch();
}

bool Physics::InWorld(const GameObject& o) const {
  b2Body* b = BodyOf(o);
  return b && b->IsEnabled();
}

b2Body* Physics::BodyOf(const GameObject& o) const {
  for (auto& r : recs_)
    if (r->obj == &o) return r->body;
  return nullptr;
}

// ------------------------------------------------------ registration ----

Physics::BodyRec* Physics::RecFor(GameObject& o, bool create) {
  for (auto& r : recs_)
    if (r->obj == &o) return r.get();
  if (!create) return nullptr;
  // Each record is allocated on its own, so growing recs_ does not move it; body user data and the
  // components' rec_ point straight at it.
  auto rec = std::make_unique<BodyRec>();
  rec->obj = &o;
  rec->handle = o.handle();
  recs_.push_back(std::move(rec));
  return recs_.back().get();
}

void Physics::Register(Rigidbody2D* rb) {
  BodyRec* r = RecFor(rb->gameObject(), true);
  r->rb = rb;
  rb->rec_ = r;
  // If colliders registered first, the body is static so far; this turns it dynamic or kinematic.
  Refresh(*r);
}

void Physics::Register(Collider2D* c) {
  BodyRec* r = RecFor(c->gameObject(), true);
  if (std::find(r->colliders.begin(), r->colliders.end(), c) == r->colliders.end()) r->colliders.push_back(c);
  c->rec_ = r;
  Refresh(*r);
}

void Physics::Unregister(Rigidbody2D* rb) {
  BodyRec* r = rb->rec_;
  if (!r) return;
  r->rb = nullptr;
  rb->rec_ = nullptr;
  // With colliders left, this makes the body static again. With none left, Refresh returns early
  // and MaybeRemove destroys the body.
  Refresh(*r);
  MaybeRemove(r);
}

void Physics::Unregister(Collider2D* c) {
  BodyRec* r = c->rec_;
  if (!r) return;
  // Comes before rec_ is cleared, since DestroyFixture uses rec_ to set the mass of what remains.
  DestroyFixture(*c);
  r->colliders.erase(std::remove(r->colliders.begin(), r->colliders.end(), c), r->colliders.end());
  c->rec_ = nullptr;
  Refresh(*r);
  MaybeRemove(r);
}

void Physics::MaybeRemove(BodyRec* r) {
  if (r->rb || !r->colliders.empty()) return;
  if (r->body) {
    for (b2Fixture* f = r->body->GetFixtureList(); f; f = f->GetNext()) DropManualPairs(f);
    world_->DestroyBody(r->body);  // EndContact for its touching contacts is buffered
  }
  // Must come after DestroyBody: the EndContact calls made there read the object's handle from
  // this record.
  recs_.erase(std::remove_if(recs_.begin(), recs_.end(), [r](auto& p) { return p.get() == r; }), recs_.end());
}

// Brings the body in line with its components and its object's state.
void Physics::Refresh(BodyRec& r) {
  if (world_->IsLocked()) return;  // never inside a step; the next sync catches up
  // Colliders without a rigidbody make a static body; with one, its kinematic flag picks kinematic
  // or dynamic.
  const b2BodyType type = !r.rb ? b2_staticBody : (r.rb->kinematic_ ? b2_kinematicBody : b2_dynamicBody);
  if (!r.rb && r.colliders.empty()) return;
  if (!r.body) {
    b2BodyDef def;
    def.type = type;
    const Vec3 p = r.obj->transform().position();
    def.position = {p.x, p.y};
    def.angle = r.obj->transform().rotationZ() * kDegToRad;
    // Created disabled, so fixtures added below stay out of the broad phase until SetEnabled puts
    // them in together at the object's current place.
    def.enabled = false;
    def.userData.pointer = reinterpret_cast<uintptr_t>(&r);
    // Velocities set before there was a body were kept in the component's fields and start the
    // body off here.
    if (r.rb) {
      def.linearVelocity = B(r.rb->velocity_);
      def.angularVelocity = r.rb->ang_vel_ * kDegToRad;
    }
    r.body = world_->CreateBody(&def);
    r.synced_pos = {p.x, p.y};
    r.synced_rot = r.obj->transform().rotationZ();
  } else if (r.body->GetType() != type) {
    r.body->SetType(type);
  }
  for (Collider2D* c : r.colliders) RefreshFixture(r, *c);
  ApplyBodySettings(r);
  // Only the object's state counts here, not whether the Rigidbody2D itself is enabled; a disabled
  // collider loses just its own fixture in RefreshFixture.
  const bool want = r.obj->activeInHierarchy() && !r.obj->destroyPending();
  if (want && !r.body->IsEnabled()) {
    Teleport(r);  // a shown pooled object starts where it was put while hidden
    r.body->SetEnabled(true);
  } else if (!want && r.body->IsEnabled()) {
    // Ends the body's contacts and takes it out of the broad phase but keeps it and its fixtures
    // for the next show. Its manual trigger pairs are not found by the next UpdateManualTriggers,
    // which then queues their exits.
    r.body->SetEnabled(false);
  }
  // Force that AddForce stored while there was no body. Cleared once applied, so a later Refresh
  // does not add it again.
  if (r.rb && (r.rb->force_.x != 0 || r.rb->force_.y != 0) && type == b2_dynamicBody) {
    r.body->ApplyForceToCenter(B(r.rb->force_), true);
    r.rb->force_ = {};
  }
}

// Creates the fixture on first use; after that it compares the collider's public fields with the
// applied_ copies and passes on only what differs. That keeps it cheap enough to run for each
// collider on every step.
void Physics::RefreshFixture(BodyRec& r, Collider2D& c) {
  if (!c.enabled()) {
    DestroyFixture(c);
    return;
  }
  const Collider2D::ShapeKey key = c.Key();
  if (!c.fixture_) {
    b2PolygonShape box;
    b2CircleShape circle;
    b2FixtureDef fd;
    if (c.IsCircle()) {
      circle.m_p = B(key.offset);
      circle.m_radius = std::max(kMinHalf, key.a);
      fd.shape = &circle;
    } else {
      // For boxes key.a and key.b are full width and height, and Box2D takes halves: a 6 by 1 key
      // gives 3 and 0.5. A side scaled to zero still gets kMinHalf. For circles key.a is the
      // radius.
      box.SetAsBox(std::max(kMinHalf, key.a * 0.5f), std::max(kMinHalf, key.b * 0.5f), B(key.offset), 0);
      fd.shape = &box;
    }
    fd.density = std::max(0.0f, c.density);
    fd.friction = c.friction;
    fd.restitution = c.bounciness;
    fd.isSensor = c.isTrigger;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    c.fixture_ = r.body->CreateFixture(&fd);
    c.shape_ = key;
    c.applied_trigger_ = c.isTrigger;
    c.applied_friction_ = c.friction;
    c.applied_bounce_ = c.bounciness;
    c.applied_density_ = c.density;
    ApplyMass(r);
    return;
  }
  bool mass_changed = false;
  if (!(key == c.shape_)) {
    // Reshape in place so touching contacts carry on (no exit/enter flicker
    // while a scale tween runs).
    b2Shape* s = c.fixture_->GetShape();
    // The casts rely on IsCircle() answering as it did when the fixture was created.
    if (c.IsCircle()) {
      auto* cs = static_cast<b2CircleShape*>(s);
      cs->m_p = B(key.offset);
      cs->m_radius = std::max(kMinHalf, key.a);
    } else {
      static_cast<b2PolygonShape*>(s)->SetAsBox(std::max(kMinHalf, key.a * 0.5f), std::max(kMinHalf, key.b * 0.5f),
                                                B(key.offset), 0);
    }
    c.shape_ = key;
    // Moves the broad-phase proxies to the new extent.
    r.body->SetTransform(r.body->GetPosition(), r.body->GetAngle());
    r.body->SetAwake(true);
    mass_changed = true;
  }
  if (c.isTrigger != c.applied_trigger_) {
    c.fixture_->SetSensor(c.isTrigger);
    c.applied_trigger_ = c.isTrigger;
  }
  if (c.friction != c.applied_friction_) {
    c.fixture_->SetFriction(c.friction);
    c.applied_friction_ = c.friction;
  }
  if (c.bounciness != c.applied_bounce_) {
    c.fixture_->SetRestitution(c.bounciness);
    c.applied_bounce_ = c.bounciness;
  }
  if (c.density != c.applied_density_) {
    c.fixture_->SetDensity(std::max(0.0f, c.density));
    c.applied_density_ = c.density;
    // A new density alone leaves the body's mass as it was; ApplyMass below recomputes it.
    mass_changed = true;
  }
  if (mass_changed) ApplyMass(r);
}

void Physics::DestroyFixture(Collider2D& c) {
  if (!c.fixture_) return;
  // First, while the pointer is still valid. A pair left behind could later match a new fixture
  // given the same memory.
  DropManualPairs(c.fixture_);
  c.fixture_->GetBody()->DestroyFixture(c.fixture_);  // EndContact is buffered
  c.fixture_ = nullptr;
  // Box2D may recompute the mass from the fixtures left, which would lose a mass set by hand, so
  // it is applied again.
  if (c.rec_) ApplyMass(*c.rec_);
}

// Starts from the mass Box2D derives from shapes and densities, then replaces it with the
// rigidbody's own mass unless useAutoMass is set. Only dynamic bodies have a mass to set.
void Physics::ApplyMass(BodyRec& r) {
  if (!r.body || r.body->GetType() != b2_dynamicBody) return;
  r.body->ResetMassData();
  Rigidbody2D* rb = r.rb;
  if (!rb) return;
  if (!rb->useAutoMass) {
    // Keep the shape's centre and inertia distribution, scaled to the mass.
    const float m = std::max(1e-4f, rb->mass);
    b2MassData md;
    r.body->GetMassData(&md);
    const float cc = b2Dot(md.center, md.center);
    if (md.mass > 0) {
      // Box2D gives inertia about the body's origin, so the centre's share comes off before
      // scaling and goes back on with the new mass. Shape mass 2, inertia 1, centre 0.5 away: ic =
      // 1 - 2 * 0.25 = 0.5; for mass 4 the result is 0.5 * 2 + 4 * 0.25 = 2.
      const float ic = md.I - md.mass * cc;
      md.I = ic * (m / md.mass) + m * cc;
    } else {
      // No shape has any mass, so there is nothing to scale: the mass sits at the origin, and the
      // inertia must be above zero for the body to turn.
      md.center.SetZero();
      md.I = m * 0.1f;
    }
    md.mass = m;
    r.body->SetMassData(&md);
  }
  rb->applied_mass_ = rb->mass;
  rb->applied_auto_ = rb->useAutoMass;
}

void Physics::ApplyBodySettings(BodyRec& r) {
  Rigidbody2D* rb = r.rb;
  if (!rb || !r.body) return;
  if (rb->gravityScale != rb->applied_gravity_) {
    r.body->SetGravityScale(rb->gravityScale);
    rb->applied_gravity_ = rb->gravityScale;
    r.body->SetAwake(true);
  }
  if (rb->linearDamping != rb->applied_lin_) {
    r.body->SetLinearDamping(std::max(0.0f, rb->linearDamping));
    // Stores the field as given, not the clamped value: a damping of -1 is applied as 0 once and
    // then compares equal, instead of being set again each step.
    rb->applied_lin_ = rb->linearDamping;
  }
  if (rb->angularDamping != rb->applied_ang_) {
    r.body->SetAngularDamping(std::max(0.0f, rb->angularDamping));
    rb->applied_ang_ = rb->angularDamping;
  }
  if (static_cast<int>(rb->fixedRotation) != rb->applied_fixed_) {
    r.body->SetFixedRotation(rb->fixedRotation);
    rb->applied_fixed_ = rb->fixedRotation;
  }
  if (rb->mass != rb->applied_mass_ || static_cast<int>(rb->useAutoMass) != rb->applied_auto_) ApplyMass(r);
}

// Takes the transform as the truth and leaves the body's velocity alone. Recording the synced
// values keeps the next sync from seeing the same move again.
void Physics::Teleport(BodyRec& r) {
  const Vec3 p = r.obj->transform().position();
  const float rot = r.obj->transform().rotationZ();
  r.body->SetTransform({p.x, p.y}, rot * kDegToRad);
  r.synced_pos = {p.x, p.y};
  r.synced_rot = rot;
  // Box2D does not wake what rests on a body moved by hand: a character
  // asleep on a block that code turns would hang in the air.
  for (b2ContactEdge* ce = r.body->GetContactList(); ce; ce = ce->next)
    if (ce->other->GetType() == b2_dynamicBody) ce->other->SetAwake(true);
}

// ------------------------------------------------------------- step ----

void Physics::SyncBeforeStep() {
  for (auto& up : recs_) {
    BodyRec& r = *up;
    if (!r.body) continue;
    // Settings are plain fields; pick up what code changed since the last step.
    for (Collider2D* c : r.colliders) RefreshFixture(r, *c);
    ApplyBodySettings(r);
    // Hidden bodies still get their settings, but not their position, which Refresh sets when they
    // are shown. A pending MovePosition also waits until then.
    if (!r.body->IsEnabled()) continue;
    const Vec3 p = r.obj->transform().position();
    const float rot = r.obj->transform().rotationZ();
    // Compared with the last synced values and not with the body, whose position can differ
    // slightly from what the transform reads back through a parent.
    if (!Near({p.x, p.y}, r.synced_pos) || std::fabs(rot - r.synced_rot) > 1e-4f) {
      Teleport(r);  // moved by code
      r.body->SetAwake(true);
    }
    Rigidbody2D* rb = r.rb;
    if (!rb || (!rb->has_move_pos_ && !rb->has_move_rot_)) continue;
    if (r.body->GetType() == b2_kinematicBody) {
      // Move by velocity for this one step so what lies in between is touched.
      r.saved_vel = V(r.body->GetLinearVelocity());
      r.saved_ang = r.body->GetAngularVelocity();
      r.restore_vel = true;
      // The gap divided by the step time: a target 0.5 units away gives 0.5 / kStepSec, which
      // covers 0.5 in one step. If only a position or only a rotation was asked for, the other
      // velocity stays as it was.
      if (rb->has_move_pos_) r.body->SetLinearVelocity(B((rb->move_pos_ - V(r.body->GetPosition())) / kStepSec));
      if (rb->has_move_rot_) r.body->SetAngularVelocity((rb->move_rot_ * kDegToRad - r.body->GetAngle()) / kStepSec);
    } else {
      // A dynamic body is placed at the target directly and keeps its velocity; whichever of
      // position and rotation was not asked for stays the body's own.
      const b2Vec2 to = rb->has_move_pos_ ? B(rb->move_pos_) : r.body->GetPosition();
      const float ang = rb->has_move_rot_ ? rb->move_rot_ * kDegToRad : r.body->GetAngle();
      r.body->SetTransform(to, ang);
      r.body->SetAwake(true);
    }
    rb->has_move_pos_ = rb->has_move_rot_ = false;
  }
}

void Physics::WriteBack() {
  for (auto& up : recs_) {
    BodyRec& r = *up;
    if (!r.body || !r.body->IsEnabled() || r.body->GetType() == b2_staticBody) continue;
    // Done before the sleep check, so the one-step velocity cannot stay on the body and carry it
    // past its target.
    if (r.restore_vel) {
      r.body->SetLinearVelocity(B(r.saved_vel));
      r.body->SetAngularVelocity(r.saved_ang);
      r.restore_vel = false;
    }
    // A sleeping body did not move, so its transform needs no write.
    if (!r.body->IsAwake()) continue;
    Transform& t = r.obj->transform();
    const b2Vec2 p = r.body->GetPosition();
    const float z = t.position().z;
    t.SetPosition({p.x, p.y, z});
    // With fixedRotation physics does not turn the object, so its rotation is left to code.
    if (!(r.rb && r.rb->fixedRotation)) t.SetRotationZ(r.body->GetAngle() * kRadToDeg);
    // Read back what the transform holds, so float round-off through a
    // parent is not taken for a move by code.
    const Vec3 now = t.position();
    r.synced_pos = {now.x, now.y};
    r.synced_rot = t.rotationZ();
  }
}

// Marks and sweeps: clears every pair, lets each kinematic body's fixtures query their
// surroundings and mark or add pairs, then turns the pairs still unmarked into exits.
void Physics::UpdateManualTriggers() {
  for (auto& m : manual_) m.seen = false;
  for (auto& up : recs_) {
    BodyRec& r = *up;
    if (!r.body || !r.body->IsEnabled() || r.body->GetType() != b2_kinematicBody) continue;
    for (b2Fixture* fa = r.body->GetFixtureList(); fa; fa = fa->GetNext()) {
      struct Query : b2QueryCallback {
        Physics* self;
        b2Fixture* fa;
        bool ReportFixture(b2Fixture* fb) override {
          b2Body* ba = fa->GetBody();
          b2Body* bb = fb->GetBody();
          if (bb == ba || bb->GetType() == b2_dynamicBody) return true;  // Box2D reports those itself
          // Needs a sensor on at least one side. Returning true only tells Box2D to go on with the
          // query.
          if (!fa->IsSensor() && !fb->IsSensor()) return true;
          // Two kinematic bodies are visited from both sides; take one.
          if (bb->GetType() == b2_kinematicBody && fb < fa) return true;
          // The query compares bounding boxes, which are larger than the shapes; this tests the
          // shapes themselves.
          if (!b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, ba->GetTransform(), bb->GetTransform()))
            return true;
          // Checks both orders, since a static body that has become kinematic can meet the same
          // pair from the other side.
          for (auto& m : self->manual_)
            if ((m.fa == fa && m.fb == fb) || (m.fa == fb && m.fb == fa)) {
              m.seen = true;
              return true;
            }
          auto* ra = reinterpret_cast<BodyRec*>(ba->GetUserData().pointer);
          auto* rb2 = reinterpret_cast<BodyRec*>(bb->GetUserData().pointer);
          self->manual_.push_back({fa, fb, ra->handle, rb2->handle, true});
          self->events_.push_back({kTriggerEnter, ra->handle, rb2->handle});
          return true;
        }
      } q;
      q.self = this;
      q.fa = fa;
      world_->QueryAABB(&q, fa->GetAABB(0));
    }
  }
  for (size_t i = 0; i < manual_.size();) {
    if (manual_[i].seen) {
      ++i;
      continue;
    }
    events_.push_back({kTriggerExit, manual_[i].ha, manual_[i].hb});
    // The last entry fills the gap and i stays put, so that entry is checked next. With three
    // pairs, removing index 0 moves pair 2 there.
    manual_[i] = manual_.back();
    manual_.pop_back();
  }
}

void Physics::DropManualPairs(b2Fixture* f) {
  for (size_t i = 0; i < manual_.size();) {
    if (manual_[i].fa != f && manual_[i].fb != f) {
      ++i;
      continue;
    }
    events_.push_back({kTriggerExit, manual_[i].ha, manual_[i].hb});
    manual_[i] = manual_.back();
    manual_.pop_back();
  }
}

void Physics::Dispatch() {
  // Handlers may hide objects, which buffers more exits: those go out in
  // this same pass.
  for (size_t i = 0; i < events_.size(); ++i) {
    // A copy, because a handler can add events and make the vector reallocate.
    const Event ev = events_[i];
    GameObject* a = ev.a.Get();
    GameObject* b = ev.b.Get();
    // Gone, or destroyed before this event came up: drop it for both.
    if (!a || !b || a->destroyPending() || b->destroyPending()) continue;
    Deliver(*a, *b, ev.kind);
    // a's handler may have destroyed b (deferred): b still hears of this contact.
    if ((b = ev.b.Get()) && (a = ev.a.Get())) Deliver(*b, *a, ev.kind);
  }
  events_.clear();
}

void Physics::Deliver(GameObject& to, GameObject& other, int kind) {
  if (!to.activeInHierarchy()) return;  // a hidden object hears nothing
  const auto& list = to.components();
  // Index and size are read afresh each round, so a component added by a handler does not break
  // the loop.
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i].get();
    switch (kind) {
      case kCollisionEnter: c->OnCollisionEnter(other); break;
      case kTriggerEnter: c->OnTriggerEnter(other); break;
      default: c->OnTriggerExit(other); break;
    }
  }
}

// ------------------------------------------------------- Rigidbody2D ----

Physics* Rigidbody2D::physics() const { return engine().Get<Physics>(); }

// Without a service rec_ stays null, and the accessors below work on the component's own fields.
void Rigidbody2D::Awake() {
  if (Physics* p = physics()) p->Register(this);
  else engine().log().Warn("Rigidbody2D on '" + gameObject().name() + "': no Physics service attached");
}
// Enable and disable make the same call, since Refresh works out from the object's state whether
// the body belongs in the world.
void Rigidbody2D::OnEnable() {
  if (rec_) physics()->Refresh(*rec_);
}
void Rigidbody2D::OnDisable() {
  if (rec_) physics()->Refresh(*rec_);
}
void Rigidbody2D::OnDestroy() {
  if (rec_) physics()->Unregister(this);
}
// Covers a component that goes without OnDestroy; after OnDestroy, Unregister has already cleared
// rec_ and nothing happens.
Rigidbody2D::~Rigidbody2D() {
  if (rec_)
    if (Physics* p = physics()) p->Unregister(this);
}

// Turning kinematic stops the body, and clears the stored velocities too, so a body created later
// does not start with them.
void Rigidbody2D::SetKinematic(bool on) {
  if (kinematic_ == on) return;
  kinematic_ = on;
  if (on) {
    velocity_ = {};
    ang_vel_ = 0;
  }
  if (!rec_ || !rec_->body) return;
  if (on) {
    rec_->body->SetLinearVelocity({0, 0});
    rec_->body->SetAngularVelocity(0);
  }
  physics()->Refresh(*rec_);
  // Changing the type makes Box2D recompute the mass from the shapes, and ApplyBodySettings would
  // not notice because the mass field did not change.
  physics()->ApplyMass(*rec_);
}

// The body's value wins once there is one; velocity_ is the last value set by code, not the
// current speed.
Vec2 Rigidbody2D::velocity() const {
  return rec_ && rec_->body ? V(rec_->body->GetLinearVelocity()) : velocity_;
}
void Rigidbody2D::SetVelocity(Vec2 v) {
  velocity_ = v;
  if (rec_ && rec_->body) rec_->body->SetLinearVelocity(B(v));
}
float Rigidbody2D::angularVelocity() const {
  return rec_ && rec_->body ? rec_->body->GetAngularVelocity() * kRadToDeg : ang_vel_;
}
void Rigidbody2D::SetAngularVelocity(float d) {
  ang_vel_ = d;
  if (rec_ && rec_->body) rec_->body->SetAngularVelocity(d * kDegToRad);
}
void Rigidbody2D::AddForce(Vec2 f) {
  // Box2D clears forces after every step: this acts for exactly one.
  if (rec_ && rec_->body) rec_->body->ApplyForceToCenter(B(f), true);
  else force_ += f;
}
// Before there is a body the impulse becomes a velocity change: (4, 0) on mass 2 adds (2, 0). The
// floor avoids dividing by zero.
void Rigidbody2D::AddImpulse(Vec2 i) {
  if (rec_ && rec_->body) rec_->body->ApplyLinearImpulseToCenter(B(i), true);
  else velocity_ += i / std::max(1e-4f, mass);
}
void Rigidbody2D::AddTorque(float t) {
  if (rec_ && rec_->body) rec_->body->ApplyTorque(t, true);
}
// Only notes the target, which SyncBeforeStep carries out; of several calls before a step the last
// one counts, and position() does not change until then.
void Rigidbody2D::MovePosition(Vec2 p) {
  move_pos_ = p;
  has_move_pos_ = true;
}
void Rigidbody2D::MoveRotation(float deg) {
  move_rot_ = deg;
  has_move_rot_ = true;
}
Vec2 Rigidbody2D::position() const {
  return rec_ && rec_->body ? V(rec_->body->GetPosition()) : transform().position().xy();
}
float Rigidbody2D::rotation() const {
  return rec_ && rec_->body ? rec_->body->GetAngle() * kRadToDeg : transform().rotationZ();
}

// -------------------------------------------------------- colliders ----

Physics* Collider2D::physics() const { return engine().Get<Physics>(); }

// Finds a rigidbody on the same object only, not on a parent; null means the collider belongs to a
// static body.
Rigidbody2D* Collider2D::attachedRigidbody() const { return rec_ ? rec_->rb : nullptr; }

void Collider2D::Awake() {
  if (Physics* p = physics()) p->Register(this);
  else engine().log().Warn("collider on '" + gameObject().name() + "': no Physics service attached");
}
void Collider2D::OnEnable() {
  if (rec_) physics()->Refresh(*rec_);
}
void Collider2D::OnDisable() {
  if (rec_) physics()->Refresh(*rec_);
}
void Collider2D::OnDestroy() {
  if (rec_) physics()->Unregister(this);
}
Collider2D::~Collider2D() {
  if (rec_)
    if (Physics* p = physics()) p->Unregister(this);
}

// Sizes drop the sign of the scale but the offset keeps it, so a flipped object mirrors its box.
// Size (2, 1), offset (0.5, 0) and scale (-3, 1) give 6 by 1 at (-1.5, 0).
Collider2D::ShapeKey BoxCollider2D::Key() const {
  const Vec2 s = transform().lossyScale();
  const Vec2 as{std::fabs(s.x), std::fabs(s.y)};
  return {std::fabs(size.x) * as.x, std::fabs(size.y) * as.y, {offset.x * s.x, offset.y * s.y}, s};
}

// A circle cannot stretch, so the larger scale axis sets its radius: 0.5 at scale (2, 3) gives
// 1.5.
Collider2D::ShapeKey CircleCollider2D::Key() const {
  const Vec2 s = transform().lossyScale();
  return {std::fabs(radius) * std::max(std::fabs(s.x), std::fabs(s.y)), 0, {offset.x * s.x, offset.y * s.y}, s};
}

}  // namespace ve
