/*
 * Keeps the flower balance and runs two timed offers, a free collect and a reward video.
 * CheckCollect reads the saved times and either opens each offer or starts its countdown; until it
 * runs both offers are closed and taps do nothing. When a countdown ends, the label calls back
 * into the wallet to open its offer, and collecting saves a new time and starts the count again.
 * Each change of the balance reloads the saved value first.
 */
#include "economy/flowers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "engine/core/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/wall_clock.h"
#include "engine/ui/alerts.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"

namespace vellora {

namespace {

int AddClamped(int a, int b) {
  // Summed in 64 bits, since the int sum could overflow before it is checked: 2147483640 + 30
  // gives 2147483647.
  const int64_t s = static_cast<int64_t>(a) + b;
  if (s > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (s < 0) return 0;
  return static_cast<int>(s);
}

}  // namespace

// ---------------------------------------------------------------- CountdownTxt

void CountdownTxt::CallCounting(float tleft) {
  // Stores the end as a moment on the game clock, so the count does not depend on how often Update
  // runs.
  endTimeCount = engine().time().time() + static_cast<double>(tleft);
  imCounting = true;
  shown_ = -1;
}

void CountdownTxt::CallStopCount() { imCounting = false; }

void CountdownTxt::ChangeText(const std::string& theString) {
  if (myDisplay) myDisplay->text = theString;
  shown_ = -1;
}

void CountdownTxt::Update() {
  if (!imCounting) return;
  const double now = engine().time().time();
  if (endTimeCount > now) {
    // With 247.9 seconds left r is 247 and the label reads 4:7; during the last second it reads
    // 0:0.
    const auto r = static_cast<int64_t>(std::floor(endTimeCount - now));
    if (r == shown_ || !myDisplay) return;
    shown_ = r;
    // Minutes are not wrapped into hours and carry no leading zeros: 4:7.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%lld", static_cast<long long>(r / 60), static_cast<long long>(r % 60));
    myDisplay->text.assign(buf);  // reuses the label's buffer
    return;
  }
  // Cleared before the call back, so the offer is opened once and not on every later frame.
  imCounting = false;
  if (!cManager) return;
  if (imFree) cManager->ShowTheFreeCollect(true, 1);
  else cManager->ShowTheRewardCollect(true, 0.1f);
}

// --------------------------------------------------------------- FlowerManager

void FlowerManager::Awake() {
  OnMessage(AdsNetwork::_MSGOnSuccesReward, [this] { WatchRewardSuccess(); });
}

void FlowerManager::Start() {
  if (_ValOfFree) _ValOfFree->SetText(std::to_string(_freeBonus));
  if (_ValOfRew) _ValOfRew->SetText(std::to_string(_watchBonus));
}

int FlowerManager::LoadCash() {
  // A damaged negative balance reads as empty rather than as a debt.
  myCurrentCash = std::max(0, MyUtils::GetSaveInt(kCashKey, kStartCash));
  return myCurrentCash;
}

void FlowerManager::SaveCash(int v) {
  myCurrentCash = v;
  MyUtils::UpdateSaveInt(kCashKey, v);
  RefreshLabels();
}

void FlowerManager::RefreshLabels() {
  const std::string s = std::to_string(myCurrentCash);
  for (ve::Text* t : displayCash)
    if (t) t->SetText(s);
}

// A negative result means the offer is open. For a period of 60, a time saved 45 seconds ago gives
// 15; at exactly 60 it gives 0, which still starts a countdown that ends at the next Update.
double FlowerManager::SecondsLeft(const std::string& key, int period_sec) {
  const std::string saved = MyUtils::GetSaveString(key, "");
  if (saved.empty()) return -1;
  const ve::Clock& clock = ve::WallClock(engine());
  const auto then = ve::ParseDateTimeText(saved, clock);
  if (!then) return -1;  // unreadable: offer it rather than lock it for good
  const double e = ve::SecondsBetween(*then, clock.LocalNow());
  if (e < 0) {
    // The device clock went back: the period restarts now instead of
    // running on until the clock catches up with the saved time.
    MyUtils::UpdateSaveString(key, ve::NowAsDateTimeText(clock));
    return period_sec;
  }
  return period_sec - e;  // available once negative: more than the period must have passed
}

void FlowerManager::CheckCollect() {
  LoadCash();
  RefreshLabels();
  if (_SignCollect) _SignCollect->SetActive(false);
  haveFreeCollect = false;

  const double free_left = SecondsLeft(kFreeKey, _secondsToGetFree);
  if (free_left < 0) ShowTheFreeCollect(true, 0);
  else ShowTheFreeCollect(false, static_cast<float>(free_left));

  advideoAvai = false;
  const double video_left = SecondsLeft(kVideoKey, _secondsToGetVideo);
  if (video_left < 0) ShowTheRewardCollect(true, 0);
  else ShowTheRewardCollect(false, static_cast<float>(video_left));
}

// wTime counts only when avai is false; an open offer ignores it.
void FlowerManager::ShowTheFreeCollect(bool avai, float wTime) {
  haveFreeCollect = avai;
  if (avai) {
    if (_SignCollect) _SignCollect->SetActive(true);
    if (_WaitingFree) {
      _WaitingFree->ChangeText(kTextCollect);
      // Without this stop a running count would write its time over the new text on a later
      // Update.
      _WaitingFree->CallStopCount();
    }
  } else {
    if (_SignCollect) _SignCollect->SetActive(false);
    if (_WaitingFree) _WaitingFree->CallCounting(wTime);
  }
}

void FlowerManager::ShowTheRewardCollect(bool avai, float wTime) {
  advideoAvai = avai;
  if (avai) {
    if (_BTNReward) _BTNReward->alpha = 1;
    if (_WaitingReward) {
      _WaitingReward->ChangeText(kTextWatch);
      _WaitingReward->CallStopCount();
    }
  } else {
    // Dimmed while the pause runs, so the player sees why a tap does nothing.
    if (_BTNReward) _BTNReward->alpha = kRewardDimmed;
    if (_WaitingReward) _WaitingReward->CallCounting(wTime);
  }
}

void FlowerManager::ClickCollectFree() {
  if (!haveFreeCollect) return;
  int bonus = _freeBonus;
  if (engine().platform() == ve::PlatformId::Editor) bonus += kEditorBonus;
  // From a balance of 100 this saves 110, or 310 in the editor.
  SaveCash(AddClamped(LoadCash(), bonus));
  MyUtils::UpdateSaveString(kFreeKey, ve::NowAsDateTimeText(ve::WallClock(engine())));
  ShowTheFreeCollect(false, _secondsToGetFree);
}

void FlowerManager::ClickRewardWatch() {
  if (!advideoAvai) return;
  // Looked up on first use, because the gateway may not exist yet when the wallet is set up.
  if (!_ADS) _ADS = AdsNetwork::Find();
  if (!_ADS) return;
  // Set before the video plays, so that the reward message finds this object; the flowers are
  // added only in WatchRewardSuccess.
  _ADS->_GetRewardOBJ = gameObject().handle();
  _ADS->PlayRewardVideo();
}

void FlowerManager::WatchRewardSuccess() {
  SaveCash(AddClamped(LoadCash(), _watchBonus));
  MyUtils::UpdateSaveString(kVideoKey, ve::NowAsDateTimeText(ve::WallClock(engine())));
  ShowTheRewardCollect(false, _secondsToGetVideo);
}

// Callers hand over the goods only on true. A price equal to the balance is accepted and leaves 0;
// a refusal changes no saved value and opens the collect panel.
bool FlowerManager::SpendCash(int exp) {
  if (exp < 0) return false;  // a price, never a credit
  const int have = LoadCash();
  if (have < exp) {
    RefreshLabels();
    if (auto* alerts = engine().Get<ve::Alerts>()) alerts->Show("Oops!", "You don't have enough flowers", {"OK"});
    OpenPanel();
    return false;
  }
  SaveCash(have - exp);
  return true;
}

void FlowerManager::OpenPanel() {
  if (_PanelCollect) _PanelCollect->SetActive(true);
}

void FlowerManager::ClosePanel() {
  if (_PanelCollect) _PanelCollect->SetActive(false);
}

}  // namespace vellora
