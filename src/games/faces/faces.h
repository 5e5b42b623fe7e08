// Eyes, Noses, Lips (game 10, scene "GM10"): a member's photo seen through
// a small tilted window over one face part; the player names the member.
// ENL_Play runs one level (options, window, photo download and cache, the
// reveal); ENL_Main runs the levels (progress, lives, flowers, adverts).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/net/http.h"
#include "engine/scene/component.h"

namespace ve {
class AudioClip;
class AudioSource;
class Canvas;
class Engine;
class GameObject;
class Image;
class RectTransform;
class Text;
class Texture;
}  // namespace ve

namespace vellora {

class ENL_Main;
class FlowerManager;
class LifeManager;
class AdsNetwork;

class ENL_Play : public ve::Component {
 public:
  static constexpr float kDownloadDelay = 1.5f;
  static constexpr float kRevealMove = 2.0f;
  static constexpr float kRevealGrow = 2.8f;
  static constexpr float kRevealWait = 3.0f;
  static constexpr float kWiderFactor = 1.5f;
  static inline const std::string kRemoteFolder = "/vellora/puzzle/";
  // The size the server makes the photos: a texture of it is made with the
  // scene and refilled for every level (another size gets its own).
  static constexpr int kPhotoW = 1280;
  static constexpr int kPhotoH = 720;

  // ---- scene-set ----
  ENL_Main* mControl = nullptr;
  std::vector<ve::GameObject*> _Opts;
  std::vector<ve::Text*> _MNames;
  ve::RectTransform* theWindow = nullptr;
  ve::Image* thePhoto = nullptr;

  // ---- state ----
  bool statsInit = false;
  bool canTap = false;
  int currentLevel = 0;
  int theCorrectChoice = -1;
  std::string _CacheSaveFolder;
  std::string theFilePath;
  std::string linkToLoad;
  std::string thePZName;
  std::vector<std::string> _LVCorrect;
  std::vector<std::string> _ListMap;

  void Awake() override;

  void CallNextLevel(int theLvl);
  void UserAnswer(int picked);
  void HelpWider();
  int TotalLevelOfENL() const { return static_cast<int>(_ListMap.size()); }

  // The photo number of the level on screen.
  int photoNumber() const { return photo_; }
  bool revealing() const { return revealing_; }
  // Requests sent for photos this scene (tests, diagnostics).
  int downloadsStarted() const { return downloads_; }

 private:
  ve::Seq RunLoadLevel();
  void RunInit();
  void LoadTheAnswers();
  void LoadTheMap();
  void LoadThePhoto();
  ve::Seq CRTDownload(double wait);
  ve::Seq LoadSavedPhoto(bool just_downloaded);
  // refused: the photo came but cannot be shown (damaged, or too large to decode).
  void FailToLoad(bool refused = false);
  void ErrorWhenDownload(int buttonIndex);
  ve::Seq AShowWhenCorrect();
  void StopLevelWork();

  int photo_ = -1;
  int downloads_ = 0;
  bool revealing_ = false;
  std::vector<std::string> others_;   // reused: the member names in random order
  std::vector<std::string> choices_;  // reused: the options of the level
  ve::HttpRequest request_;           // download or file read in flight
  std::shared_ptr<ve::Texture> shown_;
  std::string url_;                   // reused: the address asked for
  double level_started_ = 0;          // game time the level's photo was asked for
};

// Authoring aid: the level string of the window as it sits now.
class ENLEdit : public ve::Component {
 public:
  ve::RectTransform* theWindow = nullptr;
  ve::Image* thePhoto = nullptr;
  std::string pictureName;  // "pzN" of the photo on show

  // "pzN_x_y_w_h_angle", angle in 0..360.
  std::string LevelString() const;
  // Puts LevelString() on the system clipboard.
  void ClickNote();
};

class ENL_Main : public ve::Component {
 public:
  static constexpr int _CostRemove = 15;
  static constexpr int _CostWider = 20;
  static inline const std::string _MyProgessKey = "EyesNoseLipsProgress";

  // ---- scene-set ----
  LifeManager* lManager = nullptr;
  FlowerManager* fManager = nullptr;
  ENL_Play* plControl = nullptr;
  ve::GameObject* _PlayArea = nullptr;
  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _BTNHelpRemove = nullptr;
  ve::Text* _LvlText = nullptr;
  ve::Text* _PriceRemove = nullptr;
  ve::Text* _PriceWide = nullptr;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] wrong, [1] level complete
  ve::Canvas* cvScaler = nullptr;
  ve::RectTransform* _PContainer = nullptr;
  ve::RectTransform* _QContainer = nullptr;

  // ---- state ----
  int myLife = 5;
  int myProgress = 0;
  bool _ALevelReady = false;
  ve::AudioSource* sPlayer = nullptr;
  AdsNetwork* _ADS = nullptr;
  float _SCRWidth = 720;
  float _SCRHei = 1280;

  ENL_Main();
  void Start() override;

  void CompleteLoadALevel();
  void AWrong();
  void ALevelComplete();
  void ClickQuit();
  void ClickHelpWider();
  void MakeResumeFromNoLife();
  // Sizes the photo and question containers for the screen.
  void CalculateSizes();

 private:
  void CheckLife();
  void CallPlayASound(int sid);
  void ShowAd();
};

void BuildEyesNosesLips(ve::Engine& e);

}  // namespace vellora
