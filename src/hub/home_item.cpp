/*
 * Fills one hub tile from its game's table row and the player's saved results, and hands a tap to
 * HomeControl with the id stored by that fill.
 */
#include "hub/home_item.h"

#include <string>

#include "content/games.h"
#include "core/my_utils.h"
#include "engine/ui/graphics.h"
#include "hub/end_game.h"
#include "hub/home_control.h"

namespace vellora {

void HomeItem::SetMeUp(int theID, ve::TexturePtr theIcon) {
  myGameID = theID;
  const content::GameRow* row = content::FindGame(theID);
  if (!row) return;
  if (myIcon && theIcon) myIcon->SetTexture(std::move(theIcon));
  if (row->rated()) {
    const int b = MyUtils::GetBestStarOfAGame(theID);
    // With a best of 2, stars 0 and 1 take cForStar[1] and star 2 takes cForStar[0].
    for (size_t i = 0; i < myStars.size(); ++i)
      if (myStars[i]) myStars[i]->color = cForStar[static_cast<int>(i) < b ? 1 : 0];
    if (myPlayed) {
      const int n = EndGame::GamesPlayed(theID);
      myPlayed->SetText(std::to_string(n) + (n == 1 ? " play" : " plays"));
      // The chip is the text's parent, so hiding it hides the count too.
      if (ve::GameObject* chip = myPlayed->gameObject().parent()) chip->SetActive(n > 0);
    }
  } else if (!row->progress_key.empty() && myProgress) {
    myProgress->SetText("level " + std::to_string(MyUtils::GetSaveInt(std::string(row->progress_key), 0)) + " / " +
                        std::to_string(row->progress_of));
  }
  // Any other tile keeps what the scene gave it.
}

void HomeItem::TapOnMe() {
  if (hControl) hControl->pickAGame(myGameID);
}

}  // namespace vellora
