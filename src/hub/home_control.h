// The home hub's controller: the app's start-up on every visit to "Home",
// the consent dialog, the persistent objects, the lock display, the tile
// groups, the greeting song and the way into every other scene.
#pragma once
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/texture.h"
#include "engine/scene/component.h"
#include "engine/scene/handle.h"
#include "economy/daily_display.h"

namespace ve {
class Text;
}

namespace vellora {

class DailyDisplay;
class DailyMission;
class HomeItem;
class PolicyView;
class SettingsPanel;
class UnlockGame;

class HomeControl : public ve::Component, public GameLauncher {
 public:
  // ---- scene-set ----
  std::vector<ve::GameObject*> cdGame;  // tile visuals by game id (group alpha + size)
  std::vector<ve::GameObject*> gNames;  // tile name labels by game id
  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _CTNMain = nullptr;
  ve::GameObject* _CTNCasual = nullptr;
  ve::GameObject* _CTNGoodies = nullptr;
  ve::GameObject* _CTNOnline = nullptr;
  ve::GameObject* _UnlockGame = nullptr;
  ve::GameObject* _Footer = nullptr;
  ve::Template _PRFAds, _PRFPromo, _PRFDaily;
  DailyDisplay* dlDisplay = nullptr;
  std::vector<HomeItem*> _GItems;
  std::vector<ve::TexturePtr> _GIcon;
  UnlockGame* ulControl = nullptr;
  SettingsPanel* stPanel = nullptr;
  PolicyView* policyView = nullptr;  // the policy read in the game (desktop)
  ve::GameObject* _GDPRDialog = nullptr;
  // Shown in place of the quiz entry once the games are unlocked.
  ve::GameObject* _WelcomeCard = nullptr;
  ve::Text* _WelcomeText = nullptr;
  // Lock badges on the group buttons, shown while the games are locked.
  std::vector<ve::GameObject*> _GroupLocks;
  // A short message over the main screen.
  ve::GameObject* _Toast = nullptr;
  ve::Text* _ToastText = nullptr;

  // ---- run state ----
  ve::Ref<DailyMission> dmManager;
  ve::Ref<DailyMission> DailyMissions() const override { return dmManager; }
  bool allGameUnlocked = false;
  static inline const std::string _GDPRKey = "PolicyAccept";
  static constexpr int kPolicyAccepted = 1000;
  static constexpr int kTileUnlockedSize = 180;
  static constexpr int kTileLockedSize = 140;
  static constexpr float kTileLockedAlpha = 0.3f;

  void Start() override;
  void Update() override;

  void ShowMainSC() override;
  void pickAGroup(int grID);
  void pickAGame(int gID) override;
  bool GamesUnlocked() const override { return allGameUnlocked; }
  void ShowLocked();
  void ClickGoToAScence(const std::string& scn);
  void ClickPlayUnlockGame();
  void CompleteTheUnlockGame();
  void ClickOpenDailyMission();
  void ClickShowLeaderboard();
  void ClickGoFacebook();
  void ClickAcceptGDPR();
  void ClickViewPolicy();
  void CheckTheDisplayForLock();
  void checkShowGoodies();

  // Whether a scene of that name is in this build.
  bool SceneAvailable(const std::string& scn) const override;
  // The one-button alert for a game or room that is not in this build yet.
  void ShowComingSoon(const std::string& what);
  void ShowToast(const std::string& message, float seconds = 2.6f);
  // The song the greeting chose this visit (-1: none).
  int greetingSong() const { return greeting_song_; }
  bool loading() const { return going_; }

 private:
  void HideAllContainers();
  void ContinueStartUp();
  void MakePersistentObjects();
  ve::Seq toAScene(std::string sn);
  ve::Seq RunToast(float seconds);
  bool going_ = false;
  bool started_up_ = false;
  int open_group_ = -1;  // the tile group on screen, or -1
  int greeting_song_ = -1;
  bool greeting_line_up_ = false;  // the welcome line names the greeting song
  std::string welcome_line_;       // what it said before
};

}  // namespace vellora
