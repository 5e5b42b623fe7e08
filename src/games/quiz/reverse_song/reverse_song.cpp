#include "games/quiz/reverse_song/reverse_song.h"

#include <algorithm>
#include <utility>

#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/store/store.h"
#include "engine/tween/easing.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "games/round_control.h"
#include "hub/end_game.h"
#include "widgets/answer_mark.h"

namespace vellora {

namespace {
constexpr double kIntroSec = 1.2;
constexpr float kRoundRevealSec = 0.6f;
constexpr double kPanelHoldSec = 0.4;
constexpr float kPanelSlideSec = 0.4f;
constexpr double kAfterSlideSec = 0.6;
constexpr double kForwardBeforeResultSec = 0.6;
constexpr double kOverDelaySec = 0.5;
constexpr float kPanelOffset = -180;
}  // namespace

// ---------------------------------------------------------------- RVSongLib

void RVSongLib::callPrepare() {
  libNames = MyCommon::SongList();
  rdArray = RandomizeGlobal::CreatAnSimpleIntArray(static_cast<int>(libNames.size()));
  RandomizeGlobal::ShuffleInt(rdArray);
  qCount = 0;
  RandomizeGlobal::Reserve(others_, libNames.size(), libNames);
  RandomizeGlobal::Reserve(choices_, rControl ? std::max<size_t>(rControl->answer.size(), 1) : 4, libNames);
  // The question's clip and the next one's.
  songs_.Open(2);
  songs_.Want(NextSong());
  if (rControl) rControl->PreloadComplete();
}

int RVSongLib::NextSong() const {
  if (rdArray.empty()) return -1;
  return rdArray[qCount >= static_cast<int>(rdArray.size()) ? 0 : qCount];
}

void RVSongLib::Prefetch() {
  const int song = NextSong();
  if (song < 0 || songs_.Wanted(song)) return;
  if (!songs_.Want(song)) {
    songs_.Clear();  // slots held by songs no longer coming
    songs_.Want(song);
  }
}

bool RVSongLib::NextReady() const {
  const int song = NextSong();
  return song < 0 || !songs_.Wanted(song) || songs_.Ready(song);
}

void RVSongLib::callAQuestion(int opAmount) {
  if (rdArray.empty() || !rControl) return;
  if (qCount >= static_cast<int>(rdArray.size())) qCount = 0;  // the same order again
  current_song_ = rdArray[qCount];
  const std::string& right = libNames[current_song_];

  // A title that occurs twice is never offered beside itself.
  // In place over reused lists: a question allocates nothing.
  RandomizeGlobal::OthersInto(libNames, right, others_);
  RandomizeGlobal::shuffleStringArray(others_);
  RandomizeGlobal::ListInto(choices_, right, others_, 0, opAmount > 1 ? static_cast<size_t>(opAmount - 1) : 0);
  RandomizeGlobal::shuffleStringArray(choices_);
  // That shuffle never leaves an entry in place, so the right title would
  // never sit on the first button; move it to a uniformly drawn one.
  int correct = 0;
  if (!choices_.empty()) {
    const int at = engine().random().Range(0, static_cast<int>(choices_.size()));
    for (size_t i = 0; i < choices_.size(); ++i)
      if (choices_[i] == right) {
        std::swap(choices_[i], choices_[at]);
        break;
      }
    correct = at;
  }

  // Opened ahead (the round waits for it); a clip that is missing plays nothing.
  if (!songs_.Wanted(current_song_)) Prefetch();
  std::shared_ptr<ve::AudioClip> clip = songs_.Ready(current_song_) ? songs_.Take(current_song_) : nullptr;
  qCount += 1;
  rControl->receiveQuestion(choices_, correct, std::move(clip), &songs_);
  // The next question's clip opens while this one plays.
  Prefetch();
}

// ---------------------------------------------------------------- RVControl

void RVControl::Start() {
  mPlayer = gameObject().GetComponent<ve::AudioSource>();
  Show(_Pregame, false);
  Show(_PlayUI, false);
  Show(_PauseUI, false);
  // Texts and lists that questions fill, sized once for the longest title.
  const std::vector<std::string>& songs = MyCommon::SongList();
  RandomizeGlobal::Reserve(choices_, answer.size(), songs);
  const size_t longest = choices_.empty() ? 0 : choices_.front().capacity();
  for (ve::Text* t : sNames)
    if (t) t->text.reserve(longest);
  if (_PickedName) _PickedName->text.reserve(longest);
  if (_RightName) _RightName->text.reserve(longest + 16);
  if (sLib) sLib->callPrepare();
}

void RVControl::PreloadComplete() {
  round = 1;
  canPick = false;
  Show(_Over, false);
  Show(_Pregame, true);
}

void RVControl::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in || over_) return;
  // Desktop: Space or Enter starts and goes on, keys 1 to 4 pick, P pauses
  // and resumes (Escape is the way out, and back from the pause).
  const bool go = in->KeyPressed(ve::key::Space) || in->KeyPressed(ve::key::Return) || in->KeyPressed(ve::key::KpEnter);
  if (_Pregame && _Pregame->activeInHierarchy()) {
    if (go) CallANewRound();
    return;
  }
  if (in->KeyPressed(ve::key::P)) {
    if (paused_) clickResume();
    else if (_PlayUI && _PlayUI->activeInHierarchy()) clickPause();
    return;
  }
  if (paused_) return;
  for (int i = 0; i < static_cast<int>(answer.size()) && i < 9; ++i)
    if (in->KeyPressed(ve::key::Digit(i + 1)) || in->KeyPressed(ve::key::KpDigit(i + 1))) userAnswer(i);
  if (go && _NextBTN && _NextBTN->activeInHierarchy()) ClickNext();
}

void RVControl::CallANewRound() {
  if (over_) return;
  Show(_Pregame, false);
  StartSequence("CRTNewRound", CRTNewRound());
}

ve::Seq RVControl::CRTNewRound() {
  Show(_AnswerContainer, false);
  if (_ChosenOBJ) _ChosenOBJ->gameObject().SetActive(false);
  if (!paused_) Show(_PlayUI, true);  // the resume brings it back
  canPick = false;
  Show(_ICReverse, false);
  Show(_ICNormal, false);
  if (_RoundTxt) {
    _RoundTxt->gameObject().SetActive(true);
    _RoundTxt->richText = true;
    _RoundTxt->SetText("round " + std::to_string(round));
    if (auto* tw = engine().Get<ve::Tweens>()) ve::TypeIn(*tw, *_RoundTxt, kRoundRevealSec).SetEase(ve::kDefaultEase);
  }
  const double started = engine().time().time();
  // The clip loads on a frame of its own while the label types in.
  co_await ve::NextFrame();
  if (sLib) sLib->Prefetch();
  co_await ve::Wait(std::max(0.0, kIntroSec - (engine().time().time() - started)));
  // A slow disk: the round label stays up until the clip is open.
  while (sLib && !sLib->NextReady()) co_await ve::NextFrame();
  if (_RoundTxt) _RoundTxt->gameObject().SetActive(false);
  Show(_ICReverse, true);
  if (sLib) sLib->callAQuestion(static_cast<int>(answer.size()));
}

void RVControl::StartClip() {
  if (!mPlayer) return;
  if (paused_) play_on_resume_ = true;
  else mPlayer->Play();
}

void RVControl::receiveQuestion(const std::vector<std::string>& choices, int correct,
                                std::shared_ptr<ve::AudioClip> theSong, SongPrefetch* recycle) {
  choices_ = choices;  // element-wise into kept strings
  for (size_t i = 0; i < sNames.size(); ++i)
    if (sNames[i]) {
      if (i < choices.size()) sNames[i]->text.assign(choices[i]);
      else sNames[i]->text.clear();
    }
  // Fewer titles than buttons: the spare buttons stay hidden.
  for (size_t i = 0; i < answer.size(); ++i)
    if (answer[i]) answer[i]->SetActive(i < choices.size());
  theCORRECT = correct;
  if (mPlayer) {
    mPlayer->Stop();
    // A missing clip plays nothing; the question still stands. The last
    // question's clip is freed on the clip worker, not in this frame.
    std::shared_ptr<ve::AudioClip> old = mPlayer->clip();
    mPlayer->SetClip(std::move(theSong));
    if (recycle) recycle->Release(std::move(old));
    mPlayer->SetPitch(-1);
    mPlayer->SetTime(kBackwardFromSec);  // a shorter clip plays backwards from its end
    StartClip();
  }
  Show(_AnswerContainer, true);
  if (paused_) pick_on_resume_ = true;
  else canPick = true;
}

void RVControl::userAnswer(int pick) {
  if (!canPick || paused_) return;
  if (pick < 0 || pick >= static_cast<int>(choices_.size())) return;
  // One pick per question: a second tap or key must not start a second
  // answer sequence.
  canPick = false;
  if (mPlayer) mPlayer->Stop();
  StartSequence("CRTUserAnswer", CRTUserAnswer(pick));
}

ve::Seq RVControl::CRTUserAnswer(int uc) {
  if (_ChosenTxt) _ChosenTxt->SetText("");
  if (_RightName) _RightName->gameObject().SetActive(false);
  if (_ChosenMark) _ChosenMark->gameObject().SetActive(false);
  if (_PickedName) {
    if (uc < static_cast<int>(choices_.size())) _PickedName->text.assign(choices_[uc]);
    else _PickedName->text.clear();
  }
  ve::RectTransform* panel = _ChosenOBJ ? _ChosenOBJ->gameObject().GetComponent<ve::RectTransform>() : nullptr;
  if (_ChosenOBJ) {
    if (!aColor.empty()) _ChosenOBJ->color = aColor[0];
    float y = 0;
    if (uc < static_cast<int>(answer.size()) && answer[uc])
      if (auto* rt = answer[uc]->GetComponent<ve::RectTransform>()) y = rt->anchoredPosition.y;
    if (panel) panel->anchoredPosition = {0, y + kPanelOffset};
    _ChosenOBJ->gameObject().SetActive(true);
  }
  Show(_NextBTN, false);
  Show(_AnswerContainer, false);
  co_await ve::Wait(kPanelHoldSec);

  if (panel)
    if (auto* tw = engine().Get<ve::Tweens>()) ve::AnchoredMove(*tw, *panel, {0, kPanelOffset}, kPanelSlideSec);
  co_await ve::Wait(kAfterSlideSec);

  if (mPlayer) {
    mPlayer->Stop();
    mPlayer->SetPitch(1);
    mPlayer->SetTime(0);
    StartClip();
  }
  Show(_ICReverse, false);
  Show(_ICNormal, true);
  co_await ve::Wait(kForwardBeforeResultSec);

  wtResult = uc == theCORRECT;
  if (_ChosenOBJ && aColor.size() >= 3) _ChosenOBJ->color = aColor[wtResult ? 1 : 2];
  // A mark as well as the colour; a miss also names the song it was when
  // the player chose to see it.
  if (_ChosenTxt) _ChosenTxt->SetText(wtResult ? "correct" : "wrong");
  if (_ChosenMark) {
    _ChosenMark->SetText(wtResult ? kRightGlyph : kWrongGlyph);
    _ChosenMark->gameObject().SetActive(true);
  }
  if (_RightName && !wtResult && ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer) && theCORRECT >= 0 &&
      theCORRECT < static_cast<int>(choices_.size())) {
    _RightName->text.assign(kRightGlyph).append(" It was ").append(choices_[theCORRECT]);
    _RightName->gameObject().SetActive(true);
  }
  Show(_NextBTN, true);
}

void RVControl::ClickNext() {
  // Only the result on screen leads on: a stray second tap must not start
  // two rounds or end the game twice.
  if (over_ || paused_ || !_NextBTN || !_NextBTN->activeSelf()) return;
  Show(_NextBTN, false);
  if (mPlayer) mPlayer->Stop();
  play_on_resume_ = false;
  if (wtResult) {
    round += 1;
    CallANewRound();
  } else {
    StartSequence("makeGameOver", makeGameOver());
  }
}

ve::Seq RVControl::makeGameOver() {
  over_ = true;
  if (mPlayer) mPlayer->Stop();
  canPick = false;
  Show(_PlayUI, false);
  co_await ve::Wait(kOverDelaySec);
  const bool named = ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer) && theCORRECT >= 0 &&
                     theCORRECT < static_cast<int>(choices_.size());
  ShowEndPanel(round - 1, named ? "The song was " + choices_[theCORRECT] : std::string());
}

void RVControl::clickPause() {
  if (paused_ || over_) return;
  paused_ = true;
  if (mPlayer && mPlayer->isPlaying()) mPlayer->Pause();  // keeps position and direction
  pick_on_resume_ = canPick;
  canPick = false;
  Show(_PlayUI, false);
  Show(_PauseUI, true);
}

void RVControl::clickResume() {
  if (!paused_) return;
  paused_ = false;
  Show(_PauseUI, false);
  if (mPlayer) {
    if (mPlayer->isPaused()) mPlayer->UnPause();
    else if (play_on_resume_) mPlayer->Play();
  }
  play_on_resume_ = false;
  Show(_PlayUI, true);
  canPick = pick_on_resume_;
  pick_on_resume_ = false;
}

void RVControl::ClickQuit() {
  if (mPlayer) mPlayer->Stop();
  QuitToHome();
}

}  // namespace vellora
