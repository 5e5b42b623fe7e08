/*
 * Fills a hub tile from saved progress and passes its tap, by game id, to the hub controller,
 * which does the lock and scene checks.
 */
#include "hub/home_item.h"

#include <string>

#include "core/my_utils.h"
#include "engine/ui/graphics.h"
#include "hub/end_game.h"
#include "hub/home_control.h"

namespace vellora {

void HomeItem::SetMeUp(int theID, ve::TexturePtr theIcon) {
  myGameID = theID;
  if (theID >= 0 && theID <= 9) {
    if (myIcon) myIcon->SetTexture(std::move(theIcon));
    const int b = MyUtils::GetBestStarOfAGame(theID);
    // A best of 2 lights stars 0 and 1 and leaves star 2 in the unearned colour.
    for (size_t i = 0; i < myStars.size(); ++i)
      if (myStars[i]) myStars[i]->color = cForStar[static_cast<int>(i) < b ? 1 : 0];
    if (myPlayed) {
      const int n = EndGame::GamesPlayed(theID);
      myPlayed->SetText(std::to_string(n) + (n == 1 ? " play" : " plays"));
      // The chip is the text's parent, so hiding it hides both.
      if (ve::GameObject* chip = myPlayed->gameObject().parent()) chip->SetActive(n > 0);
    }
  } else if (theID == 10) {
    if (myProgress)
      myProgress->SetText("level " + std::to_string(MyUtils::GetSaveInt("EyesNoseLipsProgress", 0)) + " / " +
                          std::to_string(kPuzzleLevels));
  }
  // Game 11 keeps what the scene gave its tile.
}

void HomeItem::TapOnMe() {
  if (hControl) hControl->pickAGame(myGameID);
}

}  // namespace vellora
