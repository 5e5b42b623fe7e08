#include "core/my_utils.h"

#include <algorithm>
#include <cstdio>

#include "content/games.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/services.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"

namespace vellora {

// Needs a current engine: the pointer is dereferenced without a test, unlike in the helpers below.
ve::Engine& MyUtils::engine() { return *ve::Engine::Current(); }

namespace {
// Helpers may run with no engine current (unit tests, shutdown): they then
// read defaults and do nothing, instead of following a null pointer.
ve::Engine* Current() { return ve::Engine::Current(); }
template <class T>
T* Service() {
  ve::Engine* e = Current();
  return e ? e->Get<T>() : nullptr;
}
}  // namespace

const GameSettings& MyUtils::settings() {
  if (auto* s = Service<GameSettings>()) return *s;
  static const GameSettings defaults;
  return defaults;
}

namespace {
ve::Store* store() { return Service<ve::Store>(); }
}  // namespace

int MyUtils::GetSaveInt(const std::string& k, int def) {
  ve::Store* s = store();
  return s ? s->GetInt(k, def) : def;
}
// Committed before returning: a kill from here on cannot lose the value.
void MyUtils::UpdateSaveInt(const std::string& k, int v) {
  if (ve::Store* s = store()) {
    s->SetInt(k, v);
    s->Commit();
  }
}
std::string MyUtils::GetSaveString(const std::string& k, const std::string& def) {
  ve::Store* s = store();
  return s ? s->GetString(k, def) : def;
}
void MyUtils::UpdateSaveString(const std::string& k, const std::string& v) {
  if (ve::Store* s = store()) {
    s->SetString(k, v);
    s->Commit();
  }
}
bool MyUtils::GetBool(const std::string& name) { return GetSaveInt(name, 0) == 1; }
bool MyUtils::GetBool(const std::string& name, bool def) { return GetSaveInt(name, def ? 1 : 0) == 1; }
bool MyUtils::SetBool(const std::string& name, bool value) {
  ve::Store* s = store();
  if (!s) return false;
  s->SetInt(name, value ? 1 : 0);
  return true;
}

std::string MyUtils::CheckDate() {
  const ve::Clock* clock = Service<ve::Clock>();
  return ve::DayStamp(clock ? clock->LocalNow() : ve::SystemClock().LocalNow());
}

std::string MyUtils::NameOfCacheFolder() { return settings().data_dir + "/SavedCache/"; }

std::shared_ptr<ve::AudioClip> MyUtils::ASongFromResource(int theID) {
  // The title table and the packaged clips agree entry for entry.
  if (theID < 0 || theID >= static_cast<int>(MyCommon::SongList().size())) return nullptr;
  // Not on the device yet: asked for, so it is there the next time.
  if (!SongsOnDemand::Have(theID)) return nullptr;
  ve::Resources* res = Service<ve::Resources>();
  return res ? res->LoadClip("Song/m" + std::to_string(theID)) : nullptr;
}

// The view points into buf, so it is valid only while the caller's array lives and is not
// rewritten.
std::string_view MyUtils::SongPath(int theID, char (&buf)[16]) {
  if (theID < 0 || theID >= static_cast<int>(MyCommon::SongList().size())) return {};
  const int n = std::snprintf(buf, sizeof buf, "Song/m%d", theID);
  // snprintf returns the length it needed, so 16 or more means the path was cut. After the six
  // characters of "Song/m" nine digits still fit, while ten would lose the last one to the
  // terminator.
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string_view(buf, static_cast<size_t>(n)) : std::string_view();
}

namespace {
SongsOnDemand::Fetch g_fetch = nullptr;
// Per song: 0 not here (asked for when wanted), 1 here, 2 on its way, 3
// never coming (missing, as a clip the desktop lacks).
unsigned char g_song_state[SongsOnDemand::kMaxSongs] = {};
SongPrefetch* g_open = nullptr;  // the list of open prefetches
}  // namespace

void SongsOnDemand::Set(Fetch fetch) {
  g_fetch = fetch;
  ve::Resources* res = Service<ve::Resources>();
  const int n = std::min(static_cast<int>(MyCommon::SongList().size()), kMaxSongs);
  for (int i = 0; i < kMaxSongs; ++i) g_song_state[i] = 0;
  for (int i = 0; i < n && res; ++i) {
    char buf[16];
    const std::string_view path = MyUtils::SongPath(i, buf);
    if (!path.empty() && res->Find(path, ve::Resources::Kind::Clip)) g_song_state[i] = 1;
  }
}

bool SongsOnDemand::Have(int song) {
  if (!g_fetch || song < 0 || song >= kMaxSongs) return true;
  if (g_song_state[song] == 1 || g_song_state[song] == 3) return true;
  if (g_song_state[song] == 0) {
    g_song_state[song] = 2;
    g_fetch(song);
  }
  return false;
}

void SongsOnDemand::Arrived(int song, bool ok) {
  if (song < 0 || song >= kMaxSongs) return;
  // One that cannot come (not in this build) counts as missing: a question
  // goes on without it instead of waiting for ever.
  g_song_state[song] = ok ? 1 : 3;
  for (SongPrefetch* p = g_open; p; p = p->next_) {
    const int at = p->WaitingAt(song);
    if (at < 0) continue;
    if (ok) p->stage_[at] = 1;  // Ready looks again once the first look is over
    else p->DropWaiting(at);
  }
}

SongPrefetch::SongPrefetch() = default;
SongPrefetch::~SongPrefetch() {
  if (!linked_) return;
  if (prev_) prev_->next_ = next_; else g_open = next_;
  if (next_) next_->prev_ = prev_;
}

void SongPrefetch::Open(int slots) {
  ve::Resources* res = Service<ve::Resources>();
  p_ = std::make_unique<ve::ClipPrefetch>(res, slots);
  res_ = res;
  slots_ = slots;
  waiting_count_ = 0;
  if (!linked_) {
    linked_ = true;
    next_ = g_open;
    if (g_open) g_open->prev_ = this;
    g_open = this;
  }
}

int SongPrefetch::WaitingAt(int song) const {
  for (int i = 0; i < waiting_count_; ++i)
    if (waiting_[i] == song) return i;
  return -1;
}
void SongPrefetch::DropWaiting(int at) const {
  --waiting_count_;
  waiting_[at] = waiting_[waiting_count_];
  stage_[at] = stage_[waiting_count_];
}

bool SongPrefetch::Want(int song) {
  // Resources swapped since the scene opened (tests): read from the new ones.
  if (p_ && Service<ve::Resources>() != res_) Open(slots_);
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  if (!p_ || path.empty()) return false;
  const bool ok = p_->Want(path);
  // Its clip still to come: not ready until it has (the slot stays held).
  if (ok && !SongsOnDemand::Have(song) && WaitingAt(song) < 0 && waiting_count_ < kMaxWaiting) {
    waiting_[waiting_count_] = song;
    stage_[waiting_count_++] = 0;
  }
  return ok;
}
bool SongPrefetch::Wanted(int song) const {
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  return p_ && !path.empty() && p_->Wanted(path);
}
bool SongPrefetch::Ready(int song) const {
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  // A number outside the table has no clip to wait for.
  if (path.empty() || !p_) return true;
  if (const int at = WaitingAt(song); at >= 0) {
    // Still on its way, or the look made before it came is not over.
    if (stage_[at] == 0 || !p_->Ready(path)) return false;
    if (stage_[at] == 1 && !p_->Peek(path)) {
      // That look found it missing: once more, now that the file is there
      // (opened at once where clips open inline, as in the browser).
      stage_[at] = 2;
      p_->Want(path);
      if (!p_->Ready(path)) return false;
    }
    DropWaiting(at);
  }
  return p_->Ready(path);
}
std::shared_ptr<ve::AudioClip> SongPrefetch::Take(int song) {
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  return p_ && !path.empty() ? p_->Take(path) : nullptr;
}
void SongPrefetch::Release(std::shared_ptr<ve::AudioClip>&& clip) {
  if (p_) p_->Release(std::move(clip));
  clip.reset();
}
std::shared_ptr<ve::AudioClip> SongPrefetch::Peek(int song) const {
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  return p_ && !path.empty() ? p_->Peek(path) : nullptr;
}
void SongPrefetch::Clear() {
  if (p_) p_->Clear();
  waiting_count_ = 0;
}

void MyUtils::toAScene(const std::string& scn) {
  if (ve::Engine* e = Current()) e->LoadScene(scn);
}
void MyUtils::toHome() {
  if (ve::Engine* e = Current()) e->LoadScene(0);
}
void MyUtils::replayScene() {
  // A copy: the load replaces the name it would otherwise refer to.
  if (ve::Engine* e = Current()) e->LoadScene(std::string(e->activeSceneName()));
}

void MyUtils::toURL(const std::string& url) {
  if (auto* svc = Service<ve::Services>(); svc && svc->links) svc->links->OpenExternal(url);
}
void MyUtils::toFacebook() { toURL(settings().social_url); }

void MyUtils::_DebugOnEditor(const std::string& notes) {
  if (ve::Engine* e = Current(); e && e->platform() == ve::PlatformId::Editor) e->log().Dev(notes);
}

int MyUtils::CalculateBestStar(int gID, int theScore) {
  const content::StarThresholds& t = content::StarsOf(gID);
  int stars = 0;
  while (stars < 3 && theScore >= t[static_cast<size_t>(stars)]) ++stars;
  return stars;
}

int MyUtils::GetBestStarOfAGame(int gID) { return GetSaveInt(_BestStarKey + std::to_string(gID), 0); }
// Overwrites whatever was saved, even a higher count, so a caller keeping the best must compare
// with GetBestStarOfAGame first.
void MyUtils::SaveBestStar(int gID, int v) { UpdateSaveInt(_BestStarKey + std::to_string(gID), v); }

bool MyUtils::ShoudShowTheAd() {
  // Counted before the test, so from zero the answers run false, false, true and repeat. Asking
  // uses up a step, so ask once per occasion.
  ++_ChanceToShowAd;
  return _ChanceToShowAd % _AdShowSteps == 0;
}

}  // namespace vellora
