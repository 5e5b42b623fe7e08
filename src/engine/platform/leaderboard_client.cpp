/*
 * Sends the player's best scores to a web service and fetches a board to show, without blocking
 * the caller. Init loads or makes the identity and restores the outbox, and has to run before
 * Pump, whose requests carry that identity. Queue, SetName and RequestView only record what is
 * wanted; Pump starts the requests and reads the answers. The view has a request of its own, while
 * hello, name, report and time share one slot, with sent_ telling how the answer is to be read. In
 * that slot hello comes first, then an unsent name, then the outbox one report at a time, with
 * next_try_ holding back new requests after a failure.
 */
#include "engine/platform/leaderboard_client.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/core/log.h"
#include "engine/net/hmac.h"
#include "engine/platform/random_bytes.h"
#include "engine/store/store.h"

namespace ve {
namespace {

std::string RandomHex(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  if (!FillRandomBytes(b.data(), b.size())) {
    // No entropy source: a seeded generator still makes ids that differ.
    std::random_device rd;
    std::mt19937_64 g((uint64_t{rd()} << 32) ^ rd() ^
                      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (auto& x : b) x = static_cast<uint8_t>(g());
  }
  return ToHex(b.data(), b.size());
}

bool IsHexOf(const std::string& s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Digits and hex into a string with room, no temporaries.
void AppendInt(std::string& out, long long v) {
  // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24 bytes
  // never cut it short.
  char b[24];
  const int n = std::snprintf(b, sizeof b, "%lld", v);
  out.append(b, static_cast<size_t>(n));
}

void AppendHex(std::string& out, const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
}

// A name in a form: its spaces as '+' (names hold only letters, digits, spaces).
void AppendName(std::string& out, const std::string& name) {
  for (char c : name) out += c == ' ' ? '+' : c;
}

// True when a hello's answer names this player `name`.
bool AnswerNames(const std::string& text, const std::string& name) {
  constexpr std::string_view kKey = "\"name\":\"";
  const size_t at = text.find(kKey);
  if (at == std::string::npos) return false;
  const size_t from = at + kKey.size();
  // The quote after the name must match too: for the name "Fan 100", an answer with "Fan 1000" has
  // a 0 there and is no match.
  return text.compare(from, name.size(), name) == 0 && text.size() > from + name.size() &&
         text[from + name.size()] == '"';
}

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Trailing slashes go because the paths added to base_ start with one.
LeaderboardClient::LeaderboardClient(Store& store, Net* net, std::string base_url, Log* log)
    : store_(store), net_(net), base_(std::move(base_url)), log_(log) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  form_.reserve(256);
  message_.reserve(320);
  signed_.reserve(384);
  url_.reserve(base_.size() + 32);
  outbox_text_.reserve(256);
}

void LeaderboardClient::Init() {
  id_ = store_.GetString(kIdKey, "");
  secret_ = store_.GetString(kSecretKey, "");
  name_ = store_.GetString(kNameKey, "");
  // Id and secret are replaced together when either is malformed, since signatures are made with
  // the one and sent under the other. 16 and 32 random bytes give the 32 and 64 hex digits checked
  // here.
  if (!IsHexOf(id_, 32) || !IsHexOf(secret_, 64)) {
    id_ = RandomHex(16);
    secret_ = RandomHex(32);
    const std::string digits = RandomHex(4);
    // Eight hex digits modulo 9000 land in 1000..9999: 000003e8 is 1000 and gives "Fan 2000".
    const unsigned n = 1000 + static_cast<unsigned>(std::stoul(digits, nullptr, 16) % 9000);
    name_ = "Fan " + std::to_string(n);
    store_.SetString(kIdKey, id_);
    store_.SetString(kSecretKey, secret_);
    store_.SetString(kNameKey, name_);
    store_.SetInt(kNameSentKey, 0);
    store_.Save();
  }
  // AppendName encodes nothing but spaces, so a saved name with, say, an '&' in it would break the
  // form. Any name the filter would alter is replaced.
  if (FilterName(name_) != name_ || name_.empty()) name_ = "Fan";
  name_sent_ = store_.GetInt(kNameSentKey, 0) == 1;
  LoadOutbox();
}

// Works byte by byte, so a letter outside ASCII disappears whole. A tab counts as a space, and a
// space is added only after a non-space: "  Ann\t\tLee! " becomes "Ann Lee". The cut at 16 comes
// before the trim, so a cut that ends on a space leaves 15.
std::string LeaderboardClient::FilterName(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) out += c;
    else if ((c == ' ' || c == '\t') && !out.empty() && out.back() != ' ') out += ' ';
    if (out.size() >= 16) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.size() >= 2 ? out : std::string();
}

bool LeaderboardClient::SetName(const std::string& raw) {
  const std::string n = FilterName(raw);
  if (n.empty()) return false;
  if (n == name_) return true;
  name_ = n;
  name_sent_ = false;
  store_.SetString(kNameKey, name_);
  store_.SetInt(kNameSentKey, 0);
  store_.Save();
  // Skips whatever is left of a retry wait, so the new name goes out at the next free Pump.
  next_try_ = 0;
  return true;
}

void LeaderboardClient::LoadOutbox() {
  outbox_.clear();
  // A local copy: Queue below saves the outbox again while this loop is still reading the old
  // text.
  const std::string text = store_.GetString(kOutboxKey, "");
  size_t at = 0;
  while (at < text.size() && outbox_.size() < 10) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    int b = -1;
    long v = 0;
    // The range is checked on the long before the cast, so a huge number is dropped instead of
    // wrapping. A malformed entry is skipped and the ones after it are still read.
    if (std::sscanf(text.substr(at, end - at).c_str(), "%d:%ld", &b, &v) == 2 && b >= 0 && b <= 9 && v > 0 &&
        v <= INT32_MAX)
      Queue(b, static_cast<int32_t>(v));
    at = end + 1;
  }
}

void LeaderboardClient::SaveOutbox() {
  outbox_text_.clear();
  for (const Pending& p : outbox_) {
    if (!outbox_text_.empty()) outbox_text_ += ';';
    AppendInt(outbox_text_, p.board);
    outbox_text_ += ':';
    AppendInt(outbox_text_, p.score);
  }
  store_.SetString(kOutboxKey, outbox_text_);
  store_.Save();
}

void LeaderboardClient::Queue(int board, int32_t score) {
  if (board < 0 || board > 9 || score <= 0) return;
  for (Pending& p : outbox_) {
    if (p.board != board) continue;
    if (score <= p.score) return;
    p.score = score;
    SaveOutbox();
    // Tries at once but keeps delay_, so if this attempt fails the back-off continues from where
    // it was.
    next_try_ = std::min(next_try_, 0.0);
    return;
  }
  // One entry per board 0..9 means ten at most, so the vector never has to grow again.
  if (outbox_.capacity() < 10) outbox_.reserve(10);
  outbox_.push_back({board, score});
  SaveOutbox();
  // Something new to say: try now rather than at the end of a long wait.
  next_try_ = 0;
  delay_ = 0;
}

// The path is part of the signed text, so a signature made for one path does not fit another.
// SignForm builds the same layout in its reused buffers.
std::string LeaderboardClient::Sign(const std::string& secret, const std::string& path, const std::string& form) {
  return form + "&s=" + HmacSha256Hex(secret, path + "\n" + form);
}

void LeaderboardClient::SignForm(const char* path) {
  uint8_t nonce[8];
  if (!FillRandomBytes(nonce, sizeof nonce)) {
    const uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < sizeof nonce; ++i) nonce[i] = static_cast<uint8_t>(t >> (8 * i));
  }
  // Time and nonce are added before message_ is built, so the signature covers both.
  form_ += "&t=";
  AppendInt(form_, UnixMs() + skew_ms_ + clock_offset_ms_);
  form_ += "&n=";
  AppendHex(form_, nonce, sizeof nonce);
  message_.assign(path).append("\n").append(form_);
  char sig[65];
  HmacSha256Hex(secret_, message_, sig);
  signed_.assign(form_).append("&s=").append(sig, 64);
}

// The signature covers the full path, such as "/lb/v1/name", while the URL gets only "/v1/name"
// after the base. Each path passed here must therefore start with "/lb".
void LeaderboardClient::Post(const char* path, Sent what) {
  SignForm(path);
  url_.assign(base_).append(path + 3);  // the base already ends in /lb
  req_ = net_->PostForm(url_, signed_);
  sent_ = what;
}

void LeaderboardClient::Fail(double now_sec) {
  online_ = false;
  // Repeated failures wait 1, 2, 4, 8, 16, 32, 64 and then 120 seconds, until a success or a newly
  // queued board sets delay_ back to 0.
  delay_ = delay_ <= 0 ? kFirstRetrySec : std::min(kLongestRetrySec, delay_ * 2);
  next_try_ = now_sec + delay_;
}

void LeaderboardClient::RequestView(int board, int window) {
  if (board < 0 || board > 9 || window < 0 || window > 2) return;
  view_.board = board;
  view_.window = window;
  view_.state = BoardView::State::Loading;
  view_wanted_ = true;
}

void LeaderboardClient::ParseView(const std::string& text) {
  // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    view_.state = BoardView::State::Offline;
    return;
  }
  auto rows = [](const nlohmann::json& a, std::vector<BoardRow>& out) {
    out.clear();
    if (!a.is_array()) return;
    for (const auto& r : a) {
      if (!r.is_object() || out.size() >= 100) continue;
      BoardRow row;
      row.rank = r.value("rank", 0);
      row.score = r.value("score", 0);
      row.name = r.value("name", std::string());
      row.me = r.value("me", false);
      out.push_back(std::move(row));
    }
  };
  view_.count = j.value("count", 0);
  rows(j.contains("top") ? j["top"] : nlohmann::json(), view_.top);
  rows(j.contains("around") ? j["around"] : nlohmann::json(), view_.around);
  view_.my_rank = 0;
  view_.my_score = 0;
  if (j.contains("me") && j["me"].is_object()) {
    view_.my_rank = j["me"].value("rank", 0);
    view_.my_score = j["me"].value("score", 0);
  }
  view_.state = BoardView::State::Ready;
}

void LeaderboardClient::Pump(double now) {
  if (!net_ || base_.empty()) return;
  if (view_wanted_) {
    // An empty URL stands for no request started; the reset after the answer restores that state.
    if (view_req_.Url().empty()) {
      view_req_ = net_->GetText(base_ + "/v1/board?b=" + std::to_string(view_.board) + "&w=" +
                                kWindowNames[view_.window] + "&p=" + id_ + "&top=10&around=5");
    } else if (view_req_.IsDone()) {
      if (view_req_.Succeeded()) {
        online_ = true;
        ParseView(view_req_.Text());
      } else {
        online_ = false;
        view_.state = BoardView::State::Offline;
      }
      view_req_ = HttpRequest();
      view_wanted_ = false;
    }
  }

  if (sent_ != Sent::None) {
    if (!req_.IsDone()) return;
    const long status = req_.Status();
    const bool ok = req_.Succeeded();
    const Sent what = sent_;
    sent_ = Sent::None;
    // Read before req_ is reset below, which discards the answer's text.
    const bool names_us = ok && what == Sent::Hello && AnswerNames(req_.Text(), name_);
    if (what == Sent::Time) {
      if (ok) {
        // Halfway through the round trip is as near as it gets.
        const long long service_now = std::atoll(req_.Text().c_str());
        // With the service at 1000500 and this device reading 998000, the offset is 2500, and
        // SignForm adds it to later timestamps.
        if (service_now > 0) clock_offset_ms_ = service_now - (UnixMs() + skew_ms_);
      }
      req_ = HttpRequest();
      if (ok) {
        next_try_ = 0;
        time_learned_ = true;
      } else {
        Fail(now);
      }
      return;
    }
    req_ = HttpRequest();
    if (ok) {
      online_ = true;
      delay_ = 0;
      next_try_ = 0;
      time_learned_ = false;
      if (what == Sent::Hello) {
        hello_ok_ = true;
        // A new player is made with the name; a known one keeps the name it had.
        if (!name_sent_ && names_us) {
          name_sent_ = true;
          store_.SetInt(kNameSentKey, 1);
          store_.Save();
        }
      }
      if (what == Sent::Name) {
        name_sent_ = true;
        store_.SetInt(kNameSentKey, 1);
        store_.Save();
      }
      if (what == Sent::Report) {
        ++acked_;
        for (size_t i = 0; i < outbox_.size(); ++i) {
          if (outbox_[i].board != sent_report_.board) continue;
          // A better score queued while this one was on its way still goes.
          if (outbox_[i].score <= sent_report_.score) outbox_.erase(outbox_.begin() + static_cast<long>(i));
          break;
        }
        SaveOutbox();
      }
      return;
    }
    if (status == 412) {
      // This device's clock is off: learn the service's and sign again
      // (once; a clock still off after that waits like a failure).
      if (time_learned_) {
        Fail(now);
      } else {
        ask_time_ = true;
        next_try_ = 0;
      }
      return;
    }
    // A 401 to hello itself is left to Fail below; for the others, clearing hello_ok_ makes the
    // next request a hello.
    if (status == 401 && what != Sent::Hello) {
      hello_ok_ = false;  // the service does not know this player (yet, or any more)
      next_try_ = now + kFirstRetrySec;
      return;
    }
    if (what == Sent::Report && (status == 400 || status == 409 || status == 413 || status == 422)) {
      // Turned down for good: waiting would not change the answer.
      ++refused_;
      if (log_) log_->Warn("leaderboard: report of " + std::to_string(sent_report_.score) + " on board " +
                           std::to_string(sent_report_.board) + " refused (" + std::to_string(status) + ")");
      for (size_t i = 0; i < outbox_.size(); ++i)
        if (outbox_[i].board == sent_report_.board && outbox_[i].score == sent_report_.score)
          outbox_.erase(outbox_.begin() + static_cast<long>(i));
      SaveOutbox();
      online_ = true;
      return;
    }
    if (what == Sent::Name && status == 400) {
      // Set in memory only: this run stops offering the name, but the saved flag stays 0, so a
      // later run offers it again.
      name_sent_ = true;  // a name the service will not take; the old one stays there
      return;
    }
    Fail(now);
    return;
  }

  // Only new requests wait here; answers were already handled above.
  if (now < next_try_) return;
  const bool has_work = !outbox_.empty() || !name_sent_;
  if (!has_work) return;
  if (ask_time_) {
    ask_time_ = false;
    url_.assign(base_).append("/v1/time");
    req_ = net_->GetText(url_);
    sent_ = Sent::Time;
    return;
  }
  form_.assign("p=").append(id_);
  if (!hello_ok_) {
    form_.append("&k=").append(secret_).append("&name=");
    AppendName(form_, name_);
    Post("/lb/v1/hello", Sent::Hello);
    return;
  }
  if (!name_sent_) {
    form_.append("&name=");
    AppendName(form_, name_);
    Post("/lb/v1/name", Sent::Name);
    return;
  }
  // A copy, because Queue may raise the entry's score while the report is on its way. The answer
  // is compared with what was really sent.
  sent_report_ = outbox_.front();
  form_.append("&b=");
  AppendInt(form_, sent_report_.board);
  form_.append("&v=");
  AppendInt(form_, sent_report_.score);
  Post("/lb/v1/report", Sent::Report);
}

}  // namespace ve
