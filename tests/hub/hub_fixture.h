// Helpers shared by the hub's end-to-end tests: reaching the hub's
// components and the usual ways into the home scene.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "content/games.h"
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
  const auto games = content::Games();
  for (auto g = games.rbegin(); g != games.rend(); ++g)
    if (!app.engine().HasScene(std::string(g->scene))) return g->id;
  return -1;
}
// Every game of the table, by id.
inline std::vector<int> GameIds() {
  std::vector<int> ids;
  for (const content::GameRow& g : content::Games()) ids.push_back(g.id);
  return ids;
}
inline int GroupOf(int id) { return static_cast<int>(content::FindGame(id)->group); }

}  // namespace hubtest
