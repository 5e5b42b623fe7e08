// Angle Jump (game 4, scene "GM4"): a ball rides a turning planet; a tap
// launches it along the way it faces. Each planet caught scores one; a
// black planet with a skull, or leaving the view, ends the game.
#pragma once
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/sprite.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class AudioSource;
class SpriteRenderer;
class Text;
}  // namespace ve

namespace vellora {

class AG_Ball;
class AG_Spawnner;

using AGState = RoundState;

class AG_Control : public RoundControl {
 public:
  ve::GameObject* _PlayLayout = nullptr;
  ve::GameObject* _TheBall = nullptr;
  ve::Template _DieFX, _MeetFX;
  AG_Spawnner* _Spawnner = nullptr;
  int theScore = 0;  // planets caught
  float camDistance = 2;
  // The result is counted in points: the star thresholds of this game
  // (35000, 40000, 56000) are then 14, 16 and 23 planets, in line with the
  // other arcade games, where one point a planet could never earn a star.
  static constexpr int kPointsPerPlanet = 2500;
  int points() const { return theScore * kPointsPerPlanet; }

  // The running score on the play screen.
  ve::Text* _ScoreTxt = nullptr;

  static constexpr int kFXPool = 4;

  void Start() override;
  void Update() override;

  void CompleteSetUp();
  void StickPlanet(ve::Vec3 vForFX);
  void DeadNow();
  void OutScreen();
  void ClickReplay();

  const ve::ObjectPool& meetPool() const { return meet_pool_; }
  const ve::ObjectPool& diePool() const { return die_pool_; }

 private:
  void HideAll();
  void BeginSetUp();
  void PlayFX(ve::ObjectPool& pool, ve::Vec3 at);
  ve::Seq makeGameOver();

  ve::ObjectPool meet_pool_, die_pool_;
  ve::AudioSource* audio_ = nullptr;
  ve::GameObject* cam_ = nullptr;
};

class AG_Ball : public ve::Component {
 public:
  AG_Control* aControl = nullptr;
  ve::Vec3 jvector{0, 9, 0};
  bool jumping = false;
  bool canJump = false;
  const char* plnName = "Planet";
  // With smooth controls, a tap this much before the catch lets go is kept
  // and launches the ball the moment it can; an earlier one is lost (and
  // without them every tap during the catch is).
  static constexpr double kEarlyTapSec = 0.1;

  void Update() override;
  void FixedUpdate() override;

 private:
  double early_tap_at_ = -1;
};

class AG_Planet : public ve::Component {
 public:
  AG_Control* aControl = nullptr;
  bool imActive = false;
  ve::SpriteRenderer* _Mem = nullptr;
  ve::SpriteRenderer* _Arrow = nullptr;
  ve::GameObject* _Skull = nullptr;
  float rAngle = 0;
  bool deadZone = false;

  void SetThisUp(ve::Color TheCL, float theAG, const ve::Sprite& theMem, bool imDead);
  void Update() override;
  void OnTriggerEnter(ve::GameObject& other) override;

 private:
  ve::Seq GetTheBall(ve::GameObject* ball);
};

class AG_Spawnner : public ve::Component {
 public:
  AG_Control* aControl = nullptr;
  ve::GameObject* _Container = nullptr;
  ve::Template _ThePRF;
  std::vector<ve::Color> plColor;
  std::vector<ve::Sprite> _MemberImage;
  std::vector<ve::GameObject*> _AllPlanet;
  float lastY = 0;
  int spCount = 0;
  bool firstSetup = true;
  static constexpr int poolAmount = 25;
  const char* plnName = "Planet";

  void LetSetUp();
  void ReuseThisPlanet(ve::GameObject& thePL);

 private:
  ve::Color RandomColor();
  ve::Sprite RandomMember();
};

// Covers the view and follows the camera: a planet that drops out of it
// below is placed again above the highest one.
class AG_Killer : public ve::Component {
 public:
  AG_Spawnner* _Spawn = nullptr;
  const char* plnName = "Planet";
  AG_Control* aControl = nullptr;
  ve::GameObject* cam = nullptr;

  void FixedUpdate() override { Follow(); }
  void LateUpdate() override { Follow(); }
  void OnTriggerExit(ve::GameObject& other) override;

 private:
  void Follow();
};

void BuildAngleJump(ve::Engine& e);

}  // namespace vellora
