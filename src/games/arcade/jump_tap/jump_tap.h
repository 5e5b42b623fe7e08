// Jump Tap (game 2, scene "GM2"): a small character climbs by taps. Each tap
// cancels its motion and kicks it up and toward the tapped side; it must
// pass the gaps of the bars above without touching a block or dropping out
// of view. The score is the height reached, in whole units.
#pragma once
#include <memory>
#include <string>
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

class JTSpawn;

using JTState = RoundState;

class JTControl : public RoundControl {
 public:
  JTSpawn* _Spawnner = nullptr;
  ve::GameObject* _TheChibi = nullptr;
  ve::GameObject* _TheCam = nullptr;
  float jumpForce = 360;
  float sideForce = 50;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] jump, [1] failure
  int theScore = 0;

  // Height shown while climbing (on the play field); optional.
  ve::Text* _HeightTxt = nullptr;
  // Feedback, all optional: a puff under each jump, a burst and a flash of
  // the screen when the climber is lost.
  ve::ParticleSystem* _JumpFX = nullptr;
  ve::ParticleSystem* _FailFX = nullptr;
  ve::Image* _Flash = nullptr;
  static constexpr float kPlayScale = 0.25f;

  void Start() override;
  void Update() override;

  void readyToPlay(bool first);
  void failCatch();
  void clickRetry();

  // The side of the last kick: +1 right, -1 left (tests).
  int lastSide() const { return last_side_; }

 private:
  void makeItJump(int side);
  ve::Seq makeGameOver();
  int SideOfPointer() const;
  void ShowHeight(int h);

  ve::AudioSource* audio_ = nullptr;
  int last_side_ = 0;
  int shown_height_ = -1000000;
};

class JTChibi : public ve::Component {
 public:
  JTControl* jControl = nullptr;
  std::string blName = "Block";
  bool realAva = false;
  std::vector<ve::Sprite> mbimg;

  void OnEnable() override;
  void OnTriggerEnter(ve::GameObject& other) override;
};

class JTGroup : public ve::Component {
 public:
  JTSpawn* _Spawnner = nullptr;
  ve::GameObject* _Left = nullptr;
  ve::GameObject* _Right = nullptr;
  ve::GameObject* _Bottom = nullptr;
  ve::Vec2 vtl{0, 0};
  ve::Vec2 vtr{0, 0};
  ve::Vec2 vtb{0, 0};

  void changeLevel(int diffi);
  void Update() override;
};

class JTSpawn : public ve::Component {
 public:
  JTControl* jControl = nullptr;
  ve::Template groupTemplate;
  ve::GameObject* _container = nullptr;
  std::vector<ve::GameObject*> _Pool;
  int poolAmount = 8;
  int blockCount = 0;
  float lastBlockY = 1;

  void letSetUp(bool first);
  void reuseThisBlock(ve::GameObject& thatBlock);
  void setTheBlock(ve::GameObject& theBLock);

  // Groups made since the scene started (they are made once).
  int groupsCreated() const { return created_; }

 private:
  ve::Seq excuteTheSetUp(bool firstTime);
  int created_ = 0;
};

void BuildJumpTap(ve::Engine& e);

}  // namespace vellora
