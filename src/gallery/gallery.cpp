/*
 * Shows a remote folder of numbered photos as pages of thumbnails, with a full view that can step
 * to a neighbour or save the picture for flowers. A count file is fetched first; its number sizes
 * the caches and the page list, and then each slot of the page loads its own thumbnail. Pictures
 * go into pools of textures, where the least recently used entry off screen is refilled, so an
 * id's cache entry has to be cleared whenever its texture goes to another id. Loads run as named
 * sequences that a newer request stops, and failures meet in one alert at a time.
 */
#include "gallery/gallery.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/game_settings.h"
#include "core/my_utils.h"
#include "economy/flowers.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/platform/services.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/res/remote_media.h"
#include "engine/seq/seq.h"
#include "engine/ui/alerts.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "widgets/screen_parts.h"

namespace vellora {

namespace {
// The count file holds one decimal number; anything else is a failed load.
bool ParseCount(const std::string& s, int& out) {
  // Trims white space at both ends, then asks that the digits fill all the rest: " 120\n" gives
  // 120, while "12a" stops short of the end and fails. A number too big for an int comes back as
  // an error code and fails too. out is written only on success; 0 is a valid count.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  if (b == e) return false;
  int v = 0;
  auto r = std::from_chars(s.data() + b, s.data() + e, v);
  if (r.ec != std::errc() || r.ptr != s.data() + e) return false;
  if (v < 0 || v > GLRControl::kMaxPhotos) return false;
  out = v;
  return true;
}
}  // namespace

// ---------------------------------------------------------------- GLRItem

void GLRItem::TapOnMe() {
  // The order is the slot's place on the page, not a photo id; RunShowFullPhoto turns it into an
  // id through pIDOfCurrentPage.
  if (!theControl) return;
  theControl->_CurrentFullPhotoOrder = myIDInGallery;
  theControl->OpenFullView();
}

// Gives the slot a new photo: the load still running for the old one is stopped first, then the id
// is noted, so that ThumbReady can tell a late result from a current one. Ids below zero are the
// empty places of the last page and hide the slot. A cached thumbnail shows at once, without the
// delay or a request.
void GLRItem::CallLoadThumbnail(int thePID) {
  if (runningLoadPhoto) StopSequence(crtLoadName);
  runningLoadPhoto = false;
  _LoadingPhotoID = thePID;
  if (thePID < 0 || !theControl || !theControl->ValidId(thePID)) {
    gameObject().SetActive(false);
    return;
  }
  if (myLoadingSign) myLoadingSign->SetActive(true);
  if (theThumbnail) theThumbnail->gameObject().SetActive(false);
  if (!theControl->_LoadedThumbs[thePID]) {
    StartSequence(crtLoadName, RunLoadThumbnail());
    return;
  }
  ThumbReady(thePID);
}

// Reached both from the cache and at the end of a load. A result for an id the slot no longer
// holds is dropped, so a reused slot can't show the wrong photo.
void GLRItem::ThumbReady(int thePID) {
  if (thePID != _LoadingPhotoID || !theControl || !theControl->ValidId(thePID)) return;
  const auto& tex = theControl->_LoadedThumbs[thePID];
  if (!tex) return;
  // Marks the texture as just used, which puts it last in line for reuse once its page is left.
  theControl->TouchThumb(thePID);
  if (theThumbnail) {
    theThumbnail->SetTexture(tex, rForThumb);
    theThumbnail->gameObject().SetActive(true);
  }
  if (myLoadingSign) myLoadingSign->SetActive(false);
}

void GLRItem::CallStopCRT() {
  if (runningLoadPhoto) StopSequence(crtLoadName);
  runningLoadPhoto = false;
}

ve::Seq GLRItem::RunLoadThumbnail() {
  runningLoadPhoto = true;
  ve::ScopeGuard done([this] { runningLoadPhoto = false; });
  // Copied because _LoadingPhotoID may change across the waits below; the picture has to be stored
  // under the id that was asked for.
  const int id = _LoadingPhotoID;
  // Waiting before the request means a slot that is given another photo within this time has asked
  // the server for nothing.
  co_await ve::Wait(GLRControl::kThumbDelay);
  ve::Net* net = engine().Get<ve::Net>();
  ve::Renderer* renderer = engine().Get<ve::Renderer>();
  if (!net || !renderer || !theControl) {
    if (theControl) theControl->WhenNetworkError();
    co_return;
  }
  while (theControl->thumbLoadsInFlight >= GLRControl::kMaxThumbLoads) co_await ve::NextFrame();
  // No co_await stands between the loop's last test and this line, so two slots can't both take
  // the last free place.
  ++theControl->thumbLoadsInFlight;
  // The controller may go first when the scene is torn down.
  ve::ScopeGuard slot_free([ctrl = ve::Ref<GLRControl>(theControl)] {
    // Gives the place back on each way out, failures included; a place not returned would leave
    // the waiting slots looping in NextFrame.
    if (GLRControl* c = ctrl.Get()) --c->thumbLoadsInFlight;
  });
  theControl->NoteThumbRequest();
  ve::HttpRequest req = net->GetBytes(theControl->ThumbUrl(id));
  co_await req;
  ve::PictureJobPtr photo;
  if (req.Succeeded()) {
    photo = ve::PictureFromRequest(std::move(req));
    co_await photo;
  }
  // The pixels go into a texture made with the scene: nothing is allocated
  // for a thumbnail as it arrives.
  if (!photo || !photo->ok() || !theControl->KeepThumb(id, photo->picture())) {
    engine().log().Warn("GLRItem: thumbnail " + std::to_string(id) + " failed: " +
                        (!req.Succeeded() ? req.Error() : !photo->ok() ? photo->error() : std::string("too small")));
    // photo is set only when the request succeeded, so it tells a picture that can't be used from
    // a connection that failed.
    if (photo) theControl->WhenPhotoRefused();
    else theControl->WhenNetworkError();
    co_return;
  }
  ve::ReleasePicture(std::move(photo));
  ThumbReady(id);
}

// ------------------------------------------------------------- GLRControl

void GLRControl::Start() {
  // The pools have to exist before the first thumbnail arrives, or KeepThumb would make a separate
  // texture for it.
  MakePools();
  // The wallet shows the saved balance and its offers from the first frame.
  if (fManager) fManager->CheckCollect();
  AllContainerToHiden();
  StartSequence("GetTheAmountOfPhotos", GetTheAmountOfPhotos());
}

void GLRControl::AllContainerToHiden() {
  if (_Loading) _Loading->SetActive(false);
  if (_CTNGallery) _CTNGallery->SetActive(false);
  if (_CTNPhoto) _CTNPhoto->SetActive(false);
}

void GLRControl::RunInit() { AllContainerToHiden(); }

void GLRControl::MakePools() {
  url_.reserve(512);
  ve::PreparePictureDecoding();
  ve::Renderer* r = engine().Get<ve::Renderer>();
  // Without a renderer the pools stay empty and KeepThumb and KeepPhoto make textures as needed.
  // The second test keeps a repeated call from making the pools again.
  if (!r || !thumb_pool_.empty()) return;
  thumb_pool_.resize(kThumbPool);
  for (Pooled& p : thumb_pool_) p.tex = r->CreateTexture(kThumbSide, kThumbSide, nullptr);
  photo_pool_.resize(kPhotoPool);
  for (Pooled& p : photo_pool_) p.tex = r->CreateTexture(kPhotoSide, kPhotoSide, nullptr);
}

namespace {
// The least recently used entry not on screen (`busy`), or nullptr.
template <class Busy>
GLRControl::Pooled* Oldest(std::vector<GLRControl::Pooled>& pool, Busy busy) {
  // Each use stamps an entry with a higher tick, so the smallest used is the oldest. Entries
  // without a texture are passed over, as there is nothing to refill. The result points into the
  // vector and is good only until the pool grows.
  GLRControl::Pooled* best = nullptr;
  for (GLRControl::Pooled& p : pool)
    if (p.tex && !busy(p.id) && (!best || p.used < best->used)) best = &p;
  return best;
}
}  // namespace

void GLRControl::TouchThumb(int id) {
  for (Pooled& p : thumb_pool_)
    if (p.id == id) p.used = ++tick_;
}

bool GLRControl::KeepThumb(int id, const ve::Picture& pic) {
  // Both sides must be at least kThumbSide: the texture takes that many rows and pixels from the
  // buffer, and a smaller picture would be read past its end.
  if (!ValidId(id) || !pic.HasPixels() || pic.w < kThumbSide || pic.h < kThumbSide) return false;
  // Never the texture of a slot on the page shown.
  auto on_page = [this](int held) {
    // The page list has negative ids for its empty places, so the sign is tested first; otherwise
    // a free entry with id -1 would count as on screen.
    return held >= 0 && std::find(pIDOfCurrentPage.begin(), pIDOfCurrentPage.end(), held) != pIDOfCurrentPage.end();
  };
  // An entry that already has this id is used again, which keeps one photo from filling two
  // textures.
  Pooled* slot = nullptr;
  for (Pooled& p : thumb_pool_)
    if (p.id == id) slot = &p;
  if (!slot) slot = Oldest(thumb_pool_, on_page);
  if (!slot) {
    // No pool (no renderer at start): a texture of its own.
    ve::Renderer* r = engine().Get<ve::Renderer>();
    if (!r) return false;
    _LoadedThumbs[id] = r->CreateTexture(kThumbSide, kThumbSide, pic.rgba.data(), pic.w * 4);
    return _LoadedThumbs[id] != nullptr;
  }
  // The texture is about to get other pixels, so the id it served must lose it, or that slot would
  // later show this photo. The old id may lie past the end of the cache after the count has
  // shrunk, hence ValidId.
  if (ValidId(slot->id) && slot->id != id) _LoadedThumbs[slot->id] = nullptr;
  // The top-left corner of a larger picture, as it was always shown.
  if (!slot->tex->Update(pic.rgba.data(), pic.w * 4)) return false;
  slot->id = id;
  slot->used = ++tick_;
  _LoadedThumbs[id] = slot->tex;
  return true;
}

// Puts a decoded photo into a pool entry and returns its texture, or nullptr on failure. The
// caller stores the result in _LoadedPhoto and keeps the encoded bytes; this method only clears
// those of the photo pushed out.
ve::TexturePtr GLRControl::KeepPhoto(int id, ve::PictureJob& photo) {
  const ve::Picture& pic = photo.picture();
  if (!ValidId(id) || !pic.HasPixels()) return nullptr;
  // RunShowFullPhoto sets _IDOfDisplayingFullPhoto to the new photo before loading it, so the
  // photo shown before is already open to reuse here.
  auto shown = [this](int held) { return held >= 0 && held == _IDOfDisplayingFullPhoto; };
  Pooled* slot = nullptr;
  for (Pooled& p : photo_pool_)
    if (p.id == id) slot = &p;
  if (!slot) slot = Oldest(photo_pool_, shown);
  ve::Renderer* r = engine().Get<ve::Renderer>();
  if (!slot) {
    if (!r) return nullptr;
    // The pointer is taken after push_back because growth may move the entries.
    photo_pool_.push_back({});
    slot = &photo_pool_.back();
  }
  if (ValidId(slot->id) && slot->id != id) {
    _LoadedPhoto[slot->id] = nullptr;
    photo_bytes_[slot->id] = {};
  }
  // The entry belongs to no photo while it is refilled; if a step below fails, it stays free
  // instead of being found under an id whose pixels are gone.
  slot->id = -1;
  // The worker's prepared pixels are taken as they are: a full photo costs
  // this frame no copy.
  if (slot->tex && slot->tex->width() == pic.w && slot->tex->height() == pic.h) {
    if (!photo.FillTexture(*slot->tex)) return nullptr;
  } else {
    // A size the server does not usually make: this slot takes that size.
    if (!r) return nullptr;
    slot->tex = photo.MakeTexture(*r);
    if (!slot->tex) return nullptr;
  }
  slot->id = id;
  slot->used = ++tick_;
  return slot->tex;
}

void GLRControl::AppendUrl(int id, const char* suffix) {
  // Starts the address afresh in the shared url_, keeping its reserved space. The references
  // returned by ThumbUrl and PhotoUrl therefore change with the next call to either.
  url_.assign(MyUtils::settings().content_base);
  url_ += kRemoteFolder;
  url_ += fnPrefix;
  char num[16];
  auto [end, ec] = std::to_chars(num, num + sizeof num, id);
  url_.append(num, ec == std::errc() ? end : num);
  url_ += suffix;
}

const std::string& GLRControl::ThumbUrl(int id) {
  AppendUrl(id, fnSuffix.c_str());
  return url_;
}
const std::string& GLRControl::PhotoUrl(int id) {
  AppendUrl(id, ".jpg");
  return url_;
}

ve::Seq GLRControl::GetTheAmountOfPhotos() {
  if (_Loading) _Loading->SetActive(true);
  co_await ve::EndOfFrame();
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) {
    WhenNetworkError();
    co_return;
  }
  ++count_requests_;
  ve::HttpRequest req = net->GetText(MyUtils::settings().content_base + kRemoteFolder + "count.txt");
  co_await req;
  int count = 0;
  if (!req.Succeeded() || !ParseCount(req.Text(), count)) {
    engine().log().Warn("GLRControl: photo count failed: " + (req.Succeeded() ? "not a number" : req.Error()));
    WhenNetworkError();
    co_return;
  }
  SetCount(count);
}

// Runs again after a retry, so it has to work on filled caches as well as empty ones: resize keeps
// the entries below the new count.
void GLRControl::SetCount(int count) {
  totalPhotoOnline = count;
  const int n = static_cast<int>(_GITems.size());
  // Rounds up so that a part page counts: 25 photos in 12 slots give (25 + 11) / 12 = 3 pages.
  totalPages = n > 0 ? (count + n - 1) / n : 0;
  pIDOfCurrentPage.assign(_GITems.size(), -1);
  // Ids are file numbers, so what is cached stays right when the count changes.
  _LoadedThumbs.resize(count);
  _LoadedPhoto.resize(count);
  photo_bytes_.resize(count);
  if (pDropdown) {
    pDropdown->options.clear();
    // With no photos the list still has "Page 1", so there is an option for value 0 to stand on.
    for (int p = 0; p < std::max(totalPages, 1); ++p) pDropdown->options.push_back("Page " + std::to_string(p + 1));
    // Keeps the chosen page if it still exists: value 4 with 3 pages left becomes 2.
    pDropdown->SetValue(std::min(pDropdown->value(), std::max(totalPages - 1, 0)), false);
  }
  if (_EmptyNote) _EmptyNote->gameObject().SetActive(count == 0);
  if (_Loading) _Loading->SetActive(false);
  if (_CTNGallery) _CTNGallery->SetActive(true);
  LoadANewPage();
}

void GLRControl::LoadANewPage() {
  const int p = pDropdown ? pDropdown->value() : 0;
  const int n = static_cast<int>(_GITems.size());
  if (pIDOfCurrentPage.size() != _GITems.size()) pIDOfCurrentPage.assign(_GITems.size(), -1);
  for (int i = 0; i < n; ++i) {
    // The highest file number comes first. With 25 photos and 12 slots, page 0 has ids 24 to 13,
    // page 1 has 12 to 1, and page 2 has 0 followed by negative ids for the empty places.
    const int id = totalPhotoOnline - 1 - i - p * n;
    pIDOfCurrentPage[i] = id;
    if (!_GITems[i]) continue;
    // Shown before the call, since CallLoadThumbnail hides the slot again when its id is not
    // valid; a slot hidden on the last page comes back this way.
    _GITems[i]->gameObject().SetActive(true);
    _GITems[i]->CallLoadThumbnail(id);
  }
}

void GLRControl::AnItemClicked(int iid) {
  _CurrentFullPhotoOrder = iid;
  OpenFullView();
}

// _CurrentFullPhotoOrder must be set before this call: both the waiting sign and the sequence read
// it.
void GLRControl::OpenFullView() {
  // A newer tap or jump replaces the one still waiting, with its load.
  StopSequence("RunShowFullPhoto");
  runningFullLoad = false;
  ShowOpeningWait();
  StartSequence("RunShowFullPhoto", RunShowFullPhoto());
}

void GLRControl::HideOpeningSigns() {
  for (GLRItem* item : _GITems)
    if (item && item->myOpeningSign) item->myOpeningSign->SetActive(false);
}

void GLRControl::ShowOpeningWait() {
  HideOpeningSigns();
  if (_CTNPhoto && _CTNPhoto->activeSelf()) {
    // A jump: the photo on screen goes at once, the loading sign says why.
    if (_FullPhoto) _FullPhoto->gameObject().SetActive(false);
    if (_LDSign) _LDSign->SetActive(true);
    return;
  }
  const int order = _CurrentFullPhotoOrder;
  if (order >= 0 && order < static_cast<int>(_GITems.size()) && _GITems[order] && _GITems[order]->myOpeningSign)
    _GITems[order]->myOpeningSign->SetActive(true);
}

ve::Seq GLRControl::RunShowFullPhoto() {
  // A further tap within this delay restarts the sequence before any photo is asked for.
  co_await ve::Wait(kFullDelay);
  HideOpeningSigns();
  const int order = _CurrentFullPhotoOrder;
  if (order < 0 || order >= static_cast<int>(pIDOfCurrentPage.size())) co_return;
  const int id = pIDOfCurrentPage[order];
  if (!ValidId(id)) co_return;
  if (_FullPhoto) {
    // The old texture is taken off the image because KeepPhoto may refill it with the new photo.
    _FullPhoto->SetTexture(nullptr);
    _FullPhoto->gameObject().SetActive(false);
  }
  if (_LDSign) _LDSign->SetActive(true);
  if (_BTNNext) _BTNNext->SetActive(false);
  if (_BTNPrev) _BTNPrev->SetActive(false);
  const int next = order + 1;
  // Slots past the last photo are inactive, so Next shows only for a slot in use. Prev needs no
  // such test: ids fall along the page, so each slot before a filled one is filled too.
  if (_BTNNext && next < static_cast<int>(_GITems.size()) && _GITems[next] && _GITems[next]->gameObject().activeSelf())
    _BTNNext->SetActive(true);
  if (_BTNPrev && order >= 1) _BTNPrev->SetActive(true);
  if (_CTNPhoto) _CTNPhoto->SetActive(true);
  // Set before the load because KeepPhoto protects this id from reuse and the last check below
  // compares against it.
  _IDOfDisplayingFullPhoto = id;
  if (_LoadedPhoto[id]) {
    ShowTheFullPhoto();
    co_return;
  }
  // The photo source: fetch, decode, cache, show.
  ve::Net* net = engine().Get<ve::Net>();
  ve::Renderer* renderer = engine().Get<ve::Renderer>();
  if (!net || !renderer) {
    WhenNetworkError();
    co_return;
  }
  runningFullLoad = true;
  ve::ScopeGuard done([this] { runningFullLoad = false; });
  ++photo_requests_;
  ve::HttpRequest req = net->GetBytes(PhotoUrl(id));
  co_await req;
  ve::PictureJobPtr photo;
  ve::TexturePtr tex;
  if (req.Succeeded()) {
    // The bytes go to the decoder and come back with the picture, kept for
    // saving the photo: no copy of them.
    photo = ve::PictureFromRequest(std::move(req));
    co_await photo;
    if (photo->ok()) tex = KeepPhoto(id, *photo);
  }
  // A missing texture covers a failed request, a failed decode and a pool entry that could not be
  // filled.
  if (!tex || tex->width() <= 0 || tex->height() <= 0) {
    engine().log().Warn("GLRControl: photo " + std::to_string(id) + " failed: " +
                        (!req.Succeeded() ? req.Error() : photo && !photo->ok() ? photo->error() : std::string("no texture")));
    if (photo) WhenPhotoRefused();
    else WhenNetworkError();
    co_return;
  }
  if (ValidId(id)) {
    _LoadedPhoto[id] = tex;
    // Kept beside the texture because ClickDownloadPhoto saves these bytes and counts a photo
    // without them as still loading.
    photo_bytes_[id] = photo->TakeEncoded();
  }
  ve::ReleasePicture(std::move(photo));
  if (_IDOfDisplayingFullPhoto == id && _CTNPhoto && _CTNPhoto->activeSelf()) ShowTheFullPhoto();
}

void GLRControl::ShowTheFullPhoto() {
  if (!ValidId(_IDOfDisplayingFullPhoto)) return;
  const auto& tex = _LoadedPhoto[_IDOfDisplayingFullPhoto];
  // The width is a divisor below, so a texture with none is turned away here.
  if (!tex || tex->width() <= 0 || !_FullPhoto) return;
  ve::Sprite s = ve::Sprite::Whole(tex);
  // The width is fixed and the height follows the picture's shape: for a width of 900, a 1200 by
  // 800 photo gets 900 * 800 / 1200 = 600.
  if (auto* rt = _FullPhoto->gameObject().GetComponent<ve::RectTransform>())
    rt->sizeDelta = {wForFullPhoto, wForFullPhoto * static_cast<float>(tex->height()) / static_cast<float>(tex->width())};
  _FullPhoto->SetSprite(s);
  _FullPhoto->gameObject().SetActive(true);
  if (_LDSign) _LDSign->SetActive(false);
}

void GLRControl::ClickJumpToOtherPhoto(bool toNext) {
  const int to = _CurrentFullPhotoOrder + (toNext ? 1 : -1);
  // The buttons only show for a neighbour on the page; a stray call stays put.
  if (to < 0 || to >= static_cast<int>(_GITems.size()) || !_GITems[to] || !_GITems[to]->gameObject().activeSelf()) return;
  _CurrentFullPhotoOrder = to;
  OpenFullView();
}

// _IDOfDisplayingFullPhoto keeps its value after closing, so it does not tell by itself that a
// photo is on screen; ErrorWhenDownload also checks that _CTNPhoto is active.
void GLRControl::ClickCloseFullPhoto() {
  StopSequence("RunShowFullPhoto");
  runningFullLoad = false;
  HideOpeningSigns();
  if (_CTNPhoto) _CTNPhoto->SetActive(false);
}

void GLRControl::ClickDownloadPhoto() {
  auto* alerts = engine().Get<ve::Alerts>();
  // Nothing to save yet: no flowers are taken for a photo still loading.
  const bool loaded = ValidId(_IDOfDisplayingFullPhoto) && _LoadedPhoto[_IDOfDisplayingFullPhoto] &&
                      !photo_bytes_[_IDOfDisplayingFullPhoto].empty();
  if (!loaded) {
    if (alerts) alerts->Show("Please wait", "The photo is still loading", {"OK"});
    return;
  }
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->gallery) {
    SaveImageCallback("no device gallery");
    return;
  }
  // Payment comes after the checks for a loaded photo and a device gallery, so neither of those
  // refusals costs anything.
  if (!fManager || !fManager->SpendCash(_CostDownload)) return;
  const int id = _IDOfDisplayingFullPhoto;
  ve::Picture pic;
  pic.w = _LoadedPhoto[id]->width();
  pic.h = _LoadedPhoto[id]->height();
  pic.encoded = photo_bytes_[id];
  // The answer may come after the screen is gone; the Ref then gives null and the result is
  // dropped.
  ve::Ref<GLRControl> self(this);
  svc->gallery->Save(pic, "Quarn" + std::to_string(id), [self](const std::string& error) {
    if (GLRControl* c = self.Get()) c->SaveImageCallback(error);
  });
}

void GLRControl::SaveImageCallback(const std::string& error) {
  auto* alerts = engine().Get<ve::Alerts>();
  // An empty string means the photo was saved; any other text goes to the log, while the player
  // sees a general message.
  if (!error.empty()) {
    engine().log().Warn("GLRControl: save failed: " + error);
    if (alerts) alerts->Show("Error", "Got error when saving photo. Please try again", {"OK"});
    return;
  }
  // On a desktop the player is told which file the photo became.
  auto* svc = engine().Get<ve::Services>();
  const std::string where = svc && svc->gallery ? svc->gallery->Where() : "";
  if (alerts) alerts->Show("Successful", "Saved in your gallery" + (where.empty() ? "" : "\n" + where), {"OK"});
  ClickCloseFullPhoto();
}

void GLRControl::WhenNetworkError() {
  // Many slots fail together when the server goes away: one alert is enough.
  if (error_showing_) return;
  if (!engine().Get<ve::Alerts>()) return;
  // Set only once an alert service is known to exist. ErrorWhenDownload clears it, so both answers
  // have to lead there, or later errors would stay silent.
  error_showing_ = true;
  ve::Ref<GLRControl> self(this);
  auto answer = [self](int button) {
    return [self, button] {
      if (GLRControl* c = self.Get()) c->ErrorWhenDownload(button);
    };
  };
  ui_kit::ConnectionAlert(engine(), "Connection Error", "Fail to load photos", "Quit", answer(0), answer(1));
}

void GLRControl::WhenPhotoRefused() {
  // The connection is fine: asking again would bring the same bytes.
  if (error_showing_) return;
  auto* alerts = engine().Get<ve::Alerts>();
  if (!alerts) return;
  // Shares the flag with WhenNetworkError, so the two kinds of alert never stack. There is no
  // retry here, so the button's callback clears the flag itself.
  error_showing_ = true;
  ve::Ref<GLRControl> self(this);
  alerts->Show("Photo", "This photo could not be shown", {"OK"}, [self](int) {
    if (GLRControl* c = self.Get()) c->error_showing_ = false;
  });
}

void GLRControl::ErrorWhenDownload(int buttonIndex) {
  error_showing_ = false;
  if (buttonIndex == 1) {
    QuitToHome();
  } else if (buttonIndex == 0) {
    // Button 0 starts again from the count: SetCount then calls LoadANewPage, which asks again for
    // each thumbnail on the page that is not cached.
    StopSequence("GetTheAmountOfPhotos");
    StartSequence("GetTheAmountOfPhotos", GetTheAmountOfPhotos());
    // A full view left waiting on its photo asks for it again too.
    if (_CTNPhoto && _CTNPhoto->activeSelf() && ValidId(_IDOfDisplayingFullPhoto) && !_LoadedPhoto[_IDOfDisplayingFullPhoto])
      OpenFullView();
  }
}

void GLRControl::QuitToHome() {
  // The full photo and each slot's load are stopped before the screen is left.
  StopSequence("RunShowFullPhoto");
  runningFullLoad = false;
  for (GLRItem* it : _GITems)
    if (it) it->CallStopCRT();
  MyUtils::toHome();
}

}  // namespace vellora
