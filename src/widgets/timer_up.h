// Count-up clock label ("m : ss").
#pragma once
#include "engine/scene/component.h"

namespace ve {
class Text;
}

namespace vellora {

class TimerUp : public ve::Component {
 public:
  // A reading of the engine's clock, since getTimeSpent subtracts it from that clock.
  double startTime = 0;
  ve::Text* display = nullptr;

  void StartToCount(double st);
  double getTimeSpent() const;
  void Update() override;

 private:
  bool counting = false;
  // The whole second last drawn, -1 before the first.
  int shown_ = -1;
};

}  // namespace vellora
