// The result panel shared by games 0 to 9: score, best score, stars, the
// saved best, the leaderboard report, the daily-mission badge and the
// delayed interstitial. One copy sits in each game's game-over container.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace ve {
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class EndGame : public ve::Component {
 public:
  ve::Text* cScore = nullptr;
  ve::Text* bScore = nullptr;
  std::string ldbID;
  std::vector<ve::Image*> _Stars;
  std::array<ve::Color, 2> CLForStar{ve::Color{0.3f, 0.26f, 0.48f, 1}, ve::kWhite};
  ve::GameObject* _DLCompletion = nullptr;
  // The game's own replay, when it offers one (bound to the replay button).
  std::function<void()> replay;

  // ---- the player's record in this game (kept beside the best score) ----
  static constexpr int kRecentCount = 10;
  static inline const std::string kPlayedPrefix = "GamesPlayed";    // int per game id
  static inline const std::string kRecentPrefix = "RecentScores";  // "12,0,31" oldest first
  ve::Text* _TxtPlayed = nullptr;
  std::array<ve::Image*, kRecentCount> _RecentBars{};  // left to right, oldest first
  float recentBarHeight = 100;
  ve::Color recentColor{0.72f, 0.66f, 0.91f, 1}, latestColor{1, 0.31f, 0.55f, 1};
  // A line about how the round ended (a quiz names the song that ended it);
  // the game sets it before showTheOver, which clears it afterwards.
  ve::Text* _TxtRoundNote = nullptr;
  std::string roundNote;
  // Called with whether the mission badge shows, so the view can close the gap.
  std::function<void(bool)> onBadge;

  // The saved record: games played and the last scores, oldest first.
  static int GamesPlayed(int gid);
  static std::vector<int> RecentScores(int gid);

  void showTheOver(int theScore);
  void clickLeaderBoard();
  void ClickHome();
  void ClickReplay();

  // What the last showTheOver found, for the panel's animation.
  int lastStars() const { return last_stars_; }
  bool lastWasNewBest() const { return last_new_best_; }

 private:
  void Celebrate();
  void RecordAndShowStats(int gid, int theScore, int best);
  int last_stars_ = 0;
  bool last_new_best_ = false;
};

}  // namespace vellora
