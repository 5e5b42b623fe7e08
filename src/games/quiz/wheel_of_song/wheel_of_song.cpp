#include "games/quiz/wheel_of_song/wheel_of_song.h"

#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "engine/ui/graphics.h"
#include "engine/ui/prize_wheel.h"
#include "games/round_control.h"
#include "hub/end_game.h"
#include "widgets/answer_mark.h"
#include "widgets/style.h"

namespace vellora {

namespace {
constexpr int kAnswers = 5;

// A number in its plain text form: 5 for five seconds, 2.5 for two and a half.
std::string NumberText(float v) {
  if (std::floor(v) == v && std::fabs(v) < 1e9f) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
}  // namespace

// ---------------------------------------------------------------- WHControl

void WHControl::Start() {
  if (sLib) sLib->callSetUp();
  ResetStats();
}

void WHControl::ResetStats() {
  Show(_Over, false);
  over_ = false;
  roundCount = 0;
  aNewRound();
}

void WHControl::aNewRound() {
  Show(_PlayUI, true);
  Show(_Wheel, true);
  if (sLib) {
    Show(sLib->_Listenning, false);
    Show(sLib->_Answers, false);
  }
  if (txtVerdict) txtVerdict->gameObject().SetActive(false);
  if (txtRound) txtRound->SetText("round " + std::to_string(roundCount + 1));
  if (wheel) wheel->interactable = true;
  if (txtWheelHint) txtWheelHint->SetText("Tap or flick the wheel");
  awaiting_spin_ = true;
  if (sLib) sLib->callPrepNext();
}

void WHControl::resOfSpin(int sc) {
  // One result per round: a second stop (or a stray call) while the first
  // is being shown would start a second listening phase.
  if (!awaiting_spin_ || over_) return;
  awaiting_spin_ = false;
  if (sc < 0) sc = 0;
  if (wheel) wheel->interactable = false;
  if (txtWheelHint) txtWheelHint->SetText(std::to_string(sc) + (sc == 1 ? " second!" : " seconds!"));
  StartSequence("passTheWheelRes", passTheWheelRes(static_cast<float>(sc)));
}

ve::Seq WHControl::passTheWheelRes(float scd) {
  co_await ve::Wait(0.8);
  Show(_Wheel, false);
  if (sLib) sLib->callShowListen(scd);
}

void WHControl::userAnswerSong(bool crr) {
  if (sLib && sLib->canPick) sLib->Answer(crr);
}

void WHControl::StartAnswer(bool crt) {
  if (txtVerdict) {
    // A mark and its own colour, so right and wrong differ without colour too.
    txtVerdict->SetText(crt ? std::string(kRightGlyph) + " Right!" : std::string(kWrongGlyph) + " Wrong!");
    txtVerdict->color = crt ? style::kRight : style::kWrong;
    txtVerdict->gameObject().SetActive(true);
  }
  StartSequence("procesAnswer", procesAnswer(crt));
}

ve::Seq WHControl::procesAnswer(bool crt) {
  const bool reveal = !crt && ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer);
  if (reveal) {
    // The marked answers stay long enough to read; a tap goes on at once.
    RevealHold hold(engine());
    co_await hold;
  } else {
    co_await ve::Wait(0.3);
  }
  if (crt) {
    roundCount += 1;
    aNewRound();
    co_return;
  }
  over_ = true;
  Show(_PlayUI, false);
  const bool named = reveal && sLib && !sLib->currentTitle().empty();
  ShowEndPanel(roundCount, named ? "The song was " + sLib->currentTitle() : std::string());
}

void WHControl::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in || over_) return;
  // Desktop: Space or Enter spins the wheel and then starts the clip; keys
  // 1 to 5 pick an answer.
  const bool go = in->KeyPressed(ve::key::Space) || in->KeyPressed(ve::key::Return) || in->KeyPressed(ve::key::KpEnter);
  if (go) {
    if (awaiting_spin_ && wheel && !wheel->spinning() && wheel->interactable && _Wheel && _Wheel->activeInHierarchy())
      wheel->Spin(engine().random().Range(0.0f, 1.0f));
    else if (sLib && sLib->readyToPlay())
      sLib->callToPlay();
  }
  if (sLib && sLib->canPick)
    for (int i = 0; i < kAnswers; ++i)
      if (in->KeyPressed(ve::key::Digit(i + 1)) || in->KeyPressed(ve::key::KpDigit(i + 1))) {
        sLib->userPick(i);
        break;
      }
}

// ---------------------------------------------------------------- WHLib

void WHLib::callSetUp() {
  player_ = gameObject().GetComponent<ve::AudioSource>();
  libNames = MyCommon::SongList();
  rdArray = RandomizeGlobal::CreatAnSimpleIntArray(static_cast<int>(libNames.size()));
  RandomizeGlobal::ShuffleInt(rdArray);
  qCount = 0;
  RandomizeGlobal::Reserve(others_, libNames.size(), libNames);
  RandomizeGlobal::Reserve(answers_, kAnswers, libNames);
  const size_t longest = answers_.empty() ? 0 : answers_.front().capacity();
  for (ve::Text* t : answerTXT)
    if (t) t->text.reserve(longest);
  // The round's clip and the next one's.
  songs_.Open(2);
  if (!rdArray.empty()) songs_.Want(rdArray[0]);
}

void WHLib::TrySetClip() {
  if (!songs_.Ready(current_song_)) return;  // the wheel stays up; the clip follows
  waiting_clip_ = false;
  // The last round's clip is freed on the worker, not in this frame.
  std::shared_ptr<ve::AudioClip> old = std::move(current_clip_);
  current_clip_ = songs_.Take(current_song_);
  if (player_) {
    player_->Stop();
    player_->SetClip(current_clip_);  // a missing clip plays nothing; the round goes on
  }
  songs_.Release(std::move(old));
}

void WHLib::callPrepNext() {
  canPick = false;
  const int n = static_cast<int>(rdArray.size());
  if (n == 0) return;
  if (qCount >= n) qCount = 0;  // the same order again
  current_song_ = rdArray[qCount];
  const std::string& right = libNames[current_song_];

  if (!songs_.Wanted(current_song_) && !songs_.Want(current_song_)) {
    songs_.Clear();  // slots held by songs no longer coming
    songs_.Want(current_song_);
  }
  waiting_clip_ = true;
  if (player_) player_->Stop();
  TrySetClip();

  // Every title that differs as text, so a title held by two songs never
  // stands beside itself.
  // In place over reused lists: a question allocates nothing.
  RandomizeGlobal::OthersInto(libNames, right, others_);
  RandomizeGlobal::shuffleStringArray(others_);
  RandomizeGlobal::ListInto(answers_, right, others_, 0, kAnswers - 1);
  RandomizeGlobal::shuffleStringArray(answers_);
  MarkButtons(-1, -1);
  // That shuffle moves every entry, so the right title (put first) would
  // never land on the first button; place it on a uniformly drawn one.
  const int at = engine().random().Range(0, static_cast<int>(answers_.size()));
  for (size_t i = 0; i < answers_.size(); ++i)
    if (answers_[i] == right) {
      std::swap(answers_[i], answers_[at]);
      break;
    }
  correctChoice = at;

  for (size_t i = 0; i < answerTXT.size(); ++i) {
    if (!answerTXT[i]) continue;
    if (i < answers_.size()) answerTXT[i]->text.assign(answers_[i]);  // into kept capacity
    else answerTXT[i]->text.clear();
    // A button without a title (a tiny song table) takes no pick.
    if (auto* btn = answerTXT[i]->gameObject().parent()) btn->SetActive(i < answers_.size());
  }

  const int upcoming = rdArray[(qCount + 1) % n];
  if (upcoming != current_song_) songs_.Want(upcoming);
}

void WHLib::callShowListen(float seconds) {
  playTime = seconds;
  const std::string s = NumberText(seconds);
  if (txtPrepListen) txtPrepListen->SetText("You have " + s + " seconds to listen.\nBe ready");
  Show(_PLButton, true);
  if (countdown) {
    countdown->SetText(s + ".000");
    countdown->gameObject().SetActive(false);
  }
  shown_[0] = '\0';
  Show(_Listenning, true);
  Show(_Answers, false);
  mPlaying = false;
  canPick = false;
  ready_to_play_ = true;
}

void WHLib::callToPlay() {
  // A clip still being opened (a slow disk) keeps the play button up.
  if (!ready_to_play_ || waiting_clip_) return;
  ready_to_play_ = false;
  endTimePlay = engine().time().time() + playTime;
  Show(_PLButton, false);
  if (countdown) countdown->gameObject().SetActive(true);
  if (player_) {
    player_->Stop();
    player_->Play();  // from its beginning
  }
  mPlaying = true;
  ShowCountdown(playTime);
}

void WHLib::ShowCountdown(double left_sec) {
  if (!countdown) return;
  const double r = left_sec * 1000.0;
  const double whole = std::floor(r / 1000.0);
  const int ms = static_cast<int>(std::floor(r - whole * 1000.0));
  char buf[sizeof shown_];
  std::snprintf(buf, sizeof buf, "%d.%03d", static_cast<int>(whole), ms < 0 ? 0 : (ms > 999 ? 999 : ms));
  if (std::strcmp(buf, shown_) == 0) return;
  std::memcpy(shown_, buf, sizeof shown_);
  countdown->text.assign(buf);  // short text: no allocation
}

void WHLib::Update() {
  if (waiting_clip_) TrySetClip();
  if (!mPlaying) return;
  const double now = engine().time().time();
  if (now <= endTimePlay) {
    ShowCountdown(endTimePlay - now);
    return;
  }
  mPlaying = false;
  if (countdown) countdown->text.assign("0");
  StartSequence("stopTheMusic", stopTheMusic(0.4f));
}

ve::Seq WHLib::stopTheMusic(float delay) {
  co_await ve::Wait(delay);
  mPlaying = false;
  if (player_) player_->Stop();
  co_await ve::Wait(0.3);
  Show(_Listenning, false);
  Show(_Answers, true);
  canPick = true;
}

void WHLib::userPick(int up) {
  if (!canPick || up < 0 || up >= static_cast<int>(answers_.size())) return;
  Answer(up == correctChoice, up);
}

void WHLib::Answer(bool right, int picked) {
  if (!canPick) return;
  canPick = false;
  const size_t sfx = right ? 0 : 1;
  if (wControl) wControl->StartAnswer(right);
  if (player_ && sfx < soundFX.size() && soundFX[sfx]) player_->PlayOneShot(soundFX[sfx]);
  // The answers go, unless the player chose to see the right one after a
  // miss: then they stay up, this is the one it was.
  if (!right && ChoiceOn(engine().Get<ve::Store>(), Choice::ShowAnswer)) MarkButtons(correctChoice, picked);
  else Show(_Answers, false);
  qCount += 1;
}

std::string WHLib::currentTitle() const {
  return current_song_ >= 0 && current_song_ < static_cast<int>(libNames.size()) ? libNames[current_song_] : "";
}

void WHLib::MarkButtons(int right, int picked) {
  // The verdict takes the title's place while a miss is shown.
  if (_Answers)
    if (ve::GameObject* title = _Answers->FindChild("AnswersTitle")) title->SetActive(right < 0);
  for (size_t i = 0; i < answerTXT.size(); ++i) {
    ve::GameObject* btn = answerTXT[i] ? answerTXT[i]->gameObject().parent() : nullptr;
    if (!btn) continue;
    const int k = static_cast<int>(i);
    const AnswerMark m = k == right ? AnswerMark::Right : k == picked ? AnswerMark::Wrong : AnswerMark::None;
    ShowAnswerMark(btn, m);
    if (auto* img = btn->GetComponent<ve::Image>())
      img->color = m == AnswerMark::Right ? style::kRight : m == AnswerMark::Wrong ? style::kWrong : style::kCardHi;
  }
}

}  // namespace vellora
