/*
 * Runs rounds in which a character moves up and down one column while monsters cross it. UDControl
 * holds the round state: PreloadComplete sets Ready, the first tap sets Playing and starts
 * UDSpawn, and imHit stops the monsters and leads to Over. UDSpawn waits, sends out an idle
 * monster from its pool and speeds up as it goes. UDEnm moves itself and reports a touch to the
 * control; UDTrigger scores a coin or switches off what enters it, which frees a monster for
 * reuse. A replay passes through PrepareEnemies, which calls PreloadComplete last.
 */
#include "games/arcade/up_and_down/up_and_down.h"

#include <cmath>
#include <string>

#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/render/sprite.h"
#include "engine/render/particles.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/graphics.h"
#include "hub/end_game.h"
#include "games/round_control.h"

namespace vellora {

namespace {
// The scene file places the coin and its two pads at 3.5 with its own literals, so a change here
// needs the same change there.
constexpr float kCoinY = 3.5f;
}  // namespace

// --------------------------------------------------------------- UDControl

void UDControl::Start() {
  audio_ = gameObject().GetComponent<ve::AudioSource>();
  if (ve::Camera* cam = ve::Camera::Main(engine())) cam_ = &cam->gameObject();
  // This also opens the first round: PrepareEnemies builds the pool and then calls
  // PreloadComplete, which sets the state to Ready.
  if (_Spawnner) _Spawnner->PrepareEnemies(true);
}

void UDControl::PreloadComplete() {
  Show(_Over, false);
  Show(_PlayUI, true);
  Show(_Pregame, true);
  // The score stays hidden until aCoinCollected writes a new text and shows it, so the last
  // round's number is not seen during the next one.
  if (_ScoreTxt) _ScoreTxt->gameObject().SetActive(false);
  if (_ScorePill) _ScorePill->SetActive(false);
  if (_TheCoin) {
    _TheCoin->transform().SetPosition({0, kCoinY, 0});
    _TheCoin->SetActive(true);
  }
  if (_Character) {
    // A shrink or squash still running would go on writing the scale and undo the waiting size set
    // below.
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_Character);
    auto* sr = _Character->GetComponent<ve::SpriteRenderer>();
    if (sr && !mbPhoto.empty()) sr->sprite = mbPhoto[engine().random().Range(0, static_cast<int>(mbPhoto.size()))];
    _Character->transform().SetPosition({0, -2, 0});
    _Character->transform().localScale = {0.5f, 0.5f, 1};
    _Character->SetActive(true);
  }
  theScore = 0;
  // The character starts at -2 heading up, so the coin at 3.5 is 5.5 away, a little over 0.9
  // seconds at speed 6.
  goingUp = true;
  linger_ = 0;
  if (_Sweeper) {
    // The sweeper is not in mtPool, so the spawner's reset does not reach it and it is put away
    // here.
    _Sweeper->movingE = false;
    _Sweeper->gameObject().SetActive(false);
  }
  currentState = UDState::Ready;
}

void UDControl::SendSweeper(float y) {
  if (!_Sweeper || _Sweeper->gameObject().activeSelf()) return;
  const bool from_right = engine().random().Range(0, 2) == 0;
  ve::Transform& t = _Sweeper->transform();
  t.SetPosition({from_right ? UDSpawn::kStartX : -UDSpawn::kStartX, y, 0});
  // The sign left by the last run is removed before the new one is set. A sweeper at -1.35 that
  // now comes from the left gets 1.35; from the right it gets -1.35 again.
  const float sx = std::fabs(t.localScale.x);
  t.localScale = {from_right ? -sx : sx, t.localScale.y, 1};
  _Sweeper->SetUpMove(from_right, sweeperSpeed);
  _Sweeper->gameObject().SetActive(true);
}

void UDControl::Update() {
  auto* in = engine().Get<ve::Input>();
  // Desktop: space is a tap.
  const bool tap = in && (in->PointerPressed() || in->KeyPressed(ve::key::Space));
  if (currentState == UDState::Ready) {
    if (!tap) return;
    Show(_Pregame, false);
    if (auto* tw = engine().Get<ve::Tweens>(); tw && _Character) tw->Scale(*_Character, ve::Vec3{0.25f, 0.25f, 1}, 0.3f);
    if (_Spawnner) _Spawnner->CallStart();
    currentState = UDState::Playing;
    return;  // the first tap only starts: the character sets off upward
  }
  if (currentState != UDState::Playing || !_Character) return;
  if (tap) {
    goingUp = !goingUp;
    // A squash on the turn, once the start's shrink is over.
    auto* tw = engine().Get<ve::Tweens>();
    const float sc = _Character->transform().localScale.x;
    // The turn itself has already happened; only the squash depends on the size. During the first
    // shrink from 0.5, or just after a squash at 0.3125, the width is more than 0.02 from 0.25 and
    // the running tween is left to finish.
    if (tw && std::fabs(sc - 0.25f) < 0.02f) {
      tw->KillTweensOf(*_Character);
      _Character->transform().localScale = {0.25f * 1.25f, 0.25f * 0.8f, 1};
      tw->Scale(*_Character, ve::Vec3{0.25f, 0.25f, 1}, 0.18f).SetEase(ve::Ease::OutBack);
    }
  }
  const ve::Vec3 p = _Character->transform().position();
  float y = p.y + (goingUp ? moveSpeed : -moveSpeed) * engine().time().deltaTime();
  // The ends of the screen hold the character until the next tap.
  if (y > topLimit) y = topLimit;
  if (y < bottomLimit) y = bottomLimit;
  _Character->transform().SetPosition({0, y, p.z});
  // With the default limits this means above 2.3 or below -3.9. Running from 2.3 to the stop at
  // 4.3 and straight back takes about 0.67 seconds, so a prompt turn stays well under the 1.5
  // allowed.
  if (y > laneTop || y < laneBottom) {
    linger_ += engine().time().deltaTime();
    // While a sweeper is still out the time keeps adding up, so a character that has not moved
    // away can get the next one as soon as the first is switched off.
    if (linger_ > lingerSec && _Sweeper && !_Sweeper->gameObject().activeSelf()) {
      SendSweeper(y);
      linger_ = 0;
    }
  } else {
    linger_ = 0;
  }
}

void UDControl::aCoinCollected() {
  // A coin reached after the hit (the character stands still then) or before
  // the start does not count.
  if (currentState != UDState::Playing) return;
  ++theScore;
  if (_ScoreTxt) {
    _ScoreTxt->gameObject().SetActive(true);
    if (_ScorePill) _ScorePill->SetActive(true);
    _ScoreTxt->SetText("score: " + std::to_string(theScore));
  }
  if (audio_ && !soundFX.empty() && soundFX[0]) {
    audio_->SetClip(soundFX[0]);
    audio_->Play();
  }
  // This has to come before the coin is moved below, or the burst would appear at the other end.
  if (_CoinFX && _TheCoin) {
    _CoinFX->transform().SetPosition(_TheCoin->transform().position());
    _CoinFX->Play();
  }
  if (_ScoreTxt)
    if (auto* tw = engine().Get<ve::Tweens>()) {
      tw->KillTweensOf(_ScoreTxt->gameObject());
      _ScoreTxt->gameObject().transform().localScale = {1.3f, 1.3f, 1};
      tw->Scale(_ScoreTxt->gameObject(), 1.0f, 0.25f).SetEase(ve::Ease::OutBack);
    }
  if (_TheCoin) {
    _TheCoin->SetActive(false);
    const float y = _TheCoin->transform().position().y;
    // The exact comparison works because 3.5 has an exact float value and the coin is only ever
    // put at one end or the other. At 3.5 it goes to -3.5, otherwise back to 3.5.
    _TheCoin->transform().SetPosition({0, y != kCoinY ? kCoinY : -kCoinY, 0});
    _TheCoin->SetActive(true);
  }
}

void UDControl::imHit() {
  // One hit ends the game; a second monster touching the frozen character
  // must not start the game-over sequence again.
  if (currentState != UDState::Playing) return;
  if (audio_ && soundFX.size() > 1 && soundFX[1]) {
    audio_->SetClip(soundFX[1]);
    audio_->Play();
  }
  if (_Spawnner) _Spawnner->CallStop();
  // CallStop freezes only the pool, so the sweeper is stopped separately.
  if (_Sweeper) _Sweeper->movingE = false;
  if (_HitFX && _Character) {
    _HitFX->transform().SetPosition(_Character->transform().position());
    _HitFX->Play();
  }
  if (_Flash) {
    _Flash->color.a = 0.5f;
    if (auto* tw = engine().Get<ve::Tweens>()) ve::Fade(*tw, *_Flash, 0, 0.4f);
  }
  StartSequence("makeGameOver", makeGameOver());
}

ve::Seq UDControl::makeGameOver() {
  currentState = UDState::Over;
  if (auto* tw = engine().Get<ve::Tweens>(); tw && cam_) tw->ShakePosition(*cam_, 0.2f, {0.5f, 0.5f}, 10, 90, false, true);
  // The shake (0.2 seconds) and the flash (0.4 seconds) both end within this wait, before the
  // panel covers the field.
  co_await ve::Wait(0.8);
  Show(_PlayUI, false);
  ShowEndPanel(theScore);
}

void UDControl::clickReplay() {
  // An end sequence still waiting would otherwise bring up its panel over the new round.
  StopSequence("makeGameOver");
  currentState = UDState::Loading;
  if (_Spawnner) _Spawnner->PrepareEnemies(false);
}

// ----------------------------------------------------------------- UDSpawn

void UDSpawn::PrepareEnemies(bool firstTime) {
  if (firstTime && mtPool.empty() && monsterTemplate) {
    mtPool.reserve(kLanes);
    for (int i = 0; i < kLanes; ++i) {
      ve::GameObject& m = engine().Instantiate(monsterTemplate);
      m.SetName("Monster");
      m.SetParent(_Container, true);
      // Lanes run from -3.2 for i = 0 to 1.6 for i = 6. The height is stored nowhere else:
      // ReleaseOne reads it back from the monster's own position, so nothing may change a pooled
      // monster's y.
      m.transform().SetPosition({0, 0.8f * i - 3.2f, 0});
      // Shown once here, behind the instructions, so its body is made now
      // and not in a frame of play.
      m.SetActive(true);
      m.SetActive(false);
      auto* enm = m.GetComponent<UDEnm>();
      if (!enm) enm = &m.AddComponent<UDEnm>();
      enm->uControl = uControl;
      mtPool.push_back(enm);
    }
    rdArray = RandomizeGlobal::CreatAnSimpleIntArray(kLanes);
  }
  // Stopped before the values are reset, so that no release from the last round can fire into this
  // one.
  StopSequence("SpawnTheEnemies");
  wePlaying = false;
  spCount = 0;
  timeStep = stepBase;
  mtSpeed = speedBase;
  for (UDEnm* m : mtPool) {
    m->movingE = false;
    m->gameObject().SetActive(false);
  }
  // Called last because it sets Ready, and from then on a tap can start the spawner.
  if (uControl) uControl->PreloadComplete();
}

void UDSpawn::CallStart() {
  wePlaying = true;
  StartSequence("SpawnTheEnemies", SpawnTheEnemies());
}

void UDSpawn::CallStop() {
  wePlaying = false;
  // A release already waiting would set a monster off after the hit, while
  // the others stand still (or during the next game's instructions).
  StopSequence("SpawnTheEnemies");
  // The monsters stay visible where they stood; PrepareEnemies hides them when the next round is
  // set up.
  for (UDEnm* m : mtPool) m->movingE = false;
}

ve::Seq UDSpawn::SpawnTheEnemies() {
  while (wePlaying) {
    // The wait comes first, so the first monster appears one second after the start. timeStep is
    // read afresh on each pass, so a shorter step applies from the next wait.
    co_await ve::Wait(timeStep);
    if (!wePlaying) break;
    ReleaseOne();
  }
}

// Each pooled monster owns one lane, so taking the first idle one in shuffled order gives a random
// free lane and never two monsters in the same lane. With all seven out nothing is released, but
// the attempt still counts towards the speed-up.
void UDSpawn::ReleaseOne() {
  RandomizeGlobal::ShuffleInt(rdArray);
  UDEnm* free = nullptr;
  for (int i : rdArray)
    if (i >= 0 && i < static_cast<int>(mtPool.size()) && !mtPool[i]->gameObject().activeSelf()) {
      free = mtPool[i];
      break;
    }
  if (free) {
    ve::Random& rnd = engine().random();
    ve::Transform& t = free->transform();
    const float lane = t.position().y;
    const float r = rnd.Range(0.7f, 1.3f);
    bool left = true;
    float x = kStartX;
    float sx = -r;  // the picture faces right: mirrored, it faces left
    if (rnd.Range(0, 2) == 1) {
      left = false;
      x = -kStartX;
      sx = r;
    }
    t.SetPosition({x, lane, 0});
    t.localScale = {sx, r, 1};
    free->SetUpMove(left, mtSpeed);
    free->gameObject().SetActive(true);
  }
  ++spCount;
  // Every fifth attempt is one step. The wait falls from 1.0 to 0.5 in five steps, by attempt 25,
  // while the speed needs 28 steps to climb from 3.2 to 6, by attempt 140.
  if (spCount % 5 == 0) {
    // Kept on whole tenths: repeated float steps would drift past the floor
    // (0.5000001 > 0.5 would allow a sixth step down to 0.4).
    if (timeStep > 0.5f) timeStep = std::round((timeStep - 0.1f) * 10) / 10;
    if (mtSpeed < 6) mtSpeed = std::round((mtSpeed + 0.1f) * 10) / 10;
  }
}

// ------------------------------------------------------------------- UDEnm

void UDEnm::SetUpMove(bool tl, float theSpeed) {
  movingE = true;
  toLeft = tl;
  // The spread keeps monsters from moving in step: a base of 3.2 gives about 3.0 to 3.4.
  mSpeed = engine().random().Range(theSpeed - 0.2f, theSpeed + 0.2f);
}

void UDEnm::Update() {
  if (!movingE) return;
  const ve::Vec3 p = transform().position();
  const float dx = mSpeed * engine().time().deltaTime();
  transform().SetPosition({p.x + (toLeft ? -dx : dx), p.y, p.z});
}

void UDEnm::OnTriggerEnter(ve::GameObject& other) {
  // The character is recognised by its object name, so renaming it in the scene would end both
  // hits and coin pickups.
  if (other.name() == "Character" && uControl) uControl->imHit();
}

// --------------------------------------------------------------- UDTrigger

void UDTrigger::OnTriggerEnter(ve::GameObject& other) {
  if (mType == MyType::Coin) {
    if (other.name() == "Character" && uControl) uControl->aCoinCollected();
  } else {
    // Switching the monster off is all it takes to return it to the pool, since ReleaseOne looks
    // for inactive ones. movingE may stay true; SetUpMove sets it again on the next release.
    other.SetActive(false);
  }
}

}  // namespace vellora
