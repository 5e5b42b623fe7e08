/*
 * Answers the leaderboard's requests: signed forms that register a player, report a score or
 * change a name, and unsigned reads of boards, counters and the time. Start fills the player table
 * and the board windows from storage and then starts the writer thread, after which Handle may run
 * on many threads. A report is checked, queued for the writer, and offered to the boards in memory
 * only once storage has taken it. Code that holds a board's lock and the players' lock together
 * takes the board's first.
 */
#include "service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/net/hmac.h"
#include "score_bounds.h"

namespace lb {
namespace {

using lbhttp::Request;
using lbhttp::Response;

constexpr int64_t kDayMs = 86'400'000;
// Limit for one decoded key or value; the longest value a handler accepts is the 64 hex digits of
// a player's key.
constexpr size_t kMaxField = 128;

// Wall-clock time in Unix milliseconds. Signatures, nonces and rate limits use it directly, so the
// test clock does not move them.
int64_t RealNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Response Json(int status, std::string body) { return {status, "application/json", std::move(body)}; }
// The reason is put between the quotes unescaped, so it must be plain text without quotes or
// backslashes.
Response Fail(int status, const char* why) { return Json(status, std::string("{\"error\":\"") + why + "\"}"); }
// A timestamp outside the replay window (412, apart from a replay's 409):
// a device whose clock is off asks /lb/v1/time and signs again.
Response OffClock(int64_t now) { return Json(412, "{\"error\":\"clock\",\"now\":" + std::to_string(now) + "}"); }

// Takes both cases, as percent escapes may use either, while IsHex accepts lower case only.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the form encoding of one key or value: "%41" becomes 4 * 16 + 1 = 65, the letter A. On
// false, out may hold the part decoded so far.
bool Decode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      // Both digits must be there: for "%4", i + 2 is 2, equal to the size, and the text is
      // refused.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += in[i];
    }
    // Tested after each character, so an oversized field stops early instead of being decoded
    // whole.
    if (out.size() > kMaxField) return false;
  }
  return true;
}

// Form fields; false on a malformed or repeated field.
struct Form {
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string* Get(std::string_view k) const {
    for (const auto& [a, b] : fields)
      if (a == k) return &b;
    return nullptr;
  }
};

// Splits at '&' and decodes each part after the split, so an escaped "%26" stays inside its value.
// A part without '=' becomes a key with an empty value. On false, f may already hold the earlier
// fields.
bool ParseForm(std::string_view text, Form& f) {
  if (text.empty()) return true;
  size_t start = 0;
  // The <= lets a trailing '&' count as one more, empty part: "a=1&" gives the fields "a" and "".
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    const size_t eq = part.find('=');
    std::string k, v;
    if (!Decode(part.substr(0, eq), k)) return false;
    if (eq != std::string_view::npos && !Decode(part.substr(eq + 1), v)) return false;
    // Refusing a repeated key means Get's first match is the only one, so a form cannot carry two
    // values for one name.
    if (f.Get(k) || f.fields.size() >= 16) return false;
    f.fields.emplace_back(std::move(k), std::move(v));
    start = end + 1;
  }
  return true;
}

// Lower case only, so an id has one spelling and can be looked up as plain text.
bool IsHex(const std::string& s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and is refused.
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Bytes of 0x80 and above pass unchanged. The cast matters where char is signed: such a byte would
// be negative there and be taken for a control character.
void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

const char* kWindowNames[kWindows] = {"all", "day", "week"};

// A signed form: its fields and whether the signature fits the secret.
struct Signed {
  Form form;
  // The text the signature covers: the path, a newline and the body before "&s=", still encoded.
  // Using the raw bytes means both sides need not agree on how to encode the fields again, and the
  // path ties a signature to one request kind.
  std::string signed_text;
  std::string sig;
};

// Separates the signature from the form and checks its shape, but does not verify it: each handler
// does that once it has the secret to use.
bool SplitSigned(const Request& req, Signed& out) {
  // The last "&s=" counts, so the signature must be the final field; anything after it makes the
  // hex check fail.
  const size_t at = req.body.rfind("&s=");
  if (at == std::string::npos) return false;
  out.sig = req.body.substr(at + 3);
  out.signed_text = req.path + "\n" + req.body.substr(0, at);
  return IsHex(out.sig, 64, 64) && ParseForm(std::string_view(req.body).substr(0, at), out.form);
}

}  // namespace

// Rounds down, where plain division would round toward zero: -1 ms gives -(86,400,000 /
// 86,400,000) = -1, the day before day 0.
int64_t DayOf(int64_t ms) { return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs); }
int64_t WeekOf(int64_t ms) {
  // Days 0 to 3, Thursday to Sunday, become 3 to 6 and fall in week 0; day 4, a Monday, becomes 7
  // and starts week 1.
  const int64_t d = DayOf(ms) + 3;  // day 0 was a Thursday; weeks start on Monday
  return d >= 0 ? d / 7 : -((-d + 6) / 7);
}

// Only ASCII passes, so the size in bytes is the size in characters. A name of spaces alone fails
// because it sets no letter or digit.
bool ValidName(const std::string& name) {
  if (name.size() < 2 || name.size() > 16) return false;
  bool any = false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != ' ') return false;
    any |= letter;
  }
  return any;
}

Service::Service(Storage& storage, Options opt) : storage_(storage), opt_(opt) {}

Service::~Service() {
  {
    // Set under the queue's lock, so the writer cannot miss it between testing its condition and
    // going to sleep. The writer empties the queue before it leaves, so reports already queued
    // still get their result.
    std::lock_guard<std::mutex> lock(jobs_mu_);
    stopping_ = true;
  }
  jobs_cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// A fixed_ms_ of 0 means the real clock. This time decides the day, the week and when a score was
// reached.
int64_t Service::BoardNowMs() const {
  const int64_t f = fixed_ms_.load();
  return f != 0 ? f : RealNowMs();
}

size_t Service::PlayerCount() const {
  std::shared_lock lock(players_mu_);
  return players_.size();
}

// The all-time window has the constant period 0, so Window does not turn it over.
int64_t Service::PeriodFor(int window, int64_t ms) const {
  if (window == kDaily) return DayOf(ms);
  if (window == kWeekly) return WeekOf(ms);
  return 0;
}

// Loads the players before the scores, because each score row finds its player through by_id_.
bool Service::Start(std::string& err) {
  if (!storage_.Open(err)) return false;
  std::unique_lock lock(players_mu_);
  if (!storage_.LoadPlayers(
          [&](PlayerRow&& p) {
            // Must run before the push_back: the size is then the index the new player will get,
            // and p.id has not been moved away yet.
            by_id_.emplace(p.id, static_cast<uint32_t>(players_.size()));
            players_.push_back({std::move(p.id), std::move(p.secret), std::move(p.name)});
          },
          err))
    return false;
  const int64_t now = BoardNowMs();
  for (int w = 0; w < kWindows; ++w) {
    const int64_t period = PeriodFor(w, now);
    // Marks this window as current on every board, also those without scores, so the first request
    // does not load it again.
    for (auto& row : boards_) row[w].period = period;
    if (!storage_.LoadScores(
            w, period,
            [&](ScoreRow&& r) {
              auto it = by_id_.find(r.player);
              // Rows for an unknown player or a board number out of range are passed over.
              if (it == by_id_.end() || r.board < 0 || r.board >= kBoards) return;
              boards_[r.board][w].index.Offer(it->second, r.score, r.at_ms);
            },
            err))
      return false;
  }
  lock.unlock();
  // Started last, so a Start that fails leaves no thread behind.
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

// Returns the board for the period holding ms, turning it over first when a new day or week has
// begun. The lock is released on return, so callers lock b.mu again, and the period may have
// changed by then.
Service::Board& Service::Window(int board, int window, int64_t ms) {
  Board& b = boards_[board][window];
  const int64_t period = PeriodFor(window, ms);
  {
    // The usual case, a period that is still current, needs only the shared lock, so readers do
    // not hold each other up.
    std::shared_lock lock(b.mu);
    if (b.period == period) return b;
  }
  std::unique_lock lock(b.mu);
  // Another thread may have turned the board over between the two locks; without this second test
  // it would be cleared and loaded twice.
  if (b.period == period) return b;
  // A new day or week starts empty, unless storage already holds it.
  b.index.Clear();
  b.period = period;
  std::string err;
  std::shared_lock players(players_mu_);
  storage_.LoadScores(
      window, period,
      [&](ScoreRow&& r) {
        // Storage hands over the window's rows for all boards; only this board's lock is held, so
        // only its rows are taken.
        if (r.board != board) return;
        auto it = by_id_.find(r.player);
        if (it != by_id_.end()) b.index.Offer(it->second, r.score, r.at_ms);
      },
      err);
  return b;
}

// The address that rate limits are counted by. A header that is absent, empty or longer than 64
// characters falls back to the peer address.
std::string Service::ClientAddress(const Request& req) const {
  if (opt_.trust_proxy)
    if (const std::string* h = req.Header("x-real-ip"); h && !h->empty() && h->size() <= 64) return *h;
  return req.remote;
}

// A token bucket per key: each allowed request takes one token, and tokens come back with time up
// to cap. With per_min 30 and no burst, cap is 15 and a token returns every 2 seconds; with
// per_min 6, half would be 3, so the minimum of 5 applies.
bool Service::Allow(std::unordered_map<std::string, Bucket>& map, std::mutex& mu, const std::string& key,
                    int per_min, double burst) {
  if (per_min <= 0) return true;
  const int64_t now = RealNowMs();
  const double cap = std::max(5.0, burst > 0 ? burst : per_min / 2.0);
  const double rate = per_min / 60000.0;  // tokens per millisecond
  std::lock_guard<std::mutex> lock(mu);
  // Past 200,000 keys, buckets that would be full again by now are dropped. A new bucket starts
  // full, so forgetting them changes no answer.
  if (map.size() > 200'000) {
    for (auto it = map.begin(); it != map.end();)
      it = (it->second.tokens + (now - it->second.last_ms) * rate >= cap) ? map.erase(it) : std::next(it);
  }
  auto [it, fresh] = map.try_emplace(key);
  Bucket& b = it->second;
  if (fresh) {
    b.tokens = cap;
    b.last_ms = now;
  }
  // The refill is worked out from the time since the last request, so no timer is needed.
  b.tokens = std::min(cap, b.tokens + (now - b.last_ms) * rate);
  b.last_ms = now;
  // A refused request takes no token, and the fraction gathered so far is kept.
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

// True when this player has not used the nonce within its lifetime, and records it. That lifetime
// is twice the replay window: a request stamped a full window ahead passes now and would still
// pass until two windows from now.
bool Service::FreshNonce(const std::string& player, const std::string& nonce, int64_t now) {
  std::lock_guard<std::mutex> lock(nonce_mu_);
  // Expired nonces are swept only when the map has grown large, so most calls skip the walk.
  if (recent_nonces_.size() > 100'000) {
    for (auto it = recent_nonces_.begin(); it != recent_nonces_.end();)
      it = it->second < now ? recent_nonces_.erase(it) : std::next(it);
  }
  auto [it, fresh] = recent_nonces_.try_emplace(player + ":" + nonce, now + 2 * opt_.replay_window_ms);
  // An expired entry that no sweep has removed counts as unused and starts a new lifetime.
  if (!fresh && it->second < now) {
    it->second = now + 2 * opt_.replay_window_ms;
    return true;
  }
  return fresh;
}

// Routes on the exact method and path. Under /lb/, a wrong method on the report or board path
// gives 405 and anything else 404, which includes _clock when the test clock is off.
Response Service::Handle(const Request& req) {
  const std::string& p = req.path;
  if (req.method == "GET" && p == "/lb/v1/health") return {200, "text/plain", "ok\n"};
  if (req.method == "GET" && p == "/lb/v1/time") return {200, "text/plain", std::to_string(RealNowMs())};
  if (req.method == "GET" && p == "/lb/v1/board") return View(req);
  if (req.method == "GET" && p == "/lb/v1/stats") return Stats();
  if (req.method == "POST" && p == "/lb/v1/report") return Report(req);
  if (req.method == "POST" && p == "/lb/v1/hello") return Hello(req);
  if (req.method == "POST" && p == "/lb/v1/name") return Rename(req);
  if (req.method == "POST" && p == "/lb/v1/_clock" && opt_.test_clock) {
    Form f;
    int64_t ms = 0;
    if (!ParseForm(req.body, f) || !f.Get("ms") || !ParseInt(*f.Get("ms"), 0, INT64_MAX / 2, ms))
      return Fail(400, "ms");
    SetBoardClock(ms);
    return Json(200, "{\"ok\":true}");
  }
  if (p.rfind("/lb/", 0) != 0) return Fail(404, "not found");
  return Fail(p == "/lb/v1/report" || p == "/lb/v1/board" ? 405 : 404, "not found");
}

// Registers a player, or confirms one already known. The signature is checked against the key sent
// in the same form, which shows only that the sender holds that key; for a known id the key must
// also equal the stored one.
Response Service::Hello(const Request& req) {
  Signed s;
  // The comma operator counts the refusal first and then returns the answer; the other refusals
  // use the same form.
  if (!SplitSigned(req, s)) return ++counters_.malformed, Fail(400, "malformed");
  const std::string *id = s.form.Get("p"), *key = s.form.Get("k"), *name = s.form.Get("name"),
                    *t = s.form.Get("t"), *n = s.form.Get("n");
  int64_t ts = 0;
  if (!id || !key || !name || !t || !n || !IsHex(*id, 32, 32) || !IsHex(*key, 64, 64) || !IsHex(*n, 16, 32) ||
      !ParseInt(*t, 0, INT64_MAX / 2, ts))
    return ++counters_.malformed, Fail(400, "malformed");
  if (!ValidName(*name)) return ++counters_.malformed, Fail(400, "name");
  if (!ve::ConstantTimeEqual(ve::HmacSha256Hex(*key, s.signed_text), s.sig))
    return ++counters_.bad_signature, Fail(401, "signature");
  const int64_t now = RealNowMs();
  // Checked before the nonce is recorded, so a request from a device with a wrong clock does not
  // use its nonce up.
  if (std::llabs(ts - now) > opt_.replay_window_ms) return ++counters_.replayed, OffClock(now);
  if (!FreshNonce(*id, *n, now)) return ++counters_.replayed, Fail(409, "replayed");
  if (!Allow(rate_address_, rate_mu_address_, ClientAddress(req), opt_.rate_address_per_min))
    return ++counters_.rate_limited, Fail(429, "slow down");
  {
    std::shared_lock lock(players_mu_);
    if (auto it = by_id_.find(*id); it != by_id_.end()) {
      const Player& pl = players_[it->second];
      if (!ve::ConstantTimeEqual(pl.secret, *key)) return ++counters_.bad_signature, Fail(403, "id taken");
      // The answer carries the stored name, not the one just sent: a repeated hello does not
      // rename.
      std::string out = "{\"ok\":true,\"name\":";
      AppendJsonString(out, pl.name);
      return Json(200, out + "}");
    }
  }
  std::unique_lock lock(players_mu_);
  // Another request may have added the same id between the shared and the exclusive lock. The
  // client is told to retry and then finds the id registered.
  if (by_id_.count(*id)) return Fail(409, "retry");
  PlayerRow row{*id, *key, *name, now};
  std::string err;
  // Storage first: if it fails, the table in memory is unchanged and still agrees with it.
  if (!storage_.AddPlayer(row, err)) return Fail(503, "storage");
  by_id_.emplace(*id, static_cast<uint32_t>(players_.size()));
  players_.push_back({*id, *key, *name});
  std::string out = "{\"ok\":true,\"name\":";
  AppendJsonString(out, *name);
  return Json(200, out + "}");
}

// Checks a score, hands it to the writer thread and waits for the result before touching the
// boards in memory. The signature is verified before the nonce and the rate limits, so a forged
// request can neither use up a player's nonce nor spend the player's tokens.
Response Service::Report(const Request& req) {
  Signed s;
  if (!SplitSigned(req, s)) return ++counters_.malformed, Fail(400, "malformed");
  const std::string *id = s.form.Get("p"), *b = s.form.Get("b"), *v = s.form.Get("v"), *t = s.form.Get("t"),
                    *n = s.form.Get("n");
  int64_t board = 0, score = 0, ts = 0;
  // The score may be any 32-bit value here, so that one outside the game's bounds reaches the 422
  // below and is counted there. The board range lets it index the arrays directly.
  if (!id || !b || !v || !t || !n || !IsHex(*id, 32, 32) || !IsHex(*n, 16, 32) || !ParseInt(*b, 0, kBoards - 1, board) ||
      !ParseInt(*v, INT32_MIN, INT32_MAX, score) || !ParseInt(*t, 0, INT64_MAX / 2, ts))
    return ++counters_.malformed, Fail(400, "malformed");
  uint32_t idx = 0;
  {
    std::shared_lock lock(players_mu_);
    auto it = by_id_.find(*id);
    if (it == by_id_.end()) return ++counters_.bad_signature, Fail(401, "unknown player");
    // New players are appended to the table, so the index still fits after the lock is released.
    idx = it->second;
    if (!ve::ConstantTimeEqual(ve::HmacSha256Hex(players_[idx].secret, s.signed_text), s.sig))
      return ++counters_.bad_signature, Fail(401, "signature");
  }
  const int64_t now = RealNowMs();
  if (std::llabs(ts - now) > opt_.replay_window_ms) return ++counters_.replayed, OffClock(now);
  if (!FreshNonce(*id, *n, now)) return ++counters_.replayed, Fail(409, "replayed");
  // The address is charged first, so a report refused by the player's limit has still spent one of
  // the address's tokens.
  if (!Allow(rate_address_, rate_mu_address_, ClientAddress(req), opt_.rate_address_per_min) ||
      !Allow(rate_player_, rate_mu_player_, *id, opt_.rate_player_per_min))
    return ++counters_.rate_limited, Fail(429, "slow down");
  // The bound itself is allowed: on board 1 a score of 226 passes, while 227 and 0 are refused.
  if (score < 1 || score > kMaxScore[board]) {
    ++counters_.out_of_bounds;
    storage_.CountRefusal("out of bounds", static_cast<int>(board));
    return Fail(422, "out of bounds");
  }

  // Read once for all windows, so a report made around midnight gets one time and matching periods
  // throughout.
  const int64_t at = BoardNowMs();
  Job job;
  job.write.player = *id;
  job.write.nonce = *n;
  job.write.nonce_expires_ms = now + 2 * opt_.replay_window_ms;
  for (int w = 0; w < kWindows; ++w)
    job.write.rows[w] = {static_cast<int>(board), w, PeriodFor(w, at), *id, static_cast<int32_t>(score), at};
  int64_t periods[kWindows];
  // Copied because the writer moves job.write away, and the periods are needed again after the
  // wait.
  for (int w = 0; w < kWindows; ++w) periods[w] = job.write.rows[w].period;
  std::future<int> done = job.done.get_future();
  {
    std::lock_guard<std::mutex> lock(jobs_mu_);
    // Tested under the lock the destructor sets it with: a job queued after the writer has left
    // would wait forever.
    if (stopping_) return Fail(503, "stopping");
    // The queue holds a pointer to this function's local job, so the function must not return
    // before done.get() does.
    jobs_.push_back(&job);
  }
  jobs_cv_.notify_one();
  // Blocks until the writer has finished the batch: -1 is a failed write, 0 a report storage did
  // not accept, 1 an accepted one.
  const int result = done.get();
  if (result < 0) return Fail(503, "storage");
  if (result == 0) return ++counters_.replayed, Fail(409, "replayed");
  size_t rank = 0;
  Entry best;
  for (int w = 0; w < kWindows; ++w) {
    Board& bw = Window(static_cast<int>(board), w, at);
    std::unique_lock lock(bw.mu);
    // If the board has moved to another period during the wait, the score must not enter the new
    // one. If Window has just loaded this score from storage, Offer finds it no better and changes
    // nothing.
    if (bw.period == periods[w]) bw.index.Offer(idx, static_cast<int32_t>(score), at);
    // The answer gives the all-time standing, whose best may be an earlier score: a report of 150
    // after a 200 returns 200.
    if (w == kAllTime) rank = bw.index.RankOf(idx, &best);
  }
  ++counters_.accepted;
  return Json(200, "{\"ok\":true,\"best\":" + std::to_string(best.score) + ",\"rank\":" + std::to_string(rank) + "}");
}

// Verifies in the same order as Report, then changes the name in storage and in memory.
Response Service::Rename(const Request& req) {
  Signed s;
  if (!SplitSigned(req, s)) return ++counters_.malformed, Fail(400, "malformed");
  const std::string *id = s.form.Get("p"), *name = s.form.Get("name"), *t = s.form.Get("t"), *n = s.form.Get("n");
  int64_t ts = 0;
  if (!id || !name || !t || !n || !IsHex(*id, 32, 32) || !IsHex(*n, 16, 32) || !ParseInt(*t, 0, INT64_MAX / 2, ts))
    return ++counters_.malformed, Fail(400, "malformed");
  if (!ValidName(*name)) return ++counters_.malformed, Fail(400, "name");
  {
    std::shared_lock lock(players_mu_);
    auto it = by_id_.find(*id);
    if (it == by_id_.end()) return ++counters_.bad_signature, Fail(401, "unknown player");
    if (!ve::ConstantTimeEqual(ve::HmacSha256Hex(players_[it->second].secret, s.signed_text), s.sig))
      return ++counters_.bad_signature, Fail(401, "signature");
  }
  const int64_t now = RealNowMs();
  if (std::llabs(ts - now) > opt_.replay_window_ms) return ++counters_.replayed, OffClock(now);
  if (!FreshNonce(*id, *n, now)) return ++counters_.replayed, Fail(409, "replayed");
  if (!Allow(rate_address_, rate_mu_address_, ClientAddress(req), opt_.rate_address_per_min) ||
      !Allow(rate_player_, rate_mu_player_, *id, opt_.rate_player_per_min))
    return ++counters_.rate_limited, Fail(429, "slow down");
  std::string err;
  if (!storage_.Rename(*id, *name, err)) return Fail(503, "storage");
  std::unique_lock lock(players_mu_);
  // Looked up again because the lock was released in between. Board entries hold the player's
  // index, not the name, so the boards show the new one at once.
  players_[by_id_[*id]].name = *name;
  std::string out = "{\"ok\":true,\"name\":";
  AppendJsonString(out, *name);
  return Json(200, out + "}");
}

// Builds one board's JSON: the top rows and, when "p" names a player, that player's standing and
// the rows around it.
Response Service::View(const Request& req) {
  // Reads are cheap but not free: one address may not take the boards'
  // lock and the answers' bandwidth for everyone (behind nginx as well as
  // without it).
  if (!Allow(rate_read_, rate_mu_read_, ClientAddress(req), opt_.rate_read_per_min, opt_.rate_read_per_min / 10.0))
    return ++counters_.rate_limited, Fail(429, "slow down");
  Form f;
  if (req.query.size() > 512 || !ParseForm(req.query, f)) return Fail(400, "malformed");
  int64_t board = 0, top = 10, around = static_cast<int64_t>(opt_.max_around);
  const std::string* b = f.Get("b");
  if (!b || !ParseInt(*b, 0, kBoards - 1, board)) return Fail(400, "board");
  int window = kAllTime;
  if (const std::string* w = f.Get("w")) {
    // Stays -1 when the name matches no window, so an unknown window is refused rather than read
    // as all-time.
    window = -1;
    for (int i = 0; i < kWindows; ++i)
      if (*w == kWindowNames[i]) window = i;
    if (window < 0) return Fail(400, "window");
  }
  if (const std::string* t = f.Get("top"); t && !ParseInt(*t, 0, static_cast<int64_t>(opt_.max_top), top))
    return Fail(400, "top");
  if (const std::string* a = f.Get("around"); a && !ParseInt(*a, 0, static_cast<int64_t>(opt_.max_around), around))
    return Fail(400, "around");
  const std::string* who = f.Get("p");
  if (who && !IsHex(*who, 32, 32)) return Fail(400, "player");

  const int64_t now = BoardNowMs();
  Board& bw = Window(static_cast<int>(board), window, now);
  std::string out;
  out.reserve(256 + static_cast<size_t>(top + 2 * around + 1) * 48);
  std::shared_lock lock(bw.mu);  // the board first, then the players, as Window() takes them
  std::shared_lock players(players_mu_);
  // Writes one row for both lists. Each list begins right after a '[', so a comma is added only
  // when the last character is something else.
  auto row = [&](size_t rank, const Entry& e) {
    if (out.back() != '[') out += ',';
    out += "{\"rank\":" + std::to_string(rank) + ",\"score\":" + std::to_string(e.score) + ",\"name\":";
    AppendJsonString(out, players_[e.player].name);
    out += e.player < players_.size() && who && players_[e.player].id == *who ? ",\"me\":true}" : "}";
  };
  out = "{\"board\":\"Leaderboard" + std::to_string(board) + "\",\"window\":\"" + kWindowNames[window] +
        "\",\"period\":" + std::to_string(bw.period) + ",\"count\":" + std::to_string(bw.index.size()) + ",\"top\":[";
  bw.index.Range(1, static_cast<size_t>(top), row);
  out += "]";
  if (who) {
    auto it = by_id_.find(*who);
    Entry mine;
    // An unknown player and one without a score here both give rank 0, answered with a null "me"
    // and an empty list.
    const size_t rank = it == by_id_.end() ? 0 : bw.index.RankOf(it->second, &mine);
    if (rank > 0) {
      out += ",\"me\":{\"rank\":" + std::to_string(rank) + ",\"score\":" + std::to_string(mine.score) + "}";
      out += ",\"around\":[";
      // Ranks are unsigned, so the start is compared before subtracting: rank 3 with around 5
      // would wrap below zero and starts at 1 instead. Range clips the other end to the board's
      // size.
      bw.index.Range(rank > static_cast<size_t>(around) ? rank - static_cast<size_t>(around) : 1,
                     rank + static_cast<size_t>(around), row);
      out += "]";
    } else {
      out += ",\"me\":null,\"around\":[]";
    }
  }
  out += "}";
  return Json(200, std::move(out));
}

// The counters are read one after another while requests go on, so they need not belong to the
// same moment.
Response Service::Stats() {
  const Counters& c = counters_;
  return Json(200, "{\"players\":" + std::to_string(PlayerCount()) + ",\"accepted\":" + std::to_string(c.accepted) +
                       ",\"out_of_bounds\":" + std::to_string(c.out_of_bounds) + ",\"bad_signature\":" +
                       std::to_string(c.bad_signature) + ",\"replayed\":" + std::to_string(c.replayed) +
                       ",\"rate_limited\":" + std::to_string(c.rate_limited) + ",\"malformed\":" +
                       std::to_string(c.malformed) + ",\"storage\":\"" + storage_.Kind() + "\"}");
}

// The one thread that takes jobs off the queue and writes them. While a transaction runs, new
// reports gather in the queue and form the next batch, so batches grow with the load.
void Service::WriterLoop() {
  std::vector<Job*> batch;
  std::vector<ReportWrite> writes;
  std::vector<bool> accepted;
  int64_t last_prune = RealNowMs();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(jobs_mu_);
      // Wakes after 30 seconds even without work, so old nonces are also forgotten on a quiet
      // server.
      jobs_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || !jobs_.empty(); });
      // Leaves only with an empty queue: jobs still waiting at shutdown are written first.
      if (jobs_.empty() && stopping_) return;
      // Everything waiting goes in one transaction: one sync for all.
      while (!jobs_.empty() && batch.size() < 1024) {
        // A batch stops at 1024: with 1500 waiting, 1024 go now and 476 on the next pass, which
        // does not sleep because the queue is not empty.
        batch.push_back(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (!batch.empty()) {
      writes.clear();
      for (Job* j : batch) writes.push_back(std::move(j->write));
      std::string err;
      const bool ok = storage_.WriteReports(writes, accepted, err);
      if (!ok) std::fprintf(stderr, "leaderboard: writing %zu reports failed: %s\n", batch.size(), err.c_str());
      // A failed write fails the whole batch. After set_value the waiting Report may return and
      // its job be gone, so a job must not be touched again.
      for (size_t i = 0; i < batch.size(); ++i) batch[i]->done.set_value(!ok ? -1 : accepted[i] ? 1 : 0);
      batch.clear();
    }
    const int64_t now = RealNowMs();
    // At most about once a minute, and on this thread, after the batch's reports have been
    // answered.
    if (now - last_prune > 60'000) {
      storage_.ForgetNonces(now);
      last_prune = now;
    }
  }
}

}  // namespace lb
