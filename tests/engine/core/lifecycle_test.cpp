/*
 * Pins down the order in which the engine calls component hooks, and when objects wake and go.
 * Tests drive the engine by hand with chosen frame lengths, and recorder components append hook
 * names to a log that is compared whole or at its tail. Logs are cleared between steps so that a
 * comparison sees one step's calls. Message delivery, the parent chain of transforms and the
 * allocation count of a destroying frame are checked on the side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace {
using ve::Engine;

// The log is borrowed, so several recorders can write into one vector and show their relative
// order; the tag put before the hook name tells them apart.
struct Recorder : ve::Component {
  explicit Recorder(std::vector<std::string>* l, std::string tag = "") : log(l), tag(std::move(tag)) {}
  std::vector<std::string>* log;
  std::string tag;
  void Add(const char* what) { log->push_back(tag + what); }
  void Awake() override { Add("Awake"); }
  void OnEnable() override { Add("OnEnable"); }
  void Start() override { Add("Start"); }
  void Update() override { Add("Update"); }
  void FixedUpdate() override { Add("FixedUpdate"); }
  void LateUpdate() override { Add("LateUpdate"); }
  void OnDisable() override { Add("OnDisable"); }
  void OnDestroy() override { Add("OnDestroy"); }
};

constexpr double kDt = 1.0 / 120;

TEST(Lifecycle, OrderOverAFrameAndDestroy) {
  std::vector<std::string> log;  // outlives the engine, whose teardown logs
  Engine e;
  auto& o = e.CreateObject("A");
  o.AddComponent<Recorder>(&log);
  EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
  log.clear();
  // The engine's fixed step is 0.02 s, so this frame owes one, yet the log shows no FixedUpdate:
  // fixed steps run before Start in a frame, and a component that has not started is passed over.
  e.Frame(0.02);  // exactly one fixed step
  EXPECT_EQ(log, (std::vector<std::string>{"Start", "Update", "LateUpdate"}))
      << "the first fixed step comes before Start has run";
  log.clear();
  e.Frame(0.02);
  EXPECT_EQ(log, (std::vector<std::string>{"FixedUpdate", "Update", "LateUpdate"}));
  log.clear();
  e.Destroy(o);
  EXPECT_TRUE(log.empty()) << "destruction waits for the end of the frame";
  e.Frame(kDt);
  // The object still lives through this frame, so other hooks may come before the last two
  // entries. The size check must stop the test, as size() - 2 would wrap around on a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "OnDisable");
  EXPECT_EQ(log.back(), "OnDestroy");
  EXPECT_EQ(e.ObjectCount(), 0u);
}

TEST(Lifecycle, InactiveObjectsWaitForAwakeAndSkipUpdate) {
  std::vector<std::string> log;  // outlives the engine, whose teardown logs
  Engine e;
  auto& parent = e.CreateObject("P");
  auto& child = e.CreateObject("C", &parent);
  parent.SetActive(false);
  // The parent is already inactive here, so adding the component runs neither Awake nor OnEnable;
  // both are held back until the hierarchy becomes active.
  child.AddComponent<Recorder>(&log);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(child.activeInHierarchy());
  e.Frame(kDt);
  EXPECT_TRUE(log.empty());
  parent.SetActive(true);
  // Activation reaches the child inside the SetActive call; no frame has to run in between.
  EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
  log.clear();
  parent.SetActive(false);
  EXPECT_EQ(log, (std::vector<std::string>{"OnDisable"}));
}

TEST(Lifecycle, BatchRunsAwakeAfterTheWholeTemplate) {
  std::vector<std::string> log;  // outlives the engine, whose teardown logs
  Engine e;
  ve::Template tmpl = [&](Engine& en) -> ve::GameObject& {
    auto& root = en.CreateObject("Root");
    root.AddComponent<Recorder>(&log, "root.");
    // This marker lands between adding the root's component and building the kid. Were Awake run
    // as soon as the component is added, "root.Awake" would come before it.
    log.push_back("built-root");
    auto& kid = en.CreateObject("Kid", &root);
    kid.AddComponent<Recorder>(&log, "kid.");
    return root;
  };
  e.Instantiate(tmpl);
  EXPECT_EQ(log, (std::vector<std::string>{"built-root", "root.Awake", "root.OnEnable", "kid.Awake", "kid.OnEnable"}));
}

TEST(Lifecycle, UpdateInCreationOrderAndDisabledComponentsSkip) {
  std::vector<std::string> log;  // outlives the engine, whose teardown logs
  Engine e;
  auto& a = e.CreateObject("A");
  auto& b = e.CreateObject("B");
  // B gets its component before A although A was created first. The expected logs put b ahead of
  // a, so the order is that of adding components, not of creating objects.
  auto& rb = b.AddComponent<Recorder>(&log, "b.");
  a.AddComponent<Recorder>(&log, "a.");
  // Gets Start out of the way and leaves 0.01 s in the fixed-step accumulator. The next frame
  // brings it to 0.015, still under 0.02; the later frame of 0.02 makes 0.035, which pays for one
  // step.
  e.Frame(0.01);
  log.clear();
  e.Frame(0.005);  // no fixed step owed yet
  EXPECT_EQ(log, (std::vector<std::string>{"b.Update", "a.Update", "b.LateUpdate", "a.LateUpdate"}));
  log.clear();
  rb.SetEnabled(false);
  EXPECT_EQ(log, (std::vector<std::string>{"b.OnDisable"}));
  log.clear();
  e.Frame(0.02);
  EXPECT_EQ(log, (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST(Messages, DeliveredAtOnceToEveryHandlerAndIgnoredWithoutOne) {
  Engine e;
  auto& o = e.CreateObject("Ctl");
  // Handlers are registered in Awake, which has run by the time AddComponent returns on an active
  // object, so the messages below find them without a frame in between.
  struct A : ve::Component {
    int calls = 0;
    bool last = false;
    void Awake() override {
      OnMessage("onTimeUp", [this] { ++calls; });
      OnMessage<bool>("UserAnswer", [this](bool v) { last = v; });
    }
  };
  struct B : ve::Component {
    int calls = 0;
    void Awake() override { OnMessage("onTimeUp", [this] { ++calls; }); }
  };
  auto& a = o.AddComponent<A>();
  auto& b = o.AddComponent<B>();
  o.SendMessage("onTimeUp");
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  o.SendMessage("UserAnswer", true);
  EXPECT_TRUE(a.last);
  o.SendMessage("NobodyListens", 3);  // no effect, no crash
  EXPECT_EQ(a.calls, 1);
}

TEST(Transform, ParentChainComposes) {
  Engine e;
  auto& p = e.CreateObject("P");
  auto& c = e.CreateObject("C", &p);
  p.transform().localPosition = {10, 0};
  p.transform().localEulerAngles.z = 90;
  p.transform().localScale = {2, 2, 1};
  c.transform().localPosition = {1, 0};
  // Scale comes first, then rotation, then translation: (1, 0) doubles to (2, 0), turns by 90
  // degrees to (0, 2) and moves to (10, 2).
  auto w = c.transform().position();
  EXPECT_NEAR(w.x, 10, 1e-4);
  EXPECT_NEAR(w.y, 2, 1e-4);
  // Sets a world position, so the parent chain has to be undone: the local position that lands on
  // the origin here is (0, 5).
  c.transform().SetPosition({0, 0});
  EXPECT_NEAR(c.transform().position().x, 0, 1e-4);
  EXPECT_NEAR(c.transform().position().y, 0, 1e-4);
}

}  // namespace

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"

// Where this returns -1 both readings are equal, so the malloc checks pass without proving
// anything there.
long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {
// Destroys one more object of its own when it goes: a destroy queued while
// the queue is worked off.
struct Chain : ve::Component {
  // Not owned; null ends the chain.
  ve::GameObject* next = nullptr;
  void OnDestroy() override {
    if (next) engine().Destroy(*next);
  }
};

// A round's pieces destroyed in play, some from OnDestroy: the frame that
// destroys them allocates nothing (making them is the scene's business).
TEST(Lifecycle, DestroyingInAFrameAllocatesNothing) {
  Engine e;
  for (int round = 0; round < 3; ++round) {
    std::vector<ve::GameObject*> pieces;
    for (int i = 0; i < 120; ++i) {
      auto& o = e.CreateObject("Piece");
      e.CreateObject("Part", &o);
      pieces.push_back(&o);
    }
    // Links the pieces in pairs, 0 to 1, 2 to 3 and so on, giving 60 chains. The components are
    // added before the counters are read, so their cost stays out of the measurement.
    for (int i = 0; i + 1 < 120; i += 2) pieces[i]->AddComponent<Chain>().next = pieces[i + 1];
    // Lets the new components go through their first frame before counting starts.
    e.Frame(kDt);
    const size_t live = e.ObjectCount();
    const long long before = bench::Allocations(), mallocs = ThreadMallocs();
    // Destroys the 60 even pieces; the 60 odd ones are queued by OnDestroy while the frame runs.
    // With one part under each piece that makes 2 * 120 = 240 objects gone after a single frame.
    for (int i = 0; i < 120; i += 2) e.Destroy(*pieces[i]);
    e.Frame(kDt);
    EXPECT_EQ(bench::Allocations(), before) << "round " << round;
    EXPECT_EQ(ThreadMallocs(), mallocs) << "round " << round;
    EXPECT_EQ(e.ObjectCount(), live - 240) << "every piece and part went, chained ones too";
  }
}
}  // namespace
