// One board window in memory: every player's best, ordered by score (higher
// first), then by when it was reached (earlier first), then by player. An
// order-statistic tree (GNU pb_ds, each node knowing its subtree's size)
// gives a player's rank and the entry at any rank in O(log n), so rank and
// neighbours never count over the table.
#pragma once
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace lb {

struct Entry {
  int32_t score = 0;
  int64_t at_ms = 0;
  uint32_t player = 0;  // index into the service's player table
};

struct EntryOrder {
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.score != b.score) return a.score > b.score;
    if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
    return a.player < b.player;
  }
};

class RankIndex {
 public:
  // Keeps the better of the player's current best and this one. True when
  // the board changed.
  bool Offer(uint32_t player, int32_t score, int64_t at_ms) {
    auto it = best_.find(player);
    if (it != best_.end()) {
      if (score <= it->second.score) return false;
      tree_.erase(it->second);
      it->second = {score, at_ms, player};
      tree_.insert(it->second);
      return true;
    }
    Entry e{score, at_ms, player};
    best_.emplace(player, e);
    tree_.insert(e);
    return true;
  }
  void Clear() {
    tree_.clear();
    best_.clear();
  }
  void Reserve(size_t n) { best_.reserve(n); }
  size_t size() const { return tree_.size(); }
  // 1-based rank; 0 when the player has no score here.
  size_t RankOf(uint32_t player, Entry* out = nullptr) const {
    auto it = best_.find(player);
    if (it == best_.end()) return 0;
    if (out) *out = it->second;
    return tree_.order_of_key(it->second) + 1;
  }
  // The entry at a 1-based rank (rank within 1..size()).
  const Entry& At(size_t rank) const { return *tree_.find_by_order(rank - 1); }
  // Ranks from..to inclusive, clipped to the board.
  void Range(size_t from, size_t to, const std::function<void(size_t, const Entry&)>& fn) const {
    if (from < 1) from = 1;
    if (to > tree_.size()) to = tree_.size();
    if (from > to) return;
    auto it = tree_.find_by_order(from - 1);
    for (size_t r = from; r <= to && it != tree_.end(); ++r, ++it) fn(r, *it);
  }

 private:
  using Tree = __gnu_pbds::tree<Entry, __gnu_pbds::null_type, EntryOrder, __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;
  Tree tree_;
  std::unordered_map<uint32_t, Entry> best_;
};

}  // namespace lb
