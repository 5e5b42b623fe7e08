/*
 * Checks how scenes are registered, loaded and torn down, and what outlives a load. Scene builders
 * count their calls and create a root object, so a test can tell which scene was built and how
 * often. A requested load takes effect at the end of the next frame, while the immediate form
 * builds before it returns. Handles, lookups, pools, sibling order and frame hooks are covered
 * with the same small engine.
 */
#include <gtest/gtest.h>

#include "engine/core/engine.h"

namespace {
using ve::Engine;
using ve::Seq;
constexpr double kDt = 1.0 / 120;

// Counts through a pointer into the test, so the number can still be read after the component is
// destroyed.
struct Ticker : ve::Component {
  int* ticks;
  explicit Ticker(int* t) : ticks(t) {}
  // Never ends by itself: it ticks once when started and then once per frame, until its owner
  // goes.
  Seq Loop() {
    for (;;) {
      ++*ticks;
      co_await ve::NextFrame();
    }
  }
};

// Each test starts in "Home", already built once, so built_a is 1 on entry. Scene indices are
// given explicitly and need not be consecutive, here 0 and 6.
struct ScenesFixture : ::testing::Test {
  Engine e;
  int built_a = 0, built_b = 0;
  void SetUp() override {
    e.log().SetQuiet(true);
    e.RegisterScene("Home", 0, [this](Engine& en) {
      ++built_a;
      en.CreateObject("HomeRoot");
    });
    e.RegisterScene("GM5", 6, [this](Engine& en) {
      ++built_b;
      en.CreateObject("GameRoot");
    });
    ASSERT_TRUE(e.LoadSceneNow("Home"));
  }
};

TEST_F(ScenesFixture, LoadHappensAtTheEndOfTheFrame) {
  e.LoadScene("GM5");
  EXPECT_EQ(e.activeSceneName(), "Home");
  EXPECT_NE(e.Find("HomeRoot"), nullptr);
  e.Frame(kDt);
  EXPECT_EQ(e.activeSceneName(), "GM5");
  EXPECT_EQ(e.activeSceneIndex(), 6);
  EXPECT_EQ(e.Find("HomeRoot"), nullptr);
  EXPECT_NE(e.Find("GameRoot"), nullptr);
  // Loads by index rather than by name. Home is built afresh, which brings built_a from the 1 of
  // SetUp to 2.
  e.LoadScene(0);
  e.Frame(kDt);
  EXPECT_EQ(e.activeSceneName(), "Home");
  EXPECT_EQ(built_a, 2);
}

TEST_F(ScenesFixture, UnknownSceneLeavesTheCurrentOneRunning) {
  e.LoadScene("GM99");
  e.LoadScene(42);
  e.Frame(kDt);
  EXPECT_EQ(e.activeSceneName(), "Home");
  EXPECT_NE(e.Find("HomeRoot"), nullptr);
  EXPECT_FALSE(e.LoadSceneNow("Nope"));
}

TEST_F(ScenesFixture, PersistentObjectsAndTheirSequencesSurviveALoad) {
  int persistent_ticks = 0, scene_ticks = 0;
  auto& keep = e.CreateObject("Adnetworks");
  e.DontDestroyOnLoad(keep);
  auto& kt = keep.AddComponent<Ticker>(&persistent_ticks);
  auto& gone = e.CreateObject("Local");
  auto& gt = gone.AddComponent<Ticker>(&scene_ticks);
  kt.StartSequence(kt.Loop());
  gt.StartSequence(gt.Loop());
  // Both are taken while the object lives, to show that a handle and a Ref notice its destruction
  // instead of dangling.
  ve::ObjectHandle stale = gone.handle();
  ve::Ref<Ticker> ref(&gt);
  e.LoadScene("GM5");
  e.Frame(kDt);
  EXPECT_FALSE(stale.Alive());
  EXPECT_FALSE(ref);
  EXPECT_NE(e.Find("Adnetworks"), nullptr);
  // Read after the load, because the loading frame itself may still tick the scene's sequence.
  // From here five frames must add five ticks to the persistent one and none to the other.
  const int before_p = persistent_ticks, before_s = scene_ticks;
  for (int i = 0; i < 5; ++i) e.Frame(kDt);
  EXPECT_EQ(persistent_ticks, before_p + 5);
  EXPECT_EQ(scene_ticks, before_s);
}

TEST_F(ScenesFixture, HandlesDetectReusedSlots) {
  auto& a = e.CreateObject("A");
  auto h = a.handle();
  e.Destroy(a);
  // Destruction waits for the end of the frame, so without this the slot would still be taken when
  // B is created. The old handle then shares B's index and must still resolve to null.
  e.Frame(kDt);
  auto& b = e.CreateObject("B");
  EXPECT_EQ(b.handle().index, h.index) << "slot reused";
  EXPECT_EQ(h.Get(), nullptr);
  EXPECT_EQ(b.handle().Get(), &b);
}

TEST_F(ScenesFixture, FindSkipsInactiveAndFindChildWalksPaths) {
  auto& root = e.CreateObject("Canvas");
  auto& panel = e.CreateObject("Panel", &root);
  auto& label = e.CreateObject("Label", &panel);
  EXPECT_EQ(root.FindChild("Panel/Label"), &label);
  EXPECT_EQ(root.FindDescendant("Label"), &label);
  // The label itself stays active; its inactive parent is enough to hide it from Find, but not
  // from FindAny.
  panel.SetActive(false);
  EXPECT_EQ(e.Find("Label"), nullptr);
  EXPECT_EQ(e.FindAny("Label"), &label);
}

TEST_F(ScenesFixture, PoolsHandOutCopiesAndNeverGrow) {
  ve::ObjectPool pool;
  int made = 0;
  pool.Fill(e, [&](Engine& en) -> ve::GameObject& { ++made; return en.CreateObject("Block"); }, 3);
  EXPECT_EQ(made, 3);
  std::vector<ve::GameObject*> got;
  for (int i = 0; i < 3; ++i) {
    auto* o = pool.Take();
    ASSERT_NE(o, nullptr);
    // Pieces come out inactive, and it is the taker who switches them on.
    EXPECT_FALSE(o->activeSelf());
    o->SetActive(true);
    got.push_back(o);
  }
  // With three made and three out, the pool answers null rather than building a fourth.
  EXPECT_EQ(pool.Take(), nullptr);
  pool.Return(*got[1]);
  EXPECT_EQ(pool.Take(), got[1]);
  EXPECT_EQ(pool.size(), 3u);
  // Unlike Take, Next hands out a piece that was never returned: got[2], the one after got[1],
  // which was handed out last.
  EXPECT_EQ(pool.Next(), got[2]);
}

}  // namespace

namespace {
TEST(Hierarchy, SiblingOrderAndRemovedHooks) {
  ve::Engine e;
  auto& p = e.CreateObject("P");
  auto& a = e.CreateObject("A", &p);
  auto& b = e.CreateObject("B", &p);
  auto& c = e.CreateObject("C", &p);
  // The order goes from A, B, C to B, C, A; moving C to index 0 then gives C, B, A, with A still
  // at 2.
  a.SetAsLastSibling();
  EXPECT_EQ(p.children(), (std::vector<ve::GameObject*>{&b, &c, &a}));
  c.SetSiblingIndex(0);
  EXPECT_EQ(c.GetSiblingIndex(), 0);
  EXPECT_EQ(a.GetSiblingIndex(), 2);

  int calls = 0;
  const int id = e.AddHook(ve::Phase::PreUpdate, [&] { ++calls; });
  e.Frame(1.0 / 120);
  e.RemoveHook(id);
  e.Frame(1.0 / 120);
  EXPECT_EQ(calls, 1);
}
}  // namespace

namespace {
TEST(Scenes, RegisteringANameAgainReplacesItsBuilder) {
  ve::Engine e;
  int a = 0, b = 0;
  // Same name and same index twice: the second builder takes the place of the first, so a stays 0
  // and the name is listed once.
  e.RegisterScene("GM3", 4, [&](ve::Engine&) { ++a; });
  e.RegisterScene("GM3", 4, [&](ve::Engine&) { ++b; });
  ASSERT_TRUE(e.LoadSceneNow("GM3"));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(e.SceneNames().size(), 1u);
}
}  // namespace
