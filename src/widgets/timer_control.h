// Round countdown: a shrinking bar and a seconds label; tells the game's
// controller "onTimeUp" when the time is used up.
#pragma once
#include "engine/scene/component.h"

namespace ve {
class GameObject;
class RectTransform;
class Text;
}  // namespace ve

namespace vellora {

class TimerControl : public ve::Component {
 public:
  // Clock readings are kept in double: a float of seconds since start loses
  // frame precision after a long session.
  double endTime = 0;
  double pauseTime = 0;
  float totalTime = 0;
  ve::GameObject* theControl = nullptr;  // receives "onTimeUp"
  float fullScale = 0;
  ve::RectTransform* theScale = nullptr;  // optional time bar
  bool counting = false;
  ve::Text* txtCount = nullptr;  // optional seconds label

  void Awake() override;
  void Update() override;

  void StartCountDown(float limit);
  void onPause();
  void onResume();
  void penaltyTime(float amout);

  // Seconds left now: frozen while paused, 0 once over or stopped.
  double TimeLeft() const;

 private:
  double Now() const;
  void CaptureFullScale();
  void Refresh();
  void SetLabel(int v);
  void TimeUp();
  int shown_ = -1;
  bool paused_ = false;  // stopped by onPause rather than by the time or a game
};

}  // namespace vellora
