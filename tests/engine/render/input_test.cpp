// Input: per-frame flags visible for the whole frame, injection, touches,
// keys, wheel, quit and SDL event mapping.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/event_clock.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"

namespace ve {
namespace {

// Records what Update and LateUpdate see each frame.
struct Probe : Component {
  struct Seen {
    bool pressed, released, held;
    Vec2 pos;
  };
  std::vector<Seen> update, late;
  void Update() override { update.push_back(Read()); }
  void LateUpdate() override { late.push_back(Read()); }
  Seen Read() const {
    const Input* in = engine().Get<Input>();
    return {in->PointerPressed(), in->PointerReleased(), in->PointerHeld(), in->PointerPosition()};
  }
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in.Attach(e);
    probe = &e.CreateObject("probe").AddComponent<Probe>();
  }
  void Frame() { e.Frame(1.0 / 120); }
  Engine e;
  Input in;
  Probe* probe = nullptr;
};

TEST_F(InputTest, PressIsSeenForTheWholeFrameItWasReadIn) {
  in.InjectPointerDown({10, 20});
  EXPECT_FALSE(in.PointerPressed());  // applied at the next Input phase, not at once
  Frame();
  ASSERT_EQ(probe->update.size(), 1u);
  EXPECT_TRUE(probe->update[0].pressed);
  EXPECT_TRUE(probe->late[0].pressed);
  EXPECT_TRUE(probe->update[0].held);
  EXPECT_EQ(probe->update[0].pos, Vec2(10, 20));
  Frame();
  EXPECT_FALSE(probe->update[1].pressed);
  EXPECT_TRUE(probe->update[1].held);
  in.InjectPointerMove({30, 40});
  in.InjectPointerUp();
  Frame();
  EXPECT_TRUE(probe->update[2].released);
  EXPECT_FALSE(probe->update[2].held);
  EXPECT_EQ(probe->update[2].pos, Vec2(30, 40));
  Frame();
  EXPECT_FALSE(probe->update[3].released);
}

TEST_F(InputTest, TapWithinOneFrameReportsBothEdges) {
  in.InjectPointerDown({5, 5});
  in.InjectPointerUp({5, 5});
  Frame();
  EXPECT_TRUE(probe->update[0].pressed);
  EXPECT_TRUE(probe->update[0].released);
  EXPECT_FALSE(probe->update[0].held);
  // A sequence resuming later in the frame still sees the press.
  bool seen_in_draw = false;
  e.AddHook(Phase::Draw, [&] { seen_in_draw = in.PointerPressed(); });
  in.InjectPointerDown({5, 5});
  Frame();
  EXPECT_TRUE(seen_in_draw);
}

TEST_F(InputTest, TwoTouchesAtOnceKeepTheirIdsAndPhases) {
  in.InjectTouch(0, TouchPhase::Began, {100, 1000});
  in.InjectTouch(1, TouchPhase::Began, {600, 200});
  Frame();
  struct Snap {
    int count;
    TouchPhase p0, p1;
    Vec2 pos1;
  };
  std::vector<Snap> snaps;
  e.AddHook(Phase::PostLate, [&] {
    const Touch* a = in.FindTouch(0);
    const Touch* b = in.FindTouch(1);
    snaps.push_back({in.TouchCount(), a ? a->phase : TouchPhase::Canceled, b ? b->phase : TouchPhase::Canceled,
                     b ? b->position : Vec2{}});
  });
  Frame();  // no events: both held, stationary
  in.InjectTouch(1, TouchPhase::Moved, {610, 220});
  Frame();
  in.InjectTouch(0, TouchPhase::Ended, {100, 1000});
  Frame();
  Frame();
  ASSERT_EQ(snaps.size(), 4u);
  EXPECT_EQ(snaps[0].count, 2);
  EXPECT_EQ(snaps[0].p0, TouchPhase::Stationary);
  EXPECT_EQ(snaps[1].p1, TouchPhase::Moved);
  EXPECT_EQ(snaps[1].pos1, Vec2(610, 220));
  EXPECT_EQ(snaps[2].p0, TouchPhase::Ended);  // the end is visible in its frame
  EXPECT_EQ(snaps[3].count, 1);               // and gone after it
  EXPECT_EQ(snaps[3].p1, TouchPhase::Stationary);
}

TEST_F(InputTest, FirstTouchDrivesThePointer) {
  in.InjectTouch(3, TouchPhase::Began, {50, 60});
  in.InjectTouch(4, TouchPhase::Began, {500, 600});
  Frame();
  EXPECT_TRUE(probe->update[0].pressed);
  EXPECT_EQ(probe->update[0].pos, Vec2(50, 60));
  in.InjectTouch(4, TouchPhase::Ended, {500, 600});  // the second finger lifting is no release
  Frame();
  EXPECT_FALSE(probe->update[1].released);
  EXPECT_TRUE(probe->update[1].held);
  in.InjectTouch(3, TouchPhase::Ended, {55, 65});
  Frame();
  EXPECT_TRUE(probe->update[2].released);
  EXPECT_EQ(probe->update[2].pos, Vec2(55, 65));
}

TEST_F(InputTest, KeysWheelAndQuit) {
  struct KeySeen {
    bool held, pressed, released;
  };
  std::vector<KeySeen> seen;
  Vec2 wheel;
  e.AddHook(Phase::PostLate, [&] {
    seen.push_back({in.KeyHeld(SDLK_SPACE), in.KeyPressed(SDLK_SPACE), in.KeyReleased(SDLK_SPACE)});
    wheel = in.WheelDelta();
  });
  in.InjectKey(SDLK_SPACE, true);
  in.InjectWheel({0, 2});
  Frame();
  in.InjectKey(SDLK_SPACE, true);  // a repeat is no new press
  Frame();
  in.InjectKey(SDLK_SPACE, false);
  Frame();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].pressed && seen[0].held);
  EXPECT_FALSE(seen[1].pressed);
  EXPECT_TRUE(seen[1].held);
  EXPECT_TRUE(seen[2].released && !seen[2].held);
  EXPECT_EQ(wheel, Vec2(0, 0));  // the wheel is per frame
  EXPECT_FALSE(in.KeyHeld(SDLK_ESCAPE));
  EXPECT_FALSE(e.quitRequested());
  in.InjectQuit();
  Frame();
  EXPECT_TRUE(e.quitRequested());
}

TEST_F(InputTest, SdlEventsAreMappedIntoTheDrawingArea) {
  // A 1000 x 800 window: the 9:16 area is 450 x 800 at x 275.
  const Letterbox lb = ComputeLetterbox(1000, 800);
  in.SetMapper([lb](Vec2 p) { return lb.ToViewport(p); });
  in.SetWindowSize({1000, 800});
  SDL_Event ev{};
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_LEFT;
  ev.button.x = 500;
  ev.button.y = 400;
  in.HandleSdlEvent(ev);
  // SDL's mouse copy of a touch is ignored (the finger event carries it).
  SDL_Event dup = ev;
  dup.button.which = SDL_TOUCH_MOUSEID;
  dup.type = SDL_MOUSEBUTTONUP;
  in.HandleSdlEvent(dup);
  Frame();
  EXPECT_TRUE(probe->update[0].pressed);
  EXPECT_FALSE(probe->update[0].released);
  EXPECT_EQ(probe->update[0].pos, Vec2(225, 400));
  SDL_Event f{};
  f.type = SDL_FINGERDOWN;
  f.tfinger.fingerId = 7;
  f.tfinger.x = 0.5f;
  f.tfinger.y = 0.25f;
  in.HandleSdlEvent(f);
  Vec2 touch_pos{-1, -1};
  e.AddHook(Phase::PostLate, [&] {
    for (int i = 0; i < in.TouchCount(); ++i)
      if (in.GetTouch(i).id == 7) touch_pos = in.GetTouch(i).position;
  });
  Frame();
  EXPECT_EQ(touch_pos, Vec2(225, 200));
  SDL_Event q{};
  q.type = SDL_QUIT;
  in.HandleSdlEvent(q);
  Frame();
  EXPECT_TRUE(e.quitRequested());
}

// The window's focus and a phone's background both arrive as focus edges,
// seen for one frame; a loss and a regain read in the same frame still
// report the loss, since the player looked away.
TEST_F(InputTest, FocusEdgesFromWindowAndAppEvents) {
  auto window = [](Uint8 what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    return ev;
  };
  auto app = [](Uint32 type) {
    SDL_Event ev{};
    ev.type = type;
    return ev;
  };
  struct Step {
    std::vector<SDL_Event> events;
    bool lost, gained, has;
  };
  const Step steps[] = {
      {{}, false, false, true},
      {{window(SDL_WINDOWEVENT_FOCUS_LOST)}, true, false, false},
      {{}, false, false, false},
      {{window(SDL_WINDOWEVENT_FOCUS_LOST)}, false, false, false},  // already away
      {{window(SDL_WINDOWEVENT_FOCUS_GAINED)}, false, true, true},
      {{window(SDL_WINDOWEVENT_RESIZED)}, false, false, true},
      {{app(SDL_APP_WILLENTERBACKGROUND), app(SDL_APP_DIDENTERFOREGROUND)}, true, true, true},
      {{app(SDL_APP_WILLENTERBACKGROUND)}, true, false, false},
      {{app(SDL_APP_DIDENTERFOREGROUND)}, false, true, true},
  };
  bool lost = false, gained = false, has = false;
  e.AddHook(Phase::PostLate, [&] {
    lost = in.FocusLost();
    gained = in.FocusGained();
    has = in.HasFocus();
  });
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    for (const SDL_Event& ev : steps[i].events) in.HandleSdlEvent(ev);
    Frame();
    EXPECT_EQ(lost, steps[i].lost);
    EXPECT_EQ(gained, steps[i].gained);
    EXPECT_EQ(has, steps[i].has);
  }
  in.InjectFocus(false);
  Frame();
  EXPECT_FALSE(in.HasFocus());
}

TEST_F(InputTest, EventFloodIsBoundedButEdgesSurvive) {
  for (int i = 0; i < 10000; ++i) in.InjectPointerMove({float(i), 0});
  in.InjectPointerDown({1, 1});
  Frame();
  EXPECT_TRUE(probe->update[0].pressed);
  EXPECT_EQ(probe->update[0].pos, Vec2(1, 1));
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {

// Events keep the time they happened, on the host clock the frames run on:
// injected times pass through, untimed ones take their frame's, a second
// press in a frame keeps the first's time, and SDL's millisecond stamps are
// moved onto the host clock by their age.
struct KeyTimes : Component {
  double d = -1, k = -1, j = -1, f = -1;
  void Update() override {
    const Input* in = engine().Get<Input>();
    d = in->KeyPressTime(SDLK_d);
    k = in->KeyPressTime(SDLK_k);
    j = in->KeyPressTime(SDLK_j);
    f = in->KeyPressTime(SDLK_f);
  }
};

TEST_F(InputTest, EventsKeepTheirOwnTimes) {
  auto& keys = e.CreateObject("keys").AddComponent<KeyTimes>();
  Frame();
  const double frame0 = e.time().hostTime();
  in.InjectTouch(4, TouchPhase::Began, {100, 200}, frame0 + 0.003);
  in.InjectKey(SDLK_d, true, frame0 + 0.005);
  in.InjectKey(SDLK_d, false, frame0 + 0.006);
  in.InjectKey(SDLK_d, true, frame0 + 0.007);  // again within the frame
  in.InjectKey(SDLK_k, true);
  Frame();
  ASSERT_EQ(in.TouchCount(), 1);
  EXPECT_DOUBLE_EQ(in.GetTouch(0).time, frame0 + 0.003);
  EXPECT_DOUBLE_EQ(keys.d, frame0 + 0.005);
  EXPECT_DOUBLE_EQ(keys.k, e.time().hostTime());
  EXPECT_EQ(keys.j, 0);
  // A move in a later frame stamps the contact anew.
  in.InjectTouch(4, TouchPhase::Moved, {110, 200}, e.time().hostTime() + 0.004);
  const double moved = e.time().hostTime() + 0.004;
  Frame();
  EXPECT_DOUBLE_EQ(in.GetTouch(0).time, moved);
  EXPECT_EQ(keys.d, 0) << "no press this frame";

  // SDL stamps: a key pressed 40 ms before it is handled.
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_f;
  const Uint32 now_ms = SDL_GetTicks();
  ev.common.timestamp = now_ms >= 40 ? now_ms - 40 : 0;
  const double before = HostSeconds();
  in.HandleSdlEvent(ev);
  Frame();
  if (now_ms >= 40) {
    EXPECT_NEAR(keys.f, before - 0.040, 0.003);
  }
}

// Every press of a frame with its own time, a key pressed twice included
// (a long frame, a stalled main thread): KeyPressTime keeps the first only.
struct PressList : Component {
  std::vector<Input::KeyPress> seen;
  double first_d = 0;
  void Update() override {
    const Input* in = engine().Get<Input>();
    for (int i = 0; i < in->KeyPressCount(); ++i) seen.push_back(in->GetKeyPress(i));
    first_d = in->KeyPressTime(SDLK_d);
  }
};

TEST_F(InputTest, EveryKeyPressOfAFrameKeepsItsOwnTime) {
  auto& list = e.CreateObject("list").AddComponent<PressList>();
  for (int i = 0; i < 60; ++i) Frame();
  const double h = e.time().hostTime();
  in.InjectKey(SDLK_d, true, h - 0.290);
  in.InjectKey(SDLK_d, false, h - 0.280);
  in.InjectKey(SDLK_j, true, h - 0.150);
  in.InjectKey(SDLK_d, true, h - 0.100);
  in.InjectKey(SDLK_d, true, h - 0.090);  // held: no new press
  Frame();
  ASSERT_EQ(list.seen.size(), 3u);
  EXPECT_EQ(list.seen[0].key, SDLK_d);
  EXPECT_DOUBLE_EQ(list.seen[0].time, h - 0.290);
  EXPECT_EQ(list.seen[1].key, SDLK_j);
  EXPECT_DOUBLE_EQ(list.seen[2].time, h - 0.100);
  EXPECT_DOUBLE_EQ(list.first_d, h - 0.290);
  list.seen.clear();
  Frame();
  EXPECT_TRUE(list.seen.empty()) << "cleared with the frame";
  EXPECT_EQ(in.KeyPressCount(), 0);
}

// The X server's milliseconds onto the host clock: probes bracket a server
// reading between two host readings. A server clock `off` seconds behind the
// host, read with a round trip of 50 to 400 us at random phases.
TEST(MsClockMapTest, BracketsTheOffsetAndFollowsAStep) {
  struct Case {
    double off;
    uint32_t start_ms;  // where the server's 32-bit clock stands at the start
  };
  for (const Case c : {Case{1234.5678, 5000u}, Case{-0.25, 4294967000u} /* wraps within the run */}) {
    SCOPED_TRACE(c.off);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> rt(0.00005, 0.0004), phase(0, 1);
    MsClockMap map;
    EXPECT_FALSE(map.ready());
    const double server0 = c.start_ms / 1000.0;  // server seconds at host `server0 + off`
    auto server_ms = [&](double host) {
      return static_cast<uint32_t>(static_cast<uint64_t>(std::floor((host - c.off) * 1000)) & 0xffffffffu);
    };
    double host = server0 + c.off;
    for (int i = 0; i < 40; ++i) {
      host += 0.2 + phase(rng) * 0.001;
      const double t0 = host, t1 = host + rt(rng);
      const double at = t0 + (t1 - t0) * phase(rng);
      map.AddProbe(t0, server_ms(at), t1);
    }
    ASSERT_TRUE(map.ready());
    EXPECT_LT(map.uncertainty(), 0.0006);
    // An event stamped in server millisecond x happened within it: the
    // mapping lands within half a millisecond and a little.
    for (double dt : {0.0, 0.3, 1.7}) {
      const double when = host + dt + 0.00037;
      EXPECT_NEAR(map.ToHost(server_ms(when)), when, 0.0006) << dt;
    }
  }
  // The server's clock steps by 80 ms (or the host's): the newest probes win.
  MsClockMap map;
  double host = 10;
  for (int i = 0; i < 20; ++i, host += 0.2) map.AddProbe(host, static_cast<uint32_t>((host - 5) * 1000), host + 0.0002);
  EXPECT_NEAR(map.ToHost(static_cast<uint32_t>((host - 5) * 1000)), host + 0.0005, 0.001);
  for (int i = 0; i < 3; ++i, host += 0.2) map.AddProbe(host, static_cast<uint32_t>((host - 5.08) * 1000), host + 0.0002);
  EXPECT_NEAR(map.ToHost(static_cast<uint32_t>((host - 5.08) * 1000)), host + 0.0005, 0.001);
}

// A platform stamp is only trusted near the event: none for a window that
// has no platform clock (the dummy video driver), so SDL's stamp stays.
TEST_F(InputTest, WithoutAPlatformClockSdlStampsStay) {
  EXPECT_EQ(MakeEventClock(nullptr), nullptr);
  EXPECT_EQ(in.eventClock(), nullptr);
}

}  // namespace
}  // namespace ve
