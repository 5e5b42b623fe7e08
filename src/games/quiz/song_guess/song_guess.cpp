#include "games/quiz/song_guess/song_guess.h"

#include <algorithm>
#include <utility>

#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "widgets/answer_mark.h"
#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "games/round_control.h"
#include "hub/end_game.h"
#include "widgets/score_combo.h"
#include "widgets/timer_control.h"

namespace vellora {

// ---------------------------------------------------------------- SongQuiz

void SongQuiz::Start() {
  // The order and the first question's clip are ready before Play.
  if (!imInit) LetInit();
}

void SongQuiz::Update() {
  if (waiting_clip_) TryStartClip();
}

void SongQuiz::LetInit() {
  mPlayer = gameObject().GetComponent<ve::AudioSource>();
  const std::vector<std::string>& songs = MyCommon::SongList();
  rdID = RandomizeGlobal::CreatAnSimpleIntArray(static_cast<int>(songs.size()));
  RandomizeGlobal::ShuffleInt(rdID);
  qCount = 0;
  imInit = true;
  canPick = false;
  RandomizeGlobal::Reserve(others_, songs.size(), songs);
  RandomizeGlobal::Reserve(_OptionsText, std::max<size_t>(_AnsBack.size(), 1), songs);
  const size_t longest = others_.empty() ? 0 : others_.front().capacity();
  for (ve::Text* t : _AnsText)
    if (t) t->text.reserve(longest);
  // The question on screen and the next one; a third for a question set
  // out of order.
  songs_.Open(3);
  if (!rdID.empty()) songs_.Want(rdID[0]);
}

void SongQuiz::MakeAQuestion() {
  if (!wePlaying) return;
  if (!imInit) LetInit();
  if (rdID.empty()) return;
  const std::vector<std::string>& songs = MyCommon::SongList();
  current_song_ = rdID[qCount];
  _CorrectName = songs[current_song_];

  // A title that occurs twice is never offered beside itself.
  // In place over reused lists: a question allocates nothing.
  RandomizeGlobal::OthersInto(songs, _CorrectName, others_);
  RandomizeGlobal::shuffleStringArray(others_);

  const size_t k = _AnsBack.size();
  RandomizeGlobal::ListInto(_OptionsText, _CorrectName, others_, 1, k > 1 ? k - 1 : 0);
  RandomizeGlobal::shuffleStringArray(_OptionsText);
  // That shuffle never leaves an entry in place, so the right title would
  // never sit on the first button; move it to a uniformly drawn one.
  if (!_OptionsText.empty()) {
    const int at = engine().random().Range(0, static_cast<int>(_OptionsText.size()));
    for (size_t i = 0; i < _OptionsText.size(); ++i)
      if (_OptionsText[i] == _CorrectName) {
        std::swap(_OptionsText[i], _OptionsText[at]);
        break;
      }
  }

  for (size_t i = 0; i < _OptionsText.size(); ++i) {
    if (i < _AnsBack.size() && _AnsBack[i]) ShowAnswerMark(&_AnsBack[i]->gameObject(), AnswerMark::None);
    if (i < _AnsBack.size() && _AnsBack[i] && !_Clr.empty()) _AnsBack[i]->color = _Clr[0];
    if (i < _AnsText.size() && _AnsText[i]) _AnsText[i]->text.assign(_OptionsText[i]);  // into kept capacity
  }

  canPick = true;
  waiting_clip_ = true;
  // Asked for again even when it was asked ahead: one found missing then
  // is looked for once more.
  if (!songs_.Want(current_song_)) {
    songs_.Clear();  // slots held by songs no longer coming
    songs_.Want(current_song_);
  }
  TryStartClip();
  const int upcoming = rdID[(qCount + 1) % static_cast<int>(rdID.size())];
  if (upcoming != current_song_) songs_.Want(upcoming);
}

void SongQuiz::TryStartClip() {
  if (!songs_.Ready(current_song_)) return;  // the question stays up; the clip follows
  waiting_clip_ = false;
  // The old clip's samples are freed on the worker, not in this frame.
  std::shared_ptr<ve::AudioClip> old = std::move(current_clip_);
  current_clip_ = songs_.Take(current_song_);
  if (mPlayer) {
    if (current_clip_) {
      mPlayer->SetClip(current_clip_);
      mPlayer->Play();
    } else {
      mPlayer->Stop();  // a missing clip plays nothing; the question still stands
    }
  }
  songs_.Release(std::move(old));
}

void SongQuiz::StopClip() {
  waiting_clip_ = false;
  if (mPlayer) mPlayer->Stop();
}

void SongQuiz::UserAnswer(int pik) {
  if (!canPick) return;
  if (pik < 0 || pik >= static_cast<int>(_OptionsText.size())) return;
  canPick = false;
  StopClip();
  const bool right = _OptionsText[pik] == _CorrectName;
  if (pik < static_cast<int>(_AnsBack.size()) && _AnsBack[pik] && _Clr.size() >= 3)
    _AnsBack[pik]->color = right ? _Clr[1] : _Clr[2];
  if (pik < static_cast<int>(_AnsBack.size()) && _AnsBack[pik])
    ShowAnswerMark(&_AnsBack[pik]->gameObject(), right ? AnswerMark::Right : AnswerMark::Wrong);
  // A miss lights the right title too when the player chose to see it.
  if (!right && ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer))
    for (size_t i = 0; i < _OptionsText.size() && i < _AnsBack.size(); ++i)
      if (_OptionsText[i] == _CorrectName && _AnsBack[i]) {
        if (_Clr.size() >= 2) _AnsBack[i]->color = _Clr[1];
        ShowAnswerMark(&_AnsBack[i]->gameObject(), AnswerMark::Right);
      }
  if (++qCount >= static_cast<int>(rdID.size())) qCount = 0;
  if (theControl) theControl->SendMessage("UserAnswer", right);
}

// ---------------------------------------------------------------- SongGame

SongGame::SongGame() {
  OnMessage<bool>("UserAnswer", [this](bool r) { UserAnswer(r); });
  OnMessage("onTimeUp", [this] { onTimeUp(); });
}

void SongGame::Start() {
  HideScreens();
  if (_Pregame) _Pregame->SetActive(true);
}

void SongGame::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in) return;
  // Desktop: Space or Enter starts, keys 1 to 4 pick an answer.
  if (_Pregame && _Pregame->activeInHierarchy() &&
      (in->KeyPressed(ve::key::Space) || in->KeyPressed(ve::key::Return) || in->KeyPressed(ve::key::KpEnter))) {
    ClickPlay();
    return;
  }
  if (qManager && _PlayUI && _PlayUI->activeInHierarchy()) {
    for (int i = 0; i < 4; ++i)
      if (in->KeyPressed(ve::key::Digit(i + 1)) || in->KeyPressed(ve::key::KpDigit(i + 1))) qManager->UserAnswer(i);
  }
  if (timeBar && _Timer && _Timer->counting) timeBar->color = _Timer->TimeLeft() < 5 ? barLowColor : barColor;
}

void SongGame::ClickPlay() {
  HideScreens();
  if (_Combo) {
    _Combo->theScore = 0;
    _Combo->pointBase = 1;
  }
  if (qManager) {
    qManager->wePlaying = true;
    qManager->MakeAQuestion();
  }
  if (_PlayUI) _PlayUI->SetActive(true);
  if (_Timer) _Timer->StartCountDown(tForThisQuiz);
}

void SongGame::UserAnswer(bool corrct) { StartSequence(RunAnswer(corrct)); }

ve::Seq SongGame::RunAnswer(bool corrct) {
  if (_Combo) _Combo->onAnswer(corrct);
  if (!corrct && ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer)) {
    // Long enough to read the right title; a tap goes on at once.
    RevealHold hold(engine());
    co_await hold;
  } else {
    co_await ve::Wait(0.4);
  }
  // With less time left than the quickest player needs to hear a clip and
  // tap a title, a new question could only be a flash that never counts:
  // the last pick stays on screen until the time is up instead.
  if (_Timer && _Timer->counting && _Timer->TimeLeft() < kLastQuestionMinimum) co_return;
  if (qManager) qManager->MakeAQuestion();
}

void SongGame::onTimeUp() {
  if (qManager) {
    qManager->wePlaying = false;
    // A question still on screen must not take a key press after the end.
    qManager->canPick = false;
    qManager->StopClip();
  }
  HideScreens();
  StartSequence("RunGameOver", RunGameOver());
}

ve::Seq SongGame::RunGameOver() {
  co_await ve::Wait(0.4);
  ShowEndPanel(_Combo ? _Combo->theScore : 0);
}

}  // namespace vellora
