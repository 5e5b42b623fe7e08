// A test-only scene that drops the flower wallet and the lives into a
// canvas the way a game scene will, with a controller that loads them when
// the scene starts and counts the resume messages it gets.
#pragma once
#include <string>

#include "app/headless/test_app.h"
#include "economy/ads_network.h"
#include "economy/flowers.h"
#include "economy/flowers_view.h"
#include "economy/lives.h"
#include "economy/lives_view.h"
#include "engine/core/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/recording_services.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "hub/end_game_view.h"

namespace economy_probe {

inline constexpr const char* kScene = "EconomyProbe";

struct ProbeControl : ve::Component {
  vellora::FlowerManager* wallet = nullptr;
  vellora::LifeManager* lives = nullptr;
  int resumes = 0;
  void Awake() override { OnMessage(vellora::LifeManager::kResumeMessage, [this] { ++resumes; }); }
  void Start() override {
    wallet->CheckCollect();
    if (lives->GetTheLives() == 0) lives->ClickShowDialog();
  }
};

inline void Build(ve::Engine& e) {
  namespace ui = ve::ui;
  ve::GameObject& canvas = ui::NewCanvas(e, "Canvas");
  ui::NewImage(e, "Background", canvas, ui::Fill(), vellora::style::kIndigo);
  ve::GameObject& ctl = e.CreateObject("ProbeControl");
  auto& pc = ctl.AddComponent<ProbeControl>();
  pc.wallet = vellora::BuildFlowerWallet(e, canvas, ui::Top(450, 40, 240, 72)).wallet;
  pc.lives = vellora::BuildLives(e, canvas, ui::Top(30, 40, 390, 72), pc.wallet, &ctl).lives;
}

inline void Register(vellora::TestApp& app) { app.engine().RegisterScene(kScene, 70, Build); }

// Registers and loads the scene and runs its first frame (the controller's Start).
inline void Open(vellora::TestApp& app) {
  Register(app);
  ASSERT_TRUE(app.Load(kScene));
  app.Frames(1);
}

// The hub makes the gateway; a test scene has to make its own.
inline vellora::AdsNetwork& MakeGateway(vellora::TestApp& app) {
  ve::GameObject& o = app.engine().CreateObject("Adnetworks");
  app.engine().DontDestroyOnLoad(o);
  auto& ads = o.AddComponent<vellora::AdsNetwork>();
  app.Frames(1);
  return ads;
}

inline ProbeControl& Control(vellora::TestApp& app) { return *app.Find("ProbeControl")->GetComponent<ProbeControl>(); }
inline vellora::FlowerManager& Wallet(vellora::TestApp& app) { return *Control(app).wallet; }
inline vellora::LifeManager& Lives(vellora::TestApp& app) { return *Control(app).lives; }

// Runs frames; the runner keeps the fake wall clock in step with game time.
inline void Play(vellora::TestApp& app, double seconds) { app.Advance(seconds); }

// Saves a date-and-time text for `seconds_ago` before the fake clock's now.
inline void SaveTimeAgo(vellora::TestApp& app, const std::string& key, double seconds_ago) {
  ve::FakeClock& c = app.clock();
  const int64_t ticks = *ve::ToTicks(c.LocalNow()) - static_cast<int64_t>(seconds_ago * ve::kTicksPerSecond);
  app.store().SetString(key, ve::EncodeDateTimeText(ve::FromTicks(ticks), c.UtcOffsetSeconds()));
}

// Seconds from the saved time under `key` to now (the key must hold a readable time).
inline double SecondsSince(vellora::TestApp& app, const std::string& key) {
  auto t = ve::ParseDateTimeText(app.store().GetString(key, ""), app.clock());
  return t ? ve::SecondsBetween(*t, app.clock().LocalNow()) : -1e9;
}

}  // namespace economy_probe
