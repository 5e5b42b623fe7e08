#include "games/arcade/hearty/hearty.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "hub/end_game.h"
#include "widgets/timer_control.h"
#include "games/round_control.h"

namespace vellora {

namespace {
// Brings an angle into [0, 360): 375 becomes 15 and -15 becomes 345. fmod keeps the sign of its
// input, hence the added turn.
float Normalised(float deg) {
  float z = std::fmod(deg, 360.0f);
  if (z < 0) z += 360.0f;
  if (z >= 360.0f) z = 0;  // fmod of a tiny negative rounds up to 360
  return z;
}

// One row of the question table per stage of the game.
struct Stage {
  int heartsMin, heartsMaxExcl;  // integer draw, upper bound excluded
  float angle;                   // start angle drawn from -angle to +angle
  float speed;
};
// roundCount is the number of questions already made. The first has one heart and no tilt, the
// next two have 2 hearts within 15 degrees, and questions four and five have 2 or 3 within 45.
// From the eighth on it is 2 hearts, up to 85 degrees, at the highest speed.
Stage StageFor(int roundCount) {
  if (roundCount <= 0) return {1, 2, 0, 3};
  if (roundCount <= 2) return {2, 3, 15, 3};
  if (roundCount <= 4) return {2, 4, 45, 4};
  if (roundCount <= 6) return {1, 4, 65, 5};
  return {2, 3, 85, 6};
}
}  // namespace

// ---------------------------------------------------------------- HeartMem

float HeartMem::Angle() const { return Normalised(gameObject().transform().localEulerAngles.z); }

void HeartMem::SetAngle(float deg) { gameObject().transform().localEulerAngles.z = Normalised(deg); }

// False for an index out of range or an empty slot. On the play picture, true means the spot has
// been found.
bool HeartMem::HeartShown(int i) const {
  return i >= 0 && i < static_cast<int>(myHearts.size()) && myHearts[i] && myHearts[i]->activeSelf();
}

void HeartMem::HeartClick(int theID) {
  if (hControl) hControl->AHeartClicked(theID);
}

// The list may be shorter than the picture's hearts; those beyond its end are hidden.
void HeartMem::ChangeMe(const ve::Sprite& mImage, const std::vector<bool>& avaiHeart) {
  if (iMem) iMem->SetSprite(mImage);
  for (size_t i = 0; i < myHearts.size(); ++i) {
    Show(myHearts[i], false);
    if (i < avaiHeart.size() && avaiHeart[i]) Show(myHearts[i], true);
  }
}

void HeartMem::AllHeartHided() {
  for (ve::GameObject* h : myHearts) Show(h, false);
}

// Sets a turn from ttAng towards its mirror image. A start of -15 reads back as 345 with target
// 15, so the picture turns down through 330 degrees and stops. A start of 0 is already at its
// target and ends on the first Update. The speed varies by 1 either way, so 3 gives 2 to 4.
void HeartMem::CallForAnge(float ttAng, float ttSpeed) {
  SetAngle(ttAng);
  dtnAng = -ttAng;
  rtSpeed = engine().random().Range(ttSpeed - 1, ttSpeed + 1);
  _CalledRotate = true;
}

void HeartMem::Update() {
  if (!_CalledRotate) return;
  // Read back in [0, 360), so the turn always runs clockwise: from a
  // positive start it never meets its (negative) target and keeps turning
  // until the next picture.
  const float z = Angle();
  // Exact comparison works because the last step below lands on dtnAng itself instead of passing
  // it.
  if (z == dtnAng) {
    _CalledRotate = false;
    return;
  }
  const float step = rtSpeed * engine().time().deltaTime();
  const float next = std::fabs(dtnAng - z) <= step ? dtnAng : z + (dtnAng > z ? step : -step);
  SetAngle(next);
}

// ------------------------------------------------------------ HeartControl

HeartControl::HeartControl() {
  OnMessage("onTimeUp", [this] { onTimeUp(); });
}

void HeartControl::Start() {
  currentState = HeartState::Loading;
  audio_ = gameObject().GetComponent<ve::AudioSource>();
  const int spots = _PlayHeart ? static_cast<int>(_PlayHeart->myHearts.size()) : 0;
  // Both lists are sized once here and reused for every question, so the play picture's hearts
  // must be in place before Start.
  _ChosenHeart.assign(spots, false);
  order_ = RandomizeGlobal::CreatAnSimpleIntArray(spots);
  ResetTheGame();
}

void HeartControl::ResetTheGame() {
  StopSequence("makeGameOver");
  if (_SampleHeart) {
    _SampleHeart->SetAngle(0);
    _SampleHeart->_CalledRotate = false;
  }
  theScore = 0;
  if (_ScoreTxt) _ScoreTxt->SetText("0");
  roundCount = 0;
  Show(_Pregame, true);
  if (_CountdownTxt) Show(&_CountdownTxt->gameObject(), false);
  // The bar of the last game ran out; the new one has its whole time.
  if (theTimer && theTimer->theScale && theTimer->fullScale > 0)
    theTimer->theScale->SetSize(theTimer->fullScale, theTimer->theScale->size().y);
  Show(_PlayUI, true);
  Show(_Over, false);
  currentState = HeartState::Ready;
  StopSequence("RunMakeQuestion");  // one pending question at a time
  StartSequence("RunMakeQuestion", RunMakeQuestion());
}

ve::Seq HeartControl::RunMakeQuestion() {
  // The last heart found stays in view for this moment before the picture is cleared.
  co_await ve::Wait(0.2);
  if (_PlayHeart) _PlayHeart->AllHeartHided();
  _TotalClickedHeart = 0;
  if (_SampleHeart) _SampleHeart->_CalledRotate = false;

  const ve::Sprite* picture = nullptr;
  if (!mbIMG.empty()) picture = &mbIMG[engine().random().Range(0, static_cast<int>(mbIMG.size()))];
  std::fill(_ChosenHeart.begin(), _ChosenHeart.end(), false);
  // Refilling with 0 to n - 1 makes order_ a list of distinct spots, so its first entries can be
  // taken as the chosen hearts without a duplicate check.
  std::iota(order_.begin(), order_.end(), 0);
  RandomizeGlobal::ShuffleInt(order_);
  // That shuffle never leaves a spot in place, so spot 0 could never be a
  // lone heart; trade the first entry with a uniformly drawn one.
  if (order_.size() > 1) std::swap(order_[0], order_[engine().random().Range(0, static_cast<int>(order_.size()))]);

  const Stage s = StageFor(roundCount);
  _TotalShownHearts = engine().random().Range(s.heartsMin, s.heartsMaxExcl);
  question_angle_ = s.angle > 0 ? engine().random().Range(-s.angle, s.angle) : 0;
  question_speed_ = s.speed;
  // A picture with fewer spots than the draw shows all it has.
  _TotalShownHearts = std::min(_TotalShownHearts, static_cast<int>(order_.size()));
  // If order_ begins 4, 0, 7 and two hearts are drawn, spots 4 and 0 are marked.
  for (int i = 0; i < _TotalShownHearts; ++i) _ChosenHeart[order_[i]] = true;

  if (picture && _PlayHeart && _PlayHeart->iMem) _PlayHeart->iMem->SetSprite(*picture);
  if (_SampleHeart) {
    // The sample gets picture and hearts together, while the play picture above got only the
    // picture; its hearts stay hidden until tapped. With no pictures loaded the sample takes an
    // empty sprite.
    _SampleHeart->ChangeMe(picture ? *picture : ve::Sprite{}, _ChosenHeart);
    _SampleHeart->CallForAnge(question_angle_, question_speed_);
  }
  // Raised after StageFor has read it, so the first question of a game uses stage 0.
  ++roundCount;
}

// Does nothing without an audio source, or when the list is too short or the slot is empty, so
// sounds are optional.
void HeartControl::PlaySound(int i) {
  if (!audio_ || i >= static_cast<int>(soundFX.size()) || !soundFX[i]) return;
  audio_->SetClip(soundFX[i]);
  audio_->Play();
}

void HeartControl::AHeartClicked(int hid) {
  if (currentState != HeartState::Ready && currentState != HeartState::Playing) return;
  if (hid < 0 || hid >= static_cast<int>(_ChosenHeart.size())) return;
  auto* tw = engine().Get<ve::Tweens>();
  if (!_ChosenHeart[hid]) {
    PlaySound(1);
    if (_PlayHeart && hid < static_cast<int>(_PlayHeart->myMisses.size()))
      if (ve::GameObject* m = _PlayHeart->myMisses[hid]) {
        m->SetActive(true);
        if (auto* t = m->GetComponentInChildren<ve::Text>()) {
          t->color.a = 1;
          if (tw) {
            tw->KillTweensOf(*m);
            m->transform().localScale = {1.5f, 1.5f, 1};
            tw->Scale(*m, 1.0f, 0.18f).SetEase(ve::Ease::OutBack);
            ve::Fade(*tw, *t, 0, 0.5f).SetEase(ve::Ease::InQuad);
          }
        }
      }
    if (currentState == HeartState::Playing) {
      if (_CountdownTxt)
        if (auto* rt = _CountdownTxt->gameObject().GetComponent<ve::RectTransform>())
          if (auto* tw = engine().Get<ve::Tweens>()) ve::ShakeAnchored(*tw, *rt, 0.2f, {30, 30}, 10, 90, false, true);
      if (theTimer) theTimer->penaltyTime(1);
    }
    return;
  }
  // A spot already found counts once: a second tap on it would solve the
  // picture without finding the others.
  if (_PlayHeart && _PlayHeart->HeartShown(hid)) return;
  PlaySound(0);
  if (_PlayHeart && hid < static_cast<int>(_PlayHeart->myHearts.size()))
    if (ve::GameObject* h = _PlayHeart->myHearts[hid]) {
      Show(h, true);
      if (tw) {  // the heart pops in
        tw->KillTweensOf(*h);
        h->transform().localScale = {1.7f, 1.7f, 1};
        tw->Scale(*h, 1.0f, 0.28f).SetEase(ve::Ease::OutBack);
      }
    }
  ++_TotalClickedHeart;
  if (currentState == HeartState::Ready) {
    Show(_Pregame, false);
    if (_CountdownTxt) Show(&_CountdownTxt->gameObject(), true);
    if (theTimer) theTimer->StartCountDown(_GameDuration);
    currentState = HeartState::Playing;
  }
  if (_TotalClickedHeart >= _TotalShownHearts) {
    ++theScore;
    if (audio_ && solvedSound) audio_->PlayOneShot(solvedSound, 0.8f);
    if (_ScoreTxt) {
      _ScoreTxt->SetText(std::to_string(theScore));
      if (tw) {  // the count jumps as a point lands
        tw->KillTweensOf(_ScoreTxt->gameObject());
        _ScoreTxt->gameObject().transform().localScale = {1.35f, 1.35f, 1};
        tw->Scale(_ScoreTxt->gameObject(), 1.0f, 0.25f).SetEase(ve::Ease::OutBack);
      }
    }
    StopSequence("RunMakeQuestion");
    StartSequence("RunMakeQuestion", RunMakeQuestion());
  }
}

void HeartControl::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in || !_PlayHeart) return;
  // Desktop: keys 1 to 9 tap the spots in reading order.
  const int spots = std::min(9, static_cast<int>(_PlayHeart->myHearts.size()));
  for (int i = 0; i < spots; ++i)
    if (in->KeyPressed(ve::key::Digit(i + 1)) || in->KeyPressed(ve::key::KpDigit(i + 1))) _PlayHeart->HeartClick(i);
}

void HeartControl::onTimeUp() {
  // Only a running game can end, so a message that arrives before the first right tap or after the
  // end is ignored.
  if (currentState != HeartState::Playing) return;
  StartSequence("makeGameOver", makeGameOver());
}

ve::Seq HeartControl::makeGameOver() {
  currentState = HeartState::Over;
  StopSequence("RunMakeQuestion");
  Show(_PlayUI, false);
  co_await ve::Wait(0.5);
  ShowEndPanel(theScore);
}

}  // namespace vellora
