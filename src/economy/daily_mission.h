// The day's three missions (two stars in three different games) and the
// reward photo cycle. Lives on the persistent object "DailyMissions"; all
// state is in the saved values, keyed by the day stamp.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/scene/component.h"

namespace vellora {

class DailyMission : public ve::Component {
 public:
  static constexpr int amountOfMission = 3;
  int totalReward = 88;
  // The games that may be missions, in the order of their table.
  static std::vector<int> MissionGames();
  std::vector<int> avaiGameIDs = MissionGames();
  std::vector<std::string> _LinksOfReward;
  std::string todayString;
  std::array<int, amountOfMission> myMissionGameID{};
  std::array<std::string, amountOfMission> myRewards{};
  std::array<bool, amountOfMission> myCompletion{};
  bool missionsAreReady = false;

  void CallInit();
  bool NewMissionsForToday();
  bool AMissionCompleted(int gID);
  std::string IDOfAReward(int rOrder);
  bool ThisMissionIsCompleted(int order) const;
};

}  // namespace vellora
