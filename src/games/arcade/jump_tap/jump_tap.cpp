/*
 * Runs an endless climb in which each tap kicks a body up and to one side, past blocks that are
 * moved back to the top once the camera has left them behind. JTControl asks JTSpawn to place its
 * pool, and the spawner answers through readyToPlay at the end of the frame; the first tap then
 * frees the body. Touching a trigger with the set name or leaving the camera's view leads to
 * failCatch, and makeGameOver shows the score. A retry places the same pool again. currentState
 * decides which of these steps may run, while lastBlockY and blockCount carry height and
 * difficulty from block to block.
 */
#include "games/arcade/jump_tap/jump_tap.h"

#include <cmath>
#include <string>

#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/ui/graphics.h"
#include "engine/render/sprite.h"
#include "engine/render/renderer.h"
#include "engine/render/video.h"
#include "engine/render/particles.h"
#include "engine/tween/tweens.h"
#include "engine/ui/ui_tweens.h"
#include "core/my_utils.h"
#include "engine/input/keys.h"
#include "hub/end_game.h"
#include "games/round_control.h"

namespace vellora {

// --------------------------------------------------------------- JTControl

void JTControl::Start() {
  audio_ = gameObject().GetComponent<ve::AudioSource>();
  if (ve::Camera* cam = ve::Camera::Main(engine())) _TheCam = &cam->gameObject();
  HideScreens();
  // true marks the first set-up, which builds the pool and brings up the start hint.
  if (_Spawnner) _Spawnner->letSetUp(true);
}

// Called by the spawner once the blocks are placed. It puts back all that a finished game has
// moved, so the first game and a retry start from the same pose.
void JTControl::readyToPlay(bool first) {
  Show(_Loading, false);
  Show(_PlayUI, true);
  currentState = JTState::Ready;
  if (_TheChibi) {
    // A tween still running would overwrite the scale set on the next line.
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_TheChibi);
    _TheChibi->transform().localScale = {1, 1, 1};
    _TheChibi->transform().SetPosition({0, -2, 0});
    _TheChibi->transform().localEulerAngles = {0, 0, 0};
    if (auto* rb = _TheChibi->GetComponent<ve::Rigidbody2D>()) {
      // Holds the body still until the first tap, when Update releases it.
      rb->SetKinematic(true);
      rb->SetVelocity({0, 0});
      rb->SetAngularVelocity(0);
    }
  }
  if (_TheCam) {
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_TheCam);
    _TheCam->transform().SetPosition({0, 0, -30});
  }
  theScore = 0;
  ShowHeight(0);
  // The start hint comes with the first set-up only; a retry goes straight
  // to the field, which still waits for its first tap.
  if (first) Show(_Pregame, true);
}

int JTControl::SideOfPointer() const {
  int w = ve::Video::kReferenceWidth;
  if (auto* v = engine().Get<ve::Video>()) w = static_cast<int>(v->ScreenSize().x);
  const auto* in = engine().Get<ve::Input>();
  const float x = in ? in->PointerPosition().x : 0;
  // The exact middle counts as left: on a screen 720 wide, 361 gives 1 and 360 gives -1. Without
  // an input device x is 0, so left again.
  return x > static_cast<float>(w / 2) ? 1 : -1;
}

void JTControl::Update() {
  auto* in = engine().Get<ve::Input>();
  if (in) {
    // A tap, or on desktop space (side of the pointer) or an arrow (that side).
    int side = 0;
    // Later checks win when several inputs fall in one frame: an arrow beats the pointer side, and
    // right beats left.
    if (in->PointerPressed() || in->KeyPressed(ve::key::Space)) side = SideOfPointer();
    if (in->KeyPressed(ve::key::Left)) side = -1;
    if (in->KeyPressed(ve::key::Right)) side = 1;
    if (side != 0) {
      if (currentState == JTState::Playing) {
        makeItJump(side);
      } else if (currentState == JTState::Ready) {
        Show(_Pregame, false);
        if (_TheChibi) {
          // Released before makeItJump applies its force, so that the first kick acts on a body
          // that physics moves.
          if (auto* rb = _TheChibi->GetComponent<ve::Rigidbody2D>()) rb->SetKinematic(false);
          if (auto* tw = engine().Get<ve::Tweens>()) tw->Scale(*_TheChibi, kPlayScale, 0.2f);
        }
        // Set before the jump because makeItJump looks at the state when it decides on the
        // stretch.
        currentState = JTState::Playing;
        makeItJump(side);
      }
    }
  }
  if (currentState != JTState::Playing || !_TheChibi) return;

  auto* sr = _TheChibi->GetComponent<ve::SpriteRenderer>();
  ve::Camera* cam = _TheCam ? _TheCam->GetComponent<ve::Camera>() : nullptr;
  // Dropping out of view ends the game just as a hit does. The return keeps the camera and the
  // height text from following a lost body.
  if (sr && cam && !sr->IsVisibleTo(*cam)) {
    failCatch();
    return;
  }
  const float y = _TheChibi->transform().position().y;
  // The camera only climbs, and keeps the body no more than 2 below its centre. At the start the
  // body is at -2 and the camera at 0, just on the limit; a body at 3 puts the camera at 5, where
  // it stays when the body falls.
  if (_TheCam && y > _TheCam->transform().position().y - 2) _TheCam->transform().SetPosition({0, y + 2, -50});
  ShowHeight(static_cast<int>(std::floor(y)));
}

void JTControl::ShowHeight(int h) {
  if (h < 0) h = 0;
  // The text is rebuilt only when the whole number changes, not on every frame.
  if (!_HeightTxt || h == shown_height_) return;
  shown_height_ = h;
  _HeightTxt->SetText(std::to_string(h));
}

// side is -1 for left and 1 for right, and turns the sideways force.
void JTControl::makeItJump(int side) {
  last_side_ = side;
  if (_TheChibi) {
    if (auto* rb = _TheChibi->GetComponent<ve::Rigidbody2D>()) {
      // Clearing the velocity first makes each kick equally strong, however fast the body was
      // falling or rising.
      rb->SetVelocity({0, 0});
      rb->AddForce({side * sideForce, jumpForce});
    }
    // A stretch up on the kick, after the shrink from the start pose.
    auto* tw = engine().Get<ve::Tweens>();
    // While the body is still larger than its play size the shrink is running, and killing that
    // tween would cut it short. The small margin allows for float rounding.
    if (tw && currentState == JTState::Playing && _TheChibi->transform().localScale.x <= kPlayScale + 1e-3f) {
      tw->KillTweensOf(*_TheChibi);
      // Narrower by 18% and taller by 22%, which leaves the area about the same.
      _TheChibi->transform().localScale = {kPlayScale * 0.82f, kPlayScale * 1.22f, 1};
      tw->Scale(*_TheChibi, ve::Vec3{kPlayScale, kPlayScale, 1}, 0.22f).SetEase(ve::Ease::OutBack);
    }
    if (_JumpFX) {
      const ve::Vec3 p = _TheChibi->transform().position();
      _JumpFX->transform().SetPosition({p.x, p.y - 0.3f, p.z});
      _JumpFX->Play();
    }
  }
  if (audio_ && !soundFX.empty() && soundFX[0]) {
    audio_->SetClip(soundFX[0]);
    audio_->Play();
  }
}

// Reached from both Update and the body's trigger. Once makeGameOver has set the state to Over,
// further calls stop at the first line, so one fall gives one end panel.
void JTControl::failCatch() {
  if (currentState != JTState::Playing) return;
  if (_FailFX && _TheChibi) {
    _FailFX->transform().SetPosition(_TheChibi->transform().position());
    _FailFX->Play();
  }
  if (_Flash) {
    _Flash->color.a = 0.55f;
    if (auto* tw = engine().Get<ve::Tweens>()) ve::Fade(*tw, *_Flash, 0, 0.35f);
  }
  if (audio_ && soundFX.size() > 1 && soundFX[1]) {
    audio_->SetClip(soundFX[1]);
    audio_->Play();
  }
  StartSequence("makeGameOver", makeGameOver());
}

ve::Seq JTControl::makeGameOver() {
  // Changed before the first wait, so that taps, camera and height text stop at once while the
  // shake plays.
  currentState = JTState::Over;
  ve::Rigidbody2D* rb = _TheChibi ? _TheChibi->GetComponent<ve::Rigidbody2D>() : nullptr;
  if (rb) rb->SetVelocity({0, 0});
  if (auto* tw = engine().Get<ve::Tweens>(); tw && _TheCam)
    tw->ShakePosition(*_TheCam, 0.2f, {0.4f, 0.4f}, 10, 90, false, true);
  co_await ve::Wait(0.5);
  HideScreens();
  // Stops the body from falling on behind the end panel.
  if (rb) rb->SetKinematic(true);
  co_await ve::Wait(0.2);
  theScore = _TheChibi ? static_cast<int>(std::floor(_TheChibi->transform().position().y)) : 0;
  ShowEndPanel(theScore);
}

void JTControl::clickRetry() {
  // Only from the end panel: a retry mid-sequence would show the panel later.
  if (currentState != JTState::Over || IsSequenceRunning("makeGameOver")) return;
  Show(_Over, false);
  // The camera goes back down first: bars placed low under a camera still at
  // the old height would count as passed and be moved out of sight.
  if (_TheCam) {
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_TheCam);
    _TheCam->transform().SetPosition({0, 0, -30});
  }
  // The state stays Over until the spawner calls readyToPlay; false keeps the pool as it is and
  // leaves out the hint.
  if (_Spawnner) _Spawnner->letSetUp(false);
}

// ----------------------------------------------------------------- JTChibi

void JTChibi::OnEnable() {
  // A new picture is drawn each time the object is enabled, but only where realAva is set. The
  // upper bound of the draw is excluded, so the list size is a valid limit.
  if (!realAva || mbimg.empty()) return;
  if (auto* sr = gameObject().GetComponent<ve::SpriteRenderer>())
    sr->sprite = mbimg[engine().random().Range(0, static_cast<int>(mbimg.size()))];
}

void JTChibi::OnTriggerEnter(ve::GameObject& other) {
  if (jControl && other.name() == blName) jControl->failCatch();
}

// ----------------------------------------------------------------- JTGroup

void JTGroup::changeLevel(int diffi) {
  auto& rnd = engine().random();
  // From level 0 to level 2 the side parts move in from 6.5 to 6 and the bottom part rises from -2
  // to -1.5, so the passage tightens.
  switch (diffi) {
    case 0:
      vtl = {-6.5f, 0};
      vtr = {6.5f, 0};
      vtb = {rnd.Range(-1.0f, 1.0f), -2};
      break;
    case 1:
      vtl = {-6.2f, 0};
      vtr = {6.2f, 0};
      vtb = {rnd.Range(-0.8f, 0.8f), -1.8f};
      break;
    case 2:
      vtl = {-6, 0};
      vtr = {6, 0};
      vtb = {rnd.Range(-0.8f, 0.8f), -1.5f};
      break;
    // Any other level keeps the offsets already stored, which are then applied again below.
    default:
      break;
  }
  const std::pair<ve::GameObject*, ve::Vec2> parts[3] = {{_Left, vtl}, {_Right, vtr}, {_Bottom, vtb}};
  for (const auto& [o, v] : parts)
    if (o) {
      const float z = o->transform().localPosition.z;
      o->transform().localPosition = {v.x, v.y, z};
    }
}

void JTGroup::Update() {
  if (!_Spawnner || !_Spawnner->jControl || !_Spawnner->jControl->_TheCam) return;
  // With the camera at 20, a block is moved up as soon as it is below 14.5.
  if (transform().position().y < _Spawnner->jControl->_TheCam->transform().position().y - 5.5f)
    _Spawnner->reuseThisBlock(gameObject());
}

// ----------------------------------------------------------------- JTSpawn

void JTSpawn::letSetUp(bool first) { StartSequence("excuteTheSetUp", excuteTheSetUp(first)); }

ve::Seq JTSpawn::excuteTheSetUp(bool firstTime) {
  // The pool is made once per scene; a second "first" set-up reuses it.
  const bool make = firstTime && _Pool.empty() && groupTemplate;
  if (make) {
    _Pool.reserve(poolAmount);
    blockCount = 0;
  }
  // Each block adds its rise to this height, so the first three land at 7, 13 and 19. Both values
  // must restart on a retry, or the new field would begin high up and at the hardest level.
  lastBlockY = 1;
  blockCount = 0;
  if (make) {
    for (int i = 0; i < poolAmount; ++i) {
      ve::GameObject& g = engine().Instantiate(groupTemplate, nullptr);
      if (_container) g.SetParent(_container, true);
      // JTGroup::Update needs this link to hand its block back; without it the block would never
      // be reused.
      if (auto* grp = g.GetComponent<JTGroup>()) grp->_Spawnner = this;
      g.SetName("BlockGroup");
      _Pool.push_back(&g);
      ++created_;
    }
  }
  for (ve::GameObject* g : _Pool) setTheBlock(*g);
  co_await ve::EndOfFrame();
  if (jControl) jControl->readyToPlay(firstTime);
}

// Puts the block above the highest one so far. Blocks 0 to 2 use level 0, 3 to 5 level 1, 6 to 9
// level 0 again but closer together and with more sideways spread, and from 10 on level 2 with the
// widest spread.
void JTSpawn::setTheBlock(ve::GameObject& theBLock) {
  int level;
  float xr, rise;
  if (blockCount <= 2) level = 0, xr = 0.5f, rise = 6;
  else if (blockCount <= 5) level = 1, xr = 0.5f, rise = 6;
  else if (blockCount <= 9) level = 0, xr = 0.8f, rise = 5;
  else level = 2, xr = 1, rise = 6;
  if (auto* grp = theBLock.GetComponent<JTGroup>()) grp->changeLevel(level);
  const float x = engine().random().Range(-xr, xr);
  const float z = theBLock.transform().localPosition.z;
  theBLock.transform().localPosition = {x, lastBlockY + rise, z};
  theBLock.SetActive(true);
  lastBlockY += rise;
  ++blockCount;
}

// The block leaves the bottom and becomes the new top, so the pool size stays fixed while
// blockCount, and with it the difficulty, goes on growing.
void JTSpawn::reuseThisBlock(ve::GameObject& thatBlock) {
  thatBlock.SetActive(false);
  setTheBlock(thatBlock);
}

}  // namespace vellora
