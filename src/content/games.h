// The games, one row each: everything the hub, the end panel, the missions,
// the leaderboard screen and the content generators need to know about a
// game that is not its own rules. Adding a game is adding a row here (and
// registering its scene builder under the row's scene name).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "content/puzzle_levels.h"

namespace content {

// The hub's pages of tiles.
enum class HubGroup : int { Arcade = 0, MusicQuiz = 1, PuzzleRhythm = 2 };
inline constexpr int kHubGroupCount = 3;

// The scores that earn one, two and three stars; all zero for a game the
// hub does not rate (its tile shows no stars).
using StarThresholds = std::array<int, 3>;
inline constexpr StarThresholds kNoStars{};
// What a score of a game without its own thresholds is rated on.
inline constexpr StarThresholds kDefaultStars{5, 15, 45};

struct GameRow {
  int id;
  std::string_view scene;  // "GM" followed by the id: the scene's name
  std::string_view name;   // shown on its tile, the leaderboard screen, missions
  HubGroup group;
  int slot;  // place on its group's page, left to right, top to bottom
  StarThresholds stars;
  bool mission;                 // may be one of the day's missions
  std::string_view leaderboard;  // saved best and shared board, "" for none
  std::string_view music;        // packaged loop "Music/<name>", "" for none
  std::string_view tile;         // tile picture
  uint32_t tile_colour;          // 0xRRGGBB behind the tile's art
  // A tile that shows progress instead of stars: the saved value and its end.
  std::string_view progress_key{};
  int progress_of = 0;
  // On a page of one game a row, the card beside the tile.
  std::string_view about_head{};
  std::string_view about_body{};

  bool rated() const { return stars[0] > 0; }
};

inline constexpr GameRow kGameRows[] = {
    {0, "GM0", "Razi zivu dad oraru", HubGroup::Arcade, 0, {5, 15, 45}, true, "Leaderboard0", "Music/razi",
     "Images/tile0", 0xff8a3d},
    {1, "GM1", "Hearty", HubGroup::Arcade, 1, {5, 15, 45}, true, "Leaderboard1", "Music/hearty", "Images/tile1",
     0xff5c8a},
    {2, "GM2", "Jump Tap", HubGroup::Arcade, 2, {5, 15, 45}, true, "Leaderboard2", "Music/jump_tap", "Images/tile2",
     0x3fb8ff},
    {3, "GM3", "Up and Down", HubGroup::Arcade, 3, {5, 15, 45}, true, "Leaderboard3", "Music/up_and_down",
     "Images/tile3", 0x8a6bff},
    {4, "GM4", "Angle Jump", HubGroup::Arcade, 4, {35000, 40000, 56000}, true, "Leaderboard4", "Music/angle_jump",
     "Images/tile4", 0x27c4a0},
    {5, "GM5", "Song Guess", HubGroup::MusicQuiz, 0, {10, 25, 60}, true, "Leaderboard5", "", "Images/tile5",
     0xff6f61},
    {6, "GM6", "Name Check", HubGroup::MusicQuiz, 1, {10, 25, 60}, true, "Leaderboard6", "", "Images/tile6",
     0x4f8bff},
    {7, "GM7", "Music Cocktail", HubGroup::MusicQuiz, 2, {3, 7, 14}, true, "Leaderboard7", "", "Images/tile7",
     0xd35cff},
    {8, "GM8", "Wheel Of Song", HubGroup::MusicQuiz, 3, {3, 7, 14}, true, "Leaderboard8", "", "Images/tile8",
     0xffb020},
    {9, "GM9", "Reverse Song", HubGroup::MusicQuiz, 4, {3, 7, 14}, true, "Leaderboard9", "", "Images/tile9",
     0x36c9e0},
    {10, "GM10", "Eyes, Noses, Lips", HubGroup::PuzzleRhythm, 0, kNoStars, false, "", "", "Images/tile10", 0xff7eb6,
     "EyesNoseLipsProgress", kPuzzleLevelCount, "68 photo levels",
     "Name the member behind a small window on a photo. A wrong name costs a life."},
    {11, "GM11", "Feel The Beat", HubGroup::PuzzleRhythm, 1, kNoStars, false, "", "", "Images/tile11", 0x6a5cff, "",
     0, "22 songs", "Tap the orbs on four lanes in time with the music. Songs download when you pick them."},
};
// The games this build ships; ids run 0 .. kGameCount - 1 in row order.
inline constexpr int kGameCount = static_cast<int>(std::size(kGameRows));

// Every game: the rows above, then any a test or tool added.
std::span<const GameRow> Games();
// The row of game `id`, or nullptr.
const GameRow* FindGame(int id);
// The game's name, "" for an id without a row.
std::string_view GameName(int id);
// The key of the game's saved best and board, "" when it has none.
std::string_view LeaderboardKey(int id);
// The scores for one, two and three stars (kDefaultStars for an unrated or unknown game).
const StarThresholds& StarsOf(int id);

// Adds a row after the shipped ones (a test's stand-in game); false when its
// id is taken. The row's strings must outlive the run. Called before the
// scenes that read the table are built: it may move the rows Games() spans.
bool AddGameRow(const GameRow& row);
// Takes back every added row.
void DropAddedGameRows();

}  // namespace content
