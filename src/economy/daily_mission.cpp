/*
 * Picks the day's missions, restores them on later runs of the same day, records completions and
 * hands out reward links. CallInit sets the day stamp and reads the links, so it has to run before
 * a reward is asked for; NewMissionsForToday then fills the arrays and lets AMissionCompleted
 * answer. Completion is a saved stamp compared with todayString, so a new day needs no clearing.
 */
#include "economy/daily_mission.h"

#include "content/games.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"

namespace vellora {

namespace {
std::string Key(const char* word, int order) { return word + std::to_string(order); }
}  // namespace

std::vector<int> DailyMission::MissionGames() {
  std::vector<int> ids;
  for (const content::GameRow& g : content::Games())
    if (g.mission) ids.push_back(g.id);
  return ids;
}

void DailyMission::CallInit() {
  todayString = MyUtils::CheckDate();
  _LinksOfReward.clear();
  auto* res = engine().Get<ve::Resources>();
  auto text = res ? res->LoadText("RewardLinks") : std::nullopt;
  if (!text) {
    engine().log().Error("RewardLinks is missing: rewards cannot be shown");
    return;
  }
  // A final newline adds no entry, but a blank line between links keeps its place as an empty one,
  // so later links keep their index.
  size_t start = 0;
  const std::string& t = *text;
  while (start < t.size()) {
    size_t end = t.find('\n', start);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    _LinksOfReward.push_back(line);
    start = end + 1;
  }
}

// Returns true when a fresh set was made, false when today's saved one was restored.
bool DailyMission::NewMissionsForToday() {
  // Without a stamp the set would be saved under "" and remade every run.
  if (todayString.empty()) todayString = MyUtils::CheckDate();
  myMissionGameID = {};
  myRewards = {};
  myCompletion = {};
  if (MyUtils::GetSaveString("LastDayMissionsCreated", "20180000") == todayString) {
    for (int i = 0; i < amountOfMission; ++i) {
      myMissionGameID[i] = MyUtils::GetSaveInt(Key("MissionGameID_", i), 0);
      myRewards[i] = MyUtils::GetSaveString(Key("MissionReward", i), "");
      myCompletion[i] = ThisMissionIsCompleted(i);
    }
    missionsAreReady = true;
    return false;
  }
  RandomizeGlobal::ShuffleInt(avaiGameIDs);
  for (int i = 0; i < amountOfMission; ++i) {
    // The index is unchecked: avaiGameIDs must hold at least amountOfMission ids.
    myMissionGameID[i] = avaiGameIDs[i];
    MyUtils::UpdateSaveInt(Key("MissionGameID_", i), myMissionGameID[i]);
    myRewards[i].clear();
    MyUtils::UpdateSaveString(Key("MissionReward", i), "");
    myCompletion[i] = false;
  }
  // Written last: a run cut short before this line makes the set again.
  MyUtils::UpdateSaveString("LastDayMissionsCreated", todayString);
  missionsAreReady = true;
  return true;
}

bool DailyMission::AMissionCompleted(int gID) {
  // Until a set is loaded the ids are all 0 and would match a game with id 0.
  if (!missionsAreReady) return false;
  for (int i = 0; i < amountOfMission; ++i) {
    if (myMissionGameID[i] != gID) continue;
    if (ThisMissionIsCompleted(i)) return true;
    myCompletion[i] = true;
    MyUtils::UpdateSaveString(Key("LastDayICompleted", i), todayString);
    return true;
  }
  return false;
}

bool DailyMission::ThisMissionIsCompleted(int order) const {
  return MyUtils::GetSaveString(Key("LastDayICompleted", order), "20160000") == todayString;
}

std::string DailyMission::IDOfAReward(int rOrder) {
  if (rOrder < 0 || rOrder >= amountOfMission) return {};
  // A link already given is returned again, so reopening a reward does not move the cycle on.
  if (myRewards[rOrder].size() <= 1) {
    int n = MyUtils::GetSaveInt("TheLastRewardOrder", -1) + 1;
    // With totalReward at 88, a saved 87 becomes 88 and wraps to 0; with nothing saved, -1 + 1
    // starts at the first link.
    if (n >= totalReward || n < 0) n = 0;
    if (n >= static_cast<int>(_LinksOfReward.size())) {
      // A short link list would index past its end; hand out nothing.
      engine().log().Error("RewardLinks holds fewer links than the reward cycle");
      return {};
    }
    MyUtils::UpdateSaveInt("TheLastRewardOrder", n);
    myRewards[rOrder] = _LinksOfReward[n];
    MyUtils::UpdateSaveString(Key("MissionReward", rOrder), myRewards[rOrder]);
  }
  return myRewards[rOrder];
}

}  // namespace vellora
