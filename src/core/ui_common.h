// Bound to the quit buttons of the game scenes: back to the home hub.
#pragma once
#include "engine/scene/component.h"

namespace vellora {

class UICommon : public ve::Component {
 public:
  void ClickQuit();
};

}  // namespace vellora
