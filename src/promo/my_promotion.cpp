#include "promo/my_promotion.h"

#include <cstdio>

#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/platform/services.h"
#include "engine/platform/url.h"
#include "engine/render/renderer.h"
#include "engine/res/remote_media.h"
#include "engine/scene/game_object.h"
#include "engine/seq/seq.h"
#include "engine/ui/graphics.h"

namespace vellora {

// ---------------------------------------------------------------- parsing

// ---------------------------------------------------------------- MyPromotion

namespace {
// The addresses the pictures are fetched from, one per entry: only web
// addresses (the list and feed are outside input), checked once here, not
// per fetch; an empty one is never fetched.
void FetchAddresses(const std::vector<std::string>& thumbs, std::vector<std::string>& out) {
  out.clear();
  for (const std::string& url : thumbs) {
    out.push_back(MyUtils::settings().Rebase(url));
    if (!ve::IsOpenableLink(out.back())) out.back().clear();
  }
}
}  // namespace

void MyPromotion::Start() {
  ve::PreparePictureDecoding();
  if (ve::Renderer* r = engine().Get<ve::Renderer>()) {
    for (int i = 0; i < kPooledPictures; ++i) {
      cross_pool_.push_back({r->CreateTexture(kCrossPictureW, kCrossPictureH, nullptr), -1});
      news_pool_.push_back({r->CreateTexture(kNewsPictureSide, kNewsPictureSide, nullptr), -1});
    }
  }
  StartSequence("GetCrossData", GetCrossData());
  StartSequence("GetNewsData", GetNewsData());
}

ve::Seq MyPromotion::GetCrossData() {
  ve::ScopeGuard done([this] { cross_done_ = true; });
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) co_return;
  ve::HttpRequest req = net->GetText(MyUtils::settings().promo_url);
  co_await req;
  std::vector<CrossEntry> list;
  if (!req.Succeeded() || !ParsePromoList(req.Text(), list)) {
    engine().log().Warn("MyPromotion: game list unavailable: " + (req.Succeeded() ? std::string("bad list") : req.Error()));
    co_return;
  }
  for (auto& e : list) {
    _CRAdCode.push_back(std::move(e.code));
    _CRThumbLink.push_back(std::move(e.image));
    _CRAndroid.push_back(std::move(e.android));
    _CRiOS.push_back(std::move(e.ios));
  }
  _CRPhotos.assign(_CRAdCode.size(), nullptr);
  cross_src_.assign(_CRAdCode.size(), ve::Rect{});
  FetchAddresses(_CRThumbLink, cross_fetch_);
  cross_loading_.assign(_CRAdCode.size(), 0);
  _initedCross = true;
  // A saved index from a longer list (or a corrupt value) starts over.
  int saved = MyUtils::GetSaveInt(_CRKeyShow, 0);
  _ShowCRCount = saved < 0 ? 0 : ReCheckTheShowCount(saved, int(_CRAdCode.size()));
  LoadPhotoForNextCross();
}

ve::Seq MyPromotion::GetNewsData() {
  ve::ScopeGuard done([this] { news_done_ = true; });
  _NewsTitles.clear();
  _NewsLinks.clear();
  _NewsThumbs.clear();
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) co_return;
  ve::HttpRequest req = net->GetText(MyUtils::settings().news_url);
  co_await req;
  std::vector<NewsArticle> list;
  if (!req.Succeeded() || !ParseNewsFeed(req.Text(), list)) {
    engine().log().Warn("MyPromotion: news unavailable: " + (req.Succeeded() ? std::string("bad feed") : req.Error()));
    co_return;
  }
  for (auto& a : list) {
    _NewsTitles.push_back(std::move(a.title));
    _NewsLinks.push_back(MyUtils::settings().Rebase(a.link));  // written for the default server, as the pictures
    _NewsThumbs.push_back(std::move(a.thumb));
  }
  _NewsPhotos.assign(_NewsTitles.size(), nullptr);
  news_src_.assign(_NewsTitles.size(), ve::Rect{});
  FetchAddresses(_NewsThumbs, news_fetch_);
  news_loading_.assign(_NewsTitles.size(), 0);
  _initedNews = true;
}

void MyPromotion::LoadPhotoForNextCross() {
  const int k = _ShowCRCount;
  if (k < 0 || k >= int(_CRPhotos.size())) return;
  if (_CRThumbLink[k].size() >= 6) StartLoadPhoto(false, k);
}

void MyPromotion::LoadPhotoForNextNews() {
  const int k = _ShowNewsCount;
  if (k < 0 || k >= int(_NewsPhotos.size())) return;
  if (_NewsThumbs[k].size() >= 6) StartLoadPhoto(true, k);
}

void MyPromotion::StartLoadPhoto(bool news, int k) {
  // A picture stays for the run: the list and feed are read once, so the
  // same address would bring the same picture again.
  auto& photos = news ? _NewsPhotos : _CRPhotos;
  auto& loading = news ? news_loading_ : cross_loading_;
  if (photos[k] || k >= int(loading.size()) || loading[k]) return;
  char name[24];
  std::snprintf(name, sizeof name, "LoadPhoto%d", ++load_seq_);
  StartSequence(name, LoadPhoto(news, k));
}

ve::Seq MyPromotion::LoadPhoto(bool news, int k) {
  ++photo_loads_;
  auto& loading = news ? news_loading_ : cross_loading_;
  loading[k] = 1;
  ve::ScopeGuard done([this, news, k] {
    --photo_loads_;
    auto& flags = news ? news_loading_ : cross_loading_;
    if (k < int(flags.size())) flags[k] = 0;
  });
  ve::Net* net = engine().Get<ve::Net>();
  ve::Renderer* renderer = engine().Get<ve::Renderer>();
  if (!net || !renderer) co_return;
  const std::string& url = (news ? news_fetch_ : cross_fetch_)[k];
  // Cleared when the list came unless it is a web address.
  if (url.empty()) co_return;
  ve::HttpRequest req = net->GetBytes(url);
  co_await req;
  if (!req.Succeeded()) co_return;
  const ve::PictureFit fit = news ? ve::PictureFit{kNewsPictureSide, kNewsPictureSide}
                                   : ve::PictureFit{kCrossPictureW, kCrossPictureH};
  ve::PictureJobPtr photo = ve::PictureFromRequest(std::move(req), fit);
  co_await photo;
  if (!photo->ok()) co_return;
  auto& photos = news ? _NewsPhotos : _CRPhotos;
  auto& src = news ? news_src_ : cross_src_;
  if (k >= int(photos.size()) || k >= int(src.size())) co_return;
  const ve::Picture& pic = photo->picture();
  // A free pooled texture, else one whose picture no banner shows (held only
  // by the pool and its entry): that entry is fetched again when its turn comes.
  std::shared_ptr<ve::Texture> tex;
  auto& pool = news ? news_pool_ : cross_pool_;
  for (int pass = 0; pass < 2 && !tex; ++pass)
    for (PoolSlot& slot : pool) {
      const bool free = slot.entry < 0 || slot.entry >= int(photos.size()) || photos[slot.entry] != slot.tex;
      if (!slot.tex || (pass == 0 ? !free : slot.tex.use_count() > 2)) continue;
      if (slot.tex->width() != pic.w || slot.tex->height() != pic.h || !slot.tex->Update(pic.rgba.data(), pic.w * 4))
        continue;
      if (!free) photos[slot.entry] = nullptr;
      slot.entry = k;
      tex = slot.tex;
      break;
    }
  if (!tex) tex = photo->MakeTexture(*renderer);  // every pooled one on show
  if (!tex) co_return;
  // Stored under the entry it was started for, even if the index moved on.
  photos[k] = std::move(tex);
  src[k] = ve::Rect{0, 0, static_cast<float>(photo->shown_w()), static_cast<float>(photo->shown_h())};
  ve::ReleasePicture(std::move(photo));
}

void MyPromotion::CallToShowPromotion(MyAd& theAd) {
  const int c = allShowCount;
  const bool gameSlot = c >= 1 && c % 3 == 0;
  if (!gameSlot && _initedNews) {
    const int k = _ShowNewsCount;
    if (!_NewsTitles[k].empty() && !_NewsLinks[k].empty()) theAd.ShowTheNews(_NewsPhotos[k], _NewsTitles[k], _NewsLinks[k], NewsPictureRect(k));
    _ShowNewsCount = ReCheckTheShowCount(k + 1, int(_NewsTitles.size()));
    LoadPhotoForNextNews();
  } else if (gameSlot && _initedCross) {
    const int k = _ShowCRCount;
    auto* svc = engine().Get<ve::Services>();
    const bool google = svc && svc->links && svc->links->DeviceStore() == ve::AppStore::Google;
    const std::string& link = google ? _CRAndroid[k] : _CRiOS[k];
    theAd.ShowTheCross(_CRPhotos[k], link, CrossPictureRect(k));
    _ShowCRCount = ReCheckTheShowCount(k + 1, int(_CRAdCode.size()));
    MyUtils::UpdateSaveInt(_CRKeyShow, _ShowCRCount);
    LoadPhotoForNextCross();
  }
  ++allShowCount;
}

// ---------------------------------------------------------------- MyAd

void MyAd::OnEnable() {
  // Room for a long title and link (once), so showing an item copies into
  // buffers the banner already has.
  if (_NewsTitls) _NewsTitls->text.reserve(256);
  if (_BannerNote) _BannerNote->text.reserve(32);
  myURL.reserve(512);
  iHaveLink = false;
  if (_BannerGame) _BannerGame->SetActive(false);
  if (_BannerNews) _BannerNews->SetActive(false);
  if (_BannerNote) _BannerNote->gameObject().SetActive(false);
  // Ask on the first frame the view is really up: a screen built visible and
  // hidden in the same frame (the hub's pages) must not use up an item.
  ask_pending_ = true;
}

void MyAd::Update() {
  if (!ask_pending_) return;
  ask_pending_ = false;
  if (ve::GameObject* o = engine().Find(MyCommon::_PromoObjectName))
    if (auto* p = o->GetComponent<MyPromotion>()) p->CallToShowPromotion(*this);
}

void MyAd::ShowTheCross(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theLink, ve::Rect src) {
  if (_BannerGame) _BannerGame->SetActive(true);
  if (_BannerNote) {
    _BannerNote->gameObject().SetActive(true);
    _BannerNote->text.assign("FREE MELOPA GAME");
  }
  if (_GamePicture) {
    if (thePhoto) _GamePicture->SetTexture(thePhoto, src);
    _GamePicture->color = ve::kWhite;  // a picture is shown as made, never tinted
    _GamePicture->gameObject().SetActive(_GamePicture->texture != nullptr);
  }
  myURL.assign(theLink);
  iHaveLink = true;
}

void MyAd::ShowTheNews(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theTit,
                       const std::string& theLink, ve::Rect src) {
  if (_BannerNews) _BannerNews->SetActive(true);
  if (_BannerNote) {
    _BannerNote->gameObject().SetActive(true);
    _BannerNote->text.assign("MELOPA NEWS");
  }
  if (_NewsThumb) {
    if (thePhoto) _NewsThumb->SetTexture(thePhoto, src);
    // Without a picture the frame's sign shows, not an empty white square.
    _NewsThumb->gameObject().SetActive(_NewsThumb->texture != nullptr);
  }
  if (_NewsTitls) _NewsTitls->text.assign(theTit);
  myURL.assign(theLink);
  iHaveLink = true;
}

void MyAd::pickMe() {
  if (!iHaveLink || myURL.size() <= 10) return;
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->links) return;
  // Links refuses anything but http/https, so a feed cannot open other schemes.
  // The maker's own pages open in the app where it has a browser of its own;
  // the site is told by the parsed host, so a look-alike host ending in
  // anything else is another site.
  if (svc->links->HasInAppBrowser() && ve::IsOnSite(myURL, kMakerSite)) svc->links->OpenInApp(myURL);
  else svc->links->OpenExternal(myURL);
}

}  // namespace vellora
