// The daily mission dialog of the home scene: the day's three missions,
// the hub's completion indicators, and the reward view that downloads a
// completed mission's photo and saves it to the gallery or shares it.
#pragma once
#include <array>
#include <string>

#include "engine/core/math.h"
#include "engine/platform/services.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"
#include "widgets/style.h"

namespace ve {
class Button;
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class DailyMission;

// What the dialog needs of the hub: the day's missions, whether a game is
// built, starting it, and the main screen to return to.
class GameLauncher {
 public:
  virtual ~GameLauncher() = default;
  virtual ve::Ref<DailyMission> DailyMissions() const = 0;
  virtual bool SceneAvailable(const std::string& scn) const = 0;
  virtual void pickAGame(int gID) = 0;
  // While locked a mission answers as a locked tile does.
  virtual bool GamesUnlocked() const { return true; }
  virtual void ShowMainSC() = 0;
};

class DailyDisplay : public ve::Component {
 public:
  static constexpr int kMissions = 3;
  static inline const std::string kMissionText = "Get 2 stas in the game ";
  static inline const std::string kShareMessage = "From Vellora with love";

  // ---- scene-set ----
  GameLauncher* hControl = nullptr;
  ve::GameObject* myContainer = nullptr;
  ve::GameObject* _DialogCTN = nullptr;
  ve::GameObject* _RewardCTN = nullptr;
  ve::Image* thePhoto = nullptr;
  std::array<ve::Text*, kMissions> _txtMissions{};
  std::array<ve::GameObject*, kMissions> _IconPlay{};
  std::array<ve::GameObject*, kMissions> _IconCompletes{};
  std::array<ve::Image*, kMissions> _CPLIndicators{};
  ve::Color _CPLColor = style::kGold;
  // Second line of each mission row ("Play now" / "Photo unlocked").
  std::array<ve::Text*, kMissions> _txtHints{};
  ve::GameObject* _PhotoLoading = nullptr;  // spinner and "Loading…" while downloading
  ve::GameObject* _PhotoSpinner = nullptr;  // turns while downloading
  ve::Button* _BtnSave = nullptr;
  ve::Button* _BtnShare = nullptr;

  // ---- state ----
  ve::Ref<DailyMission> dmControl;
  std::string currentLoading;
  std::string currentFileName;
  ve::TexturePtr currentTexture;
  ve::Picture currentPicture;  // the downloaded bytes, for saving and sharing

  void CallShowDialog();
  void ClickOnMission(int theOrder);
  void ClickClose();
  void ClickSavePhoto();
  void ClickSharePhoto();
  void CheckIndicators();

  bool IsOpen() const;
  bool ShowingReward() const;
  bool PhotoReady() const { return currentTexture != nullptr; }
  // Photos the player saved or shared this visit (feedback, tests).
  int saves() const { return saves_; }
  int shares() const { return shares_; }

  ve::Seq RunLoadPhoto();

 private:
  void TakeMissions();
  void ForgetPhoto();
  void SetPhotoButtons(bool on);
  void LoadFailed();
  int saves_ = 0;
  int shares_ = 0;
  ve::TexturePtr kept_;  // the last reward's texture, refilled by the next
};

}  // namespace vellora
