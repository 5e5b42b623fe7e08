// Hearty (game 1, scene "GM1"): a tilted, turning sample picture shows one
// to three hearts; the player taps the same spots on the upright play
// picture. Each solved picture scores one; a wrong tap costs a second of
// the 45-second clock. Ends on the shared end-of-game panel.
#pragma once
#include <memory>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class AudioClip;
class AudioSource;
class Engine;
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class HeartControl;
class TimerControl;

using HeartState = RoundState;

// One picture with its heart spots (the sample or the play picture).
class HeartMem : public ve::Component {
 public:
  HeartControl* hControl = nullptr;
  ve::Image* iMem = nullptr;
  std::vector<ve::GameObject*> myHearts;  // one per spot, same order on both pictures
  std::vector<ve::GameObject*> myMisses;  // optional: a mark shown where a wrong tap fell
  float rtSpeed = 3;                      // degrees per second
  bool _CalledRotate = false;
  float dtnAng = 0;

  void Update() override;

  void HeartClick(int theID);
  void ChangeMe(const ve::Sprite& mImage, const std::vector<bool>& avaiHeart);
  void AllHeartHided();
  void CallForAnge(float ttAng, float ttSpeed);

  // The picture's turn, read back in [0, 360).
  float Angle() const;
  void SetAngle(float deg);
  bool HeartShown(int i) const;
};

class HeartControl : public RoundControl {
 public:
  HeartMem* _SampleHeart = nullptr;
  HeartMem* _PlayHeart = nullptr;
  ve::Text* _ScoreTxt = nullptr;
  ve::Text* _CountdownTxt = nullptr;
  std::vector<ve::Sprite> mbIMG;
  TimerControl* theTimer = nullptr;
  static constexpr float _GameDuration = 45;
  int theScore = 0;
  int roundCount = 0;
  int _TotalShownHearts = 1;
  int _TotalClickedHeart = 0;
  std::vector<bool> _ChosenHeart;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] right tap, [1] wrong tap
  std::shared_ptr<ve::AudioClip> solvedSound;  // optional, over the last right tap of a picture

  HeartControl();
  void Start() override;
  void Update() override;

  void ResetTheGame();
  void AHeartClicked(int hid);
  void onTimeUp();

  // Start angle and speed of the question on screen (tests, looks).
  float questionAngle() const { return question_angle_; }
  float questionSpeed() const { return question_speed_; }

 private:
  ve::Seq RunMakeQuestion();
  ve::Seq makeGameOver();
  void PlaySound(int i);

  ve::AudioSource* audio_ = nullptr;
  std::vector<int> order_;  // reused spot order, so a question allocates nothing
  float question_angle_ = 0;
  float question_speed_ = 3;
};

void BuildHearty(ve::Engine& e);

}  // namespace vellora
