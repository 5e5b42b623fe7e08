#include "hub/end_game.h"

#include <algorithm>

#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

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
  RecordAndShowStats(gid, theScore, best);

  if (theScore <= 0) {
    if (cScore) cScore->SetText("NO SCORE");
    // Nothing is rated or saved; a panel reused by an on-the-spot replay must
    // not keep showing the last game's stars and badge.
    for (ve::Image* s : _Stars)
      if (s) s->color = CLForStar[0];
    if (_DLCompletion) _DLCompletion->SetActive(false);
    if (onBadge) onBadge(false);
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
  if (onBadge) onBadge(_DLCompletion && _DLCompletion->activeSelf());
  Celebrate();
}

int EndGame::GamesPlayed(int gid) { return std::max(0, MyUtils::GetSaveInt(kPlayedPrefix + std::to_string(gid), 0)); }

std::vector<int> EndGame::RecentScores(int gid) {
  // A saved value can be anything: read at most the last ten numbers.
  std::string s = MyUtils::GetSaveString(kRecentPrefix + std::to_string(gid), "");
  if (s.size() > 256) s.erase(0, s.size() - 256);
  std::vector<int> out;
  long v = 0;
  bool digits = false;
  for (size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ',';
    if (c >= '0' && c <= '9') {
      if (v < 100000000) v = v * 10 + (c - '0');
      digits = true;
    } else if (c == ',') {
      if (digits) out.push_back(static_cast<int>(v));
      v = 0;
      digits = false;
    } else {
      return {};  // not a list this game wrote
    }
  }
  if (out.size() > static_cast<size_t>(kRecentCount)) out.erase(out.begin(), out.end() - kRecentCount);
  return out;
}

void EndGame::RecordAndShowStats(int gid, int theScore, int best) {
  const int played = GamesPlayed(gid) + 1;
  MyUtils::UpdateSaveInt(kPlayedPrefix + std::to_string(gid), played);
  std::vector<int> recent = RecentScores(gid);
  recent.push_back(std::max(0, theScore));
  if (recent.size() > static_cast<size_t>(kRecentCount)) recent.erase(recent.begin());
  std::string list;
  for (size_t i = 0; i < recent.size(); ++i) list += (i ? "," : "") + std::to_string(recent[i]);
  MyUtils::UpdateSaveString(kRecentPrefix + std::to_string(gid), list);

  if (_TxtPlayed) _TxtPlayed->SetText("games played: " + std::to_string(played));
  int top = std::max(best, 1);
  for (int v : recent) top = std::max(top, v);
  const size_t first = kRecentCount - recent.size();  // bars fill from the right
  for (size_t i = 0; i < _RecentBars.size(); ++i) {
    ve::Image* bar = _RecentBars[i];
    if (!bar) continue;
    const bool has = i >= first;
    bar->gameObject().SetActive(has);
    if (!has) continue;
    const int v = recent[i - first];
    // A score of 0 still shows as a sliver, so the game counts on the plot.
    const float h = std::max(4.0f, recentBarHeight * static_cast<float>(v) / static_cast<float>(top));
    if (auto* rt = bar->gameObject().GetComponent<ve::RectTransform>()) rt->sizeDelta.y = h;
    bar->color = i + 1 == _RecentBars.size() ? latestColor : recentColor;
  }
  if (_TxtRoundNote) {
    _TxtRoundNote->SetText(roundNote);
    _TxtRoundNote->gameObject().SetActive(!roundNote.empty());
  }
  roundNote.clear();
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
