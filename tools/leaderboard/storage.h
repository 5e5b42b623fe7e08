// Where the leaderboard service keeps its players and scores. SQLite inside
// the process by default; PostgreSQL when started with a database URL. The
// service ranks in memory and uses storage only to load at start and to
// make every accepted report durable before it is acknowledged.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lb {

enum Window : int { kAllTime = 0, kDaily = 1, kWeekly = 2 };
constexpr int kWindows = 3;
constexpr int kBoards = 10;

struct PlayerRow {
  std::string id;      // 32 hex characters, made by the game
  std::string secret;  // the signing key the game made with it
  std::string name;
  int64_t created_ms = 0;
};

struct ScoreRow {
  int board = 0;
  int window = kAllTime;
  int64_t period = 0;  // 0 for all time; the UTC day or week number otherwise
  std::string player;
  int32_t score = 0;
  int64_t at_ms = 0;
};

// One accepted report: its nonce (refused when seen before) and the bests
// it may raise, one per window.
struct ReportWrite {
  std::string player;
  std::string nonce;
  int64_t nonce_expires_ms = 0;
  ScoreRow rows[kWindows];
};

class Storage {
 public:
  virtual ~Storage() = default;
  virtual bool Open(std::string& err) = 0;
  virtual std::string Kind() const = 0;
  virtual bool LoadPlayers(const std::function<void(PlayerRow&&)>& fn, std::string& err) = 0;
  virtual bool LoadScores(int window, int64_t period, const std::function<void(ScoreRow&&)>& fn,
                          std::string& err) = 0;
  // False when the id is taken (by another secret or at all).
  virtual bool AddPlayer(const PlayerRow& p, std::string& err) = 0;
  virtual bool Rename(const std::string& id, const std::string& name, std::string& err) = 0;
  // Writes the batch in one transaction. accepted[i] is false for a report
  // whose nonce was already used; the others are durable on return true.
  virtual bool WriteReports(const std::vector<ReportWrite>& batch, std::vector<bool>& accepted,
                            std::string& err) = 0;
  virtual void ForgetNonces(int64_t expired_before_ms) = 0;
  // Refused reports, counted for the operators (never shown).
  virtual void CountRefusal(const std::string& reason, int board) = 0;
};

std::unique_ptr<Storage> MakeSqliteStorage(const std::string& path);
// postgresql://user@host:port/db (libpq's own URL form). Null when this
// build has no PostgreSQL client.
std::unique_ptr<Storage> MakePostgresStorage(const std::string& url);

}  // namespace lb
