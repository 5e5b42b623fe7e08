/*
 * Keeps leaderboard players, best scores, used nonces and refusal counts in one SQLite database
 * file. Open creates the schema, starts a checkpoint thread and prepares the statements, so it has
 * to succeed before the loads and writes. Those share one connection and hold mu_ for their whole
 * run. Reports are written a batch per transaction, and a report's nonce decides whether its
 * scores are looked at. The checkpoint thread has its own connection and mutex, and meets the
 * writers only inside SQLite.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "storage.h"

namespace lb {
namespace {

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(std::string path) : path_(std::move(path)) {}
  ~SqliteStorage() override {
    {
      // Setting stop_ under the mutex means the thread either sees it before waiting or is already
      // waiting when notified. Without the lock the notification could fall between its check and
      // its wait, and shutdown would sit out the timeout.
      std::lock_guard<std::mutex> lock(ckpt_mu_);
      stop_ = true;
    }
    ckpt_cv_.notify_all();
    if (checkpointer_.joinable()) checkpointer_.join();
    // Statements go before the connection, since sqlite3_close refuses to close while any are
    // outstanding. Finalizing a null statement does nothing, so a partly completed Open is
    // covered.
    for (sqlite3_stmt* s : {put_nonce_, put_score_, add_player_, rename_, refusal_}) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
  }

  std::string Kind() const override { return "SQLite"; }

  bool Open(std::string& err) override {
    if (db_) return true;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, and the message is read from
      // it. A null handle means it could not be allocated.
      err = "cannot open " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
      return false;
    }
    // A lock held by another connection, such as the checkpointer's, is waited for up to five
    // seconds before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    // WAL with a sync at every commit: an acknowledged report survives a
    // crash of the process and of the machine. Reports are committed in
    // batches, so the sync is shared.
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, secret TEXT NOT NULL, name TEXT NOT NULL,"
        " created_ms INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS scores(board INTEGER NOT NULL, win INTEGER NOT NULL, period INTEGER NOT NULL,"
        " player TEXT NOT NULL, score INTEGER NOT NULL, at_ms INTEGER NOT NULL,"
        " PRIMARY KEY(win, period, board, player)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS nonces(player TEXT NOT NULL, nonce TEXT NOT NULL, expires_ms INTEGER NOT NULL,"
        " PRIMARY KEY(player, nonce)) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS nonces_expiry ON nonces(expires_ms);"
        "CREATE TABLE IF NOT EXISTS refusals(reason TEXT NOT NULL, board INTEGER NOT NULL, count INTEGER NOT NULL,"
        " PRIMARY KEY(reason, board)) WITHOUT ROWID;";
    // Automatic checkpoints are off, so the Checkpoints thread is what keeps the log from growing.
    // The scores key starts with win and period, the two columns LoadScores filters on, so one
    // window's rows lie together.
    if (!Exec(schema, err)) return false;
    // Checkpoints copy the log into the database on a connection of their
    // own, beside the commits rather than inside one.
    checkpointer_ = std::thread([this] { Checkpoints(); });
    // The score upsert keeps the best result: with 50 stored, a 40 or another 50 changes nothing,
    // while a 70 replaces both score and at_ms.
    return Prepare("INSERT OR IGNORE INTO nonces(player, nonce, expires_ms) VALUES(?,?,?)", &put_nonce_, err) &&
           Prepare("INSERT INTO scores(board, win, period, player, score, at_ms) VALUES(?,?,?,?,?,?)"
                   " ON CONFLICT(win, period, board, player) DO UPDATE SET score=excluded.score, at_ms=excluded.at_ms"
                   " WHERE excluded.score > scores.score",
                   &put_score_, err) &&
           Prepare("INSERT OR IGNORE INTO players(id, secret, name, created_ms) VALUES(?,?,?,?)", &add_player_, err) &&
           Prepare("UPDATE players SET name=? WHERE id=?", &rename_, err) &&
           Prepare("INSERT INTO refusals(reason, board, count) VALUES(?,?,1)"
                   " ON CONFLICT(reason, board) DO UPDATE SET count=count+1",
                   &refusal_, err);
  }

  // Rows are handed to fn while mu_ is held, and the mutex is not recursive, so fn must not call
  // back into this storage.
  bool LoadPlayers(const std::function<void(PlayerRow&&)>& fn, std::string& err) override {
    std::lock_guard<std::mutex> lock(mu_);
    sqlite3_stmt* s = nullptr;
    if (!Prepare("SELECT id, secret, name, created_ms FROM players", &s, err)) return false;
    while (sqlite3_step(s) == SQLITE_ROW) {
      PlayerRow p;
      p.id = Text(s, 0);
      p.secret = Text(s, 1);
      p.name = Text(s, 2);
      p.created_ms = sqlite3_column_int64(s, 3);
      fn(std::move(p));
    }
    sqlite3_finalize(s);
    return true;
  }

  bool LoadScores(int window, int64_t period, const std::function<void(ScoreRow&&)>& fn, std::string& err) override {
    std::lock_guard<std::mutex> lock(mu_);
    sqlite3_stmt* s = nullptr;
    if (!Prepare("SELECT board, player, score, at_ms FROM scores WHERE win=? AND period=?", &s, err)) return false;
    sqlite3_bind_int(s, 1, window);
    sqlite3_bind_int64(s, 2, period);
    while (sqlite3_step(s) == SQLITE_ROW) {
      ScoreRow r;
      r.board = sqlite3_column_int(s, 0);
      r.window = window;
      r.period = period;
      r.player = Text(s, 1);
      r.score = sqlite3_column_int(s, 2);
      r.at_ms = sqlite3_column_int64(s, 3);
      fn(std::move(r));
    }
    sqlite3_finalize(s);
    return true;
  }

  bool AddPlayer(const PlayerRow& p, std::string& err) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A statement that has been stepped rejects new bindings until it is reset, so each reuse
    // starts with one.
    sqlite3_reset(add_player_);
    sqlite3_bind_text(add_player_, 1, p.id.data(), static_cast<int>(p.id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(add_player_, 2, p.secret.data(), static_cast<int>(p.secret.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(add_player_, 3, p.name.data(), static_cast<int>(p.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(add_player_, 4, p.created_ms);
    if (sqlite3_step(add_player_) != SQLITE_DONE) {
      err = sqlite3_errmsg(db_);
      return false;
    }
    // OR IGNORE makes a duplicate id a successful step that changes no row, so the change count is
    // what reveals it.
    if (sqlite3_changes(db_) == 0) {
      err = "player id taken";
      return false;
    }
    return true;
  }

  bool Rename(const std::string& id, const std::string& name, std::string& err) override {
    std::lock_guard<std::mutex> lock(mu_);
    sqlite3_reset(rename_);
    sqlite3_bind_text(rename_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(rename_, 2, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(rename_) != SQLITE_DONE) {
      err = sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }

  // accepted runs parallel to batch and marks reports whose nonce was new, even if no score beat
  // the stored one. If the second of three reports repeats the first's player and nonce, the
  // result is true, false, true.
  bool WriteReports(const std::vector<ReportWrite>& batch, std::vector<bool>& accepted, std::string& err) override {
    std::lock_guard<std::mutex> lock(mu_);
    accepted.assign(batch.size(), false);
    // IMMEDIATE takes the write lock up front, so any wait for another writer happens here and not
    // partway through the batch.
    if (!Exec("BEGIN IMMEDIATE", err)) return false;
    for (size_t i = 0; i < batch.size(); ++i) {
      const ReportWrite& w = batch[i];
      sqlite3_reset(put_nonce_);
      sqlite3_bind_text(put_nonce_, 1, w.player.data(), static_cast<int>(w.player.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(put_nonce_, 2, w.nonce.data(), static_cast<int>(w.nonce.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(put_nonce_, 3, w.nonce_expires_ms);
      // One failed insert undoes the whole batch, nonces included, so the same reports are not
      // taken for replays when sent again.
      if (sqlite3_step(put_nonce_) != SQLITE_DONE) return Rollback(err);
      if (sqlite3_changes(db_) == 0) continue;  // seen before: a replay
      for (const ScoreRow& r : w.rows) {
        sqlite3_reset(put_score_);
        sqlite3_bind_int(put_score_, 1, r.board);
        sqlite3_bind_int(put_score_, 2, r.window);
        sqlite3_bind_int64(put_score_, 3, r.period);
        sqlite3_bind_text(put_score_, 4, r.player.data(), static_cast<int>(r.player.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(put_score_, 5, r.score);
        sqlite3_bind_int64(put_score_, 6, r.at_ms);
        if (sqlite3_step(put_score_) != SQLITE_DONE) return Rollback(err);
      }
      accepted[i] = true;
    }
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail, hence
    // the rollback. The flags set in the loop are cleared because nothing was stored.
    if (!Exec("COMMIT", err)) {
      Rollback(err);
      accepted.assign(batch.size(), false);
      return false;
    }
    return true;
  }

  // The bound is exclusive: with before at 1000, a nonce expiring at 999 goes and one at 1000
  // stays. Once deleted, the same player and nonce count as new to WriteReports.
  void ForgetNonces(int64_t before) override {
    std::lock_guard<std::mutex> lock(mu_);
    sqlite3_stmt* s = nullptr;
    std::string err;
    if (!Prepare("DELETE FROM nonces WHERE expires_ms < ?", &s, err)) return;
    sqlite3_bind_int64(s, 1, before);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }

  // The first refusal for a reason and board inserts a count of 1, later ones add to it. A failure
  // is dropped, as there is no way to report it.
  void CountRefusal(const std::string& reason, int board) override {
    std::lock_guard<std::mutex> lock(mu_);
    sqlite3_reset(refusal_);
    sqlite3_bind_text(refusal_, 1, reason.data(), static_cast<int>(reason.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(refusal_, 2, board);
    sqlite3_step(refusal_);
  }

 private:
  static std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. NULL becomes an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
  }
  bool Exec(const char* sql, std::string& err) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      err = msg ? msg : "sqlite error";
      sqlite3_free(msg);
      return false;
    }
    return true;
  }
  bool Prepare(const char* sql, sqlite3_stmt** s, std::string& err) {
    if (sqlite3_prepare_v2(db_, sql, -1, s, nullptr) != SQLITE_OK) {
      err = sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }
  bool Rollback(std::string& err) {
    // The message is read before ROLLBACK runs, as that would replace it. Text already set, such
    // as Exec's from a failed COMMIT, is kept. The constant false lets callers return this call
    // directly.
    if (err.empty()) err = sqlite3_errmsg(db_);
    std::string ignored;
    Exec("ROLLBACK", ignored);
    return false;
  }

  void Checkpoints() {
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // A failed open can still leave a handle that needs closing.
      sqlite3_close(c);
      return;
    }
    sqlite3_busy_timeout(c, 1000);
    std::unique_lock<std::mutex> lock(ckpt_mu_);
    while (!stop_) {
      // Waiting releases the mutex. An early wakeup without stop_ merely brings the next
      // checkpoint forward.
      ckpt_cv_.wait_for(lock, std::chrono::milliseconds(500));
      if (stop_) break;
      // The mutex is free during the checkpoint, so the destructor can set stop_ without waiting
      // for the copy to finish.
      lock.unlock();
      int log = 0, done = 0;
      // PASSIVE copies what it can without waiting for readers or writers, and reports the log's
      // size in frames, one page each. With 4096-byte pages, the 100000 limit below is about 400
      // MB.
      sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
      // A log that keeps growing (readers always in the way) is truncated
      // once it is large, even if a commit has to wait for it.
      if (log > 100000) sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      lock.lock();
    }
    lock.unlock();
    // One last pass copies over commits made since the previous round.
    sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_close(c);
  }

  std::string path_;
  std::thread checkpointer_;
  std::mutex ckpt_mu_;
  std::condition_variable ckpt_cv_;
  bool stop_ = false;
  sqlite3* db_ = nullptr;
  // Guards the prepared statements, and keeps each step together with the sqlite3_changes call
  // that reads its outcome.
  std::mutex mu_;
  sqlite3_stmt* put_nonce_ = nullptr;
  sqlite3_stmt* put_score_ = nullptr;
  sqlite3_stmt* add_player_ = nullptr;
  sqlite3_stmt* rename_ = nullptr;
  sqlite3_stmt* refusal_ = nullptr;
};

}  // namespace

std::unique_ptr<Storage> MakeSqliteStorage(const std::string& path) { return std::make_unique<SqliteStorage>(path); }

}  // namespace lb
