// One game tile of the hub: icon, best stars (or the puzzle's level line)
// and a tap that starts the game.
#pragma once
#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "widgets/style.h"

namespace ve {
class Image;
class Text;
}

namespace vellora {

class HomeControl;

class HomeItem : public ve::Component {
 public:
  HomeControl* hControl = nullptr;
  int myGameID = 0;
  ve::Image* myIcon = nullptr;
  std::vector<ve::Image*> myStars;
  std::array<ve::Color, 2> cForStar{style::hub::kStarShape, style::hub::kGold};  // 0 unearned, 1 earned
  ve::Text* myProgress = nullptr;
  ve::Text* myPlayed = nullptr;  // a rated game: how often it was played (hidden before the first)

  void SetMeUp(int theID, ve::TexturePtr theIcon);
  void TapOnMe();
};

}  // namespace vellora
