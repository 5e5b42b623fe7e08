#include "economy/lives.h"

#include <algorithm>
#include <cstdio>

#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "economy/flowers.h"
#include "engine/core/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/wall_clock.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace vellora {

namespace {
constexpr int64_t kIntervalTicks = LifeManager::restoreInterval * ve::kTicksPerSecond;
}  // namespace

void LifeManager::Awake() {
  OnMessage(AdsNetwork::_MSGOnSuccesReward, [this] { WatchRewardSuccess(); });
}

void LifeManager::Start() { GetTheLives(); }

int64_t LifeManager::NowTicks() const { return ve::ToTicks(ve::WallClock(engine()).LocalNow()).value_or(0); }

void LifeManager::LoadLostTime() {
  lost_ticks_.reset();
  const std::string saved = MyUtils::GetSaveString(kLostKey, "");
  if (saved.empty()) return;
  if (auto t = ve::ParseDateTimeText(saved, ve::WallClock(engine()))) lost_ticks_ = ve::ToTicks(*t);
}

void LifeManager::SaveLostTime(int64_t ticks) {
  const ve::Clock& clock = ve::WallClock(engine());
  lost_ticks_ = ticks;
  ve::EncodeDateTimeText(ve::FromTicks(ticks), clock.UtcOffsetSeconds(), lost_text_);
  MyUtils::UpdateSaveString(kLostKey, lost_text_);
}

int LifeManager::GetTheLives() {
  // A damaged saved count is brought back into 0..5.
  myLivesLeft = std::clamp(MyUtils::GetSaveInt(kLivesKey, theMaxLives), 0, theMaxLives);
  LoadLostTime();
  ShowVisualHearts();
  return myLivesLeft;
}

void LifeManager::LivesToChange(int theVal) {
  const int64_t now = NowTicks();
  if (theVal < 0 && myLivesLeft >= theMaxLives) SaveLostTime(now);  // the refill clock starts
  const int a = myLivesLeft + theVal;
  myLivesLeft = std::min(a, theMaxLives);
  if (a <= 0) {
    myLivesLeft = 0;
    ClickShowDialog();
  }
  MyUtils::UpdateSaveInt(kLivesKey, myLivesLeft);
  ShowVisualHearts();
  if (myLivesLeft < theMaxLives && lost_ticks_) ShowTimeLeft(std::max<int64_t>(0, *lost_ticks_ + kIntervalTicks - now));
  if (theVal > 0) MakeGameResumeIfNeed();
}

void LifeManager::Update() {
  if (myLivesLeft >= theMaxLives) return;
  CheckRefill(NowTicks());
}

void LifeManager::CheckRefill(int64_t now) {
  // Below full with no readable clock (lost or damaged), or a clock in the
  // future (the device clock went back): restart it now, so the lives still
  // come back instead of never, or only after days.
  if (!lost_ticks_ || *lost_ticks_ > now) SaveLostTime(now);
  const int64_t due = *lost_ticks_ + kIntervalTicks;
  if (now > due) {
    LivesToChange(+1);
    SaveLostTime(due);  // the next life is due one interval after this one was
    return;
  }
  ShowTimeLeft(due - now);
}

void LifeManager::ShowTimeLeft(int64_t left_ticks) {
  const int64_t secs = left_ticks / ve::kTicksPerSecond;  // truncated: 89.7 s reads 01:29
  if (secs == shown_) return;
  shown_ = secs;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>((secs / 60) % 60),
                static_cast<long long>(secs % 60));
  // Assigned in place: the labels keep their buffers, nothing is allocated per frame.
  if (_StatusDialog) _StatusDialog->text.assign(buf);
  if (_LifeRestore) _LifeRestore->text.assign(buf);
}

void LifeManager::ShowVisualHearts() {
  for (int i = 0; i < theMaxLives; ++i)
    if (ve::Image* h = _HeartHeader[i]) h->color = i < myLivesLeft ? clForHeart[0] : clForHeart[1];
  if (!_LifeRestore) return;
  if (myLivesLeft >= theMaxLives) {
    _LifeRestore->text.clear();
    if (_StatusDialog) _StatusDialog->text.clear();
    shown_ = -1;
    return;
  }
  // On the first empty heart.
  ve::Image* first_empty = _HeartHeader[myLivesLeft];
  auto* dst = _LifeRestore->gameObject().GetComponent<ve::RectTransform>();
  auto* src = first_empty ? first_empty->gameObject().GetComponent<ve::RectTransform>() : nullptr;
  if (dst && src) dst->SetAnchoredPosition(src->anchoredPosition);
}

bool LifeManager::DialogOpen() const { return myDialog && myDialog->activeSelf(); }

void LifeManager::ClickShowDialog() {
  if (myDialog) myDialog->SetActive(true);
}

void LifeManager::MakeGameResumeIfNeed() {
  if (!DialogOpen()) return;
  if (ve::GameObject* control = engine().Resolve(theGameControl)) control->SendMessage(kResumeMessage);
  myDialog->SetActive(false);
}

void LifeManager::RestoreAllLife() {
  myLivesLeft = theMaxLives;
  MyUtils::UpdateSaveInt(kLivesKey, myLivesLeft);
  ShowVisualHearts();
  MakeGameResumeIfNeed();
}

void LifeManager::ClickWatchAds() {
  if (engine().platform() == ve::PlatformId::Editor) {
    RestoreAllLife();
    return;
  }
  if (!_ADS) _ADS = AdsNetwork::Find();
  if (!_ADS) return;
  _ADS->_GetRewardOBJ = gameObject().handle();
  _ADS->PlayRewardVideo();
}

void LifeManager::WatchRewardSuccess() { RestoreAllLife(); }

void LifeManager::ClickSpendToRestore() {
  if (myLivesLeft >= theMaxLives) return;  // nothing to buy: keep the flowers
  if (fManager && fManager->SpendCash(kRestorePrice)) RestoreAllLife();
}

void LifeManager::CLickCLose() {
  // A game never runs with no lives: closing then means leaving.
  if (myLivesLeft <= 0) {
    MyUtils::toAScene("Home");
    return;
  }
  if (myDialog) myDialog->SetActive(false);
}

}  // namespace vellora
