// Helpers shared by the hub's end-to-end tests: reaching the hub's
// components and the usual ways into the home scene.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "economy/daily_display.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "hub/home_control.h"
#include "hub/unlock_game.h"

namespace hubtest {

using vellora::TestApp;

inline vellora::HomeControl* Hub(TestApp& app) { return app.engine().FindComponent<vellora::HomeControl>(true); }
inline vellora::UnlockGame* Quiz(TestApp& app) { return app.engine().FindComponent<vellora::UnlockGame>(true); }
inline vellora::DailyDisplay* Daily(TestApp& app) { return app.engine().FindComponent<vellora::DailyDisplay>(true); }
inline vellora::DailyMission* Missions(TestApp& app) {
  ve::GameObject* o = app.engine().FindAny(vellora::MyCommon::_DailyMissionName);
  return o ? o->GetComponent<vellora::DailyMission>() : nullptr;
}

// The saved state of a player who accepted the policy (and passed the quiz).
inline void SeedPlayer(TestApp& app, bool unlocked) {
  app.store().SetInt("PolicyAccept", 1000);
  if (unlocked) app.store().SetInt("GameIsUnlocked", 1);
  app.store().Flush();
}

// Loads the hub and runs its start-up.
inline void OpenHub(TestApp& app) {
  ASSERT_TRUE(app.Load("Home"));
  app.Frames(2);
}

// An unlocked hub on a new day opens the daily dialog over everything.
inline void CloseDaily(TestApp& app) {
  if (app.Shown("DailyDialog")) app.Tap("BtnCloseDaily");
}

// A scene that stands in for a game not in this build (the real one when it is).
inline void RegisterStandIn(TestApp& app, const std::string& name, int index) {
  if (app.engine().HasScene(name)) return;
  app.engine().RegisterScene(name, index, [](ve::Engine& e) { e.CreateObject("StandIn"); });
}

// A game whose scene this build does not have yet, or -1.
inline int AMissingGame(TestApp& app) {
  for (int id = 11; id >= 0; --id)
    if (!app.engine().HasScene("GM" + std::to_string(id))) return id;
  return -1;
}
inline int GroupOf(int id) { return id <= 4 ? 0 : id <= 9 ? 1 : 2; }

}  // namespace hubtest
