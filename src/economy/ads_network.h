// The one gateway to the advert layer, on the persistent object
// "Adnetworks": delayed interstitials that outlive the scene that asked,
// and rewarded videos whose reward goes to the object that asked by the
// message "WatchRewardSuccess".
#pragma once
#include <string>

#include "engine/scene/component.h"
#include "engine/scene/handle.h"

namespace ve {
class Adverts;
}

namespace vellora {

class AdsNetwork : public ve::Component {
 public:
  static inline const std::string _MSGOnSuccesReward = "WatchRewardSuccess";
  ve::ObjectHandle _GetRewardOBJ;  // the reward target; kept until replaced

  void Start() override;
  void OnDestroy() override;
  void callShowAd(float del);
  ve::Seq RunShowAd(float dl);
  bool CheckRewardVideo() const;
  void PlayRewardVideo();
  void WatchedVideoRewarded(const std::string& network, const std::string& location);

  // The gateway of this run, or nullptr before the hub has made it.
  static AdsNetwork* Find();

 private:
  ve::Adverts* adverts() const;
  bool subscribed_ = false;
};

}  // namespace vellora
