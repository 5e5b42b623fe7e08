// Feel The Beat (game 11, scene "GM11"): a rhythm game on 22 songs that are
// downloaded on demand into the private data folder. The list
// (FTBControl, FTBSongLib, FTBCItem) checks the connection, shows which
// songs are on the device and downloads the others; the play (FTBPlay,
// FTBBuild, FTBOrb, FTBCatcher, FTBPad) climbs a four-lane track of pooled
// orbs placed from the song's packaged beat map and judges taps on the pads.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace ve {
class AudioClip;
class AudioSource;
class CanvasGroup;
class ParticleSystem;
class RectTransform;
class Slider;
class SpriteRenderer;
class Text;
}  // namespace ve

namespace vellora {

class AdsNetwork;
class FTBCatcher;
class FTBPlay;
class FTBSongLib;

class FTBControl : public ve::Component {
 public:
  std::string _SaveFolder;
  FTBSongLib* _TheLIB = nullptr;
  std::vector<ve::GameObject*> _AllContainer;
  ve::Ref<AdsNetwork> _ADS;  // persistent; empty before the hub has run

  void Start() override;
  void ClickShowCollection();
  void ClickQuit();

  void AllContainerBeHided();
  void CheckConnectFailed(int buttonIndex);
  ve::Seq LetCheckTheConnection();
};

class FTBCItem : public ve::Component {
 public:
  FTBSongLib* slControl = nullptr;
  ve::Text* theName = nullptr;
  ve::GameObject* icDown = nullptr;
  ve::GameObject* icPlay = nullptr;
  int myID = -1;

  void SetMeUp(int theID, const std::string& sName, FTBSongLib* fsl);
  void ChangeTheSongStatus(bool avai);
  void ClickMe();
};

class FTBSongLib : public ve::Component {
 public:
  static constexpr int kMinSongBytes = 200;  // shorter files are leftovers, not songs

  FTBControl* fControl = nullptr;
  ve::GameObject* _Container = nullptr;
  ve::RectTransform* _TheScroll = nullptr;
  ve::Template _ItemPRF;
  std::vector<ve::GameObject*> _ListItems;
  int pickingItem = 0;
  FTBPlay* _TheGamePlay = nullptr;
  std::vector<bool> _SongIsDownload;
  bool _ListIsGenerated = false;
  ve::GameObject* _DownloadDialog = nullptr;
  ve::Slider* _DProgress = nullptr;
  ve::Text* _DTitle = nullptr;  // optional: which song the dialog is fetching
  std::vector<std::string> _SongsNames;
  std::string _NamePrefix = "ftb";

  FTBSongLib();

  void ShowTheCollection();
  void PickASong(int sid);
  void CancelTheDowload();

  void ConfirmTheDownload(int buttonIndex);
  void StartTheDownload();
  ve::Seq RunTheDownload();
  void GetErrorWhenConnect();
  void ErrorWhenDownload(int buttonIndex);
  void CheckAvaiOfSong();
  std::string PathOfThisSong(int id) const;
  std::string UrlOfThisSong(int id) const;
  bool downloading() const { return current_download_ != 0; }

 private:
  uint32_t current_download_ = 0;  // sequence id of the download that runs now
  // Files already found to be songs, by path, with the length they had then:
  // each is read and decoded once, not at every refresh.
  std::unordered_map<std::string, int64_t> checked_songs_;
  bool IsCheckedSong(const std::string& path);
};

class FTBOrb : public ve::Component {
 public:
  ve::ParticleSystem* myPFX = nullptr;
  ve::SpriteRenderer* core = nullptr;  // the bright centre, tinted with the lane colour
  void ChangeMyColor(ve::Color theCOL);
};

class FTBBuild : public ve::Component {
 public:
  FTBPlay* plControl = nullptr;
  ve::GameObject* _OrbCTN = nullptr;
  ve::Template _OrbPRF;
  std::vector<ve::GameObject*> _Pool;
  int pAmount = 30;
  int countingPool = 0;
  float _LastNodeTime = 0;
  float _LastX = 0;
  std::vector<float> _Timing;
  std::vector<float> _XForOrb;
  std::vector<ve::Color> _CLByPosi;
  static constexpr float kSameLaneGap = 0.35f;  // closer orbs never share a lane
  ve::ObjectPool _HitPool;  // burst effects, filled by the scene

  void Start() override;
  void MakePool();
  void PrepareTheSong(const std::vector<float>& aTimes);
  void ReUseAnOrb(ve::GameObject& thatOrb);
  void FixOrb(ve::GameObject& theORB);
  // Orbs on the track now.
  int OrbsShown() const;
};

class FTBCatcher : public ve::Component {
 public:
  FTBPlay* pControl = nullptr;
  bool imThePad = true;
  ve::ObjectPool* _HitFX = nullptr;  // burst effects, shared by the catchers
  ve::GameObject* currentORB = nullptr;
  bool IHaveFriend = false;
  ve::SpriteRenderer* glow = nullptr;  // pad light, flashes on a touch

  void TapOnMe();
  void KillTheORB(ve::GameObject& thatOBJ);
  void CallResetFriend() { IHaveFriend = false; currentORB = nullptr; }
  void OnTriggerEnter(ve::GameObject& other) override;
  void OnTriggerExit(ve::GameObject& other) override;
  void Update() override;

 private:
  float flash_ = 0;
};

// The touch surface of a pad: pointer down calls the catcher.
class FTBPad : public ve::Component {
 public:
  FTBCatcher* myCatcher = nullptr;
  void Awake() override;
};

// Keeps the pads and the miss catcher on their line below the camera.
class FTBRider : public ve::Component {
 public:
  ve::GameObject* cam = nullptr;
  float x = 0;
  float offsetY = -3;
  void FixedUpdate() override { Follow(); }
  void LateUpdate() override { Follow(); }
  void Follow();
};

class FTBPlay : public ve::Component {
 public:
  FTBControl* fControl = nullptr;
  FTBBuild* bControl = nullptr;
  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _PlayUI = nullptr;
  ve::GameObject* _TheGUI = nullptr;
  ve::GameObject* _Over = nullptr;
  ve::CanvasGroup* _PrePlay = nullptr;
  ve::GameObject* _CAM = nullptr;
  ve::GameObject* _Gears = nullptr;
  ve::GameObject* _PlayOBJs = nullptr;
  int thePlayingSongID = -1;
  std::string theNameOfTheSong;
  std::string thePathOfSong;
  ve::AudioSource* sPlayer = nullptr;
  std::vector<float> theTimingNode;
  float theDelayToStart = 3;
  float _MoveSpeed = 3;
  float _StartY = -3;
  bool wePlaying = false;
  std::vector<FTBCatcher*> _TheCatchers;
  int theSCORE = 0;
  int rowTap = 0;
  ve::Text* comboTxt = nullptr;
  ve::Text* tapQuality = nullptr;
  ve::Text* cScore = nullptr;
  ve::Text* bScore = nullptr;
  ve::Text* _OverTitle = nullptr;  // optional: the song's title on the result card
  double _EndTime = 0;
  ve::Slider* _ProSlide = nullptr;
  ve::GameObject* _PPSong = nullptr;
  ve::GameObject* _PPSinger = nullptr;
  ve::RectTransform* _PPLine = nullptr;

  static inline const std::string kBestKey = "FeelBeatClassic";

  void Start() override;
  void Update() override;

  void LetsPlayThisSong(int sid, const std::string& sPath, const std::string& sName);
  void ThePreloadDone();
  void ASuccesTap(int tapScore);
  void MissATap();
  void ClickQuit();
  void ClickReplayGame();

  ve::Seq RunThePreload();
  ve::Seq ShowThePrePlay();
  ve::Seq StartTheMusic();
  ve::Seq MakeGameOver();
  void saveTheBest(const std::string& theKey, int theBest);
  void AllContainerBeHided();

  // Multiplier for a run of consecutive hits.
  static int MultiplierFor(int hits);
  // One number a line; a line that is not a number gives 0.
  static std::vector<float> ParseBeatMap(const std::string& text);

 private:
  void StopPlaySequences();
  void ResetTrack();
  double start_time_ = 0;
};

void BuildFeelTheBeat(ve::Engine& e);

}  // namespace vellora
