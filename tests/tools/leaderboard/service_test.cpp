// The leaderboard service through its binary on loopback: signed reports,
// refusals (forged, replayed, out of bounds, oversized), the daily and
// weekly windows turning with the service's clock, and reports that were
// acknowledged surviving kill -9.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "lb_fixture.h"

namespace {

using lbtest::Board;
using lbtest::Hello;
using lbtest::Player;
using lbtest::Report;
using vellora::LocalLeaderboardServer;

// Every test runs on SQLite and on a throwaway PostgreSQL cluster.
class LeaderboardService : public lbtest::OnStorage {};
// The generator makes the storage name the end of the test's name, so a failure says which
// database it happened on. gtest needs these names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Storage, LeaderboardService, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& i) { return std::string(i.param); });

// Goes from accepted to refused to accepted again on one service: a hello and a score of 40, a row
// of refusals, then 340. The final look at the board proves that the refusals left no mark, so the
// order of the steps matters.
TEST_P(LeaderboardService, RefusesForgedReplayedAndOutOfBoundsReports) {
  LocalLeaderboardServer s(true, Args());
  ASSERT_TRUE(s.running());
  std::mt19937_64 rng(1);
  const Player ana = lbtest::MakePlayer(rng, "Ana");
  ASSERT_EQ(Hello(s, rng, ana), 200);
  ASSERT_EQ(Hello(s, rng, ana), 200) << "a second hello with the same secret is fine";
  // The thief keeps ana's id and changes only the secret, so what gives it away is the secret the
  // service stored at her first hello.
  Player thief = ana;
  thief.secret = lbtest::Hex(rng, 32);
  EXPECT_EQ(Hello(s, rng, thief), 403) << "an id is kept by the secret that made it";

  EXPECT_EQ(Report(s, rng, ana, 5, 40), 200);
  // The status tells the reason apart: 401 for a signature that does not match, 422 for a score
  // out of bounds, 400 for a malformed request, 412 for a timestamp an hour old. The out-of-bounds
  // and wrong-board bodies are properly signed, so the signature cannot be what refuses them.
  struct Case {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"signed with another key", ana.Signed(rng, "report", "p=" + ana.id + "&b=5&v=300", thief.secret), 401},
      {"score changed after signing",
       [&] {
         // Both strings are four characters long, so nothing but the score changes. 99 is within
         // the board's limit of 340, which leaves the stale signature as the reason for the 401.
         std::string b = ana.Signed(rng, "report", "p=" + ana.id + "&b=5&v=41");
         b.replace(b.find("v=41"), 4, "v=99");
         return b;
       }(),
       401},
      {"signed for another path", ana.Signed(rng, "name", "p=" + ana.id + "&b=5&v=300"), 401},
      {"the most Song Guess can score, plus one", ana.Signed(rng, "report", "p=" + ana.id + "&b=5&v=341"), 422},
      {"no score", ana.Signed(rng, "report", "p=" + ana.id + "&b=5&v=0"), 422},
      {"no such board", ana.Signed(rng, "report", "p=" + ana.id + "&b=10&v=5"), 400},
      {"an old timestamp",
       ve::LeaderboardClient::Sign(ana.secret, "/lb/v1/report",
                                   "p=" + ana.id + "&b=5&v=50&t=" + std::to_string(lbtest::NowMs() - 3600 * 1000) +
                                       "&n=00112233445566778899"),
       412},
      {"no signature", "p=" + ana.id + "&b=5&v=50&t=1&n=0011223344556677", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Post("/v1/report", c.body), c.status) << c.what;

  std::string stats;
  ASSERT_EQ(s.Get("/v1/stats", &stats), 200);
  auto st = nlohmann::json::parse(stats);
  // The scores 341 and 0. The unknown board and the old timestamp are not counted here.
  EXPECT_EQ(st["out_of_bounds"], 2);
  EXPECT_EQ(st["bad_signature"], 4);  // the three forgeries and the thief's hello

  // The signed body is kept as a string because signing again would not give the same request. 340
  // is accepted where 341 was refused, so the limit itself is allowed.
  const std::string once = ana.Signed(rng, "report", "p=" + ana.id + "&b=5&v=340");
  EXPECT_EQ(s.Post("/v1/report", once), 200) << "the most Song Guess can score";
  EXPECT_EQ(s.Post("/v1/report", once), 409) << "the same request again";
  // A replay after a restart is refused too: the nonces are stored.
  s.Stop();
  // The same server object starts again on what it stored. The body is still recent, so the answer
  // must be 409 for a known nonce and not 412 for its age.
  ASSERT_TRUE(s.Start());
  EXPECT_EQ(s.Post("/v1/report", once), 409);

  // The body is not even a form, yet the answer is 413 and not 400: size is judged before content.
  EXPECT_EQ(s.Post("/v1/report", std::string(5000, 'a')), 413);
  auto b = Board(s, 5, "all", ana.id);
  ASSERT_EQ(b["top"].size(), 1u);
  EXPECT_EQ(b["top"][0]["score"], 340) << "nothing refused is shown";
}

// The 120 scores run from 10 to 129 with no ties, so each rank can be worked out from the player's
// index.
TEST_P(LeaderboardService, ShowsTopHundredRankAndFiveEitherSide) {
  // 241 hellos and reports come from one loopback address, so the limit per address is set to 0 to
  // keep it out of the way.
  LocalLeaderboardServer s(true, Args({"--rate-address", "0"}));
  std::mt19937_64 rng(2);
  std::vector<Player> players;
  for (int i = 0; i < 120; ++i) {
    players.push_back(lbtest::MakePlayer(rng, "Fan " + std::to_string(1000 + i)));
    ASSERT_EQ(Hello(s, rng, players.back()), 200);
    ASSERT_EQ(Report(s, rng, players.back(), 8, 10 + i), 200);  // player i ranks 120 - i
  }
  // Player 50 already has 10 + 50 = 60. The 5 is answered with 200, and the score of 60 checked
  // below shows that the best one was kept.
  EXPECT_EQ(Report(s, rng, players[50], 8, 5), 200) << "a lower score is taken and changes nothing";
  std::string body;
  ASSERT_EQ(s.Get("/v1/board?b=8&w=week&top=100&p=" + players[50].id, &body), 200);
  auto b = nlohmann::json::parse(body);
  // The count covers the whole board, while the list is cut at the 100 asked for.
  EXPECT_EQ(b["count"], 120);
  ASSERT_EQ(b["top"].size(), 100u);
  EXPECT_EQ(b["top"][0]["score"], 129);
  EXPECT_EQ(b["top"][99]["rank"], 100);
  // Player 50 ranks 120 - 50 = 70. Five either side gives ranks 65 to 75, eleven rows with the
  // player at index 5.
  EXPECT_EQ(b["me"]["rank"], 70);
  EXPECT_EQ(b["me"]["score"], 60);
  ASSERT_EQ(b["around"].size(), 11u);
  EXPECT_EQ(b["around"][0]["rank"], 65);
  EXPECT_EQ(b["around"][5]["me"], true);
  EXPECT_EQ(b["around"][10]["rank"], 75);
  EXPECT_EQ(s.Get("/v1/board?b=8&top=101"), 400) << "at most the top 100";
  ASSERT_EQ(s.Get("/v1/board?b=8&p=" + players[0].id + "&around=5", &body), 200);
  b = nlohmann::json::parse(body);
  // Player 0 has the lowest score, 10. Nobody ranks below, so the list is five neighbours and the
  // player, and is not filled up from above.
  EXPECT_EQ(b["me"]["rank"], 120);
  EXPECT_EQ(b["around"].size(), 6u) << "the last player has only neighbours above";
}

// Sets the service's clock instead of waiting. The two steps used land exactly on midnight, which
// checks that the first millisecond of a day or week already belongs to the new one.
TEST_P(LeaderboardService, DailyAndWeeklyBoardsStartAgainAtTheirUtcBoundary) {
  LocalLeaderboardServer s(true, Args());
  std::mt19937_64 rng(3);
  const Player ana = lbtest::MakePlayer(rng, "Ana"), bo = lbtest::MakePlayer(rng, "Bo");
  ASSERT_EQ(Hello(s, rng, ana), 200);
  ASSERT_EQ(Hello(s, rng, bo), 200);
  const int64_t saturday_late = 1798934399000;  // 2027-01-02 23:59:59 UTC
  ASSERT_TRUE(s.SetClock(saturday_late));
  ASSERT_EQ(Report(s, rng, ana, 1, 30), 200);
  EXPECT_EQ(Board(s, 1, "day")["count"], 1);

  ASSERT_TRUE(s.SetClock(saturday_late + 1000));  // Sunday: a new day, the same week
  EXPECT_EQ(Board(s, 1, "day")["count"], 0);
  EXPECT_EQ(Board(s, 1, "week")["count"], 1);
  // Bo's 10 is lower than Ana's 30 on purpose. Bo leads the day only if Saturday's score is left
  // out, and Ana leads the week only if it is still in.
  ASSERT_EQ(Report(s, rng, bo, 1, 10), 200);
  EXPECT_EQ(Board(s, 1, "day")["top"][0]["name"], "Bo");
  EXPECT_EQ(Board(s, 1, "week")["top"][0]["name"], "Ana");

  ASSERT_TRUE(s.SetClock(saturday_late + 1000 + 86400000));  // Monday: a new week
  EXPECT_EQ(Board(s, 1, "day")["count"], 0);
  EXPECT_EQ(Board(s, 1, "week")["count"], 0);
  EXPECT_EQ(Board(s, 1, "all")["count"], 2) << "all time never starts again";
  // A restart on Monday still knows Sunday was another day.
  s.Stop();
  ASSERT_TRUE(s.Start());
  // The clock is set again after the start, so the test does not depend on the service remembering
  // it.
  ASSERT_TRUE(s.SetClock(saturday_late + 1000 + 86400000));
  EXPECT_EQ(Board(s, 1, "day")["count"], 0);
  // Going back to Sunday must find Bo's one report, which shows that a finished day is left in
  // storage and not wiped when the next begins.
  ASSERT_TRUE(s.SetClock(saturday_late + 1000));
  EXPECT_EQ(Board(s, 1, "day")["count"], 1) << "Sunday's board is kept";
}

// Ten reports a minute give a burst of five, so of twelve sent at once five pass and seven get
// 429. The counts hold only while the loop runs faster than the allowance comes back. The hello
// before it does not use up any of the five.
TEST_P(LeaderboardService, RateLimitsReportsPerPlayer) {
  LocalLeaderboardServer s(true, Args({"--rate-player", "10"}));
  std::mt19937_64 rng(4);
  const Player ana = lbtest::MakePlayer(rng, "Ana");
  ASSERT_EQ(Hello(s, rng, ana), 200);
  int ok = 0, slowed = 0;
  for (int i = 1; i <= 12; ++i) {
    const int st = Report(s, rng, ana, 0, i);
    ok += st == 200;
    slowed += st == 429;
  }
  EXPECT_EQ(ok, 5) << "a burst of half a minute's allowance";
  EXPECT_EQ(slowed, 7);
  const Player bo = lbtest::MakePlayer(rng, "Bo");
  ASSERT_EQ(Hello(s, rng, bo), 200);
  EXPECT_EQ(Report(s, rng, bo, 0, 3), 200) << "another player is not slowed";
}

// Sends 1000 reports, kills the service once 400 have been acknowledged, starts it again and looks
// up each report that was answered with 200. An acknowledgement is a promise, so not one of those
// may be missing.
TEST_P(LeaderboardService, KillNineLosesNoAcknowledgedReport) {
  // Thousands of hellos, reports and board reads come from one address, so all three limits are
  // set to 0.
  LocalLeaderboardServer s(true, Args({"--rate-address", "0", "--rate-player", "0", "--rate-read", "0"}));
  std::mt19937_64 rng(5);
  constexpr int kPlayers = 1000;
  std::vector<Player> players;
  ve::Net net;
  // Posts the bodies with at most 24 in flight and fills `status` by index: 0 while waiting, -1
  // for a network error, otherwise the HTTP status. A `kill_after` of 0 means no kill.
  auto run = [&](const std::string& path, const std::vector<std::string>& bodies, std::vector<int>& status,
                 int kill_after) {
    status.assign(bodies.size(), 0);
    std::vector<ve::HttpRequest> live(bodies.size());
    size_t next = 0, done = 0, inflight = 0;
    int ok = 0;
    while (done < bodies.size()) {
      while (next < bodies.size() && inflight < 24) {
        live[next] = net.PostForm(s.url() + path, bodies[next]);
        ++next;
        ++inflight;
      }
      net.Pump();
      for (size_t i = 0; i < next; ++i) {
        // A status other than 0 marks an answer as counted, so `done` and `inflight` move once per
        // request although the loop passes over it many times.
        if (status[i] != 0 || !live[i].IsDone()) continue;
        // After the kill the remaining requests end as network errors. Counting them as done is
        // what lets the loop finish.
        status[i] = live[i].IsNetworkError() ? -1 : static_cast<int>(live[i].Status());
        ok += status[i] == 200;
        ++done;
        --inflight;
        if (kill_after > 0 && ok == kill_after) s.Kill();  // in the middle of the stream
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  std::vector<std::string> hellos, reports;
  // Hellos are signed before the first is sent, as the reports are further down, so the stream is
  // not slowed by signing.
  for (int i = 0; i < kPlayers; ++i) {
    players.push_back(lbtest::MakePlayer(rng, "Fan " + std::to_string(1000 + i)));
    hellos.push_back(players[i].Signed(rng, "hello", "p=" + players[i].id + "&k=" + players[i].secret + "&name=" +
                                                         lbtest::Plus(players[i].name)));
  }
  std::vector<int> st;
  run("/v1/hello", hellos, st, 0);
  ASSERT_EQ(std::count(st.begin(), st.end(), 200), kPlayers);
  for (int i = 0; i < kPlayers; ++i)
    reports.push_back(players[i].Signed(rng, "report", "p=" + players[i].id + "&b=" + std::to_string(i % 10) +
                                                           "&v=" + std::to_string(1 + i % 200)));
  // Board and score both follow from the index, so the check below can work them out again: player
  // 257 reports 58 on board 7.
  run("/v1/report", reports, st, 400);
  // This can be more than 400, since answers already on their way when the kill came still count.
  const int acked = static_cast<int>(std::count(st.begin(), st.end(), 200));
  EXPECT_GE(acked, 400);
  EXPECT_LT(acked, kPlayers) << "the kill came in the middle";
  ASSERT_FALSE(s.running());
  ASSERT_TRUE(s.Start());
  int lost = 0;
  for (int i = 0; i < kPlayers; ++i) {
    // A report without a 200 may or may not have been stored. The service promised nothing about
    // it, so it is passed over.
    if (st[i] != 200) continue;
    auto b = Board(s, i % 10, "all", players[i].id);
    // Each player reported once, so the stored score must be exactly that one. A missing `me`
    // counts as lost too.
    if (!b["me"].is_object() || b["me"]["score"] != 1 + i % 200) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << acked << " acknowledged";
}

// A raw connection: what the service does with the bytes as they come.
class Raw {
 public:
  // A failed connection does not throw; `ok()` tells.
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  bool ok() const { return ok_; }
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test program. A failed assertion leaves only this function, not the test that
  // called it.
  void Send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until `count` answers are complete (heads with their bodies) or
  // the server closes; a 100 Continue counts as one.
  std::string Read(int count) {
    // `got_` keeps everything since the connection opened, so `count` is a total: after Read(1)
    // took a 100 Continue, Read(2) waits for the answer that follows it. The ten seconds apply to
    // each wait, and on a timeout the caller gets what has come so far.
    for (;;) {
      if (Answers() >= count) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char b[4096];
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) break;
      got_.append(b, size_t(n));
    }
    return got_;
  }
  // True only for an orderly close with nothing more to read. Further bytes, a reset or ten silent
  // seconds all give false.
  bool ClosedByServer() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char b[256];
    return ::recv(fd_, b, sizeof b, 0) == 0;
  }

 private:
  // Walks from answer to answer. With the blank line at offset 100 and a length of 20, the next
  // head starts at 100 + 4 + 20 = 124. An answer whose body is still short is not counted.
  int Answers() const {
    int n = 0;
    size_t at = 0;
    for (;;) {
      const size_t end = got_.find("\r\n\r\n", at);
      if (end == std::string::npos) return n;
      size_t len = 0;
      const size_t cl = got_.find("Content-Length: ", at);
      // The length must stand before the end of this head, or it belongs to a later answer.
      // Without one the body counts as empty, which is how a 100 Continue is counted. 16 is the
      // length of the searched text.
      if (cl != std::string::npos && cl < end) len = std::stoul(got_.substr(cl + 16));
      if (got_.size() < end + 4 + len) return n;
      at = end + 4 + len;
      ++n;
    }
  }
  int fd_ = -1;
  bool ok_ = false;
  std::string got_;
};

// `length` is what the head claims, whatever is sent after it, so a test can announce a body it
// never sends. Lines in `extra` must bring their own line ends.
std::string PostHead(const std::string& path, size_t length, const std::string& extra = "") {
  return "POST /lb/v1/" + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Posted bodies are read by the service's HTTP server: whole, bounded,
// one after another on one connection, in pieces, and never two ways.
TEST(LeaderboardHttp, BodiesAreReadWholeAndBounded) {
  LocalLeaderboardServer s(true, {"--rate-address", "0", "--rate-player", "0"});
  ASSERT_TRUE(s.running());
  std::mt19937_64 rng(9);
  const Player ana = lbtest::MakePlayer(rng, "Ana");
  ASSERT_EQ(Hello(s, rng, ana), 200);
  auto report = [&](int v) { return ana.Signed(rng, "report", "p=" + ana.id + "&b=2&v=" + std::to_string(v)); };
  {
    SCOPED_TRACE("two reports pipelined on one kept connection");
    Raw c(s.port());
    ASSERT_TRUE(c.ok());
    const std::string a = report(10), b = report(12);
    // Both requests go out in one send, so the service must use the first length to find where the
    // second head begins.
    c.Send(PostHead("report", a.size()) + a + PostHead("report", b.size()) + b);
    const std::string got = c.Read(2);
    EXPECT_EQ(Count(got, "HTTP/1.1 200"), 2u) << got;
    EXPECT_EQ(Count(got, "Connection: keep-alive"), 2u) << got;
  }
  {
    SCOPED_TRACE("a body asked for with 100-continue, sent after the head");
    Raw c(s.port());
    const std::string a = report(14);
    c.Send(PostHead("report", a.size(), "Expect: 100-continue\r\n"));
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with".
    EXPECT_EQ(c.Read(1).rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
    c.Send(a.substr(0, 20));
    c.Send(a.substr(20));
    EXPECT_NE(c.Read(2).find("HTTP/1.1 200"), std::string::npos);
  }
  struct Case {
    const char* what;
    std::string request;
    int status;
  } refused[] = {
      {"a body over the cap", PostHead("report", 4096) + std::string(4096, 'a'), 413},
      {"a length over the cap, body never sent", PostHead("report", 1 << 30), 413},
      {"a chunked body",
       "POST /lb/v1/report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 411},
      {"two lengths", "POST /lb/v1/report HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
       400},
      {"a length beside a coding",
       "POST /lb/v1/report HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400},
  };
  // The length of 1 << 30 comes with no body, so its answer has to be given on the head alone. Two
  // equal lengths are refused just like two different ones.
  for (const auto& k : refused) {
    SCOPED_TRACE(k.what);
    Raw c(s.port());
    c.Send(k.request);
    const std::string got = c.Read(1);
    EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(k.status), 0), 0u) << got;
    EXPECT_NE(got.find("Connection: close"), std::string::npos);
    // Some of these requests have bytes after the head. If the connection stayed open, they could
    // be taken for the start of the next request.
    EXPECT_TRUE(c.ClosedByServer()) << "nothing after a refused body is read as a request";
  }
  auto b = Board(s, 2, "all", ana.id);
  // The highest of 10, 12 and 14, the last being the body sent in two pieces.
  EXPECT_EQ(b["me"]["score"], 14);
}

// Board reads have a bucket of their own per address: a burst of a tenth
// of the minute's allowance, then 429; another address (as nginx names it)
// and the player's reports are not slowed.
TEST(LeaderboardHttp, BoardReadsAreRateLimitedPerAddress) {
  LocalLeaderboardServer s(true, {"--rate-read", "60", "--trust-proxy"});
  ASSERT_TRUE(s.running());
  // Gives the status, or 0 when no full status line came. "HTTP/1.1 " is nine characters long, so
  // the number starts at offset 9. With --trust-proxy the X-Real-IP line decides which address is
  // charged.
  auto read = [&](const std::string& from) {
    Raw c(s.port());
    c.Send("GET /lb/v1/board?b=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
           (from.empty() ? std::string() : "X-Real-IP: " + from + "\r\n") + "\r\n");
    const std::string got = c.Read(1);
    return got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
  };
  int ok = 0, slowed = 0;
  // 60 reads a minute allow a burst of six, so ten quick ones split into six and four.
  for (int i = 0; i < 10; ++i) {
    const int st = read("10.0.0.1");
    ok += st == 200;
    slowed += st == 429;
  }
  EXPECT_EQ(ok, 6) << "a burst of a tenth of a minute's allowance";
  EXPECT_EQ(slowed, 4);
  EXPECT_EQ(read("10.0.0.2"), 200) << "another address is not slowed";
  std::mt19937_64 rng(11);
  const Player ana = lbtest::MakePlayer(rng, "Ana");
  EXPECT_EQ(Hello(s, rng, ana), 200);
  EXPECT_EQ(Report(s, rng, ana, 1, 3), 200) << "reads and reports are counted apart";
  std::string stats;
  ASSERT_EQ(s.Get("/v1/stats", &stats), 200);
  // The four slowed reads and nothing else: neither the other address nor the player's requests
  // were held back.
  EXPECT_EQ(nlohmann::json::parse(stats)["rate_limited"], 4);
}

}  // namespace
