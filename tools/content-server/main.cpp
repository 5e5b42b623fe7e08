// content-server: serves the game's served content over HTTP on loopback.
//
//   content-server --root DIR [--port N] [--host 127.0.0.1] [--web SITE_DIR]
//                  [--delay-ms MS] [--rate BYTES_PER_SEC]
//                  [--fail PREFIX=STATUS]... [--cut PREFIX]...
//                  [--max-connections N] [--head-timeout-ms MS] [--idle-timeout-ms MS]
//
// The port defaults to 8642, where the game's settings look; port 0 picks a
// free port. The first stdout line is "listening on PORT".
// Fault switches can also be changed while running (loopback clients only):
//   /_control                          current switches as JSON
//   /_control?delay_ms=MS              wait before every answer
//   /_control?rate=BPS                 throttle bodies (0 = unlimited)
//   /_control?fail=PREFIX&status=CODE  answer CODE for paths under PREFIX
//   /_control?cut=PREFIX               send Content-Length, close after half
//   /_control?clear=1                  drop every switch
// Special paths: /ping ("ok"), /feed (news/feed.rss), and any path whose
// query ends with action=GetMyAd&self=dazarezavod (promo/list.json).
//
// --web serves the browser build beside the content: "/" is its index.html,
// and its files come before the content's of the same name. Its NAME.br or
// NAME.gz goes out in place of NAME when the browser takes that coding
// (whole files only: ranges are of the plain bytes); versioned addresses
// ("?v=") are cached for good, the page and its service worker never.
//
// --leaderboard HOST:PORT passes /lb/ on to the leaderboard service there,
// as nginx does (the client's address in X-Real-IP, bodies up to 2 KB, never
// the test clock), and /ping then says so in "X-Vellora-Leaderboard: /lb",
// which is how the browser build finds the shared boards on its origin.
//
// The transport is tools/http (Boost.Beast on Asio). Hostile clients:
// request heads have a deadline and a size cap, idle connections close, the
// number of connections is bounded (waiting ones are dropped first), and
// overlapping or numerous ranges are merged or answered with the whole file,
// so no answer is much larger than the file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"  // tools/http

namespace fs = std::filesystem;
using vhttp::Clock;

namespace {

struct Fault {
  std::string prefix;
  int status = 0;    // > 0: answer with this status
  bool cut = false;  // true: announce the full length, close after half
};

struct Switches {
  int delayMs = 0;
  long rate = 0;  // bytes per second, 0 = unlimited
  std::vector<Fault> faults;
};

class State {
 public:
  Switches get() {
    std::lock_guard<std::mutex> lk(mu_);
    return s_;
  }
  template <class F>
  void change(F f) {
    std::lock_guard<std::mutex> lk(mu_);
    f(s_);
  }

 private:
  std::mutex mu_;
  Switches s_;
};

std::mutex logMu;

const char* contentType(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (e == ".mp3") return "audio/mpeg";
  if (e == ".wav") return "audio/wav";
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".png") return "image/png";
  if (e == ".json") return "application/json";
  if (e == ".rss") return "application/rss+xml";
  if (e == ".xml") return "application/xml";
  if (e == ".txt") return "text/plain; charset=utf-8";
  if (e == ".html" || e == ".htm") return "text/html; charset=utf-8";
  if (e == ".wasm") return "application/wasm";  // needed for streaming compilation
  if (e == ".js") return "text/javascript; charset=utf-8";
  if (e == ".webmanifest") return "application/manifest+json";
  return "application/octet-stream";
}

// Request text goes into the log as one line of plain characters: a control
// byte (a decoded newline, a terminal escape) is written as \xHH.
std::string printable(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      o += b;
    } else {
      o += char(c);
    }
  }
  return o;
}

void logLine(const std::string& method, const std::string& target, int status, uint64_t bytes, long ms, bool cut) {
  std::lock_guard<std::mutex> lk(logMu);
  std::fprintf(stderr, "%s %s %d %llu %ldms%s\n", printable(method).c_str(), printable(target).c_str(), status,
               static_cast<unsigned long long>(bytes), ms, cut ? " cut" : "");
}

bool isLoopback(const std::string& addr) {
  return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

// Maps a decoded URL path to a file strictly inside root. Rejects "..",
// backslashes, NUL and anything that resolves (through links) outside root.
std::optional<fs::path> resolveInside(const fs::path& root, const std::string& urlPath) {
  if (urlPath.empty() || urlPath[0] != '/') return std::nullopt;
  if (urlPath.find('\0') != std::string::npos || urlPath.find('\\') != std::string::npos) return std::nullopt;
  fs::path p = root;
  size_t i = 1;
  while (i <= urlPath.size()) {
    size_t j = urlPath.find('/', i);
    if (j == std::string::npos) j = urlPath.size();
    std::string seg = urlPath.substr(i, j - i);
    if (seg == ".." || seg == ".") return std::nullopt;
    if (!seg.empty()) p /= seg;
    i = j + 1;
  }
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  auto r = real.begin();
  for (auto it = root.begin(); it != root.end(); ++it, ++r)
    if (r == real.end() || *r != *it) return std::nullopt;
  return real;
}

std::string json(const Switches& s) {
  auto esc = [](const std::string& x) {
    std::string o;
    for (char c : x) {
      if (c == '"' || c == '\\') o += '\\';
      if (static_cast<unsigned char>(c) < 0x20) continue;
      o += c;
    }
    return o;
  };
  std::string o = "{\"delay_ms\":" + std::to_string(s.delayMs) + ",\"rate\":" + std::to_string(s.rate) + ",\"faults\":[";
  for (size_t i = 0; i < s.faults.size(); ++i) {
    const Fault& f = s.faults[i];
    if (i) o += ",";
    o += "{\"prefix\":\"" + esc(f.prefix) + "\",";
    o += f.cut ? "\"cut\":true}" : "\"status\":" + std::to_string(f.status) + "}";
  }
  return o + "]}\n";
}

bool parseInt(const std::string& s, long lo, long hi, long& out) {
  if (s.empty() || s.size() > 12) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string httpDate(std::time_t t) {
  char b[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return b;
}

// ---- ranges ----

struct Span {
  uint64_t first, last;  // inclusive
};

// More parts than this are answered with the whole file.
constexpr size_t kMaxParts = 16;
// Parts closer than this are sent as one: a gap this small costs less than
// the part header it would need.
constexpr uint64_t kMergeGap = 80;

enum class RangeAnswer { Whole, Parts, Unsatisfiable };

// Reads "bytes=a-b,c-,-n" for a file of `size` bytes. Parts past the end are
// dropped and an end past the file is clamped; overlapping and nearby parts
// are merged in order, so no byte is sent twice.
RangeAnswer parseRanges(const std::string& value, uint64_t size, std::vector<Span>& out) {
  out.clear();
  std::string v;
  for (char c : value)
    if (c != ' ' && c != '\t') v += c;
  if (v.rfind("bytes=", 0) != 0) return RangeAnswer::Whole;  // another unit: ignored
  std::string_view rest = std::string_view(v).substr(6);
  if (rest.empty()) return RangeAnswer::Unsatisfiable;
  auto number = [](std::string_view s, uint64_t& n) {
    if (s.empty() || s.size() > 18) return false;
    n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + uint64_t(c - '0');
    }
    return true;
  };
  size_t count = 0;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (part.empty()) continue;
    // Even dropped parts are counted: a list this long is not a download.
    if (++count > 1000) return RangeAnswer::Whole;
    size_t dash = part.find('-');
    if (dash == std::string_view::npos) return RangeAnswer::Unsatisfiable;
    uint64_t a = 0, b = 0;
    if (dash == 0) {
      if (!number(part.substr(1), b)) return RangeAnswer::Unsatisfiable;
      if (b == 0 || size == 0) continue;
      out.push_back({b >= size ? 0 : size - b, size - 1});
      continue;
    }
    if (!number(part.substr(0, dash), a)) return RangeAnswer::Unsatisfiable;
    if (dash + 1 == part.size()) {
      b = size ? size - 1 : 0;
    } else {
      if (!number(part.substr(dash + 1), b) || b < a) return RangeAnswer::Unsatisfiable;
      if (size) b = std::min(b, size - 1);
    }
    if (a >= size) continue;
    out.push_back({a, b});
  }
  if (out.empty()) return RangeAnswer::Unsatisfiable;
  std::sort(out.begin(), out.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
  std::vector<Span> merged;
  for (const Span& s : out) {
    if (!merged.empty() && s.first <= merged.back().last + 1 + kMergeGap)
      merged.back().last = std::max(merged.back().last, s.last);
    else
      merged.push_back(s);
  }
  out.swap(merged);
  return out.size() > kMaxParts ? RangeAnswer::Whole : RangeAnswer::Parts;
}

std::string newBoundary() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lk(mu);
  char b[32];
  std::snprintf(b, sizeof b, "%020llu", static_cast<unsigned long long>(rng()));
  return b;
}

// ---- serving a file ----

class FileSender {
 public:
  FileSender(vhttp::Exchange& ex, int fd, long rate, bool cut, uint64_t planned)
      : ex_(ex), fd_(fd), rate_(rate), cut_(cut), limit_(cut ? planned / 2 : planned), started_(Clock::now()) {}

  // Sends bytes; false once the answer has to stop (client gone, cut).
  bool text(const std::string& s) { return send(s.data(), s.size()); }
  bool file(uint64_t offset, uint64_t length) {
    const size_t chunk = rate_ > 0 ? size_t(std::clamp(rate_ / 10, 512L, 65536L)) : 65536;
    std::vector<char> buf(chunk);
    while (length > 0) {
      const size_t want = size_t(std::min<uint64_t>(chunk, length));
      ssize_t n = ::pread(fd_, buf.data(), want, off_t(offset));
      if (n <= 0) return false;
      if (!send(buf.data(), size_t(n))) return false;
      offset += uint64_t(n);
      length -= uint64_t(n);
    }
    return true;
  }

 private:
  bool send(const char* p, size_t n) {
    if (cut_ && sent_ + n > limit_) {
      n = size_t(limit_ - sent_);
      if (n && ex_.write(p, n)) sent_ += n;
      ex_.markCut();  // closes the connection mid-body
      return false;
    }
    if (!ex_.write(p, n)) return false;
    sent_ += n;
    if (rate_ > 0) {
      auto due = started_ + std::chrono::microseconds(long(double(sent_) * 1e6 / double(rate_)));
      if (!ex_.sleepUntil(due)) return false;
    }
    return true;
  }

  vhttp::Exchange& ex_;
  int fd_;
  long rate_;
  bool cut_;
  uint64_t limit_, sent_ = 0;
  Clock::time_point started_;
};

// Files: a day. Revalidate: asked again each time, 304 when unchanged.
// Immutable: a versioned address ("?v=<hash>") whose bytes never change.
enum class Caching { Files, Revalidate, Immutable };

const char* cacheControl(Caching c) {
  switch (c) {
    case Caching::Files: return "max-age=86400";
    case Caching::Revalidate: return "no-cache";
    case Caching::Immutable: return "public, max-age=31536000, immutable";
  }
  return "no-cache";
}

// Whether an Accept-Encoding list takes `coding` ("br", "gzip"): named or
// "*", and not with q=0.
bool accepts(const std::string& list, std::string_view coding) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    at = end + 1;
    const size_t semi = item.find(';');
    std::string name = item.substr(0, semi), params = semi == std::string::npos ? "" : item.substr(semi + 1);
    auto trim = [](std::string& t) {
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    };
    trim(name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name != coding && name != "*") continue;
    params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
    if (params.rfind("q=", 0) == 0) {
      const double q = std::atof(params.c_str() + 2);
      if (q <= 0) return false;
    }
    return true;
  }
  return false;
}

// Answers one GET or HEAD of a file: conditional requests, ranges, the
// throttle and the cut switch. With `variants`, a NAME.br or NAME.gz beside
// the file goes out in its place when the client takes that coding and asks
// for the whole file (a range is of the plain bytes, which is what a
// resumed download counts).
void sendFile(vhttp::Exchange& ex, const fs::path& file, Caching caching, long rate, bool cut,
              bool variants = false) {
  const vhttp::Request& req = ex.req();
  fs::path served = file;
  const char* coding = nullptr;
  bool vary = false;
  if (variants) {
    std::error_code ec;
    const fs::path br = file.string() + ".br", gz = file.string() + ".gz";
    const bool hasBr = fs::is_regular_file(br, ec), hasGz = fs::is_regular_file(gz, ec);
    vary = hasBr || hasGz;
    const std::string* ae = req.header("accept-encoding");
    if (ae && !req.header("range")) {
      if (hasBr && accepts(*ae, "br")) {
        served = br;
        coding = "br";
      } else if (hasGz && accepts(*ae, "gzip")) {
        served = gz;
        coding = "gzip";
      }
    }
  }
  // Non-blocking so that a FIFO in the tree cannot hold the worker; regular
  // files read the same either way.
  int fd = ::open(served.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    ex.respond(404, {{"Content-Type", "text/plain"}}, "not found\n");
    return;
  }
  const uint64_t size = uint64_t(st.st_size);
  char etagBuf[64];
  std::snprintf(etagBuf, sizeof etagBuf, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(st.st_mtime),
                static_cast<unsigned long long>(size), coding ? "-" : "", coding ? coding : "");
  const std::string etag = etagBuf, modified = httpDate(st.st_mtime);
  vhttp::Headers h = {{"Last-Modified", modified},
                   {"ETag", etag},
                   {"Cache-Control", cacheControl(caching)},
                   {"Accept-Ranges", "bytes"}};
  if (coding) h.push_back({"Content-Encoding", coding});
  if (vary) h.push_back({"Vary", "Accept-Encoding"});

  const std::string* inm = req.header("if-none-match");
  const std::string* ims = req.header("if-modified-since");
  if ((inm && (*inm == "*" || inm->find(etag) != std::string::npos)) || (!inm && ims && *ims == modified)) {
    ::close(fd);
    ex.respond(304, h, "");
    return;
  }

  std::vector<Span> parts;
  RangeAnswer ra = RangeAnswer::Whole;
  if (const std::string* range = req.header("range")) {
    const std::string* ifRange = req.header("if-range");
    if (!ifRange || *ifRange == etag || *ifRange == modified) ra = parseRanges(*range, size, parts);
  }
  if (ra == RangeAnswer::Unsatisfiable) {
    ::close(fd);
    h.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    ex.respond(416, h, "");
    return;
  }

  const std::string type = contentType(file);
  if (ra == RangeAnswer::Whole || parts.empty()) {
    h.insert(h.begin(), {"Content-Type", type});
    ex.begin(200, h, size);
    if (!ex.isHead()) {
      FileSender out(ex, fd, rate, cut, size);
      out.file(0, size);
    }
  } else if (parts.size() == 1) {
    const Span s = parts[0];
    h.insert(h.begin(), {"Content-Type", type});
    h.push_back({"Content-Range", "bytes " + std::to_string(s.first) + "-" + std::to_string(s.last) + "/" +
                                      std::to_string(size)});
    const uint64_t len = s.last - s.first + 1;
    ex.begin(206, h, len);
    if (!ex.isHead()) {
      FileSender out(ex, fd, rate, cut, len);
      out.file(s.first, len);
    }
  } else {
    const std::string boundary = newBoundary();
    std::vector<std::string> heads;
    uint64_t total = 0;
    for (const Span& s : parts) {
      heads.push_back("\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                      std::to_string(s.first) + "-" + std::to_string(s.last) + "/" + std::to_string(size) +
                      "\r\n\r\n");
      total += heads.back().size() + (s.last - s.first + 1);
    }
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    total += tail.size();
    h.insert(h.begin(), {"Content-Type", "multipart/byteranges; boundary=" + boundary});
    ex.begin(206, h, total);
    if (!ex.isHead()) {
      FileSender out(ex, fd, rate, cut, total);
      bool ok = true;
      for (size_t i = 0; ok && i < parts.size(); ++i)
        ok = out.text(heads[i]) && out.file(parts[i].first, parts[i].last - parts[i].first + 1);
      if (ok) out.text(tail);
    }
  }
  ::close(fd);
}

constexpr int kDefaultPort = 8642;

struct Options {
  std::string root, host = "127.0.0.1", web;
  int port = kDefaultPort;
  sockaddr_in board{};  // the leaderboard service; port 0: none
  Switches initial;
  vhttp::Limits limits;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "content-server: %s\n"
               "usage: content-server --root DIR [--port N (default 8642, 0: any free)] [--host 127.0.0.1]\n"
               "                      [--web SITE_DIR (the browser build, served at /)]\n"
               "                      [--delay-ms MS] [--rate BPS]\n"
               "                      [--fail PREFIX=STATUS]... [--cut PREFIX]...\n"
               "                      [--max-connections N (default 4096, or what the descriptor limit allows)]\n"
               "                      [--head-timeout-ms MS (default 10000)] [--idle-timeout-ms MS (default 5000)]\n"
               "                      [--leaderboard HOST:PORT (the service passed on under /lb/)]\n",
               why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    long v = 0;
    if (a == "--root") o.root = value();
    else if (a == "--host") o.host = value();
    else if (a == "--web") o.web = value();
    else if (a == "--port") {
      if (!parseInt(value(), 0, 65535, v)) usage("--port takes 0..65535");
      o.port = int(v);
    } else if (a == "--delay-ms") {
      if (!parseInt(value(), 0, 600000, v)) usage("--delay-ms takes 0..600000");
      o.initial.delayMs = int(v);
    } else if (a == "--rate") {
      if (!parseInt(value(), 0, 1L << 40, v)) usage("--rate takes bytes per second");
      o.initial.rate = v;
    } else if (a == "--fail") {
      std::string s = value();
      size_t eq = s.rfind('=');
      if (eq == std::string::npos || eq == 0 || s[0] != '/' || !parseInt(s.substr(eq + 1), 100, 599, v))
        usage("--fail takes /PREFIX=STATUS with STATUS 100..599");
      o.initial.faults.push_back({s.substr(0, eq), int(v), false});
    } else if (a == "--cut") {
      std::string s = value();
      if (s.empty() || s[0] != '/') usage("--cut takes /PREFIX");
      o.initial.faults.push_back({s, 0, true});
    } else if (a == "--max-connections") {
      if (!parseInt(value(), 1, 10000, v)) usage("--max-connections takes 1..10000");
      o.limits.maxConnections = int(v);
    } else if (a == "--head-timeout-ms") {
      if (!parseInt(value(), 10, 600000, v)) usage("--head-timeout-ms takes 10..600000");
      o.limits.headTimeoutMs = int(v);
    } else if (a == "--idle-timeout-ms") {
      if (!parseInt(value(), 10, 600000, v)) usage("--idle-timeout-ms takes 10..600000");
      o.limits.idleTimeoutMs = int(v);
    } else if (a == "--leaderboard") {
      const std::string s = value();
      const size_t colon = s.rfind(':');
      o.board.sin_family = AF_INET;
      if (colon == std::string::npos || inet_pton(AF_INET, s.substr(0, colon).c_str(), &o.board.sin_addr) != 1 ||
          !parseInt(s.substr(colon + 1), 1, 65535, v))
        usage("--leaderboard takes IPV4:PORT");
      o.board.sin_port = htons(uint16_t(v));
    } else if (a == "--help" || a == "-h") {
      usage("help");
    } else {
      usage("unknown argument " + a);
    }
  }
  if (o.root.empty()) usage("--root is required");
  return o;
}

void control(vhttp::Exchange& ex, State& state) {
  const vhttp::Request& req = ex.req();
  const vhttp::Headers text = {{"Content-Type", "text/plain"}};
  if (!isLoopback(req.remote)) {
    ex.respond(403, text, "control is for this machine only\n");
    return;
  }
  // Validate everything first, so a bad request changes nothing.
  long delay = -1, rate = -1, status = 500;
  if (req.hasParam("delay_ms") && !parseInt(req.param("delay_ms"), 0, 600000, delay)) {
    ex.respond(400, text, "delay_ms takes 0..600000\n");
    return;
  }
  if (req.hasParam("rate") && !parseInt(req.param("rate"), 0, 1L << 40, rate)) {
    ex.respond(400, text, "rate takes bytes per second\n");
    return;
  }
  if (req.hasParam("status") && !parseInt(req.param("status"), 100, 599, status)) {
    ex.respond(400, text, "status takes 100..599\n");
    return;
  }
  std::vector<Fault> add;
  for (size_t i = 0; i < req.paramCount("fail"); ++i) add.push_back({req.param("fail", i), int(status), false});
  for (size_t i = 0; i < req.paramCount("cut"); ++i) add.push_back({req.param("cut", i), 0, true});
  for (const Fault& f : add)
    if (f.prefix.empty() || f.prefix[0] != '/') {
      ex.respond(400, text, "fail and cut take a path prefix starting with /\n");
      return;
    }
  state.change([&](Switches& s) {
    if (req.hasParam("clear")) s = Switches{};
    if (delay >= 0) s.delayMs = int(delay);
    if (rate >= 0) s.rate = rate;
    for (const Fault& f : add) s.faults.push_back(f);
  });
  ex.respond(200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, json(state.get()));
}

// Every GET and HEAD other than the control path.
void content(vhttp::Exchange& ex, State& state, const fs::path& root, const fs::path& site, bool boards) {
  const vhttp::Request& req = ex.req();
  const vhttp::Headers text = {{"Content-Type", "text/plain"}};
  const Switches sw = state.get();
  if (sw.delayMs > 0 && !ex.sleepUntil(Clock::now() + std::chrono::milliseconds(sw.delayMs))) {
    ex.respond(503, text, "stopping\n");
    return;
  }
  bool cut = false;
  for (const Fault& f : sw.faults) {
    if (req.path.compare(0, f.prefix.size(), f.prefix) != 0) continue;
    if (f.cut) {
      cut = true;
      continue;
    }
    ex.respond(f.status, text, "injected failure " + std::to_string(f.status) + "\n");
    return;
  }
  if (req.path == "/ping") {
    vhttp::Headers h = {{"Content-Type", "text/plain"}, {"Cache-Control", "no-store"}};
    if (boards) h.emplace_back("X-Vellora-Leaderboard", "/lb");
    ex.respond(200, h, "ok");
    return;
  }
  fs::path file;
  Caching caching = Caching::Files;
  bool site_file = false;
  static const std::string promo = "action=GetMyAd&self=dazarezavod";
  const std::string& target = req.target;
  const size_t q = target.find('?');
  if (q != std::string::npos && target.size() - q - 1 >= promo.size() &&
      target.compare(target.size() - promo.size(), promo.size(), promo) == 0) {
    file = root / "promo" / "list.json";
    caching = Caching::Revalidate;
  } else if (req.path == "/feed" || req.path == "/feed/") {
    file = root / "news" / "feed.rss";
    caching = Caching::Revalidate;
  } else if (auto page = site.empty() ? std::nullopt : resolveInside(site, req.path == "/" ? "/index.html" : req.path);
             page && fs::is_regular_file(*page)) {
    // The build's files keep their names across builds: the page and the
    // service worker are asked again each time (a 304 when unchanged); the
    // page asks for the rest by version ("?v="), which never changes.
    file = *page;
    site_file = true;
    const std::string name = file.filename().string();
    caching = req.paramCount("v") > 0 && name != "index.html" && name != "sw.js" ? Caching::Immutable
                                                                                 : Caching::Revalidate;
  } else {
    auto inside = resolveInside(root, req.path);
    if (!inside) {
      ex.respond(403, text, "forbidden\n");
      return;
    }
    file = *inside;
    // Asked for by name, the list and the feed are still checked again.
    if (file == root / "promo" / "list.json" || file == root / "news" / "feed.rss") caching = Caching::Revalidate;
  }
  sendFile(ex, file, caching, sw.rate, cut, site_file);
}


// The limits nginx applies under /lb/.
constexpr size_t kBoardBody = 2048;
constexpr size_t kBoardAnswer = 1 << 20;

// One request passed on to the leaderboard service and its answer back, on
// a connection of its own (the service's answers are small).
void board(vhttp::Exchange& ex, const sockaddr_in& to) {
  const vhttp::Request& req = ex.req();
  const vhttp::Headers json = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  if (req.path == "/lb/v1/_clock") {
    ex.respond(404, json, "{\"error\":\"not found\"}");
    return;
  }
  if (req.hasBody) {  // a chunked body: the service takes none
    ex.respond(411, json, "{\"error\":\"length required\"}");
    return;
  }
  std::string out = req.method + " " + req.target + " HTTP/1.1\r\nHost: leaderboard\r\nConnection: close\r\n";
  out += "X-Real-IP: " + req.remote + "\r\n";
  if (const std::string* t = req.header("content-type")) out += "Content-Type: " + *t + "\r\n";
  if (!req.body.empty() || req.method == "POST") out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  out += "\r\n" + req.body;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto gone = [&](const char* why) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "content-server: leaderboard: %s\n", why);
    ex.respond(502, json, "{\"error\":\"leaderboard unavailable\"}");
  };
  if (fd < 0) return gone("no socket");
  // The deadlines nginx uses: 2 s to connect, 10 s for the answer.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return gone("cannot connect");
  for (size_t at = 0; at < out.size();) {
    const ssize_t k = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
    if (k <= 0) return gone("send failed");
    at += size_t(k);
  }
  std::string in;
  const auto until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return gone("no answer in time");
    char b[8192];
    const ssize_t k = ::recv(fd, b, sizeof b, 0);
    if (k < 0) return gone("read failed");
    if (k == 0) break;
    in.append(b, size_t(k));
    if (in.size() > kBoardAnswer) return gone("answer too large");
  }
  ::close(fd);
  const size_t end = in.find("\r\n\r\n");
  long status = 0;
  if (end == std::string::npos || in.compare(0, 9, "HTTP/1.1 ") != 0 || !parseInt(in.substr(9, 3), 100, 599, status)) {
    std::fprintf(stderr, "content-server: leaderboard: a malformed answer\n");
    ex.respond(502, json, "{\"error\":\"leaderboard unavailable\"}");
    return;
  }
  vhttp::Headers h = {{"Cache-Control", "no-store"}};
  std::string type = "application/json";
  for (size_t at = in.find("\r\n") + 2; at < end;) {
    const size_t eol = in.find("\r\n", at);
    const std::string line = in.substr(at, eol - at);
    at = eol + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t v = line.find_first_not_of(' ', colon + 1);
    const std::string val = v == std::string::npos ? "" : line.substr(v);
    if (k == "content-type") type = val;
    else if (k == "access-control-allow-origin") h.emplace_back("Access-Control-Allow-Origin", val);
  }
  h.emplace_back("Content-Type", type);
  // The service says how long its body is and then closes: what came after
  // the head is the body.
  ex.respond(int(status), h, in.substr(end + 4));
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  std::error_code ec;
  const fs::path root = fs::canonical(opt.root, ec);
  if (ec || !fs::is_directory(root)) {
    std::fprintf(stderr, "content-server: root %s is not a folder\n", opt.root.c_str());
    return 2;
  }
  fs::path site;
  if (!opt.web.empty()) {
    site = fs::canonical(opt.web, ec);
    if (ec || !fs::is_directory(site)) {
      std::fprintf(stderr, "content-server: --web %s is not a folder\n", opt.web.c_str());
      return 2;
    }
  }
  if (opt.host != "127.0.0.1" && opt.host != "::1" && opt.host != "localhost")
    std::fprintf(stderr, "content-server: warning: serving on %s, beyond this machine\n", opt.host.c_str());

  // Stop cleanly on SIGINT/SIGTERM: block them here (threads inherit the
  // mask) and let one thread wait for them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Each client is a descriptor: take what the hard limit allows.
  if (rlimit rl{}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }

  State state;
  state.change([&](Switches& s) { s = opt.initial; });

  const bool boards = opt.board.sin_port != 0;
  // Bodies are read only for the service behind /lb/.
  if (boards) opt.limits.maxBody = kBoardBody;
  vhttp::HttpServer server(opt.limits, [&](vhttp::Exchange& ex) {
    const Clock::time_point start = Clock::now();
    const vhttp::Request& req = ex.req();
    if (boards && req.path.rfind("/lb/", 0) == 0) {
      board(ex, opt.board);
    } else if (req.method != "GET" && req.method != "HEAD") {
      ex.respond(405, {{"Allow", "GET, HEAD"}, {"Content-Type", "text/plain"}}, "read-only server\n");
    } else if (req.path == "/_control") {
      control(ex, state);
    } else {
      content(ex, state, root, site, boards);
    }
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    logLine(req.method, req.target, ex.status(), ex.bodyBytes(), ms, ex.wasCut());
  });
  server.onRefused = [](const std::string& method, const std::string& target, int status) {
    logLine(method, target, status, 0, 0, false);
  };

  std::string err;
  const int port = server.bind(opt.host, opt.port, err);
  if (port < 0) {
    if (opt.port == 0)
      std::fprintf(stderr, "content-server: cannot bind %s: %s\n", opt.host.c_str(), err.c_str());
    else
      std::fprintf(stderr, "content-server: cannot bind %s:%d (in use?): %s\n", opt.host.c_str(), opt.port,
                   err.c_str());
    return 1;
  }
  std::printf("listening on %d\n", port);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    server.stop();
  });
  server.run();
  // The stopper may still be inside stop(); if the server ended by itself,
  // this signal releases its wait.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
