// Texts that are content: song titles, members, the entrance quiz and the
// beat-game song list (the games' names are in their table, games.h). The
// generators link against the same tables, so a spoken title always matches
// the one shown in the game.
#pragma once

#include <string_view>

#include "content/games.h"

namespace content {

inline constexpr int kSongCount = 93;
inline constexpr int kMemberCount = 7;
inline constexpr int kQuizCount = 10;
inline constexpr int kBeatSongCount = 22;
inline constexpr int kMedleyCount = 5;  // beat songs 0..4
inline constexpr std::string_view kMedleyPrefix = "Medley: ";
inline constexpr int kRewardCount = 88;

// Index = song number; clip "Song/m<n>". Songs 8 and 48 share one title
// (the debut single and its anniversary re-recording).
extern const std::string_view kSongTitles[kSongCount];

// Index = member index, fixed for the whole run.
extern const std::string_view kMembers[kMemberCount];

struct QuizRow {
  std::string_view question;
  std::string_view answers[4];  // columns 0..3
  int right;                    // column of the right answer
};
extern const QuizRow kQuiz[kQuizCount];

// Index = beat song id; file "ftb<n>.mp3". Entries 0..4 are medleys.
extern const std::string_view kBeatSongTitles[kBeatSongCount];

// Facts of the group's history that the quiz asks about (also written out
// for players in content/README.md).
struct MemberProfile {
  std::string_view name;  // same as kMembers[i]
  int birth_year, birth_month, birth_day;
  int trainee_year;
  std::string_view nicknames;
  std::string_view role;
};
extern const MemberProfile kProfiles[kMemberCount];

inline constexpr int kDebutYear = 2014;
inline constexpr std::string_view kFirstTour = "Lanternfall Tour";
inline constexpr std::string_view kWebDrama = "Seven Doors to Summer";

}  // namespace content
