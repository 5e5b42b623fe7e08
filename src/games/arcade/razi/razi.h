// Razi zivu dad oraru (game 0, scene "GM0"): a ball bearing a member's
// picture drops down an endless shaft of blocks; holding the pointer tilts
// every block (left half counter-clockwise, right half clockwise). Each
// block reached scores one; leaving the shaft sideways ends the game.
#pragma once
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/sprite.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class AudioClip;
class AudioSource;
class Camera;
class Canvas;
class ParticleSystem;
class RectTransform;
class SpriteRenderer;
class Text;
}  // namespace ve

namespace vellora {

class DownBlockTrigger;
class DownPlusPiece;

using DownState = RoundState;

class DownControl : public RoundControl {
 public:
  ve::GameObject* _PlayLayout = nullptr;
  ve::Text* _ScoreTxt = nullptr;
  ve::GameObject* _TheCharacter = nullptr;
  ve::GameObject* _TheCam = nullptr;
  ve::GameObject* _ContainerOfPool = nullptr;
  ve::Template _PRFBlock;
  ve::Template _SmokeFX;
  std::vector<ve::GameObject*> _BlockPool;
  std::vector<ve::Sprite> mbimg;
  bool _FingerHolding = false;
  float _RTAngleOnHold = 4;  // degrees a frame, whatever the frame time
  // Smooth controls (the player's choice, read at Start): the turn follows
  // turnFeel instead of the per-frame step, and a block scores only when the
  // ball lands on its top face.
  bool smoothControls = false;
  // How the smooth turn feels, in degrees per second of holding: slow at
  // first so a short tap is a small correction, faster the longer the finger
  // stays; the step is this rate times the frame time, so the feel is the
  // same at 60 and at 120 frames a second.
  struct TurnFeel {
    float startDegPerSec = 0;  // 0: the per-frame step stays as set
    float fullDegPerSec = 0;
    float rampAfterSec = 0;    // the start rate holds this long
    float rampSec = 0;         // then rises to the full rate over this
  } turnFeel;
  float _DistanceOfBL = 1.2f;
  std::vector<float> _XChoicesForBlock{-1.8f, 0, 1.8f};
  int _AmountOfPool = 20;
  int theScore = 0;
  float _TheAngle = 0;
  float _NextXForBlock = 0;
  float _NextYForBlock = 0;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] block reached, [1] character lost

  // The plus piece: +1, a floating "+1", a sparkle and a coin sound.
  ve::Template _SparkFX;
  std::shared_ptr<ve::AudioClip> plusSound;
  std::vector<ve::Text*> plusLabels;  // floating "+1" labels on the play UI
  int plusTaken = 0;                  // this game

  // Tests and the bench: the pools are made at Start.
  static constexpr int kSmokePool = 6;
  static constexpr int kSparkPool = 3;

  void Start() override;
  void Update() override;

  void CallPreload();
  void OneMoreBlockMeet();
  void TheBallDie();
  void ABlockToReuse(ve::GameObject& thatBlock) { PosiThisBlock(thatBlock); }
  void PosiThisBlock(ve::GameObject& theBL);
  void AllBlockRotateToAngle();
  void CallContainersToHided();
  void PlusPieceTaken(DownPlusPiece& plus);

  const ve::ObjectPool& smokePool() const { return smoke_pool_; }

 private:
  ve::Seq RunThePreload();
  ve::Seq makeGameOver();
  float HalfScreenWidth() const;
  void FloatPlusLabel(ve::Vec2 world);

  ve::ObjectPool smoke_pool_;
  ve::ObjectPool spark_pool_;
  std::vector<DownBlockTrigger*> triggers_;  // same order as _BlockPool
  ve::AudioSource* audio_ = nullptr;
  int next_label_ = 0;
  float held_sec_ = 0;  // how long the finger has been turning
};

class DownBlockTrigger : public ve::Component {
 public:
  DownControl* dControl = nullptr;
  bool _Counted = false;
  ve::GameObject* myPlus = nullptr;

  // With smooth controls a block counts when the ball lands on it: the block
  // is tilted less than 60 degrees and the contact faces up within 60
  // degrees (cos 60 = 0.5). Otherwise any touch of the character counts.
  static constexpr float kLandingMinUp = 0.5f;

  void ShouldIHavePlus(int percent);
  void OnCollisionEnter(ve::GameObject& other) override;
  bool MetFromAbove(const ve::GameObject& ball) const;
};

class DownBlockBar : public ve::Component {
 public:
  DownControl* dControl = nullptr;
  // Sits this far above the camera so blocks enter it once out of view:
  // the view's half height (6.4) plus a block standing on end.
  float aboveCamera = 8.2f;

  void FixedUpdate() override { Follow(); }
  void LateUpdate() override { Follow(); }
  void OnTriggerEnter(ve::GameObject& other) override;

 private:
  void Follow();
};

// The bonus piece on a block: the character takes it by touching it.
class DownPlusPiece : public ve::Component {
 public:
  DownControl* dControl = nullptr;
  ve::GameObject* visual = nullptr;  // pulses; the collider keeps its size
  void OnTriggerEnter(ve::GameObject& other) override;
  void Update() override;
};

void BuildRazi(ve::Engine& e);

}  // namespace vellora
