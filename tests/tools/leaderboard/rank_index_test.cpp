// The in-memory board against a plain sorted list: ranks, ties (the earlier
// score first), improvements only, and ranges at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/net/hmac.h"
#include "rank_index.h"
#include "service.h"

namespace {

TEST(RankIndex, MatchesASortedListThroughRandomReports) {
  lb::RankIndex idx;
  // The model is indexed by player number, and has tells a player with no report yet from one
  // whose best is 0.
  std::vector<lb::Entry> best(300, lb::Entry{0, 0, 0});
  std::vector<bool> has(300, false);
  // The fixed seed gives the same reports on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t p = rng() % 300;
    const int32_t score = static_cast<int32_t>(rng() % 50);  // many ties
    const bool better = !has[p] || score > best[p].score;
    // The loop counter serves as the time of the report. No two reports share a time, so equal
    // scores still have one definite order.
    EXPECT_EQ(idx.Offer(p, score, i), better);
    if (better) {
      best[p] = {score, i, p};
      has[p] = true;
    }
  }
  std::vector<lb::Entry> sorted;
  for (uint32_t p = 0; p < 300; ++p)
    if (has[p]) sorted.push_back(best[p]);
  std::sort(sorted.begin(), sorted.end(), lb::EntryOrder());
  ASSERT_EQ(idx.size(), sorted.size());
  for (size_t r = 0; r < sorted.size(); ++r) {
    lb::Entry e;
    // Ranks count from 1 while the vector counts from 0, hence r + 1. RankOf also fills in the
    // entry, and At below must lead back from the rank to the same player.
    EXPECT_EQ(idx.RankOf(sorted[r].player, &e), r + 1);
    EXPECT_EQ(e.score, sorted[r].score);
    EXPECT_EQ(idx.At(r + 1).player, sorted[r].player);
  }
  std::vector<size_t> ranks;
  // Both ends are inclusive and the far end is cut to the board: with 300 entries this asks for
  // ranks 298 to 305 and gets 298, 299 and 300.
  idx.Range(sorted.size() - 2, sorted.size() + 5, [&](size_t r, const lb::Entry&) { ranks.push_back(r); });
  EXPECT_EQ(ranks, (std::vector<size_t>{sorted.size() - 2, sorted.size() - 1, sorted.size()}));
  ranks.clear();
  // There is no rank 0, so the range starts at 1.
  idx.Range(0, 2, [&](size_t r, const lb::Entry&) { ranks.push_back(r); });
  EXPECT_EQ(ranks, (std::vector<size_t>{1, 2}));
}

TEST(RankIndex, EqualScoresRankByWhoReachedThemFirst) {
  lb::RankIndex idx;
  // The arguments are player, score and time. Player 5 is offered first but with the later time,
  // so player 6 must rank ahead: the time given decides, not the order of the calls.
  idx.Offer(5, 20, 300);
  idx.Offer(6, 20, 100);
  idx.Offer(7, 30, 500);
  EXPECT_EQ(idx.RankOf(7), 1u);
  EXPECT_EQ(idx.RankOf(6), 2u);
  EXPECT_EQ(idx.RankOf(5), 3u);
  // Rank 0 means the player is not on the board, which cannot be mistaken for a real rank.
  EXPECT_EQ(idx.RankOf(99), 0u);
  EXPECT_FALSE(idx.Offer(7, 30, 900)) << "an equal score is no new best";
}

TEST(BoardClock, DaysAndWeeksTurnAtUtcMidnightAndOnMonday) {
  // 2027-01-03 is a Sunday.
  const int64_t sunday_late = 1799020799000;  // 2027-01-03 23:59:59 UTC
  const int64_t monday = sunday_late + 1000;  // 2027-01-04 00:00:00 UTC
  EXPECT_EQ(lb::DayOf(monday), lb::DayOf(sunday_late) + 1);
  EXPECT_EQ(lb::WeekOf(monday), lb::WeekOf(sunday_late) + 1);
  // Six days back from Sunday the 3rd is Monday 2026-12-28, so a week also runs on across the new
  // year.
  EXPECT_EQ(lb::WeekOf(sunday_late), lb::WeekOf(sunday_late - 6 * 86400000LL)) << "Monday to Sunday is one week";
  EXPECT_EQ(lb::DayOf(0), 0);
  // The millisecond before the epoch belongs to day -1. Plain integer division rounds toward zero
  // and would put it in day 0.
  EXPECT_EQ(lb::DayOf(-1), -1);
}

TEST(PlayerNames, TwoToSixteenLettersDigitsAndSpaces) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"Fan 4821", true},         {"Al", true},   {"A", false},  {"  ", false},
               {"Sixteen chars ok", true}, {"Seventeen chars!", false},    {"Eve<script>", false},
               {"Zoë", false},             {"x\ny", false}, {"12", true}, {"Name;DROP", false}};
  // Length alone is not enough: two spaces are refused, while two digits pass.
  for (const auto& c : cases) EXPECT_EQ(lb::ValidName(c.name), c.ok) << c.name;
}

TEST(Signing, HmacSha256MatchesTheStandardVectors) {
  // RFC 4231 test case 2.
  EXPECT_EQ(ve::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than a block is hashed first (RFC 4231 test case 6).
  EXPECT_EQ(ve::HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // The plain hash is checked apart from the HMAC built on it, with a message that leaves nothing
  // but padding to process.
  const auto empty = ve::Sha256("");
  EXPECT_EQ(ve::ToHex(empty.data(), empty.size()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
