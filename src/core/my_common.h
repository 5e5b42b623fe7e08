// Process-wide shared state and the catalogue tables. The state lives in
// the running engine (so each headless test app starts a fresh run); the
// tables are the content tables.
#pragma once
#include <string>
#include <vector>

namespace vellora {

struct MyCommon {
  int playingGame = 0;
  // The hub's tile group (0-2) open when the game was picked, or -1.
  int fromGroup = -1;
  bool _CreatedGeneral = false;
  // The mobile-services layer (adverts, leaderboards) is initialised once per run.
  bool _ServicesInitialised = false;
  bool _LeaderboardsInitialised = false;

  static inline const std::string _AdObjectName = "Adnetworks";
  static inline const std::string _DailyMissionName = "DailyMissions";
  static inline const std::string _PromoObjectName = "MyPromotion";
  static inline const std::string _OpenCountKey = "OpenCount";
  static inline const std::string _LDBPrefix = "Leaderboard";

  static const std::vector<std::string>& _Members();
  static const std::vector<std::string>& SongList();
  static const std::vector<std::string>& _ListGameNames();

  // The state of the run the current engine is playing.
  static MyCommon& Get();
};

}  // namespace vellora
