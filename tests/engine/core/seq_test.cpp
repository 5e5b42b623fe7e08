/*
 * Tests coroutine sequences: when they start, when they resume, how they are stopped and what they
 * cost. A component starts a sequence, which runs at once up to its first wait; after that the
 * engine's frames carry it on. Game waits follow scaled time, real-time waits do not, and awaited
 * objects are asked whether they are done. Stopping a sequence or destroying its owner destroys
 * the coroutine and so runs its scope guards. The last tests count allocations and compare long
 * names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace {
using ve::Engine;
using ve::Seq;

// Waits turn into whole frames at this length: 0.1 s is 12 frames, 0.2 s is 24, 0.25 s is 30 and
// 0.5 s is 60.
constexpr double kDt = 1.0 / 120;

struct Host : ve::Component {
  std::vector<std::string> log;
  // Stays 0, and resumed_at stays -1, until WaitHalf has come back from its wait.
  uint64_t resumed_frame = 0;
  double resumed_at = -1;

  Seq WaitHalf() {
    log.push_back("begin");
    co_await ve::Wait(0.5);
    resumed_frame = engine().time().frameCount();
    resumed_at = engine().time().time();
    log.push_back("end");
  }
  Seq Frames() {
    log.push_back("f0");
    co_await ve::NextFrame();
    log.push_back("f1");
    co_await ve::EndOfFrame();
    log.push_back("eof");
  }
  // The loop has no exit, so the guard can run only when the suspended coroutine is destroyed from
  // outside. A set flag therefore proves the cleanup of a killed sequence. ticks is 1 after the
  // start and grows by one per frame.
  Seq Forever(int* ticks, bool* cleaned) {
    ve::ScopeGuard g([cleaned] { *cleaned = true; });
    for (;;) {
      ++*ticks;
      co_await ve::NextFrame();
    }
  }
  Seq Child(std::vector<std::string>* l) {
    l->push_back("child-begin");
    co_await ve::Wait(0.1);
    l->push_back("child-end");
  }
  // Awaiting a child starts it on the spot and holds the parent until the child has ended.
  Seq Parent() {
    log.push_back("parent-begin");
    co_await Child(&log);
    log.push_back("parent-end");
  }
  void Update() override { log.push_back("Update"); }
};

struct Fixture : ::testing::Test {
  // Counters outlive the engine: its teardown kills sequences, which run
  // their guards.
  int t1 = 0, t2 = 0, ticks = 0;
  bool c1 = false, c2 = false, cleaned = false;
  Engine e;
  // Owned by the engine; it dangles once a test has destroyed the object and run the frame.
  Host* host = nullptr;
  void SetUp() override { host = &e.CreateObject("Host").AddComponent<Host>(); }
};

TEST_F(Fixture, FirstStepRunsAtOnce) {
  host->StartSequence(host->WaitHalf());
  EXPECT_EQ(host->log, (std::vector<std::string>{"begin"}));
}

TEST_F(Fixture, WaitFollowsTheTimeScale) {
  e.time().SetTimeScale(0.5f);
  e.Frame(kDt);  // game time 1/240
  const double start = e.time().time();
  const uint64_t start_frame = e.time().frameCount();
  host->StartSequence(host->WaitHalf());
  // 0.5 s of game time at half speed is 1 s of frames: 120 frames.
  for (int i = 0; i < 119; ++i) e.Frame(kDt);
  // 119 frames of 1/240 s game time come to about 0.496 s, just short of the half second; the
  // 120th completes it.
  EXPECT_EQ(host->resumed_frame, 0u) << "resumed too early";
  e.Frame(kDt);
  EXPECT_EQ(host->resumed_frame, start_frame + 120);
  EXPECT_NEAR(host->resumed_at - start, 0.5, 1e-6);
}

TEST_F(Fixture, NextFrameResumesAfterUpdateAndEndOfFrameInTheSameFrame) {
  e.Frame(kDt);
  // Drops the "Update" entry of the frame before, so the comparisons start from an empty log.
  host->log.clear();
  host->StartSequence(host->Frames());
  EXPECT_EQ(host->log, (std::vector<std::string>{"f0"}));
  e.Frame(kDt);
  // The sequence resumes after the Update of the next frame, then reaches
  // the end of that same frame.
  EXPECT_EQ(host->log, (std::vector<std::string>{"f0", "Update", "f1", "eof"}));
}

TEST_F(Fixture, StopByNameRunsTheScopeGuard) {
  host->StartSequence("Loop", host->Forever(&ticks, &cleaned));
  e.Frame(kDt);
  e.Frame(kDt);
  // One tick from the start and one from each of the two frames.
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(host->IsSequenceRunning("Loop"));
  // A name that matches nothing must leave the running sequence alone.
  host->StopSequence("Other");
  EXPECT_TRUE(host->IsSequenceRunning("Loop"));
  host->StopSequence("Loop");
  // The guard has run by the time StopSequence returns, with no frame needed.
  EXPECT_TRUE(cleaned);
  EXPECT_FALSE(host->IsSequenceRunning("Loop"));
  e.Frame(kDt);
  EXPECT_EQ(ticks, 3);
}

TEST_F(Fixture, SeveralSideBySideAndChildSequences) {
  host->StartSequence("A", host->Forever(&t1, &c1));
  host->StartSequence("B", host->Forever(&t2, &c2));
  host->log.clear();
  host->StartSequence(host->Parent());
  EXPECT_EQ(host->log, (std::vector<std::string>{"parent-begin", "child-begin"}));
  // 13 frames are about 0.108 s, enough for the child's 0.1 s wait. The endless ones tick once at
  // the start and 13 times after it, hence 14.
  for (int i = 0; i < 13; ++i) e.Frame(kDt);
  EXPECT_EQ(t1, 14);
  EXPECT_EQ(t2, 14);
  // A missing entry gives the log's size as its position. The first check below would thus pass
  // without "parent-end"; the second one rules that out.
  auto at = [&](const char* w) { return std::find(host->log.begin(), host->log.end(), w) - host->log.begin(); };
  EXPECT_LT(at("child-end"), at("parent-end"));
  EXPECT_LT(at("parent-end"), static_cast<long>(host->log.size()));
}

TEST_F(Fixture, DestroyedOwnerKillsItsSequences) {
  host->StartSequence(host->Forever(&ticks, &cleaned));
  // Queued until the end of the next frame, where the owner goes and takes the suspended sequence
  // with it.
  e.Destroy(host->gameObject());
  e.Frame(kDt);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(e.sequences().Count(), 0u);
}

TEST_F(Fixture, RealtimeWaitIgnoresTheTimeScale) {
  bool game = false, real = false;
  // The flag comes as a parameter because parameters are copied into the coroutine's own frame. A
  // capture would stay in the lambda object and dangle if the coroutine outlived it.
  auto wait_game = [](bool* f) -> Seq {
    co_await ve::Wait(0.25);
    *f = true;
  };
  auto wait_real = [](bool* f) -> Seq {
    co_await ve::WaitRealtime(0.25);
    *f = true;
  };
  e.time().SetTimeScale(0);  // a paused game
  host->StartSequence(wait_game(&game));
  host->StartSequence(wait_real(&real));
  // 29 frames are about 0.242 s of real time; the 30th reaches 0.25. Game time has not moved at
  // all meanwhile.
  for (int i = 0; i < 29; ++i) e.Frame(kDt);
  EXPECT_FALSE(real);
  e.Frame(kDt);
  EXPECT_TRUE(real);
  EXPECT_FALSE(game);
  // The game wait still has its whole 0.25 s to go, so it needs 30 more frames at normal speed.
  e.time().SetTimeScale(1);
  for (int i = 0; i < 30; ++i) e.Frame(kDt);
  EXPECT_TRUE(game);
}

TEST_F(Fixture, HiddenOwnerKeepsItsSequencesRunning) {
  host->StartSequence("Loop", host->Forever(&ticks, &cleaned));
  host->gameObject().SetActive(false);
  host->SetEnabled(false);
  for (int i = 0; i < 3; ++i) e.Frame(kDt);
  // One tick at the start plus three frames: neither the inactive object nor the disabled
  // component pauses the sequence.
  EXPECT_EQ(ticks, 4);
  EXPECT_FALSE(cleaned);
  EXPECT_TRUE(host->IsSequenceRunning("Loop"));
}

// Has nothing but IsDone(), which is all a type needs to be awaited.
struct FakeRequest {
  bool done = false;
  bool IsDone() const { return done; }
};

TEST_F(Fixture, AwaitsAnythingWithIsDone) {
  FakeRequest req;
  bool finished = false;
  auto body = [](FakeRequest* r, bool* f) -> Seq {
    // Awaits the caller's own object, not a copy, so that setting done from the test is seen; req
    // has to outlive the wait.
    co_await *r;
    *f = true;
  };
  host->StartSequence(body(&req, &finished));
  e.Frame(kDt);
  EXPECT_FALSE(finished);
  req.done = true;
  e.Frame(kDt);
  EXPECT_TRUE(finished);

  // The same through a shared_ptr, where the coroutine's parameter holds a share of the request
  // for as long as the sequence lives.
  auto shared = std::make_shared<FakeRequest>();
  bool f2 = false;
  auto body2 = [](std::shared_ptr<FakeRequest> r, bool* f) -> Seq {
    co_await r;
    *f = true;
  };
  host->StartSequence(body2(shared, &f2));
  shared->done = true;
  e.Frame(kDt);
  EXPECT_TRUE(f2);

  int polls = 0;
  auto body3 = [](int* p) -> Seq { co_await ve::WaitUntil([p] { return ++*p >= 3; }); };
  host->StartSequence("until", body3(&polls));
  // The predicate turns true on its third call. At one call per frame, five frames leave room to
  // spare.
  for (int i = 0; i < 5; ++i) e.Frame(kDt);
  EXPECT_FALSE(host->IsSequenceRunning("until"));
}

TEST_F(Fixture, ExceptionEndsOnlyThatSequence) {
  e.log().SetQuiet(true);
  auto bad = []() -> Seq {
    // Suspends first, so that the exception is thrown while the engine is resuming the sequence in
    // a frame and not inside StartSequence.
    co_await ve::NextFrame();
    throw std::runtime_error("boom");
  };
  host->StartSequence("bad", bad());
  host->StartSequence("good", host->Forever(&ticks, &cleaned));
  e.Frame(kDt);
  EXPECT_FALSE(host->IsSequenceRunning("bad"));
  EXPECT_TRUE(host->IsSequenceRunning("good"));
}

TEST(Time, FixedStepsFromTheAccumulatorAndGapsDropped) {
  ve::Time t;
  int steps = 0;
  // BeginFrame returns the number of fixed steps owed. One second in 120 frames gives 50, so a
  // step is 0.02 s, and the remainders carry over from frame to frame.
  for (int i = 0; i < 120; ++i) steps += t.BeginFrame(1.0 / 120);
  EXPECT_EQ(steps, 50);
  EXPECT_NEAR(t.time(), 1.0, 1e-9);
  // A five-second gap counts as real time, taking it from 1 to 6, but adds neither game time nor
  // fixed steps.
  EXPECT_EQ(t.BeginFrame(5.0), 0) << "a resume from sleep must not fast-forward";
  EXPECT_NEAR(t.time(), 1.0, 1e-9);
  EXPECT_NEAR(t.realtime(), 6.0, 1e-9);
  t.SetTimeScale(0);
  EXPECT_EQ(t.BeginFrame(0.5), 0);
}

}  // namespace

namespace {
TEST(SeqTiming, FloatDelaysResumeOnTheirFrame) {
  ve::Engine e;
  auto& host = e.CreateObject("Host").AddComponent<Host>();
  uint64_t resumed = 0;
  auto body = [](ve::Engine* en, uint64_t* at) -> Seq {
    // As a double the delay is about 0.200000003 s, a hair past the 24th frame. A strict
    // comparison would resume on the 25th, so the wait has to forgive that much.
    co_await ve::Wait(0.2f);  // 0.2f is slightly more than 0.2
    *at = en->time().frameCount();
  };
  e.Frame(kDt);
  const uint64_t start = e.time().frameCount();
  host.StartSequence(body(&e, &resumed));
  // Runs past the expected frame, so a late resume shows up as a wrong frame number rather than as
  // 0.
  for (int i = 0; i < 30; ++i) e.Frame(kDt);
  EXPECT_EQ(resumed, start + 24);
}
}  // namespace

#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"

long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {
struct Pulser : ve::Component {
  int beats = 0;
  // Waits after the last beat too, so Beat(2) lasts 0.1 s, or 12 frames, and fits well within the
  // 20 frames of a round.
  Seq Beat(int n) {
    for (int i = 0; i < n; ++i) {
      ++beats;
      co_await ve::Wait(0.05);
    }
  }
  Seq Phrase() {
    co_await Beat(2);  // a child frame
    co_await ve::EndOfFrame();
    ++beats;
  }
  Seq Hold(bool* cleaned) {
    ve::ScopeGuard g([cleaned] { *cleaned = true; });
    for (;;) co_await ve::NextFrame();
  }
};

// What a game does every round: start sequences by literal and by built
// names longer than a short string holds, run them to the end, stop one by
// name. After the first round has warmed what it uses, none allocates.
TEST(SeqPool, StartingAndFinishingSequencesAllocatesNothing) {
  ve::Engine e;
  auto& p = e.CreateObject("Pulser").AddComponent<Pulser>();
  const std::string built = "RunLoadThumbnail" + std::to_string(12);
  bool cleaned = false;
  // Read before the first sequence starts, and compared when none is left, so blocks still held at
  // the end would show.
  const size_t spare_frames = ve::SeqFrames::FreeBlocks();
  for (int round = 0; round < 20; ++round) {
    // Read anew each round, after the built name was made outside the loop, so the difference
    // covers just the sequence work of that round.
    const long long before = bench::Allocations(), mallocs = ThreadMallocs();
    p.StartSequence("RunTheCountdownToTheEnd", p.Phrase());
    p.StartSequence(built, p.Hold(&cleaned));
    p.StartSequence(p.Beat(1));
    for (int f = 0; f < 20; ++f) e.Frame(kDt);
    EXPECT_TRUE(p.IsSequenceRunning(built));
    p.StopSequence(built);
    EXPECT_TRUE(cleaned);
    // Reset so that the next round's check cannot pass on this round's cleanup.
    cleaned = false;
    e.Frame(kDt);
    EXPECT_FALSE(p.IsSequenceRunning("RunTheCountdownToTheEnd")) << "round " << round;
    if (round > 0) {
      EXPECT_EQ(bench::Allocations(), before) << "round " << round;
      EXPECT_EQ(ThreadMallocs(), mallocs) << "round " << round;
    }
  }
  // Four beats a round: two from the child, one from Phrase after it, and one from the separate
  // Beat(1).
  EXPECT_EQ(p.beats, 20 * 4);
  EXPECT_EQ(e.sequences().Count(), 0u);
  EXPECT_EQ(ve::SeqFrames::FreeBlocks(), spare_frames) << "every frame went back";
}

// Names are kept whole, also past the room in the entry.
TEST(SeqPool, NamesOfAnyLengthStopTheirOwnSequence) {
  ve::Engine e;
  auto& p = e.CreateObject("Pulser").AddComponent<Pulser>();
  // The two names differ only in their 80th character; comparing a shortened copy would stop both
  // sequences.
  const std::string long_a(80, 'a'), long_b = std::string(79, 'a') + "b";
  bool ca = false, cb = false, cs = false;
  p.StartSequence(long_a, p.Hold(&ca));
  p.StartSequence(long_b, p.Hold(&cb));
  p.StartSequence(std::string(48, 's'), p.Hold(&cs));
  p.StopSequence(long_a);
  EXPECT_TRUE(ca);
  EXPECT_FALSE(cb);
  EXPECT_TRUE(p.IsSequenceRunning(long_b));
  EXPECT_TRUE(p.IsSequenceRunning(std::string(48, 's')));
  // A name that is merely the beginning of a running one must not match it.
  EXPECT_FALSE(p.IsSequenceRunning(std::string(47, 's')));
  p.StopSequence(std::string(48, 's'));
  EXPECT_TRUE(cs);
}
}  // namespace
