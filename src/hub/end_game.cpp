#include "hub/end_game.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "content/games.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/platform/services.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace vellora {

void EndGame::Put(ve::Text* t, std::string_view s) {
  // Into the label's own buffer: a line rewritten at each game over keeps it.
  if (t && t->text != s) t->text.assign(s.data(), s.size());
}

std::string_view EndGame::Format(std::string_view head, int v) {
  const size_t n = std::min(head.size(), sizeof line_ - 12);
  std::memcpy(line_, head.data(), n);
  char* end = std::to_chars(line_ + n, line_ + sizeof line_, v).ptr;
  return {line_, static_cast<size_t>(end - line_)};
}

std::string_view EndGame::ShortNumber(int v, char (&buf)[12]) {
  v = std::max(0, v);
  auto put = [&buf](int whole, int tenth, char unit) {
    char* p = std::to_chars(buf, buf + 8, whole).ptr;
    if (tenth >= 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + tenth);
    }
    if (unit) *p++ = unit;
    return std::string_view(buf, static_cast<size_t>(p - buf));
  };
  if (v < 1000) return put(v, -1, 0);
  if (v < 10000) return put(v / 1000, (v % 1000) / 100, 'k');
  if (v < 1000000) return put(v / 1000, -1, 'k');
  if (v < 10000000) return put(v / 1000000, (v % 1000000) / 100000, 'M');
  return put(v / 1000000, -1, 'M');
}

void EndGame::PrepareFor(int gid) {
  prepared_gid_ = gid;
  char num[12];
  const std::string_view id(num, static_cast<size_t>(std::to_chars(num, num + sizeof num, gid).ptr - num));
  // A game without a board still keeps its best under the usual key.
  if (const std::string_view key = content::LeaderboardKey(gid); !key.empty())
    ldbID.assign(key);
  else
    ldbID.assign(MyCommon::_LDBPrefix).append(id);
  played_key_.assign(kPlayedPrefix).append(id);
  recent_key_.assign(kRecentPrefix).append(id);
  star_key_.assign(MyUtils::_BestStarKey).append(id);
  recent_n_ = ParseRecent(MyUtils::GetSaveString(recent_key_, ""), recent_);
  // Ten scores of up to ten digits and their commas.
  recent_text_.reserve(kRecentCount * 11);
  for (ve::Text* t : {cScore, bScore, _TxtPlayed})
    if (t) t->text.reserve(sizeof line_);
  for (ve::Text* t : _RecentValues)
    if (t) t->text.reserve(12);
  if (_TxtRoundNote) _TxtRoundNote->text.reserve(128);  // a song's title fits
}

void EndGame::showTheOver(int theScore) {
  // The advert is asked for on every game over; it lives on the persistent
  // object, so it still shows if the player leaves within the delay.
  if (AdsNetwork* ads = AdsNetwork::Find()) ads->callShowAd(0.2f);

  const int gid = MyCommon::Get().playingGame;
  if (gid != prepared_gid_) PrepareFor(gid);
  const int best = MyUtils::GetSaveInt(ldbID, 0);
  Put(bScore, Format("best: ", best));
  last_stars_ = 0;
  last_new_best_ = false;
  // A round without a score changes no saved value: the record shows as it was.
  RecordAndShowStats(theScore, best, theScore > 0);

  if (theScore <= 0) {
    Put(cScore, "NO SCORE");
    // Nothing is rated or saved; a panel reused by an on-the-spot replay must
    // not keep showing the last game's stars and badge.
    for (ve::Image* s : _Stars)
      if (s) s->color = CLForStar[0];
    if (_DLCompletion) _DLCompletion->SetActive(false);
    if (onBadge) onBadge(false);
    return;
  }
  Put(cScore, Format("score: ", theScore));

  const int stars = MyUtils::CalculateBestStar(gid, theScore);
  last_stars_ = stars;
  for (size_t i = 0; i < _Stars.size(); ++i) {
    if (!_Stars[i]) continue;
    _Stars[i]->color = CLForStar[0];
    if (static_cast<int>(i) < stars) _Stars[i]->color = CLForStar[1];
  }

  if (theScore > best) {
    last_new_best_ = true;
    Put(bScore, "new best score");
    // The best stars, under the key MyUtils::SaveBestStar writes; saved
    // with the best score and the record in one write.
    if (ve::Store* st = engine().Get<ve::Store>()) st->SetInt(star_key_, stars);
    MyUtils::UpdateSaveInt(ldbID, theScore);
    if (auto* svc = engine().Get<ve::Services>(); svc && svc->leaderboards)
      svc->leaderboards->ReportScore(ldbID, theScore);
  } else {
    SaveRecord();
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

int EndGame::ParseRecent(std::string_view s, std::array<int, kRecentCount>& out) {
  // A saved value can be anything: read at most the last ten numbers.
  if (s.size() > 256) s.remove_prefix(s.size() - 256);
  int n = 0;
  long v = 0;
  bool digits = false;
  for (size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ',';
    if (c >= '0' && c <= '9') {
      if (v < 100000000) v = v * 10 + (c - '0');
      digits = true;
    } else if (c == ',') {
      if (digits) {
        if (n == kRecentCount) {
          std::copy(out.begin() + 1, out.end(), out.begin());  // the oldest goes
          --n;
        }
        out[static_cast<size_t>(n++)] = static_cast<int>(v);
      }
      v = 0;
      digits = false;
    } else {
      return 0;  // not a list this game wrote
    }
  }
  return n;
}

std::vector<int> EndGame::RecentScores(int gid) {
  std::array<int, kRecentCount> a{};
  const int n = ParseRecent(MyUtils::GetSaveString(kRecentPrefix + std::to_string(gid), ""), a);
  return {a.begin(), a.begin() + n};
}

void EndGame::SaveRecord() {
  // A write of what is already held flushes every value set before it.
  MyUtils::UpdateSaveString(recent_key_, recent_text_);
}

void EndGame::RecordAndShowStats(int theScore, int best, bool record) {
  // Set here and written with the rest of the game over (SaveRecord or the
  // new best), in one write rather than one each: each is a transaction.
  ve::Store* st = engine().Get<ve::Store>();
  int played = std::max(0, MyUtils::GetSaveInt(played_key_, 0));
  if (record) {
    ++played;
    if (st) st->SetInt(played_key_, played);
    if (recent_n_ == kRecentCount) {
      std::copy(recent_.begin() + 1, recent_.end(), recent_.begin());
      --recent_n_;
    }
    recent_[static_cast<size_t>(recent_n_++)] = std::max(0, theScore);
    recent_text_.clear();
    for (int i = 0; i < recent_n_; ++i) {
      char num[12];
      if (i) recent_text_.push_back(',');
      recent_text_.append(num, std::to_chars(num, num + sizeof num, recent_[static_cast<size_t>(i)]).ptr);
    }
    if (st) st->SetString(recent_key_, recent_text_);
  }

  Put(_TxtPlayed, Format("games played: ", played));
  // Scaled to these ten games, not the all-time best: recent scores far
  // under the best still read apart, and each bar carries its number.
  (void)best;
  int top = 1;
  for (int i = 0; i < recent_n_; ++i) top = std::max(top, recent_[static_cast<size_t>(i)]);
  const size_t count = static_cast<size_t>(recent_n_);
  const size_t first = kRecentCount - count;  // bars fill from the right
  for (size_t i = 0; i < _RecentBars.size(); ++i) {
    ve::Image* bar = _RecentBars[i];
    if (!bar) continue;
    const bool has = i >= first;
    bar->gameObject().SetActive(has);
    ve::Text* value = _RecentValues[i];
    if (value) value->gameObject().SetActive(has);
    if (!has) continue;
    const int v = recent_[i - first];
    if (value) {
      char buf[12];
      Put(value, ShortNumber(v, buf));
      value->color = i + 1 == _RecentBars.size() ? latestColor : recentColor;
    }
    // A score of 0 still shows as a sliver, so the game counts on the plot.
    const float h = std::max(4.0f, recentBarHeight * static_cast<float>(v) / static_cast<float>(top));
    if (auto* rt = bar->gameObject().GetComponent<ve::RectTransform>()) rt->sizeDelta.y = h;
    bar->color = i + 1 == _RecentBars.size() ? latestColor : recentColor;
  }
  if (_TxtRoundNote) {
    Put(_TxtRoundNote, roundNote);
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
