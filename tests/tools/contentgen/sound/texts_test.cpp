// The content tables: fixed names, the quiz layout, and that every quiz
// answer follows from the group's history as the game tells it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "content/texts.h"

using namespace content;

// Saved keys, boards and screenshots name these; a new game comes after them.
TEST(Texts, TheFirstTwelveGamesKeepTheirNames) {
  const char* expected[] = {
      "Razi zivu dad oraru", "Hearty",     "Jump Tap",       "Up and Down",
      "Angle Jump",          "Song Guess", "Name Check",     "Music Cocktail",
      "Wheel Of Song",       "Reverse Song", "Eyes, Noses, Lips", "Feel The Beat"};
  // This stops the test on a short table, because the loop below reads twelve rows and would run
  // past the end.
  ASSERT_GE(kGameCount, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(kGameRows[i].name, expected[i]) << "game " << i;
}

// What readers of the table take for granted about its rows.
TEST(GamesTable, RowsKeepTheShapeTheirReadersRelyOn) {
  std::set<std::string_view> names;
  // Each pair is a group and a slot. The set catches two tiles in one place here and serves the
  // gap check after the loop.
  std::set<std::pair<int, int>> places;
  for (int i = 0; i < kGameCount; ++i) {
    const GameRow& g = kGameRows[i];
    SCOPED_TRACE(g.name);
    // The scene, tile and board names below are built from the same index, so row 3 must hold GM3,
    // Images/tile3 and, if it has a board, Leaderboard3. A row inserted in the middle would break
    // all of these for the rows after it.
    EXPECT_EQ(g.id, i) << "ids run in row order from 0";
    EXPECT_EQ(g.scene, "GM" + std::to_string(i));
    EXPECT_TRUE(names.insert(g.name).second) << "names are unique";
    EXPECT_TRUE(places.insert({static_cast<int>(g.group), g.slot}).second) << "one tile a place";
    EXPECT_TRUE(g.leaderboard.empty() || g.leaderboard == "Leaderboard" + std::to_string(i));
    EXPECT_EQ(g.tile, "Images/tile" + std::to_string(i));
    EXPECT_TRUE(g.music.empty() || g.music.substr(0, 6) == "Music/");
    // Thresholds must rise strictly, or two star counts would be reached at the same score. An
    // unrated row has to hold exactly kNoStars, not leftover numbers.
    if (g.rated()) {
      EXPECT_LT(g.stars[0], g.stars[1]);
      EXPECT_LT(g.stars[1], g.stars[2]);
    } else {
      EXPECT_EQ(g.stars, kNoStars);
    }
    // A mission asks for two stars, and its best is kept under the board's key.
    if (g.mission) {
      EXPECT_TRUE(g.rated());
      EXPECT_FALSE(g.leaderboard.empty());
    }
  }
  // Each page's slots run from 0 without a gap, so tiles fill its rows.
  for (int group = 0; group < kHubGroupCount; ++group) {
    // n is the number of tiles in the group. No two tiles share a place, so finding slots 0 to n-1
    // also proves that none lies beyond them. Slots 0, 1 and 3 give n = 3, and the missing slot 2
    // fails.
    int n = 0;
    for (const GameRow& g : kGameRows) n += static_cast<int>(g.group) == group;
    for (int slot = 0; slot < n; ++slot) EXPECT_TRUE(places.count({group, slot})) << group << "/" << slot;
  }
}

TEST(GamesTable, AnAddedRowIsFoundUntilDroppedAndCannotTakeAnId) {
  GameRow extra = kGameRows[0];
  // Built-in ids run from 0 to kGameCount - 1, so this is the first free one.
  extra.id = kGameCount;
  extra.name = "Extra";
  ASSERT_TRUE(AddGameRow(extra));
  EXPECT_EQ(GameName(kGameCount), "Extra");
  EXPECT_EQ(static_cast<int>(Games().size()), kGameCount + 1);
  EXPECT_FALSE(AddGameRow(extra)) << "the same id twice";
  GameRow clash = extra;
  // Id 3 belongs to a built-in row. The add must be refused and the old row left as it was, which
  // the name check after it confirms.
  clash.id = 3;
  EXPECT_FALSE(AddGameRow(clash));
  EXPECT_EQ(GameName(3), "Up and Down");
  // Added rows outlive the calls that add them, so they are dropped here before the lookups are
  // checked again. Without this, later tests in the same process would see the extra game.
  DropAddedGameRows();
  EXPECT_EQ(FindGame(kGameCount), nullptr);
  EXPECT_EQ(GameName(kGameCount), "");
  EXPECT_EQ(static_cast<int>(Games().size()), kGameCount);
  // Unknown and unrated games are rated on the default thresholds.
  EXPECT_EQ(StarsOf(99), kDefaultStars);
  EXPECT_EQ(StarsOf(11), kDefaultStars);
  // The outer parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the commas inside the braces.
  EXPECT_EQ(StarsOf(4), (StarThresholds{35000, 40000, 56000}));
  // A game without a board gives an empty key rather than one made up from its id.
  EXPECT_EQ(LeaderboardKey(10), "");
  EXPECT_EQ(LeaderboardKey(9), "Leaderboard9");
}

TEST(Texts, SongTitlesRepeatOnlyForEightAndFortyEight) {
  EXPECT_EQ(kSongTitles[8], kSongTitles[48]);
  std::set<std::string_view> seen;
  for (int i = 0; i < kSongCount; ++i) {
    EXPECT_FALSE(kSongTitles[i].empty()) << i;
    // Song 48 is left out because its title is already in the set from song 8. Song 8 itself stays
    // in, so a third copy elsewhere would still fail.
    if (i == 48) continue;
    EXPECT_TRUE(seen.insert(kSongTitles[i]).second) << "duplicate title at " << i << ": " << kSongTitles[i];
  }
  // Titles are spoken by the synthesiser, so keep them to plain text.
  for (int i = 0; i < kSongCount; ++i)
    for (char c : kSongTitles[i])
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '\'')
          << "song " << i;
}

TEST(Texts, MembersAreShortWithDistinctInitials) {
  std::set<char> initials;
  for (int i = 0; i < kMemberCount; ++i) {
    EXPECT_GE(kMembers[i].size(), 2u);
    EXPECT_LE(kMembers[i].size(), 8u);
    EXPECT_TRUE(initials.insert(kMembers[i][0]).second) << kMembers[i];
    // The two tables run in parallel: index i must mean the same member in both.
    EXPECT_EQ(kProfiles[i].name, kMembers[i]);
  }
}

TEST(Texts, BeatSongsStartWithFiveMedleys) {
  std::set<std::string_view> seen;
  for (int i = 0; i < kBeatSongCount; ++i) {
    // A title shorter than the prefix is safe to cut this way, since substr from 0 returns what
    // there is and the comparison is then false.
    bool medley = kBeatSongTitles[i].substr(0, kMedleyPrefix.size()) == kMedleyPrefix;
    // This checks both directions: the first kMedleyCount titles carry the prefix, and no later
    // title does.
    EXPECT_EQ(medley, i < kMedleyCount) << i << ": " << kBeatSongTitles[i];
    EXPECT_TRUE(seen.insert(kBeatSongTitles[i]).second) << kBeatSongTitles[i];
  }
}

TEST(Quiz, RightAnswersSitInTheFixedColumns) {
  // Columns count from 0, so row 2 has its right answer last of the four.
  const int columns[kQuizCount] = {1, 0, 3, 1, 2, 0, 3, 2, 1, 3};
  for (int r = 0; r < kQuizCount; ++r) {
    EXPECT_EQ(kQuiz[r].right, columns[r]) << "row " << r;
    // A set drops repeats, so fewer than four entries means that two choices read the same.
    std::set<std::string_view> answers(std::begin(kQuiz[r].answers), std::end(kQuiz[r].answers));
    EXPECT_EQ(answers.size(), 4u) << "row " << r << " repeats an answer";
    EXPECT_FALSE(kQuiz[r].question.empty());
  }
}

namespace {
const MemberProfile& byName(std::string_view n) {
  for (const auto& p : kProfiles)
    if (p.name == n) return p;
  // ADD_FAILURE records the failure but does not return, so the first profile is handed back to
  // keep the reference valid.
  ADD_FAILURE() << "no member " << n;
  return kProfiles[0];
}
// Packs the date as year, month, day, so that comparing numbers compares dates: 14 March 1999
// becomes 19990000 + 300 + 14 = 19990314. A larger key means a later birth, hence a younger
// member.
long birthKey(const MemberProfile& p) { return p.birth_year * 10000L + p.birth_month * 100 + p.birth_day; }
std::string_view right(int r) { return kQuiz[r].answers[kQuiz[r].right]; }
bool isMember(std::string_view n) {
  for (auto m : kMembers)
    if (m == n) return true;
  return false;
}
}  // namespace

// Each row's right answer is the one that the history supports, and only it.
TEST(Quiz, AnswersFollowFromTheHistory) {
  EXPECT_EQ(right(0), std::to_string(kDebutYear));

  const MemberProfile* youngest = &kProfiles[0];
  const MemberProfile* oldest = &kProfiles[0];
  for (const auto& p : kProfiles) {
    // The comparisons are strict, so if two members shared a birthday the one listed first would
    // be kept.
    if (birthKey(p) > birthKey(*youngest)) youngest = &p;
    if (birthKey(p) < birthKey(*oldest)) oldest = &p;
  }
  EXPECT_EQ(right(1), youngest->name);
  EXPECT_EQ(right(2), oldest->name);

  // Clue rows: the clue fits the right member only, among the four offered.
  auto onlyRightFits = [](int r, auto fits) {
    for (int c = 0; c < 4; ++c) {
      // Checked before byName is called, which would otherwise fall back to the first profile. A
      // failed ASSERT here leaves the lambda, not the whole test, so the other rows are still
      // checked.
      ASSERT_TRUE(isMember(kQuiz[r].answers[c])) << "row " << r;
      // Comparing the two booleans makes the right answer fit the clue and also makes the three
      // wrong ones miss it.
      EXPECT_EQ(fits(byName(kQuiz[r].answers[c])), c == kQuiz[r].right) << "row " << r << " col " << c;
    }
  };
  onlyRightFits(3, [](const MemberProfile& p) { return p.role.find("swimming") != std::string_view::npos; });
  onlyRightFits(4, [](const MemberProfile& p) { return p.role.find("violin") != std::string_view::npos; });
  // This compares the whole nickname text, unlike the role clues above, which look for a word
  // within it.
  onlyRightFits(6, [](const MemberProfile& p) { return p.nicknames == "Little Fox, Sunny"; });
  onlyRightFits(8, [](const MemberProfile& p) { return p.trainee_year == 2010; });
  for (int r : {1, 2})
    for (auto a : kQuiz[r].answers) EXPECT_TRUE(isMember(a)) << "row " << r;

  const MemberProfile& juno = byName("Juno");
  // The empty first entry lets birth_month, counted from 1, index the array directly.
  static const char* months[] = {"", "January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
  std::string birthday = std::string(months[juno.birth_month]) + " " + std::to_string(juno.birth_day) +
                         ", " + std::to_string(juno.birth_year);
  EXPECT_EQ(right(5), birthday);
  EXPECT_EQ(right(7), kFirstTour);
  EXPECT_EQ(right(9), kWebDrama);
}

// Players study from content/README.md: every right answer must be there.
TEST(Quiz, HistoryPageHoldsEveryRightAnswer) {
  // The path starts from the source folder, so the test does not depend on the directory it is run
  // from.
  std::ifstream f(std::string(VELLORA_SOURCE_DIR) + "/content/README.md");
  ASSERT_TRUE(f) << "content/README.md missing";
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string page = ss.str();
  for (int r = 0; r < kQuizCount; ++r)
    EXPECT_NE(page.find(std::string(right(r))), std::string::npos) << "row " << r << ": " << right(r);
  for (const auto& p : kProfiles) {
    EXPECT_NE(page.find(std::string(p.name)), std::string::npos);
    // The year may stand anywhere on the page here; the next test ties it to the member's own row.
    EXPECT_NE(page.find(std::to_string(p.trainee_year)), std::string::npos) << p.name;
  }
  EXPECT_NE(page.find("Little Fox"), std::string::npos);
  EXPECT_NE(page.find("swimming"), std::string::npos);
  EXPECT_NE(page.find("violin"), std::string::npos);
}

// The page and the tables tell one story: each member's row on the page
// gives the birthday, trainee year and nicknames that the quiz is built on,
// and the page's oldest-to-youngest line follows the birthdays.
TEST(Quiz, HistoryPageAgreesWithTheMemberFacts) {
  std::ifstream f(std::string(VELLORA_SOURCE_DIR) + "/content/README.md");
  ASSERT_TRUE(f) << "content/README.md missing";
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string page = ss.str();
  static const char* months[] = {"", "January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
  for (const auto& p : kProfiles) {
    // The whole table row is matched as one string, so spacing, bold marks and column order on the
    // page count too. Days have no leading zero: month 3 and day 5 print as "March 5".
    const std::string row = "| **" + std::string(p.name) + "** | " + months[p.birth_month] + " " +
                            std::to_string(p.birth_day) + ", " + std::to_string(p.birth_year) + " | " +
                            std::to_string(p.trainee_year) + " | " + std::string(p.nicknames) + " |";
    EXPECT_NE(page.find(row), std::string::npos) << "the page has no row " << row;
  }
  std::vector<const MemberProfile*> order;
  // Pointers are sorted instead of profiles, which leaves the table in its own order.
  for (const auto& p : kProfiles) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return birthKey(*a) < birthKey(*b); });
  std::string line = "From oldest to youngest: ";
  // The last name takes a full stop and the others a comma, so three names read "A, B, C.".
  for (size_t i = 0; i < order.size(); ++i)
    line += std::string(order[i]->name) + (i + 1 == order.size() ? "." : ", ");
  EXPECT_NE(page.find(line), std::string::npos) << line;
  // The year comes from the table, while the day and month are fixed in this text and must be
  // changed here if the page changes.
  EXPECT_NE(page.find("**Debut:** 14 August **" + std::to_string(kDebutYear) + "**"), std::string::npos);
}
