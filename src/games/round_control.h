// The round shell every game shares: Quit back to Home, the screens of a
// round and the end panel's score, and for the arcade games the round's
// state. The scenes' side of the shell is in scene_kit.h.
#pragma once
#include <string>

#include "engine/scene/component.h"

namespace vellora {

// Quit in every game: back to Home.
void QuitToHome();

// Shows or hides a screen or part of one that may not be there.
void Show(ve::GameObject* o, bool on);

// The end of a round: `score` on the end panel under `over` (with `note`
// under it, when there is one), then the panel shown.
void ShowEndPanel(ve::GameObject* over, int score, const std::string& note = {});

// An arcade round: loading, the card before it, the play, the end panel.
enum class RoundState { Loading = 0, Ready = 1, Playing = 2, Over = 3 };

// What every game's controller may share: its screens, Quit, and the score
// on the end panel.
class GameScreens : public ve::Component {
 public:
  // The loading cover, the start card, the play's own screen and the end
  // panel; a game may leave out any but the last.
  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _Pregame = nullptr;
  ve::GameObject* _PlayUI = nullptr;
  ve::GameObject* _Over = nullptr;

  void ClickQuit() { QuitToHome(); }

 protected:
  // Every screen hidden.
  void HideScreens();
  void ShowEndPanel(int score, const std::string& note = {}) { vellora::ShowEndPanel(_Over, score, note); }
};

// The arcade controllers: the round's state beside its screens.
class RoundControl : public GameScreens {
 public:
  RoundState currentState = RoundState::Loading;

  // The card or the play: the round's music plays.
  bool inRound() const { return currentState == RoundState::Ready || currentState == RoundState::Playing; }
  bool playing() const { return currentState == RoundState::Playing; }
};

}  // namespace vellora
