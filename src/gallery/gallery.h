// The photo gallery (scene "Gallery"): a paged grid of thumbnails, a full
// photo view with previous / next, and saving the shown photo to the
// device gallery for flowers. Photos come from the content server:
// /vellora/gallery/count.txt, glr_<id>_thumb.jpg (200 x 200) and glr_<id>.jpg.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/services.h"
#include "engine/render/sprite.h"
#include "engine/scene/component.h"

namespace ve {
class Dropdown;
class GameObject;
class Image;
class PictureJob;
class Text;
class Texture;
}  // namespace ve

namespace vellora {

class FlowerManager;
class GLRControl;

class GLRItem : public ve::Component {
 public:
  GLRControl* theControl = nullptr;
  int myIDInGallery = 0;
  int _LoadingPhotoID = -1;
  ve::Image* theThumbnail = nullptr;
  ve::GameObject* myLoadingSign = nullptr;
  // Shown the moment the slot is tapped, while its photo opens.
  ve::GameObject* myOpeningSign = nullptr;
  std::string fnPrefix = "glr_";
  std::string fnSuffix = "_thumb.jpg";
  std::string crtLoadName = "RunLoadThumbnail";
  bool runningLoadPhoto = false;
  ve::Rect rForThumb{0, 0, 200, 200};

  void TapOnMe();
  void CallLoadThumbnail(int thePID);
  void CallStopCRT();
  // Shows the cached thumbnail if the slot still waits for that photo.
  void ThumbReady(int thePID);

 private:
  ve::Seq RunLoadThumbnail();
};

class GLRControl : public ve::Component {
 public:
  static constexpr float kThumbDelay = 1.5f;
  static constexpr float kFullDelay = 1.5f;
  static constexpr int kMaxPhotos = 100000;  // a count past this is a broken answer
  static inline const std::string kRemoteFolder = "/vellora/gallery/";
  // Textures made with the scene and reused, so no picture arriving during
  // play allocates: two pages of thumbnails, and a few full photos at the
  // size the server makes them (another size gets a texture of its own).
  static constexpr int kThumbPool = 36;
  static constexpr int kPhotoPool = 3;
  static constexpr int kPhotoSide = 1080;
  static constexpr int kThumbSide = 200;
  struct Pooled {
    ve::TexturePtr tex;
    int id = -1;        // the photo it holds, -1: free
    uint64_t used = 0;  // when it was last filled or shown
  };

  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _CTNGallery = nullptr;
  ve::GameObject* _CTNPhoto = nullptr;
  ve::Image* _FullPhoto = nullptr;
  ve::GameObject* _LDSign = nullptr;
  // The wait before the full view opens, shown at once: the tapped slot's
  // opening sign, or in the open view the loading sign in place of the photo.
  void ShowOpeningWait();
  void HideOpeningSigns();
  ve::GameObject* _BTNNext = nullptr;
  ve::GameObject* _BTNPrev = nullptr;
  FlowerManager* fManager = nullptr;
  int iAmountPerPage = 18;
  int totalPhotoOnline = 0;
  int totalPages = 0;
  std::vector<GLRItem*> _GITems;
  std::vector<int> pIDOfCurrentPage;
  ve::Dropdown* pDropdown = nullptr;
  std::vector<std::shared_ptr<ve::Texture>> _LoadedThumbs;
  std::string fnPrefix = "glr_";
  std::string fnSuffix = "_thumb.jpg";
  float wForFullPhoto = 680;
  int _CurrentFullPhotoOrder = 0;
  int _CostDownload = 15;
  int _IDOfDisplayingFullPhoto = -1;
  ve::Text* _CostDisplay = nullptr;
  std::vector<std::shared_ptr<ve::Texture>> _LoadedPhoto;
  bool runningFullLoad = false;
  ve::Text* _EmptyNote = nullptr;  // optional: shown when the server has no photos

  void Start() override;

  void LoadANewPage();
  void AnItemClicked(int iid);
  void ClickCloseFullPhoto();
  void ClickJumpToOtherPhoto(bool toNext);
  void ClickDownloadPhoto();
  void QuitToHome();
  void WhenNetworkError();
  // A photo that arrived but cannot be shown (damaged, or too large to decode).
  void WhenPhotoRefused();
  void ShowTheFullPhoto();
  void SaveImageCallback(const std::string& error);
  void ErrorWhenDownload(int buttonIndex);
  void OpenFullView();  // starts RunShowFullPhoto for _CurrentFullPhotoOrder

  // Thumbnail fetch for a slot: the sprite lands in _LoadedThumbs.
  // Built in one reused string; valid until the next call.
  const std::string& ThumbUrl(int id);
  const std::string& PhotoUrl(int id);
  bool ValidId(int id) const { return id >= 0 && id < static_cast<int>(_LoadedThumbs.size()); }
  int countRequests() const { return count_requests_; }
  int thumbRequests() const { return thumb_requests_; }
  int photoRequests() const { return photo_requests_; }
  void NoteThumbRequest() { ++thumb_requests_; }
  // A page asks for many thumbnails at once; a few at a time keep the
  // connections reused and the decodes spread over frames.
  static constexpr int kMaxThumbLoads = 4;
  int thumbLoadsInFlight = 0;
  // Copies a decoded thumbnail (its top-left kThumbSide square) into a
  // pooled texture and files it under the id; false when it is too small.
  // A texture on the page shown is never taken.
  bool KeepThumb(int id, const ve::Picture& pic);
  void TouchThumb(int id);  // shown again: the last to be given up

 private:
  ve::Seq GetTheAmountOfPhotos();
  ve::Seq RunShowFullPhoto();
  ve::Seq RunLoadFullPhoto(int id);
  void RunInit();
  void AllContainerToHiden();
  void SetCount(int count);
  void MakePools();
  // A pooled full-photo texture holding the picture, or nullptr.
  ve::TexturePtr KeepPhoto(int id, ve::PictureJob& photo);
  void AppendUrl(int id, const char* suffix);

  std::vector<Pooled> thumb_pool_;
  std::vector<Pooled> photo_pool_;
  uint64_t tick_ = 0;
  std::string url_;  // reused for every address

  std::vector<std::vector<uint8_t>> photo_bytes_;  // the JPEG as served, saved as is
  bool error_showing_ = false;
  int count_requests_ = 0;
  int thumb_requests_ = 0;
  int photo_requests_ = 0;
};

}  // namespace vellora
