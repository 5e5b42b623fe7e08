// The result panel shared by the rated games: score, best score, stars, the
// saved best, the leaderboard report, the daily-mission badge and the
// delayed interstitial. One copy sits in each game's game-over container.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "widgets/style.h"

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
  std::array<ve::Color, 2> CLForStar{style::kPanelStarOff, ve::kWhite};
  ve::GameObject* _DLCompletion = nullptr;
  // The game's own replay, when it offers one (bound to the replay button).
  std::function<void()> replay;

  // ---- the player's record in this game (kept beside the best score):
  // rounds with a score, and their last scores ----
  static constexpr int kRecentCount = 10;
  static inline const std::string kPlayedPrefix = "GamesPlayed";    // int per game id
  static inline const std::string kRecentPrefix = "RecentScores";  // "12,0,31" oldest first
  ve::Text* _TxtPlayed = nullptr;
  std::array<ve::Image*, kRecentCount> _RecentBars{};  // left to right, oldest first
  std::array<ve::Text*, kRecentCount> _RecentValues{};  // each bar's score, under it
  // The short form of a score under its bar: 7, 120, 4.2k, 56k, 1.2M.
  static std::string_view ShortNumber(int v, char (&buf)[12]);
  float recentBarHeight = 100;
  ve::Color recentColor = style::kRecentBar, latestColor = style::kRecentLatest;
  // A line about how the round ended (a quiz names the song that ended it);
  // the game sets it before showTheOver, which clears it afterwards.
  ve::Text* _TxtRoundNote = nullptr;
  std::string roundNote;
  // Called with whether the mission badge shows, so the view can close the gap.
  std::function<void(bool)> onBadge;

  // The saved record: games played and the last scores, oldest first.
  static int GamesPlayed(int gid);
  static std::vector<int> RecentScores(int gid);
  // Reads a saved score list into `out` (at most the last ten numbers);
  // returns how many. Anything this panel did not write reads as none.
  static int ParseRecent(std::string_view saved, std::array<int, kRecentCount>& out);

  // Reads the game's record and makes the keys and texts a game over
  // writes, so showing the panel later reads no saved string and makes no
  // new text. The panel's builder calls it when the scene loads.
  void PrepareFor(int gid);

  void showTheOver(int theScore);
  void clickLeaderBoard();
  void ClickHome();
  void ClickReplay();

  // What the last showTheOver found, for the panel's animation.
  int lastStars() const { return last_stars_; }
  bool lastWasNewBest() const { return last_new_best_; }

 private:
  void Celebrate();
  // `record`: count the round and keep its score (a round with a score);
  // otherwise only show the record as it stands.
  void RecordAndShowStats(int theScore, int best, bool record);
  void SaveRecord();
  static void Put(ve::Text* t, std::string_view s);
  std::string_view Format(std::string_view head, int v);

  int last_stars_ = 0;
  bool last_new_best_ = false;
  // What PrepareFor read and made, kept from one game over to the next.
  int prepared_gid_ = -1;
  std::string played_key_, recent_key_, star_key_;
  std::array<int, kRecentCount> recent_{};
  int recent_n_ = 0;
  std::string recent_text_;  // the saved form of recent_
  char line_[48] = {};       // a formatted panel line
};

}  // namespace vellora
