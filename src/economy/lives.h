// Lives: a stock of at most five that refills one life 90 seconds after the
// previous one, or at once through a reward video or 30 flowers. Draws the
// hearts and the countdown, opens the no-life dialog at zero, and tells its
// game to resume ("MakeResumeFromNoLife") when a life comes back while that
// dialog is open. The stock and the refill clock are saved, so they are the
// same across scenes and runs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"
#include "widgets/style.h"

namespace ve {
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class AdsNetwork;
class FlowerManager;

class LifeManager : public ve::Component {
 public:
  static inline const std::string kLivesKey = "KeyLivesLeft";
  static inline const std::string kLostKey = "KeyLastTimeLostLife";
  static inline const std::string kResumeMessage = "MakeResumeFromNoLife";
  static constexpr int theMaxLives = 5;
  static constexpr int restoreInterval = 90;
  static constexpr int kRestorePrice = 30;

  // ---- state ----
  int myLivesLeft = theMaxLives;

  // ---- scene-set ----
  std::array<ve::Image*, theMaxLives> _HeartHeader{};
  std::array<ve::Color, 2> clForHeart{style::kPink, style::kHeartEmpty};  // full, empty
  ve::Text* _LifeRestore = nullptr;
  ve::Text* _StatusDialog = nullptr;
  ve::GameObject* myDialog = nullptr;
  ve::ObjectHandle theGameControl;
  ve::Ref<FlowerManager> fManager;

  ve::Ref<AdsNetwork> _ADS;

  void Awake() override;
  void Start() override;
  void Update() override;

  int GetTheLives();
  void LivesToChange(int theVal);
  void ClickShowDialog();
  void ClickWatchAds();
  void ClickSpendToRestore();
  void CLickCLose();
  void WatchRewardSuccess();

  bool DialogOpen() const;

 private:
  void ShowVisualHearts();
  void MakeGameResumeIfNeed();
  void RestoreAllLife();
  void SaveLostTime(int64_t ticks);
  // Reads the saved refill clock into lost_ticks_ (absent or unreadable: none).
  void LoadLostTime();
  // The refill step of one frame: a life when one is due, else the countdown.
  void CheckRefill(int64_t now_ticks);
  void ShowTimeLeft(int64_t left_ticks);
  int64_t NowTicks() const;

  // The saved refill clock as local ticks, kept in memory so the per-frame
  // check neither reads nor parses the store.
  std::optional<int64_t> lost_ticks_;
  int64_t shown_ = -1;  // whole seconds on the labels
  std::string lost_text_ = std::string(24, '\0');  // the saved clock's text, its buffer kept
};

}  // namespace vellora
