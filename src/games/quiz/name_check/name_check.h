// Name Check (game 6, scene "GM6"): a card shows a member's photo with a
// name; the player says whether the name is hers. Right judgements score
// with the streak bonus and turn the card; the first wrong one, or the end
// of the 30-second countdown (started by the first right one), ends the
// game on the shared end-of-game panel.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class Engine;
class GameObject;
class Image;
class RectTransform;
class Text;
class Texture;
}  // namespace ve

namespace vellora {

class ScoreCombo;
class TimerControl;

class NameControl : public GameScreens {
 public:
  ScoreCombo* _Combo = nullptr;
  TimerControl* _Timer = nullptr;
  static constexpr float tForThisQuiz = 30;
  // The two answer buttons (optional): a miss marks them before the end.
  ve::GameObject* _BtnYes = nullptr;
  ve::GameObject* _BtnNo = nullptr;
  ve::RectTransform* _PContainer = nullptr;  // the card; turns about y
  std::vector<std::string> mNames;
  std::vector<std::shared_ptr<ve::Texture>> mImages;  // photo i shows member i
  ve::Image* thePhoto = nullptr;
  ve::Text* theName = nullptr;
  bool waitingForFirst = true;
  bool _CurrentIsCorrect = false;
  bool canAnswer = false;
  std::shared_ptr<ve::Texture> wtImage;
  std::string wtName;
  int qCount = 0;
  std::vector<int> rdOrder;

  NameControl();
  void Start() override;
  void Update() override;

  // true: the name belongs to the photo.
  void UserAnswer(bool pk);
  void onTimeUp();

  // Member on the current (or next, while turning) card; -1 before any.
  int wtMember() const { return wt_member_; }
  bool isOver() const { return over_; }

 private:
  void ResetTheGame();
  void PrepareNextQuestion();
  ve::Seq CheckAnswer(bool up);
  ve::Seq MakeGameOver();
  void StartGameOver();

  int wt_member_ = -1;
  bool over_ = false;
  // The round ended on a wrong answer and the player chose to see the right one.
  bool reveal_ = false;
  ve::Color yes_color_{}, no_color_{};  // the buttons' own colours, kept at Start
  bool colors_kept_ = false;
};

void BuildNameCheck(ve::Engine& e);

}  // namespace vellora
