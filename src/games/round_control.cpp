/*
 * Holds the screen switching and end panel steps shared by the games; a null screen is skipped, so
 * a game may leave some out.
 */
#include "games/round_control.h"

#include <initializer_list>

#include "core/my_utils.h"
#include "engine/scene/game_object.h"
#include "hub/end_game.h"

namespace vellora {

void QuitToHome() { MyUtils::toHome(); }

void Show(ve::GameObject* o, bool on) {
  if (o) o->SetActive(on);
}

void ShowEndPanel(ve::GameObject* over, int score, const std::string& note) {
  if (!over) return;
  if (auto* panel = over->GetComponent<EndGame>()) {
    // An empty note leaves roundNote as it was.
    if (!note.empty()) panel->roundNote = note;
    panel->showTheOver(score);
  }
  over->SetActive(true);
}

void GameScreens::HideScreens() {
  for (ve::GameObject* c : {_Loading, _Pregame, _PlayUI, _Over}) Show(c, false);
}

}  // namespace vellora
