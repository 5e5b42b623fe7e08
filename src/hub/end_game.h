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

  void showTheOver(int theScore);
  void clickLeaderBoard();
  void ClickHome();
  void ClickReplay();

  // What the last showTheOver found, for the panel's animation.
  int lastStars() const { return last_stars_; }
  bool lastWasNewBest() const { return last_new_best_; }

 private:
  void Celebrate();
  int last_stars_ = 0;
  bool last_new_best_ = false;
};

}  // namespace vellora
