// Feel The Beat before play: the connection check (FTBControl), the list
// of the 22 songs and which are on the device (FTBSongLib, FTBCItem), their
// previews and their downloads into the private data folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace ve {
class AudioSource;
class BackgroundJob;
class RectTransform;
class Slider;
class Text;
}  // namespace ve

namespace vellora {

class AdsNetwork;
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
  ve::Text* record = nullptr;  // optional: the song's best score, accuracy and grade
  ve::GameObject* btnPreview = nullptr;  // optional: a taste of a downloaded song
  ve::Text* previewLabel = nullptr;
  int myID = -1;

  void SetMeUp(int theID, const std::string& sName, FTBSongLib* fsl);
  void ChangeTheSongStatus(bool avai);
  // The bests saved for the song, or nothing before its first scoring play.
  void ShowRecord();
  void ClickMe();
  void ClickPreview();
  // The preview button's word: "Preview", or "Stop" while this song plays.
  void ShowPreviewing(bool on);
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

  void Update() override;

  // Makes the rows, once, when the scene loads.
  void BuildTheList();
  void ShowTheCollection();
  void PickASong(int sid);
  void CancelTheDowload();

  void ConfirmTheDownload(int buttonIndex);
  void StartTheDownload();
  ve::Seq RunTheDownload();
  void GetErrorWhenConnect();
  void ErrorWhenDownload(int buttonIndex);
  // Shows what is known of each song at once and checks the song folder
  // again on the background thread; the rows follow when it is done.
  void CheckAvaiOfSong();
  bool scanning() const;
  // The song's file is gone or damaged: offer the download again.
  void ForgetSong(int id);
  const std::string& PathOfThisSong(int id) const;
  // Built in storage the list keeps (valid until the next call).
  const std::string& UrlOfThisSong(int id) const;
  bool downloading() const { return current_download_ != 0; }

  // A taste of a downloaded song on the list, on the music bus: kPreviewSec
  // from a third of the way in, faded in and out. The same song again stops
  // it; another song, a pick, a download or leaving the list stop it too.
  static constexpr double kPreviewSec = 12;
  static constexpr double kPreviewFrom = 1.0 / 3;
  void ClickPreview(int id);
  void StopPreview();
  int previewing() const { return previewing_; }
  ve::AudioSource* previewSource() const { return preview_src_; }

 private:
  struct Shelf;
  void MakeShelf();
  void KeepPaths() const;
  void ApplyScan();
  void ShowStatus();

  struct PreviewOpening;
  ve::Seq RunPreview(int id);
  void PreparePreview();
  void MarkPreviewing(int id);
  int previewing_ = -1;
  ve::AudioSource* preview_src_ = nullptr;
  std::shared_ptr<PreviewOpening> preview_;
  std::shared_ptr<ve::BackgroundJob> preview_job_;
  std::string preview_url_;

  uint32_t current_download_ = 0;  // sequence id of the download that runs now
  // Paths of the songs in the save folder, made once for that folder.
  mutable std::string paths_folder_;
  mutable std::vector<std::string> paths_;
  mutable std::string url_;
  // Length of each file already found to be a song (-1: none): each is read
  // and decoded once, not at every refresh.
  std::vector<int64_t> checked_len_;
  // What the folder's check reads and writes, shared with the background
  // thread; songs learnt about while it ran keep what was learnt.
  std::shared_ptr<Shelf> shelf_;
  std::shared_ptr<ve::BackgroundJob> scan_, take_;
  std::vector<bool> learnt_;
  bool scan_applied_ = true;
  bool again_ = false;  // a check was asked for while one ran
};

}  // namespace vellora
