/*
 * Runs a one-button jumping game in which a ball flies from planet to planet up an endless column.
 * Setting up goes from the control to the spawner, which places the planets and calls back to put
 * the ball and camera in place and make the round ready. In play the ball's jumping and canJump
 * flags pass control around: a tap turns canJump into jumping, a planet's trigger ends the flight,
 * and its catch sequence gives canJump back. Planets left below the view are placed again on top
 * of the column. A deadly planet or leaving the view starts the same delayed ending.
 */
#include "games/arcade/angle_jump/angle_jump.h"

#include <cmath>
#include <string>

#include "core/game_settings.h"
#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/render/particles.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "hub/end_game.h"
#include "games/round_control.h"

namespace vellora {

namespace {
// The ball's size in the world, whether it is free or riding a planet; GetTheBall divides it by
// the planet's scale to keep it so.
constexpr float kBallWorldScale = 0.15f;

// The control and the ball both poll this in their own Update, so the tap that closes the pregame
// screen also launches the ball.
bool TapThisFrame(ve::Engine& e) {
  auto* in = e.Get<ve::Input>();
  return in && (in->PointerPressed() || in->KeyPressed(ve::key::Space));
}
}  // namespace

// -------------------------------------------------------------- AG_Control

void AG_Control::Start() {
  audio_ = gameObject().GetComponent<ve::AudioSource>();
  if (ve::Camera* cam = ve::Camera::Main(engine())) cam_ = &cam->gameObject();
  // Effects are copied up front, so a catch or a death only reuses one. The size check keeps a
  // pool from being filled twice.
  if (_MeetFX && meet_pool_.size() == 0) meet_pool_.Fill(engine(), _MeetFX, kFXPool);
  if (_DieFX && die_pool_.size() == 0) die_pool_.Fill(engine(), _DieFX, kFXPool);
  BeginSetUp();
}

void AG_Control::HideAll() {
  HideScreens();
  Show(_PlayLayout, false);
}

// The spawner calls CompleteSetUp itself at the end of LetSetUp, and that hides the loading screen
// again.
void AG_Control::BeginSetUp() {
  HideAll();
  Show(_Loading, true);
  if (_Spawnner) _Spawnner->LetSetUp();
}

void AG_Control::ClickReplay() {
  // An ending still in its half-second wait would otherwise hide the new round and show the end
  // panel over it.
  StopSequence("makeGameOver");
  BeginSetUp();
}

void AG_Control::CompleteSetUp() {
  if (_TheBall) {
    // A catch from the last round may still be sliding the ball and would drag it off its start
    // position.
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_TheBall);
    ve::Transform& t = _TheBall->transform();
    // Two units straight below the first planet at y = -2; with no rotation, the first jump goes
    // straight up into it.
    t.SetPosition({0, -4, -5});
    // The ball may still hang under a planet, so it is moved out before its local angles and scale
    // are reset.
    _TheBall->SetParent(_PlayLayout, true);
    t.SetPosition({0, -4, -5});
    t.localEulerAngles = {0, 0, 0};
    t.localScale = {kBallWorldScale, kBallWorldScale, 1};
    if (auto* b = _TheBall->GetComponent<AG_Ball>()) {
      b->jumping = false;
      b->canJump = true;
    }
    Show(_TheBall, true);
  }
  theScore = 0;
  if (_ScoreTxt) _ScoreTxt->SetText("0");
  if (cam_) cam_->transform().SetPosition({0, 0, -10});
  currentState = AGState::Ready;
  Show(_Loading, false);
  Show(_PlayLayout, true);
  Show(_PlayUI, true);
  Show(_Pregame, true);
}

void AG_Control::Update() {
  if (currentState == AGState::Ready && TapThisFrame(engine())) {
    Show(_Pregame, false);
    currentState = AGState::Playing;
  }
  if (currentState == AGState::Playing && _TheBall && cam_) {
    auto* ball = _TheBall->GetComponent<AG_Ball>();
    if (ball && ball->jumping) {
      // The camera only climbs: a ball at y = 3 raises it to 5, and a ball flying back down leaves
      // it there. From the start at y = -4 it holds at 0 until the ball passes -2.
      const float want = _TheBall->transform().position().y + camDistance;
      if (cam_->transform().position().y < want) cam_->transform().SetPosition({0, want, -10});
    }
  }
}

void AG_Control::PlayFX(ve::ObjectPool& pool, ve::Vec3 at) {
  ve::GameObject* fx = pool.Next();
  if (!fx) return;
  fx->transform().SetPosition(at);
  fx->SetActive(true);
  if (auto* ps = fx->GetComponent<ve::ParticleSystem>()) ps->Play();
}

void AG_Control::StickPlanet(ve::Vec3 vForFX) {
  ++theScore;
  if (_ScoreTxt) _ScoreTxt->SetText(std::to_string(points()));
  PlayFX(meet_pool_, vForFX);
}

void AG_Control::DeadNow() {
  if (currentState == AGState::Over) return;
  MyUtils::_DebugOnEditor("DEAD");
  if (_TheBall) PlayFX(die_pool_, _TheBall->transform().position());
  StartSequence("makeGameOver", makeGameOver());
}

void AG_Control::OutScreen() {
  if (currentState == AGState::Over) return;
  MyUtils::_DebugOnEditor("OUT SCREEN");
  StartSequence("makeGameOver", makeGameOver());
}

ve::Seq AG_Control::makeGameOver() {
  // Set before the wait, so that during it no planet catches the ball and a second ending is
  // ignored.
  currentState = AGState::Over;
  if (audio_) audio_->Play();
  co_await ve::Wait(0.5);
  Show(_PlayLayout, false);
  Show(_PlayUI, false);
  ShowEndPanel(points());
}

// ----------------------------------------------------------------- AG_Ball

void AG_Ball::Update() {
  if (!aControl) return;
  const bool tap = TapThisFrame(engine());
  const double now = engine().time().time();
  // While the ball is being caught a tap is lost; with smooth controls one
  // made just before it can go is kept.
  if (tap && !canJump && !jumping && aControl->currentState == AGState::Playing &&
      ChoiceOn(engine().Get<ve::Store>(), Choice::SmoothControls))
    early_tap_at_ = now;
  // A tap at 12.00 still launches if the ball is released at 12.08, but not at 12.15. Old taps
  // expire by age, and -1 means none is stored.
  const bool kept = early_tap_at_ >= 0 && now - early_tap_at_ <= kEarlyTapSec;
  if (!canJump || !(tap || kept)) return;
  early_tap_at_ = -1;
  // Stops the planet being left. On the first jump the parent is the play layout, which carries no
  // planet, and nothing happens.
  if (ve::GameObject* p = gameObject().parent())
    if (auto* planet = p->GetComponent<AG_Planet>()) planet->imActive = false;
  // Keeping the world pose preserves the angle gained from the planet's turning, which FixedUpdate
  // uses as the flight direction.
  gameObject().SetParent(aControl->_PlayLayout, true);
  // Keep the world size too: the scale under a planet was set for that planet.
  transform().localScale = {kBallWorldScale, kBallWorldScale, 1};
  jumping = true;
  canJump = false;
  if (auto* src = gameObject().GetComponent<ve::AudioSource>()) src->Play();
}

void AG_Ball::FixedUpdate() {
  if (!jumping) return;
  const float dt = engine().time().fixedDeltaTime();
  // Turns jvector by the ball's angle: (0, 9) at 0 degrees flies straight up, at 90 degrees it
  // becomes (-9, 0), straight left.
  const float a = transform().rotationZ() * 3.14159265f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const ve::Vec3 p = transform().position();
  transform().SetPosition({p.x + (jvector.x * c - jvector.y * s) * dt, p.y + (jvector.x * s + jvector.y * c) * dt, p.z});
  // Only a flying ball can leave the view; a resting one stays in it.
  auto* sr = gameObject().GetComponent<ve::SpriteRenderer>();
  ve::Camera* cam = ve::Camera::Main(engine());
  if (sr && cam && !sr->IsVisibleTo(*cam)) {
    // Cleared first so leaving the view is reported once; canJump is already false, so no tap can
    // relaunch the ball.
    jumping = false;
    if (aControl) aControl->OutScreen();
  }
}

// --------------------------------------------------------------- AG_Planet

void AG_Planet::SetThisUp(ve::Color TheCL, float theAG, const ve::Sprite& theMem, bool imDead) {
  deadZone = imDead;
  auto* body = gameObject().GetComponent<ve::SpriteRenderer>();
  if (imDead) {
    if (body) body->color = ve::Color{0, 0, 0, 1};
    Show(_Skull, true);
    if (_Arrow) _Arrow->gameObject().SetActive(false);
    if (_Mem) _Mem->gameObject().SetActive(false);
    // Speed and angle keep their old values here, which does not matter: a deadly planet never
    // reaches GetTheBall, the one place that starts the turning.
    return;
  }
  Show(_Skull, false);
  if (body) body->color = TheCL;
  if (_Arrow) {
    _Arrow->color = TheCL;
    _Arrow->gameObject().SetActive(true);
  }
  rAngle = theAG;
  if (_Mem) {
    _Mem->sprite = theMem;
    _Mem->gameObject().SetActive(true);
  }
  transform().localEulerAngles = {0, 0, static_cast<float>(engine().random().Range(0, 360))};
}

void AG_Planet::Update() {
  // rAngle is in degrees per second, so 120 makes a full turn in three seconds.
  if (imActive) transform().localEulerAngles.z += rAngle * engine().time().deltaTime();
}

void AG_Planet::OnTriggerEnter(ve::GameObject& other) {
  if (other.name() != "TheBall" || !aControl) return;
  auto* ball = other.GetComponent<AG_Ball>();
  // Only a flying ball is caught: one resting or being pulled in cannot
  // score a second time on a planet it brushes.
  if (!ball || !ball->jumping || aControl->currentState == AGState::Over) return;
  ball->jumping = false;
  ball->canJump = false;
  if (deadZone) {
    aControl->DeadNow();
    return;
  }
  const ve::Vec3 p = transform().position();
  aControl->StickPlanet({p.x, p.y, p.z - 2});
  StartSequence("GetTheBall", GetTheBall(&other));
}

ve::Seq AG_Planet::GetTheBall(ve::GameObject* ball) {
  // The ball is looked up again through the handle after the wait, as a raw pointer could have
  // gone stale by then.
  const ve::ObjectHandle h = ball->handle();
  // Keep the ball where it touched and pull it in, rather than letting it
  // jump to its old coordinates read in the planet's frame.
  ball->SetParent(&gameObject(), true);
  // On a planet scaled 0.5 the local scale becomes 0.3, which shows as 0.15 in the world. A zero
  // scale is replaced by 1 to avoid dividing by it.
  const float sx = transform().localScale.x != 0 ? transform().localScale.x : 1;
  ball->transform().localScale = {kBallWorldScale / sx, kBallWorldScale / sx, 1};
  ball->transform().localEulerAngles = {0, 0, 0};
  if (auto* tw = engine().Get<ve::Tweens>()) tw->LocalMove(*ball, {0, 0, -5}, 0.2f).SetEase(ve::Ease::Linear);
  // Longer than the 0.2 second slide, so the ball has settled before it may jump.
  co_await ve::Wait(0.3);
  ve::GameObject* b = h.Get();
  // A new set-up may have moved the ball back to the play layout meanwhile; this catch must then
  // not touch it.
  if (!b || b->parent() != &gameObject()) co_return;
  b->transform().localPosition = {0, 0, -5};
  if (auto* ab = b->GetComponent<AG_Ball>()) ab->canJump = true;
  imActive = true;
}

// ------------------------------------------------------------- AG_Spawnner

ve::Color AG_Spawnner::RandomColor() {
  if (plColor.empty()) return ve::kWhite;
  return plColor[engine().random().Range(0, static_cast<int>(plColor.size()))];
}

ve::Sprite AG_Spawnner::RandomMember() {
  if (_MemberImage.empty()) return {};
  return _MemberImage[engine().random().Range(0, static_cast<int>(_MemberImage.size()))];
}

void AG_Spawnner::LetSetUp() {
  spCount = 0;
  // Planets are created once; later rounds rearrange the same 25.
  if (firstSetup && _AllPlanet.empty() && _ThePRF) {
    _AllPlanet.reserve(poolAmount);
    for (int i = 0; i < poolAmount; ++i) {
      ve::GameObject& pl = engine().Instantiate(_ThePRF, _Container);
      pl.SetName(plnName);
      if (auto* c = pl.GetComponent<AG_Planet>()) c->aControl = aControl;
      _AllPlanet.push_back(&pl);
    }
  }
  if (!_AllPlanet.empty()) {
    ve::GameObject& first = *_AllPlanet[0];
    first.transform().SetPosition({0, -2, 0});
    if (auto* c = first.GetComponent<AG_Planet>()) {
      // A catch left over from the last round would otherwise set this planet turning.
      c->StopAllSequences();
      c->SetThisUp(RandomColor(), 120, RandomMember(), false);
      c->imActive = false;  // turns once the ball lands, as on every planet
    }
    first.transform().localScale = {0.5f, 0.5f, 1};
    lastY = -2;
    spCount = 1;
    // Each call stacks its planet above lastY, so the column grows upward from the first planet.
    for (size_t i = 1; i < _AllPlanet.size(); ++i) ReuseThisPlanet(*_AllPlanet[i]);
  }
  firstSetup = false;
  if (aControl) aControl->CompleteSetUp();
}

void AG_Spawnner::ReuseThisPlanet(ve::GameObject& thePL) {
  struct Tier {
    int chance;  // 1 in chance deadly; 0: never
    float gap0, gap1, s0, s1, sp0, sp1;
  };
  static constexpr Tier kTiers[] = {
      {0, 1.8f, 2.6f, 0.4f, 0.6f, 110, 150},
      {5, 1.8f, 3.0f, 0.3f, 0.5f, 130, 210},
      {4, 2.0f, 3.5f, 0.25f, 0.4f, 160, 250},
      {3, 2.2f, 4.2f, 0.25f, 0.38f, 190, 360},
  };
  // spCount is the number already placed, the first planet included: planets 2 to 4 use the first
  // tier, 5 to 8 the second, 9 to 15 the third. None before the fifth can be deadly.
  const Tier& t = kTiers[spCount <= 3 ? 0 : spCount <= 7 ? 1 : spCount <= 14 ? 2 : 3];
  ve::Random& rnd = engine().random();
  const bool dead = t.chance > 0 && rnd.Range(0, t.chance) == 0;
  float speed = rnd.Range(t.sp0, t.sp1);
  if (rnd.Range(0, 2) == 1) speed = -speed;
  if (auto* c = thePL.GetComponent<AG_Planet>()) {
    c->StopAllSequences();
    c->SetThisUp(RandomColor(), speed, RandomMember(), dead);
    c->imActive = false;
  }
  const float gap = rnd.Range(t.gap0, t.gap1);
  const float x = rnd.Range(-1.8f, 1.8f);
  const float s = rnd.Range(t.s0, t.s1);
  thePL.transform().localScale = {s, s, 1};
  // Height is measured from the last planet placed, not from the camera, so a recycled planet
  // lands on top of the column: lastY = 10 with a gap of 2.5 gives 12.5.
  thePL.transform().SetPosition({x, lastY + gap, 0});
  lastY += gap;
  ++spCount;
}

// --------------------------------------------------------------- AG_Killer

void AG_Killer::Follow() {
  if (!cam) return;
  const ve::Vec3 c = cam->transform().position();
  const ve::Vec3 p = transform().position();
  // Keeps its own depth and writes the position only when the camera has moved in x or y.
  if (p.x != c.x || p.y != c.y) transform().SetPosition({c.x, c.y, p.z});
}

void AG_Killer::OnTriggerExit(ve::GameObject& other) {
  // Only a planet that dropped out below: one moved away by a new set-up,
  // or hidden with the play field, is not recycled.
  if (!_Spawn || other.name() != plnName || !other.activeInHierarchy()) return;
  // A planet that leaves through the top or sides while above the centre keeps its place in the
  // column.
  if (other.transform().position().y >= transform().position().y) return;
  _Spawn->ReuseThisPlanet(other);
}

}  // namespace vellora
