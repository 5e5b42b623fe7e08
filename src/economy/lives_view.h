// Builds the lives into a scene: the row of five hearts with the countdown
// on the first empty one, and the no-life dialog (reward video, pay
// flowers, close). The dialog fills `parent` and starts hidden.
#pragma once
#include "engine/ui/builder.h"

namespace vellora {

class FlowerManager;
class LifeManager;

struct LivesView {
  LifeManager* lives = nullptr;
  ve::GameObject* hearts = nullptr;  // "HeartRow"
  ve::GameObject* dialog = nullptr;  // "NoLifeDialog"
};

// `wallet` pays for full lives (may be null: the pay button then does
// nothing); `game_control` receives "MakeResumeFromNoLife".
LivesView BuildLives(ve::Engine& e, ve::GameObject& parent, const ve::ui::Place& hearts, FlowerManager* wallet,
                     ve::GameObject* game_control);

}  // namespace vellora
