#include "games/quiz/name_check/name_check.h"

#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/randomize_global.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "games/round_control.h"
#include "hub/end_game.h"
#include "widgets/answer_mark.h"
#include "widgets/score_combo.h"
#include "widgets/style.h"
#include "widgets/timer_control.h"

namespace vellora {

NameControl::NameControl() {
  OnMessage("onTimeUp", [this] { onTimeUp(); });
}

void NameControl::Start() {
  mNames = MyCommon::_Members();
  rdOrder = RandomizeGlobal::CreatAnSimpleIntArray(static_cast<int>(mNames.size()));
  ResetTheGame();
}

void NameControl::Update() {
  if (!canAnswer || !_PlayUI || !_PlayUI->activeInHierarchy()) return;
  auto* in = engine().Get<ve::Input>();
  if (!in) return;
  // Desktop: Y or Right says the name matches, N or Left says it does not.
  if (in->KeyPressed(ve::key::Y) || in->KeyPressed(ve::key::Right)) UserAnswer(true);
  else if (in->KeyPressed(ve::key::N) || in->KeyPressed(ve::key::Left)) UserAnswer(false);
}

void NameControl::ResetTheGame() {
  HideScreens();
  over_ = false;
  reveal_ = false;
  ShowAnswerMark(_BtnYes, AnswerMark::None);
  ShowAnswerMark(_BtnNo, AnswerMark::None);
  auto* yes = _BtnYes ? _BtnYes->GetComponent<ve::Image>() : nullptr;
  auto* no = _BtnNo ? _BtnNo->GetComponent<ve::Image>() : nullptr;
  if (!colors_kept_) {
    if (yes) yes_color_ = yes->color;
    if (no) no_color_ = no->color;
    colors_kept_ = true;
  }
  if (yes) yes->color = yes_color_;
  if (no) no->color = no_color_;
  if (_Combo) {
    _Combo->theScore = 0;
    if (_Combo->txtScore) _Combo->txtScore->SetText("0");
    _Combo->pointBase = 1;
  }
  if (_Timer && _Timer->txtCount) _Timer->txtCount->SetText("30");
  waitingForFirst = true;
  PrepareNextQuestion();
  if (_PContainer) _PContainer->transform().localEulerAngles = {0, 0, 0};
  if (thePhoto) thePhoto->SetTexture(wtImage);
  if (theName) {
    theName->SetText(wtName);
    theName->maxVisibleCharacters = -1;
  }
  canAnswer = !mNames.empty();
  if (_PlayUI) _PlayUI->SetActive(true);
}

void NameControl::PrepareNextQuestion() {
  const int n = static_cast<int>(mNames.size());
  if (n == 0) return;
  if (static_cast<int>(rdOrder.size()) != n) rdOrder = RandomizeGlobal::CreatAnSimpleIntArray(n);
  if (qCount >= n) {
    qCount = 0;
    RandomizeGlobal::ShuffleInt(rdOrder);
  } else if (qCount == 0) {
    RandomizeGlobal::ShuffleInt(rdOrder);
  }
  const int k = rdOrder[qCount];
  wt_member_ = k;
  wtImage = k < static_cast<int>(mImages.size()) ? mImages[k] : nullptr;
  wtName = mNames[k];
  _CurrentIsCorrect = true;
  if (n > 1 && engine().random().Range(0, 2) == 1) {
    _CurrentIsCorrect = false;
    // One of the other members, by index: two members sharing a display
    // name would still count as a wrong name.
    int j = engine().random().Range(0, n - 1);
    if (j >= k) ++j;
    wtName = mNames[j];
  }
  ++qCount;
}

void NameControl::UserAnswer(bool pk) {
  if (!canAnswer || over_) return;
  canAnswer = false;
  StartSequence("CheckAnswer", CheckAnswer(pk));
}

ve::Seq NameControl::CheckAnswer(bool up) {
  if (up != _CurrentIsCorrect) {
    if (_Combo) _Combo->onAnswer(false);
    if (ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer)) {
      // The right button ticked and green, the pick crossed and red: the
      // colour says what the mark says, whichever button is which.
      ve::GameObject* right = _CurrentIsCorrect ? _BtnYes : _BtnNo;
      ve::GameObject* wrong = up ? _BtnYes : _BtnNo;
      ShowAnswerMark(right, AnswerMark::Right);
      ShowAnswerMark(wrong, AnswerMark::Wrong);
      if (auto* img = right ? right->GetComponent<ve::Image>() : nullptr) img->color = style::kRight;
      if (auto* img = wrong ? wrong->GetComponent<ve::Image>() : nullptr) img->color = style::kWrong;
      reveal_ = true;
    }
    StartGameOver();
    co_return;
  }
  if (_Combo) _Combo->onAnswer(true);
  PrepareNextQuestion();
  co_await ve::EndOfFrame();
  if (over_) co_return;

  auto* tw = engine().Get<ve::Tweens>();
  // A tap taken while the card still turned back starts this turn: the
  // old tweens must not fight the new ones.
  if (tw && _PContainer) tw->KillTweensOf(_PContainer->gameObject());
  if (tw && theName) tw->KillTweensOf(theName->gameObject());
  if (tw && _PContainer) tw->LocalRotate(_PContainer->gameObject(), {0, -90, 0}, 0.4f).SetEase(ve::Ease::Linear);
  if (tw && theName) ve::RevealToEmpty(*tw, *theName, 0.4f).SetEase(ve::Ease::OutBounce);
  co_await ve::Wait(0.4);
  if (over_) co_return;

  if (thePhoto) thePhoto->SetTexture(wtImage);
  if (tw && _PContainer) {
    tw->KillTweensOf(_PContainer->gameObject());
    tw->LocalRotate(_PContainer->gameObject(), {0, 0, 0}, 0.4f).SetEase(ve::Ease::Linear);
  } else if (_PContainer) {
    _PContainer->transform().localEulerAngles = {0, 0, 0};
  }
  if (theName) {
    if (tw) tw->KillTweensOf(theName->gameObject());
    theName->SetText(wtName);
    if (tw) ve::TypeIn(*tw, *theName, 0.4f).SetEase(ve::Ease::InBounce);
    else theName->maxVisibleCharacters = -1;
  }
  if (waitingForFirst) {
    if (_Timer) _Timer->StartCountDown(tForThisQuiz);
    waitingForFirst = false;
  }
  canAnswer = true;
}

void NameControl::onTimeUp() { StartGameOver(); }

void NameControl::StartGameOver() {
  // Once: a wrong tap and the time running out in the same moment end the
  // game a single time, and a card still turning takes no more answers.
  if (over_) return;
  over_ = true;
  canAnswer = false;
  StartSequence("MakeGameOver", MakeGameOver());
}

ve::Seq NameControl::MakeGameOver() {
  if (_Timer) _Timer->counting = false;
  if (reveal_) {
    // The marked answers stay up long enough to read; a tap goes on at once.
    RevealHold hold(engine());
    co_await hold;
  } else {
    HideScreens();
    co_await ve::Wait(0.3);
  }
  HideScreens();
  const bool named = reveal_ && wt_member_ >= 0 && wt_member_ < static_cast<int>(mNames.size());
  ShowEndPanel(_Combo ? _Combo->theScore : 0, named ? "That was " + mNames[wt_member_] : std::string());
}

}  // namespace vellora
