// Cross-promotion and news banners. MyPromotion lives on the persistent
// "MyPromotion" object: it fetches the maker's game list and news feed once
// per run and hands one item to each banner (MyAd) that asks.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "promo/promo_readers.h"

namespace ve {
class GameObject;
class Image;
class Text;
class Texture;
}  // namespace ve

namespace vellora {

class MyAd;

class MyPromotion : public ve::Component {
 public:
  using Picture = std::shared_ptr<ve::Texture>;
  static inline const std::string _CRKeyShow = "CrossPromotionShowCount";

  int allShowCount = 0;
  bool _initedCross = false;
  int _ShowCRCount = 0;
  std::vector<std::string> _CRAdCode, _CRThumbLink, _CRAndroid, _CRiOS;
  std::vector<Picture> _CRPhotos;
  std::vector<std::string> _NewsTitles, _NewsLinks, _NewsThumbs;
  std::vector<Picture> _NewsPhotos;
  bool _initedNews = false;
  int _ShowNewsCount = 0;

  void Start() override;
  void CallToShowPromotion(MyAd& theAd);
  static int ReCheckTheShowCount(int current, int theMaximum) { return current < theMaximum ? current : 0; }

  // Fetches finished (either way); tests wait on these.
  bool crossDone() const { return cross_done_; }
  bool newsDone() const { return news_done_; }
  int photoLoadsRunning() const { return photo_loads_; }

 private:
  ve::Seq GetCrossData();
  ve::Seq GetNewsData();
  void LoadPhotoForNextCross();
  void LoadPhotoForNextNews();
  ve::Seq LoadPhoto(bool news, int k);
  // Starts LoadPhoto unless that picture is already here or on its way.
  void StartLoadPhoto(bool news, int k);

  bool cross_done_ = false, news_done_ = false;
  int photo_loads_ = 0;
  int load_seq_ = 0;  // unique sequence names: several loads may run side by side
  // The picture addresses as fetched (rebased once when the list arrives),
  // and which are on their way, so a picture is fetched once per run.
  std::vector<std::string> cross_fetch_, news_fetch_;
  std::vector<char> cross_loading_, news_loading_;
  // Textures made at the start at the size the pictures are fitted into and
  // refilled as they arrive, so a picture arriving makes none; the part of
  // each entry's texture that holds its picture.
  struct PoolSlot {
    std::shared_ptr<ve::Texture> tex;
    int entry = -1;
  };
  std::vector<PoolSlot> cross_pool_, news_pool_;
  std::vector<ve::Rect> cross_src_, news_src_;

 public:
  // The size every picture of a kind is fitted into (what the feeds serve).
  static constexpr int kCrossPictureW = 640, kCrossPictureH = 200;
  static constexpr int kNewsPictureSide = 300;
  static constexpr int kPooledPictures = 6;  // of each kind
  // The part of an entry's texture that holds its picture.
  ve::Rect CrossPictureRect(int k) const { return k >= 0 && k < int(cross_src_.size()) ? cross_src_[k] : ve::Rect{}; }
  ve::Rect NewsPictureRect(int k) const { return k >= 0 && k < int(news_src_.size()) ? news_src_[k] : ve::Rect{}; }
};

class MyAd : public ve::Component {
 public:
  // Links to the maker's own site open in the in-app browser on a device.
  static inline const std::string kMakerSite = "https://vellora.example.org";

  ve::GameObject* _BannerNews = nullptr;
  ve::GameObject* _BannerGame = nullptr;
  ve::Text* _BannerNote = nullptr;
  ve::Text* _NewsTitls = nullptr;
  ve::Image* _NewsThumb = nullptr;
  ve::Image* _GamePicture = nullptr;
  bool iHaveLink = false;
  std::string myURL;

  void OnEnable() override;
  void Update() override;
  void OnDisable() override { ask_pending_ = false; }
  // src: the part of the texture with the picture (empty: all of it).
  void ShowTheCross(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theLink, ve::Rect src = {});
  void ShowTheNews(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theTit,
                   const std::string& theLink, ve::Rect src = {});
  void pickMe();

 private:
  bool ask_pending_ = false;
};

}  // namespace vellora
