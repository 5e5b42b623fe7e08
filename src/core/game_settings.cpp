/*
 * Holds the table of the player's four choices and reads and writes each one through its row, so
 * key, default and panel text come from one place.
 */
#include "core/game_settings.h"

#include "engine/store/store.h"

namespace vellora {

const std::array<PlayerChoice, 4>& PlayerChoices() {
  static const std::array<PlayerChoice, 4> k = {{
      {Choice::ShowAnswer, "ShowAnswerAfterMiss", "Show the answer after a miss",
       "Quizzes show the right answer for a moment; a tap goes on", false},
      {Choice::HubMusic, "HubMusic", "Hub music", "Soft music on the main screen after the greeting song", true},
      {Choice::SmoothControls, "SmoothControls", "Smooth controls",
       "Razi: the turn speeds up as you hold, only top landings score. Angle Jump: an early tap is kept", false},
      {Choice::BackToGroup, "BackToGroup", "Back to the game's group",
       "Leaving a game opens its group, not the main screen", false},
  }};
  return k;
}

const PlayerChoice& ChoiceInfo(Choice c) {
  for (const PlayerChoice& p : PlayerChoices())
    if (p.id == c) return p;
  // A value without a row gets the first row, so the reference is valid whatever is passed.
  return PlayerChoices()[0];
}

bool ChoiceOn(const ve::Store* store, Choice c) {
  const PlayerChoice& p = ChoiceInfo(c);
  if (!store) return p.on;
  // Absent HubMusic reads as its default 1, so on; a saved 2 would be off.
  return store->GetInt(p.key, p.on ? 1 : 0) == 1;
}

void SetChoice(ve::Store& store, Choice c, bool on) { store.SetInt(ChoiceInfo(c).key, on ? 1 : 0); }

}  // namespace vellora
