// What the leaderboard tests share: a player made the way the game makes
// one, signed requests, and the storages the service runs on.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "app/headless/test_app.h"
#include "engine/net/hmac.h"
#include "engine/platform/leaderboard_client.h"
#include "pg_cluster.h"

namespace lbtest {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline std::string Hex(std::mt19937_64& rng, size_t bytes) {
  std::string raw;
  for (size_t i = 0; i < bytes; ++i) raw += static_cast<char>(rng());
  return ve::ToHex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

struct Player {
  std::string id, secret, name;
  std::string Signed(std::mt19937_64& rng, const std::string& path, const std::string& form,
                     const std::string& key = "") const {
    const std::string f = form + "&t=" + std::to_string(NowMs()) + "&n=" + Hex(rng, 8);
    return ve::LeaderboardClient::Sign(key.empty() ? secret : key, "/lb/v1/" + path, f);
  }
};

inline Player MakePlayer(std::mt19937_64& rng, const std::string& name) {
  return {Hex(rng, 16), Hex(rng, 32), name};
}

inline std::string Plus(std::string s) {
  for (char& c : s)
    if (c == ' ') c = '+';
  return s;
}

inline int Hello(vellora::LocalLeaderboardServer& s, std::mt19937_64& rng, const Player& p) {
  return s.Post("/v1/hello", p.Signed(rng, "hello", "p=" + p.id + "&k=" + p.secret + "&name=" + Plus(p.name)));
}

inline int Report(vellora::LocalLeaderboardServer& s, std::mt19937_64& rng, const Player& p, int board, int score) {
  return s.Post("/v1/report", p.Signed(rng, "report", "p=" + p.id + "&b=" + std::to_string(board) + "&v=" +
                                                          std::to_string(score)));
}

inline nlohmann::json Board(vellora::LocalLeaderboardServer& s, int board, const std::string& window,
                            const std::string& player = "") {
  std::string body;
  const int status =
      s.Get("/v1/board?b=" + std::to_string(board) + "&w=" + window + (player.empty() ? "" : "&p=" + player), &body);
  EXPECT_EQ(status, 200);
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

// A test on the storage its parameter names: "SQLite" (the service's file)
// or "PostgreSQL" (a cluster of the test's own, skipped with a line when
// PostgreSQL is not installed). Args() gives the service's arguments.
class OnStorage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) != "PostgreSQL") return;
    if (lb::PgCluster::FindBin().empty())
      GTEST_SKIP() << "PostgreSQL is not installed (no initdb under /usr/lib/postgresql): "
                      "the PostgreSQL run of this test is skipped";
    std::string err;
    ASSERT_TRUE(pg_.Start(err)) << err;
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    if (pg_.running()) {
      extra.push_back("--database-url");
      extra.push_back(pg_.Url());
    }
    return extra;
  }
  lb::PgCluster pg_;
};

}  // namespace lbtest
