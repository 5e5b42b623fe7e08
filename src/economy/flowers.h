// The flower wallet: the balance in "CashSave", a free collect of 10 once a
// minute, a reward video worth 30 with a 5-second pause after it, and the
// payments other screens make (full lives, hints, photo downloads).
// The periods are measured from saved date-and-time texts, so they keep
// running while the app is closed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/handle.h"

namespace ve {
class CanvasGroup;
class GameObject;
class Text;
}  // namespace ve

namespace vellora {

class AdsNetwork;
class FlowerManager;

// The countdown label of one offer: "m:s" while counting, and a call back
// to the wallet when the time is up.
class CountdownTxt : public ve::Component {
 public:
  ve::Text* myDisplay = nullptr;
  bool imCounting = false;
  bool imFree = true;          // true: the free collect; false: the reward video
  double endTimeCount = 0;     // game-clock reading at zero
  FlowerManager* cManager = nullptr;

  void CallCounting(float tleft);
  void CallStopCount();
  void ChangeText(const std::string& theString);
  void Update() override;

 private:
  int64_t shown_ = -1;  // whole seconds on the label, so it is rewritten once a second
};

class FlowerManager : public ve::Component {
 public:
  static inline const std::string kCashKey = "CashSave";
  static inline const std::string kFreeKey = "LastTimeIGetFree";
  static inline const std::string kVideoKey = "LastTimeIWatchVideo";
  static constexpr int kStartCash = 100;
  static constexpr int _freeBonus = 10;
  static constexpr int _secondsToGetFree = 60;
  static constexpr int _watchBonus = 30;
  static constexpr int _secondsToGetVideo = 5;
  static constexpr int kEditorBonus = 200;  // extra per free collect inside the desktop editor
  static inline const std::string kTextCollect = "COLLECT";
  static inline const std::string kTextWatch = "Watch video for reward";
  static constexpr float kRewardDimmed = 0.5f;  // video button while its pause runs

  // ---- state ----
  int myCurrentCash = 0;
  bool haveFreeCollect = false;
  bool advideoAvai = false;

  // ---- scene-set ----
  std::vector<ve::Text*> displayCash;
  ve::Text* _ValOfFree = nullptr;
  ve::Text* _ValOfRew = nullptr;
  ve::GameObject* _SignCollect = nullptr;
  CountdownTxt* _WaitingFree = nullptr;
  CountdownTxt* _WaitingReward = nullptr;
  ve::CanvasGroup* _BTNReward = nullptr;
  ve::GameObject* _PanelCollect = nullptr;  // optional

  ve::Ref<AdsNetwork> _ADS;

  void Awake() override;
  void Start() override;

  void CheckCollect();
  bool SpendCash(int exp);
  void ClickCollectFree();
  void ClickRewardWatch();
  void WatchRewardSuccess();
  void ShowTheFreeCollect(bool avai, float wTime);
  void ShowTheRewardCollect(bool avai, float wTime);

  void OpenPanel();
  void ClosePanel();

 private:
  // The saved balance is the one truth: a wallet that has not loaded yet,
  // or a second wallet on screen, never writes back a stale copy.
  int LoadCash();
  void SaveCash(int v);
  void RefreshLabels();
  // Seconds left of a period that started at the saved time under `key`;
  // 0 when the key is absent or unreadable.
  double SecondsLeft(const std::string& key, int period_sec);
};

}  // namespace vellora
