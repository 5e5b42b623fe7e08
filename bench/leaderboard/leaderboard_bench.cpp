// The leaderboard service at a million players, on SQLite and on PostgreSQL
// side by side in one run: 1 M players on 10 boards (all of them on
// Leaderboard5, a million more entries spread over the other nine), scores
// reached over the last 30 days. Through HTTP on loopback, as the game asks:
// report latency and reports per second under 64 concurrent clients, the
// rank-and-neighbours and top-100 latencies.
//
// Goals (each storage): rank and neighbours p99 <= 5 ms, >= 5,000 reports/s.
// Exits 1 when one is missed. VE_LB_PLAYERS sets another player count.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/hmac.h"
#include "http_front.h"
#include "pg_cluster.h"
#include "score_bounds.h"
#include "service.h"
#include "storage.h"

#if __has_include(<libpq-fe.h>)
#include <libpq-fe.h>
// Guards both SeedPostgres and its use in main, so a build without the libpq header still compiles
// and measures SQLite alone.
#define LB_HAVE_PQ 1
#endif

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Wall-clock time, because it dates the seeded scores and the reports sent. Durations are taken
// from the steady clock instead, which does not jump when the system time is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The same players in both storages: id and secret from the number.
std::string IdOf(int64_t i) {
  // 32 lower-case hex digits padded with zeros, so player 255 ends in "0ff". Both seeds build the
  // id in SQL and have to give the same text, or the requests would name players that do not
  // exist.
  char b[40];
  std::snprintf(b, sizeof b, "%032llx", static_cast<unsigned long long>(i));
  return b;
}
// Has to stay equal to the i * 7919 column of the two seeds, since Run signs each report with it.
std::string SecretOf(int64_t i) {
  char b[72];
  std::snprintf(b, sizeof b, "%064llx", static_cast<unsigned long long>(i * 7919));
  return b;
}

// One keep-alive HTTP/1.1 connection, blocking; a new one when the server
// closes the last (as after its requests-per-connection limit).
class Conn {
 public:
  // Connects at once, so the first timed request does not pay for the connection. An object
  // belongs to one thread: the socket and the buffer have no lock.
  explicit Conn(int port) : port_(port) { Open(); }
  ~Conn() {
    if (fd_ >= 0) close(fd_);
  }
  // Status, or 0 when the connection failed.
  int Request(const std::string& method, const std::string& target, const std::string& body, std::string* out = nullptr) {
    // Reconnects after a failed connect or a response that closed the connection. This happens
    // inside the caller's timing, so the latencies include the reconnects.
    if (fd_ < 0) Open();
    if (fd_ < 0) return 0;
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // A POST states its length even when the body is empty, so the server knows where the request
    // ends.
    if (!body.empty() || method == "POST")
      req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; a SIGPIPE would end the whole benchmark.
    for (size_t sent = 0; sent < req.size();) {
      const ssize_t n = send(fd_, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return 0;
      sent += static_cast<size_t>(n);
    }
    std::string& in = buf_;
    size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    // The code starts at offset 9, right after "HTTP/1.1 ", and atoi stops at the space behind it.
    const int status = std::atoi(in.c_str() + 9);
    size_t len = 0;
    // Tries the two usual spellings of the header and accepts a match only before the blank line,
    // so the same words in a body are not taken for a length. With neither present the body counts
    // as empty.
    const size_t cl = in.find("Content-Length:");
    if (cl != std::string::npos && cl < head_end) len = std::strtoul(in.c_str() + cl + 15, nullptr, 10);
    const size_t cl2 = in.find("content-length:");
    if (cl == std::string::npos && cl2 != std::string::npos && cl2 < head_end)
      len = std::strtoul(in.c_str() + cl2 + 15, nullptr, 10);
    // The 4 is the blank line's "\r\n\r\n". With head_end at 100 and a body of 20 bytes, reading
    // goes on until 124 bytes are in.
    while (in.size() < head_end + 4 + len)
      if (!Fill()) return 0;
    if (out) out->assign(in, head_end + 4, len);
    const bool closing = in.substr(0, head_end).find("Connection: close") != std::string::npos;
    // Removes just this response. Bytes already received beyond it stay at the front of the
    // buffer, where the next call looks for its header.
    in.erase(0, head_end + 4 + len);
    if (closing) {
      close(fd_);
      fd_ = -1;
      in.clear();
    }
    return status;
  }

 private:
  void Open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    // Without TCP_NODELAY the kernel may hold back a small write until earlier data is
    // acknowledged, and that wait would show up as service latency.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  bool Fill() {
    char tmp[16384];
    const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    // Covers both an orderly close by the server (0) and an error (negative).
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int port_;
  int fd_ = -1;
  std::string buf_;
};

// Sorts its own copy and takes index p * n, rounded down: the median of 3,000 samples is index
// 1500. The min keeps p = 1 inside the vector, and an empty one gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One storage's column in the table. ok is set only at the end of Run, so a run that stops early
// keeps its zeros and fails the goals. refused counts failed requests as well as rank replies
// without the player's own entry.
struct Figures {
  std::string storage;
  double seed_s = 0, load_s = 0;
  double report_p50 = 0, report_p99 = 0, rank_p50 = 0, rank_p99 = 0, top_p99 = 0, reports_per_s = 0;
  int refused = 0;
  bool ok = false;
};

// Seed SQL shared in spirit: player i; board 5 for everyone, board
// (i % 9 mapped past 5) for everyone too; reached within the last 30 days.
bool SeedSqlite(const std::string& path, int64_t n, int64_t now, std::string& err) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return err = "open", false;
  // These choose the day and week rows below. The SQL repeats the week arithmetic, (day + 3) / 7,
  // which starts a new week on Mondays: day 4 after the epoch, a Monday, gives 1 where day 3 gives
  // 0. If it differed from WeekOf, the wrong rows or none would be inserted.
  const int64_t day = lb::DayOf(now), week = lb::WeekOf(now);
  char sql[4096];
  // Each percent sign meant for SQL is doubled, and the arguments follow the placeholders' order:
  // n, n, now, day twice, week twice. The second board skips 5, so i % 9 = 4 stays 4 while 5
  // becomes 6. Scores run from 1 to the board's m: player 1 on board 5 gets 630314 % 340 + 1 =
  // 295. Times lie less than 30 days (2,592,000,000 ms) back. synchronous=OFF lasts only for this
  // connection.
  std::snprintf(
      sql, sizeof sql,
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN;"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %lld)"
      " INSERT INTO players SELECT printf('%%032x', i), printf('%%064x', i * 7919), 'Fan ' || (1000 + i %% 9000), 0 FROM c;"
      "CREATE TEMP TABLE e AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %lld)"
      " SELECT i, b, (((i * 2654435761 + b * 40503) %% 1000003) %% m) + 1 AS score,"
      "  %lld - ((i * 7919 + b) %% 2592000000) AS at FROM ("
      "  SELECT i, 5 AS b, 340 AS m FROM c UNION ALL"
      "  SELECT i, (i %% 9) + ((i %% 9) >= 5), CASE (i %% 9) + ((i %% 9) >= 5) WHEN 0 THEN 57600 WHEN 1 THEN 226"
      "   WHEN 2 THEN 288000 WHEN 3 THEN 12500 WHEN 4 THEN 57600 WHEN 6 THEN 340 WHEN 7 THEN 4548 WHEN 8 THEN 8000"
      "   ELSE 5143 END FROM c);"
      "INSERT INTO scores SELECT b, 0, 0, printf('%%032x', i), score, at FROM e;"
      "INSERT INTO scores SELECT b, 1, %lld, printf('%%032x', i), score, at FROM e WHERE at / 86400000 = %lld;"
      "INSERT INTO scores SELECT b, 2, %lld, printf('%%032x', i), score, at FROM e WHERE (at / 86400000 + 3) / 7 = %lld;"
      "COMMIT;",
      static_cast<long long>(n), static_cast<long long>(n), static_cast<long long>(now), static_cast<long long>(day),
      static_cast<long long>(day), static_cast<long long>(week), static_cast<long long>(week));
  char* msg = nullptr;
  // sqlite3_exec stops at the first statement that fails, and closing the connection then rolls
  // back the open transaction, so no half-filled tables remain.
  const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK;
  if (!ok) err = msg ? msg : "seed failed";
  sqlite3_free(msg);
  sqlite3_close(db);
  return ok;
}

#ifdef LB_HAVE_PQ
bool SeedPostgres(const std::string& url, int64_t n, int64_t now, std::string& err) {
  PGconn* c = PQconnectdb(url.c_str());
  // The message belongs to the connection, so it is copied into err before PQfinish frees it.
  if (PQstatus(c) != CONNECTION_OK) return err = PQerrorMessage(c), PQfinish(c), false;
  const int64_t day = lb::DayOf(now), week = lb::WeekOf(now);
  char sql[4096];
  // Same rows as the SQLite seed, but the arguments come in another order: n, now, n, n, then day
  // and week twice each. The series is bigint because i * 7919 passes the 32-bit limit at about
  // 271,000 players. ANALYZE comes after the commit so that the planner has statistics on the new
  // rows.
  std::snprintf(
      sql, sizeof sql,
      "SET synchronous_commit = off; BEGIN;"
      "INSERT INTO players SELECT lpad(to_hex(i), 32, '0'), lpad(to_hex(i * 7919), 64, '0'), 'Fan ' || (1000 + i %% 9000), 0"
      " FROM generate_series(1::bigint, %lld) i;"
      "CREATE TEMP TABLE e AS SELECT i, b, (((i * 2654435761 + b * 40503) %% 1000003) %% m) + 1 AS score,"
      "  %lld - ((i * 7919 + b) %% 2592000000) AS at FROM ("
      "  SELECT i, 5 AS b, 340 AS m FROM generate_series(1::bigint, %lld) i UNION ALL"
      "  SELECT i, ((i %% 9) + CASE WHEN (i %% 9) >= 5 THEN 1 ELSE 0 END)::int, CASE (i %% 9) + CASE WHEN (i %% 9) >= 5 THEN 1 ELSE 0 END"
      "   WHEN 0 THEN 57600 WHEN 1 THEN 226 WHEN 2 THEN 288000 WHEN 3 THEN 12500 WHEN 4 THEN 57600 WHEN 6 THEN 340"
      "   WHEN 7 THEN 4548 WHEN 8 THEN 8000 ELSE 5143 END FROM generate_series(1::bigint, %lld) i) s;"
      "INSERT INTO scores SELECT b, 0, 0, lpad(to_hex(i), 32, '0'), score, at FROM e;"
      "INSERT INTO scores SELECT b, 1, %lld, lpad(to_hex(i), 32, '0'), score, at FROM e WHERE at / 86400000 = %lld;"
      "INSERT INTO scores SELECT b, 2, %lld, lpad(to_hex(i), 32, '0'), score, at FROM e WHERE (at / 86400000 + 3) / 7 = %lld;"
      "COMMIT; ANALYZE;",
      static_cast<long long>(n), static_cast<long long>(now), static_cast<long long>(n), static_cast<long long>(n),
      static_cast<long long>(day), static_cast<long long>(day), static_cast<long long>(week),
      static_cast<long long>(week));
  // For several statements in one string PQexec returns the last result, or the error at which it
  // stopped, so this one check covers the whole seed.
  PGresult* r = PQexec(c, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) err = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  return ok;
}
#endif

// The order matters: Open creates the tables the seed fills, and the service starts only
// afterwards, so load_s is the time to start on the full data. Reads are measured before the
// reports, one client at a time, so no writes compete with them.
Figures Run(const std::string& kind, lb::Storage& storage, const std::function<bool(std::string&)>& seed,
            int64_t players) {
  Figures f;
  f.storage = kind;
  std::string err;
  // The schema first (an empty service start), then the bulk seed.
  {
    if (!storage.Open(err)) {
      std::fprintf(stderr, "%s: %s\n", kind.c_str(), err.c_str());
      return f;
    }
  }
  auto t0 = Clock::now();
  if (!seed(err)) {
    std::fprintf(stderr, "%s seed: %s\n", kind.c_str(), err.c_str());
    return f;
  }
  f.seed_s = std::chrono::duration<double>(Clock::now() - t0).count();
  lb::Options opt;
  // All requests come from one loopback address at thousands a second; a rate limit in force would
  // show up as refusals rather than as speed.
  opt.rate_player_per_min = 0;
  opt.rate_address_per_min = 0;
  opt.rate_read_per_min = 0;
  lb::Service service(storage, opt);
  t0 = Clock::now();
  if (!service.Start(err)) {
    std::fprintf(stderr, "%s start: %s\n", kind.c_str(), err.c_str());
    return f;
  }
  f.load_s = std::chrono::duration<double>(Clock::now() - t0).count();
  // The handler refers to the service, which is declared earlier and so outlives the server.
  lbhttp::Server server([&](const lbhttp::Request& r) { return service.Handle(r); });
  const int port = server.Listen("127.0.0.1", 0, err);
  if (port < 0) return f;

  // A fixed seed, so both storages are asked for the same players in the same order.
  std::mt19937_64 rng(42);
  // Rank and neighbours, and the top 100, on the million-player board.
  {
    Conn c(port);
    std::vector<double> rank_ms, top_ms;
    std::string body;
    for (int i = 0; i < 3000; ++i) {
      // Seeded players are numbered from 1, hence 1 + a remainder, which covers 1 to players.
      const int64_t p = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(players));
      auto a = Clock::now();
      const int st = c.Request("GET", "/lb/v1/board?b=5&w=all&top=0&around=5&p=" + IdOf(p), "", &body);
      rank_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      // A 200 without the player's own entry counts as refused too, since a fast answer that lacks
      // the rank must not meet the goal. The search runs after the time is taken.
      if (st != 200 || body.find("\"me\":{") == std::string::npos) ++f.refused;
    }
    for (int i = 0; i < 1000; ++i) {
      auto a = Clock::now();
      if (c.Request("GET", "/lb/v1/board?b=5&w=all&top=100", "", &body) != 200) ++f.refused;
      top_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    f.rank_p50 = Percentile(rank_ms, 0.50);
    f.rank_p99 = Percentile(rank_ms, 0.99);
    f.top_p99 = Percentile(top_ms, 0.99);
  }
  // Reports from 64 clients at once, each its own connection and players.
  constexpr int kClients = 64, kEach = 300;
  // Each thread appends only to its own inner vector and the outer one keeps its size, so the
  // latencies need no lock. Only the refusal count is shared, and it is atomic.
  std::vector<std::vector<double>> lat(kClients);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      Conn c(port);
      std::mt19937_64 r(1000 + t);
      for (int k = 0; k < kEach; ++k) {
        const int64_t p = 1 + static_cast<int64_t>(r() % static_cast<uint64_t>(players));
        const int board = static_cast<int>(r() % 10);
        // Scores stay within 1 to the board's maximum; with a maximum of 340 a remainder of 339
        // gives 340.
        const int score = 1 + static_cast<int>(r() % static_cast<uint64_t>(lb::kMaxScore[board]));
        char nonce[20];
        std::snprintf(nonce, sizeof nonce, "%016llx", static_cast<unsigned long long>(r()));
        const std::string form = "p=" + IdOf(p) + "&b=" + std::to_string(board) + "&v=" + std::to_string(score) +
                                 "&t=" + std::to_string(NowMs()) + "&n=" + nonce;
        // The signature covers the path, a newline and the form exactly as sent, so s is appended
        // last and is not part of the signed text. Signing happens before the latency clock starts
        // but within the overall time, so it lowers reports/s a little.
        const std::string body = form + "&s=" + ve::HmacSha256Hex(SecretOf(p), "/lb/v1/report\n" + form);
        auto a = Clock::now();
        if (c.Request("POST", "/lb/v1/report", body) != 200) ++refused;
        lat[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
    });
  }
  for (auto& th : threads) th.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  f.report_p50 = Percentile(all, 0.50);
  f.report_p99 = Percentile(all, 0.99);
  // 64 clients with 300 reports each make 19,200, refused ones included. The time also covers
  // starting the threads and connecting.
  f.reports_per_s = static_cast<double>(all.size()) / secs;
  f.refused += refused.load();
  server.Stop();
  f.ok = true;
  return f;
}

}  // namespace

int main() {
  int64_t players = 1'000'000;
  // Text that is not a number reads as 0 and, like smaller counts, is raised to 1,000.
  if (const char* e = std::getenv("VE_LB_PLAYERS")) players = std::max<int64_t>(1000, std::atoll(e));
  // Taken once, so both storages are seeded with the same score times and the same current day and
  // week.
  const int64_t now = NowMs();
  std::vector<Figures> figs;

  std::string dir = (fs::temp_directory_path() / "vellora-lb-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in the string itself, so dir holds the real path
  // from here on.
  if (!mkdtemp(dir.data())) return 1;
  {
    // The seed opens this same file through a second connection. The block ends the storage's life
    // before the directory is removed.
    auto st = lb::MakeSqliteStorage(dir + "/leaderboard.db");
    figs.push_back(Run("SQLite", *st, [&](std::string& err) { return SeedSqlite(dir + "/leaderboard.db", players, now, err); },
                       players));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);

  lb::PgCluster pg;
  std::string err;
#ifdef LB_HAVE_PQ
  // A cluster that cannot start is reported but adds no column, so it does not fail the run.
  if (pg.Start(err)) {
    auto st = lb::MakePostgresStorage(pg.Url());
    if (st) figs.push_back(Run("PostgreSQL", *st, [&](std::string& e) { return SeedPostgres(pg.Url(), players, now, e); },
                               players));
  } else {
    std::printf("PostgreSQL: %s; only SQLite is measured\n", err.c_str());
  }
#else
  std::printf("PostgreSQL: this build has no client library; only SQLite is measured\n");
#endif
  pg.Stop();

  std::printf("\nleaderboard service, %lld players on 10 boards (%lld entries on Leaderboard5), HTTP on loopback\n",
              static_cast<long long>(players), static_cast<long long>(players));
  std::printf("%-34s", "");
  for (const auto& f : figs) std::printf("%14s", f.storage.c_str());
  if (figs.size() == 2) std::printf("%14s", "PG/SQLite");
  std::printf("\n");
  // The member pointer picks the figure, so one lambda prints every row. The ratio is left out
  // when the SQLite figure is 0, as after a run that stopped early, to avoid dividing by it; 13
  // digits and the x fill the same 14 columns as the others.
  auto row = [&](const char* name, double Figures::*m, const char* fmt) {
    std::printf("%-34s", name);
    for (const auto& f : figs) std::printf(fmt, f.*m);
    if (figs.size() == 2 && figs[0].*m > 0) std::printf("%13.2fx", figs[1].*m / figs[0].*m);
    std::printf("\n");
  };
  row("bulk seed (s)", &Figures::seed_s, "%14.1f");
  row("service start, all loaded (s)", &Figures::load_s, "%14.2f");
  row("report p50 (ms)", &Figures::report_p50, "%14.2f");
  row("report p99 (ms)", &Figures::report_p99, "%14.2f");
  row("rank and neighbours p50 (ms)", &Figures::rank_p50, "%14.3f");
  row("rank and neighbours p99 (ms)", &Figures::rank_p99, "%14.3f");
  row("top 100 p99 (ms)", &Figures::top_p99, "%14.3f");
  row("reports/s, 64 clients", &Figures::reports_per_s, "%14.0f");

  bool pass = !figs.empty();
  for (const auto& f : figs) {
    // A single refusal fails the storage, so requests that are quickly turned away cannot pass as
    // throughput.
    const bool ok = f.ok && f.refused == 0 && f.rank_p99 <= 5.0 && f.reports_per_s >= 5000;
    std::printf("%s: %s (goals: rank and neighbours p99 <= 5 ms, >= 5000 reports/s, none refused; refused %d)\n",
                f.storage.c_str(), ok ? "goals met" : "GOAL MISSED", f.refused);
    pass = pass && ok;
  }
  return pass ? 0 : 1;
}
