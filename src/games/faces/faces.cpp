/*
 * Runs a photo quiz level by level: a window uncovers part of a picture and the player picks the
 * name that fits. ENL_Main holds progress, lives and screens and asks ENL_Play for a level through
 * CallNextLevel; ENL_Play answers through CompleteLoadALevel, AWrong and ALevelComplete. The
 * loading steps are named sequences sharing request_, so a level's sequences are stopped before
 * the next level begins. canTap gates answers and paid help: it opens once the photo is up and
 * closes when the right name is picked. ENLEdit stands apart and writes a window's placement out
 * as a level row.
 */
#include "games/faces/faces.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "content/puzzle_levels.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "economy/ads_network.h"
#include "economy/flowers.h"
#include "economy/lives.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/platform/files.h"
#include "engine/platform/services.h"
#include "engine/render/renderer.h"
#include "engine/res/remote_media.h"
#include "engine/res/resources.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "games/scene_kit.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"

namespace vellora {

// ---------------------------------------------------------------- ENL_Play

void ENL_Play::Awake() {
  _ListMap.assign(std::begin(content::kPuzzleLevels), std::end(content::kPuzzleLevels));
  others_.reserve(MyCommon::_Members().size());
  // LoadTheAnswers puts the answer in before it compares the count, so one entry is needed even
  // with no labels; hence the extra place.
  choices_.reserve(_MNames.size() + 1);
  // Room for every name and address a level builds, so a level allocates none.
  const size_t path = MyUtils::NameOfCacheFolder().size() + 32;
  theFilePath.reserve(path);
  url_.reserve(std::max(path + 8, MyUtils::settings().content_base.size() + kRemoteFolder.size() + 32));
  thePZName.reserve(16);
  linkToLoad.reserve(20);
  if (auto* r = engine().Get<ve::Renderer>()) shown_ = r->CreateTexture(kPhotoW, kPhotoH, nullptr);
  ve::PreparePictureDecoding();
}

// A reveal stopped halfway never reaches its own reset of revealing_, so the flag is cleared here
// along with the request.
void ENL_Play::StopLevelWork() {
  StopSequence("RunLoadLevel");
  StopSequence("CRTDownload");
  StopSequence("LoadSavedPhoto");
  StopSequence("AShowWhenCorrect");
  request_ = ve::HttpRequest{};
  revealing_ = false;
}

void ENL_Play::CallNextLevel(int theLvl) {
  canTap = false;
  StopLevelWork();
  // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds in
  // order. With 50 levels, index 50 becomes 49.
  currentLevel = std::clamp(theLvl, 0, std::max(0, TotalLevelOfENL() - 1));
  StartSequence("RunLoadLevel", RunLoadLevel());
}

ve::Seq ENL_Play::RunLoadLevel() {
  co_await ve::EndOfFrame();
  if (!statsInit) RunInit();
  LoadTheMap();  // first: the options need the level's photo number
  LoadTheAnswers();
  LoadThePhoto();
}

// Line N of the answer list belongs to photo N, counted from 0, so the order of the lines must not
// change.
void ENL_Play::RunInit() {
  _CacheSaveFolder = MyUtils::NameOfCacheFolder();
  ve::fs::CreateFolder(_CacheSaveFolder);
  _LVCorrect.clear();
  if (auto* res = engine().Get<ve::Resources>()) {
    if (auto text = res->LoadText("PuzzleAnswer")) {
      size_t at = 0;
      const std::string& s = *text;
      while (at <= s.size()) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines inside the text are kept, or later answers would shift to the wrong photo.
        // Only the empty piece after a final newline is dropped: "A\nB\n" gives two entries.
        if (!(end == s.size() && line.empty())) _LVCorrect.push_back(std::move(line));
        at = end + 1;
      }
    }
  }
  if (_LVCorrect.empty()) engine().log().Error("ENL_Play: the answer list \"PuzzleAnswer\" is missing");
  // Set even when the list is missing, so the read is tried once per component and not at each
  // level.
  statsInit = true;
}

void ENL_Play::LoadTheAnswers() {
  const size_t n = _MNames.size();
  const std::string answer =
      photo_ >= 0 && photo_ < static_cast<int>(_LVCorrect.size()) ? _LVCorrect[photo_] : std::string();
  // A copy: the shared member table keeps its order for the other games.
  others_.assign(MyCommon::_Members().begin(), MyCommon::_Members().end());
  RandomizeGlobal::shuffleStringArray(others_);
  choices_.clear();
  choices_.push_back(answer);
  for (const std::string& name : others_) {
    if (choices_.size() >= n) break;
    // The answer is already in the list; skipping it here keeps it from showing on two options.
    if (name != answer) choices_.push_back(name);
  }
  RandomizeGlobal::shuffleStringArray(choices_);
  // That shuffle never leaves an entry where it was, so the answer would
  // never be on the first option; put it on a uniformly drawn one.
  if (!choices_.empty()) {
    const int at = engine().random().Range(0, static_cast<int>(choices_.size()));
    for (size_t i = 0; i < choices_.size(); ++i)
      if (choices_[i] == answer) {
        std::swap(choices_[i], choices_[at]);
        break;
      }
  }
  // Found again from the final order, as both the shuffle and the swap move the answer. It stays
  // -1 when the photo has no answer, and UserAnswer accepts no negative pick.
  theCorrectChoice = -1;
  for (size_t i = 0; i < n; ++i) {
    const bool used = i < choices_.size();
    if (_MNames[i]) _MNames[i]->SetText(used ? choices_[i] : std::string());
    // Also brings back the options that wrong picks hid in the level before.
    if (i < _Opts.size() && _Opts[i]) _Opts[i]->SetActive(used);
    if (used && !answer.empty() && choices_[i] == answer) theCorrectChoice = static_cast<int>(i);
  }
  if (theCorrectChoice < 0) engine().log().Error("ENL_Play: no answer for photo " + std::to_string(photo_));
}

void ENL_Play::LoadTheMap() {
  const std::string_view row = _ListMap[currentLevel];
  // A row such as "pz7_-83_2.5_80_50_355" gives "pz7", which names both the cache file and the
  // remote "pz7.jpg". Without an underscore the whole row is the name.
  thePZName.assign(row.substr(0, row.find('_')));
  const auto level = content::ParsePuzzleLevel(row);
  photo_ = level ? level->photo : -1;
  if (!level) engine().log().Error("ENL_Play: bad level row " + std::string(row));
  linkToLoad.assign(thePZName).append(".jpg");
  // Placing the window afresh also undoes the widening and the reveal of the last level. A row
  // that does not parse leaves the window as it was.
  if (theWindow && level) {
    theWindow->anchoredPosition = {static_cast<float>(level->x), static_cast<float>(level->y)};
    theWindow->SetSize(static_cast<float>(level->w), static_cast<float>(level->h));
    theWindow->transform().localEulerAngles = {0, 0, static_cast<float>(level->angle)};
  }
}

void ENL_Play::LoadThePhoto() {
  theFilePath.assign(_CacheSaveFolder).append(thePZName).append(".jpg");
  level_started_ = engine().time().time();
  // The cache is read on the network thread: a photo not there yet is
  // downloaded, so no frame waits on the disk to find out.
  StartSequence("LoadSavedPhoto", LoadSavedPhoto(false));
}

ve::Seq ENL_Play::CRTDownload(double wait) {
  // The caller may pass zero or less when the delay has already been used up; the download then
  // starts at once.
  if (wait > 0) co_await ve::Wait(wait);
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) {
    FailToLoad();
    co_return;
  }
  ++downloads_;
  // GetFile writes "<path>.part" and only renames once the whole body is in.
  url_.assign(MyUtils::settings().content_base).append(kRemoteFolder).append(linkToLoad);
  request_ = net->GetFile(url_, theFilePath);
  co_await request_;
  const bool ok = request_.Succeeded();
  if (!ok) engine().log().Warn("ENL_Play: photo download failed: " + request_.Error());
  // Emptied only after the error text is logged, and before LoadSavedPhoto puts its own read into
  // the same member.
  request_ = ve::HttpRequest{};
  if (!ok) FailToLoad();
  else StartSequence("LoadSavedPhoto", LoadSavedPhoto(true));
}

// just_downloaded keeps this from looping: a failed first read leads to a download, while a file
// that fails right after its download ends in the alert.
ve::Seq ENL_Play::LoadSavedPhoto(bool just_downloaded) {
  ve::Net* net = engine().Get<ve::Net>();
  ve::Renderer* renderer = engine().Get<ve::Renderer>();
  if (!net || !renderer) {
    FailToLoad();
    co_return;
  }
  url_.assign("file://").append(theFilePath);
  request_ = net->GetBytes(url_);
  co_await request_;
  if (!request_.Succeeded() && !just_downloaded) {
    // Not in the cache: fetch it once the level's delay has passed.
    request_ = ve::HttpRequest{};
    // Time spent on the cache read counts towards the delay: after 0.2 s only 1.3 s of the 1.5 s
    // remain.
    const double waited = engine().time().time() - level_started_;
    StartSequence("CRTDownload", CRTDownload(kDownloadDelay - waited));
    co_return;
  }
  ve::PictureJobPtr photo = ve::PictureFromRequest(std::move(request_));
  request_ = ve::HttpRequest{};
  co_await photo;
  bool shown = false;
  if (photo->ok()) {
    const ve::Picture& pic = photo->picture();
    // The texture made with the scene takes the pixels when the size fits.
    if (shown_ && shown_->width() == pic.w && shown_->height() == pic.h)
      shown = shown_->Update(pic.rgba.data(), pic.w * 4);
    // Reached for another size or a refused update. The new texture replaces shown_, so the next
    // level tries to refill this one.
    if (!shown) {
      if (auto tex = photo->MakeTexture(*renderer)) {
        shown_ = std::move(tex);
        shown = true;
      }
    }
  }
  if (!shown) {
    // A damaged cache file would keep the level on its cover for good:
    // drop it and fetch the photo again; a fresh download that is no
    // picture is a failed load.
    ve::fs::Delete(theFilePath);
    engine().log().Warn("ENL_Play: " + theFilePath + " is not a picture");
    if (just_downloaded) FailToLoad(true);
    else StartSequence("CRTDownload", CRTDownload(kDownloadDelay));
    co_return;
  }
  ve::ReleasePicture(std::move(photo));  // its megabytes freed off the frame
  if (thePhoto) thePhoto->SetTexture(shown_);
  // Opened before ENL_Main is told, so the level can be answered as soon as the play area appears.
  canTap = true;
  if (mControl) mControl->CompleteLoadALevel();
}

// The alert can outlast this component, so its callbacks hold a Ref and check it before use.
// Button 0 leads to a new download, button 1 to ClickQuit.
void ENL_Play::FailToLoad(bool refused) {
  ve::Ref<ENL_Play> self(this);
  auto answer = [self](int button) {
    return [self, button] {
      if (ENL_Play* p = self.Get()) p->ErrorWhenDownload(button);
    };
  };
  if (refused)
    scene_kit::ConnectionAlert(engine(), "Photo", "This photo could not be shown", "Quit", answer(0), answer(1));
  else
    scene_kit::ConnectionAlert(engine(), "Connection Error", "Fail to load photo", "Quit", answer(0), answer(1));
}

void ENL_Play::ErrorWhenDownload(int buttonIndex) {
  if (buttonIndex == 0) {
    StopSequence("CRTDownload");
    // A retry waits the full delay again, without subtracting the time since the level started.
    StartSequence("CRTDownload", CRTDownload(kDownloadDelay));
  } else if (mControl) {
    mControl->ClickQuit();
  }
}

void ENL_Play::UserAnswer(int picked) {
  if (!canTap) return;
  if (picked < 0 || picked >= static_cast<int>(_Opts.size())) return;
  // A second tap on the same wrong name must not cost another life.
  if (_Opts[picked] && !_Opts[picked]->activeSelf()) return;  // already taken away
  if (picked == theCorrectChoice) {
    // Closed before the reveal starts, so another tap cannot start it twice or take a life, and
    // the wider help is refused meanwhile.
    canTap = false;
    StartSequence("AShowWhenCorrect", AShowWhenCorrect());
    return;
  }
  if (_Opts[picked]) _Opts[picked]->SetActive(false);
  if (mControl) mControl->AWrong();
}

ve::Seq ENL_Play::AShowWhenCorrect() {
  revealing_ = true;
  if (theWindow && mControl && mControl->_PContainer) {
    auto* tw = engine().Get<ve::Tweens>();
    // 355 degrees is a 5-degree tilt: untilt the short way.
    float& z = theWindow->transform().localEulerAngles.z;
    // z is a reference, so this changes the window itself: 355 becomes -5 and -350 becomes 10, the
    // same tilt with at most half a turn left to 0.
    z = std::fmod(z, 360.0f);
    if (z > 180) z -= 360;
    if (z < -180) z += 360;
    if (tw) {
      ve::AnchoredMove(*tw, *theWindow, {0, 0}, kRevealMove);
      tw->LocalRotate(theWindow->gameObject(), {0, 0, 0}, kRevealMove);
      ve::Resize(*tw, *theWindow, mControl->_PContainer->size(), kRevealGrow);
    }
  }
  // Must outlast the 2.8 s growth, or LoadTheMap would place the next window while a tween still
  // resizes it.
  co_await ve::Wait(kRevealWait);
  revealing_ = false;
  // Keep this last: through CallNextLevel it comes back to StopLevelWork, which stops this very
  // sequence.
  if (mControl) mControl->ALevelComplete();
}

// Grows the current size, so repeated use multiplies: 80 by 50 becomes 120 by 75, then 180 by
// 112.5. The price is taken by ENL_Main::ClickHelpWider.
void ENL_Play::HelpWider() {
  if (auto* src = gameObject().GetComponent<ve::AudioSource>()) src->Play();
  if (theWindow) theWindow->SetSize(theWindow->size().x * kWiderFactor, theWindow->size().y * kWiderFactor);
}

// ---------------------------------------------------------------- ENLEdit

namespace {
std::string Plain(double v) {
  // Shortest form that reads back the same: 2.5, -83.
  char buf[32];
  // Narrowed first because the shortest text depends on the type: 0.1f prints as 0.1, but as a
  // double it would need many more digits.
  const float f = static_cast<float>(v);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}
}  // namespace

std::string ENLEdit::LevelString() const {
  if (!theWindow) return {};
  // fmod keeps the sign, so a tilt of -5 stays -5 here and the next line turns it into 355.
  double angle = std::fmod(theWindow->transform().localEulerAngles.z, 360.0f);
  if (angle < 0) angle += 360;
  return pictureName + "_" + Plain(theWindow->anchoredPosition.x) + "_" + Plain(theWindow->anchoredPosition.y) + "_" +
         Plain(theWindow->size().x) + "_" + Plain(theWindow->size().y) + "_" + Plain(angle);
}

void ENLEdit::ClickNote() {
  const std::string s = LevelString();
  if (s.empty()) return;
  if (auto* svc = engine().Get<ve::Services>(); svc && svc->clipboard) svc->clipboard->SetText(s);
}

// ---------------------------------------------------------------- ENL_Main

ENL_Main::ENL_Main() {
  OnMessage(LifeManager::kResumeMessage, [this] { MakeResumeFromNoLife(); });
}

void ENL_Main::Start() {
  sPlayer = gameObject().GetComponent<ve::AudioSource>();
  const int total = plControl ? plControl->TotalLevelOfENL() : content::kPuzzleLevelCount;
  myProgress = std::max(0, MyUtils::GetSaveInt(_MyProgessKey, 0));
  // ALevelComplete saves the count of finished levels, which reaches total after the last one:
  // with 50 levels, a saved 50 becomes index 49.
  if (myProgress >= total) myProgress = total - 1;  // a finished game replays the last level
  _ADS = AdsNetwork::Find();
  if (_PriceRemove) _PriceRemove->SetText(std::to_string(_CostRemove));
  if (_PriceWide) _PriceWide->SetText(std::to_string(_CostWider));
  CalculateSizes();
  if (fManager) fManager->CheckCollect();
  myLife = lManager ? lManager->GetTheLives() : LifeManager::theMaxLives;
  if (_PlayArea) _PlayArea->SetActive(false);
  if (_Loading) _Loading->SetActive(true);
  CheckLife();
}

// With no lives left nothing is loaded and _ALevelReady stays false, which tells
// MakeResumeFromNoLife to start the load later.
void ENL_Main::CheckLife() {
  if (myLife <= 0) {
    if (_Loading) _Loading->SetActive(false);
    if (lManager) lManager->ClickShowDialog();
    return;
  }
  _ALevelReady = false;
  if (plControl) plControl->CallNextLevel(myProgress);
}

void ENL_Main::CompleteLoadALevel() {
  _ALevelReady = true;
  if (_LvlText) _LvlText->SetText("Level " + std::to_string(myProgress + 1));
  if (_PlayArea) _PlayArea->SetActive(true);
  if (_Loading) _Loading->SetActive(false);
}

void ENL_Main::ShowAd() {
  // Looked up again in case Start found none.
  if (!_ADS) _ADS = AdsNetwork::Find();
  if (MyUtils::ShoudShowTheAd() && _ADS) _ADS->callShowAd(0);
}

void ENL_Main::AWrong() {
  CallPlayASound(0);
  if (lManager) lManager->LivesToChange(-1);
  // The level stays loaded behind the hidden play area and _ALevelReady stays true, so new lives
  // return the player to it with the wrong names still gone.
  if (!lManager || lManager->myLivesLeft > 0) return;
  if (_PlayArea) _PlayArea->SetActive(false);
  ShowAd();
}

void ENL_Main::MakeResumeFromNoLife() {
  myLife = lManager ? lManager->myLivesLeft : LifeManager::theMaxLives;
  if (_ALevelReady) {
    if (_PlayArea) _PlayArea->SetActive(true);
    return;
  }
  if (_Loading) _Loading->SetActive(true);
  if (plControl) plControl->CallNextLevel(myProgress);
}

void ENL_Main::ALevelComplete() {
  ShowAd();
  CallPlayASound(1);
  ++myProgress;
  // Saved before the next load, so quitting during that load does not lose the finished level.
  MyUtils::UpdateSaveInt(_MyProgessKey, myProgress);
  _ALevelReady = false;
  if (_PlayArea) _PlayArea->SetActive(false);
  const int total = plControl ? plControl->TotalLevelOfENL() : content::kPuzzleLevelCount;
  if (myProgress >= total) {
    ClickQuit();
    return;
  }
  if (_Loading) _Loading->SetActive(true);
  if (plControl) plControl->CallNextLevel(myProgress);
}

void ENL_Main::ClickQuit() { MyUtils::toAScene("Home"); }

void ENL_Main::ClickHelpWider() {
  // Only while a level is open: flowers spent during a load or the reveal
  // would buy nothing the player can see.
  if (!plControl || !plControl->canTap || !fManager) return;
  // The window grows only if SpendCash reports success.
  if (fManager->SpendCash(_CostWider)) plControl->HelpWider();
}

void ENL_Main::CallPlayASound(int sid) {
  if (!sPlayer || sid < 0 || sid >= static_cast<int>(soundFX.size()) || !soundFX[sid]) return;
  sPlayer->SetClip(soundFX[sid]);
  sPlayer->Play();
}

void ENL_Main::CalculateSizes() {
  if (!cvScaler) return;
  const ve::Vec2 px = cvScaler->screenSize();
  // Guards the divisions below; without a screen size the containers keep the sizes the scene gave
  // them.
  if (px.x <= 0 || px.y <= 0) return;
  const float ref_h = cvScaler->referenceResolution.y;
  // Width in reference units: 1080 by 1920 pixels with a reference height of 1280 gives 1080 / 1.5
  // = 720, and the height comes back as 1280.
  _SCRWidth = px.x / (px.y / ref_h);
  _SCRHei = _SCRWidth * px.y / px.x;
  // The photo area is 16:9, so a width of 720 gives a height of 405.
  const float p = _SCRWidth * 9 / 16;
  if (_PContainer) _PContainer->SetSize(_SCRWidth, p);
  if (_QContainer) {
    // 80 units are the header and 10 stay free at the bottom: 1280 - 405 - 90 = 785 high, starting
    // at -485 and ending at 1270.
    _QContainer->SetSize(_SCRWidth, _SCRHei - p - 90);
    _QContainer->anchoredPosition = {0, -80 - p};
  }
}

}  // namespace vellora
