/*
 * Links the game to the platform's advert layer, which is looked up on each use and may be absent.
 * Start registers a callback for completed rewarded videos, and WatchedVideoRewarded passes each
 * completion on as a message to _GetRewardOBJ. That handle must therefore be set before the video
 * ends.
 */
#include "economy/ads_network.h"

#include <cmath>

#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"

namespace vellora {

ve::Adverts* AdsNetwork::adverts() const {
  auto* svc = engine().Get<ve::Services>();
  return svc ? svc->adverts : nullptr;
}

AdsNetwork* AdsNetwork::Find() {
  ve::Engine* e = ve::Engine::Current();
  if (!e) return nullptr;
  ve::GameObject* o = e->Find(MyCommon::_AdObjectName);
  return o ? o->GetComponent<AdsNetwork>() : nullptr;
}

void AdsNetwork::Start() {
  // Keeps the callback from being registered twice; without an advert layer the flag stays false.
  if (subscribed_) return;
  if (auto* ads = adverts()) {
    ads->SetRewardedCompleted([this](const std::string& n, const std::string& p) { WatchedVideoRewarded(n, p); });
    subscribed_ = true;
  }
}

void AdsNetwork::OnDestroy() {
  // The advert layer outlives this object only at shutdown; never call into a dead one.
  if (auto* ads = adverts(); ads && subscribed_) ads->SetRewardedCompleted(nullptr);
}

void AdsNetwork::callShowAd(float del) { StartSequence(RunShowAd(del)); }

ve::Seq AdsNetwork::RunShowAd(float dl) {
  // Whole microseconds: 0.2f is a hair over 0.2 s and would cost a frame.
  co_await ve::Wait(std::round(static_cast<double>(dl) * 1e6) / 1e6);
  // Readiness is tested after the wait, and an interstitial not ready by then is skipped, not
  // retried.
  if (auto* ads = adverts(); ads && ads->InterstitialReady()) ads->ShowInterstitial();
}

bool AdsNetwork::CheckRewardVideo() const {
  auto* ads = adverts();
  return ads && ads->RewardedReady();
}

void AdsNetwork::PlayRewardVideo() {
  if (auto* ads = adverts(); ads && ads->RewardedReady()) ads->ShowRewarded();
}

void AdsNetwork::WatchedVideoRewarded(const std::string&, const std::string&) {
  if (ve::GameObject* target = _GetRewardOBJ.Get()) target->SendMessage(_MSGOnSuccesReward);
}

}  // namespace vellora
