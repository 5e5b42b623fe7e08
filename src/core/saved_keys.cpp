/*
 * Describes the values the game keeps in its store in one constant table, finds the row that a
 * concrete stored key belongs to, and converts old Angle Jump bests to points. A row either names
 * one whole key or gives the word that a family of keys starts with, and the lookup tells the two
 * apart by the row's perIndex flag. The table only describes: the conversion goes to the store by
 * key and never reads the rows. The array's size is written by hand and is full, so a new row has
 * to raise it as well.
 */
#include "core/saved_keys.h"

#include <array>
#include <string>

#include "engine/store/store.h"

namespace vellora {

namespace {
// clang-format off
constexpr std::array<SavedKey, 43> kKeys = {{
    // ---- the game's own ----
    {"BestStarOfTheGame", true, "EndGame (MyUtils::SaveBestStar)", "int 0-3, per game id 0-9", false, true},
    {"GameIsUnlocked", false, "HomeControl", "int 1 once the entrance quiz is passed", false, true},
    {"PolicyAccept", false, "HomeControl", "int, 1000 once the policy is accepted (below 10: not yet)", false, false},
    {"OpenCount", false, "HomeControl (greeting)", "int, unlocked hub visits so far", false, true},
    {"Leaderboard", true, "EndGame", "int, best score per game id 0-9", false, true},
    {"UnlockGameProgress", false, "UnlockGame", "int 0-10, entrance questions answered right", false, true},
    {"KeyLivesLeft", false, "Lives", "int 0 to the most lives", false, false},
    {"KeyLastTimeLostLife", false, "Lives", "text, date-time (signed 64-bit local ticks)", false, false},
    {"CashSave", false, "Flowers", "int, flowers held", false, false},
    {"LastTimeIGetFree", false, "Flowers", "text, date-time of the last free flowers", false, false},
    {"LastTimeIWatchVideo", false, "Flowers", "text, date-time of the last video flowers", false, false},
    {"LastDayMissionsCreated", false, "DailyMission", "text, day stamp yyyyMMdd", false, false},
    {"MissionGameID_", true, "DailyMission", "int, game id of mission order 0-2", false, false},
    {"MissionReward", true, "DailyMission", "text, reward photo link of mission order 0-2", false, false},
    {"LastDayICompleted", true, "DailyMission", "text, day stamp of mission order 0-2", false, false},
    {"TheLastRewardOrder", false, "DailyMission", "int, next reward link in the cycle", false, false},
    {"FeelBeatClassic", true, "FTBPlay", "int, best score per beat song id", false, true},
    {"EyesNoseLipsProgress", false, "ENL_Main", "int, puzzle levels done", false, true},
    {"CrossPromotionShowCount", false, "MyPromotion", "int, promotion views shown", false, false},
    // ---- added ----
    {"ClockRecord", false, "ve::SteadyClock", "text \"1 <utc ticks> <boot ms> <device utc ticks> <boot id>\"", true, false},
    {"GamesPlayed", true, "EndGame", "int, scored rounds per game id 0-9", true, true},
    {"RecentScores", true, "EndGame", "text, last ten scores oldest first, \"12,3,31\"", true, true},
    {"MusicVolume", false, "SoundSettings", "int 0-100", true, false},
    {"EffectsVolume", false, "SoundSettings", "int 0-100", true, false},
    {"Muted", false, "SoundSettings", "int 0/1", true, false},
    {"BeatOffsetMs", false, "SoundSettings, FTBPlay calibration", "int -300 to 300, added to the song time", true, false},
    {"BeatVisualOffsetMs", false, "FTBPlay (Timing: flash)", "int ms, moves where orbs are drawn against the music", true, false},
    {"BeatInputOffsetMs", false, "FTBPlay (Timing: click track, result's Apply)", "int ms, moves how taps are judged", true, false},
    {"BeatSongOffsetMs", true, "FTBPlay (result's - and +)", "int ms per beat song id, on top of both", true, false},
    {"BeatBestAccuracy", true, "FTBPlay", "int, best accuracy per beat song id in tenths of a percent", true, true},
    {"BeatScrollSpeed", false, "FTBSongLib (Speed)", "int, scroll speed in tenths (7, 10, 13, 16 or 20; 10 as the scene sets it)", true, false},
    {"BeatLaneKey", true, "FTBSongLib (Keys)", "int, SDL keycode of lane 0-3", true, false},
    {"ShowAnswerAfterMiss", false, "SettingsPanel (PlayerChoices)", "int 0/1, default 0", true, false},
    {"HubMusic", false, "SettingsPanel (PlayerChoices)", "int 0/1, default 1", true, false},
    {"SmoothControls", false, "SettingsPanel (PlayerChoices)", "int 0/1, default 0", true, false},
    {"BackToGroup", false, "SettingsPanel (PlayerChoices)", "int 0/1, default 0", true, false},
    {"DesktopLeaderboard.", true, "ve::DesktopLeaderboards", "int, best per board name (desktop and browser)", true, true},
    {"LeaderboardPlayerId", false, "ve::LeaderboardClient", "text, random player id made on first use", true, false},
    {"LeaderboardPlayerSecret", false, "ve::LeaderboardClient", "text, the key that signs this player's reports", true, false},
    {"LeaderboardPlayerName", false, "ve::LeaderboardClient", "text, shown name, 2-16 letters, digits and spaces", true, false},
    {"LeaderboardNameSent", false, "ve::LeaderboardClient", "int 1 once the service has the name", true, false},
    {"LeaderboardOutbox", false, "ve::LeaderboardClient", "text, bests not yet sent, \"board:score\" pairs split by ';'", true, false},
    {kAngleJumpPointsMarker, false, "UpgradeSavedValues", "int 1 once Angle Jump's bests are in points", true, false},
}};
// clang-format on
}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const SavedKey> SavedKeys() { return kKeys; }

// Scans the rows in order and returns the first that fits, as a pointer into the constant table
// that the caller may keep; nullptr means no row describes the key.
const SavedKey* FindSavedKey(std::string_view k) {
  for (const SavedKey& s : kKeys) {
    const std::string_view key(s.key);
    if (!s.perIndex && k == key) return &s;
    // The size test turns away the bare word: "Leaderboard" alone would leave an empty rest, which
    // the digit test below would pass as an index.
    if (!s.perIndex || k.size() <= key.size() || k.substr(0, key.size()) != key) continue;
    // An index is decimal ("Leaderboard5"), so "LeaderboardOutbox" is not
    // one; a word ending in '.' takes a name ("DesktopLeaderboard.Leaderboard4").
    const std::string_view rest = k.substr(key.size());
    // Only the form of the index is checked, not its range: "Leaderboard42" finds the Leaderboard
    // row although its games end at 9. Reading the last character relies on no row having an empty
    // word.
    if (key.back() == '.' || rest.find_first_not_of("0123456789") == std::string_view::npos) return &s;
  }
  return nullptr;
}

// Runs its conversion once per store, with the marker as the record that it is done.
void UpgradeSavedValues(ve::Store& store) {
  if (store.GetInt(kAngleJumpPointsMarker, 0) == 1) return;
  // A best in points is 0 or a multiple of a planet's points; below one
  // planet's worth it can only be a count of planets.
  auto convert = [&](const std::string& key) {
    const int v = store.GetInt(key, 0);
    // A saved 3 becomes three planets' worth of points. The result is at least one planet's worth,
    // so a second pass would leave it alone. An absent key reads as 0 and is not written.
    if (v > 0 && v < kAngleJumpPointsPerPlanet) store.SetInt(key, v * kAngleJumpPointsPerPlanet);
  };
  // The same best may be held under two keys, the game's own and the desktop board's; both are
  // converted so that they stay in one unit.
  convert("Leaderboard4");
  convert("DesktopLeaderboard.Leaderboard4");
  // Set even when nothing was converted, so a new store is marked too and its later scores are
  // never taken for counts.
  store.SetInt(kAngleJumpPointsMarker, 1);
  // One flush after all the writes covers both bests and the marker together.
  store.Flush();
}

}  // namespace vellora
