// The game's side of the shared leaderboard service (tools/leaderboard):
// the player (an id, a signing secret and a display name made on first use,
// kept in the saved values), an outbox of new bests kept in the saved values
// too and sent when the service answers, retried with back-off, and the one
// board view the leaderboard screen asks for. Nothing here waits: Pump runs
// once a frame and only hands requests to the network and takes answers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/http.h"

namespace ve {

class Log;
class Store;

struct BoardRow {
  int rank = 0;
  int score = 0;
  std::string name;
  bool me = false;
};

struct BoardView {
  enum class State { Idle, Loading, Ready, Offline };
  State state = State::Idle;
  int board = -1;
  int window = 0;  // 0 all time, 1 today, 2 this week (UTC)
  int count = 0;   // players on the board
  std::vector<BoardRow> top, around;
  int my_rank = 0;  // 0: not on this board
  int my_score = 0;
};

class LeaderboardClient {
 public:
  // Saved values of the service's player.
  static constexpr const char* kIdKey = "LeaderboardPlayerId";
  static constexpr const char* kSecretKey = "LeaderboardPlayerSecret";
  static constexpr const char* kNameKey = "LeaderboardPlayerName";
  static constexpr const char* kNameSentKey = "LeaderboardNameSent";  // 1 once the service has the name
  static constexpr const char* kOutboxKey = "LeaderboardOutbox";      // "board:score" pairs, ';' between
  static constexpr double kFirstRetrySec = 1.0;
  static constexpr double kLongestRetrySec = 120.0;
  static constexpr const char* kWindowNames[3] = {"all", "day", "week"};

  // base_url: the service's root, e.g. http://127.0.0.1:8643/lb
  LeaderboardClient(Store& store, Net* net, std::string base_url, Log* log = nullptr);

  // Makes the player on first use (saved at once).
  void Init();
  // Queues a new best for board 0..9; kept when the app closes before it
  // was sent. Only the best per board waits.
  void Queue(int board, int32_t score);
  // Once a frame; now is any steady clock in seconds.
  void Pump(double now_sec);

  const std::string& playerId() const { return id_; }
  const std::string& name() const { return name_; }
  // Letters, digits and single spaces of `raw`, at most 16; empty when
  // fewer than 2 remain.
  static std::string FilterName(const std::string& raw);
  // False (nothing changes) when the filtered name is too short.
  bool SetName(const std::string& raw);

  void RequestView(int board, int window);
  const BoardView& view() const { return view_; }
  // The service answered the last request made to it.
  bool online() const { return online_; }
  size_t pending() const { return outbox_.size(); }
  int acknowledged() const { return acked_; }  // reports the service took, this run
  int refused() const { return refused_; }     // reports it turned down for good, this run

  // Tests: as if this device's clock were off by skew_ms.
  void SetDeviceClockSkew(int64_t skew_ms) { skew_ms_ = skew_ms; }

  // Signs a form for a path of the service: appends &s=<hmac>.
  static std::string Sign(const std::string& secret, const std::string& path, const std::string& form);

 private:
  enum class Sent { None, Hello, Name, Report, Time };
  struct Pending {
    int board;
    int32_t score;
  };
  void LoadOutbox();
  void SaveOutbox();
  void Fail(double now_sec);
  // form_ with a timestamp, a nonce and the signature for path, into signed_.
  void SignForm(const char* path);
  void Post(const char* path, Sent what);
  void ParseView(const std::string& text);

  Store& store_;
  Net* net_;
  std::string base_;
  Log* log_;
  std::string id_, secret_, name_;
  bool name_sent_ = false;
  bool hello_ok_ = false;
  bool online_ = false;
  std::vector<Pending> outbox_;
  HttpRequest req_;
  Sent sent_ = Sent::None;
  Pending sent_report_{};
  double next_try_ = 0;
  double delay_ = 0;
  HttpRequest view_req_;
  bool view_wanted_ = false;
  BoardView view_;
  int acked_ = 0;
  int refused_ = 0;
  int64_t clock_offset_ms_ = 0;  // the service's clock minus this device's
  int64_t skew_ms_ = 0;
  bool ask_time_ = false;
  bool time_learned_ = false;  // since the last request the service took
  // Kept with room: sending (and retrying while offline, which may happen
  // in play) allocates nothing.
  std::string form_, message_, signed_, url_, outbox_text_;
};

}  // namespace ve
