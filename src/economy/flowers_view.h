// Builds the flower wallet into a scene: a balance chip that opens the
// offers panel, and the panel itself (free collect, reward video, close).
// The panel fills `parent` and starts hidden; the wallet opens it when a
// purchase fails.
#pragma once
#include "engine/ui/builder.h"

namespace vellora {

class FlowerManager;

struct FlowersView {
  FlowerManager* wallet = nullptr;
  ve::GameObject* chip = nullptr;   // the balance chip ("BtnFlowers")
  ve::GameObject* panel = nullptr;  // "_PanelCollect"
};

// `parent` is a canvas or a UI element filling it; `chip` places the chip.
FlowersView BuildFlowerWallet(ve::Engine& e, ve::GameObject& parent, const ve::ui::Place& chip);

}  // namespace vellora
