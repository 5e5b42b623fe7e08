// One fixed step of the bridge (sync, Box2D step, write-back, contacts) for
// a game-sized scene: 20 boxes and a circle over a static ground.
#include <benchmark/benchmark.h>

#include "../common/alloc_counter.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"

namespace {

using namespace ve;

// Each benchmark builds one scene through Build, then Run times physics.Step() on it, once with
// dynamic and once with kinematic boxes. This component sits on the boxes and the ball, so contact
// callbacks are part of the timed step.
struct Counter : Component {
  int n = 0;
  void OnCollisionEnter(GameObject&) override { ++n; }
};

// Boxes stand in two rows of ten, 0.35 apart and 0.3 wide, leaving 0.05 between neighbours: i = 13
// lands at x = -2.15, y = 1.7. The pointers are borrowed, so they must not be used after the
// Engine is gone.
void Build(Engine& e, bool kinematic_boxes, std::vector<GameObject*>& boxes) {
  auto& ground = e.CreateObject("Ground");
  ground.transform().localPosition = {0, -5, 0};
  ground.AddComponent<BoxCollider2D>().size = {20, 1};
  for (int i = 0; i < 20; ++i) {
    auto& b = e.CreateObject("Block");
    b.transform().localPosition = {-3.2f + 0.35f * (i % 10), 1.0f + 0.7f * (i / 10), 0};
    auto& rb = b.AddComponent<Rigidbody2D>();
    if (kinematic_boxes) {
      rb.SetKinematic(true);
      // Gravity does not move a kinematic body, so it needs a velocity to fall.
      rb.SetVelocity({0, -0.5f});
    }
    b.AddComponent<BoxCollider2D>().size = {0.3f, 0.3f};
    b.AddComponent<Counter>();
    boxes.push_back(&b);
  }
  auto& ball = e.CreateObject("TheBall");
  ball.transform().localPosition = {0, 4, 0};
  ball.AddComponent<Rigidbody2D>();
  ball.AddComponent<CircleCollider2D>().radius = 0.25f;
  ball.AddComponent<Counter>();
}

void Run(benchmark::State& state, bool kinematic) {
  Engine e;
  e.log().SetQuiet(true);
  Physics physics;
  physics.Attach(e);
  std::vector<GameObject*> boxes;
  Build(e, kinematic, boxes);
  // One step before the count keeps first-step setup out of allocs/step.
  physics.Step();
  const long long before = bench::Allocations();
  int n = 0;
  for (auto _ : state) {
    physics.Step();
    // Keep the pile busy: every 100 steps the boxes are dropped again.
    if (++n % 100 == 0) {
      // Only the clock pauses: allocations made while resetting still count.
      state.PauseTiming();
      for (int i = 0; i < 20; ++i)
        boxes[i]->transform().localPosition = {-3.2f + 0.35f * (i % 10), 1.0f + 0.7f * (i / 10), 0};
      state.ResumeTiming();
    }
  }
  state.counters["allocs/step"] =
      benchmark::Counter(static_cast<double>(bench::Allocations() - before) / state.iterations());
}

void BM_Step20DynamicBoxes1Circle(benchmark::State& state) { Run(state, false); }
void BM_Step20KinematicBoxes1Circle(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_Step20DynamicBoxes1Circle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step20KinematicBoxes1Circle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
