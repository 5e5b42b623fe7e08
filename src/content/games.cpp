/*
 * Serves the game table from one run-time copy, seeded from kGameRows on first use, so added rows
 * are found by the same id scan as shipped ones.
 */
#include "content/games.h"

#include <vector>

namespace content {

namespace {

std::vector<GameRow>& Rows() {
  static std::vector<GameRow> rows(std::begin(kGameRows), std::end(kGameRows));
  return rows;
}

}  // namespace

std::span<const GameRow> Games() { return Rows(); }

// The pointer aims into the vector, so a later AddGameRow can leave it dangling.
const GameRow* FindGame(int id) {
  for (const GameRow& r : Rows())
    if (r.id == id) return &r;
  return nullptr;
}

std::string_view GameName(int id) {
  const GameRow* r = FindGame(id);
  return r ? r->name : std::string_view{};
}

std::string_view LeaderboardKey(int id) {
  const GameRow* r = FindGame(id);
  return r ? r->leaderboard : std::string_view{};
}

const StarThresholds& StarsOf(int id) {
  const GameRow* r = FindGame(id);
  // Id 10 has a row but kNoStars, so it gets 5, 15, 45 like an unknown id.
  return r && r->rated() ? r->stars : kDefaultStars;
}

bool AddGameRow(const GameRow& row) {
  if (FindGame(row.id)) return false;
  Rows().push_back(row);
  return true;
}

void DropAddedGameRows() { Rows().resize(std::size(kGameRows)); }

}  // namespace content
