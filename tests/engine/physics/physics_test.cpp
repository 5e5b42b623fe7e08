// The Box2D bridge through the engine's frame: forces, kinematic bodies,
// contacts delivered to both objects, hidden and destroyed objects.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/physics/physics.h"

using namespace ve;

namespace {

constexpr double kFrame = 1.0 / 120;

// Writes down every contact its object hears of.
struct Recorder : Component {
  std::vector<std::string>* log = nullptr;
  void OnCollisionEnter(GameObject& o) override { Add("hit", o); }
  void OnTriggerEnter(GameObject& o) override { Add("enter", o); }
  void OnTriggerExit(GameObject& o) override { Add("exit", o); }
  void Add(const char* what, GameObject& o) { log->push_back(gameObject().name() + " " + what + " " + o.name()); }
};

struct PhysicsTest : ::testing::Test {
  Engine e;
  Physics physics;
  std::vector<std::string> log;

  void SetUp() override {
    e.log().SetQuiet(true);
    physics.Attach(e);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) e.Frame(Physics::kStepSec);
  }
  void Advance(double seconds) {
    const int n = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 0; i < n; ++i) e.Frame(kFrame);
  }
  GameObject& Box(const char* name, Vec2 pos, Vec2 size, bool trigger = false) {
    auto& o = e.CreateObject(name);
    o.transform().localPosition = {pos.x, pos.y, 0};
    auto& c = o.AddComponent<BoxCollider2D>();
    c.size = size;
    c.isTrigger = trigger;
    o.AddComponent<Recorder>().log = &log;
    return o;
  }
  GameObject& Ball(const char* name, Vec2 pos, float radius = 0.25f, bool trigger = false) {
    auto& o = e.CreateObject(name);
    o.transform().localPosition = {pos.x, pos.y, 0};
    o.AddComponent<Rigidbody2D>();
    auto& c = o.AddComponent<CircleCollider2D>();
    c.radius = radius;
    c.isTrigger = trigger;
    o.AddComponent<Recorder>().log = &log;
    return o;
  }
  int Count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
};

TEST_F(PhysicsTest, ForceActsForOneStepOnly) {
  struct Case {
    float mass;
    Vec2 force;
  } cases[] = {{1, {10, 0}}, {2, {10, 0}}, {0.5f, {0, -3}}, {4, {-8, 8}}};
  physics.SetGravity({0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mass);
    auto& o = Ball("b", {0, 0});
    auto* rb = o.GetComponent<Rigidbody2D>();
    rb->mass = c.mass;
    rb->angularDamping = 0;
    Steps(1);  // mass settles
    rb->AddForce(c.force);
    Steps(1);
    const Vec2 dv = c.force * (Physics::kStepSec / c.mass);
    EXPECT_NEAR(rb->velocity().x, dv.x, 1e-5);
    EXPECT_NEAR(rb->velocity().y, dv.y, 1e-5);
    Steps(3);  // cleared: no more change
    EXPECT_NEAR(rb->velocity().x, dv.x, 1e-5);
    EXPECT_NEAR(rb->velocity().y, dv.y, 1e-5);
    e.Destroy(o);
    Steps(1);
  }
}

TEST_F(PhysicsTest, ImpulseAndVelocityMoveTheObject) {
  physics.SetGravity({0, 0});
  auto& o = Ball("b", {0, 0});
  auto* rb = o.GetComponent<Rigidbody2D>();
  rb->mass = 2;
  Steps(1);
  rb->AddImpulse({4, 0});  // dv = 2
  EXPECT_NEAR(rb->velocity().x, 2, 1e-5);
  Steps(50);  // one second
  EXPECT_NEAR(o.transform().position().x, 2, 1e-3);
  rb->SetVelocity({0, -1});
  Steps(50);
  EXPECT_NEAR(o.transform().position().y, -1, 1e-3);
}

TEST_F(PhysicsTest, GravityPullsAndCanChangeAtRunTime) {
  auto& o = Ball("b", {0, 10});
  auto* rb = o.GetComponent<Rigidbody2D>();
  Steps(50);
  EXPECT_NEAR(rb->velocity().y, -9.81f, 0.01f);
  EXPECT_LT(o.transform().position().y, 10 - 4.5f);
  physics.SetGravity({0, 5});
  EXPECT_EQ(physics.gravity(), Vec2(0, 5));
  rb->SetVelocity({0, 0});
  Steps(50);
  EXPECT_NEAR(rb->velocity().y, 5, 0.01f);
  rb->gravityScale = 0;
  rb->SetVelocity({0, 0});
  Steps(10);
  EXPECT_EQ(rb->velocity().y, 0);
}

TEST_F(PhysicsTest, GravityChangeWakesRestingBodies) {
  Box("Ground", {0, 0}, {10, 1});
  auto& o = Ball("b", {0, 1});
  Advance(5);  // comes to rest and falls asleep
  ASSERT_FALSE(physics.BodyOf(o)->IsAwake());
  const float rest_y = o.transform().position().y;
  EXPECT_NEAR(rest_y, 0.75f, 0.02f);
  physics.SetGravity({0, 9.81f});
  Advance(0.5);
  EXPECT_GT(o.transform().position().y, rest_y + 0.5f);
}

TEST_F(PhysicsTest, TurningAStaticBlockByHandWakesWhatRestsOnIt) {
  auto& block = Box("Block", {0, 0}, {3, 0.3f});
  auto& o = Ball("b", {0, 0.5f});
  Advance(3);  // settles on the block and falls asleep
  ASSERT_FALSE(physics.BodyOf(o)->IsAwake());
  const float x0 = o.transform().position().x;
  block.transform().localEulerAngles.z = 25;  // code turns the block
  Advance(1.0);
  EXPECT_LT(o.transform().position().x, x0 - 0.3f) << "the ball rolls down the slope";
}

TEST_F(PhysicsTest, CollisionEnterReachesBothObjects) {
  Box("Ground", {0, 0}, {10, 1});
  Ball("TheBall", {3.2f, 3});
  Advance(2);
  EXPECT_EQ(Count("TheBall hit Ground"), 1);
  EXPECT_EQ(Count("Ground hit TheBall"), 1);
  EXPECT_EQ(log.size(), 2u);
  // Rests on top, at world units as given (x = 3.2 stays).
  EXPECT_NEAR(e.Find("TheBall")->transform().position().x, 3.2f, 1e-3);
  EXPECT_NEAR(e.Find("TheBall")->transform().position().y, 0.75f, 0.02f);
}

TEST_F(PhysicsTest, BouncinessAndFrictionAreApplied) {
  physics.SetGravity({0, 0});
  auto& wall = Box("Wall", {2, 0}, {1, 10});
  auto& b = Ball("b", {0, 0});
  b.GetComponent<CircleCollider2D>()->bounciness = 1;
  wall.GetComponent<BoxCollider2D>()->bounciness = 1;
  b.GetComponent<Rigidbody2D>()->SetVelocity({3, 0});
  Advance(1.5);
  EXPECT_NEAR(b.GetComponent<Rigidbody2D>()->velocity().x, -3, 0.05f);  // elastic bounce back
}

TEST_F(PhysicsTest, OverlapEnterAndExitReachBothObjects) {
  physics.SetGravity({0, 0});
  Box("Zone", {2, 0}, {1, 1}, true);
  auto& b = Ball("Monster", {0, 0});
  b.GetComponent<Rigidbody2D>()->SetVelocity({2, 0});
  Advance(0.9);  // edge reaches the zone at x = 1.25
  EXPECT_EQ(Count("Zone enter Monster"), 1);
  EXPECT_EQ(Count("Monster enter Zone"), 1);
  EXPECT_EQ(Count("Zone exit Monster"), 0);
  // An overlap does not push.
  EXPECT_NEAR(b.GetComponent<Rigidbody2D>()->velocity().x, 2, 1e-4);
  Advance(1.0);
  EXPECT_EQ(Count("Zone exit Monster"), 1);
  EXPECT_EQ(Count("Monster exit Zone"), 1);
  EXPECT_EQ(log.size(), 4u);
}

// Box2D makes no contacts without a dynamic body; a kinematic mover still
// sees triggers (orbs crossing a line).
TEST_F(PhysicsTest, KinematicBodyCrossesStaticTrigger) {
  Box("Line", {0, 0}, {4, 0.2f}, true);
  auto& orb = e.CreateObject("ORB");
  orb.transform().localPosition = {0, 2, 0};
  orb.AddComponent<Rigidbody2D>().SetKinematic(true);
  orb.AddComponent<CircleCollider2D>().radius = 0.2f;
  orb.AddComponent<Recorder>().log = &log;
  auto* rb = orb.GetComponent<Rigidbody2D>();
  for (int i = 1; i <= 100; ++i) {
    rb->MovePosition({0, 2 - 0.04f * i});
    e.Frame(Physics::kStepSec);
    if (i == 50) {
      EXPECT_EQ(Count("Line enter ORB"), 1);
      EXPECT_EQ(Count("ORB enter Line"), 1);
      EXPECT_EQ(Count("ORB exit Line"), 0);
    }
  }
  EXPECT_NEAR(orb.transform().position().y, -2, 1e-3);
  EXPECT_EQ(Count("Line exit ORB"), 1);
  EXPECT_EQ(Count("ORB exit Line"), 1);
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(PhysicsTest, KinematicSwitchAtRunTime) {
  auto& o = Ball("b", {0, 0});
  auto* rb = o.GetComponent<Rigidbody2D>();
  Steps(25);
  EXPECT_LT(rb->velocity().y, -4);
  rb->SetKinematic(true);  // freezes: no gravity, no speed
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_EQ(rb->velocity(), Vec2(0, 0));
  const float y = o.transform().position().y;
  Steps(25);
  EXPECT_FLOAT_EQ(o.transform().position().y, y);
  rb->SetVelocity({1, 0});  // kinematic: moves at a steady speed, gravity ignored
  Steps(50);
  EXPECT_NEAR(o.transform().position().x, 1, 1e-3);
  EXPECT_FLOAT_EQ(o.transform().position().y, y);
  rb->SetKinematic(false);
  rb->SetVelocity({0, 0});
  Steps(50);
  EXPECT_NEAR(rb->velocity().y, -9.81f, 0.01f);
  // Its mass survives the round trip.
  rb->mass = 3;
  physics.SetGravity({0, 0});
  rb->SetVelocity({0, 0});
  Steps(1);
  rb->AddForce({3, 0});
  Steps(1);
  EXPECT_NEAR(rb->velocity().x, 0.02f, 1e-5);
}

TEST_F(PhysicsTest, ObjectsMovedByCodeAreTeleported) {
  auto& ground = Box("Ground", {0, 0}, {2, 1});
  auto& b = Ball("b", {0, 5});
  Steps(5);
  b.transform().localPosition = {-3.2f, 2, 0};
  b.transform().localEulerAngles.z = 30;
  Steps(1);
  EXPECT_NEAR(physics.BodyOf(b)->GetPosition().x, -3.2f, 1e-4);
  EXPECT_NEAR(physics.BodyOf(b)->GetAngle(), 30 * kDegToRad, 1e-4);
  // A static collider moved by code moves its body too.
  ground.transform().localPosition = {5, 0, 0};
  Steps(1);
  EXPECT_NEAR(physics.BodyOf(ground)->GetPosition().x, 5, 1e-5);
}

TEST_F(PhysicsTest, HiddenObjectLeavesTheWorldAndComesBackWhereItWasPut) {
  physics.SetGravity({0, 0});
  auto& block = Box("Block", {2, 0}, {1, 1});
  auto& ball = Ball("Character", {0, 0});
  auto* rb = ball.GetComponent<Rigidbody2D>();
  Steps(1);
  EXPECT_TRUE(physics.InWorld(block));
  block.SetActive(false);
  EXPECT_FALSE(physics.InWorld(block));
  rb->SetVelocity({2, 0});
  Advance(1.5);  // passes where the block was
  EXPECT_TRUE(log.empty());
  EXPECT_GT(ball.transform().position().x, 2.5f);
  // Reused from a pool: moved while hidden, shown ahead of the ball.
  block.transform().localPosition = {6, 0, 0};
  block.SetActive(true);
  EXPECT_TRUE(physics.InWorld(block));
  EXPECT_NEAR(physics.BodyOf(block)->GetPosition().x, 6, 1e-5);
  Advance(1.5);
  EXPECT_EQ(Count("Character hit Block"), 1);
  EXPECT_EQ(Count("Block hit Character"), 1);
}

TEST_F(PhysicsTest, HidingAnOverlappingTriggerSendsExitToTheOther) {
  physics.SetGravity({0, 0});
  auto& zone = Box("Zone", {0, 0}, {2, 2}, true);
  Ball("Character", {0, 0});
  Steps(2);
  ASSERT_EQ(Count("Character enter Zone"), 1);
  zone.SetActive(false);
  Steps(1);
  EXPECT_EQ(Count("Character exit Zone"), 1);
  EXPECT_EQ(Count("Zone exit Character"), 0);  // hidden: hears nothing
  zone.SetActive(true);
  Steps(2);
  EXPECT_EQ(Count("Character enter Zone"), 2);
}

// Destroying in FixedUpdate (before the step) or in a handler: the contact
// of a doomed object is not delivered, and its body's exit is dropped.
TEST_F(PhysicsTest, ContactWithADestroyedObjectIsDropped) {
  physics.SetGravity({0, 0});
  struct Doomer : Component {
    GameObject* victim = nullptr;
    void FixedUpdate() override {
      if (victim) engine().Destroy(*victim);
      victim = nullptr;
    }
  };
  auto& zone = Box("Zone", {0, 0}, {2, 2}, true);
  auto& doomer = zone.AddComponent<Doomer>();
  Steps(1);  // FixedUpdate runs once the component has started
  auto& ghost = Ball("Ghost", {0, 0});
  doomer.victim = &ghost;
  Steps(3);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(e.FindAny("Ghost"), nullptr);

  // Overlapping, then destroyed: no exit reaches the survivor and nothing dangles.
  auto& b = Ball("Monster", {0, 0});
  Steps(2);
  ASSERT_EQ(Count("Zone enter Monster"), 1);
  e.Destroy(b);
  Steps(3);
  EXPECT_EQ(Count("Zone exit Monster"), 0);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(PhysicsTest, HandlerDestroyingTheOtherStillLetsItHearTheContact) {
  struct Eater : Component {
    void OnTriggerEnter(GameObject& o) override { engine().Destroy(o); }
  };
  physics.SetGravity({0, 0});
  auto& zone = Box("Zone", {0, 0}, {2, 2}, true);
  zone.AddComponent<Eater>();
  Ball("Coin", {0, 0});
  Ball("Coin2", {0.5f, 0});
  Steps(2);
  // Both sides of each contact heard it; both coins are gone after the frame.
  EXPECT_EQ(Count("Zone enter Coin"), 1);
  EXPECT_EQ(Count("Coin enter Zone"), 1);
  EXPECT_EQ(Count("Coin2 enter Zone"), 1);
  EXPECT_EQ(e.FindAny("Coin"), nullptr);
  EXPECT_EQ(e.FindAny("Coin2"), nullptr);
}

TEST_F(PhysicsTest, ColliderFollowsObjectScaleAndFieldChanges) {
  physics.SetGravity({0, 0});
  auto& zone = Box("Zone", {3, 0}, {1, 1}, true);
  Ball("Character", {0, 0});
  Steps(2);
  EXPECT_TRUE(log.empty());
  zone.transform().localScale = {6, 1, 1};  // now reaches x = 0
  Steps(2);
  EXPECT_EQ(Count("Character enter Zone"), 1);
  zone.GetComponent<BoxCollider2D>()->size = {0.2f, 1};
  Steps(2);
  EXPECT_EQ(Count("Character exit Zone"), 1);
}

TEST_F(PhysicsTest, FixedRotationAndDampingFields) {
  physics.SetGravity({0, 0});
  auto& b = Ball("b", {0, 0});
  auto* rb = b.GetComponent<Rigidbody2D>();
  rb->linearDamping = 1;
  rb->SetVelocity({1, 0});
  Steps(50);
  EXPECT_LT(rb->velocity().x, 0.5f);
  rb->fixedRotation = true;
  rb->SetAngularVelocity(90);
  Steps(10);
  EXPECT_EQ(b.transform().rotationZ(), 0);
}

TEST_F(PhysicsTest, BodiesBuiltInABatchUseWhatTheBuilderSet) {
  // Builders set fields after AddComponent; Awake comes after the batch.
  e.BeginBatch();
  auto& o = e.CreateObject("b");
  auto& rb = o.AddComponent<Rigidbody2D>();
  auto& c = o.AddComponent<CircleCollider2D>();
  o.transform().localPosition = {1, 2, 0};
  rb.SetVelocity({0, 3});
  rb.gravityScale = 0;
  c.radius = 0.1f;
  e.EndBatch();
  Steps(50);
  EXPECT_NEAR(o.transform().position().x, 1, 1e-4);
  EXPECT_NEAR(o.transform().position().y, 5, 1e-3);
  EXPECT_NEAR(physics.BodyOf(o)->GetFixtureList()->GetShape()->m_radius, 0.1f, 1e-6);
}

TEST(PhysicsLifetimeTest, ServiceGoneBeforeObjectsIsSafe) {
  Engine e;
  e.log().SetQuiet(true);
  {
    Physics p;
    p.Attach(e);
    auto& o = e.CreateObject("b");
    o.AddComponent<Rigidbody2D>();
    o.AddComponent<BoxCollider2D>();
    e.Frame(0.02);
  }
  e.Frame(0.02);  // the hook finds the service gone
  EXPECT_EQ(e.Get<Physics>(), nullptr);
}

}  // namespace

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"

long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {

// Bodies made at load and switched on when play starts (as the rhythm
// game's orbs): the broad phase takes a hundred and fifty new proxies in
// that frame without growing (it had room from the start).
TEST_F(PhysicsTest, SwitchingOnAPoolOfBodiesInPlayAllocatesNothing) {
  b2World& w = physics.world();
  std::vector<b2Body*> pool;
  b2CircleShape dot;
  dot.m_radius = 0.2f;
  for (int i = 0; i < 150; ++i) {
    b2BodyDef def;
    def.type = b2_kinematicBody;
    def.position.Set(static_cast<float>(i % 15), static_cast<float>(i / 15));
    def.enabled = false;
    pool.push_back(w.CreateBody(&def));
    pool.back()->CreateFixture(&dot, 0)->SetSensor(true);
  }
  const long long mallocs = ThreadMallocs();
  for (b2Body* b : pool) b->SetEnabled(true);
  if (mallocs >= 0) {
    EXPECT_EQ(ThreadMallocs(), mallocs);
  }
  EXPECT_EQ(w.GetProxyCount(), 150);
  for (b2Body* b : pool) w.DestroyBody(b);
}

}  // namespace
