#include "games/quiz/duel/duel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "games/round_control.h"
#include "widgets/answer_mark.h"

namespace vellora {

// ---------------------------------------------------------------- MT_PlayUI

void MT_PlayUI::UserAnswer(int theID) {
  // Sends both ids along, because a wrong answer gives the point to the other player.
  if (mControl) mControl->AnUserAnswer(myID, otID, theID);
}

// Colour 0 is the neutral one; ChangeAnAnswerColor uses 1 for right and 2 for wrong.
void MT_PlayUI::ResetBackColor() {
  for (ve::Image* im : _SAns) {
    if (!im) continue;
    if (!_ANsColor.empty()) im->color = _ANsColor[0];
    ShowAnswerMark(&im->gameObject(), AnswerMark::None);
  }
}

void MT_PlayUI::ChangeAnAnswerColor(bool itCorrect, int itID) {
  if (itID < 0 || itID >= static_cast<int>(_SAns.size()) || !_SAns[itID]) return;
  // The mark is set before the colours are checked, so right and wrong can be told apart even when
  // fewer than three colours are given.
  ShowAnswerMark(&_SAns[itID]->gameObject(), itCorrect ? AnswerMark::Right : AnswerMark::Wrong);
  if (_ANsColor.size() < 3) return;
  _SAns[itID]->color = _ANsColor[itCorrect ? 1 : 2];
}

// Update calls this each frame of the countdown; the text is touched only when the second changes.
void MT_PlayUI::ShowCountdown(int sec) {
  if (sec == shown_count_ || !nextCountdown) return;
  shown_count_ = sec;
  nextCountdown->SetText(std::to_string(sec));
}

// ---------------------------------------------------------------- MT_Question

std::shared_ptr<ve::AudioClip> MT_Question::Load(int song) {
  // When clipSource is set it supplies the clips, and Prefetch and NextReady leave songs_ alone.
  if (clipSource) return clipSource(song);
  if (songs_.Wanted(song) && songs_.Ready(song)) return songs_.Take(song);
  // Not asked for ahead (the song after a missing one): read now.
  return MyUtils::ASongFromResource(song);
}

// Sets up one shuffled pass over the song list. mArray holds indexes into libSong and mCount is
// the next position in it.
void MT_Question::CallPrepare() {
  libSong = &MyCommon::SongList();
  mCount = 0;
  mArray = RandomizeGlobal::CreatAnSimpleIntArray(static_cast<int>(libSong->size()));
  RandomizeGlobal::ShuffleInt(mArray);
  RandomizeGlobal::Reserve(others_, libSong->size(), *libSong);
  RandomizeGlobal::Reserve(answers_, 4, *libSong);
  songs_.Open(2);
}

// Looks ahead without moving mCount, wrapping as CallCreate does: with three songs and mCount at 3
// it returns the first of the order. Both must agree, or the clip read ahead would be for another
// song.
int MT_Question::NextSong() const {
  if (mArray.empty()) return -1;
  return mArray[mCount >= static_cast<int>(mArray.size()) ? 0 : mCount];
}

// Asks for the next song's clip once; a song already wanted is left alone. If the request is
// refused, the held slots are cleared and it is made again.
void MT_Question::Prefetch() {
  const int song = NextSong();
  if (clipSource || song < 0 || songs_.Wanted(song)) return;
  if (!songs_.Want(song)) {
    songs_.Clear();  // slots held by songs no longer coming
    songs_.Want(song);
  }
}

// Also true when nothing is being read ahead, so the countdown does not wait for a clip that was
// never asked for. Load then reads it directly.
bool MT_Question::NextReady() const {
  const int song = NextSong();
  return clipSource || song < 0 || !songs_.Wanted(song) || songs_.Ready(song);
}

void MT_Question::CallCreate() {
  if (!libSong || mArray.empty() || !mControl) return;
  const int n = static_cast<int>(mArray.size());
  // A song whose clip does not load would leave a question no one can
  // answer; take the next one in the order instead. When none loads at all
  // the titles still show, so the duel never stalls.
  std::shared_ptr<ve::AudioClip> clip;
  int song = -1;
  // At most one try per song, so a library in which no clip loads ends the loop with a null clip
  // and song at the last index tried.
  for (int tries = 0; tries < n && !clip; ++tries) {
    if (mCount >= n) mCount = 0;
    song = mArray[mCount];
    // Advanced even when the clip fails, so the next question does not start on the same song.
    mCount += 1;
    if (song < 0 || song >= static_cast<int>(libSong->size())) continue;
    clip = Load(song);
  }
  if (song < 0 || song >= static_cast<int>(libSong->size())) return;
  current_song_ = song;
  const std::string& right = (*libSong)[song];
  // This call also sets crChoice, so it must come before crChoice is passed on. The list is a
  // reference to answers_, which the next question overwrites.
  const std::vector<std::string>& list = TheCreatedAnswerList(4, *libSong, right);
  mControl->LetShowTheQuestion(list, crChoice, std::move(clip));
}

const std::vector<std::string>& MT_Question::TheCreatedAnswerList(int amount, const std::vector<std::string>& tlb,
                                                                  const std::string& tcr) {
  // In place over reused lists: a question allocates nothing.
  RandomizeGlobal::OthersInto(tlb, tcr, others_);
  RandomizeGlobal::shuffleStringArray(others_);
  std::vector<std::string>& list = answers_;
  // For an amount of 4 this takes the right title and three others.
  RandomizeGlobal::ListInto(list, tcr, others_, 0, amount > 1 ? static_cast<size_t>(amount - 1) : 0);
  RandomizeGlobal::shuffleStringArray(list);
  // That shuffle moves every entry, so the right title would never sit on
  // the first button and players would learn to skip it; put it on a
  // uniformly drawn button instead.
  const int at = engine().random().Range(0, static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == tcr) {
      // A swap keeps the full set of titles: with the right one at 2 and a draw of 0, entries 0
      // and 2 change places and crChoice becomes 0.
      std::swap(list[i], list[at]);
      break;
    }
  crChoice = at;
  return list;
}

// ---------------------------------------------------------------- MT_Control

void MT_Control::Start() {
  CalcuScaleStep();
  mPlayer = gameObject().GetComponent<ve::AudioSource>();
  _Score = {0, 0};
  if (qControl) qControl->CallPrepare();
  // Texts that questions and the end fill, sized once.
  size_t longest = 0;
  for (const std::string& t : MyCommon::SongList()) longest = std::max(longest, t.size());
  for (MT_PlayUI* ui : _UIManagers)
    if (ui)
      for (ve::Text* t : ui->_SAnswer)
        if (t) t->text.reserve(longest);
  for (ve::Text* t : _FinalScore)
    if (t) t->text.reserve(48);
  HideScreens();
  ResetStats();
  CallThePregame();
}

// Finds how far a score bar grows per point: half the canvas width left beside the badge, shared
// over the winning score. At 720 by 1280 with a badge 120 wide, 300 units are split between
// thePointOfWinning steps. A badge wider than the canvas gives 0 rather than a negative width.
void MT_Control::CalcuScaleStep() {
  float ref_h = 1280, width_px = 720, height_px = 1280;
  if (cvScaler) {
    ref_h = cvScaler->referenceResolution.y;
    const ve::Vec2 s = cvScaler->screenSize();
    if (s.x > 0 && s.y > 0) {
      width_px = s.x;
      height_px = s.y;
    }
  }
  const float badge = _WNCircle ? _WNCircle->size().x : 0;
  scStep = std::max(0.0f, (ref_h * width_px / height_px - badge) * 0.5f / thePointOfWinning);
}

// Returns both players to zero and closes input, for the first duel and for a retry.
void MT_Control::ResetStats() {
  countingToNextQuestion = false;
  canAnswer = false;
  winner_ = -1;
  auto* tw = engine().Get<ve::Tweens>();
  for (int i = 0; i < 2; ++i) {
    _Score[i] = 0;
    if (MT_PlayUI* ui = _UIManagers[i]) {
      if (ui->sTxt) ui->sTxt->SetText("0");
      if (ui->_ScoreScale) {
        // A bar still growing from the last point would otherwise go on writing its width after
        // the reset.
        if (tw) tw->KillTweensOf(ui->_ScoreScale->gameObject());
        ui->_ScoreScale->SetSize(0, ui->_ScoreScale->size().y);
      }
    }
    if (_Winner[i]) _Winner[i]->SetActive(false);
    if (_Loser[i]) _Loser[i]->SetActive(false);
  }
}

void MT_Control::CallThePregame() {
  for (int i = 0; i < 2; ++i) {
    uReady[i] = false;
    if (_PNot[i]) _PNot[i]->SetActive(true);
    if (_PReady[i]) _PReady[i]->SetActive(false);
  }
  if (_Pregame) _Pregame->SetActive(true);
}

// Toggles one player's ready state, so a second tap takes it back. The duel starts when both are
// ready at once.
void MT_Control::ClickPreReady(int pid) {
  if (pid < 0 || pid > 1) return;
  // A ready tap that lands after the duel has started must not start it twice.
  if (_Pregame && !_Pregame->activeSelf()) return;
  if (uReady[pid]) {
    uReady[pid] = false;
  } else {
    uReady[pid] = true;
    if (uReady[0] && uReady[1]) StartQuestionSequence();
  }
  if (_PNot[pid]) _PNot[pid]->SetActive(!uReady[pid]);
  if (_PReady[pid]) _PReady[pid]->SetActive(uReady[pid]);
}

// Stops a countdown sequence still under way first, so two cannot run side by side.
void MT_Control::StartQuestionSequence() {
  StopSequence("CallTheNextQuestion");
  StartSequence("CallTheNextQuestion", CallTheNextQuestion());
}

// Shows the countdown on both halves and sets its end time. The sequence itself ends there; Update
// watches the clock and brings up the question.
ve::Seq MT_Control::CallTheNextQuestion() {
  if (_Pregame) _Pregame->SetActive(false);
  if (_PlayUI) _PlayUI->SetActive(true);
  co_await ve::EndOfFrame();
  for (MT_PlayUI* ui : _UIManagers) {
    if (!ui) continue;
    if (ui->_SongQuestion) ui->_SongQuestion->SetActive(false);
    if (ui->_LossTurn) ui->_LossTurn->SetActive(false);
    ui->ShowCountdown(static_cast<int>(delayToNext));
    if (ui->_NextAlertGroup) ui->_NextAlertGroup->SetActive(true);
    ui->ResetBackColor();
  }
  canAnswer = false;
  endOfCounter = engine().time().time() + delayToNext;
  countingToNextQuestion = true;
  // The clip is read now, three seconds before it plays.
  co_await ve::NextFrame();
  if (qControl) qControl->Prefetch();
}

void MT_Control::Update() {
  if (countingToNextQuestion) {
    const double now = engine().time().time();
    if (now < endOfCounter) {
      const int sec = static_cast<int>(endOfCounter - now) + 1;
      for (MT_PlayUI* ui : _UIManagers)
        if (ui) ui->ShowCountdown(sec);
    } else if (!qControl || qControl->NextReady()) {
      countingToNextQuestion = false;
      LetCreateTheQuestion();
    }  // else a slow disk: the countdown's last second stays up until the clip is open
  }
  // Desktop: player 0 answers with keys 1 to 4, player 1 with 7, 8, 9, 0.
  auto* in = engine().Get<ve::Input>();
  if (!in) return;
  static constexpr int32_t kP1Keys[4] = {ve::key::Num7, ve::key::Num8, ve::key::Num9, ve::key::Num0};
  // On the ready screen the same keys say ready, so a keyboard pair never
  // needs the mouse; one toggle per frame however many keys went down.
  // The end screen: Enter or Space is "Play again".
  if (_Over && _Over->activeSelf()) {
    if (in->KeyPressed(ve::key::Return) || in->KeyPressed(ve::key::KpEnter) || in->KeyPressed(ve::key::Space))
      ClickRetry();
    return;
  }
  if (_Pregame && _Pregame->activeSelf()) {
    bool press[2] = {false, false};
    for (int i = 0; i < 4; ++i) {
      press[0] = press[0] || in->KeyPressed(ve::key::Digit(i + 1));
      press[1] = press[1] || in->KeyPressed(kP1Keys[i]);
    }
    for (int pid = 0; pid < 2; ++pid)
      if (press[pid]) ClickPreReady(pid);
    return;
  }
  if (!canAnswer) return;
  for (int i = 0; i < 4; ++i) {
    if (in->KeyPressed(ve::key::Digit(i + 1)) && _UIManagers[0]) _UIManagers[0]->UserAnswer(i);
    if (in->KeyPressed(kP1Keys[i]) && _UIManagers[1]) _UIManagers[1]->UserAnswer(i);
  }
}

void MT_Control::LetCreateTheQuestion() {
  for (MT_PlayUI* ui : _UIManagers)
    if (ui && ui->_NextAlertGroup) ui->_NextAlertGroup->SetActive(false);
  if (qControl) qControl->CallCreate();
}

// Buttons beyond the end of the list are emptied, so no title from an earlier question stays on
// them.
void MT_Control::ListStringToTexts(const std::vector<std::string>& theList, const std::array<ve::Text*, 4>& theTxt) {
  for (size_t j = 0; j < theTxt.size(); ++j)
    if (theTxt[j]) {
      if (j < theList.size()) theTxt[j]->text.assign(theList[j]);  // into kept capacity
      else theTxt[j]->text.clear();
    }
}

void MT_Control::LetShowTheQuestion(const std::vector<std::string>& theOptions, int theCRR,
                                    std::shared_ptr<ve::AudioClip> theMus) {
  _CurrentCorrectChoice = theCRR;
  // Without a clip the titles still show so the duel goes on (silently).
  for (MT_PlayUI* ui : _UIManagers) {
    if (!ui) continue;
    if (ui->_SongQuestion) ui->_SongQuestion->SetActive(true);
    ListStringToTexts(theOptions, ui->_SAnswer);
  }
  if (mPlayer) {
    mPlayer->Stop();
    if (theMus) {
      // The last question's clip is freed on the clip worker, not here.
      std::shared_ptr<ve::AudioClip> old = mPlayer->clip();
      mPlayer->SetClip(std::move(theMus));
      // Until someone answers the clip plays again from its start: an open
      // question is never left in silence.
      mPlayer->SetLoop(true);
      mPlayer->Play();
      if (qControl) qControl->Recycle(std::move(old));
    }
  }
  canAnswer = true;
}

// Sound 0 is for a right answer, 1 for a wrong one and 2 for the end of the duel. A missing clip
// plays nothing.
void MT_Control::PlaySfx(size_t i) {
  if (mPlayer && i < sFX.size() && sFX[i]) mPlayer->PlayOneShot(sFX[i]);
}

void MT_Control::AnUserAnswer(int ansID, int otID, int uPick) {
  if (!canAnswer) return;
  if (ansID < 0 || ansID > 1 || otID < 0 || otID > 1 || ansID == otID || uPick < 0 || uPick > 3) return;
  if (mPlayer) mPlayer->Stop();
  canAnswer = false;
  const bool right = uPick == _CurrentCorrectChoice;
  if (MT_PlayUI* other = _UIManagers[otID]; other && other->_LossTurn) {
    if (other->_LossText) other->_LossText->text.assign(right ? MT_PlayUI::kTooSlow : MT_PlayUI::kTheirMiss);
    other->_LossTurn->SetActive(true);
  }
  if (MT_PlayUI* me = _UIManagers[ansID]) {
    me->ChangeAnAnswerColor(right, uPick);
    // A miss lights the right title on the same half for the pause that follows.
    if (!right) me->ChangeAnAnswerColor(true, _CurrentCorrectChoice);
  }
  PlaySfx(right ? 0 : 1);
  StartSequence("ShowAndCheckScore", ShowAndCheckScore(right ? ansID : otID));
}

// Adds the point to pID, who may be the player who did not answer, then pauses before deciding
// what comes next.
ve::Seq MT_Control::ShowAndCheckScore(int pID) {
  _Score[pID] += 1;
  if (MT_PlayUI* ui = _UIManagers[pID]) {
    if (ui->_ScoreScale) {
      if (auto* tw = engine().Get<ve::Tweens>()) {
        // A growth still running is replaced. The new target is worked out from the full score, so
        // the bar ends at the right width wherever it was stopped.
        tw->KillTweensOf(ui->_ScoreScale->gameObject());
        ve::Resize(*tw, *ui->_ScoreScale, {scStep * _Score[pID], ui->_ScoreScale->size().y}, 1.0f)
            .SetEase(ve::Ease::Linear);
      } else {
        ui->_ScoreScale->SetSize(scStep * _Score[pID], ui->_ScoreScale->size().y);
      }
    }
    if (ui->sTxt) ui->sTxt->SetText(std::to_string(_Score[pID]));
  }
  co_await ve::Wait(1.0);
  if (_Score[pID] < thePointOfWinning)
    StartQuestionSequence();
  else
    TheGameOver(pID);
}

void MT_Control::TheGameOver(int winONE) {
  winner_ = winONE;
  HideScreens();
  if (_Winner[winONE]) _Winner[winONE]->SetActive(true);
  const int lost = 1 - winONE;
  if (_Loser[lost]) _Loser[lost]->SetActive(true);
  if (_FinalScore[lost]) {
    char line[48];
    std::snprintf(line, sizeof line, "Final score %d - %d", _Score[lost], _Score[winONE]);
    _FinalScore[lost]->text.assign(line);
  }
  if (_Over) _Over->SetActive(true);
  PlaySfx(2);
}

void MT_Control::ClickRetry() {
  StopSequence("ShowAndCheckScore");
  HideScreens();
  ResetStats();
  StartQuestionSequence();
}

void MT_Control::ClickQuit() {
  if (mPlayer) mPlayer->Stop();
  QuitToHome();
}

}  // namespace vellora
