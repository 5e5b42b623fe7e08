#include "http_server.h"

#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

namespace vhttp {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string lower(std::string_view s) {
  std::string o(s);
  std::transform(o.begin(), o.end(), o.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return o;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as it stands.
std::string percentDecode(std::string_view s, bool plusIsSpace) {
  std::string o;
  o.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      o += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      o += ' ';
    } else {
      o += s[i];
    }
  }
  return o;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
  }
}

std::string httpDateNow() {
  // One formatting a second is plenty; the clock is read per answer.
  thread_local std::time_t last = 0;
  thread_local char b[64];
  std::time_t t = std::time(nullptr);
  if (t != last) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    last = t;
  }
  return b;
}

// Nothing in a 304 or 1xx/204 answer may carry a length.
bool bodyless(int status) { return status == 304 || status == 204 || (status >= 100 && status < 200); }

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

size_t Request::paramCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& [k, v] : params_)
    if (k == name) ++n;
  return n;
}

std::string Request::param(std::string_view name, size_t i) const {
  for (const auto& [k, v] : params_)
    if (k == name && i-- == 0) return v;
  return {};
}

// ---- connections ----

// Rearming: a worker has answered and is setting up the next read itself.
enum class St { Waiting, Busy, Rearming, Draining, Closed };
enum Back { kClose = 0, kKeep = 1, kDrain = 2 };

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io}, tick{io};
  std::mutex regMu;
  std::list<std::shared_ptr<Conn>> conns;  // guarded by regMu
  int maxConnections = 0;
  std::vector<std::thread> events;
  std::mutex runMu;
  std::condition_variable runCv;
  Clock::time_point lastDone = Clock::now();  // guarded by the server's mu_
};

struct Conn : std::enable_shared_from_this<Conn> {
  Conn(HttpServer& s, tcp::socket so) : srv(s), sock(std::move(so)), timer(sock.get_executor()) {
    fd = sock.native_handle();
    boost::system::error_code ec;
    auto ep = sock.remote_endpoint(ec);
    if (!ec) remote = ep.address().to_string();
    sock.set_option(tcp::no_delay(true), ec);
  }

  HttpServer& srv;
  tcp::socket sock;
  asio::steady_timer timer;
  int fd = -1;
  std::string remote;
  std::atomic<St> state{St::Waiting};
  bool registered = false;                 // guarded by regMu
  std::list<std::shared_ptr<Conn>>::iterator where;  // guarded by regMu
  // Everything below is touched on the connection's strand, or by its
  // worker while it is Busy.
  std::string buf;  // received, not yet consumed
  bool started = false;
  Clock::time_point since = Clock::now();
  int served = 0;
  bool continued = false;  // "100 Continue" sent for the request being read
  std::atomic<unsigned> timerGen{0};
  char rbuf[16384];
  // Milliseconds on the steady clock since a worker began waiting for this
  // client to take bytes; 0 while it is not waiting.
  std::atomic<int64_t> blockedSince{0};
  std::atomic<bool> evicted{false};

  HttpServer::Impl& impl() { return *srv.impl_; }
  const Limits& lim() const { return srv.lim_; }

  void unregister() {
    std::lock_guard<std::mutex> lk(impl().regMu);
    if (registered) {
      impl().conns.erase(where);
      registered = false;
    }
  }

  // On the strand.
  void close() {
    state = St::Closed;
    ++timerGen;
    boost::system::error_code ec;
    timer.cancel();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    unregister();
  }

  void arm(int ms) {
    const unsigned gen = ++timerGen;
    timer.expires_after(std::chrono::milliseconds(ms));
    timer.async_wait([self = shared_from_this(), gen](const boost::system::error_code& ec) {
      if (ec || gen != self->timerGen) return;
      const St s = self->state.load();
      if (s == St::Waiting || s == St::Draining) self->close();
    });
  }

  void read() {
    sock.async_read_some(asio::buffer(rbuf), [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
      self->onRead(ec, n);
    });
  }

  void onRead(const boost::system::error_code& ec, size_t n) {
    const St s = state.load();
    if (s == St::Closed) return;
    if (ec) {  // closed by the client, or an error
      close();
      return;
    }
    if (s == St::Draining) {
      read();
      return;
    }
    buf.append(rbuf, n);
    parse();
  }

  // Back from a worker, or a fresh connection.
  void await() {
    started = false;
    since = Clock::now();
    state = St::Waiting;
    arm(served == 0 ? std::min(lim().idleTimeoutMs, lim().headTimeoutMs) : lim().idleTimeoutMs);
    parse();  // a request may already be waiting behind the last one
  }

  // Closing with unread input would reset the connection and could destroy
  // the answer before the client reads it, so the rest is read and dropped
  // first, for a short while.
  void drain() {
    boost::system::error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
    state = St::Draining;
    started = false;
    continued = false;
    buf.clear();
    since = Clock::now();
    arm(std::min(lim().idleTimeoutMs, 1000));
    read();
  }

  void refuse(const std::string& method, const std::string& target, int status) {
    std::string body = std::string(reason(status)) + "\n";
    std::string msg = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] ssize_t k = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (srv.onRefused) srv.onRefused(method, target, status);
    drain();
  }

  void parse();
  int check(const bhttp::request_parser<bhttp::empty_body>& p, std::string_view raw, Request& r);
};

// Rules the parser leaves to the server, as nginx applies them: one
// Content-Length, never beside Transfer-Encoding, one Host (required in
// HTTP/1.1), no folded lines and no control bytes in the head.
int Conn::check(const bhttp::request_parser<bhttp::empty_body>& p, std::string_view raw, Request& r) {
  const auto& m = p.get();
  r.method = std::string(m.method_string());
  r.target = std::string(m.target());
  const unsigned v = m.version();
  r.version = "HTTP/" + std::to_string(v / 10) + "." + std::to_string(v % 10);
  if (r.target.size() > lim().maxTarget) return 414;
  if (r.target.empty() || r.target[0] != '/') return 400;
  if (v != 10 && v != 11) return 505;
  const size_t eol = raw.find('\n');
  for (size_t i = eol; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\n' && i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) return 400;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return 400;
  }
  size_t hosts = 0, lengths = 0, codings = 0;
  for (const auto& f : m) {
    if (r.headers.size() >= lim().maxHeaders) return 431;
    r.headers.emplace_back(lower(std::string_view(f.name_string().data(), f.name_string().size())),
                           std::string(f.value()));
    const std::string& k = r.headers.back().first;
    hosts += k == "host";
    lengths += k == "content-length";
    codings += k == "transfer-encoding";
  }
  if (lengths > 1 || (lengths && codings)) return 400;
  if (codings) {
    // Only a plain "chunked" is understood, as by nginx.
    const std::string te = lower(*r.header("transfer-encoding"));
    if (codings > 1 || te != "chunked") return 501;
  }
  if (hosts > 1 || (v == 11 && hosts == 0)) return 400;
  if (const std::string* host = r.header("host"); host && host->empty() && v == 11) return 400;

  const size_t q = r.target.find('?');
  r.path = percentDecode(std::string_view(r.target).substr(0, q), false);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  r.keepAlive = m.keep_alive();
  r.hasBody = !p.is_done();
  if (!r.query.empty()) {
    std::string_view qs = r.query;
    while (!qs.empty()) {
      size_t amp = qs.find('&');
      std::string_view kv = qs.substr(0, amp);
      size_t eq = kv.find('=');
      if (!kv.empty())
        r.params_.emplace_back(percentDecode(kv.substr(0, eq), true),
                               eq == std::string_view::npos ? "" : percentDecode(kv.substr(eq + 1), true));
      if (amp == std::string_view::npos) break;
      qs.remove_prefix(amp + 1);
    }
  }
  r.remote = remote;
  return 0;
}

void Conn::parse() {
  // Blank lines before a request line are allowed.
  size_t skip = 0;
  while (skip < buf.size() && (buf[skip] == '\r' || buf[skip] == '\n')) ++skip;
  if (skip) buf.erase(0, skip);
  if (buf.empty()) {
    read();
    return;
  }
  if (!started) {
    started = true;
    since = Clock::now();
    arm(lim().headTimeoutMs);
  }
  auto tooLong = [&] {
    const size_t sp = buf.find(' ');
    const bool lineDone = buf.find('\n') != std::string::npos;
    refuse(sp == std::string::npos ? "-" : buf.substr(0, std::min<size_t>(sp, 16)), "-", lineDone ? 431 : 414);
  };
  bhttp::request_parser<bhttp::empty_body> p;
  p.header_limit(std::uint32_t(lim().maxHead));
  if (lim().maxBody > 0) p.body_limit(std::uint64_t(lim().maxBody));
  p.eager(false);
  boost::system::error_code ec;
  const size_t used = p.put(asio::buffer(buf.data(), buf.size()), ec);
  if (ec == bhttp::error::need_more) {
    if (buf.size() > lim().maxHead) {
      tooLong();
      return;
    }
    read();
    return;
  }
  if (ec == bhttp::error::header_limit) {
    tooLong();
    return;
  }
  Request r;
  if (ec == bhttp::error::body_limit) {
    (void)check(p, std::string_view(buf.data(), buf.size()), r);
    refuse(r.method.empty() ? "-" : r.method, r.target.empty() ? "-" : r.target, 413);
    return;
  }
  if (ec || !p.is_header_done()) {
    // The log still names what was asked, as far as it can be read.
    const std::string_view line = std::string_view(buf).substr(0, std::min<size_t>(buf.find('\n'), 512));
    const size_t sp = line.find(' ');
    const size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    const std::string method(sp == std::string_view::npos || sp > 16 ? "-" : line.substr(0, sp));
    const std::string target(sp == std::string_view::npos ? "-" : line.substr(sp + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp - 1));
    refuse(method, target.empty() ? "-" : target, 400);
    return;
  }
  int bad = check(p, std::string_view(buf.data(), used), r);
  size_t consumed = used;
  if (!bad && r.hasBody && lim().maxBody > 0) {
    // Only a body of announced length is taken: a chunked one could not be
    // bounded before it is read.
    const auto len = p.content_length();
    if (!len) {
      bad = 411;
    } else if (*len > lim().maxBody) {
      bad = 413;
    } else if (buf.size() - used < *len) {
      // The head is parsed again when the rest is in; the head's deadline
      // still runs.
      const std::string* expect = r.header("expect");
      if (expect && lower(*expect) == "100-continue" && !continued && buf.size() == used) {
        static const char go[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] ssize_t k = ::send(fd, go, sizeof go - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        continued = true;
      }
      read();
      return;
    } else {
      r.body.assign(buf, used, size_t(*len));
      consumed += size_t(*len);
      r.hasBody = false;
    }
  }
  if (bad) {
    buf.erase(0, used);
    refuse(r.method.empty() ? "-" : r.method, r.target.empty() ? "-" : r.target, bad);
    return;
  }
  buf.erase(0, consumed);
  continued = false;
  St expected = St::Waiting;
  if (!state.compare_exchange_strong(expected, St::Busy)) {
    expected = St::Rearming;  // the read its worker set up finished first
    if (!state.compare_exchange_strong(expected, St::Busy)) return;  // evicted meanwhile
  }
  ++timerGen;
  timer.cancel();
  srv.submit(shared_from_this(), std::move(r));
}

// ---- Exchange ----

void Exchange::begin(int status, const Headers& h, uint64_t contentLength) {
  status_ = status;
  if (bodyless(status)) contentLength = 0;
  announced_ = contentLength;
  begun_ = true;
  const bool keep = req_.keepAlive && !req_.hasBody && !close_ && !srv_.stopping() &&
                    conn_.served + 1 < srv_.lim_.maxRequestsPerConnection;
  if (!keep) close_ = true;
  head_.clear();
  head_.reserve(256);
  head_ += "HTTP/1.1 ";
  head_ += std::to_string(status);
  head_ += ' ';
  head_ += reason(status);
  head_ += "\r\n";
  for (const auto& [k, v] : h) {
    head_ += k;
    head_ += ": ";
    head_ += v;
    head_ += "\r\n";
  }
  if (!bodyless(status)) head_ += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  head_ += "Date: " + httpDateNow() + "\r\n";
  head_ += keep ? "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(std::max(1, srv_.lim_.idleTimeoutMs / 1000)) + "\r\n"
                : "Connection: close\r\n";
  head_ += "\r\n";
  if (isHead() || contentLength == 0) flushHead();
}

void Exchange::respond(int status, const Headers& h, const std::string& body) {
  begin(status, h, body.size());
  if (!isHead() && !bodyless(status)) write(body.data(), body.size());
}

bool Exchange::flushHead() {
  if (head_.empty()) return !failed_;
  std::string h;
  h.swap(head_);
  return sendAll(h.data(), h.size());
}

bool Exchange::write(const char* data, size_t n) {
  if (failed_ || !begun_) return false;
  if (isHead()) return true;
  n = size_t(std::min<uint64_t>(n, announced_ - sent_));
  bool ok;
  if (!head_.empty() && head_.size() + n <= 65536) {
    // The head and a first piece of body in one packet.
    head_.append(data, n);
    std::string h;
    h.swap(head_);
    ok = sendAll(h.data(), h.size());
  } else {
    ok = flushHead() && sendAll(data, n);
  }
  if (ok) sent_ += n;
  return ok;
}

bool Exchange::sendAll(const char* p, size_t n) {
  if (failed_) return false;
  while (n > 0) {
    ssize_t k = ::send(conn_.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= size_t(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t start = nowMs();
      conn_.blockedSince.store(start);
      bool ready = false;
      while (!srv_.stopping() && !conn_.evicted && nowMs() - start < srv_.lim_.writeStallMs) {
        pollfd pfd{conn_.fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, 200);
        if (r > 0) {
          ready = true;
          break;
        }
        if (r < 0 && errno != EINTR) break;
      }
      conn_.blockedSince.store(0);
      if (ready) continue;
    }
    failed_ = true;
    return false;
  }
  return true;
}

bool Exchange::sleepUntil(Clock::time_point t) {
  std::unique_lock<std::mutex> lk(srv_.mu_);
  return !srv_.sleep_.wait_until(lk, t, [&] { return srv_.stopping(); });
}

// ---- HttpServer ----

HttpServer::HttpServer(Limits limits, Handler handler)
    : lim_(limits), handler_(std::move(handler)), impl_(std::make_unique<Impl>()) {
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  if (lim_.eventThreads <= 0) lim_.eventThreads = int(std::clamp(hw / 3, 1u, 4u));
  if (lim_.idleWorkers <= 0) lim_.idleWorkers = int(std::clamp(hw / 2, 2u, 8u));
  rlimit rl{};
  int fds = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) fds = int(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
  // Room for the files being sent and the process's own.
  impl_->maxConnections = std::max(1, std::min(lim_.maxConnections, fds / 2 > 64 ? fds - 64 - fds / 8 : fds / 2));
  if (lim_.maxWorkers <= 0) lim_.maxWorkers = std::max(lim_.idleWorkers, impl_->maxConnections);
}

HttpServer::~HttpServer() {
  stop();
  for (auto& t : impl_->events)
    if (t.joinable()) t.join();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

int HttpServer::bind(const std::string& host, int port, std::string& err) {
  boost::system::error_code ec;
  tcp::resolver resolver(impl_->io);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) {
    err = ec.message();
    return -1;
  }
  err = "no address";
  for (const auto& entry : results) {
    tcp::acceptor a(impl_->io);
    a.open(entry.endpoint().protocol(), ec);
    if (ec) continue;
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the
    // port and take half of the requests.
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    a.bind(entry.endpoint(), ec);
    if (!ec) a.listen(SOMAXCONN, ec);
    if (ec) {
      err = ec.message();
      continue;
    }
    impl_->acceptor = std::move(a);
    return impl_->acceptor.local_endpoint().port();
  }
  return -1;
}

namespace {

// At the limit, a waiting connection goes first: one being drained, then an
// idle one, then a half-sent head, the longest waiting first; a connection
// whose next request is already in its socket is not idle. Then a worker's
// client that has taken nothing for a while is cut off (it closes once its
// worker notices). Called with regMu held.
bool makeRoom(HttpServer::Impl& impl, const Limits& lim) {
  std::shared_ptr<Conn> victim;
  auto rank = [](const Conn& c) { return c.state == St::Draining ? 0 : c.started ? 2 : 1; };
  for (auto& c : impl.conns) {
    const St s = c->state.load();
    if (s != St::Waiting && s != St::Draining) continue;
    if (s == St::Waiting && !c->started) {
      char b;
      if (::recv(c->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 1) continue;
    }
    if (!victim || rank(*c) < rank(*victim) || (rank(*c) == rank(*victim) && c->since < victim->since)) victim = c;
  }
  if (victim) {
    St s = victim->state.load();
    if ((s == St::Waiting || s == St::Draining) && victim->state.compare_exchange_strong(s, St::Closed)) {
      impl.conns.erase(victim->where);
      victim->registered = false;
      asio::post(victim->sock.get_executor(), [victim] { victim->close(); });
      return true;
    }
  }
  const int64_t ms = nowMs();
  int64_t oldest = 0;
  victim.reset();
  for (auto& c : impl.conns) {
    const int64_t b = c->blockedSince.load();
    if (!c->evicted && b > 0 && ms - b >= lim.stalledAfterMs && (!victim || b < oldest)) {
      victim = c;
      oldest = b;
    }
  }
  if (!victim) return false;
  victim->evicted = true;
  ::shutdown(victim->fd, SHUT_RDWR);  // its next write fails and the worker hands it back
  return false;                       // room comes when it closes
}

}  // namespace

Stats HttpServer::stats() const {
  Stats s;
  {
    std::lock_guard<std::mutex> lk(impl_->regMu);
    s.connections = int(impl_->conns.size());
  }
  std::lock_guard<std::mutex> lk(mu_);
  s.workers = workers_;
  s.busyWorkers = workers_ - idle_;
  return s;
}

void HttpServer::submit(std::shared_ptr<Conn> c, Request r) {
  std::lock_guard<std::mutex> lk(mu_);
  jobs_.push_back(Job{std::move(c), std::move(r), Clock::now()});
  if (idle_ < int(jobs_.size()) && workers_ < lim_.idleWorkers) {
    ++workers_;
    threads_.emplace_back([this] { workerLoop(); });
  }
  work_.notify_one();
}

// More workers only when the ones there are stuck (slow clients, throttled
// or delayed answers): a queue that moves is left to them.
void HttpServer::growWorkers() {
  std::lock_guard<std::mutex> lk(mu_);
  // Join those that have left.
  if (!exited_.empty()) {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (std::find(exited_.begin(), exited_.end(), it->get_id()) != exited_.end()) {
        it->join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    exited_.clear();
  }
  if (jobs_.empty() || stop_) return;
  const auto now = Clock::now();
  const auto stuck = std::chrono::milliseconds(10);
  if (now - jobs_.front().queued < stuck || now - impl_->lastDone < stuck) return;
  const int want = std::min<int>(int(jobs_.size()) - idle_, 32);
  for (int i = 0; i < want && workers_ < lim_.maxWorkers; ++i) {
    ++workers_;
    threads_.emplace_back([this] { workerLoop(); });
  }
}

void HttpServer::workerLoop() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    ++idle_;
    const bool got = work_.wait_for(lk, std::chrono::seconds(2), [&] { return !jobs_.empty() || stop_; });
    --idle_;
    if (stop_ || (!got && workers_ > lim_.idleWorkers)) break;
    if (jobs_.empty()) continue;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    Exchange ex(*this, *job.conn, std::move(job.req));
    handler_(ex);
    if (!ex.begun_) {
      ex.close_ = true;
      ex.respond(500, {{"Content-Type", "text/plain"}}, "no answer\n");
    } else {
      ex.flushHead();
    }
    // An answer that went out whole but ends the connection (a body to
    // skip, the last request allowed, Connection: close) is followed by a
    // drain, not a close: a request the client sent meanwhile would reset
    // the connection and could take the answer with it.
    int mode = kClose;
    if (!ex.failed_ && !ex.close_ && (ex.isHead() || ex.sent_ == ex.announced_)) mode = kKeep;
    else if (!ex.failed_) mode = kDrain;
    finished(job.conn, mode);
    lk.lock();
    impl_->lastDone = Clock::now();
  }
  --workers_;
  exited_.push_back(std::this_thread::get_id());
  gone_.notify_all();
}

void HttpServer::finished(const std::shared_ptr<Conn>& c, int mode) {
  if (mode == kKeep && !stop_ && !c->evicted && c->buf.empty()) {
    // The next request is most often not there yet: the worker sets up the
    // read itself (nothing else touches the connection until it is Waiting),
    // which saves a hand-over to the event threads per request.
    ++c->served;
    c->started = false;
    c->since = Clock::now();
    c->state = St::Rearming;
    c->arm(lim_.idleTimeoutMs);
    c->read();
    St expected = St::Rearming;
    c->state.compare_exchange_strong(expected, St::Waiting);
    return;
  }
  asio::post(c->sock.get_executor(), [this, c, mode] {
    if (c->state == St::Closed) return;
    if (mode == kClose || stop_ || c->evicted) {
      c->close();
    } else if (mode == kDrain) {
      c->drain();
    } else {
      ++c->served;
      c->await();
    }
  });
}

void HttpServer::stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  work_.notify_all();
  sleep_.notify_all();
  std::lock_guard<std::mutex> lk(impl_->runMu);
  impl_->runCv.notify_all();
}

void HttpServer::run() {
  Impl& im = *impl_;
  auto guard = asio::make_work_guard(im.io);

  std::function<void()> accept;
  accept = [&] {
    im.acceptor.async_accept(asio::make_strand(im.io), [&](const boost::system::error_code& ec, tcp::socket s) {
      if (stop_) return;
      if (ec) {
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
          // Out of descriptors: free one if a connection is only waiting,
          // otherwise leave the queue alone for a moment instead of spinning.
          bool freed;
          {
            std::lock_guard<std::mutex> lk(im.regMu);
            freed = makeRoom(im, lim_);
          }
          if (!freed) {
            im.acceptPause.expires_after(std::chrono::milliseconds(100));
            im.acceptPause.async_wait([&](const boost::system::error_code& e) {
              if (!e) accept();
            });
            return;
          }
        }
        accept();
        return;
      }
      auto c = std::make_shared<Conn>(*this, std::move(s));
      bool room = true;
      {
        std::lock_guard<std::mutex> lk(im.regMu);
        if (int(im.conns.size()) >= im.maxConnections) room = makeRoom(im, lim_);
        if (room) {
          im.conns.push_back(c);
          c->where = std::prev(im.conns.end());
          c->registered = true;
        }
      }
      if (!room) {
        static const char busy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\nConnection: close\r\nRetry-After: 1\r\n\r\nbusy\n";
        [[maybe_unused]] ssize_t n = ::send(c->fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        c->state = St::Closed;
        boost::system::error_code e;
        c->sock.close(e);
      } else {
        asio::post(c->sock.get_executor(), [c] { c->await(); });
      }
      accept();
    });
  };
  std::function<void()> tick;
  tick = [&] {
    im.tick.expires_after(std::chrono::milliseconds(5));
    im.tick.async_wait([&](const boost::system::error_code& ec) {
      if (ec || stop_) return;
      growWorkers();
      tick();
    });
  };
  accept();
  tick();
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (int i = 0; i < lim_.idleWorkers; ++i) {
      ++workers_;
      threads_.emplace_back([this] { workerLoop(); });
    }
  }
  for (int i = 0; i < lim_.eventThreads; ++i) im.events.emplace_back([&] { im.io.run(); });

  {
    std::unique_lock<std::mutex> lk(im.runMu);
    im.runCv.wait(lk, [&] { return stop_.load(); });
  }

  // Stopping: no new clients, drop the waiting connections, cut the working
  // ones short and let every worker finish.
  asio::post(im.io, [&] {
    boost::system::error_code ec;
    im.acceptor.close(ec);
    im.acceptPause.cancel();
    im.tick.cancel();
    std::vector<std::shared_ptr<Conn>> all;
    {
      std::lock_guard<std::mutex> lk(im.regMu);
      all.assign(im.conns.begin(), im.conns.end());
    }
    for (auto& c : all) {
      if (c->state == St::Busy || c->state == St::Rearming) ::shutdown(c->fd, SHUT_RDWR);
      else asio::post(c->sock.get_executor(), [c] { if (c->state != St::Closed) c->close(); });
    }
  });
  {
    std::unique_lock<std::mutex> lk(mu_);
    work_.notify_all();
    sleep_.notify_all();
    gone_.wait(lk, [&] { return workers_ == 0; });
  }
  for (auto& t : threads_) t.join();
  threads_.clear();
  exited_.clear();
  // Workers' hand-backs close their connections; then nothing is left to run.
  guard.reset();
  {
    std::vector<std::shared_ptr<Conn>> all;
    {
      std::lock_guard<std::mutex> lk(im.regMu);
      all.assign(im.conns.begin(), im.conns.end());
    }
    for (auto& c : all) asio::post(c->sock.get_executor(), [c] { if (c->state != St::Closed) c->close(); });
  }
  for (auto& t : im.events) t.join();
  im.events.clear();
  std::lock_guard<std::mutex> lk(im.regMu);
  im.conns.clear();
}

}  // namespace vhttp
