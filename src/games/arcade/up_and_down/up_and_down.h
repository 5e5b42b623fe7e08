// Up and Down (game 3, scene "GM3"): the character runs up or down the
// middle of the screen and each tap turns it round. A coin waits at one end;
// taking it scores and sends it to the other end. Monsters cross sideways in
// seven fixed lanes, faster and more often as the game goes on; touching one
// ends the game.
#pragma once
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/sprite.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class Image;
class ParticleSystem;
class AudioClip;
class AudioSource;
class Text;
}  // namespace ve

namespace vellora {

class UDEnm;
class UDSpawn;

using UDState = RoundState;

class UDControl : public RoundControl {
 public:
  ve::GameObject* _Character = nullptr;
  ve::GameObject* _TheCoin = nullptr;
  UDSpawn* _Spawnner = nullptr;
  ve::Text* _ScoreTxt = nullptr;
  ve::GameObject* _ScorePill = nullptr;  // the backing of _ScoreTxt, shown with it
  int theScore = 0;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] coin, [1] hit
  std::vector<ve::Sprite> mbPhoto;
  static constexpr float moveSpeed = 6;
  bool goingUp = true;

  // The character stays between these (the screen's top and bottom); the
  // coin ends at +-3.5 lie inside them.
  float topLimit = 4.3f;
  float bottomLimit = -4.3f;

  // The ends beyond the lanes are no place to wait: a character that stays
  // there longer than lingerSec has a sweeper sent along its height.
  UDEnm* _Sweeper = nullptr;     // a monster of its own, outside the lane pool
  float laneTop = 1.6f + 0.7f;   // the top lane and the reach of a monster
  float laneBottom = -3.2f - 0.7f;
  float lingerSec = 1.5f;
  float sweeperSpeed = 6.5f;
  float lingered() const { return linger_; }

  // Feedback, all optional: a burst at a coin taken, a squash on each turn,
  // and a burst with a flash of the screen on the hit.
  ve::ParticleSystem* _CoinFX = nullptr;
  ve::ParticleSystem* _HitFX = nullptr;
  ve::Image* _Flash = nullptr;

  void Start() override;
  void Update() override;

  void PreloadComplete();
  void aCoinCollected();
  void imHit();
  void clickReplay();

 private:
  ve::Seq makeGameOver();
  void SendSweeper(float y);
  ve::AudioSource* audio_ = nullptr;
  ve::GameObject* cam_ = nullptr;
  float linger_ = 0;
};

class UDEnm : public ve::Component {
 public:
  UDControl* uControl = nullptr;
  bool movingE = false;
  bool toLeft = true;
  float mSpeed = 0;

  void SetUpMove(bool tl, float theSpeed);
  void Update() override;
  void OnTriggerEnter(ve::GameObject& other) override;
};

class UDSpawn : public ve::Component {
 public:
  UDControl* uControl = nullptr;
  ve::Template monsterTemplate;
  ve::GameObject* _Container = nullptr;
  std::vector<UDEnm*> mtPool;
  int spCount = 0;
  static constexpr float stepBase = 1.0f;
  static constexpr float speedBase = 3.2f;
  float timeStep = stepBase;
  float mtSpeed = speedBase;
  std::vector<int> rdArray;
  bool wePlaying = false;

  static constexpr int kLanes = 7;
  static constexpr float kStartX = 3.8f;

  void PrepareEnemies(bool firstTime);
  void CallStart();
  void CallStop();
  // One release attempt (step 2 and 3 of the release sequence); public for tests.
  void ReleaseOne();

 private:
  ve::Seq SpawnTheEnemies();
};

enum class MyType { Coin = 0, Respawn = 1 };

class UDTrigger : public ve::Component {
 public:
  MyType mType = MyType::Coin;
  UDControl* uControl = nullptr;
  void OnTriggerEnter(ve::GameObject& other) override;
};

void BuildUpAndDown(ve::Engine& e);

}  // namespace vellora
