#include "core/my_utils.h"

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
  ve::Resources* res = Service<ve::Resources>();
  return res ? res->LoadClip("Song/m" + std::to_string(theID)) : nullptr;
}

std::string_view MyUtils::SongPath(int theID, char (&buf)[16]) {
  if (theID < 0 || theID >= static_cast<int>(MyCommon::SongList().size())) return {};
  const int n = std::snprintf(buf, sizeof buf, "Song/m%d", theID);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string_view(buf, static_cast<size_t>(n)) : std::string_view();
}

SongPrefetch::SongPrefetch() = default;
SongPrefetch::~SongPrefetch() = default;

void SongPrefetch::Open(int slots) {
  ve::Resources* res = Service<ve::Resources>();
  p_ = std::make_unique<ve::ClipPrefetch>(res, slots);
  res_ = res;
  slots_ = slots;
}

bool SongPrefetch::Want(int song) {
  // Resources swapped since the scene opened (tests): read from the new ones.
  if (p_ && Service<ve::Resources>() != res_) Open(slots_);
  char buf[16];
  const std::string_view path = MyUtils::SongPath(song, buf);
  return p_ && !path.empty() && p_->Want(path);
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
void MyUtils::SaveBestStar(int gID, int v) { UpdateSaveInt(_BestStarKey + std::to_string(gID), v); }

bool MyUtils::ShoudShowTheAd() {
  ++_ChanceToShowAd;
  return _ChanceToShowAd % _AdShowSteps == 0;
}

}  // namespace vellora
