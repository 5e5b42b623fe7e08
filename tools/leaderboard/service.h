// The leaderboard service: players without accounts (an id and a signing
// secret the game makes), boards "Leaderboard0".."Leaderboard9", each all
// time, daily and weekly (UTC), ranked in memory and kept in a Storage.
//
//   POST /lb/v1/hello   p, k (secret), name, t, n, s   first contact; again is fine
//   POST /lb/v1/report  p, b, v, t, n, s               a score on board b
//   POST /lb/v1/name    p, name, t, n, s               a new display name
//   GET  /lb/v1/board?b=3&w=all|day|week[&p=id][&top=10][&around=5]
//   GET  /lb/v1/health, /lb/v1/stats, /lb/v1/time (Unix ms)
//
// Posted bodies are form-encoded and end with "&s=" and the HMAC-SHA-256 (hex)
// of the path, a line feed and everything before "&s=", keyed with the
// player's secret. t is the sender's clock in Unix milliseconds and must be
// within the replay window of the service's (else 412); n is a nonce never
// used before by that player (else 409).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http_front.h"
#include "rank_index.h"
#include "storage.h"

namespace lb {

struct Options {
  int rate_player_per_min = 30;    // reports and renames per player; 0: no limit
  int rate_address_per_min = 600;  // every signed request per address; 0: no limit
  int rate_read_per_min = 600;     // board reads per address (bursts of a tenth); 0: no limit
  int64_t replay_window_ms = 5 * 60 * 1000;
  bool test_clock = false;    // POST /lb/v1/_clock sets the board clock (tests only)
  bool trust_proxy = false;   // take the client address from X-Real-IP (behind nginx)
  size_t max_top = 100;
  size_t max_around = 5;
};

// UTC day and Monday-based week numbers since the Unix epoch.
int64_t DayOf(int64_t ms);
int64_t WeekOf(int64_t ms);
// A display name: 2 to 16 ASCII letters, digits and spaces, not all spaces.
bool ValidName(const std::string& name);

class Service {
 public:
  Service(Storage& storage, Options opt);
  ~Service();
  // Loads players and the current windows' scores.
  bool Start(std::string& err);
  lbhttp::Response Handle(const lbhttp::Request& req);

  int64_t BoardNowMs() const;
  void SetBoardClock(int64_t ms) { fixed_ms_.store(ms); }  // 0: the real clock
  size_t PlayerCount() const;

  struct Counters {
    std::atomic<uint64_t> accepted{0}, out_of_bounds{0}, bad_signature{0}, replayed{0}, rate_limited{0},
        malformed{0}, too_large{0};
  };
  const Counters& counters() const { return counters_; }

 private:
  struct Player {
    std::string id, secret, name;
  };
  struct Board {
    mutable std::shared_mutex mu;
    RankIndex index;
    int64_t period = -1;
  };
  struct Bucket {
    double tokens = 0;
    int64_t last_ms = 0;
  };
  struct Job {
    ReportWrite write;
    std::promise<int> done;  // 1 accepted, 0 replayed, -1 storage failed
  };

  lbhttp::Response Hello(const lbhttp::Request& req);
  lbhttp::Response Report(const lbhttp::Request& req);
  lbhttp::Response Rename(const lbhttp::Request& req);
  lbhttp::Response View(const lbhttp::Request& req);
  lbhttp::Response Stats();

  int64_t PeriodFor(int window, int64_t ms) const;
  // The board window, switched to the period of `ms` (loaded from storage on
  // a change of day or week).
  Board& Window(int board, int window, int64_t ms);
  // A token bucket per key: per_min on average, bursts of `burst` (0: half
  // a minute's allowance).
  bool Allow(std::unordered_map<std::string, Bucket>& map, std::mutex& mu, const std::string& key, int per_min,
             double burst = 0);
  bool FreshNonce(const std::string& player, const std::string& nonce, int64_t now);
  std::string ClientAddress(const lbhttp::Request& req) const;
  void WriterLoop();

  Storage& storage_;
  Options opt_;
  std::atomic<int64_t> fixed_ms_{0};

  mutable std::shared_mutex players_mu_;
  std::deque<Player> players_;
  std::unordered_map<std::string, uint32_t> by_id_;

  Board boards_[kBoards][kWindows];

  std::mutex rate_mu_player_, rate_mu_address_, rate_mu_read_;
  std::unordered_map<std::string, Bucket> rate_player_, rate_address_, rate_read_;

  std::mutex nonce_mu_;
  std::unordered_map<std::string, int64_t> recent_nonces_;  // player+nonce -> expiry

  std::mutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::thread writer_;

  Counters counters_;
};

}  // namespace lb
