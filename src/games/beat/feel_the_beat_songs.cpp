// Feel The Beat before play: the connection check, the song list, its
// previews and its downloads.
#include "games/beat/feel_the_beat_songs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "engine/platform/background.h"
#include "engine/platform/files.h"
#include "engine/render/sprite.h"
#include "engine/res/remote_media.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "games/scene_kit.h"
#include "widgets/style.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/widgets.h"
#include "games/beat/feel_the_beat.h"
#include "games/beat/song_check.h"
#include "widgets/music_loop.h"

namespace vellora {

using ve::GameObject;

namespace {
ve::Alerts* AlertsOf(ve::Engine& e) { return e.Get<ve::Alerts>(); }
}  // namespace

// ---------------------------------------------------------------- FTBControl

void FTBControl::Start() {
  if (GameObject* ads = engine().Find(MyCommon::_AdObjectName))
    if (auto* an = ads->GetComponent<AdsNetwork>()) _ADS = ve::Ref<AdsNetwork>(an);
  _SaveFolder = MyUtils::settings().data_dir + "/FeelTheBeat/";
  if (!ve::fs::Exists(_SaveFolder)) ve::fs::CreateFolder(_SaveFolder);
  AllContainerBeHided();
  // The folder is checked while the connection is.
  if (_TheLIB) _TheLIB->CheckAvaiOfSong();
  StartSequence("LetCheckTheConnection", LetCheckTheConnection());
}

void FTBControl::AllContainerBeHided() {
  for (GameObject* c : _AllContainer) Show(c, false);
}

void FTBControl::ClickShowCollection() {
  AllContainerBeHided();
  if (_TheLIB) _TheLIB->ShowTheCollection();
}

ve::Seq FTBControl::LetCheckTheConnection() {
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>()) req = net->GetText(MyUtils::settings().check_url);
  co_await req;
  if (!req.Succeeded()) {
    ve::Ref<FTBControl> self(this);
    auto answer = [self](int i) {
      return [self, i] {
        if (FTBControl* c = self.Get()) c->CheckConnectFailed(i);
      };
    };
    scene_kit::ConnectionAlert(engine(), "Connection Error", "This game require internet connection", "Quit", answer(0),
                               answer(1));
    co_return;
  }
  // The first look at the list shows what is on the device, not a guess.
  while (_TheLIB && _TheLIB->scanning()) co_await ve::NextFrame();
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
  if (record) record->text.reserve(64);
  ShowRecord();
}

void FTBCItem::ShowRecord() {
  if (!record || myID < 0) return;
  // Built in place: the list shows without allocating.
  char key[40], line[64];
  std::snprintf(key, sizeof key, "%s%d", FTBPlay::kBestKey.c_str(), myID);
  ve::Store* store = engine().Get<ve::Store>();
  if (!store || !store->HasKey(key)) {
    record->text.clear();
    return;
  }
  const int best = MyUtils::GetSaveInt(key, 0);
  std::snprintf(key, sizeof key, "%s%d", FTBPlay::kBestAccuracyKey.c_str(), myID);
  const int acc = store->HasKey(key) ? MyUtils::GetSaveInt(key, 0) : -1;
  if (acc >= 0)
    std::snprintf(line, sizeof line, "BEST %d   %.1f%%   %s", best, acc / 10.0, FTBPlay::Grade(acc / 1000.0));
  else
    std::snprintf(line, sizeof line, "BEST %d", best);
  record->text.assign(line);
}

void FTBCItem::ChangeTheSongStatus(bool avai) {
  Show(icPlay, avai);
  Show(icDown, !avai);
  Show(btnPreview, avai);
}

void FTBCItem::ClickMe() {
  if (slControl) slControl->PickASong(myID);
}

void FTBCItem::ClickPreview() {
  if (slControl) slControl->ClickPreview(myID);
}

void FTBCItem::ShowPreviewing(bool on) {
  if (previewLabel) previewLabel->SetText(on ? "Stop" : "Preview");
}

// ---------------------------------------------------------------- FTBSongLib

FTBSongLib::FTBSongLib() {
  _SongsNames.reserve(content::kBeatSongCount);
  for (std::string_view t : content::kBeatSongTitles) _SongsNames.emplace_back(t);
}

// ---- the song folder's check, on the background thread ----

struct FTBSongLib::Shelf {
  std::vector<std::string> paths, fresh;  // each song, and its "<song>.new"
  std::vector<int64_t> length;            // out: a song's length, or -1
  std::vector<std::string> removed;       // out: why a file was removed ("" when none was)
  // A finished download taken in: checked, then renamed to the song.
  std::string take_fresh, take_song, take_why;
  bool take_ok = false;  // in: the request succeeded; out: the song is in place
  int64_t take_len = -1;

  // A song that passed the whole check keeps its verdict beside it, by
  // length and change time, so the folder's check does not decode it again
  // at every visit; a file changed since is checked again.
  static std::string VerdictPath(const std::string& song) { return song + ".checked"; }
  static std::string Stamp(const std::string& song) {
    return std::to_string(ve::fs::Length(song)) + " " + std::to_string(ve::fs::ModifiedNs(song)) + "\n";
  }
  static bool VerdictHolds(const std::string& song) {
    auto v = ve::fs::ReadAllText(VerdictPath(song));
    return v && *v == Stamp(song);
  }
  static void KeepVerdict(const std::string& song) { ve::fs::WriteAllAtomic(VerdictPath(song), Stamp(song)); }

  void Take() {
    if (take_ok && ve::fs::Length(take_fresh) < kMinSongBytes) {
      take_why = "too short to be a song";
      take_ok = false;
    }
    // Decoded to its last frame here, on the worker, before it takes the song's name.
    if (take_ok && !IsWholeMp3File(take_fresh, &take_why)) take_ok = false;
    if (take_ok) ve::fs::Delete(VerdictPath(take_song));
    if (take_ok && !ve::fs::Rename(take_fresh, take_song)) {
      take_why = "cannot be saved";
      take_ok = false;
    }
    if (take_ok) KeepVerdict(take_song);
    take_len = take_ok ? ve::fs::Length(take_song) : -1;
    ve::fs::Delete(take_fresh);
  }

  void Scan() {
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      ve::fs::Delete(fresh[i]);  // a download cut before its check
      length[i] = -1;
      removed[i].clear();
      const int64_t len = ve::fs::Length(path);
      if (len < 0) continue;
      // A leftover shorter than a song goes quietly; a file that is no song is told of.
      if (len < kMinSongBytes) {
        ve::fs::Delete(path);
        ve::fs::Delete(VerdictPath(path));
        continue;
      }
      std::string why;
      if (VerdictHolds(path)) {
        length[i] = len;
        continue;
      }
      if (IsWholeMp3File(path, &why)) {
        KeepVerdict(path);
        length[i] = len;
        continue;
      }
      ve::fs::Delete(path);
      ve::fs::Delete(VerdictPath(path));
      removed[i] = why.empty() ? "does not play" : std::move(why);
    }
  }
};

void FTBSongLib::KeepPaths() const {
  const std::string& folder = fControl ? fControl->_SaveFolder : paths_folder_;
  if (paths_.size() == _SongsNames.size() && folder == paths_folder_) return;
  paths_folder_ = folder;
  paths_.resize(_SongsNames.size());
  for (size_t i = 0; i < paths_.size(); ++i) paths_[i] = paths_folder_ + _NamePrefix + std::to_string(i) + ".mp3";
}

const std::string& FTBSongLib::PathOfThisSong(int id) const {
  KeepPaths();
  static const std::string kNone;
  return id >= 0 && id < static_cast<int>(paths_.size()) ? paths_[static_cast<size_t>(id)] : kNone;
}

const std::string& FTBSongLib::UrlOfThisSong(int id) const {
  char num[16];
  std::snprintf(num, sizeof num, "%d", id);
  url_.assign(MyUtils::settings().content_base).append("/vellora/Beats/").append(_NamePrefix).append(num).append(".mp3");
  return url_;
}

void FTBSongLib::BuildTheList() {
  const int n = static_cast<int>(_SongsNames.size());
  // Room for an address and a title, so a download copies into it.
  url_.reserve(MyUtils::settings().content_base.size() + 64);
  if (_DTitle) _DTitle->text.reserve(FTBPlay::kTextRoom);
  PreparePreview();
  if (_ListIsGenerated || !_TheScroll || !_ItemPRF) return;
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
  ShowStatus();
}

void FTBSongLib::ShowTheCollection() {
  BuildTheList();
  CheckAvaiOfSong();
  for (GameObject* o : _ListItems)
    if (auto* it = o ? o->GetComponent<FTBCItem>() : nullptr) it->ShowRecord();
  if (_TheScroll) _TheScroll->anchoredPosition = {0, 0};
  Show(_DownloadDialog, false);
  Show(_Container, true);
}

void FTBSongLib::MakeShelf() {
  if (shelf_) return;
  // Made once: later checks and downloads reuse the same storage and jobs.
  const size_t n = _SongsNames.size();
  shelf_ = std::make_shared<Shelf>();
  shelf_->length.assign(n, -1);
  shelf_->removed.resize(n);
  for (std::string& r : shelf_->removed) r.reserve(64);
  for (std::string* t : {&shelf_->take_fresh, &shelf_->take_song, &shelf_->take_why}) t->reserve(256);
  Shelf* shelf = shelf_.get();
  scan_ = std::make_shared<ve::BackgroundJob>([keep = shelf_, shelf] { shelf->Scan(); });
  take_ = std::make_shared<ve::BackgroundJob>([keep = shelf_, shelf] { shelf->Take(); });
}

bool FTBSongLib::scanning() const { return scan_ && (!scan_->IsDone() || !scan_applied_ || again_); }

void FTBSongLib::ShowStatus() {
  for (size_t i = 0; i < _ListItems.size(); ++i)
    if (_ListItems[i])
      if (auto* ci = _ListItems[i]->GetComponent<FTBCItem>())
        ci->ChangeTheSongStatus(i < _SongIsDownload.size() && _SongIsDownload[i]);
}

void FTBSongLib::CheckAvaiOfSong() {
  const size_t n = _SongsNames.size();
  if (_SongIsDownload.size() != n) _SongIsDownload.assign(n, false);
  if (checked_len_.size() != n) checked_len_.assign(n, -1);
  ShowStatus();
  MakeShelf();
  if (!scan_->IsDone() || !scan_applied_) {
    again_ = true;  // one check at a time: the next starts when this one is shown
    return;
  }
  again_ = false;
  KeepPaths();
  if (shelf_->paths != paths_) {
    shelf_->paths = paths_;
    shelf_->fresh.resize(n);
    for (size_t i = 0; i < n; ++i) shelf_->fresh[i] = paths_[i] + ".new";
  }
  learnt_.assign(n, false);
  scan_applied_ = false;
  ve::Post(scan_);
}

void FTBSongLib::Update() {
  if (scan_applied_ || !scan_ || !scan_->IsDone()) return;
  ApplyScan();
  if (again_) CheckAvaiOfSong();
}

void FTBSongLib::ApplyScan() {
  scan_applied_ = true;
  for (size_t i = 0; i < _SongsNames.size(); ++i) {
    if (!shelf_->removed[i].empty())
      engine().log().Warn("beat song is no song, removed: " + shelf_->paths[i] + " (" + shelf_->removed[i] + ")");
    if (learnt_[i]) continue;
    checked_len_[i] = shelf_->length[i];
    _SongIsDownload[i] = shelf_->length[i] >= 0;
  }
  ShowStatus();
}

void FTBSongLib::ForgetSong(int id) {
  if (id < 0 || id >= static_cast<int>(_SongIsDownload.size())) return;
  _SongIsDownload[static_cast<size_t>(id)] = false;
  checked_len_[static_cast<size_t>(id)] = -1;
  if (id < static_cast<int>(learnt_.size())) learnt_[static_cast<size_t>(id)] = true;
  ShowStatus();
}

void FTBSongLib::PickASong(int sid) {
  if (sid < 0 || sid >= static_cast<int>(_SongsNames.size()) || downloading()) return;
  StopPreview();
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
  // The object's handle alone (small enough for the function to hold in place).
  alerts->Show("Download", "Download this song?", {"YEAH", "cancel"}, [h = gameObject().handle()](int i) {
    if (ve::GameObject* o = h.Get())
      if (auto* l = o->GetComponent<FTBSongLib>()) l->ConfirmTheDownload(i);
  });
}

void FTBSongLib::ConfirmTheDownload(int buttonIndex) {
  if (buttonIndex == 0) StartTheDownload();
}

// A downloaded song opened off the frame for its preview (the MP3 scan reads
// the whole file).
struct FTBSongLib::PreviewOpening {
  std::vector<uint8_t> bytes;
  std::string name, why;
  std::shared_ptr<ve::AudioClip> clip;
  void Open() {
    clip = ve::AudioClip::LoadStreaming(std::move(bytes), name, &why);
    bytes = {};
  }
};

// Made with the list, so a preview's tap allocates nothing.
void FTBSongLib::PreparePreview() {
  if (preview_src_) return;
  preview_url_.reserve(512);
  preview_src_ = &SongSource(gameObject().AddComponent<ve::AudioSource>());
  preview_ = std::make_shared<PreviewOpening>();
  preview_->name.reserve(256);
  preview_->why.reserve(256);
  PreviewOpening* o = preview_.get();
  preview_job_ = std::make_shared<ve::BackgroundJob>([keep = preview_, o] { o->Open(); });
}

void FTBSongLib::MarkPreviewing(int id) {
  previewing_ = id;
  for (GameObject* o : _ListItems)
    if (auto* it = o ? o->GetComponent<FTBCItem>() : nullptr) it->ShowPreviewing(it->myID == id && id >= 0);
}

void FTBSongLib::StopPreview() {
  StopSequence("Preview");
  if (preview_src_) preview_src_->Stop();
  MarkPreviewing(-1);
}

void FTBSongLib::ClickPreview(int id) {
  const bool same = id == previewing_;
  StopPreview();
  if (same || id < 0 || id >= static_cast<int>(_SongIsDownload.size()) || !_SongIsDownload[id] || downloading())
    return;
  PreparePreview();
  MarkPreviewing(id);
  StartSequence("Preview", RunPreview(id));
}

ve::Seq FTBSongLib::RunPreview(int id) {
  ve::ScopeGuard quiet([this] {
    if (preview_src_) preview_src_->Stop();
  });
  const std::string& path = PathOfThisSong(id);
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>())
    req = net->GetBytes(preview_url_.assign(path.rfind('/', 0) == 0 ? "file://" : "file:///").append(path));
  co_await req;
  // An opening still running from a preview stopped early finishes first.
  while (!preview_job_->IsDone()) co_await ve::NextFrame();
  if (!req.Succeeded()) {
    engine().log().Warn("beat song preview: " + req.Url() + ": " + req.Error());
    MarkPreviewing(-1);
    co_return;
  }
  preview_->clip.reset();
  preview_->bytes = req.TakeBytes();
  preview_->name.assign(req.Url());
  preview_->why.clear();
  ve::Post(preview_job_);
  while (!preview_job_->IsDone()) co_await ve::NextFrame();
  std::shared_ptr<ve::AudioClip> clip = std::move(preview_->clip);
  if (!clip || clip->frames() <= 0) {
    engine().log().Warn("beat song preview cannot be played: " + preview_url_);  // the list's paths may be made anew meanwhile
    MarkPreviewing(-1);
    co_return;
  }
  const double length = static_cast<double>(clip->frames()) / clip->sampleRate();
  const double from = length > kPreviewSec ? length * kPreviewFrom : 0;
  preview_src_->SetClip(std::move(clip));
  preview_src_->SetVolume(0);
  preview_src_->PlayAt(from);
  // Faded in and out over game time: a preview never starts or ends on a click.
  constexpr double kFade = 0.4;
  const double full = kSongVolume;
  double t = 0;
  while (t < kPreviewSec && preview_src_->isPlaying()) {
    co_await ve::NextFrame();
    t += engine().time().deltaTime();
    const double in = std::min(1.0, t / kFade), out = std::clamp((kPreviewSec - t) / kFade, 0.0, 1.0);
    preview_src_->SetVolume(static_cast<float>(full * std::min(in, out)));
  }
  MarkPreviewing(-1);
}

void FTBSongLib::StartTheDownload() {
  StopPreview();
  // One download at a time: a retry replaces the one before.
  if (current_download_) StopSequence(current_download_);
  current_download_ = 0;
  current_download_ = StartSequence(RunTheDownload());
}

ve::Seq FTBSongLib::RunTheDownload() {
  const int id = pickingItem;
  if (_DProgress) _DProgress->SetValue(0, false);
  if (_DTitle && id < static_cast<int>(_SongsNames.size())) _DTitle->text.assign(_SongsNames[id]);
  Show(_DownloadDialog, true);
  co_await ve::EndOfFrame();
  // The folder's check clears leftovers of cut downloads: let it finish
  // first, and the last download's check too.
  MakeShelf();
  while (scanning() || !take_->IsDone()) co_await ve::NextFrame();

  // The body lands under "<song>.new" (GetFile's own "<path>.part" until it
  // is complete) and takes the song's name only once it is checked to be a
  // song, so neither a cut download nor a web page ever looks like one.
  const std::string& song = PathOfThisSong(id);
  shelf_->take_fresh.assign(song).append(".new");
  const std::string& fresh = shelf_->take_fresh;
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>()) req = net->GetFile(UrlOfThisSong(id), fresh);
  while (!req.IsDone()) {
    if (_DProgress) _DProgress->SetValue(req.Progress() * 10, false);
    co_await ve::NextFrame();
  }
  // The file is checked and put in place off the frame.
  shelf_->take_song.assign(song);
  shelf_->take_why.clear();
  shelf_->take_ok = req.Succeeded();
  ve::Post(take_);
  while (!take_->IsDone()) co_await ve::NextFrame();
  const bool ok = shelf_->take_ok;
  std::string why = req.Succeeded() ? shelf_->take_why : req.Error();
  if (ok && id < static_cast<int>(checked_len_.size())) {
    checked_len_[static_cast<size_t>(id)] = shelf_->take_len;
    _SongIsDownload[static_cast<size_t>(id)] = true;
  }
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
      // A rewarded video here would promise a reward nothing grants: the
      // download is followed by an ordinary interstitial instead.
      ads->callShowAd(0);
    }
  ShowTheCollection();
  co_await ve::EndOfFrame();
  Show(_DownloadDialog, false);
  current_download_ = 0;
}

void FTBSongLib::GetErrorWhenConnect() {
  ve::Ref<FTBSongLib> self(this);
  auto answer = [self](int i) {
    return [self, i] {
      if (FTBSongLib* l = self.Get()) l->ErrorWhenDownload(i);
    };
  };
  scene_kit::ConnectionAlert(engine(), "Error", "Oops, connecting error", "Cancel", answer(0), answer(1));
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

}  // namespace vellora
