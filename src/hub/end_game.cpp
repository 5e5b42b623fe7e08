#include "hub/end_game.h"

#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"

namespace vellora {

void EndGame::showTheOver(int theScore) {
  // The advert is asked for on every game over; it lives on the persistent
  // object, so it still shows if the player leaves within the delay.
  if (AdsNetwork* ads = AdsNetwork::Find()) ads->callShowAd(0.2f);

  const int gid = MyCommon::Get().playingGame;
  ldbID = MyCommon::_LDBPrefix + std::to_string(gid);
  const int best = MyUtils::GetSaveInt(ldbID, 0);
  if (bScore) bScore->SetText("best: " + std::to_string(best));
  last_stars_ = 0;
  last_new_best_ = false;

  if (theScore <= 0) {
    if (cScore) cScore->SetText("NO SCORE");
    // Nothing is rated or saved; a panel reused by an on-the-spot replay must
    // not keep showing the last game's stars and badge.
    for (ve::Image* s : _Stars)
      if (s) s->color = CLForStar[0];
    if (_DLCompletion) _DLCompletion->SetActive(false);
    return;
  }
  if (cScore) cScore->SetText("score: " + std::to_string(theScore));

  const int stars = MyUtils::CalculateBestStar(gid, theScore);
  last_stars_ = stars;
  for (size_t i = 0; i < _Stars.size(); ++i) {
    if (!_Stars[i]) continue;
    _Stars[i]->color = CLForStar[0];
    if (static_cast<int>(i) < stars) _Stars[i]->color = CLForStar[1];
  }

  if (theScore > best) {
    last_new_best_ = true;
    if (bScore) bScore->SetText("new best score");
    MyUtils::SaveBestStar(gid, stars);
    MyUtils::UpdateSaveInt(ldbID, theScore);
    if (auto* svc = engine().Get<ve::Services>(); svc && svc->leaderboards)
      svc->leaderboards->ReportScore(ldbID, theScore);
  }

  if (_DLCompletion) _DLCompletion->SetActive(false);
  if (stars >= 2) {
    ve::GameObject* dm = engine().Find(MyCommon::_DailyMissionName);
    DailyMission* missions = dm ? dm->GetComponent<DailyMission>() : nullptr;
    if (missions && missions->AMissionCompleted(gid) && _DLCompletion) _DLCompletion->SetActive(true);
  }
  Celebrate();
}

// Earned stars pop in one after another; the badge swings in after them.
void EndGame::Celebrate() {
  auto* tw = engine().Get<ve::Tweens>();
  if (!tw) return;
  for (int i = 0; i < static_cast<int>(_Stars.size()); ++i) {
    if (!_Stars[i] || i >= last_stars_) continue;
    ve::GameObject& star = _Stars[i]->gameObject();
    tw->KillTweensOf(star, true);
    star.transform().localScale = {0.2f, 0.2f, 1};
    tw->Scale(star, 1.0f, 0.35f).SetEase(ve::Ease::OutBack).SetDelay(0.15f + 0.18f * i);
  }
  if (_DLCompletion && _DLCompletion->activeSelf()) {
    tw->KillTweensOf(*_DLCompletion, true);
    _DLCompletion->transform().localScale = {0.3f, 0.3f, 1};
    tw->Scale(*_DLCompletion, 1.0f, 0.4f).SetEase(ve::Ease::OutBack).SetDelay(0.2f + 0.18f * last_stars_);
  }
}

void EndGame::clickLeaderBoard() {
  if (auto* svc = engine().Get<ve::Services>(); svc && svc->leaderboards) svc->leaderboards->ShowBoard(ldbID);
}

void EndGame::ClickHome() { MyUtils::toHome(); }

void EndGame::ClickReplay() {
  if (replay) replay();
}

}  // namespace vellora
