// Feel The Beat: connection check, the song list and its downloads, and the
// play of one song (orb pool, catchers, scoring, result and best score).
#include "games/beat/feel_the_beat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "content/texts.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/platform/files.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/res/remote_media.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/widgets.h"
#include "games/beat/song_check.h"

namespace vellora {

using ve::GameObject;

namespace {
ve::Alerts* AlertsOf(ve::Engine& e) { return e.Get<ve::Alerts>(); }
void Show(ve::GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

// ---------------------------------------------------------------- FTBControl

void FTBControl::Start() {
  if (GameObject* ads = engine().Find(MyCommon::_AdObjectName))
    if (auto* an = ads->GetComponent<AdsNetwork>()) _ADS = ve::Ref<AdsNetwork>(an);
  _SaveFolder = MyUtils::settings().data_dir + "/FeelTheBeat/";
  if (!ve::fs::Exists(_SaveFolder)) ve::fs::CreateFolder(_SaveFolder);
  AllContainerBeHided();
  StartSequence("LetCheckTheConnection", LetCheckTheConnection());
}

void FTBControl::AllContainerBeHided() {
  for (GameObject* c : _AllContainer) Show(c, false);
}

void FTBControl::ClickShowCollection() {
  AllContainerBeHided();
  if (_TheLIB) _TheLIB->ShowTheCollection();
}

void FTBControl::ClickQuit() { MyUtils::toHome(); }

ve::Seq FTBControl::LetCheckTheConnection() {
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>()) req = net->GetText(MyUtils::settings().check_url);
  co_await req;
  if (!req.Succeeded()) {
    ve::Alerts* alerts = AlertsOf(engine());
    if (!alerts) co_return;
    ve::Ref<FTBControl> self(this);
    alerts->Show("Connection Error", "This game require internet connection", {"Try again", "Quit"},
                 [self](int i) {
                   if (FTBControl* c = self.Get()) c->CheckConnectFailed(i);
                 });
    co_return;
  }
  if (_TheLIB) _TheLIB->ShowTheCollection();
}

void FTBControl::CheckConnectFailed(int buttonIndex) {
  if (buttonIndex == 0) {
    StopSequence("LetCheckTheConnection");
    StartSequence("LetCheckTheConnection", LetCheckTheConnection());
  } else {
    MyUtils::toAScene("Home");
  }
}

// ---------------------------------------------------------------- FTBCItem

void FTBCItem::SetMeUp(int theID, const std::string& sName, FTBSongLib* fsl) {
  myID = theID;
  slControl = fsl;
  if (theName) theName->SetText(sName);
}

void FTBCItem::ChangeTheSongStatus(bool avai) {
  Show(icPlay, avai);
  Show(icDown, !avai);
}

void FTBCItem::ClickMe() {
  if (slControl) slControl->PickASong(myID);
}

// ---------------------------------------------------------------- FTBSongLib

FTBSongLib::FTBSongLib() {
  _SongsNames.reserve(content::kBeatSongCount);
  for (std::string_view t : content::kBeatSongTitles) _SongsNames.emplace_back(t);
}

std::string FTBSongLib::PathOfThisSong(int id) const {
  const std::string folder = fControl ? fControl->_SaveFolder : std::string();
  return folder + _NamePrefix + std::to_string(id) + ".mp3";
}

std::string FTBSongLib::UrlOfThisSong(int id) const {
  return MyUtils::settings().content_base + "/vellora/Beats/" + _NamePrefix + std::to_string(id) + ".mp3";
}

void FTBSongLib::ShowTheCollection() {
  const int n = static_cast<int>(_SongsNames.size());
  if (!_ListIsGenerated && _TheScroll && _ItemPRF) {
    _ListItems.assign(n, nullptr);
    float h = 0;
    for (int i = n - 1; i >= 0; --i) {
      GameObject& item = engine().Instantiate(_ItemPRF);
      item.SetName("Item " + std::to_string(i));
      item.SetParent(&_TheScroll->gameObject(), false);
      auto* rt = item.GetComponent<ve::RectTransform>();
      if (h == 0 && rt) {
        h = rt->sizeDelta.y;
        _TheScroll->sizeDelta.y = h * 1.25f * n + 15;
      }
      if (rt) rt->anchoredPosition = {0, -(n - 1 - i) * 1.25f * h - 10};
      if (auto* ci = item.GetComponent<FTBCItem>()) ci->SetMeUp(i, _SongsNames[i], this);
      _ListItems[i] = &item;
    }
    _ListIsGenerated = true;
  }
  CheckAvaiOfSong();
  if (_TheScroll) _TheScroll->anchoredPosition = {0, 0};
  Show(_DownloadDialog, false);
  Show(_Container, true);
}

void FTBSongLib::CheckAvaiOfSong() {
  const int n = static_cast<int>(_SongsNames.size());
  _SongIsDownload.assign(n, false);
  for (int i = 0; i < n; ++i) {
    const std::string path = PathOfThisSong(i);
    ve::fs::Delete(path + ".new");  // a download cut before its check
    bool ok = ve::fs::Exists(path);
    if (ok && (ve::fs::Length(path) < kMinSongBytes || !IsCheckedSong(path))) {
      ok = false;
      ve::fs::Delete(path);
    }
    _SongIsDownload[i] = ok;
    if (i < static_cast<int>(_ListItems.size()) && _ListItems[i])
      if (auto* ci = _ListItems[i]->GetComponent<FTBCItem>()) ci->ChangeTheSongStatus(ok);
  }
}

bool FTBSongLib::IsCheckedSong(const std::string& path) {
  const int64_t len = ve::fs::Length(path);
  if (auto it = checked_songs_.find(path); it != checked_songs_.end() && it->second == len) return true;
  std::string why;
  if (!IsPlayableMp3File(path, &why)) {
    engine().log().Warn("beat song is no song, removed: " + path + " (" + why + ")");
    checked_songs_.erase(path);
    return false;
  }
  checked_songs_[path] = len;
  return true;
}

void FTBSongLib::PickASong(int sid) {
  if (sid < 0 || sid >= static_cast<int>(_SongsNames.size()) || downloading()) return;
  pickingItem = sid;
  if (sid < static_cast<int>(_SongIsDownload.size()) && _SongIsDownload[sid]) {
    Show(_Container, false);
    if (_TheGamePlay) _TheGamePlay->LetsPlayThisSong(sid, PathOfThisSong(sid), _SongsNames[sid]);
    return;
  }
  if (engine().platform() == ve::PlatformId::Editor) {
    StartTheDownload();
    return;
  }
  ve::Alerts* alerts = AlertsOf(engine());
  if (!alerts) return;
  ve::Ref<FTBSongLib> self(this);
  alerts->Show("Download", "Download this song?", {"YEAH", "cancel"}, [self](int i) {
    if (FTBSongLib* l = self.Get()) l->ConfirmTheDownload(i);
  });
}

void FTBSongLib::ConfirmTheDownload(int buttonIndex) {
  if (buttonIndex == 0) StartTheDownload();
}

void FTBSongLib::StartTheDownload() {
  // One download at a time: a retry replaces the one before.
  if (current_download_) StopSequence(current_download_);
  current_download_ = 0;
  current_download_ = StartSequence(RunTheDownload());
}

ve::Seq FTBSongLib::RunTheDownload() {
  const int id = pickingItem;
  if (_DProgress) _DProgress->SetValue(0, false);
  if (_DTitle && id < static_cast<int>(_SongsNames.size())) _DTitle->SetText(_SongsNames[id]);
  Show(_DownloadDialog, true);
  co_await ve::EndOfFrame();

  // The body lands under "<song>.new" (GetFile's own "<path>.part" until it
  // is complete) and takes the song's name only once it is checked to be a
  // song, so neither a cut download nor a web page ever looks like one.
  const std::string song = PathOfThisSong(id);
  const std::string fresh = song + ".new";
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>()) req = net->GetFile(UrlOfThisSong(id), fresh);
  while (!req.IsDone()) {
    if (_DProgress) _DProgress->SetValue(req.Progress() * 10, false);
    co_await ve::NextFrame();
  }
  bool ok = req.Succeeded();
  std::string why = req.Error();
  if (ok && ve::fs::Length(fresh) < kMinSongBytes) {
    why = "too short to be a song";
    ok = false;
  }
  if (ok && !IsPlayableMp3File(fresh, &why)) ok = false;
  if (ok && !ve::fs::Rename(fresh, song)) {
    why = "cannot be saved";
    ok = false;
  }
  if (ok) checked_songs_[song] = ve::fs::Length(song);
  ve::fs::Delete(fresh);
  if (!ok) {
    engine().log().Warn("beat song download failed: " + UrlOfThisSong(id) + (why.empty() ? "" : " (" + why + ")"));
    GetErrorWhenConnect();
    co_await ve::EndOfFrame();
    Show(_DownloadDialog, false);
    current_download_ = 0;
    co_return;
  }
  if (_DProgress) _DProgress->SetValue(10, false);
  co_await ve::EndOfFrame();
  if (fControl)
    if (AdsNetwork* ads = fControl->_ADS.Get()) {
      if (ads->CheckRewardVideo()) ads->PlayRewardVideo();
      else ads->callShowAd(0);
    }
  ShowTheCollection();
  co_await ve::EndOfFrame();
  Show(_DownloadDialog, false);
  current_download_ = 0;
}

void FTBSongLib::GetErrorWhenConnect() {
  ve::Alerts* alerts = AlertsOf(engine());
  if (!alerts) return;
  ve::Ref<FTBSongLib> self(this);
  alerts->Show("Error", "Oops, connecting error", {"Try again", "Cancel"}, [self](int i) {
    if (FTBSongLib* l = self.Get()) l->ErrorWhenDownload(i);
  });
}

void FTBSongLib::ErrorWhenDownload(int buttonIndex) {
  if (buttonIndex == 0) StartTheDownload();
  else ShowTheCollection();
}

void FTBSongLib::CancelTheDowload() {
  // Stopping the sequence drops its request: the transfer is aborted and its
  // partial file removed.
  if (current_download_) StopSequence(current_download_);
  current_download_ = 0;
  Show(_DownloadDialog, false);
  ShowTheCollection();
}

// ---------------------------------------------------------------- FTBOrb

void FTBOrb::ChangeMyColor(ve::Color theCOL) {
  if (myPFX) myPFX->startColor = theCOL;
  if (core) core->color = theCOL;
}

// ---------------------------------------------------------------- FTBBuild

void FTBBuild::Start() { MakePool(); }

void FTBBuild::MakePool() {
  if (!_Pool.empty() || !_OrbPRF) return;
  _Pool.reserve(pAmount);
  _XForOrb.clear();
  for (int i = 0; i < pAmount; ++i) {
    GameObject& o = engine().Instantiate(_OrbPRF);
    o.SetName("ORB");
    o.SetParent(_OrbCTN, false);
    o.SetActive(false);
    _Pool.push_back(&o);
    if (i < 4) _XForOrb.push_back(i * 1.2f - 1.8f);
  }
}

void FTBBuild::PrepareTheSong(const std::vector<float>& aTimes) {
  MakePool();
  _Timing = aTimes;
  countingPool = 0;
  _LastNodeTime = 0;
  _LastX = 0;
  for (GameObject* o : _Pool) o->SetActive(false);
  // A short map places what it has; the rest of the pool waits hidden.
  for (GameObject* o : _Pool) {
    if (countingPool >= static_cast<int>(_Timing.size())) break;
    FixOrb(*o);
  }
  if (plControl) plControl->ThePreloadDone();
}

void FTBBuild::ReUseAnOrb(ve::GameObject& thatOrb) {
  thatOrb.SetActive(false);
  if (countingPool < static_cast<int>(_Timing.size())) FixOrb(thatOrb);
}

void FTBBuild::FixOrb(ve::GameObject& theORB) {
  if (countingPool >= static_cast<int>(_Timing.size()) || _XForOrb.empty()) return;
  const float t = _Timing[countingPool];
  // Fixed storage: placing runs during play and must not allocate.
  float cand[4];
  int n = 0;
  const bool close = countingPool > 0 && t - _LastNodeTime <= kSameLaneGap;
  for (float x : _XForOrb)
    if (n < 4 && !(close && x == _LastX)) cand[n++] = x;
  const int k = engine().random().Range(0, n);
  const float x = cand[k];
  const float speed = plControl ? plControl->_MoveSpeed : 3;
  const float base = plControl ? plControl->_StartY : -3;
  const float delay = plControl ? plControl->theDelayToStart : 3;
  theORB.transform().localPosition = {x, base + speed * (t + delay), 0};
  if (!_CLByPosi.empty())
    if (auto* orb = theORB.GetComponent<FTBOrb>()) orb->ChangeMyColor(_CLByPosi[k % _CLByPosi.size()]);
  theORB.SetActive(true);
  _LastX = x;
  _LastNodeTime = t;
  ++countingPool;
}

int FTBBuild::OrbsShown() const {
  int n = 0;
  for (GameObject* o : _Pool) n += o->activeSelf() ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- FTBCatcher

void FTBCatcher::OnTriggerEnter(ve::GameObject& other) {
  if (other.name() != "ORB" || !other.activeInHierarchy() || !pControl || !pControl->wePlaying) return;
  if (!imThePad) {
    pControl->MissATap();
    KillTheORB(other);
    return;
  }
  if (!IHaveFriend) {
    currentORB = &other;
    IHaveFriend = true;
  }
}

void FTBCatcher::OnTriggerExit(ve::GameObject& other) {
  if (!imThePad || !IHaveFriend || currentORB != &other) return;
  IHaveFriend = false;
  currentORB = nullptr;
  if (pControl && pControl->wePlaying) pControl->MissATap();
}

void FTBCatcher::TapOnMe() {
  flash_ = 1;
  if (!IHaveFriend || !currentORB || !pControl || !pControl->wePlaying) return;
  GameObject* orb = currentORB;
  IHaveFriend = false;
  currentORB = nullptr;
  const float d = std::fabs(orb->transform().position().y - transform().position().y);
  if (d <= 0.2f) {
    if (pControl->tapQuality) pControl->tapQuality->SetText("PERFECT");
    pControl->ASuccesTap(5);
  } else if (d <= 0.4f) {
    if (pControl->tapQuality) pControl->tapQuality->SetText("GOOD");
    pControl->ASuccesTap(3);
  } else {
    if (pControl->tapQuality) pControl->tapQuality->SetText("NOT BAD");
    pControl->ASuccesTap(1);
  }
  KillTheORB(*orb);
}

void FTBCatcher::KillTheORB(ve::GameObject& thatOBJ) {
  if (_HitFX)
    if (GameObject* fx = _HitFX->Next()) {
      const ve::Vec3 p = thatOBJ.transform().position();
      fx->transform().SetPosition({p.x, p.y, 0});
      fx->SetActive(true);
      if (auto* ps = fx->GetComponent<ve::ParticleSystem>()) {
        if (auto* orb = thatOBJ.GetComponent<FTBOrb>(); orb && orb->myPFX) ps->startColor = orb->myPFX->startColor;
        ps->Play();
      }
    }
  if (pControl && pControl->bControl) pControl->bControl->ReUseAnOrb(thatOBJ);
  else thatOBJ.SetActive(false);
}

void FTBCatcher::Update() {
  if (!glow) return;
  flash_ = std::max(0.0f, flash_ - engine().time().deltaTime() * 5);
  glow->color.a = 0.25f + 0.6f * flash_;
}

void FTBPad::Awake() {
  auto* ph = gameObject().GetComponent<ve::PointerHandler>();
  if (!ph) ph = &gameObject().AddComponent<ve::PointerHandler>();
  ve::Ref<FTBPad> self(this);
  ph->onDown = [self](const ve::PointerEvent&) {
    if (FTBPad* p = self.Get(); p && p->myCatcher) p->myCatcher->TapOnMe();
  };
}

void FTBRider::Follow() {
  if (!cam) return;
  const ve::Vec3 c = cam->transform().position();
  transform().localPosition = {x, c.y + offsetY, 0};
}

// ---------------------------------------------------------------- FTBPlay

void FTBPlay::Start() {
  sPlayer = gameObject().GetComponent<ve::AudioSource>();
  if (!sPlayer) sPlayer = &gameObject().AddComponent<ve::AudioSource>();
}

int FTBPlay::MultiplierFor(int hits) {
  if (hits <= 5) return 1;
  if (hits <= 11) return 2;
  if (hits <= 24) return 3;
  if (hits <= 49) return 4;
  return 5;
}

void FTBPlay::AllContainerBeHided() {
  for (GameObject* c : {_PlayUI, _Loading, _TheGUI, _Over, _PlayOBJs}) Show(c, false);
}

void FTBPlay::StopPlaySequences() {
  for (const char* n : {"RunThePreload", "StartTheMusic", "ShowThePrePlay", "MakeGameOver"}) StopSequence(n);
}

void FTBPlay::ResetTrack() {
  if (_CAM) _CAM->transform().localPosition = {0, 0, -20};
  for (FTBCatcher* c : _TheCatchers)
    if (c) c->CallResetFriend();
}

void FTBPlay::LetsPlayThisSong(int sid, const std::string& sPath, const std::string& sName) {
  StopPlaySequences();
  wePlaying = false;
  thePlayingSongID = sid;
  theNameOfTheSong = sName;
  thePathOfSong = sPath;
  theSCORE = 0;
  rowTap = 0;
  ResetTrack();
  AllContainerBeHided();
  StartSequence("RunThePreload", RunThePreload());
}

ve::Seq FTBPlay::RunThePreload() {
  Show(_PlayUI, true);
  Show(_Loading, true);
  co_await ve::EndOfFrame();

  // Read off the frame: the request streams the file in, the clip decodes as it plays.
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>())
    req = net->GetBytes((thePathOfSong.rfind('/', 0) == 0 ? "file://" : "file:///") + thePathOfSong);
  co_await req;
  std::string why;
  std::shared_ptr<ve::AudioClip> clip = ve::ClipFromRequest(req, &why);
  if (!clip || clip->frames() <= 0) {
    // A damaged file is no song: remove it so the list offers the download again.
    engine().log().Warn("beat song cannot be played: " + thePathOfSong + (why.empty() ? "" : " (" + why + ")"));
    ve::fs::Delete(thePathOfSong);
    Show(_Loading, false);
    Show(_PlayUI, false);
    ve::Ref<FTBPlay> self(this);
    if (ve::Alerts* alerts = AlertsOf(engine()))
      alerts->Show("Error", "This song file is damaged. Please download it again.", {"OK"}, [self](int) {
        if (FTBPlay* p = self.Get(); p && p->fControl) p->fControl->ClickShowCollection();
      });
    else if (fControl)
      fControl->ClickShowCollection();
    co_return;
  }
  if (sPlayer) sPlayer->SetClip(clip);
  std::string map;
  if (auto* res = engine().Get<ve::Resources>())
    map = res->LoadText("Beats/ftb" + std::to_string(thePlayingSongID) + "time").value_or("");
  theTimingNode = ParseBeatMap(map);
  if (bControl) bControl->PrepareTheSong(theTimingNode);
  else ThePreloadDone();
}

void FTBPlay::ThePreloadDone() {
  theSCORE = 0;
  rowTap = 0;
  if (tapQuality) tapQuality->SetText("");
  if (comboTxt) comboTxt->SetText("");
  if (_ProSlide) _ProSlide->SetValue(0, false);
  Show(_Loading, false);
  Show(_TheGUI, true);
  Show(_Gears, true);
  Show(_PlayOBJs, true);
  StartSequence("StartTheMusic", StartTheMusic());
  StartSequence("ShowThePrePlay", ShowThePrePlay());
  const double len = sPlayer && sPlayer->clip() ? sPlayer->clip()->LengthSeconds() : 0;
  start_time_ = engine().time().time();
  _EndTime = start_time_ + len + theDelayToStart + 1;
  wePlaying = true;
}

ve::Seq FTBPlay::StartTheMusic() {
  co_await ve::Wait(theDelayToStart);
  if (sPlayer && sPlayer->clip()) {
    sPlayer->Stop();
    sPlayer->PlayAt(0);
  }
}

ve::Seq FTBPlay::ShowThePrePlay() {
  ve::Tweens* tw = engine().Get<ve::Tweens>();
  auto* song_rt = _PPSong ? _PPSong->GetComponent<ve::RectTransform>() : nullptr;
  auto* singer_rt = _PPSinger ? _PPSinger->GetComponent<ve::RectTransform>() : nullptr;
  if (_PPLine) _PPLine->sizeDelta = {160, _PPLine->sizeDelta.y};
  if (_PPSong)
    if (auto* t = _PPSong->GetComponentInChildren<ve::Text>(true)) t->SetText(theNameOfTheSong);
  if (song_rt) song_rt->anchoredPosition = {0, -30};
  if (singer_rt) singer_rt->anchoredPosition = {0, 30};
  if (_PrePlay) {
    _PrePlay->alpha = 1;
    _PrePlay->gameObject().SetActive(true);
  }
  if (tw && _PPLine) ve::Resize(*tw, *_PPLine, {240, 1}, 1.5f);
  co_await ve::Wait(0.4f);
  if (tw && song_rt) ve::AnchoredMove(*tw, *song_rt, {0, 0}, 0.8f);
  if (tw && singer_rt) ve::AnchoredMove(*tw, *singer_rt, {0, 0}, 0.8f);
  co_await ve::Wait(0.8f);
  if (tw && _PrePlay) ve::Fade(*tw, *_PrePlay, 0, 0.5f);
  co_await ve::Wait(0.5f);
  if (_PrePlay) _PrePlay->gameObject().SetActive(false);
}

void FTBPlay::Update() {
  if (!wePlaying) return;
  const double now = engine().time().time();
  if (now >= _EndTime) {
    wePlaying = false;
    StartSequence("MakeGameOver", MakeGameOver());
    return;
  }
  if (_CAM) {
    ve::Vec3& p = _CAM->transform().localPosition;
    p = {0, p.y + _MoveSpeed * engine().time().deltaTime(), -20};
  }
  if (_ProSlide) {
    const double span = _EndTime - start_time_;
    _ProSlide->SetValue(static_cast<float>(span > 0 ? (now - start_time_) / span : 1), false);
  }
}

void FTBPlay::ASuccesTap(int tapScore) {
  ++rowTap;
  const int m = MultiplierFor(rowTap);
  if (comboTxt) comboTxt->SetText(std::to_string(m) + "x");
  theSCORE += tapScore * m;
}

void FTBPlay::MissATap() {
  rowTap = 0;
  if (comboTxt) comboTxt->SetText("");
  if (tapQuality) tapQuality->SetText("MISS");
}

ve::Seq FTBPlay::MakeGameOver() {
  Show(_TheGUI, false);
  Show(_Gears, false);
  if (sPlayer) sPlayer->Stop();
  co_await ve::Wait(0.6f);
  if (fControl)
    if (AdsNetwork* ads = fControl->_ADS.Get()) ads->callShowAd(0.4f);
  if (_OverTitle) _OverTitle->SetText(theNameOfTheSong);
  Show(_Over, true);
  const std::string key = kBestKey + std::to_string(thePlayingSongID);
  ve::Store* store = engine().Get<ve::Store>();
  if (cScore) cScore->SetText("");
  if (store && store->HasKey(key)) {
    const int best = MyUtils::GetSaveInt(key, 0);
    if (bScore) bScore->SetText("BEST SCORE: " + std::to_string(best));
    if (theSCORE > 0 && best < theSCORE) saveTheBest(key, theSCORE);
    else if (theSCORE > 0) { if (cScore) cScore->SetText("SCORE: " + std::to_string(theSCORE)); }
    else if (cScore) cScore->SetText("NO SCORE");
  } else {
    if (bScore) bScore->SetText("");
    if (theSCORE > 0) saveTheBest(key, theSCORE);
    else if (cScore) cScore->SetText("NO SCORE");
  }
}

void FTBPlay::saveTheBest(const std::string& theKey, int theBest) {
  if (cScore) cScore->SetText("BEST SCORE: : " + std::to_string(theBest));
  if (bScore) bScore->SetText("");
  MyUtils::UpdateSaveInt(theKey, theBest);
}

void FTBPlay::ClickQuit() {
  wePlaying = false;
  StopPlaySequences();
  if (sPlayer) sPlayer->Stop();
  AllContainerBeHided();
  if (fControl) fControl->ClickShowCollection();
}

void FTBPlay::ClickReplayGame() {
  // A replay starts from the bottom of the track with every orb placed
  // again, as a first play does.
  StopPlaySequences();
  wePlaying = false;
  if (sPlayer) sPlayer->Stop();
  AllContainerBeHided();
  Show(_PlayUI, true);
  ResetTrack();
  if (bControl) bControl->PrepareTheSong(theTimingNode);
  else ThePreloadDone();
}

}  // namespace vellora
