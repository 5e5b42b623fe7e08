// content-server: serves the game's served content over HTTP on loopback.
//
//   content-server --root DIR [--port N] [--host 127.0.0.1] [--web SITE_DIR]
//                  [--delay-ms MS] [--rate BYTES_PER_SEC]
//                  [--fail PREFIX=STATUS]... [--cut PREFIX]...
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
// --web serves the browser build beside the content: "/" is its index.html,
// and its files come before the content's of the same name.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Per-request accounting for the log line; a request is handled start to
// finish on one worker thread, so thread-local storage is enough.
struct RequestLog {
  Clock::time_point start;
  size_t bytes = 0;
  bool cut = false;
};
thread_local RequestLog tlog;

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

// Sends [offset, offset+length) of the file, throttled and possibly cut.
class FileBody {
 public:
  FileBody(fs::path path, size_t size, long rate, bool cut) : path_(std::move(path)), size_(size), rate_(rate), cut_(cut) {}

  bool operator()(size_t offset, size_t length, httplib::DataSink& sink) {
    if (!in_.is_open()) {
      in_.open(path_, std::ios::binary);
      if (!in_) return false;
      planned_ = length;  // the first call asks for the whole (range of the) body
      started_ = Clock::now();
    }
    const size_t chunk = rate_ > 0 ? size_t(std::clamp(rate_ / 10, 512L, 65536L)) : 65536;
    std::vector<char> buf(std::min(chunk, length));
    in_.seekg(std::streamoff(offset));
    in_.read(buf.data(), std::streamsize(buf.size()));
    size_t n = size_t(in_.gcount());
    if (n == 0) return false;
    if (cut_) {
      size_t limit = planned_ / 2;
      if (sent_ >= limit) { tlog.cut = true; return false; }  // closes the connection mid-body
      n = std::min(n, limit - sent_);
    }
    if (!sink.write(buf.data(), n)) return false;
    sent_ += n;
    tlog.bytes += n;
    if (rate_ > 0) {
      auto due = started_ + std::chrono::microseconds(long(double(sent_) * 1e6 / double(rate_)));
      std::this_thread::sleep_until(due);
    }
    return true;
  }

 private:
  fs::path path_;
  size_t size_;
  long rate_;
  bool cut_;
  std::ifstream in_;
  size_t planned_ = 0, sent_ = 0;
  Clock::time_point started_;
};

// Ranges are checked here so an unsatisfiable one gets a clean 416, and an
// end past the file is clamped to its last byte (the library would otherwise
// announce bytes that do not exist).
bool normaliseRanges(const httplib::Request& creq, size_t size) {
  // The library parsed the ranges into the request it owns; fixing them in
  // place is the only hook it offers before it slices the body.
  auto& req = const_cast<httplib::Request&>(creq);
  for (auto& r : req.ranges) {
    if (r.second != -1 && r.first != -1 && size_t(r.second) >= size) r.second = (long long)size - 1;
    if (r.first == -1 && r.second != -1 && size_t(r.second) > size) r.second = (long long)size;
  }
  for (const auto& r : req.ranges) {
    long long first = r.first, last = r.second;
    if (first == -1 && last == -1) continue;
    if (first == -1) {  // suffix: the last N bytes
      if (last <= 0 || size == 0) return false;
      continue;
    }
    if (size_t(first) >= size) return false;
    if (last != -1 && last < first) return false;
  }
  return true;
}

constexpr int kDefaultPort = 8642;

struct Options {
  std::string root, host = "127.0.0.1", web;
  int port = kDefaultPort;
  Switches initial;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "content-server: %s\n"
               "usage: content-server --root DIR [--port N (default 8642, 0: any free)] [--host 127.0.0.1]\n"
               "                      [--web SITE_DIR (the browser build, served at /)]\n"
               "                      [--delay-ms MS] [--rate BPS]\n"
               "                      [--fail PREFIX=STATUS]... [--cut PREFIX]...\n",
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
    } else if (a == "--help" || a == "-h") {
      usage("help");
    } else {
      usage("unknown argument " + a);
    }
  }
  if (o.root.empty()) usage("--root is required");
  return o;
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

  State state;
  state.change([&](Switches& s) { s = opt.initial; });
  httplib::Server svr;
  // httplib also sets SO_REUSEPORT, which lets a second server share the
  // port and take half of the requests; one server per port is what we want.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
  });

  svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    tlog = RequestLog{Clock::now(), 0, false};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tlog.start).count());
    size_t bytes = tlog.bytes ? tlog.bytes : (req.method == "HEAD" ? 0 : res.body.size());
    const std::string target = printable(req.target.empty() ? req.path : req.target);
    std::lock_guard<std::mutex> lk(logMu);
    std::fprintf(stderr, "%s %s %d %zu %ldms%s\n", printable(req.method).c_str(), target.c_str(), res.status, bytes,
                 ms, tlog.cut ? " cut" : "");
  });

  svr.Get("/_control", [&](const httplib::Request& req, httplib::Response& res) {
    if (!isLoopback(req.remote_addr)) {
      res.status = 403;
      res.set_content("control is for this machine only\n", "text/plain");
      return;
    }
    // Validate everything first, so a bad request changes nothing.
    long delay = -1, rate = -1, status = 500;
    if (req.has_param("delay_ms") && !parseInt(req.get_param_value("delay_ms"), 0, 600000, delay)) {
      res.status = 400;
      res.set_content("delay_ms takes 0..600000\n", "text/plain");
      return;
    }
    if (req.has_param("rate") && !parseInt(req.get_param_value("rate"), 0, 1L << 40, rate)) {
      res.status = 400;
      res.set_content("rate takes bytes per second\n", "text/plain");
      return;
    }
    if (req.has_param("status") && !parseInt(req.get_param_value("status"), 100, 599, status)) {
      res.status = 400;
      res.set_content("status takes 100..599\n", "text/plain");
      return;
    }
    std::vector<Fault> add;
    for (size_t i = 0; i < req.get_param_value_count("fail"); ++i)
      add.push_back({req.get_param_value("fail", i), int(status), false});
    for (size_t i = 0; i < req.get_param_value_count("cut"); ++i)
      add.push_back({req.get_param_value("cut", i), 0, true});
    for (const Fault& f : add)
      if (f.prefix.empty() || f.prefix[0] != '/') {
        res.status = 400;
        res.set_content("fail and cut take a path prefix starting with /\n", "text/plain");
        return;
      }
    state.change([&](Switches& s) {
      if (req.has_param("clear")) s = Switches{};
      if (delay >= 0) s.delayMs = int(delay);
      if (rate >= 0) s.rate = rate;
      for (const Fault& f : add) s.faults.push_back(f);
    });
    res.set_content(json(state.get()), "application/json");
  });

  svr.Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const Switches sw = state.get();
    if (sw.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sw.delayMs));

    bool cut = false;
    for (const Fault& f : sw.faults) {
      if (req.path.compare(0, f.prefix.size(), f.prefix) != 0) continue;
      if (f.cut) { cut = true; continue; }
      res.status = f.status;
      res.set_content("injected failure " + std::to_string(f.status) + "\n", "text/plain");
      return;
    }

    if (req.path == "/ping") {
      res.set_content("ok", "text/plain");
      return;
    }
    fs::path file;
    std::error_code fe0;
    bool web_file = false;
    const std::string& target = req.target;
    const size_t q = target.find('?');
    static const std::string promo = "action=GetMyAd&self=dazarezavod";
    if (q != std::string::npos && target.size() - q - 1 >= promo.size() &&
        target.compare(target.size() - promo.size(), promo.size(), promo) == 0) {
      file = root / "promo" / "list.json";
    } else if (req.path == "/feed" || req.path == "/feed/") {
      file = root / "news" / "feed.rss";
    } else if (auto page = site.empty() ? std::nullopt
                                        : resolveInside(site, req.path == "/" ? "/index.html" : req.path);
               page && fs::is_regular_file(*page, fe0)) {
      // The build's files keep their names across builds: the browser must
      // ask again each time, and a 304 answers when nothing changed.
      file = *page;
      web_file = true;
    } else {
      auto inside = resolveInside(root, req.path);
      if (!inside) {
        res.status = 403;
        res.set_content("forbidden\n", "text/plain");
        return;
      }
      file = *inside;
    }
    std::error_code fe;
    if (!fs::is_regular_file(file, fe)) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    const size_t size = size_t(fs::file_size(file, fe));
    if (fe) {
      res.status = 500;
      res.set_content("cannot read\n", "text/plain");
      return;
    }
    if (!normaliseRanges(req, size)) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (web_file) {
      const auto mtime = fs::last_write_time(file, fe);
      const std::string tag = "\"" + std::to_string(size) + "-" +
                              std::to_string(mtime.time_since_epoch().count()) + "\"";
      res.set_header("Cache-Control", "no-cache");
      res.set_header("ETag", tag);
      if (req.get_header_value("If-None-Match") == tag) {
        res.status = 304;
        return;
      }
    }
    res.set_header("Accept-Ranges", "bytes");
    auto body = std::make_shared<FileBody>(file, size, sw.rate, cut);
    res.set_content_provider(size, contentType(file),
                             [body](size_t off, size_t len, httplib::DataSink& sink) { return (*body)(off, len, sink); });
  });

  for (const char* m : {"POST", "PUT", "DELETE", "PATCH"}) {
    auto h = [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("read-only server\n", "text/plain");
    };
    std::string method = m;
    if (method == "POST") svr.Post(R"(.*)", h);
    else if (method == "PUT") svr.Put(R"(.*)", h);
    else if (method == "DELETE") svr.Delete(R"(.*)", h);
    else svr.Patch(R"(.*)", h);
  }

  int port = opt.port;
  if (port == 0) {
    port = svr.bind_to_any_port(opt.host);
    if (port < 0) {
      std::fprintf(stderr, "content-server: cannot bind %s\n", opt.host.c_str());
      return 1;
    }
  } else if (!svr.bind_to_port(opt.host, port)) {
    std::fprintf(stderr, "content-server: cannot bind %s:%d (in use?)\n", opt.host.c_str(), port);
    return 1;
  }
  std::printf("listening on %d\n", port);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    svr.stop();
  });
  stopper.detach();
  bool ok = svr.listen_after_bind();
  return ok ? 0 : 1;
}
