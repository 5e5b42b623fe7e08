// Every saved value the game keeps, in one list: its key (or the word a
// per-index key starts with), its owner, its format, and whether "Reset
// progress" clears it. The game's own keys come first; the ones added for
// settings, records and the clock's guard follow them. A key saved anywhere
// that is not in this list is a mistake (a test plays the game and checks).
#pragma once
#include <span>
#include <string_view>

namespace ve {
class Store;
}

namespace vellora {

struct SavedKey {
  const char* key;     // the whole key, or the start of a per-index one
  bool perIndex;       // followed by an index (game id, order, song id) in decimal
  const char* owner;   // the code that writes it
  const char* format;  // what the value is
  bool added;          // false: one of the game's own keys
  bool progress;       // cleared by "Reset progress"
};

std::span<const SavedKey> SavedKeys();
// The entry a stored key belongs to, or nullptr.
const SavedKey* FindSavedKey(std::string_view stored_key);

// Angle Jump's best used to be saved in planets; it is in points now
// (2500 a planet). Converts a best from before, once; the marker says it ran.
inline constexpr const char* kAngleJumpPointsMarker = "AngleJumpBestInPoints";
inline constexpr int kAngleJumpPointsPerPlanet = 2500;
// One-time upgrades of values saved by older builds; run once the store is open.
void UpgradeSavedValues(ve::Store& store);

}  // namespace vellora
