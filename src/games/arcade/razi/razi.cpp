/*
 * Runs a falling game in which the player turns a column of blocks and a ball drops from one to
 * the next. RunThePreload resets the round and ends in Ready; Update turns the first press into
 * Playing, moves the camera after the ball and turns the blocks during a hold. DownBlockTrigger
 * and DownPlusPiece report contacts back to DownControl, which raises the score, while
 * DownBlockBar sends passed blocks to the bottom again. Drifting too far sideways starts
 * makeGameOver, and CallPreload begins a new round with the same pool of blocks.
 */
#include "games/arcade/razi/razi.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/game_settings.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/physics/physics.h"
#include "engine/render/particles.h"
#include "engine/render/video.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "hub/end_game.h"
#include "games/round_control.h"

namespace vellora {

namespace {
constexpr float kLossX = 3.2f;

void SetScoreText(ve::Text* t, int score) {
  if (t) t->SetText(std::to_string(score));
}
}  // namespace

// ------------------------------------------------------------- DownControl

void DownControl::Start() {
  audio_ = gameObject().GetComponent<ve::AudioSource>();
  // Read here and not in RunThePreload, so a retry through CallPreload keeps the value the scene
  // started with.
  smoothControls = ChoiceOn(engine().Get<ve::Store>(), Choice::SmoothControls);
  if (ve::Camera* cam = ve::Camera::Main(engine())) _TheCam = &cam->gameObject();
  if (_SmokeFX && smoke_pool_.size() == 0) smoke_pool_.Fill(engine(), _SmokeFX, kSmokePool);
  if (_SparkFX && spark_pool_.size() == 0) spark_pool_.Fill(engine(), _SparkFX, kSparkPool);
  StartSequence("RunThePreload", RunThePreload());
}

// The game-over sequence is stopped first, or its delayed ShowEndPanel could open over the new
// round.
void DownControl::CallPreload() {
  StopSequence("makeGameOver");
  StartSequence("RunThePreload", RunThePreload());
}

void DownControl::CallContainersToHided() {
  HideScreens();
  Show(_PlayLayout, false);
}

// Resets the round behind the loading cover. The blocks are created on the first run and merely
// moved on later ones, and the first wait gives the cover a frame before that work starts.
ve::Seq DownControl::RunThePreload() {
  CallContainersToHided();
  Show(_Loading, true);
  co_await ve::EndOfFrame();

  if (_TheCam) _TheCam->transform().SetPosition({0, 0, -50});
  if (_TheCharacter) {
    ve::Transform& t = _TheCharacter->transform();
    t.SetPosition({0, 2, 0});
    t.localEulerAngles = {0, 0, 0};
    if (auto* rb = _TheCharacter->GetComponent<ve::Rigidbody2D>()) {
      rb->SetVelocity({0, 0});
      rb->SetAngularVelocity(0);
    }
    auto* sr = _TheCharacter->GetComponent<ve::SpriteRenderer>();
    if (sr && !mbimg.empty()) sr->sprite = mbimg[engine().random().Range(0, static_cast<int>(mbimg.size()))];
  }
  // Starts at -1 so that the first block landed on brings the score to 0. Five counted blocks and
  // two plus pieces therefore make -1 + 5 + 2 = 6.
  theScore = -1;
  _TheAngle = 0;
  _NextXForBlock = 0;
  _NextYForBlock = 1;
  plusTaken = 0;
  if (_BlockPool.empty() && _PRFBlock) {
    _BlockPool.reserve(_AmountOfPool);
    triggers_.reserve(_AmountOfPool);
    for (int i = 0; i < _AmountOfPool; ++i) {
      ve::GameObject& b = engine().Instantiate(_PRFBlock, _ContainerOfPool);
      b.SetName("Block");
      auto* trig = b.GetComponent<DownBlockTrigger>();
      if (trig) trig->dControl = this;
      if (trig && trig->myPlus)
        if (auto* plus = trig->myPlus->GetComponent<DownPlusPiece>()) plus->dControl = this;
      _BlockPool.push_back(&b);
      // Pushed even when null, so triggers_ keeps the same order as _BlockPool; the loop below
      // checks for it.
      triggers_.push_back(trig);
    }
    // Wake every plus piece once behind the loading cover: a collider's first
    // activation registers its body, which must not happen in a frame of play.
    const bool layout_was = _PlayLayout && _PlayLayout->activeSelf();
    // The layout is shown for the loop because a piece under a hidden parent would not become
    // active in the hierarchy; its earlier state is put back afterwards.
    Show(_PlayLayout, true);
    for (DownBlockTrigger* t : triggers_)
      if (t && t->myPlus) {
        t->myPlus->SetActive(true);
        t->myPlus->SetActive(false);
      }
    Show(_PlayLayout, layout_was);
  }
  for (ve::GameObject* b : _BlockPool) PosiThisBlock(*b);
  // After a retry the blocks still carry the last round's angle, while _TheAngle is back at 0.
  AllBlockRotateToAngle();
  co_await ve::EndOfFrame();

  Show(_TheCharacter, true);
  Show(_Loading, false);
  Show(_PlayLayout, true);
  Show(_PlayUI, true);
  SetScoreText(_ScoreTxt, theScore);
  Show(_Pregame, true);
  // Set last, once the screens are up, because Ready is what lets a press in Update start the
  // round.
  currentState = DownState::Ready;
}

// Puts a block at the next free place and works out the place after it. From either outer column
// the next block goes to the middle; from the middle it goes to one side at random. The angle is
// left alone, since a recycled block already has the one shared by the whole pool.
void DownControl::PosiThisBlock(ve::GameObject& theBL) {
  theBL.transform().localPosition = {_NextXForBlock, _NextYForBlock, 0};
  auto* trig = theBL.GetComponent<DownBlockTrigger>();
  if (trig) trig->_Counted = false;
  _NextYForBlock -= _DistanceOfBL;

  int at = -1;
  // Exact float comparison works because _NextXForBlock is copied from this list. If its starting
  // 0 is not in the list, at stays -1 and x does not change.
  for (size_t i = 0; i < _XChoicesForBlock.size(); ++i)
    if (_XChoicesForBlock[i] == _NextXForBlock) {
      at = static_cast<int>(i);
      break;
    }
  if ((at == 0 || at == 2) && _XChoicesForBlock.size() > 1) {
    _NextXForBlock = _XChoicesForBlock[1];
  } else if (at == 1 && _XChoicesForBlock.size() > 2) {
    _NextXForBlock = _XChoicesForBlock[engine().random().Range(0, 2) == 0 ? 0 : 2];
  }

  const float y = _NextYForBlock;
  // y has already moved one step down. A value of -40 gives 15 percent, and above -15 there are no
  // pieces.
  const int chance = y <= -80 ? 20 : y <= -35 ? 15 : y <= -15 ? 10 : 0;
  if (trig) trig->ShouldIHavePlus(chance);
}

void DownControl::AllBlockRotateToAngle() {
  for (ve::GameObject* b : _BlockPool) b->transform().localEulerAngles = {0, 0, _TheAngle};
}

float DownControl::HalfScreenWidth() const {
  int w = 720;
  if (auto* v = engine().Get<ve::Video>()) w = static_cast<int>(v->ScreenSize().x);
  return static_cast<float>(w / 2);
}

void DownControl::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in) return;
  // Desktop: a held arrow key acts as a finger held on that half.
  const bool key_left = in->KeyHeld(ve::key::Left), key_right = in->KeyHeld(ve::key::Right);
  const bool key_down = in->KeyPressed(ve::key::Left) || in->KeyPressed(ve::key::Right);
  const bool pressed = in->PointerPressed() || key_down;
  const bool playing_states = currentState == DownState::Ready || currentState == DownState::Playing;

  bool run_checks = playing_states;
  if (pressed) {
    if (currentState == DownState::Ready) {
      Show(_Pregame, false);
      currentState = DownState::Playing;
      _FingerHolding = true;
    } else if (currentState == DownState::Playing) {
      _FingerHolding = true;
    } else {
      run_checks = false;
    }
  }
  if (run_checks && _TheCharacter) {
    const ve::Vec3 p = _TheCharacter->transform().position();
    // At ball height 0.5 the camera goes to -0.5. From height 1 up it stays put, so the opening
    // drop from 2 does not move it.
    if (p.y < 1 && _TheCam) _TheCam->transform().SetPosition({0, p.y - 1, -50});
    if (p.x < -kLossX || p.x > kLossX) TheBallDie();
  }

  if (currentState == DownState::Playing && _FingerHolding) {
    float step = _RTAngleOnHold;
    if (smoothControls && turnFeel.startDegPerSec > 0) {
      // A hitch must not spin the shaft: the frame time counts up to 1/30 s.
      const float dt = std::clamp(engine().time().deltaTime(), 0.0f, 1.0f / 30);
      // The ramp is 0 until rampAfterSec and reaches 1 after a further rampSec, taking the speed
      // from startDegPerSec to fullDegPerSec. A rampSec of 0 means full speed at once.
      const float ramp = turnFeel.rampSec > 0 ? std::clamp((held_sec_ - turnFeel.rampAfterSec) / turnFeel.rampSec, 0.0f, 1.0f)
                                              : 1.0f;
      step = (turnFeel.startDegPerSec + (turnFeel.fullDegPerSec - turnFeel.startDegPerSec) * ramp) * dt;
      held_sec_ += dt;
    }
    // On the frame a key is let go it no longer counts as held, yet _FingerHolding is still true
    // until the check below. The released key then decides the side, or the turn would jump to
    // wherever the pointer rests.
    bool clockwise;
    if (key_left || key_right) clockwise = key_right;
    else if (in->KeyReleased(ve::key::Left) || in->KeyReleased(ve::key::Right))
      clockwise = in->KeyReleased(ve::key::Right);
    else clockwise = in->PointerPosition().x >= HalfScreenWidth();
    _TheAngle += clockwise ? -step : step;
    AllBlockRotateToAngle();
  }

  // With a finger and a key both down, lifting one does not end the hold.
  const bool released = (in->PointerReleased() || in->KeyReleased(ve::key::Left) || in->KeyReleased(ve::key::Right)) &&
                        !in->PointerHeld() && !key_left && !key_right;
  if (released) _FingerHolding = false;
  if (!_FingerHolding) held_sec_ = 0;
}

void DownControl::OneMoreBlockMeet() {
  SetScoreText(_ScoreTxt, ++theScore);
  if (audio_ && !soundFX.empty() && soundFX[0]) {
    audio_->SetClip(soundFX[0]);
    audio_->Play();
  }
  if (ve::GameObject* fx = smoke_pool_.Next()) {
    if (_TheCharacter) fx->transform().SetPosition(_TheCharacter->transform().position());
    fx->SetActive(true);
    if (auto* ps = fx->GetComponent<ve::ParticleSystem>()) ps->Play();
  }
}

void DownControl::TheBallDie() {
  if (audio_ && soundFX.size() > 1 && soundFX[1]) {
    audio_->SetClip(soundFX[1]);
    audio_->Play();
  }
  StartSequence("makeGameOver", makeGameOver());
}

ve::Seq DownControl::makeGameOver() {
  currentState = DownState::Over;
  if (auto* tw = engine().Get<ve::Tweens>(); tw && _TheCam)
    tw->ShakePosition(*_TheCam, 0.2f, {0.4f, 0.4f}, 10, 90, false, true);
  co_await ve::Wait(0.5);
  CallContainersToHided();
  Show(_TheCharacter, false);
  co_await ve::Wait(0.2);
  ShowEndPanel(theScore);
}

void DownControl::PlusPieceTaken(DownPlusPiece& plus) {
  if (currentState == DownState::Over) return;
  const ve::Vec3 at = plus.transform().position();
  plus.gameObject().SetActive(false);
  ++plusTaken;
  SetScoreText(_ScoreTxt, ++theScore);
  if (audio_ && plusSound) audio_->PlayOneShot(plusSound, 0.9f);
  if (ve::GameObject* fx = spark_pool_.Next()) {
    fx->transform().SetPosition(at);
    fx->SetActive(true);
    if (auto* ps = fx->GetComponent<ve::ParticleSystem>()) ps->Play();
  }
  FloatPlusLabel(at.xy());
}

void DownControl::FloatPlusLabel(ve::Vec2 world) {
  if (plusLabels.empty()) return;
  ve::Text* t = plusLabels[next_label_];
  next_label_ = (next_label_ + 1) % static_cast<int>(plusLabels.size());
  if (!t) return;
  ve::Camera* cam = _TheCam ? _TheCam->GetComponent<ve::Camera>() : nullptr;
  auto* rt = t->gameObject().GetComponent<ve::RectTransform>();
  ve::Canvas* canvas = rt ? rt->canvas() : nullptr;
  if (!cam || !rt || !canvas) return;
  const ve::Vec2 c = canvas->ScreenToCanvas(cam->WorldToScreen(world));
  auto* tw = engine().Get<ve::Tweens>();
  // A label is reused in turn and may still be rising or fading; its old tweens must go before
  // position and alpha are reset, or they would pull both away again.
  if (tw) tw->KillTweensOf(t->gameObject());
  rt->anchoredPosition = {c.x, c.y + 40};
  t->color.a = 1;
  t->gameObject().SetActive(true);
  if (tw) {
    ve::AnchoredMove(*tw, *rt, {c.x, c.y + 150}, 0.7f).SetEase(ve::Ease::OutCubic);
    ve::Fade(*tw, *t, 0, 0.7f).SetEase(ve::Ease::InQuad);
  }
}

// -------------------------------------------------------- DownBlockTrigger

void DownBlockTrigger::ShouldIHavePlus(int percent) {
  if (!myPlus) return;
  if (percent <= 0) {
    myPlus->SetActive(false);
    return;
  }
  const int r = engine().random().Range(0, 100);
  myPlus->SetActive(r < percent);
}

// Tells a landing from a brush against a side or end. On an unturned block 2 wide and 0.4 high, a
// ball at offset (0.3, 0.5) gives the normal (0, 0.3) and world_up 1; at (1.5, 0.1) it gives (0.5,
// 0) and world_up 0. The block's scale and any collider offset are not taken into account.
bool DownBlockTrigger::MetFromAbove(const ve::GameObject& ball) const {
  const auto* box = gameObject().GetComponent<ve::BoxCollider2D>();
  if (!box) return true;
  // The contact's normal: from the nearest point of the block to the ball's
  // centre, in the block's own frame, then turned back into the world.
  const ve::Vec3 d3 = ball.transform().position() - transform().position();
  const float a = transform().rotationZ() * 3.14159265f / 180;
  const float c = std::cos(a), s = std::sin(a);
  // Stood steeper than that, a block has no top to land on, only ends.
  if (std::fabs(c) < kLandingMinUp) return false;
  const float lx = d3.x * c + d3.y * s, ly = -d3.x * s + d3.y * c;
  const float nx = lx - std::clamp(lx, -box->size.x / 2, box->size.x / 2);
  const float ny = ly - std::clamp(ly, -box->size.y / 2, box->size.y / 2);
  const float len = std::sqrt(nx * nx + ny * ny);
  // The ball's centre is inside the box, so there is no normal to measure and its height against
  // the block's centre decides.
  if (len < 1e-5f) return d3.y > 0;
  const float world_up = (nx * s + ny * c) / len;
  return world_up >= kLandingMinUp;
}

void DownBlockTrigger::OnCollisionEnter(ve::GameObject& other) {
  // Contact with anything else uses the block up without a point, until PosiThisBlock clears
  // _Counted.
  if (other.name() != "Character") {
    _Counted = true;
    return;
  }
  // Smooth controls: brushing the side of a block stood on end is not
  // reaching it; a landing on it later still counts.
  if (_Counted) return;
  if (dControl && dControl->smoothControls && !MetFromAbove(other)) return;
  _Counted = true;
  if (dControl) dControl->OneMoreBlockMeet();
}

// ------------------------------------------------------------ DownBlockBar

void DownBlockBar::Follow() {
  if (!dControl || !dControl->_TheCam) return;
  const float y = dControl->_TheCam->transform().position().y + aboveCamera;
  const ve::Vec3 p = transform().position();
  if (p.y != y || p.x != 0) transform().SetPosition({0, y, p.z});
}

void DownBlockBar::OnTriggerEnter(ve::GameObject& other) {
  // Relies on the name RunThePreload gives each pooled block; under another name it would not be
  // recycled.
  if (other.name() == "Block" && dControl) dControl->PosiThisBlock(other);
}

// ----------------------------------------------------------- DownPlusPiece

void DownPlusPiece::OnTriggerEnter(ve::GameObject& other) {
  if (other.name() == "Character" && dControl && gameObject().activeInHierarchy()) dControl->PlusPieceTaken(*this);
}

void DownPlusPiece::Update() {
  // A gentle pulse so the piece reads as something to grab.
  if (!visual) return;
  const float t = static_cast<float>(engine().time().time());
  // Swings between 0.88 and 1.12, one pulse taking 2π / 6, about 1.05 s.
  const float s = 1.0f + 0.12f * std::sin(t * 6.0f);
  visual->transform().localScale = {s, s, 1};
}

}  // namespace vellora
