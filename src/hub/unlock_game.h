// The entrance quiz: ten questions about the group that unlock every game.
// Each right answer is saved at once, so a wrong answer only ends the
// attempt and the next one resumes at the first unanswered question.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "widgets/style.h"

namespace ve {
class AudioClip;
class AudioSource;
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class HomeControl;

class UnlockGame : public ve::Component {
 public:
  static constexpr int kQuestions = 10;
  static inline const std::string kProgressKey = "UnlockGameProgress";

  // ---- scene-set ----
  HomeControl* hControl = nullptr;
  ve::GameObject* myDisplay = nullptr;
  ve::Text* _TxtQuestion = nullptr;
  ve::Text* _TxtCount = nullptr;
  std::array<ve::Text*, 4> _TxtAnswer{};
  std::array<ve::Image*, 4> _ImgAnswer{};
  // 0 normal answer background, 1 right answer, 2 a wrong pick.
  std::vector<ve::Color> _Clr{style::hub::kAnswer, style::hub::kTeal, style::kWrong};
  // How long a wrong pick stays marked before the panel closes.
  static constexpr double kWrongHoldSec = 1.0;
  // 0 right-answer sound, 1 wrong-answer sound.
  std::vector<std::shared_ptr<ve::AudioClip>> sFX;
  ve::Image* _ProgressFill = nullptr;  // the bar under the progress line

  // ---- the questions ----
  std::array<std::string, kQuestions> _LibQuestions;
  std::array<std::string, kQuestions> _LibA0, _LibA1, _LibA2, _LibA3;
  std::array<std::array<std::string, kQuestions>, 4> _LibAnswer;  // [column][row]
  bool libSetup = false;
  static constexpr std::array<int, kQuestions> _LibCorrect{1, 0, 3, 1, 2, 0, 3, 2, 1, 3};

  int myProgress = 0;
  bool uCanPick = false;

  void Awake() override;
  // Desktop: keys 1 to 4 pick the answers, top to bottom.
  void Update() override;
  void CallToPlay();
  void UserAnswer(int uPick);
  void QuitToMenu();
  bool IsOpen() const;

  ve::Seq MakeANewQuestion(float wDelay);

 private:
  void StartQuestion(float wDelay);
  void ShowProgress();
  void ClearMarks();
  ve::Seq CloseAfterWrong();
  ve::AudioSource* source();
};

}  // namespace vellora
