#include "hub/unlock_game.h"

#include <algorithm>
#include <cmath>

#include "content/texts.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/ui_tweens.h"
#include "hub/home_control.h"
#include "widgets/answer_mark.h"

namespace vellora {

namespace {
// Doubles, as the game clock counts: 0.2f is a hair over 0.2 s and would
// cost a frame at every wait.
constexpr double kQuestionRevealSec = 0.6;
constexpr double kAfterQuestionSec = 0.4;
constexpr double kAnswerRevealSec = 0.5;
constexpr double kBetweenAnswersSec = 0.2;
constexpr double kNextQuestionDelaySec = 0.5;
}  // namespace

void UnlockGame::Awake() {
  // The texts are content; the right columns are fixed by the game.
  for (int r = 0; r < kQuestions && r < content::kQuizCount; ++r) {
    const content::QuizRow& row = content::kQuiz[r];
    _LibQuestions[r] = std::string(row.question);
    _LibA0[r] = std::string(row.answers[0]);
    _LibA1[r] = std::string(row.answers[1]);
    _LibA2[r] = std::string(row.answers[2]);
    _LibA3[r] = std::string(row.answers[3]);
  }
}

ve::AudioSource* UnlockGame::source() {
  auto* s = gameObject().GetComponent<ve::AudioSource>();
  return s ? s : &gameObject().AddComponent<ve::AudioSource>();
}

bool UnlockGame::IsOpen() const { return myDisplay && myDisplay->activeSelf(); }

void UnlockGame::CallToPlay() {
  if (!libSetup) {
    _LibAnswer = {_LibA0, _LibA1, _LibA2, _LibA3};
    libSetup = true;
  }
  myProgress = std::clamp(MyUtils::GetSaveInt(kProgressKey, 0), 0, kQuestions);
  if (myProgress >= kQuestions) {
    // Every answer was saved but the unlock flag never reached storage:
    // there is no row left to ask, so finish the unlock now.
    uCanPick = false;
    if (hControl) {
      hControl->CompleteTheUnlockGame();
      hControl->ShowMainSC();
      hControl->ShowToast("All games unlocked. Have fun!");
    }
    return;
  }
  if (myDisplay) myDisplay->SetActive(true);
  StartQuestion(0);
}

void UnlockGame::StartQuestion(float wDelay) {
  StopSequence("MakeANewQuestion");
  StartSequence("MakeANewQuestion", MakeANewQuestion(wDelay));
}

void UnlockGame::ShowProgress() {
  if (_TxtCount)
    _TxtCount->SetText("question " + std::to_string(myProgress + 1) + " / " + std::to_string(kQuestions));
  if (_ProgressFill) _ProgressFill->fillAmount = static_cast<float>(myProgress) / kQuestions;
}

ve::Seq UnlockGame::MakeANewQuestion(float wDelay) {
  uCanPick = false;
  // Whole microseconds: a float delay such as 0.2f must not cost a frame.
  if (wDelay > 0) co_await ve::Wait(std::round(static_cast<double>(wDelay) * 1e6) / 1e6);
  // The counter moves on with the question it counts, not while the one
  // just answered is still on screen.
  ShowProgress();
  ve::Tweens* tw = engine().Get<ve::Tweens>();
  // The last question's answers go before the new question types in.
  ClearMarks();
  for (int k = 0; k < 4; ++k) {
    if (_TxtAnswer[k]) _TxtAnswer[k]->SetText("");
    if (_ImgAnswer[k] && !_Clr.empty()) _ImgAnswer[k]->color = _Clr[0];
  }
  if (_TxtQuestion) {
    _TxtQuestion->SetText(_LibQuestions[myProgress]);
    if (tw) ve::TypeIn(*tw, *_TxtQuestion, static_cast<float>(kQuestionRevealSec));
  }
  // The answers start while the question is still typing in.
  co_await ve::Wait(kAfterQuestionSec);
  for (int k = 0; k < 4; ++k) {
    if (_ImgAnswer[k] && !_Clr.empty()) _ImgAnswer[k]->color = _Clr[0];
    if (_TxtAnswer[k]) {
      _TxtAnswer[k]->SetText(_LibAnswer[k][myProgress]);
      if (tw) ve::TypeIn(*tw, *_TxtAnswer[k], static_cast<float>(kAnswerRevealSec));
    }
      co_await ve::Wait(kBetweenAnswersSec);
  }
  uCanPick = true;
}

void UnlockGame::Update() {
  if (!IsOpen() || !uCanPick) return;
  const auto* in = engine().Get<ve::Input>();
  if (!in) return;
  for (int k = 0; k < 4; ++k)
    if (in->KeyPressed(ve::key::Digit(k + 1)) || in->KeyPressed(ve::key::KpDigit(k + 1))) {
      UserAnswer(k);
      return;
    }
}

void UnlockGame::UserAnswer(int uPick) {
  if (!uCanPick || uPick < 0 || uPick > 3 || myProgress < 0 || myProgress >= kQuestions) return;
  uCanPick = false;
  std::shared_ptr<ve::AudioClip> clip;
  if (uPick == _LibCorrect[myProgress]) {
    if (_ImgAnswer[uPick] && _Clr.size() > 1) _ImgAnswer[uPick]->color = _Clr[1];
    if (_ImgAnswer[uPick]) ShowAnswerMark(&_ImgAnswer[uPick]->gameObject(), AnswerMark::Right);
    if (!sFX.empty()) clip = sFX[0];
    ++myProgress;
    MyUtils::UpdateSaveInt(kProgressKey, myProgress);
    if (_ProgressFill) _ProgressFill->fillAmount = static_cast<float>(myProgress) / kQuestions;
    if (myProgress < kQuestions) {
      StartQuestion(kNextQuestionDelaySec);
    } else {
      QuitToMenu();
      if (hControl) {
        hControl->CompleteTheUnlockGame();
        hControl->ShowToast("All games unlocked. Have fun!");
      }
    }
  } else {
    if (sFX.size() > 1) clip = sFX[1];
    // The pick stays marked a moment, so the player sees which answer was wrong.
    if (_ImgAnswer[uPick] && _Clr.size() > 2) _ImgAnswer[uPick]->color = _Clr[2];
    if (_ImgAnswer[uPick]) ShowAnswerMark(&_ImgAnswer[uPick]->gameObject(), AnswerMark::Wrong);
    StopSequence("CloseAfterWrong");
    StartSequence("CloseAfterWrong", CloseAfterWrong());
  }
  if (clip) source()->PlayOneShot(clip);
}

ve::Seq UnlockGame::CloseAfterWrong() {
  co_await ve::Wait(kWrongHoldSec);
  QuitToMenu();
  // Say why it closed, and that nothing was lost.
  if (hControl) hControl->ShowToast("Not quite! You will pick up at question " + std::to_string(myProgress + 1) + ".");
}

void UnlockGame::ClearMarks() {
  for (ve::Image* img : _ImgAnswer)
    if (img) ShowAnswerMark(&img->gameObject(), AnswerMark::None);
}

void UnlockGame::QuitToMenu() {
  // A quit in the middle of a reveal must not finish it on a hidden panel.
  StopSequence("MakeANewQuestion");
  StopSequence("CloseAfterWrong");
  ClearMarks();
  uCanPick = false;
  for (ve::Text* t : _TxtAnswer)
    if (t) t->SetText("");
  if (myDisplay) myDisplay->SetActive(false);
  if (hControl) hControl->ShowMainSC();
}

}  // namespace vellora
