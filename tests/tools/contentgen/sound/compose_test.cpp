// Each quiz clip is a tune of its own: the drawn styles never repeat, and
// across the table they spread over keys, metres, tempos and voices.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "compose.h"
#include "content/texts.h"

namespace {

TEST(QuizTunes, NoTwoSongsShareKeyTempoProgressionsAndVoices) {
  using Key = std::tuple<int, bool, int, double, std::array<int, 4>, std::array<int, 4>, int, int, int>;
  std::set<Key> styles;
  std::set<std::pair<int, bool>> keys;
  std::set<int> leads, tempos, metres;
  for (int n = 0; n < content::kSongCount; ++n) {
    const snd::SongStyle s = snd::quizSongStyle(n);
    const Key k{s.tonic, s.minor, s.beats, s.bpm, s.progA, s.progB, s.lead, s.pad, s.bass};
    EXPECT_TRUE(styles.insert(k).second) << "song " << n << " repeats the style of an earlier song";
    keys.insert({s.tonic, s.minor});
    leads.insert(s.lead);
    tempos.insert(int(s.bpm));
    metres.insert(s.beats);
    EXPECT_GE(s.bpm, 82);
    EXPECT_LE(s.bpm, 146);
  }
  // The same draw again gives the same style: the clip is rebuilt from it.
  const snd::SongStyle a = snd::quizSongStyle(8), b = snd::quizSongStyle(8);
  EXPECT_EQ(std::tie(a.tonic, a.bpm, a.progA, a.lead), std::tie(b.tonic, b.bpm, b.progA, b.lead));
  // The two songs that share a title must still sound different.
  const snd::SongStyle c = snd::quizSongStyle(48);
  EXPECT_TRUE(a.tonic != c.tonic || a.minor != c.minor || a.bpm != c.bpm);
  EXPECT_GE(keys.size(), 15u);
  EXPECT_GE(leads.size(), 6u);
  EXPECT_GE(tempos.size(), 30u);
  EXPECT_EQ(metres, (std::set<int>{3, 4}));
}

}  // namespace
