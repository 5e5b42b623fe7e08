// PostgreSQL storage over libpq. The writer's batch goes in one pipeline:
// BEGIN, one statement per report (its nonce and its three bests), COMMIT,
// so a batch costs one round trip and one commit.
#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>

#include "storage.h"

namespace lb {
namespace {

// Keeps players, best scores, used nonces and refusal counts in four PostgreSQL tables. Open must
// succeed first: it makes two connections, creates the tables and prepares the report statement.
// From then on score batches and nonce cleanup go over one connection, while loading, player
// changes and refusal counts go over the other, so a long load does not hold up a batch. Each
// connection has its own mutex, held for the whole exchange because a libpq connection serves one
// command at a time. Errors come back as false plus a text, except in nonce cleanup and refusal
// counting, which ignore them.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, secret TEXT NOT NULL, name TEXT NOT NULL,"
    " created_ms BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores(board INTEGER NOT NULL, win INTEGER NOT NULL, period BIGINT NOT NULL,"
    " player TEXT NOT NULL, score INTEGER NOT NULL, at_ms BIGINT NOT NULL, PRIMARY KEY(win, period, board, player));"
    "CREATE TABLE IF NOT EXISTS nonces(player TEXT NOT NULL, nonce TEXT NOT NULL, expires_ms BIGINT NOT NULL,"
    " PRIMARY KEY(player, nonce));"
    "CREATE INDEX IF NOT EXISTS nonces_expiry ON nonces(expires_ms);"
    "CREATE TABLE IF NOT EXISTS refusals(reason TEXT NOT NULL, board INTEGER NOT NULL, count BIGINT NOT NULL,"
    " PRIMARY KEY(reason, board));";

// $1 player, $2 nonce, $3 expiry, $4 board, $5 score, $6 at, $7 day, $8 week.
// Nothing is written when the nonce was used; the count says which.
constexpr const char* kReport =
    "WITH n AS (INSERT INTO nonces(player, nonce, expires_ms) VALUES($1, $2, $3) ON CONFLICT DO NOTHING RETURNING 1),"
    " s AS (INSERT INTO scores(board, win, period, player, score, at_ms)"
    "  SELECT $4::int, v.w, v.p, $1, $5::int, $6::bigint"
    "  FROM (VALUES (0, 0::bigint), (1, $7::bigint), (2, $8::bigint)) AS v(w, p) WHERE EXISTS (SELECT 1 FROM n)"
    "  ON CONFLICT (win, period, board, player) DO UPDATE SET score = excluded.score, at_ms = excluded.at_ms"
    "  WHERE excluded.score > scores.score)"
    " SELECT count(*) FROM n";

class PgStorage final : public Storage {
 public:
  explicit PgStorage(std::string url) : url_(std::move(url)) {}
  // Open may have stopped before making misc_, hence the null checks. PQfinish is also due for a
  // connection that failed to connect.
  ~PgStorage() override {
    if (write_) PQfinish(write_);
    if (misc_) PQfinish(misc_);
  }
  std::string Kind() const override { return "PostgreSQL"; }

  bool Open(std::string& err) override {
    // A repeated call with a live write connection keeps both connections and the prepared
    // statement.
    if (write_ && PQstatus(write_) == CONNECTION_OK) return true;
    for (PGconn** c : {&write_, &misc_}) {
      *c = PQconnectdb(url_.c_str());
      if (PQstatus(*c) != CONNECTION_OK) {
        err = std::string("cannot reach PostgreSQL: ") + PQerrorMessage(*c);
        return false;
      }
    }
    // The tables must exist before the prepare below, since the server resolves the table names in
    // kReport at that moment.
    if (!Exec(misc_, kSchema, err)) return false;
    PGresult* r = PQprepare(write_, "report", kReport, 8, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) err = PQresultErrorMessage(r);
    PQclear(r);
    return ok;
  }

  bool LoadPlayers(const std::function<void(PlayerRow&&)>& fn, std::string& err) override {
    // The callback runs with misc_mu_ held, so it must not call back into a method that takes the
    // same mutex, such as AddPlayer or Rename; that would deadlock.
    std::lock_guard<std::mutex> lock(misc_mu_);
    return Stream("SELECT id, secret, name, created_ms FROM players", {}, err, [&](PGresult* r) {
      // The values point into the result, which Stream clears after this call; building strings
      // from them here copies them in time.
      fn({PQgetvalue(r, 0, 0), PQgetvalue(r, 0, 1), PQgetvalue(r, 0, 2), std::atoll(PQgetvalue(r, 0, 3))});
    });
  }

  bool LoadScores(int window, int64_t period, const std::function<void(ScoreRow&&)>& fn, std::string& err) override {
    std::lock_guard<std::mutex> lock(misc_mu_);
    return Stream("SELECT board, player, score, at_ms FROM scores WHERE win = $1 AND period = $2",
                  {std::to_string(window), std::to_string(period)}, err, [&](PGresult* r) {
                    fn({std::atoi(PQgetvalue(r, 0, 0)), window, period, PQgetvalue(r, 0, 1),
                        std::atoi(PQgetvalue(r, 0, 2)), std::atoll(PQgetvalue(r, 0, 3))});
                  });
  }

  // An id that exists already is no SQL error: ON CONFLICT DO NOTHING succeeds with "0" rows
  // touched. The row count therefore tells a new player ("1") from a taken id, and the stored
  // secret and name stay as they were.
  bool AddPlayer(const PlayerRow& p, std::string& err) override {
    std::lock_guard<std::mutex> lock(misc_mu_);
    const std::string created = std::to_string(p.created_ms);
    const char* v[] = {p.id.c_str(), p.secret.c_str(), p.name.c_str(), created.c_str()};
    PGresult* r = PQexecParams(misc_,
                               "INSERT INTO players(id, secret, name, created_ms) VALUES($1, $2, $3, $4)"
                               " ON CONFLICT DO NOTHING",
                               4, nullptr, v, nullptr, nullptr, 0);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) err = PQresultErrorMessage(r);
    else if (std::string(PQcmdTuples(r)) != "1") ok = false, err = "player id taken";
    PQclear(r);
    return ok;
  }

  // Success means the statement ran. An id without a row updates nothing and still gives true.
  bool Rename(const std::string& id, const std::string& name, std::string& err) override {
    std::lock_guard<std::mutex> lock(misc_mu_);
    const char* v[] = {name.c_str(), id.c_str()};
    PGresult* r = PQexecParams(misc_, "UPDATE players SET name = $1 WHERE id = $2", 2, nullptr, v, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) err = PQresultErrorMessage(r);
    PQclear(r);
    return ok;
  }

  bool WriteReports(const std::vector<ReportWrite>& batch, std::vector<bool>& accepted, std::string& err) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    // All false until the commit is confirmed, so every early return leaves no report marked as
    // accepted.
    accepted.assign(batch.size(), false);
    // Prepared statements belong to a session and PQreset opens a new one, so "report" has to be
    // prepared again. This comes before pipeline mode, where the blocking PQprepare is not
    // allowed.
    if (PQstatus(write_) != CONNECTION_OK) {
      PQreset(write_);
      if (PQstatus(write_) != CONNECTION_OK) return err = PQerrorMessage(write_), false;
      PGresult* r = PQprepare(write_, "report", kReport, 8, nullptr);
      PQclear(r);
    }
    if (PQenterPipelineMode(write_) != 1) return err = PQerrorMessage(write_), false;
    bool sent = PQsendQueryParams(write_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    std::vector<std::string> text(batch.size() * 7);
    for (size_t i = 0; sent && i < batch.size(); ++i) {
      const ReportWrite& w = batch[i];
      std::string* t = &text[i * 7];
      t[0] = std::to_string(w.nonce_expires_ms);
      // Board, score and time are read from the first row only and used for all three windows, so
      // the rows of a report must agree on them. The daily and weekly rows add just their period;
      // the all-time period is the literal 0 in kReport.
      t[1] = std::to_string(w.rows[0].board);
      t[2] = std::to_string(w.rows[0].score);
      t[3] = std::to_string(w.rows[0].at_ms);
      t[4] = std::to_string(w.rows[kDaily].period);
      t[5] = std::to_string(w.rows[kWeekly].period);
      // The order must match $1 to $8 in kReport.
      const char* v[] = {w.player.c_str(), w.nonce.c_str(), t[0].c_str(), t[1].c_str(),
                         t[2].c_str(),     t[3].c_str(),    t[4].c_str(), t[5].c_str()};
      sent = PQsendQueryPrepared(write_, "report", 8, v, nullptr, nullptr, 0) == 1;
    }
    sent = sent && PQsendQueryParams(write_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQpipelineSync(write_) == 1;
    if (!sent) {
      err = PQerrorMessage(write_);
      PQexitPipelineMode(write_);
      PQreset(write_);  // the pipeline is in an unknown state
      return false;
    }
    bool ok = true;
    std::vector<bool> got(batch.size(), false);
    // Each query's results end with a null; the sync ends the pipeline.
    for (size_t q = 0; q < batch.size() + 2; ++q) {
      // Reading up to the null is what moves libpq on to the next query's results.
      while (PGresult* r = PQgetResult(write_)) {
        const ExecStatusType st = PQresultStatus(r);
        // For a batch of 3, q = 0 is BEGIN, 1 to 3 are the reports and 4 is COMMIT, so query q
        // answers for report q - 1. After a failed statement the server skips the rest up to the
        // sync, COMMIT included, and the whole batch counts as failed.
        if (q == 0 || q == batch.size() + 1) {
          if (st != PGRES_COMMAND_OK) ok = false, err = PQresultErrorMessage(r);
        } else if (st == PGRES_TUPLES_OK && PQntuples(r) == 1) {
          // A count of 1 means the nonce was new, even when no best was raised: with 500 stored, a
          // 480 or another 500 changes no score row and is still accepted. A count of 0 is a used
          // nonce, also when its first use is earlier in this same batch.
          got[q - 1] = std::atoi(PQgetvalue(r, 0, 0)) == 1;
        } else {
          ok = false;
          if (err.empty()) err = PQresultErrorMessage(r);
        }
        PQclear(r);
      }
    }
    // The sync has a result of its own, which must be read before pipeline mode can be left. If
    // the connection was lost this may be null, which PQresultStatus reports as a fatal error.
    PGresult* sync = PQgetResult(write_);
    if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC) ok = false;
    PQclear(sync);
    PQexitPipelineMode(write_);
    // Copied only after COMMIT succeeded, so a true entry always stands for a durable report.
    if (ok) accepted = got;
    return ok;
  }

  void ForgetNonces(int64_t before) override {
    // Shares the writer's connection, so the lock also keeps this out of a running pipeline, where
    // PQexecParams is refused. A nonce expiring exactly at `before` stays.
    std::lock_guard<std::mutex> lock(write_mu_);
    const std::string b = std::to_string(before);
    const char* v[] = {b.c_str()};
    PQclear(PQexecParams(write_, "DELETE FROM nonces WHERE expires_ms < $1", 1, nullptr, v, nullptr, nullptr, 0));
  }

  // The first refusal for a reason and board inserts a count of 1; later ones add 1 in the server,
  // with no read beforehand.
  void CountRefusal(const std::string& reason, int board) override {
    std::lock_guard<std::mutex> lock(misc_mu_);
    const std::string b = std::to_string(board);
    const char* v[] = {reason.c_str(), b.c_str()};
    PQclear(PQexecParams(misc_,
                         "INSERT INTO refusals(reason, board, count) VALUES($1, $2, 1)"
                         " ON CONFLICT (reason, board) DO UPDATE SET count = refusals.count + 1",
                         2, nullptr, v, nullptr, nullptr, 0));
  }

 private:
  static bool Exec(PGconn* c, const char* sql, std::string& err) {
    // PQexec runs all statements in the string as one transaction, stops at the first error and
    // returns the last result, so a single check covers the whole schema.
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) err = PQresultErrorMessage(r);
    PQclear(r);
    return ok;
  }
  // Rows one at a time, so a million players never sit in one result.
  template <class Fn>
  bool Stream(const char* sql, const std::vector<std::string>& params, std::string& err, Fn&& row) {
    std::vector<const char*> v;
    for (const auto& p : params) v.push_back(p.c_str());
    // Single-row mode must be set right after sending, before the first PQgetResult.
    if (PQsendQueryParams(misc_, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0) != 1 ||
        PQsetSingleRowMode(misc_) != 1) {
      err = PQerrorMessage(misc_);
      return false;
    }
    bool ok = true;
    // The loop runs to the null even after an error, as the connection takes no new command before
    // that. Rows arrive as PGRES_SINGLE_TUPLE, then an empty PGRES_TUPLES_OK marks the end. A
    // failure midway returns false after some rows were already handed over.
    while (PGresult* r = PQgetResult(misc_)) {
      const ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_SINGLE_TUPLE) row(r);
      else if (st != PGRES_TUPLES_OK) ok = false, err = PQresultErrorMessage(r);
      PQclear(r);
    }
    return ok;
  }

  std::string url_;
  // write_ is guarded by write_mu_ and misc_ by misc_mu_. Open takes neither lock, so it has to
  // finish before other threads use the object.
  PGconn* write_ = nullptr;
  PGconn* misc_ = nullptr;
  std::mutex write_mu_, misc_mu_;
};

}  // namespace

// Nothing connects here; a bad URL or an unreachable server shows up only when Open is called.
std::unique_ptr<Storage> MakePostgresStorage(const std::string& url) { return std::make_unique<PgStorage>(url); }

}  // namespace lb
